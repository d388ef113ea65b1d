// 129-tap linear-phase half-band low-pass in double precision, one sample in and one out per
// call. The same design interpolates (fed each sample followed by a zero, at twice the rate)
// and decimates (every second output used). Group delay: exactly 64 calls.
#pragma once

#include <cmath>
#include <cstdint>

// The latency 2x oversampling adds, in base-rate samples: the interpolator and the decimator
// each delay by 64 calls at twice the rate, 128 calls together, which is 64 base-rate samples.
// The latency the plug-in reports and the dry path's delay both come from here.
inline constexpr int32_t kOversamplingLatency = 64;

// Symmetric, centre 0.5, every other even tap zero; the odd taps alternate in sign.
inline constexpr double kOversamplingFirTaps[129] = {
    0.0, -0.000005, 0.0, 0.000012, 0.0, -0.000025, 0.0, 0.000045,
    0.0, -0.000075, 0.0, 0.000118, 0.0, -0.000180, 0.0, 0.000264,
    0.0, -0.000377, 0.0, 0.000524, 0.0, -0.000713, 0.0, 0.000954,
    0.0, -0.001255, 0.0, 0.001627, 0.0, -0.002082, 0.0, 0.002635,
    0.0, -0.003301, 0.0, 0.004099, 0.0, -0.005051, 0.0, 0.006187,
    0.0, -0.007542, 0.0, 0.009163, 0.0, -0.011119, 0.0, 0.013505,
    0.0, -0.016470, 0.0, 0.020254, 0.0, -0.025272, 0.0, 0.032309,
    0.0, -0.043056, 0.0, 0.061915, 0.0, -0.105047, 0.0, 0.317956,
    0.5, 0.317956, 0.0, -0.105047, 0.0, 0.061915, 0.0, -0.043056,
    0.0, 0.032309, 0.0, -0.025272, 0.0, 0.020254, 0.0, -0.016470,
    0.0, 0.013505, 0.0, -0.011119, 0.0, 0.009163, 0.0, -0.007542,
    0.0, 0.006187, 0.0, -0.005051, 0.0, 0.004099, 0.0, -0.003301,
    0.0, 0.002635, 0.0, -0.002082, 0.0, 0.001627, 0.0, -0.001255,
    0.0, 0.000954, 0.0, -0.000713, 0.0, 0.000524, 0.0, -0.000377,
    0.0, 0.000264, 0.0, -0.000180, 0.0, 0.000118, 0.0, -0.000075,
    0.0, 0.000045, 0.0, -0.000025, 0.0, 0.000012, 0.0, -0.000005,
    0.0,
};

inline constexpr int32_t kOversamplingFirLength = 129;

// Largest magnitude a history value may have for the zero taps to be left out: below it every
// pair sum is finite, so each zero-tap term is a signed zero that cannot change the sum.
inline constexpr double kOversamplingFirSmall = 1e300;

namespace firstep {

// a + b with a as the instruction's destination. When both operands are NaN, x86 passes on the
// destination's NaN, sign and payload; a plain + leaves that choice to the compiler, so the
// sums whose NaNs reach the output fix it here, to the order the filter has always used.
inline double AddFirst(double a, double b) {
#if defined(__SSE2__) && defined(__GNUC__)
  asm("addsd %1, %0" : "+x"(a) : "x"(b));
  return a;
#else
  return a + b;
#endif
}

// The odd taps over a newest-first window, in the reference order: acc = +0, then for
// k = 1, 3, ..., 63 acc += h[k] * (x[k] + x[128 - k]).
inline double OddTerms(const double* x) {
  const double* h = kOversamplingFirTaps;
  double acc = 0.0;
  for (int k = 1; k < 64; k += 2) acc = AddFirst(acc, h[k] * AddFirst(x[k], x[128 - k]));
  return acc;
}

// The odd taps, each twice, for sums that run two filters side by side in vector lanes.
struct alignas(16) OddTapPairs {
  double v[32][2];
  constexpr OddTapPairs() : v{} {
    for (int k = 1; k < 64; k += 2) v[k / 2][0] = v[k / 2][1] = kOversamplingFirTaps[k];
  }
  const double* operator[](int i) const { return v[i]; }
};
inline constexpr OddTapPairs kOddTapPairs{};

// The zero-tap terms, summed on the side: signed zeros for a small window, NaN whenever a
// non-finite value (or a pair whose sum overflows) sits in an even slot.
inline double EvenTerms(const double* x) {
  const double* h = kOversamplingFirTaps;
  double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
  for (int k = 0; k < 64; k += 8) {
    e0 = AddFirst(e0, h[k] * AddFirst(x[k], x[128 - k]));
    e1 = AddFirst(e1, h[k + 2] * AddFirst(x[k + 2], x[126 - k]));
    e2 = AddFirst(e2, h[k + 4] * AddFirst(x[k + 4], x[124 - k]));
    e3 = AddFirst(e3, h[k + 6] * AddFirst(x[k + 6], x[122 - k]));
  }
  return AddFirst(AddFirst(e0, e1), AddFirst(e2, e3));
}

// The output from the odd terms: the centre, the zero-tap terms unless the window is small, and
// the offset taken off. The serial sum starts at +0 and so is never -0, and for a small window
// it is finite: adding the signed zeros of the zero taps would leave it unchanged to the bit.
// Of two NaNs, the centre's wins over the odd terms' and the zero taps' over both.
inline double Finish(double odd, const double* x, double d, bool small) {
  double acc = AddFirst(0.5 * x[64], odd);
  if (!small) acc = AddFirst(EvenTerms(x), acc);
  return acc - d;
}

}  // namespace firstep

struct OversamplingFir {
  // Added to every input and taken off the output again so the arithmetic stays clear of
  // subnormals in silence; its sign flips on every call for the record's whole life, and a
  // reset deliberately does not restart the alternation.
  double denormalOffset;
  // A mirrored ring: every value is stored twice, kOversamplingFirLength apart, so that the
  // 129 latest inputs (with their offsets) always lie newest first at history + newest.
  double history[2 * kOversamplingFirLength];
  int32_t newest;
  // Calls since the newest history value that is not small entered; above 128 none is left.
  int32_t sinceLarge;
  // Interpolator use: pair steps in a row since the last reset or single call, and the odd
  // terms of the first pass, which stop changing once 64 pair steps have filled every odd slot
  // with the same offset.
  int32_t pairRun;
  double pairOdd;

  OversamplingFir() : denormalOffset(1e-15) { reset(); }

  const double* window() const { return history + newest; }
  bool smallWindow() const { return sinceLarge >= kOversamplingFirLength; }

  // Negates the offset, stores the input with it as the newest value and returns the offset.
  double push(double in) {
    const double d = -denormalOffset;
    denormalOffset = d;
    newest = newest == 0 ? kOversamplingFirLength - 1 : newest - 1;
    const double v = in + d;
    history[newest] = v;
    history[newest + kOversamplingFirLength] = v;
    sinceLarge = std::fabs(v) <= kOversamplingFirSmall
                     ? (sinceLarge < kOversamplingFirLength ? sinceLarge + 1 : sinceLarge)
                     : 0;
    return d;
  }

  // The reference order is: acc = 0, then for k = 0..63 acc += h[k] * (x[k] + x[128-k]), then
  // acc += 0.5 * x[64]. The even k have zero taps: for a small window their terms cannot change
  // acc and are left out; otherwise they are summed on the side, where they turn the output
  // into NaN whenever a non-finite sample sits in an even slot, as the reference does.
  double process(double in) {
    const double d = push(in);
    pairRun = 0;
    const double* x = window();
    return firstep::Finish(firstep::OddTerms(x), x, d, smallWindow());
  }

  // Interpolator, first pass of a pair step: the base-rate sample goes in, and the odd slots
  // all hold earlier second-pass values.
  double processFirstOfPair(double in) {
    const double d = push(in);
    const double* x = window();
    if (pairRun <= 64) pairOdd = firstep::OddTerms(x);
    return firstep::Finish(pairOdd, x, d, smallWindow());
  }

  // Interpolator, second pass of a pair step: the inserted zero goes in; the output is left to
  // the caller (firstep::OddTerms and Finish over window()) so that it can be summed beside
  // other filters. The returned offset is the one Finish takes off.
  double pushSecondOfPair() {
    const double d = push(0.0);
    if (pairRun <= 64) pairRun = pairRun + 1;
    return d;
  }

  void reset() {
    for (double& v : history) v = 0.0;
    newest = 0;
    sinceLarge = kOversamplingFirLength;
    pairRun = 0;
    pairOdd = 0.0;
  }

  // Sets every non-finite history value to zero and recounts the large ones.
  void clearNonFinite() {
    if (smallWindow()) return;  // every value is then at most kOversamplingFirSmall in magnitude
    sinceLarge = kOversamplingFirLength;
    for (int32_t k = kOversamplingFirLength - 1; k >= 0; --k) {
      double& v = history[newest + k];
      if (!std::isfinite(v)) v = 0.0;
      history[(newest + k) % kOversamplingFirLength] = v;
      history[(newest + k) % kOversamplingFirLength + kOversamplingFirLength] = v;
      if (!(std::fabs(v) <= kOversamplingFirSmall)) sinceLarge = k;
    }
  }
};
