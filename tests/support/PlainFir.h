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
  void reset() {
    for (double& v : x) v = 0.0;
  }
};
