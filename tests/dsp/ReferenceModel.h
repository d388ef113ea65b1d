// A plain, unoptimised model of the compressor's block processing, written step by step in the
// product's order of operations: every factor recomputed every sample, no caching, no recovery
// from non-finite state. Block processing must match it bit for bit on finite signals.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "Biquad.h"
#include "DelayLine.h"
#include "GainComputer.h"
#include "MatchedLowpass.h"
#include "OversamplingFir.h"
#include "PlainFir.h"

// Settings the tests copy in from parameter changes; processingOn 0 is bypass, and
// oversamplingFactor 2 with oversamplingDelay set turns oversampling on.
struct ReferenceSettings {
  double inputDb = 0.0;
  double outputGain = 1.0;
  double attackTime = 0.001;
  double releaseTime = 0.4;
  double mixPercent = 100.0;
  double hpfFrequency = 20.0;
  int32_t processingOn = 1;
  int32_t oversamplingFactor = 0;
  int32_t oversamplingDelay = 0;
  double sidechain = 0.0;
};

struct ReferenceModel {
  Biquad detectorHpfL, detectorHpfR, dcBlockL, dcBlockR;
  MatchedLowpass lowpassL{}, lowpassR{};
  PlainFir upFirL, upFirR, downFirL, downFirR;
  std::unique_ptr<DelayLine> dryDelayL = std::make_unique<DelayLine>();
  std::unique_ptr<DelayLine> dryDelayR = std::make_unique<DelayLine>();
  // osKeepL and osKeepR hold the oversampled wet output between samples; smoothedGain and
  // needleState carry over from block to block.
  double smoothedGain = 1.0, needleState = 1.0, osKeepL = 0.0, osKeepR = 0.0;
  double meterValue = 0.0;
  int32_t latency = 0;
  ReferenceSettings s;

  // Clears only the low-pass and oversampling FIR histories; biquads, dry delays, gain, needle and
  // meter keep their values.
  void Reset() {
    lowpassL.reset();
    lowpassR.reset();
    upFirL.reset();
    upFirR.reset();
    downFirL.reset();
    downFirR.reset();
  }

  // Every call redesigns all filters from the current settings and fs, even on bypass, so a
  // changed rate or HPF frequency applies from this block on.
  void Process(const double* const* in, double* const* out, int nFrames, double fs, int connectedOutputs) {
    detectorHpfL.configure(Highpass, s.hpfFrequency / fs, 0.7, 1.0);
    detectorHpfR.configure(Highpass, s.hpfFrequency / fs, 0.7, 1.0);
    dcBlockL.configure(Highpass, 2.0 / fs, 0.42, 1.0);
    dcBlockR.configure(Highpass, 2.0 / fs, 0.42, 1.0);
    lowpassL.design(19000.0f, 0.7f, static_cast<float>(fs));
    lowpassR.design(19000.0f, 0.7f, static_cast<float>(fs));
    if (s.processingOn == 0) {
      // Bypass copies only the connected outputs and leaves every filter, delay and gain
      // untouched.
      for (int i = 0; i < nFrames; ++i)
        for (int c = 0; c < connectedOutputs; ++c) out[c][i] = in[c][i];
      latency = 0;
      meterValue = 0.0;
      return;
    }
    GainBlockValues b;
    // Left default on empty blocks; the loop below does not run then.
    if (nFrames > 0) b = GainBlockSetup(s.inputDb);
    for (int i = 0; i < nFrames; ++i) {
      // Truncated to int, so any nonzero whole value switches the detector to inputs 2 and 3.
      const int side = static_cast<int>(s.sidechain);
      const double srcL = side == 0 ? in[0][i] : in[2][i];
      const double srcR = side == 0 ? in[1][i] : in[3][i];
      const double detL = detectorHpfL.process(static_cast<float>(srcL));
      const double detR = detectorHpfR.process(static_cast<float>(srcR));
      GainStep(b, detL, detR, fs, s.attackTime, s.releaseTime, smoothedGain);
      const double wetInL = dcBlockL.process(lowpassL.process(static_cast<float>(in[0][i])));
      const double wetInR = dcBlockR.process(lowpassR.process(static_cast<float>(in[1][i])));
      const double wetFraction = s.mixPercent / 100.0;
      const double dryFraction = 1.0 - wetFraction;
      double dryL = in[0][i], dryR = in[1][i];
      // Only a factor of exactly 2 delays the dry path, by kOversamplingLatency samples.
      if (s.oversamplingFactor == 2) {
        dryL = dryDelayL->tick(in[0][i], kOversamplingLatency);
        dryR = dryDelayR->tick(in[1][i], kOversamplingLatency);
      }
      double wetOutL, wetOutR;
      if (s.oversamplingFactor > 0) {
        for (int j = 0; j < s.oversamplingFactor; ++j) {
          // The first sub-sample carries the input and the rest are zeros.
          double uL = j == 0 ? wetInL : 0.0, uR = j == 0 ? wetInR : 0.0;
          uL = upFirL.process(uL);
          uR = upFirR.process(uR);
          const double sL = 2.0 * (softSaturate(uL) * smoothedGain);
          const double sR = 2.0 * (softSaturate(uR) * smoothedGain);
          const double dL = downFirL.process(sL);
          const double dR = downFirR.process(sR);
          // Every sub-sample still runs through both FIRs so their histories advance, but only the
          // first one's output is kept.
          if (j == 0) {
            osKeepL = dL;
            osKeepR = dR;
          }
        }
        wetOutL = s.outputGain * osKeepL;
        wetOutR = s.outputGain * osKeepR;
      } else {
        wetOutL = (softSaturate(wetInL) * smoothedGain) * s.outputGain;
        wetOutR = (softSaturate(wetInR) * smoothedGain) * s.outputGain;
      }
      out[0][i] = wetFraction * wetOutL + dryFraction * dryL;
      out[1][i] = wetFraction * wetOutR + dryFraction * dryR;
      // Applied after the output is written, so the reset gain takes effect from the next sample.
      if (b.D == 0.0) smoothedGain = 1.0;
      VuBallistics(needleState, smoothedGain, fs);
    }
    meterValue = needleState;
    // For example, delay kOversamplingLatency with processing on gives kOversamplingLatency;
    // bypass returned 0 earlier.
    latency = s.oversamplingDelay * s.processingOn;
  }
};
