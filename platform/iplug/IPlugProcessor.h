// The audio processor: channel configurations, sample rate, block size, latency, and the render
// road that turns the host's float buffers into the double-precision channels block processing
// works on.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "IPlugConfig.h"
#include "IPlugConstants.h"

namespace iplug {

// One entry of the channel list: channel counts per bus, main bus first, then the side-chain.
struct IOConfig {
  std::vector<int> inputBuses;
  std::vector<int> outputBuses;
  int NChannels(ERoute direction) const;
  int NBuses(ERoute direction) const { return static_cast<int>(direction == kInput ? inputBuses.size() : outputBuses.size()); }
  int NChannelsOnBus(ERoute direction, int bus) const;
};

// Parses "1-1 1.1-1 2.2-2": configurations separated by spaces, input and output sides by "-",
// buses by ".". Returns false (and leaves out nothing parsed so far) on a malformed entry.
bool ParseChannelIOSpec(const char* spec, std::vector<IOConfig>& out);

class IPlugProcessor {
 public:
  IPlugProcessor(const PluginConfig& config, EAPI plugAPI);
  virtual ~IPlugProcessor();

  IPlugProcessor(const IPlugProcessor&) = delete;
  IPlugProcessor& operator=(const IPlugProcessor&) = delete;

  // Block processing. inputs has kMaxInputChannels entries (0-1 main,
  // 2 the side-chain, 3 never connected) and outputs kMaxOutputChannels; unconnected ones point
  // at silent (inputs) or scratch (outputs) buffers. The default copies each connected channel.
  // Audio thread: never blocks, allocates nothing, makes no system call.
  virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames) noexcept;
  // Clears processing histories: at initialisation, and before a block longer than any so far.
  // Initialize's and PrepareRender's threads, and the audio thread: never blocks, allocates nothing.
  virtual void OnReset() noexcept {}
  // Meters the processor publishes after each block; none by default.
  // Audio thread after each block, or any other thread: never blocks, allocates nothing.
  virtual int NMeters() const noexcept { return 0; }
  // Audio thread after each block, or any other thread: never blocks, allocates nothing.
  virtual double GetMeterValue(int meterIdx) const noexcept {
    (void)meterIdx;
    return 0.0;
  }

  double GetSampleRate() const noexcept { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const noexcept { return mBlockSize.load(std::memory_order_relaxed); }
  int GetLatency() const noexcept { return mLatency.load(std::memory_order_relaxed); }
  // Makes samples the current latency; the format wrapper also tells the host.
  // Block processing calls it on the audio thread: never blocks, allocates nothing.
  virtual void SetLatency(int samples) noexcept;

  int NChannelsConnected(ERoute direction) const noexcept;
  int MaxNChannels(ERoute direction) const;
  int NIOConfigs() const { return static_cast<int>(mIOConfigs.size()); }
  const IOConfig* GetIOConfig(int idx) const { return idx >= 0 && idx < NIOConfigs() ? &mIOConfigs[idx] : nullptr; }
  // Index of the configuration with this many main inputs, side-chain channels (0 for none, any
  // positive count for a side-chain bus) and outputs, or -1.
  int FindIOConfig(int mainInputs, int sidechainInputs, int outputs) const;
  int GetPluginType() const { return mPluginType; }

  // ---- The render road, driven by the format wrapper. ----
  // Stores the rate and the connected channels, sizes every buffer for maxFrames (nothing is
  // allocated while rendering afterwards), then runs OnReset. Returns false for arguments that
  // no configuration or sane host gives; the processor then keeps its previous set-up.
  bool PrepareProcessing(double sampleRate, int maxFrames, int mainInputs, int sidechainInputs, int outputs);
  bool IsPrepared() const noexcept { return mPrepared; }
  int GetMaxFrames() const noexcept { return mMaxFrames; }
  // One block: converts to double, attaches the channels, runs ProcessBlock (or, bypassed,
  // passes the input through delayed by the current latency), converts back. nFrames must lie
  // within 0..GetMaxFrames() and the pointers must match the prepared channel counts.
  void ProcessBuffers(const float* const* mainInputs, const float* sidechain, float* const* outputs, int nFrames,
                      bool bypassed) noexcept;

 protected:
  void SetSampleRate(double sampleRate) { mSampleRate.store(sampleRate, std::memory_order_relaxed); }

 private:
  void PassThroughDelayed(int nFrames) noexcept;

  std::vector<IOConfig> mIOConfigs;
  int mPluginType = 0;
  std::atomic<double> mSampleRate{kDefaultSampleRate};
  std::atomic<int> mBlockSize{kDefaultBlockSize};
  std::atomic<int> mLatency{0};

  // Render set-up.
  bool mPrepared = false;
  int mMaxFrames = 0;
  int mMainInputs = 0, mSidechainInputs = 0, mOutputs = 0;
  std::unique_ptr<sample[]> mScratch;  // every channel buffer, one allocation
  sample* mInputPtrs[kMaxInputChannels] = {};
  sample* mOutputPtrs[kMaxOutputChannels] = {};
  // Delay of the bypass path: the main inputs' recent history, fed on every block.
  std::unique_ptr<sample[]> mBypassHistory;
  int mBypassCapacity = 0;  // per channel, a power of two
  int mBypassWrite = 0;
};

}  // namespace iplug
