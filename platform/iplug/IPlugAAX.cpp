/*
 * The AAX effect-parameters object connects the framework's plug-in to the host. EffectInit builds
 * a table of host parameters with IDs "1", "2" and so on, skipping undeclared parameters, and each
 * call that takes a host ID maps it back through that table; the master bypass is handled
 * separately under its own ID. State is offered as a single chunk keyed by the plug-in's unique ID
 * and is serialized afresh on each request. Render needs a successful PrepareRender first.
 * IPlugAAXEditor holds a reference to the plug-in from Initialize until Uninitialize and opens or
 * closes its window as the host sets view containers.
 */
#include "IPlugAAX.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace iplug {

namespace {

// Allocation is the only way the chunk and set-up operations can fail inside; it must not
// escape to the host as an exception.
template <class F>
AAX_Result Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return AAX_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    return AAX_ERROR_UNSUPPORTED;
  }
}

}  // namespace

IPlugAAX::IPlugAAX(const InstanceInfo& info, const PluginConfig& config)
    : IPlugAPIBase(config, kAPIAAX), IPlugProcessor(config, kAPIAAX) {
  (void)info;
}

IPlugAAX::~IPlugAAX() = default;

// ---------------------------------------------------------------------------------------------
// Host parameters

AAX_Result IPlugAAX::EffectInit() {
  return Guarded([this] {
    // The table is built in a local vector and swapped in at the end. If push_back throws partway,
    // mHostParams keeps its previous contents instead of a half-built list.
    std::vector<HostParam> params;
    for (int i = 0; i < NParams(); ++i) {
      // A parameter left undeclared has no host parameter; its ID is given to nobody.
      if (GetParam(i)->Type() == IParam::kTypeNone) continue;
      HostParam hp{};
      // The ID is the parameter index plus one, so index 0 gets "1" and index 6 gets "7". Skipped
      // parameters leave gaps: if index 1 is undeclared, host index 1 holds ID "3".
      snprintf(hp.id, sizeof hp.id, "%d", i + 1);
      hp.paramIdx = i;
      params.push_back(hp);
    }
    mHostParams.swap(params);
    double rate = 0.0;
    // The controller's rate is used only when the call succeeds and gives a finite positive
    // number; otherwise the current rate stays. OnReset runs in both cases.
    if (Controller()->GetSampleRate(&rate) == AAX_SUCCESS && std::isfinite(rate) && rate > 0.0) SetSampleRate(rate);
    OnReset();
    return AAX_SUCCESS;
  });
}

// This is a linear search of the host table. A null ID, the master bypass ID and any unknown ID
// all give -1.
int IPlugAAX::GetParamIdxForHostID(AAX_CParamID id) const {
  if (!id) return -1;
  for (const HostParam& hp : mHostParams)
    if (strcmp(hp.id, id) == 0) return hp.paramIdx;
  return -1;
}

// This gives null for parameters skipped in EffectInit and for indices outside the plug-in. The
// host-notification methods below use that null to send nothing.
const char* IPlugAAX::GetHostIDForParamIdx(int paramIdx) const {
  for (const HostParam& hp : mHostParams)
    if (hp.paramIdx == paramIdx) return hp.id;
  return nullptr;
}

static bool IsMasterBypassID(AAX_CParamID id) { return id && strcmp(id, AAX_MASTER_BYPASS_ID) == 0; }

AAX_Result IPlugAAX::GetNumberOfParameters(int32_t* outCount) const {
  if (!outCount) return AAX_ERROR_NULL_OBJECT;
  *outCount = Controller() ? static_cast<int32_t>(mHostParams.size()) + 1 : 0;
  return Controller() ? AAX_SUCCESS : AAX_ERROR_NOT_INITIALIZED;
}

AAX_Result IPlugAAX::GetParameterIDFromIndex(int32_t index, char* outID, int32_t capacity) const {
  if (!outID || capacity <= 0) return AAX_ERROR_NULL_OBJECT;
  // The output starts empty, so every later failure leaves the host an empty string.
  outID[0] = 0;
  if (!Controller()) return AAX_ERROR_NOT_INITIALIZED;
  const int32_t n = static_cast<int32_t>(mHostParams.size());
  // An index equal to the table size is valid and names the master bypass. With 5 host parameters,
  // indices 0 to 4 are parameters and 5 is the bypass.
  if (index < 0 || index > n) return AAX_ERROR_INVALID_ARGUMENT;
  const char* id = index < n ? mHostParams[index].id : AAX_MASTER_BYPASS_ID;
  return AAX_CopyText(outID, static_cast<size_t>(capacity), id) ? AAX_SUCCESS : AAX_ERROR_BUFFER_TOO_SMALL;
}

AAX_Result IPlugAAX::GetMasterBypassParameter(char* outID, int32_t capacity) const {
  if (!outID || capacity <= 0) return AAX_ERROR_NULL_OBJECT;
  return AAX_CopyText(outID, static_cast<size_t>(capacity), AAX_MASTER_BYPASS_ID) ? AAX_SUCCESS
                                                                                   : AAX_ERROR_BUFFER_TOO_SMALL;
}

AAX_Result IPlugAAX::GetParameterInfo(AAX_CParamID id, AAX_SParameterInfo* outInfo) const {
  if (!outInfo) return AAX_ERROR_NULL_OBJECT;
  *outInfo = AAX_SParameterInfo{};
  // The bypass is checked before the table lookup because it has no parameter index.
  if (IsMasterBypassID(id)) {
    AAX_CopyText(outInfo->id, sizeof outInfo->id, AAX_MASTER_BYPASS_ID);
    AAX_CopyText(outInfo->name, sizeof outInfo->name, "Master Bypass");
    outInfo->kind = AAX_eParameterKind_Switch;
    outInfo->minValue = 0.0;
    outInfo->maxValue = 1.0;
    outInfo->defaultValue = 0.0;
    outInfo->defaultNormalized = 0.0;
    outInfo->automatable = 1;
    return AAX_SUCCESS;
  }
  int idx = GetParamIdxForHostID(id);
  if (idx < 0) return AAX_ERROR_INVALID_PARAMETER_ID;
  const IParam* p = GetParam(idx);
  AAX_CopyText(outInfo->id, sizeof outInfo->id, id);
  AAX_CopyText(outInfo->name, sizeof outInfo->name, p->GetName());
  AAX_CopyText(outInfo->label, sizeof outInfo->label, p->GetLabel());
  // Every type other than double, such as int, bool or enum, is described as an integer parameter.
  outInfo->kind = p->Type() == IParam::kTypeDouble ? AAX_eParameterKind_Continuous : AAX_eParameterKind_Integer;
  outInfo->minValue = p->GetMin();
  outInfo->maxValue = p->GetMax();
  outInfo->defaultValue = p->GetDefault();
  outInfo->defaultNormalized = p->GetDefault(true);
  outInfo->automatable = p->GetCanAutomate() ? 1 : 0;
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetParameterNormalizedValue(AAX_CParamID id, double* outValue) const {
  if (!outValue) return AAX_ERROR_NULL_OBJECT;
  if (IsMasterBypassID(id)) {
    *outValue = IsMasterBypassed() ? 1.0 : 0.0;
    return AAX_SUCCESS;
  }
  int idx = GetParamIdxForHostID(id);
  if (idx < 0) return AAX_ERROR_INVALID_PARAMETER_ID;
  *outValue = GetParam(idx)->GetNormalized();
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::SetParameterNormalizedValue(AAX_CParamID id, double normalized) {
  // Host sets and updates take the same path, so both validate and notify in the same way.
  return UpdateParameterNormalizedValue(id, normalized);
}

AAX_Result IPlugAAX::UpdateParameterNormalizedValue(AAX_CParamID id, double normalized) {
  // Not a number or infinite: refused before it reaches the parameter or a setting.
  if (!std::isfinite(normalized)) return AAX_ERROR_INVALID_ARGUMENT;
  if (IsMasterBypassID(id)) {
    // Values of 0.5 and above bypass, so 0.49 clears it. The bypass never reaches OnParamChange.
    SetMasterBypass(normalized >= 0.5);
    return AAX_SUCCESS;
  }
  int idx = GetParamIdxForHostID(id);
  if (idx < 0) return AAX_ERROR_INVALID_PARAMETER_ID;
  GetParam(idx)->SetNormalized(normalized);
  // An open editor takes it at its next display tick; this thread never waits for the UI.
  SendParameterValueFromAPI(idx);
  // The handler runs after the stored value has changed, with kHost as the source.
  OnParamChange(idx, kHost, -1);
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetParameterValueFromNormalized(AAX_CParamID id, double normalized, double* outValue) const {
  if (!outValue) return AAX_ERROR_NULL_OBJECT;
  if (!std::isfinite(normalized)) return AAX_ERROR_INVALID_ARGUMENT;
  if (IsMasterBypassID(id)) {
    *outValue = normalized >= 0.5 ? 1.0 : 0.0;
    return AAX_SUCCESS;
  }
  int idx = GetParamIdxForHostID(id);
  if (idx < 0) return AAX_ERROR_INVALID_PARAMETER_ID;
  const IParam* p = GetParam(idx);
  *outValue = p->Constrain(p->FromNormalized(normalized));
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetParameterNormalizedFromValue(AAX_CParamID id, double value, double* outNormalized) const {
  if (!outNormalized) return AAX_ERROR_NULL_OBJECT;
  if (!std::isfinite(value)) return AAX_ERROR_INVALID_ARGUMENT;
  if (IsMasterBypassID(id)) {
    *outNormalized = value >= 0.5 ? 1.0 : 0.0;
    return AAX_SUCCESS;
  }
  int idx = GetParamIdxForHostID(id);
  if (idx < 0) return AAX_ERROR_INVALID_PARAMETER_ID;
  const IParam* p = GetParam(idx);
  *outNormalized = p->ToNormalized(p->Constrain(value));
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetParameterValueString(AAX_CParamID id, double normalized, char* outText,
                                             int32_t capacity) const {
  if (!outText || capacity <= 0) return AAX_ERROR_NULL_OBJECT;
  outText[0] = 0;
  double value = 0.0;
  // This call checks the ID and rejects non-finite input. Reaching the else branch therefore means
  // the ID is a known parameter, so the lookup below cannot give -1.
  AAX_Result r = GetParameterValueFromNormalized(id, normalized, &value);
  if (r != AAX_SUCCESS) return r;
  std::string text;
  if (IsMasterBypassID(id)) {
    text = value >= 0.5 ? "On" : "Off";
  } else {
    const IParam* p = GetParam(GetParamIdxForHostID(id));
    // The host shows integer parameters as numbers; display texts belong to the editor.
    if (p->Type() == IParam::kTypeDouble) {
      text = p->GetDisplay(value);
    } else {
      char buf[32];
      // The value is cast to int, so an integer parameter at 3.0 prints as "3".
      snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
      text = buf;
    }
  }
  AAX_CopyText(outText, static_cast<size_t>(capacity), text.c_str());
  return AAX_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// State chunks

bool IPlugAAX::WriteState(IByteChunk& chunk) const { return SerializeState(chunk); }

AAX_Result IPlugAAX::GetNumberOfChunks(int32_t* outCount) const {
  if (!outCount) return AAX_ERROR_NULL_OBJECT;
  *outCount = 1;
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* outID) const {
  if (!outID) return AAX_ERROR_NULL_OBJECT;
  if (index != 0) {
    *outID = 0;
    return AAX_ERROR_INVALID_CHUNK_INDEX;
  }
  *outID = static_cast<AAX_CTypeID>(GetUniqueID());
  return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetChunkSize(AAX_CTypeID id, uint32_t* outSize) const {
  if (!outSize) return AAX_ERROR_NULL_OBJECT;
  if (id != static_cast<AAX_CTypeID>(GetUniqueID())) {
    *outSize = 0;
    return AAX_ERROR_INVALID_CHUNK_ID;
  }
  return Guarded([&] {
    IByteChunk chunk;
    // The whole state is serialized only to measure it. GetChunk serializes again and checks the
    // host's capacity against that fresh size.
    WriteState(chunk);
    *outSize = static_cast<uint32_t>(chunk.Size());
    return AAX_SUCCESS;
  });
}

AAX_Result IPlugAAX::GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* outChunk) const {
  if (!outChunk) return AAX_ERROR_NULL_OBJECT;
  if (id != static_cast<AAX_CTypeID>(GetUniqueID())) return AAX_ERROR_INVALID_CHUNK_ID;
  return Guarded([&] {
    IByteChunk chunk;
    WriteState(chunk);
    const uint32_t size = static_cast<uint32_t>(chunk.Size());
    // The host's record says how much it can hold; never write past it.
    if (size > 0 && (!outChunk->fData || outChunk->fCapacity < size)) return AAX_ERROR_BUFFER_TOO_SMALL;
    outChunk->fChunkID = id;
    outChunk->fSize = size;
    if (size > 0) memcpy(outChunk->fData, chunk.GetData(), size);
    return AAX_SUCCESS;
  });
}

AAX_Result IPlugAAX::SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) {
  if (!chunk) return AAX_ERROR_NULL_OBJECT;
  if (id != static_cast<AAX_CTypeID>(GetUniqueID())) return AAX_ERROR_INVALID_CHUNK_ID;
  if (chunk->fSize > 0 && !chunk->fData) return AAX_ERROR_NULL_OBJECT;
  // PutBytes takes an int size, so larger sizes are refused before the cast.
  if (chunk->fSize > static_cast<uint32_t>(INT32_MAX)) return AAX_ERROR_INVALID_ARGUMENT;
  return Guarded([&] {
    IByteChunk data;
    data.PutBytes(chunk->fData, static_cast<int>(chunk->fSize));
    UnserializeState(data, 0);  // a short chunk restores what it holds; the host is told success
    // After a restore, each parameter with a host ID reports its new normalized value, so the
    // host's copy matches. Undeclared parameters have no ID and are skipped.
    if (AAX_IController* controller = Controller()) {
      for (int i = 0; i < NParams(); ++i)
        if (const char* hostID = GetHostIDForParamIdx(i)) controller->ParameterUpdated(hostID, GetParam(i)->GetNormalized());
    }
    // The editor hears of the restore only when a UI exists.
    if (GetUI()) OnRestoreState();
    return AAX_SUCCESS;
  });
}

AAX_Result IPlugAAX::CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* outIsEqual) const {
  if (!chunk || !outIsEqual) return AAX_ERROR_NULL_OBJECT;
  // A chunk with another ID is reported equal, so chunks this plug-in does not own never count as
  // a difference.
  if (chunk->fChunkID != static_cast<AAX_CTypeID>(GetUniqueID())) {
    *outIsEqual = 1;
    return AAX_SUCCESS;
  }
  return Guarded([&] {
    // The comparison reads a whole state; data shorter than that cannot be the current state.
    IByteChunk current;
    WriteState(current);
    if (!chunk->fData || chunk->fSize < static_cast<uint32_t>(current.Size())) {
      *outIsEqual = 0;
      return AAX_SUCCESS;
    }
    *outIsEqual = CompareState(chunk->fData, 0) ? 1 : 0;
    return AAX_SUCCESS;
  });
}

// ---------------------------------------------------------------------------------------------
// Rendering

AAX_Result IPlugAAX::PrepareRender(const AAX_SRenderSetup* setup) {
  if (!setup) return AAX_ERROR_NULL_OBJECT;
  return Guarded([&] {
    // A false result from PrepareProcessing is reported as an invalid argument.
    return PrepareProcessing(setup->sampleRate, setup->maxFrames, setup->inputChannels, setup->sidechainChannels,
                             setup->outputChannels)
               ? AAX_SUCCESS
               : AAX_ERROR_INVALID_ARGUMENT;
  });
}

AAX_Result IPlugAAX::Render(const AAX_SRenderBuffers* buffers) noexcept {
  if (!buffers) return AAX_ERROR_NULL_OBJECT;
  // Render refuses to run until a PrepareRender call has succeeded.
  if (!IsPrepared()) return AAX_ERROR_NOT_INITIALIZED;
  // With a maximum of 512 frames, counts 0 to 512 are accepted. A count of 0 skips the pointer
  // checks but still calls ProcessBuffers.
  if (buffers->numFrames < 0 || buffers->numFrames > GetMaxFrames()) return AAX_ERROR_INVALID_ARGUMENT;
  if (buffers->numFrames > 0) {
    if (!buffers->inputs || !buffers->outputs) return AAX_ERROR_NULL_OBJECT;
    // Each connected output channel must have a non-null buffer.
    for (int c = 0; c < NChannelsConnected(kOutput); ++c)
      if (!buffers->outputs[c]) return AAX_ERROR_NULL_OBJECT;
  }
  ProcessBuffers(buffers->inputs, buffers->sidechain, buffers->outputs, buffers->numFrames, IsMasterBypassed());
  if (buffers->meters) {
    // Only the smaller of the two meter counts is written. A host asking for 4 meters from a
    // plug-in with 2 gets 2.
    const int n = std::min<int>(buffers->numMeters, NMeters());
    for (int m = 0; m < n; ++m) buffers->meters[m] = GetMeterValue(m);
  }
  return AAX_SUCCESS;
}

void IPlugAAX::SetLatency(int samples) noexcept {
  // The latency is stored first, and the controller is then given the stored value from
  // GetLatency.
  IPlugProcessor::SetLatency(samples);
  if (AAX_IController* controller = Controller()) controller->SetSignalLatency(GetLatency());
}

// ---------------------------------------------------------------------------------------------
// Host side of editor edits

void IPlugAAX::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  // Parameters without a host ID send no request, and the same holds for touch and release below.
  const char* id = GetHostIDForParamIdx(paramIdx);
  if (id && Controller()) Controller()->PostSetValueRequest(id, normalizedValue);
}

void IPlugAAX::BeginInformHostOfParamChange(int paramIdx) {
  const char* id = GetHostIDForParamIdx(paramIdx);
  if (id && Controller()) Controller()->PostTouchRequest(id);
}

void IPlugAAX::EndInformHostOfParamChange(int paramIdx) {
  const char* id = GetHostIDForParamIdx(paramIdx);
  if (id && Controller()) Controller()->PostReleaseRequest(id);
}

bool IPlugAAX::HostWantsMouseDown(int paramIdx, uint32_t modifiers) {
  const char* id = GetHostIDForParamIdx(paramIdx);
  // The host gets the mouse-down only when the parameter has an ID, a view container is set, and
  // the container reports success.
  return id && mViewContainer && mViewContainer->HandleParameterMouseDown(id, modifiers) == AAX_SUCCESS;
}

void IPlugAAX::InformHostOfEditorResize(int viewWidth, int viewHeight) {
  AAX_Point size;
  size.horz = static_cast<float>(viewWidth);
  size.vert = static_cast<float>(viewHeight);
  if (Controller()) Controller()->ViewSizeChanged(size);
}

// ---------------------------------------------------------------------------------------------
// Editor object

IPlugAAXEditor::~IPlugAAXEditor() { Uninitialize(); }

// The editor-driver interface is supplied by the plug-in's graphics object. Without a plug-in or a
// driver, the call reports no interface.
AAX_Result IPlugAAXEditor::QueryInterface(AAX_CTypeID iid, void** outObject) {
  if (iid == IID_AAX_IEditorDriver) {
    if (!outObject) return AAX_ERROR_NULL_OBJECT;
    *outObject = mPlug ? mPlug->GetEditorDriver() : nullptr;
    return *outObject ? AAX_SUCCESS : AAX_ERROR_NO_INTERFACE;
  }
  return AAX_CEffectGUI::QueryInterface(iid, outObject);
}

AAX_Result IPlugAAXEditor::Initialize(IACFUnknown* effectParameters) {
  if (!effectParameters) return AAX_ERROR_NULL_OBJECT;
  // A second Initialize without an Uninitialize in between is refused.
  if (mPlug) return AAX_ERROR_INVALID_ARGUMENT;
  void* object = nullptr;
  if (effectParameters->QueryInterface(IID_IACFEffectParameters, &object) != AAX_SUCCESS || !object)
    return AAX_ERROR_INVALID_ARGUMENT;
  auto* params = static_cast<AAX_IACFEffectParameters*>(object);
  // Only effect-parameters objects of this library carry a plug-in.
  auto* plug = dynamic_cast<IPlugAAX*>(params);
  if (!plug) {
    // The reference from QueryInterface is released when the object is not one of this library's.
    // On success it is kept in mPlugRef and released in Uninitialize.
    params->Release();
    return AAX_ERROR_INVALID_ARGUMENT;
  }
  mPlug = plug;
  mPlugRef = params;
  return AAX_SUCCESS;
}

void IPlugAAXEditor::Close() {
  // Only an open editor closes its window and clears the plug-in's view container, so repeated
  // Close calls do nothing more.
  if (mOpen && mPlug) {
    mPlug->CloseWindow();
    mPlug->SetViewContainer(nullptr);
  }
  mOpen = false;
}

AAX_Result IPlugAAXEditor::Uninitialize() {
  Close();
  if (mPlugRef) mPlugRef->Release();
  mPlugRef = nullptr;
  mPlug = nullptr;
  return AAX_SUCCESS;
}

AAX_Result IPlugAAXEditor::SetViewContainer(AAX_IViewContainer* container) {
  if (!mPlug) return AAX_ERROR_NOT_INITIALIZED;
  if (!mPlug->HasEditor()) return AAX_ERROR_UNSUPPORTED;
  try {
    // Any earlier window is closed first, so switching containers or passing null never leaves two
    // windows open.
    Close();
    if (container) {
      // The container is set and mOpen raised before OpenWindow, so a failed open can be undone by
      // Close, which acts only when mOpen is true.
      mPlug->SetViewContainer(container);
      mOpen = true;
      // No window (no display, a face this platform lacks): the host hears it now, not later
      // from a missing driving interface.
      if (!mPlug->OpenWindow(container)) {
        Close();
        return AAX_ERROR_INVALID_VIEW;
      }
    }
  } catch (const std::bad_alloc&) {
    Close();
    return AAX_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    Close();
    return AAX_ERROR_INVALID_VIEW;
  }
  return AAX_SUCCESS;
}

AAX_Result IPlugAAXEditor::GetViewSize(AAX_Point* outSize) const {
  if (!outSize) return AAX_ERROR_NULL_OBJECT;
  if (!mPlug) return AAX_ERROR_NOT_INITIALIZED;
  // The view size is the plug-in's editor width and height, converted to float.
  outSize->horz = static_cast<float>(mPlug->GetEditorWidth());
  outSize->vert = static_cast<float>(mPlug->GetEditorHeight());
  return AAX_SUCCESS;
}

AAX_Result IPlugAAXEditor::ParameterUpdated(AAX_CParamID id) {
  if (!mPlug) return AAX_ERROR_NOT_INITIALIZED;
  int idx = mPlug->GetParamIdxForHostID(id);
  if (idx < 0) return AAX_ERROR_INVALID_PARAMETER_ID;
  // Only an open editor is sent the value. The value comes from the plug-in's stored parameter,
  // not from the host.
  if (mOpen) mPlug->SendParameterValueFromDelegate(idx, mPlug->GetParam(idx)->GetNormalized(), true);
  return AAX_SUCCESS;
}

}  // namespace iplug
