// Second-order low-pass computed and stored entirely in single precision. The design matches
// the magnitude of the analogue prototype 1 / (1 + s/wq + s^2/wc^2) at DC, at the Nyquist
// frequency and at two frequencies that place the pole and the zero, which keeps the digital
// response close to the prototype's all the way up to Nyquist.
#pragma once

#include <cmath>

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2): here the b's feed forward and the
// a's feed back (Biquad names them the other way round).
//
// No constructor on purpose: value-initialisation zeroes it, and its owner designs and resets
// it before the first sample.
struct MatchedLowpass {
  float x1, x2, y1, y2;
  float b0, b1, b2, a1, a2;

  // The arithmetic below mixes precisions deliberately (single-precision operands widened to
  // double, selected steps rounded back to float); every cast marks a rounding the sound
  // depends on.
  void design(float frequency, float q, float sampleRate) {
    const double kTwoPi = 6.283185307179586;
    const double kPi = 3.141592653589793;
    const double kHalfPi = 1.5707963267948966;

    const float wc = static_cast<float>(static_cast<double>(frequency) * kTwoPi / sampleRate);
    const float wq = wc * q;

    const double sqrt2Pi = std::sqrt(2.0) * kPi;
    const double nyqReal = 2.0 - sq(sqrt2Pi / wc);
    const float g1 = static_cast<float>(2.0 / std::sqrt(sq(nyqReal) + sq(kTwoPi / wq)));

    float Ws;
    if (static_cast<double>(q) > std::sqrt(0.5)) {
      const float twoQ = q + q;
      const float arg =
          static_cast<float>(wc * std::sqrt(1.0 - 1.0 / sq(static_cast<double>(twoQ))));
      Ws = std::tan(arg * 0.5f);
    } else {
      const double qd = q;
      const double q2 = std::pow(qd, 2.0);
      const double q4 = std::pow(qd, 4.0);
      const double s1 = std::sqrt((1.0 - 4.0 * q2) / q4 + static_cast<double>(4.0f / g1));
      const double s2 = std::sqrt((s1 + (2.0 - 1.0 / (2.0 * q2))) * 0.5);
      const float halfArg = static_cast<float>(s2 * wc) * 0.5f;
      const float halfWc = static_cast<float>(wc * 0.5);
      // Wm lives on the tangent scale, which reaches +infinity as its argument reaches pi/2.
      // Past that point (19 kHz with q 0.7 below about 43.3 kHz) std::tan wraps round to
      // negative and then erratic values, which would put the poles outside the unit circle.
      // We continue the scale instead: an argument at or past pi/2 counts as Wm = +infinity,
      // so the smaller of the two is wc/2, exactly what the design gives just above that rate.
      // Wherever the argument stays below pi/2 (44.1 kHz and up for the plug-in's 19 kHz) this
      // is the unmodified design.
      if (static_cast<double>(halfArg) < kHalfPi) {
        const float Wm = std::tan(halfArg);
        Ws = std::fmin(halfWc, Wm);  // a NaN Wm yields wc/2
      } else {
        Ws = halfWc;
      }
    }

    const float sqrtG1 = std::sqrt(g1);
    const float wp = 2.0f * std::atan(Ws);
    const float wz = 2.0f * std::atan(Ws / sqrtG1);

    const float gp = prototypeGain(wp, wc, wq);
    const float gz = prototypeGain(wz, wc, wq);

    const double gp2 = sq(gp);
    const double gz2 = sq(gz);
    const double D = gp2 - gz2;
    // With the corner far above the Nyquist frequency (19 kHz below about 6.2 kHz) the two
    // matched frequencies lie so close together that their prototype gains round to the same
    // single-precision value: D is 0, the pole and zero qualities below come out 0 and every
    // coefficient NaN. The prototype is flat there to within a few parts in ten thousand, and the
    // designs at the neighbouring rates are pass-throughs to that precision, so the section
    // passes its input unchanged. Wherever D is positive this is the unmodified design.
    if (!(D > 0.0)) {
      b0 = 1.0f;
      b1 = b2 = a1 = a2 = 0.0f;
      return;
    }
    const float m = g1 - 1.0f;
    const double m2 = sq(m);
    const float qp = static_cast<float>(std::sqrt(g1 * D / ((gz2 + g1) * m2)));
    const float qz = static_cast<float>(std::sqrt(sq(g1) * D / ((gp2 + g1) * gz2 * m2)));

    const double W2 = sq(Ws);
    const float P = (1.0f / qp) * Ws;
    const float Z = (sqrtG1 / qz) * Ws;
    const float A0 = static_cast<float>(W2 + P + 1.0);
    b0 = static_cast<float>(W2 + Z + g1) / A0;
    b1 = static_cast<float>(2.0 * (W2 - g1)) / A0;
    b2 = static_cast<float>(W2 - Z + g1) / A0;
    a1 = static_cast<float>(2.0 * (W2 - 1.0)) / A0;
    a2 = static_cast<float>(W2 - P + 1.0) / A0;
  }

  // Direct form I. Results of magnitude 2^-126 or less (other than zero) are flushed to +0 so
  // the recursion never runs on subnormals, while the next float up passes. The bound is
  // compared in double because as a float it would round onto 2^-126 itself. The test stays a
  // well-predicted branch: it only fires on decaying tails, and a branch-free mask would sit
  // in the recursion's critical path on every sample (measured at more than twice the cost).
  float process(float x) {
    float y = (((b1 * x1 + b0 * x) + b2 * x2) - a1 * y1) - a2 * y2;
    if ((0.0f < y && static_cast<double>(y) < 1.175494351e-38) ||
        (-1.175494351e-38 < static_cast<double>(y) && y < 0.0f))
      y = 0.0f;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  void reset() {
    x1 = 0.0f;
    x2 = 0.0f;
    y1 = 0.0f;
    y2 = 0.0f;
  }

 private:
  static double sq(double v) { return v * v; }

  // Prototype magnitude at w, from single-precision ratios squared in double.
  static float prototypeGain(float w, float wc, float wq) {
    const float r = w / wc;
    const float s = w / wq;
    return static_cast<float>(1.0 / std::sqrt(sq(1.0 - sq(r)) + sq(s)));
  }
};
