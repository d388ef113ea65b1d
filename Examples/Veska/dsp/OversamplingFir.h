// 129-tap linear-phase half-band low-pass in double precision, one sample in and one out per
// call. The same design interpolates (fed each sample followed by a zero, at twice the rate)
// and decimates (every second output used). Group delay: exactly 64 calls.
#pragma once

#include <cstring>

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

struct OversamplingFir {
  // Added to every input and taken off the output again so the arithmetic stays clear of
  // subnormals in silence; its sign flips on every call for the record's whole life, and a
  // reset deliberately does not restart the alternation.
  double denormalOffset;
  double history[129];  // newest first, element 0 the latest input with its offset

  OversamplingFir() : denormalOffset(1e-15) { reset(); }

  // The reference order is: acc = 0, then for k = 0..63 acc += h[k] * (x[k] + x[128-k]), then
  // acc += 0.5 * x[64]. The even k have zero taps, so for finite history their terms are signed
  // zeros that cannot change acc (which starts at +0 and so is never -0). They are kept out of
  // the serial chain and summed on the side, where they still turn the output into NaN whenever
  // a non-finite sample sits in an even slot, as the reference does. The odd terms and the
  // centre term keep the reference order, so the result is bit-identical for finite input.
  double process(double in) {
    const double d = -denormalOffset;
    denormalOffset = d;
    std::memmove(history + 1, history, 128 * sizeof(double));
    history[0] = in + d;

    const double* x = history;
    const double* h = kOversamplingFirTaps;
    double acc = 0.0;
    for (int k = 1; k < 64; k += 2) acc = acc + h[k] * (x[k] + x[128 - k]);
    acc = acc + 0.5 * x[64];

    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    for (int k = 0; k < 64; k += 8) {
      e0 = e0 + h[k] * (x[k] + x[128 - k]);
      e1 = e1 + h[k + 2] * (x[k + 2] + x[126 - k]);
      e2 = e2 + h[k + 4] * (x[k + 4] + x[124 - k]);
      e3 = e3 + h[k + 6] * (x[k + 6] + x[122 - k]);
    }
    acc = acc + ((e0 + e1) + (e2 + e3));

    return acc - d;
  }

  void reset() {
    for (double& v : history) v = 0.0;
  }
};
