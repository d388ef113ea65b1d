// Second-order section with seven responses. It designs and filters in double precision but
// speaks single precision at its sample interface: inputs arrive as floats and results leave
// rounded to float, while the two state values keep full double precision between samples.
#pragma once

#include <cmath>
#include <cstdint>

enum BiquadType : int32_t { Lowpass = 0, Highpass, Bandpass, Notch, Peak, LowShelf, HighShelf };

// H(z) = (a0 + a1 z^-1 + a2 z^-2) / (1 + b1 z^-1 + b2 z^-2): here the a's feed forward and the
// b's feed back (MatchedLowpass names them the other way round).
struct Biquad {
  BiquadType type;
  double a0, a1, a2, b1, b2;
  double cutoff;  // fraction of the sample rate
  double q;
  double peakGainDb;  // peak and shelf kinds only; its sign picks boost or cut
  double z1, z2;

  // An identity filter until the first design; the coefficients are deliberately not derived
  // from these settings.
  Biquad()
      : type(Lowpass), a0(1.0), a1(0.0), a2(0.0), b1(0.0), b2(0.0), cutoff(0.5), q(0.707),
        peakGainDb(0.0), z1(0.0), z2(0.0) {}

  // A type outside the seven kinds designs nothing, so start from the identity: otherwise the
  // coefficients would be whatever the storage held.
  Biquad(BiquadType type, double cutoff, double q, double peakGainDb)
      : type(type), a0(1.0), a1(0.0), a2(0.0), b1(0.0), b2(0.0), cutoff(cutoff), q(q),
        peakGainDb(peakGainDb), z1(0.0), z2(0.0) {
    computeCoefficients();
    z1 = 0.0;
    z2 = 0.0;
  }

  ~Biquad() {}

  // Redesigning never touches z1/z2, so a running filter can be redesigned every block.
  void configure(BiquadType newType, double newCutoff, double newQ, double newPeakGainDb) {
    type = newType;
    cutoff = newCutoff;
    q = newQ;
    peakGainDb = newPeakGainDb;
    computeCoefficients();
  }
  void setType(BiquadType newType) {
    type = newType;
    computeCoefficients();
  }
  void setCutoff(double newCutoff) {
    cutoff = newCutoff;
    computeCoefficients();
  }
  void setQ(double newQ) {
    q = newQ;
    computeCoefficients();
  }
  void setPeakGainDb(double newPeakGainDb) {
    peakGainDb = newPeakGainDb;
    computeCoefficients();
  }

  // Every sum runs left to right exactly as written; the peak and shelf kinds form K/q as
  // (1/q)*K, V*K/q as (V/q)*K and V*K^2 as (K*V)*K. Those groupings are part of the sound.
  void computeCoefficients() {
    const double V = std::pow(10.0, std::fabs(peakGainDb) / 20.0);
    const double K = std::tan(3.141592653589793 * cutoff);
    // Unsigned, so negative values count as out of range and keep the previous design.
    if (static_cast<uint32_t>(type) > static_cast<uint32_t>(HighShelf)) return;

    const double KK = K * K;
    double n;
    switch (type) {
      case Lowpass:
        n = 1.0 / (1.0 + K / q + KK);
        a0 = KK * n;
        a1 = 2.0 * a0;
        a2 = a0;
        b1 = 2.0 * (KK - 1.0) * n;
        b2 = (1.0 - K / q + KK) * n;
        break;
      case Highpass:
        n = 1.0 / (1.0 + K / q + KK);
        a0 = n;
        a1 = -2.0 * n;
        a2 = n;
        b1 = 2.0 * (KK - 1.0) * n;
        b2 = (1.0 - K / q + KK) * n;
        break;
      case Bandpass:
        n = 1.0 / (1.0 + K / q + KK);
        a0 = (K / q) * n;
        a1 = 0.0;
        a2 = -a0;
        b1 = 2.0 * (KK - 1.0) * n;
        b2 = (1.0 - K / q + KK) * n;
        break;
      case Notch:
        n = 1.0 / (1.0 + K / q + KK);
        a0 = (1.0 + KK) * n;
        a1 = 2.0 * (KK - 1.0) * n;
        a2 = a0;
        b1 = a1;
        b2 = (1.0 - K / q + KK) * n;
        break;
      case Peak: {
        const double kq = (1.0 / q) * K;
        const double vkq = (V / q) * K;
        if (peakGainDb >= 0.0) {
          n = 1.0 / (1.0 + kq + KK);
          a0 = (1.0 + vkq + KK) * n;
          a1 = 2.0 * (KK - 1.0) * n;
          a2 = (1.0 - vkq + KK) * n;
          b1 = a1;
          b2 = (1.0 - kq + KK) * n;
        } else {  // cut, and also a NaN gain
          n = 1.0 / (1.0 + vkq + KK);
          a0 = (1.0 + kq + KK) * n;
          a1 = 2.0 * (KK - 1.0) * n;
          a2 = (1.0 - kq + KK) * n;
          b1 = a1;
          b2 = (1.0 - vkq + KK) * n;
        }
        break;
      }
      case LowShelf: {
        const double kq = (1.0 / q) * K;
        const double vkq = (V / q) * K;
        const double vkk = (K * V) * K;
        if (peakGainDb >= 0.0) {
          n = 1.0 / (1.0 + kq + KK);
          a0 = (1.0 + vkq + vkk) * n;
          a1 = 2.0 * (vkk - 1.0) * n;
          a2 = (1.0 - vkq + vkk) * n;
          b1 = 2.0 * (KK - 1.0) * n;
          b2 = (1.0 - kq + KK) * n;
        } else {
          n = 1.0 / (1.0 + vkq + vkk);
          a0 = (1.0 + kq + KK) * n;
          a1 = 2.0 * (KK - 1.0) * n;
          a2 = (1.0 - kq + KK) * n;
          b1 = 2.0 * (vkk - 1.0) * n;
          b2 = (1.0 - vkq + vkk) * n;
        }
        break;
      }
      case HighShelf: {
        const double kq = (1.0 / q) * K;
        const double vkq = (V / q) * K;
        if (peakGainDb >= 0.0) {
          n = 1.0 / (1.0 + kq + KK);
          a0 = (V + vkq + KK) * n;
          a1 = 2.0 * (KK - V) * n;
          a2 = (V - vkq + KK) * n;
          b1 = 2.0 * (KK - 1.0) * n;
          b2 = (1.0 - kq + KK) * n;
        } else {
          n = 1.0 / (V + vkq + KK);
          a0 = (1.0 + kq + KK) * n;
          a1 = 2.0 * (KK - 1.0) * n;
          a2 = (1.0 - kq + KK) * n;
          b1 = 2.0 * (KK - V) * n;
          b2 = (V - vkq + KK) * n;
        }
        break;
      }
    }
  }

  // Transposed direct form II.
  float process(float in) {
    const double x = in;
    const double y = x * a0 + z1;
    z1 = (x * a1 + z2) - b1 * y;
    z2 = x * a2 - b2 * y;
    return static_cast<float>(y);
  }
};
