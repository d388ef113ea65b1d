// The oversampling filter's step written the plain way, as a model for the tests: shift the
// history, then all 64 pairs in order (the zero taps included), then the centre.
#pragma once

#include "OversamplingFir.h"

struct PlainFir {
  double offset = 1e-15;
  double x[129] = {};
  double process(double in) {
    const double d = -offset;
    offset = d;
    for (int k = 128; k >= 1; --k) x[k] = x[k - 1];
    x[0] = in + d;
    double acc = 0.0;
    for (int k = 0; k < 64; ++k) acc = acc + kOversamplingFirTaps[k] * (x[k] + x[128 - k]);
    acc = acc + 0.5 * x[64];
    return acc - d;
  }
  // The same step summed as the filter groups it: the odd pairs in order, then the centre, then
  // the zero-tap pairs in four interleaved partial sums. For finite input it equals process();
  // it also pins which NaN comes out when several meet: an addition of two NaNs passes on its
  // first operand's, as x86 does, and here the centre comes before the odd terms and the
  // zero-tap sum before both.
  double processGrouped(double in) {
    const double d = -offset;
    offset = d;
    for (int k = 128; k >= 1; --k) x[k] = x[k - 1];
    x[0] = in + d;
    const double* h = kOversamplingFirTaps;
    double odd = 0.0;
    for (int k = 1; k < 64; k += 2) odd = Add(odd, h[k] * Add(x[k], x[128 - k]));
    double e[4] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < 64; k += 2) e[(k / 2) % 4] = Add(e[(k / 2) % 4], h[k] * Add(x[k], x[128 - k]));
    const double even = Add(Add(e[0], e[1]), Add(e[2], e[3]));
    return Add(even, Add(0.5 * x[64], odd)) - d;
  }
  // a + b, except that a NaN operand is passed on, a's when both are NaN.
  static double Add(double a, double b) { return a != a ? a : b != b ? b : a + b; }
  void reset() {
    for (double& v : x) v = 0.0;
  }
};
