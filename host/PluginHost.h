// Loads the plug-in library and drives it as a workstation does, through the exported entry
// points and the format's interfaces only.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "AAX_Interfaces.h"

namespace veska {

// The library Veska.aaxplugin beside the running executable, or where `cmake --install` puts it
// relative to the executable when there is none beside it.
std::string DefaultPluginPath();
// The running program's file as /proc/self/exe names it; empty when that cannot be read.
std::string ProgramPath();
std::string FourCCText(AAX_CTypeID id);

// The seven functions a plug-in library exports, and all the host ever calls on it directly.
struct EntryPoints {
  ACFStartupProc startup = nullptr;
  ACFShutdownProc shutdown = nullptr;
  ACFRegisterPluginProc registerPlugin = nullptr;
  ACFRegisterComponentProc registerComponent = nullptr;
  ACFGetClassFactoryProc getClassFactory = nullptr;
  ACFCanUnloadNowProc canUnloadNow = nullptr;
  ACFGetSDKVersionProc getSDKVersion = nullptr;
};

class PluginLibrary {
 public:
  // Loads the library, starts it up and reads its description. Throws HostError.
  // unloadWhenDone: whether destruction unmaps the library after shutting it down. By default it
  // stays mapped until the process ends: the graphics libraries it pulls in keep what their
  // initialisers allocated, and unmapping them only turns that into reported leaks.
  explicit PluginLibrary(const std::string& path, bool unloadWhenDone = false);
  // A plug-in whose code is linked into this program (the fuzzer's): the entry points are given
  // instead of looked up, then it starts up as a loaded one does. name stands for the path.
  PluginLibrary(const EntryPoints& linked, const std::string& name);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& Path() const { return mPath; }
  const AAX_SPluginDescription& Description() const { return *mDescription; }
  // The channel configurations as ACFRegisterComponent reports them.
  const std::vector<AAX_SChannelConfiguration>& Components() const { return mComponents; }
  // Creates an object of a creation procedure, asking for iid. Returns the result code;
  // *outObject is null on failure.
  AAX_Result CreateObject(int32_t procedureID, AAX_CTypeID iid, void** outObject) const;
  bool CanUnloadNow() const;
  uint64_t SDKVersion() const { return mSDKVersion; }
  // The entry points, looked up in the library or given.
  const EntryPoints& Entry() const { return mEntry; }

 private:
  // Starts the plug-in up and reads its description, channel configurations and SDK version.
  void Start();
  std::string mPath;
  bool mUnload = false;
  void* mHandle = nullptr;  // null when linked in
  EntryPoints mEntry;
  bool mStarted = false;
  const AAX_SPluginDescription* mDescription = nullptr;
  std::vector<AAX_SChannelConfiguration> mComponents;
  uint64_t mSDKVersion = 0;
};

// The host's side of one instance: what the plug-in tells the host is recorded here.
class HostController : public AAX_IController {
 public:
  struct Call {
    std::string what;  // "touch", "set", "release", "updated"
    std::string id;
    double value;
  };

  explicit HostController(double sampleRate = 48000.0) : mSampleRate(sampleRate) {}

  AAX_Result GetSampleRate(double* outRate) const noexcept override;
  AAX_Result SetSignalLatency(int32_t samples) noexcept override;
  AAX_Result GetSignalLatency(int32_t* outSamples) const noexcept override;
  AAX_Result ParameterUpdated(AAX_CParamID id, double normalized) override;
  AAX_Result PostTouchRequest(AAX_CParamID id) override;
  AAX_Result PostSetValueRequest(AAX_CParamID id, double normalized) override;
  AAX_Result PostReleaseRequest(AAX_CParamID id) override;
  AAX_Result ViewSizeChanged(AAX_Point size) override;

  void SetSampleRate(double rate) { mSampleRate = rate; }
  int32_t Latency() const { return mLatency.load(std::memory_order_relaxed); }
  int32_t LatencyReports() const { return mLatencyReports.load(std::memory_order_relaxed); }
  AAX_Point ViewSize() const;
  std::vector<Call> TakeCalls();  // calls recorded since the last take (not the latency)

 private:
  void Record(const char* what, AAX_CParamID id, double value);
  double mSampleRate;
  std::atomic<int32_t> mLatency{0};
  std::atomic<int32_t> mLatencyReports{0};
  mutable std::mutex mMutex;  // host threads only; the audio thread touches the atomics above
  std::vector<Call> mCalls;
  AAX_Point mViewSize;
};

struct HostParameter {
  std::string id;
  AAX_SParameterInfo info;
};

// One instance with its controller, optionally with an editor object bound to it.
class PluginInstance {
 public:
  // Creates and initialises an instance. Throws HostError (with the result code) on failure.
  PluginInstance(const PluginLibrary& library, double sampleRate = 48000.0, bool withEditor = false);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  AAX_IACFEffectParameters* Params() const { return mParams; }
  AAX_IACFEffectGUI* Editor() const { return mEditor; }
  HostController& Controller() { return mController; }
  const PluginLibrary& Library() const { return mLibrary; }

  // Every host parameter in the plug-in's order, the master bypass included.
  const std::vector<HostParameter>& Parameters() const { return mParameters; }
  const HostParameter* FindByID(const std::string& id) const;

  // Rendering; each throws HostError when the plug-in refuses.
  void Prepare(const AAX_SRenderSetup& setup);
  // meters, when given, receives up to numMeters meter values after the block.
  void Render(const float* const* inputs, const float* sidechain, float* const* outputs, int32_t frames,
              double* meters = nullptr, int32_t numMeters = 0);

  // The state chunk under the plug-in's chunk ID.
  AAX_CTypeID ChunkID() const { return mChunkID; }
  std::vector<uint8_t> GetChunk() const;
  AAX_Result SetChunk(const std::vector<uint8_t>& data, AAX_CTypeID id = 0);  // 0: the plug-in's ID
  bool CompareChunk(const std::vector<uint8_t>& data, AAX_CTypeID id = 0) const;

 private:
  const PluginLibrary& mLibrary;
  HostController mController;
  AAX_IACFEffectParameters* mParams = nullptr;
  AAX_IACFEffectGUI* mEditor = nullptr;
  std::vector<HostParameter> mParameters;
  AAX_CTypeID mChunkID = 0;
};

std::string ResultText(AAX_Result result);

}  // namespace veska
