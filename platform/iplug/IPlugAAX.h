// The framework's AAX wrapper: the plug-in as the host's effect-parameters object, its editor
// object, and what the plug-in supplies for registration.
#pragma once

#include <string>
#include <vector>

#include "AAX_CEffectParameters.h"
#include "IPlugAPIBase.h"
#include "IPlugProcessor.h"

namespace iplug {

// The host-facing effect-parameters part of a plug-in.
class AAX_CIPlugParameters : public AAX_CEffectParameters {
 public:
  AAX_CIPlugParameters() = default;
  ~AAX_CIPlugParameters() override = default;

  // A value from the host, by host ID: stores it, queues it for an open editor's next display
  // tick and runs the handler (source "Host"). The host's master bypass is kept here and never
  // reaches the handler.
  // The host's parameter or UI thread, never the audio thread; never blocks, allocates nothing.
  virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double normalized) = 0;
};

class IPlugAAX : public IPlugAPIBase, public IPlugProcessor, public AAX_CIPlugParameters {
 public:
  IPlugAAX(const InstanceInfo& info, const PluginConfig& config);
  ~IPlugAAX() override;

  // ---- AAX_IACFEffectParameters ----
  AAX_Result GetNumberOfParameters(int32_t* outCount) const override;
  AAX_Result GetParameterIDFromIndex(int32_t index, char* outID, int32_t capacity) const override;
  AAX_Result GetMasterBypassParameter(char* outID, int32_t capacity) const override;
  AAX_Result GetParameterInfo(AAX_CParamID id, AAX_SParameterInfo* outInfo) const override;
  AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* outValue) const override;
  AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double normalized) override;
  AAX_Result GetParameterValueFromNormalized(AAX_CParamID id, double normalized, double* outValue) const override;
  AAX_Result GetParameterNormalizedFromValue(AAX_CParamID id, double value, double* outNormalized) const override;
  AAX_Result GetParameterValueString(AAX_CParamID id, double normalized, char* outText, int32_t capacity) const override;

  AAX_Result GetNumberOfChunks(int32_t* outCount) const override;
  AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* outID) const override;
  AAX_Result GetChunkSize(AAX_CTypeID id, uint32_t* outSize) const override;
  AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* outChunk) const override;
  AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) override;
  AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* outIsEqual) const override;

  AAX_Result PrepareRender(const AAX_SRenderSetup* setup) override;
  AAX_Result Render(const AAX_SRenderBuffers* buffers) noexcept override;

  AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double normalized) override;

  // ---- Framework side ----
  void SetLatency(int samples) noexcept override;
  // The parameter behind a host ID, or -1 (also for the master bypass and for index 6's "7").
  int GetParamIdxForHostID(AAX_CParamID id) const;
  // The host ID of a parameter, or null when it has no host parameter.
  const char* GetHostIDForParamIdx(int paramIdx) const;
  int NHostParams() const { return static_cast<int>(mHostParams.size()); }

  // The view the editor object opened in, for the host's share of mouse presses.
  void SetViewContainer(AAX_IViewContainer* container) { mViewContainer = container; }
  AAX_IViewContainer* GetViewContainer() const { return mViewContainer; }

 protected:
  AAX_Result EffectInit() override;

  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  bool HostWantsMouseDown(int paramIdx, uint32_t modifiers) override;
  void InformHostOfEditorResize(int viewWidth, int viewHeight) override;

 private:
  struct HostParam {
    char id[32];
    int paramIdx;
  };
  // The state as the chunk operations write it; false only when memory ran out.
  bool WriteState(IByteChunk& chunk) const;

  std::vector<HostParam> mHostParams;
  AAX_IViewContainer* mViewContainer = nullptr;
};

// The editor object of creation procedure 1.
class IPlugAAXEditor : public AAX_CEffectGUI {
 public:
  IPlugAAXEditor() = default;
  ~IPlugAAXEditor() override;

  AAX_Result QueryInterface(AAX_CTypeID iid, void** outObject) override;
  AAX_Result Initialize(IACFUnknown* effectParameters) override;
  AAX_Result Uninitialize() override;
  AAX_Result SetViewContainer(AAX_IViewContainer* container) override;
  AAX_Result GetViewSize(AAX_Point* outSize) const override;
  AAX_Result ParameterUpdated(AAX_CParamID id) override;

 private:
  void Close();

  IPlugAAX* mPlug = nullptr;
  AAX_IACFEffectParameters* mPlugRef = nullptr;  // the reference that keeps mPlug alive
  bool mOpen = false;
};

// ---- Supplied by the plug-in. ----
// What registration describes to the host, available before any instance exists. config holds
// the same constants the plug-in's constructor hands to IPlugAAX.
struct AAXPluginInfo {
  PluginConfig config;
  const char* mfrNameForHost;     // the maker's name as the host shows it
  const char* effectID;           // com.maker.aax.product
  const char* category;
  AAX_CTypeID nativeIDs[2];       // mono, stereo
  AAX_CTypeID audioSuiteIDs[2];   // mono, stereo
};
const AAXPluginInfo& GetAAXPluginInfo();

}  // namespace iplug

// The plug-in's instance factory; may throw (allocation, construction).
iplug::IPlugAAX* MakePlug(const iplug::InstanceInfo& info);
