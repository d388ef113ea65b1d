// Veska's block processing and reset: detector, gain computer, wet and dry paths, mix, meter
// and latency, on the host's real-time thread.
//
// Nothing here allocates, locks or calls the system; the only framework call that leaves the
// block's arithmetic is the latency report, made only when the latency changes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "FirGroup.h"
#include "GainComputer.h"
#include "Veska.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// The dry path waits as long as the oversampled wet path takes.
constexpr int32_t kDryDelayLength = kOversamplingLatency;

// Bitwise equality: an exponential recomputed only when its argument's bits changed gives the
// same result as computing it every sample (−0.0 and NaN included).
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A NaN or infinity that reaches a recursive filter stays in its history for ever, and one in a
// FIR or delay slot comes back out long after (or, with oversampling off, whenever it is next
// switched on). Clearing just the non-finite state at the end of each block lets the output and
// the detector recover after one bad sample. On finite signals none of these tests ever fires,
// so the result stays bit-identical.
inline void ClearNonFinite(Biquad& f) {
  if (!std::isfinite(f.z1) || !std::isfinite(f.z2)) {
    f.z1 = 0.0;
    f.z2 = 0.0;
  }
}

inline void ClearNonFinite(MatchedLowpass& f) {
  if (!std::isfinite(f.x1) || !std::isfinite(f.x2) || !std::isfinite(f.y1) || !std::isfinite(f.y2)) f.reset();
}

// FIR and delay slots are independent of each other, so only the bad ones are cleared.
inline void ClearNonFinite(OversamplingFir& f) { f.clearNonFinite(); }

inline void ClearNonFinite(DelayLine& d) {
  for (int32_t i = 0; i < kDryDelayLength; ++i)
    if (!std::isfinite(d.buffer[i])) d.buffer[i] = 0.0;
  if (!std::isfinite(d.lastOut)) d.lastOut = 0.0;
}

inline void ClearNonFinite(double& state, double restart) {
  if (!std::isfinite(state)) state = restart;
}

// One frame of the 2x wet path. The factor 2 for the inserted zeros comes after the waveshaper, so the shaper sees the
// interpolated signal at half level: 2x colours differently from 1x on purpose.
inline void OversampledWet(OversamplingFir& upL, OversamplingFir& upR, OversamplingFir& downL, OversamplingFir& downR,
                           double wetL, double wetR, double H, double gain, double& keepL, double& keepR) {
  OversampleFrame(upL, upR, downL, downR, wetL, wetR,
                  [H, gain](double u) { return 2.0 * (softSaturate(u, H) * gain); }, keepL, keepR);
}

}  // namespace

void Veska::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) noexcept {
  const double fs = GetSampleRate();

  const double hpf = hpfFrequency.load(kRelaxed);
  detectorHpfL.configure(Highpass, hpf / fs, 0.7, 1.0);
  detectorHpfR.configure(Highpass, hpf / fs, 0.7, 1.0);
  dcBlockL.configure(Highpass, 2.0 / fs, 0.42, 1.0);
  dcBlockR.configure(Highpass, 2.0 / fs, 0.42, 1.0);
  const float fsSingle = static_cast<float>(fs);
  lowpassL.design(19000.0f, 0.7f, fsSingle);
  lowpassR.design(19000.0f, 0.7f, fsSingle);

  if (processingOn.load(kRelaxed) == 0) {
    // Pass-through: nothing but the copy moves, so every state resumes where it stopped.
    const int n = std::min(NChannelsConnected(iplug::kOutput), iplug::kMaxOutputChannels);
    for (int i = 0; i < nFrames; ++i)
      for (int c = 0; c < n; ++c) outputs[c][i] = inputs[c][i];
    if (GetLatency() != 0) SetLatency(0);
    meterValue.store(0.0, kRelaxed);
    return;
  }

  GainBlockValues block;
  if (nFrames > 0) block = GainBlockSetup(inputDb.load(kRelaxed));
  const double H = block.H;
  // Depend on the sample rate alone: once per block gives the same bits as once per sample.
  const double c = SmoothingFactor(fs);
  const double ballistics = BallisticsCoefficient(fs);

  const iplug::IParam* sidechainParam = GetParam(kSidechain);
  double attack = attackTime.load(kRelaxed);
  double release = releaseTime.load(kRelaxed);
  double atk = TimeFactor(fs, attack);
  double rel = TimeFactor(fs, release);

  double gain = smoothedGain;
  double needle = needleState;
  bool oversampled = false;

  const double* in0 = inputs[0];
  const double* in1 = inputs[1];
  const double* in2 = inputs[2];
  const double* in3 = inputs[3];
  double* out0 = outputs[0];
  double* out1 = outputs[1];

  for (int i = 0; i < nFrames; ++i) {
    // Read the frame first: the host may hand the same buffers for input and output.
    const double mainL = in0[i], mainR = in1[i];

    // Parameter 8 as 0.0 or 1.0, truncated towards zero.
    const bool fromSidechain = static_cast<int32_t>(sidechainParam->Value()) == 1;
    const double sourceL = fromSidechain ? in2[i] : mainL;
    const double sourceR = fromSidechain ? in3[i] : mainR;

    const double detL = detectorHpfL.process(static_cast<float>(sourceL));
    const double detR = detectorHpfR.process(static_cast<float>(sourceR));

    const double a = attackTime.load(kRelaxed);
    if (!SameBits(a, attack)) {
      attack = a;
      atk = TimeFactor(fs, a);
    }
    const double r = releaseTime.load(kRelaxed);
    if (!SameBits(r, release)) {
      release = r;
      rel = TimeFactor(fs, r);
    }
    gainTarget = GainStepWithFactors(block, detL, detR, c, atk, rel, gain);

    const double wetL = dcBlockL.process(lowpassL.process(static_cast<float>(mainL)));
    const double wetR = dcBlockR.process(lowpassR.process(static_cast<float>(mainR)));

    const double wetShare = mixPercent.load(kRelaxed) / 100.0;
    const double dryShare = 1.0 - wetShare;

    // One load per sample for the dry path, the 2x loop and the wet-output choice, so that a
    // change from another thread switches all three together.
    const int32_t factor = oversamplingFactor.load(kRelaxed);
    double dL, dR;
    if (factor == 0) {
      dL = mainL;
      dR = mainR;
    } else {
      oversampled = true;
      dL = dryDelayL.tick(mainL, kDryDelayLength);
      dR = dryDelayR.tick(mainR, kDryDelayLength);
    }

    const double outGain = outputGain.load(kRelaxed);
    double wetOutL_, wetOutR_;
    if (factor > 0) {
      oversampled = true;
      double keepL = osKeepL, keepR = osKeepR;
      if (factor == 2) {
        OversampledWet(upFirL, upFirR, downFirL, downFirR, wetL, wetR, H, gain, keepL, keepR);
      }
      for (int32_t j = 0; factor != 2 && j < factor; ++j) {
        const double uL = upFirL.process(j == 0 ? wetL : 0.0);
        const double uR = upFirR.process(j == 0 ? wetR : 0.0);
        // The factor 2 for the inserted zeros comes after the waveshaper, so the shaper sees
        // the interpolated signal at half level: 2x colours differently from 1x on purpose.
        const double sL = 2.0 * (softSaturate(uL, H) * gain);
        const double sR = 2.0 * (softSaturate(uR, H) * gain);
        const double downL = downFirL.process(sL);
        const double downR = downFirR.process(sR);
        if (j == 0) {
          keepL = downL;
          keepR = downR;
        }
      }
      osKeepL = keepL;
      osKeepR = keepR;
      wetOutL_ = outGain * keepL;
      wetOutR_ = outGain * keepR;
    } else {
      wetOutL_ = (softSaturate(wetL, H) * gain) * outGain;
      wetOutR_ = (softSaturate(wetR, H) * gain) * outGain;
    }

    const double mixL = wetShare * wetOutL_ + dryShare * dL;
    const double mixR = wetShare * wetOutR_ + dryShare * dR;

    const int32_t on = processingOn.load(kRelaxed);
    if (on == 0) {
      out0[i] = mainL;
      out1[i] = mainR;
    } else {
      out0[i] = mixL;
      out1[i] = mixR;
    }

    meterGain = EndOfSampleUpdate(block.D, on, ballistics, gain, needle);

    if (i == nFrames - 1) {
      // The last frame's working values, kept for whoever inspects the state between blocks.
      detectorL = detL;
      detectorR = detR;
      wetInL = wetL;
      wetInR = wetR;
      wetFraction = wetShare;
      dryFraction = dryShare;
      dryL = dL;
      dryR = dR;
      wetOutL = wetOutL_;
      wetOutR = wetOutR_;
      mixOutL = mixL;
      mixOutR = mixR;
    }
  }

  ClearNonFinite(detectorHpfL);
  ClearNonFinite(detectorHpfR);
  ClearNonFinite(dcBlockL);
  ClearNonFinite(dcBlockR);
  ClearNonFinite(lowpassL);
  ClearNonFinite(lowpassR);
  if (oversampled) {
    // Only an oversampled block touches these, so only then can they hold a bad value.
    ClearNonFinite(upFirL);
    ClearNonFinite(upFirR);
    ClearNonFinite(downFirL);
    ClearNonFinite(downFirR);
    ClearNonFinite(dryDelayL);
    ClearNonFinite(dryDelayR);
    ClearNonFinite(osKeepL, 0.0);
    ClearNonFinite(osKeepR, 0.0);
  }
  ClearNonFinite(gain, 1.0);
  ClearNonFinite(needle, 1.0);
  smoothedGain = gain;
  needleState = needle;

  meterValue.store(needleState, kRelaxed);
  const int32_t latency = oversamplingDelay.load(kRelaxed) * processingOn.load(kRelaxed);
  if (latency != GetLatency()) SetLatency(latency);
}

void Veska::OnReset() noexcept {
  lowpassL.reset();
  lowpassR.reset();
  upFirL.reset();
  upFirR.reset();
  downFirL.reset();
  downFirR.reset();
}
