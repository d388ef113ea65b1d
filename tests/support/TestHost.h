// A small workstation stand-in for the reliability checks: it reaches the plug-in only through
// the entry points and the format interfaces, as a host does. The library is loaded and started
// by the host's own loader (veska::PluginLibrary), from the built library or, for the fuzzer,
// from the plug-in's code linked in; what is here is what the checks need beyond it: a
// controller that counts what the plug-in reports, and errors as values instead of exceptions.
// No test framework here: the fuzzer uses it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AAX_Interfaces.h"
#include "PluginHost.h"

namespace th {

// What the plug-in calls on the host for one instance. Thread-safe: the plug-in may call it
// from the render thread (latency) and the others at once.
class Controller : public AAX_IController {
 public:
  AAX_Result GetSampleRate(double* outRate) const noexcept override;
  AAX_Result SetSignalLatency(int32_t samples) noexcept override;
  AAX_Result GetSignalLatency(int32_t* outSamples) const noexcept override;
  AAX_Result ParameterUpdated(AAX_CParamID, double) override;
  AAX_Result PostTouchRequest(AAX_CParamID) override;
  AAX_Result PostSetValueRequest(AAX_CParamID, double) override;
  AAX_Result PostReleaseRequest(AAX_CParamID) override;
  AAX_Result ViewSizeChanged(AAX_Point) override;

  std::atomic<double> sampleRate{48000.0};
  std::atomic<int32_t> latency{0};
  std::atomic<int> latencyReports{0};
  std::atomic<int> parameterUpdates{0};
  std::atomic<int> gestures{0};
};

class Instance;

// One loaded plug-in: started on construction, shut down on destruction.
class Plugin {
 public:
  // The library at path, loaded with dlopen.
  explicit Plugin(const std::string& path);
  // The plug-in's code linked into this program.
  explicit Plugin(const veska::EntryPoints& linked);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool Ok() const { return mOk; }
  const std::string& Error() const { return mError; }
  const AAX_SPluginDescription& Description() const { return mLibrary->Description(); }
  // A new, initialised instance; null (with Error()) when creation fails.
  std::unique_ptr<Instance> Create();
  IACFClassFactory* EditorFactory() const { return mEditorFactory; }
  IACFClassFactory* EffectFactory() const { return mEffectFactory; }

 private:
  // Starts the library (what throws is kept as Error()) and takes its class factories.
  template <typename Load>
  void Start(Load load);
  std::unique_ptr<veska::PluginLibrary> mLibrary;
  bool mOk = false;
  std::string mError;
  IACFClassFactory* mEffectFactory = nullptr;
  IACFClassFactory* mEditorFactory = nullptr;
};

// One instance: its effect-parameters object and its controller. Released on destruction.
class Instance {
 public:
  Instance(AAX_IACFEffectParameters* fx, std::unique_ptr<Controller> controller);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  AAX_IACFEffectParameters* fx() const { return mFx; }
  Controller& controller() { return *mController; }

  // Host changes, by host ID ("1" ... "10", or the master bypass ID).
  AAX_Result SetNormalized(const char* id, double normalized);
  AAX_Result SetValue(const char* id, double value);  // own units, through the parameter's shape
  double Value(const char* id) const;                 // own units; NaN when the ID is unknown

  std::vector<uint8_t> Save() const;  // GetChunk of the plug-in's own chunk ID; empty on failure
  AAX_Result Restore(const std::vector<uint8_t>& data, AAX_CTypeID id = 0);  // 0: the plug-in's ID
  AAX_CTypeID ChunkID() const;

  AAX_Result Prepare(double rate, int maxFrames, int inputs, int sidechain, int outputs);
  // meters, when given, receives up to numMeters meter values after the block.
  AAX_Result Render(const float* const* in, const float* sidechain, float* const* out, int frames,
                    double* meters = nullptr, int numMeters = 0);

 private:
  AAX_IACFEffectParameters* mFx;
  std::unique_ptr<Controller> mController;
};

// The ten parameter values held in a chunk, NaN where the chunk is short.
std::vector<double> ChunkParameters(const std::vector<uint8_t>& chunk);

// An offscreen view container for opening an editor.
class OffscreenView : public AAX_IViewContainer {
 public:
  int32_t GetType() const override { return AAX_eViewContainer_Offscreen; }
  void* GetPtr() const override { return nullptr; }
  AAX_Result SetViewSize(AAX_Point size) override;
  AAX_Result HandleParameterMouseDown(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Result HandleParameterMouseDrag(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Result HandleParameterMouseUp(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Point size;
};

// A deterministic noise source (xorshift), uniform in [-1, 1).
struct Noise {
  uint64_t state;
  explicit Noise(uint64_t seed) : state(seed * 2654435761u + 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  double Uniform() { return double(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }  // [-1, 1)
  double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }           // [0, 1)
  int Below(int n) { return int(Next() % uint64_t(n)); }
};

}  // namespace th
