// The format's interfaces: what the host calls on the plug-in and what the plug-in calls on the host.
// Both sides include this one header; nothing else crosses the library boundary.
#pragma once

#include "AAX.h"

// Interface IDs for QueryInterface.
constexpr AAX_CTypeID IID_IACFUnknown = AAX_FourCC('A', 'C', 'F', 'U');
constexpr AAX_CTypeID IID_IACFClassFactory = AAX_FourCC('A', 'C', 'F', 'F');
constexpr AAX_CTypeID IID_IACFEffectParameters = AAX_FourCC('A', 'E', 'P', '4');
constexpr AAX_CTypeID IID_IACFEffectGUI = AAX_FourCC('A', 'G', 'U', 'I');
// Asked of the editor object while its editor is open: the driving interface of AAX_EditorDriver.h.
constexpr AAX_CTypeID IID_AAX_IEditorDriver = AAX_FourCC('A', 'E', 'D', 'R');

// Reference-counted base of every object handed across the boundary.
class IACFUnknown {
 public:
  // Host threads other than the audio thread; allocates nothing, may wait for the editor's lock.
  virtual AAX_Result QueryInterface(AAX_CTypeID iid, void** outObject) = 0;
  // Any thread; never blocks, allocates nothing.
  virtual uint32_t AddRef() = 0;
  // Any thread but the audio thread: the last release destroys the object.
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IACFUnknown() = default;
};

// Creates the objects of one creation procedure. A failed creation returns an error and null.
class IACFClassFactory : public IACFUnknown {
 public:
  // A host thread other than the audio thread; allocates, may wait for the instance factory's lock.
  virtual AAX_Result CreateInstance(AAX_CTypeID iid, void** outObject) = 0;
};

// ---------------------------------------------------------------------------------------------
// Description, filled by ACFRegisterPlugin from the plug-in's configuration.

enum AAX_EProcedure : int32_t {
  AAX_eProcedure_EffectParameters = 0,
  AAX_eProcedure_EffectGUI = 1,
};

struct AAX_SChannelConfiguration {
  char ioSpec[16] = {};           // as the channel list writes it, e.g. "2.1-2"
  int32_t inputChannels = 0;      // main input
  int32_t sidechainChannels = 0;  // side-chain input (0 when the configuration has none)
  int32_t outputChannels = 0;
  AAX_CTypeID nativeID = 0;      // the mono or stereo native algorithm
  AAX_CTypeID audioSuiteID = 0;  // the mono or stereo offline algorithm
};

struct AAX_SProcedureDescription {
  int32_t procedureID = 0;
  char kind[32] = {};  // "effect parameters", "editor"
};

struct AAX_SPluginDescription {
  char name[64] = {};
  char manufacturer[64] = {};
  char effectID[128] = {};  // reverse-domain form, com.maker.aax.product
  char category[32] = {};
  uint32_t version = 0;     // major * 65536 + minor * 256 + patch
  char versionText[32] = {};
  AAX_CTypeID manufacturerID = 0;
  AAX_CTypeID productID = 0;
  AAX_CTypeID chunkID = 0;
  int32_t editorWidth = 0, editorHeight = 0;
  int32_t minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
  static constexpr int kMaxConfigurations = 16;
  int32_t numConfigurations = 0;
  AAX_SChannelConfiguration configurations[kMaxConfigurations];
  static constexpr int kMaxProcedures = 4;
  int32_t numProcedures = 0;
  AAX_SProcedureDescription procedures[kMaxProcedures];
};

// ---------------------------------------------------------------------------------------------
// Host side: what the plug-in may call on the host for one instance.

class AAX_IController {
 public:
  // Any thread, the audio thread included: never blocks, allocates nothing.
  virtual AAX_Result GetSampleRate(double* outRate) const noexcept = 0;
  // Block processing reports its latency on the audio thread: never blocks, allocates nothing.
  virtual AAX_Result SetSignalLatency(int32_t samples) noexcept = 0;
  // Any thread, the audio thread included: never blocks, allocates nothing.
  virtual AAX_Result GetSignalLatency(int32_t* outSamples) const noexcept = 0;
  // A parameter's value changed inside the plug-in (restore, editor): the host updates its view.
  // On the restoring thread, never the audio thread; may block and allocate.
  virtual AAX_Result ParameterUpdated(AAX_CParamID id, double normalized) = 0;
  // An edit gesture from the plug-in's editor: touch, then set values, then release.
  // UI thread, under the editor's lock; may block and allocate.
  virtual AAX_Result PostTouchRequest(AAX_CParamID id) = 0;
  // UI thread, under the editor's lock; may block and allocate.
  virtual AAX_Result PostSetValueRequest(AAX_CParamID id, double normalized) = 0;
  // UI thread, under the editor's lock; may block and allocate.
  virtual AAX_Result PostReleaseRequest(AAX_CParamID id) = 0;
  // The editor's view size changed (editor units times scale, in pixels).
  // UI thread, or the restoring thread resizing an open editor, under the editor's lock; may block.
  virtual AAX_Result ViewSizeChanged(AAX_Point size) = 0;

 protected:
  virtual ~AAX_IController() = default;
};

// ---------------------------------------------------------------------------------------------
// Plug-in side: the effect-parameters object of one instance (creation procedure 0).

enum AAX_EParameterKind : int32_t {
  AAX_eParameterKind_Continuous = 0,
  AAX_eParameterKind_Integer = 1,
  AAX_eParameterKind_Switch = 2,  // the host's own master bypass
};

struct AAX_SParameterInfo {
  char id[32] = {};
  char name[32] = {};
  char label[32] = {};
  int32_t kind = AAX_eParameterKind_Continuous;
  double minValue = 0, maxValue = 1, defaultValue = 0;
  double defaultNormalized = 0;
  AAX_CBoolean automatable = 1;
};

// What the host sets up before rendering: the configuration it connects and its largest block.
struct AAX_SRenderSetup {
  double sampleRate = 48000.0;
  int32_t maxFrames = 512;
  int32_t inputChannels = 2;      // main input channels connected
  int32_t sidechainChannels = 0;  // 0 or 1
  int32_t outputChannels = 2;
};

// One render call: host-owned float buffers, non-interleaved.
struct AAX_SRenderBuffers {
  const float* const* inputs = nullptr;  // inputChannels pointers
  const float* sidechain = nullptr;      // null when no side-chain is connected
  float* const* outputs = nullptr;       // outputChannels pointers
  int32_t numFrames = 0;
  // Filled after the block with the plug-in's meter values, as many as both sides have; the
  // host passes null when it shows no meters.
  double* meters = nullptr;
  int32_t numMeters = 0;
};

class AAX_IACFEffectParameters : public IACFUnknown {
 public:
  // A host thread other than the audio thread, before any other call but the queries; allocates.
  virtual AAX_Result Initialize(AAX_IController* controller) = 0;
  // A host thread other than the audio thread, with rendering stopped; allocates nothing.
  virtual AAX_Result Uninitialize() = 0;

  // Parameters, named by host ID. Text outputs are cut to capacity and always terminated.
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetNumberOfParameters(int32_t* outCount) const = 0;
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetParameterIDFromIndex(int32_t index, char* outID, int32_t capacity) const = 0;
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetMasterBypassParameter(char* outID, int32_t capacity) const = 0;
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetParameterInfo(AAX_CParamID id, AAX_SParameterInfo* outInfo) const = 0;
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* outValue) const = 0;
  // The host's parameter or UI thread, never the audio thread; runs the handler, never blocks.
  virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double normalized) = 0;
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetParameterValueFromNormalized(AAX_CParamID id, double normalized, double* outValue) const = 0;
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetParameterNormalizedFromValue(AAX_CParamID id, double value, double* outNormalized) const = 0;
  // Any host thread but the audio thread; never blocks, may allocate.
  virtual AAX_Result GetParameterValueString(AAX_CParamID id, double normalized, char* outText, int32_t capacity) const = 0;

  // State chunks.
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetNumberOfChunks(int32_t* outCount) const = 0;
  // Any host thread but the audio thread; never blocks, allocates nothing.
  virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* outID) const = 0;
  // A host thread other than the audio thread; allocates, may wait for the editor's lock.
  virtual AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* outSize) const = 0;
  // A host thread other than the audio thread; allocates, may wait for the editor's lock.
  virtual AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* outChunk) const = 0;
  // A host thread other than the audio thread; allocates, runs the handler, may wait for the editor's lock.
  virtual AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) = 0;
  // A host thread other than the audio thread; allocates, may wait for the editor's lock.
  virtual AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* outIsEqual) const = 0;

  // Rendering.
  // A host thread other than the audio thread, with rendering stopped; allocates every buffer.
  virtual AAX_Result PrepareRender(const AAX_SRenderSetup* setup) = 0;
  // The host's real-time thread: never blocks, allocates nothing, makes no system call.
  virtual AAX_Result Render(const AAX_SRenderBuffers* buffers) noexcept = 0;
};

// ---------------------------------------------------------------------------------------------
// Editor (creation procedure 1) and the host's view container that it opens in.

enum AAX_EViewContainerType : int32_t {
  AAX_eViewContainer_Offscreen = 0,  // no window: the host drives input and ticks itself
  AAX_eViewContainer_X11 = 1,        // GetPtr gives an AAX_SX11Parent
};

struct AAX_SX11Parent {
  void* display = nullptr;  // Display*
  unsigned long window = 0; // parent Window, 0 for a top-level window
};

class AAX_IViewContainer {
 public:
  // UI thread, while the editor opens, under the editor's lock; never blocks.
  virtual int32_t GetType() const = 0;
  // UI thread, while the editor opens, under the editor's lock; never blocks.
  virtual void* GetPtr() const = 0;
  // UI thread; unused by this layer, whose editor reports its size through ViewSizeChanged.
  virtual AAX_Result SetViewSize(AAX_Point size) = 0;
  // The host's chance to take a press on a parameter's control first: AAX_SUCCESS means it took it.
  // UI thread, under the editor's lock; may block and allocate.
  virtual AAX_Result HandleParameterMouseDown(AAX_CParamID id, uint32_t modifiers) = 0;
  // UI thread; unused by this layer, whose controls keep every press the host did not take.
  virtual AAX_Result HandleParameterMouseDrag(AAX_CParamID id, uint32_t modifiers) = 0;
  // UI thread; unused by this layer, whose controls keep every press the host did not take.
  virtual AAX_Result HandleParameterMouseUp(AAX_CParamID id, uint32_t modifiers) = 0;

 protected:
  virtual ~AAX_IViewContainer() = default;
};

class AAX_IACFEffectGUI : public IACFUnknown {
 public:
  // Binds the editor to an instance's effect-parameters object (from procedure 0).
  // UI thread; takes a reference on the object, allocates nothing.
  virtual AAX_Result Initialize(IACFUnknown* effectParameters) = 0;
  // UI thread; closes an open editor first, then drops the reference.
  virtual AAX_Result Uninitialize() = 0;
  // A container opens the editor in it; null closes it.
  // UI thread; allocates, takes the editor's lock, joins the display-tick thread on closing.
  virtual AAX_Result SetViewContainer(AAX_IViewContainer* container) = 0;
  // UI thread; never blocks, allocates nothing.
  virtual AAX_Result GetViewSize(AAX_Point* outSize) const = 0;
  // The host changed a parameter (automation, its own controls): called on the host's UI thread
  // so that an open editor shows the new value. Takes the editor's lock.
  virtual AAX_Result ParameterUpdated(AAX_CParamID id) = 0;
};

// ---------------------------------------------------------------------------------------------
// The seven exported entry points.

extern "C" {
typedef AAX_Result (*ACFStartupProc)(IACFUnknown* hostServices);
typedef AAX_Result (*ACFShutdownProc)(IACFUnknown* hostServices);
typedef AAX_Result (*ACFRegisterPluginProc)(IACFUnknown* hostServices, const AAX_SPluginDescription** outDescription);
typedef AAX_Result (*ACFRegisterComponentProc)(IACFUnknown* hostServices, int32_t index, const AAX_SChannelConfiguration** outComponent);
typedef AAX_Result (*ACFGetClassFactoryProc)(IACFUnknown* hostServices, int32_t procedureID, IACFClassFactory** outFactory);
typedef AAX_Result (*ACFCanUnloadNowProc)(IACFUnknown* hostServices);
typedef AAX_Result (*ACFGetSDKVersionProc)(uint64_t* outVersion);
}
