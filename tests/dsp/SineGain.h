// Gain of a running filter measured from its own output: feed a sinusoid, let the transient die
// away, then project the output onto the input's cosine and sine over a window.
#pragma once

#include <cmath>

namespace dsptest {

constexpr double kPi = 3.14159265358979323846;

// freq is in cycles per sample, 0 (DC) to 0.5 (Nyquist). Choose window as a whole number of
// periods for an exact projection. step maps one input sample to one output sample.
template <class Step>
double sineGain(Step&& step, double freq, int settle = 20000, int window = 40000) {
  const double w = 2.0 * kPi * freq;
  for (int n = 0; n < settle; ++n) step(std::cos(w * n));
  double c = 0.0, s = 0.0;
  for (int n = settle; n < settle + window; ++n) {
    const double y = step(std::cos(w * n));
    c += y * std::cos(w * n);
    s += y * std::sin(w * n);
  }
  // At DC and Nyquist the input is +-1 with no quadrature part.
  if (freq == 0.0 || freq == 0.5) return std::fabs(c) / window;
  return 2.0 * std::sqrt(c * c + s * s) / window;
}

}  // namespace dsptest
