// The compressor's gain computer, its waveshaper and the needle ballistics.
//
// Plain inline functions over plain values: the block processing calls them sample by sample
// with the plug-in's state passed by reference, and tests call them with worked numbers.
// Every formula is evaluated in the order written below; the sound of the compressor depends on
// it to the last bit, so none of these may be rearranged, fused or approximated.
#pragma once

#include <cmath>
#include <cstdint>

// Level scale of the gain computer: one unit is ln(amplitude) × kLogScale, so a doubling of the
// amplitude is about 6 units. Deliberately not exactly 6 / ln 2.
inline constexpr double kLogScale = 8.65617025;

// 2π × 10 Hz, the numerator of the smoothing factor c.
inline constexpr double kSmoothingNumerator = 62.83185307;
// −ln 0.01: 1 % of a step is left after the ballistics time.
inline constexpr double kBallisticsNumerator = 4.60517018599;
inline constexpr double kBallisticsTime = 0.3;
inline constexpr double kBallisticsRise = 1.0125;
inline constexpr double kBallisticsFall = 0.9875;

// The NaN-ignoring maximum and minimum (IEEE 754 maxNum/minNum) with exactly the results of
// std::fmax and std::fmin, written out so that the sample loop calls no library function for
// them. (A tie of +0 and −0, which the standards leave open, goes to the second operand as in
// this C library; the gain step never meets one.)
inline double MaxNum(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}

inline double MinNum(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a < b ? a : b;
}

// Weight of the sine and tanh terms of softSaturate: 10^−2.25 through the power function, as the
// block set-up computes it.
inline double SaturationWeight() { return std::pow(10.0, -2.25); }

// The waveshaper. Close to the identity for small x, asymmetric, with a ripple of amplitude h
// from the sine for large |x|.
inline double softSaturate(double x, double h) {
  const double x3 = (x * x) * x;
  const double x4 = x3 * x;
  return h * (std::sin(x4) - (std::tanh(x3) - std::tanh(x4))) + x;
}

inline double softSaturate(double x) { return softSaturate(x, SaturationWeight()); }

// Values fixed for the samples of one processed block.
struct GainBlockValues {
  double D = 0.0;  // drive amount, 0..400
  double T = 1.0;  // threshold, exp(−D / kLogScale)
  double G = 1.0;  // detector gain, Input in dB as an amplitude factor
  double H = 0.0;  // saturation weight
};

inline GainBlockValues GainBlockSetup(double inputDb) {
  GainBlockValues b;
  b.D = inputDb / 40.0 * 400.0;
  b.T = std::exp((-b.D) / kLogScale);
  b.G = std::pow(10.0, b.D / 10.0 / 20.0);
  b.H = SaturationWeight();
  return b;
}

// Factors that depend on the sample rate alone; computing them once per block gives the same
// bits as computing them every sample.
inline double SmoothingFactor(double fs) { return std::exp(-kSmoothingNumerator / fs); }
inline double BallisticsCoefficient(double fs) {
  return std::exp(-kBallisticsNumerator / (fs * kBallisticsTime));
}
// Attack factor from the attack time, release factor from the release time (seconds).
inline double TimeFactor(double fs, double timeConstant) { return std::exp(-1.0 / (fs * timeConstant)); }

// One sample of the gain computer with the per-sample factors already formed: c (smoothing),
// atk and rel. Updates smoothedGain and returns the sample's gain target.
inline double GainStepWithFactors(const GainBlockValues& b, double detectorL, double detectorR,
                                  double c, double atk, double rel, double& smoothedGain) {
  // The ratio comes from the signed detector samples themselves, so it swings around 1.
  const double ratio = std::pow(10.0, (detectorL + detectorR) / 20.0);
  const double inv = 1.0 / ratio;
  const double U = softSaturate(b.G * detectorL, b.H) + softSaturate(b.G * detectorR, b.H);
  const double V = (1.0 - c) * U;
  // The maximum ignores the NaN that the root of a negative (or NaN) V gives, so W falls back
  // to U; testing V first gives the same W without asking the library for that NaN.
  const double W = V >= 0.0 ? MaxNum(std::sqrt(V), U) : U;
  double gainTarget;
  if (W > b.T) {
    gainTarget = std::exp(((kLogScale * std::log(W) + b.D) * inv - b.D) / kLogScale) / W;
  } else {
    gainTarget = 1.0;
  }
  if (smoothedGain > gainTarget) {
    smoothedGain = MaxNum(smoothedGain * atk, gainTarget);
  } else {
    // Divided by rel rather than multiplied by its reciprocal: the two differ in the last bit.
    smoothedGain = MinNum(smoothedGain / rel, gainTarget);
  }
  return gainTarget;
}

inline double GainStep(const GainBlockValues& b, double detectorL, double detectorR, double fs,
                       double attackTime, double releaseTime, double& smoothedGain) {
  return GainStepWithFactors(b, detectorL, detectorR, SmoothingFactor(fs), TimeFactor(fs, attackTime),
                             TimeFactor(fs, releaseTime), smoothedGain);
}

// Needle ballistics with the coefficient already formed.
inline double VuBallisticsWithCoefficient(double& state, double x, double coef) {
  const double a = std::fabs(x);
  const double t = a > state ? a * kBallisticsRise : a * kBallisticsFall;
  state = (state - t) * coef + t;
  return state;
}

inline double VuBallistics(double& state, double x, double sampleRate) {
  return VuBallisticsWithCoefficient(state, x, BallisticsCoefficient(sampleRate));
}

// After the sample's output is written: the Input-0 pin of the gain (effective from the next
// sample), the meter input, and one step of the needle. Returns the meter input.
inline double EndOfSampleUpdate(double D, int32_t processingOn, double ballisticsCoef,
                                double& smoothedGain, double& needleState) {
  if (D == 0.0) smoothedGain = 1.0;
  const double meterGain = processingOn != 0 ? smoothedGain : 1.0;
  VuBallisticsWithCoefficient(needleState, meterGain, ballisticsCoef);
  return meterGain;
}
