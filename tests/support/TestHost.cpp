/*
 * A test host for the plug-in. It loads the plug-in from a path or from linked-in entry points,
 * takes its required effect-parameters factory and optional editor factory, and creates instances.
 * Each instance is paired with its own Controller, which records sample rate, latency, parameter
 * updates and gestures in atomics. Instance drives the effect object through host-filled structs:
 * parameters through normalized values, state chunks, render setup and rendering. Start records
 * the first failure in mError and leaves mOk false, so Create then returns null. ChunkParameters
 * reads parameter values directly from a saved chunk's bytes.
 */
#include "TestHost.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "HostError.h"
#include "StateChunk.h"

namespace th {

AAX_Result Controller::GetSampleRate(double* outRate) const noexcept {
  // A null out-pointer gets an error code instead of a write.
  if (!outRate) return AAX_ERROR_NULL_OBJECT;
  *outRate = sampleRate.load(std::memory_order_relaxed);
  return AAX_SUCCESS;
}
AAX_Result Controller::SetSignalLatency(int32_t samples) noexcept {
  latency.store(samples, std::memory_order_relaxed);
  // Every call is counted, a repeat of the same value too, so tests can see how often latency was
  // reported.
  latencyReports.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}
AAX_Result Controller::GetSignalLatency(int32_t* outSamples) const noexcept {
  if (!outSamples) return AAX_ERROR_NULL_OBJECT;
  *outSamples = latency.load(std::memory_order_relaxed);
  return AAX_SUCCESS;
}
AAX_Result Controller::ParameterUpdated(AAX_CParamID, double) {
  parameterUpdates.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}
AAX_Result Controller::PostTouchRequest(AAX_CParamID) {
  gestures.fetch_add(1, std::memory_order_relaxed);
  return AAX_SUCCESS;
}
// These requests are accepted and ignored.
AAX_Result Controller::PostSetValueRequest(AAX_CParamID, double) { return AAX_SUCCESS; }
AAX_Result Controller::PostReleaseRequest(AAX_CParamID) { return AAX_SUCCESS; }
AAX_Result Controller::ViewSizeChanged(AAX_Point) { return AAX_SUCCESS; }

AAX_Result OffscreenView::SetViewSize(AAX_Point s) {
  size = s;
  return AAX_SUCCESS;
}

// ---------------------------------------------------------------------------------------------

Plugin::Plugin(const std::string& path) {
  Start([&] { return std::make_unique<veska::PluginLibrary>(path); });
}

Plugin::Plugin(const veska::EntryPoints& linked) {
  Start([&] { return std::make_unique<veska::PluginLibrary>(linked, "the linked-in plug-in"); });
}

// Only HostError from loading becomes mError; other exceptions propagate. The library stays loaded
// even when the factory lookup fails.
template <typename Load>
void Plugin::Start(Load load) {
  try {
    mLibrary = load();
  } catch (const veska::HostError& e) {
    mError = e.what();
    return;
  }
  const veska::EntryPoints& entry = mLibrary->Entry();
  AAX_Result r = entry.getClassFactory(nullptr, AAX_eProcedure_EffectParameters, &mEffectFactory);
  if (r != AAX_SUCCESS || !mEffectFactory) {
    mError = "no effect-parameters factory: " + std::to_string(r);
    return;
  }
  // The editor factory is optional here: checks that need it ask for it.
  if (entry.getClassFactory(nullptr, AAX_eProcedure_EffectGUI, &mEditorFactory) != AAX_SUCCESS)
    mEditorFactory = nullptr;
  mOk = true;
}

// The factories are released in the body, and mLibrary is destroyed after it, so the library's
// code is still loaded while Release runs.
Plugin::~Plugin() {
  if (mEditorFactory) mEditorFactory->Release();
  if (mEffectFactory) mEffectFactory->Release();
}

// Null when loading failed, or when creation or Initialize failed; mError then names the step and
// the result code.
std::unique_ptr<Instance> Plugin::Create() {
  if (!mOk) return nullptr;
  void* object = nullptr;
  AAX_Result r = mEffectFactory->CreateInstance(IID_IACFEffectParameters, &object);
  if (r != AAX_SUCCESS || !object) {
    mError = "CreateInstance failed: " + std::to_string(r);
    return nullptr;
  }
  auto* fx = static_cast<AAX_IACFEffectParameters*>(object);
  auto controller = std::make_unique<Controller>();
  // On failure the effect is released and the controller is destroyed when this returns. On
  // success the Instance owns both, so the controller outlives the effect that holds its pointer.
  r = fx->Initialize(controller.get());
  if (r != AAX_SUCCESS) {
    mError = "Initialize failed: " + std::to_string(r);
    fx->Release();
    return nullptr;
  }
  return std::make_unique<Instance>(fx, std::move(controller));
}

// ---------------------------------------------------------------------------------------------

Instance::Instance(AAX_IACFEffectParameters* fx, std::unique_ptr<Controller> controller)
    : mFx(fx), mController(std::move(controller)) {}

// mController is destroyed after this body, so it stays valid through Uninitialize.
Instance::~Instance() {
  mFx->Uninitialize();
  mFx->Release();
}

AAX_Result Instance::SetNormalized(const char* id, double normalized) {
  return mFx->SetParameterNormalizedValue(id, normalized);
}

// Converts a plain value with the plug-in's own mapping, then stores it as SetNormalized does; a
// conversion failure is returned without setting anything.
AAX_Result Instance::SetValue(const char* id, double value) {
  double normalized = 0;
  AAX_Result r = mFx->GetParameterNormalizedFromValue(id, value, &normalized);
  if (r != AAX_SUCCESS) return r;
  return mFx->SetParameterNormalizedValue(id, normalized);
}

// NaN for any failure, e.g. an unknown id, in either lookup.
double Instance::Value(const char* id) const {
  double normalized = 0, value = 0;
  if (mFx->GetParameterNormalizedValue(id, &normalized) != AAX_SUCCESS ||
      mFx->GetParameterValueFromNormalized(id, normalized, &value) != AAX_SUCCESS)
    return std::numeric_limits<double>::quiet_NaN();
  return value;
}

// Uses chunk index 0 only; the id stays 0 if the call fails.
AAX_CTypeID Instance::ChunkID() const {
  AAX_CTypeID id = 0;
  mFx->GetChunkIDFromIndex(0, &id);
  return id;
}

// Returns an empty vector on any failure. Example: a reported size of 100 gives a 164-byte buffer;
// a returned fSize of 120 is accepted and the vector is trimmed to 120.
std::vector<uint8_t> Instance::Save() const {
  AAX_CTypeID id = ChunkID();
  uint32_t size = 0;
  if (mFx->GetChunkSize(id, &size) != AAX_SUCCESS) return {};
  // Room to spare: a chunk that grew between the two calls must not overrun the record.
  std::vector<uint8_t> data(size + 64);
  AAX_SPlugInChunk chunk;
  chunk.fChunkID = id;
  chunk.fCapacity = static_cast<uint32_t>(data.size());
  chunk.fData = data.data();
  if (mFx->GetChunk(id, &chunk) != AAX_SUCCESS || chunk.fSize > data.size()) return {};
  data.resize(chunk.fSize);
  return data;
}

// id 0 means the plug-in's own first chunk id. Empty data is passed as a null pointer with size 0.
AAX_Result Instance::Restore(const std::vector<uint8_t>& data, AAX_CTypeID id) {
  if (id == 0) id = ChunkID();
  std::vector<uint8_t> copy(data);  // the host's buffer; the plug-in must only read it
  AAX_SPlugInChunk chunk;
  chunk.fChunkID = id;
  chunk.fSize = static_cast<uint32_t>(copy.size());
  chunk.fCapacity = chunk.fSize;
  chunk.fData = copy.empty() ? nullptr : copy.data();
  return mFx->SetChunk(id, &chunk);
}

AAX_Result Instance::Prepare(double rate, int maxFrames, int inputs, int sidechain, int outputs) {
  // Stored before PrepareRender, so a GetSampleRate call made during it already returns the new
  // rate.
  mController->sampleRate.store(rate);
  AAX_SRenderSetup setup;
  setup.sampleRate = rate;
  setup.maxFrames = maxFrames;
  setup.inputChannels = inputs;
  setup.sidechainChannels = sidechain;
  setup.outputChannels = outputs;
  return mFx->PrepareRender(&setup);
}

// The buffers are passed through unchecked; the caller must supply arrays sized for the prepared
// channel counts and frames.
AAX_Result Instance::Render(const float* const* in, const float* sidechain, float* const* out, int frames,
                            double* meters, int numMeters) {
  AAX_SRenderBuffers buffers;
  buffers.inputs = in;
  buffers.sidechain = sidechain;
  buffers.outputs = out;
  buffers.numFrames = frames;
  buffers.meters = meters;
  buffers.numMeters = numMeters;
  return mFx->Render(&buffers);
}

// A parameter whose bytes would run past the chunk's end stays NaN, so a truncated chunk yields
// NaN for its tail.
std::vector<double> ChunkParameters(const std::vector<uint8_t>& chunk) {
  std::vector<double> values(veska_state::kParamCount, std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < veska_state::kParamCount; ++i)
    if (veska_state::ParamOffset(i) + veska_state::kParamBytes <= chunk.size())
      values[i] = veska_state::ReadParam(chunk.data(), i);
  return values;
}

}  // namespace th
