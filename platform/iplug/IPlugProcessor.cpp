/*
 * Runs the audio side. The channel spec is parsed into layouts, and PrepareProcessing accepts one
 * listed layout and allocates the scratch channels and a per-channel history ring. ProcessBuffers
 * then converts each host block of floats into double scratch channels, runs ProcessBlock or, when
 * bypassed, a delayed pass-through from the history, and converts the outputs back.
 * PrepareProcessing must succeed before any block is processed. The history is written on every
 * block, so bypass can start with past input at hand.
 */
#include "IPlugProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
// Defined for x86-64 or SSE builds; otherwise ScopedDenormalFlush is an empty object and the
// floating-point mode is not touched.
#define IPLUG_HAVE_MXCSR 1
#endif

namespace iplug {

namespace {

// A workstation renders with flush-to-zero and denormals-are-zero set, so that decaying tails
// cost no more than signal. The caller's mode comes back when the block is done.
class ScopedDenormalFlush {
 public:
#ifdef IPLUG_HAVE_MXCSR
  // Saves the MXCSR word, then sets the flush-to-zero and denormals-are-zero bits; the destructor
  // writes the saved word back.
  ScopedDenormalFlush() : mPrevious(_mm_getcsr()) { _mm_setcsr(mPrevious | kFTZ | kDAZ); }
  ~ScopedDenormalFlush() { _mm_setcsr(mPrevious); }

 private:
  static constexpr unsigned kFTZ = 0x8000;
  static constexpr unsigned kDAZ = 0x0040;
  unsigned mPrevious;
#endif
};

// The smallest history length per channel, in samples.
constexpr int kMinBypassCapacity = 8192;

// Returns the smallest power of two that is at least n, capped at 2^30. For example, 10001 gives
// 16384, and n <= 1 gives 1.
int NextPowerOfTwo(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

}  // namespace

// Total channels across all buses on one side. For example, inputs {2,1} give 3.
int IOConfig::NChannels(ERoute direction) const {
  const std::vector<int>& buses = direction == kInput ? inputBuses : outputBuses;
  int n = 0;
  for (int c : buses) n += c;
  return n;
}

int IOConfig::NChannelsOnBus(ERoute direction, int bus) const {
  const std::vector<int>& buses = direction == kInput ? inputBuses : outputBuses;
  // A bus that does not exist counts as 0 channels, so a side-chain query on a layout without one
  // is harmless.
  return bus >= 0 && bus < static_cast<int>(buses.size()) ? buses[bus] : 0;
}

// Entries are separated by single spaces; each is "inputs-outputs", and each side is '.'-separated
// counts from 0 to 64. For example, "1-1 2.1-2" gives two layouts. An empty string gives none and
// returns false.
bool ParseChannelIOSpec(const char* spec, std::vector<IOConfig>& out) {
  out.clear();
  if (!spec) return false;
  const char* p = spec;
  auto parseSide = [&p](std::vector<int>& buses, char end) {
    for (;;) {
      // Every count must begin with a digit, so a sign, a space or an empty side is rejected.
      if (*p < '0' || *p > '9') return false;
      char* stop = nullptr;
      long n = strtol(p, &stop, 10);
      if (n < 0 || n > 64) return false;
      buses.push_back(static_cast<int>(n));
      p = stop;
      if (*p == '.') { ++p; continue; }
      // The input side must end at '-', and the output side at a space or the end of the string.
      return *p == end || (end == ' ' && *p == 0);
    }
  };
  while (*p) {
    IOConfig config;
    if (!parseSide(config.inputBuses, '-')) return false;
    ++p;  // '-'
    if (!parseSide(config.outputBuses, ' ')) return false;
    out.push_back(config);
    if (*p == ' ') {
      ++p;
      if (!*p) return false;  // a trailing space announces an entry that is not there
    }
  }
  return !out.empty();
}

IPlugProcessor::IPlugProcessor(const PluginConfig& config, EAPI plugAPI) : mPluginType(config.pluginType) {
  (void)plugAPI;
  // A spec that does not parse leaves no layouts, so PrepareProcessing refuses every request.
  if (!ParseChannelIOSpec(config.channelIoSpec, mIOConfigs)) mIOConfigs.clear();
  // A negative latency is stored as 0.
  mLatency.store(std::max(config.latency, 0), std::memory_order_relaxed);
}

IPlugProcessor::~IPlugProcessor() = default;

void IPlugProcessor::ProcessBlock(sample** inputs, sample** outputs, int nFrames) noexcept {
  // Passes each connected output channel through from the same-numbered input, at most two
  // channels.
  int n = std::min(NChannelsConnected(kOutput), kMaxOutputChannels);
  for (int c = 0; c < n; ++c)
    if (outputs[c] != inputs[c]) memcpy(outputs[c], inputs[c], sizeof(sample) * static_cast<size_t>(std::max(nFrames, 0)));
}

void IPlugProcessor::SetLatency(int samples) noexcept { mLatency.store(std::max(samples, 0), std::memory_order_relaxed); }

int IPlugProcessor::NChannelsConnected(ERoute direction) const noexcept {
  // Reports 0 until PrepareProcessing has succeeded.
  if (!mPrepared) return 0;
  return direction == kInput ? mMainInputs + mSidechainInputs : mOutputs;
}

int IPlugProcessor::MaxNChannels(ERoute direction) const {
  int n = 0;
  for (const IOConfig& c : mIOConfigs) n = std::max(n, c.NChannels(direction));
  return n;
}

int IPlugProcessor::FindIOConfig(int mainInputs, int sidechainInputs, int outputs) const {
  for (int i = 0; i < NIOConfigs(); ++i) {
    const IOConfig& c = mIOConfigs[i];
    // A layout has a side chain only if its second input bus has channels. Matching uses the main
    // bus count, the total outputs and whether a side chain is present, not its width. For
    // example, "2.1-2" matches (2, 1, 2) but not (2, 0, 2).
    bool hasSidechain = c.NBuses(kInput) > 1 && c.NChannelsOnBus(kInput, 1) > 0;
    if (c.NChannelsOnBus(kInput, 0) == mainInputs && c.NChannels(kOutput) == outputs &&
        hasSidechain == (sidechainInputs > 0))
      return i;
  }
  return -1;
}

bool IPlugProcessor::PrepareProcessing(double sampleRate, int maxFrames, int mainInputs, int sidechainInputs,
                                       int outputs) {
  // The host delivers at most one side-chain channel, always into slot 2.
  if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || maxFrames < 0 || maxFrames > (1 << 22)) return false;
  if (mainInputs < 1 || mainInputs > 2 || sidechainInputs < 0 || sidechainInputs > 1 || outputs < 1 ||
      outputs > kMaxOutputChannels)
    return false;
  // The requested layout must be one the spec lists.
  if (FindIOConfig(mainInputs, sidechainInputs, outputs) < 0) return false;

  // Buffers cover the longest block the host will send, and never less than the block size the
  // processor starts with.
  const size_t frames = static_cast<size_t>(std::max(maxFrames, kDefaultBlockSize));
  // The capacity is a power of two so that masking wraps the ring, and it holds latency + 1
  // samples. For example, a latency of 100 gives 8192.
  const int bypassCapacity = NextPowerOfTwo(std::max(kMinBypassCapacity, GetLatency() + 1));
  // Both buffers are allocated into locals and zero-initialised before any member changes, so a
  // throwing allocation leaves the previous state in place.
  std::unique_ptr<sample[]> scratch(new sample[frames * (kMaxInputChannels + kMaxOutputChannels)]());
  std::unique_ptr<sample[]> history(new sample[static_cast<size_t>(bypassCapacity) * 2]());

  mScratch = std::move(scratch);
  mBypassHistory = std::move(history);
  mBypassCapacity = bypassCapacity;
  mBypassWrite = 0;
  // One block holds four input channels and then two output channels, each of frames samples.
  for (int c = 0; c < kMaxInputChannels; ++c) mInputPtrs[c] = mScratch.get() + frames * c;
  for (int c = 0; c < kMaxOutputChannels; ++c) mOutputPtrs[c] = mScratch.get() + frames * (kMaxInputChannels + c);
  // The host's maximum is kept, not the padded frame count; ProcessBuffers refuses longer blocks.
  mMaxFrames = maxFrames;
  mMainInputs = mainInputs;
  mSidechainInputs = sidechainInputs;
  mOutputs = outputs;
  mPrepared = true;
  // The sample rate is set and OnReset runs only after every buffer and count is in place.
  SetSampleRate(sampleRate);
  OnReset();
  return true;
}

void IPlugProcessor::PassThroughDelayed(int nFrames) noexcept {
  // The mask works because the capacity is a power of two.
  const int mask = mBypassCapacity - 1;
  // The delay is capped below the capacity. For example, with latency 3, output frame i is the
  // input from 3 frames earlier, reaching into earlier blocks through the ring.
  const int delay = std::min(GetLatency(), mBypassCapacity - 1);
  for (int c = 0; c < kMaxOutputChannels; ++c) {
    sample* history = mBypassHistory.get() + static_cast<size_t>(mBypassCapacity) * c;
    const sample* in = mInputPtrs[c];
    sample* out = mOutputPtrs[c];
    int w = mBypassWrite;
    for (int i = 0; i < nFrames; ++i, ++w) {
      // Writing before reading lets a delay of 0 pass each sample straight through.
      history[w & mask] = in[i];
      out[i] = history[(w - delay) & mask];
    }
  }
}

void IPlugProcessor::ProcessBuffers(const float* const* mainInputs, const float* sidechain, float* const* outputs,
                                    int nFrames, bool bypassed) noexcept {
  // An unprepared processor, or a negative or too-long block, leaves the host's outputs untouched.
  if (!mPrepared || nFrames < 0 || nFrames > mMaxFrames) return;
  ScopedDenormalFlush flush;

  // A block longer than the recorded block size raises it and resets the processor before
  // processing.
  if (nFrames > GetBlockSize()) {
    mBlockSize.store(nFrames, std::memory_order_relaxed);
    OnReset();
  }

  const size_t bytes = sizeof(sample) * static_cast<size_t>(nFrames);
  // Main channels are widened to double. Channels past the prepared main count, or with no host
  // buffer, are silence.
  for (int c = 0; c < 2; ++c) {
    sample* dst = mInputPtrs[c];
    if (c < mMainInputs && mainInputs && mainInputs[c]) {
      const float* src = mainInputs[c];
      for (int i = 0; i < nFrames; ++i) dst[i] = src[i];
    } else {
      memset(dst, 0, bytes);
    }
  }
  if (mSidechainInputs > 0 && sidechain) {
    for (int i = 0; i < nFrames; ++i) mInputPtrs[2][i] = sidechain[i];
  } else {
    memset(mInputPtrs[2], 0, bytes);
  }
  // Block processing gets writable channels; whatever it left in the silent ones is cleared.
  memset(mInputPtrs[3], 0, bytes);
  // Outputs start at silence, so any output channel ProcessBlock leaves unwritten comes out
  // silent.
  for (int c = 0; c < kMaxOutputChannels; ++c) memset(mOutputPtrs[c], 0, bytes);

  if (bypassed) {
    PassThroughDelayed(nFrames);
  } else {
    // The history is written while processing too, so switching to bypass finds past input for the
    // delayed pass-through.
    const int mask = mBypassCapacity - 1;
    for (int c = 0; c < kMaxOutputChannels; ++c) {
      sample* history = mBypassHistory.get() + static_cast<size_t>(mBypassCapacity) * c;
      const sample* in = mInputPtrs[c];
      int w = mBypassWrite;
      for (int i = 0; i < nFrames; ++i, ++w) history[w & mask] = in[i];
    }
    ProcessBlock(mInputPtrs, mOutputPtrs, nFrames);
  }
  // The write position advances once per block in both branches and stays in range through the
  // mask.
  mBypassWrite = (mBypassWrite + nFrames) & (mBypassCapacity - 1);

  // Only the prepared output count is written back as float, and null host pointers are skipped.
  for (int c = 0; c < mOutputs; ++c) {
    if (!outputs || !outputs[c]) continue;
    float* dst = outputs[c];
    const sample* src = mOutputPtrs[c];
    for (int i = 0; i < nFrames; ++i) dst[i] = static_cast<float>(src[i]);
  }
}

}  // namespace iplug
