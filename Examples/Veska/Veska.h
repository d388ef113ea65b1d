// Veska, the compressor: one object per instance, at once the framework's plug-in, its audio
// processor and the host's effect-parameters object.
#pragma once

#include <atomic>
#include <cstdint>

#include "Biquad.h"
#include "DelayLine.h"
#include "IPlugAAX.h"
#include "MatchedLowpass.h"
#include "OversamplingFir.h"

enum EParams {
  kInput = 0,
  kOutput,
  kAttack,
  kRelease,
  kMix,
  kHpf,
  kNeedle,
  kBypass,
  kSidechain,
  kOversampling,
  kNumParams
};

class Veska : public iplug::IPlugAAX {
 public:
  explicit Veska(const iplug::InstanceInfo& info);
  ~Veska() override;

  using iplug::IPluginBase::OnParamChange;
  void OnParamChange(int paramIdx) override;
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  bool CompareState(const uint8_t* pIncomingState, int startPos) const override;

  // Block processing and its reset (dsp/VeskaProcess.cpp), on the audio thread.
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) noexcept override;
  void OnReset() noexcept override;
  // One meter: the needle value of the last block, for hosts that show meters.
  int NMeters() const noexcept override { return 1; }
  double GetMeterValue(int meterIdx) const noexcept override {
    return meterIdx == 0 ? meterValue.load(std::memory_order_relaxed) : 0.0;
  }

  // ---- Processing state, in the order block processing was designed around. ----
  DelayLine dryDelayL, dryDelayR;
  double dryL = 0.0, dryR = 0.0;
  double wetInL = 0.0, wetInR = 0.0;
  double wetOutL = 0.0, wetOutR = 0.0;
  double osKeepL = 0.0, osKeepR = 0.0;
  OversamplingFir upFirL, upFirR, downFirL, downFirR;
  // Settings: written by OnParamChange on host and UI threads, read by block processing;
  // each one word, relaxed loads and stores.
  std::atomic<int32_t> oversamplingFactor{0};
  std::atomic<int32_t> oversamplingDelay{0};
  double gainTarget = 0.0;
  double mixOutL = 0.0, mixOutR = 0.0;
  std::atomic<double> outputGain{0.0};
  std::atomic<double> inputDb{0.0};
  std::atomic<double> attackTime{0.0};
  std::atomic<double> releaseTime{0.0};
  std::atomic<double> mixPercent{0.0};
  std::atomic<double> hpfFrequency{0.0};
  std::atomic<int32_t> processingOn{0};
  double meterGain = 0.0;
  double smoothedGain = 1.0;
  double wetFraction = 0.0, dryFraction = 0.0;
  double needleState = 1.0;
  Biquad detectorHpfL, detectorHpfR, dcBlockL, dcBlockR;
  MatchedLowpass lowpassL{}, lowpassR{};
  double detectorL = 0.0, detectorR = 0.0;
  // Handed from block processing to the editor once per block.
  std::atomic<double> meterValue{0.0};
};

// Frees the instance factory's lock; runs when the library is unloaded.
void DestroyFactoryLock();
