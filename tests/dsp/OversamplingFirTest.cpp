#include "OversamplingFir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "PlainFir.h"
#include "SineGain.h"

namespace {

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(OversamplingFir, TapTable) {
  const double* h = kOversamplingFirTaps;
  EXPECT_EQ(h[64], 0.5);
  double oddSum = 0.0;
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(h[k], h[128 - k]) << k;
    if (k % 2 == 0) {
      EXPECT_EQ(h[k], 0.0) << k;
    } else {
      EXPECT_EQ(h[k] > 0, (k % 4) == 3) << k;  // negative at 1, 5, 9 ...; positive at 3, 7 ...
      oddSum += h[k];
    }
  }
  EXPECT_EQ(h[1], -0.000005);
  EXPECT_EQ(h[63], 0.317956);
  EXPECT_NEAR(0.5 + 2 * oddSum, 0.999994, 1e-12);
}

TEST(OversamplingFir, ConstructionAndReset) {
  OversamplingFir f;
  EXPECT_EQ(f.denormalOffset, 1e-15);
  for (double v : f.history) EXPECT_EQ(v, 0.0);
  f.process(3.0);
  f.reset();
  for (double v : f.history) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(f.denormalOffset, -1e-15);  // reset leaves the alternation running
}

// Silence in gives the offset's residue out: never zero, never subnormal, sign alternating.
TEST(OversamplingFir, ZeroInputSequence) {
  OversamplingFir f;
  EXPECT_EQ(f.process(0.0), 1e-15);
  EXPECT_NEAR(f.process(0.0), -9.99995e-16, 1e-21);
  double prev = f.process(0.0);
  EXPECT_NEAR(prev, 9.99995e-16, 1e-21);
  for (int n = 3; n < 2000; ++n) {
    const double y = f.process(0.0);
    ASSERT_TRUE(std::isnormal(y)) << n;
    ASSERT_NE(std::signbit(y), std::signbit(prev)) << n;
    // The low end is 0.749997e-15, reached when the centre tap first meets the offset (n = 64).
    ASSERT_GE(std::fabs(y), 7.4999e-16) << n;
    ASSERT_LE(std::fabs(y), 1.25e-15) << n;
    if (n >= 200) {
      ASSERT_NEAR(std::fabs(y), 9.99994e-16, 1e-21) << n;
    }
    prev = y;
  }
}

TEST(OversamplingFir, ImpulseResponseIsTheTapsDelayedBy64) {
  OversamplingFir f;
  for (int n = 0; n < 400; ++n) {
    const double y = f.process(n == 0 ? 1.0 : 0.0);
    const int j = n - 64;
    if (j == 0) {
      EXPECT_NEAR(y, 0.5, 1e-15);
    } else if (j % 2 != 0 && std::abs(j) <= 63) {
      EXPECT_NEAR(y, kOversamplingFirTaps[64 - j], 1.3e-15) << n;
    } else {
      EXPECT_LE(std::fabs(y), 1.1e-15) << n;
    }
  }
}

TEST(OversamplingFir, DcGain) {
  OversamplingFir f;
  for (int n = 0; n < 1000; ++n) {
    const double y = f.process(1.0);
    if (n >= 127) {
      ASSERT_NEAR(y, 0.999994, 1e-15) << n;
    }
  }
}

// The first silent output after a reset shows where the alternation stands.
TEST(OversamplingFir, FirstOutputAfterResetFollowsCallParity) {
  for (int calls : {0, 1, 2, 3, 10, 129}) {
    OversamplingFir f;
    for (int i = 0; i < calls; ++i) f.process(0.25 * i);
    f.reset();
    EXPECT_EQ(f.process(0.0), calls % 2 == 0 ? 1e-15 : -1e-15) << calls;
  }
}

// The interpolator, a factor of 2 and the decimator, as block processing chains them.
struct Chain {
  OversamplingFir up, down;
  double process(double in) {
    double kept = 0.0;
    for (int j = 0; j < 2; ++j) {
      const double d = down.process(2.0 * up.process(j == 0 ? in : 0.0));
      if (j == 0) kept = d;
    }
    return kept;
  }
};

TEST(OversamplingFir, ChainedPairDelaysBy64) {
  Chain c;
  int peakAt = -1;
  double peak = 0.0;
  for (int n = 0; n < 300; ++n) {
    const double y = std::fabs(c.process(n == 0 ? 1.0 : 0.0));
    if (y > peak) {
      peak = y;
      peakAt = n;
    }
  }
  EXPECT_EQ(peakAt, 64);

  Chain dc;
  double y = 0.0;
  for (int n = 0; n < 500; ++n) y = dc.process(1.0);
  EXPECT_NEAR(y, 0.999988, 1e-6);
}

// The step sums its zero-tap pairs off the serial chain; the result must not move by a bit.
TEST(OversamplingFir, BitIdenticalToPlainStep) {
  OversamplingFir f;
  PlainFir ref;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-60, 60);
  for (int n = 0; n < 20000; ++n) {
    double in = 0.0;
    switch (n / 5000) {
      case 0: in = mant(rng); break;                                  // audio
      case 1: in = std::ldexp(mant(rng), expo(rng)); break;           // wide dynamic range
      case 2: in = (n % 7 == 0) ? mant(rng) * 1e-300 : 0.0; break;    // near-silence
      default: in = (n % 2 ? 1.0 : -1.0) * (1.0 + 1e-3 * mant(rng));  // near Nyquist
    }
    ASSERT_EQ(bits(f.process(in)), bits(ref.process(in))) << n;
  }
  for (int k = 0; k < 129; ++k) ASSERT_EQ(bits(f.window()[k]), bits(ref.x[k]));
}

// A non-finite sample poisons every output while it is in the history (also from a slot with
// a zero tap) and is gone 129 calls later.
TEST(OversamplingFir, NonFiniteSampleLeavesAfter129Calls) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double bad : {inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
    OversamplingFir f;
    PlainFir ref;
    for (int n = 0; n < 10; ++n) {
      f.process(0.1 * n);
      ref.process(0.1 * n);
    }
    for (int n = 0; n < 300; ++n) {
      const double in = n == 0 ? bad : 0.5;
      const double y = f.process(in);
      const double r = ref.process(in);
      ASSERT_EQ(std::isfinite(y), n >= 129) << n;
      ASSERT_EQ(std::isnan(y), std::isnan(r)) << n;
      if (n >= 129) {
        ASSERT_EQ(bits(y), bits(r)) << n;
      }
    }
  }
}

// Measured on sine input at frequencies that fit the window exactly; fr is the filter's rate.
TEST(OversamplingFir, PassAndStopBand) {
  const int kWindow = 4000;
  double passDev = 0.0, stopMax = 0.0;
  for (int k = 0; k <= kWindow / 2; ++k) {
    const double freq = double(k) / kWindow;
    const bool pass = freq <= 0.225, stop = freq >= 0.275;
    if (!pass && !stop) continue;
    OversamplingFir f;
    const double g = dsptest::sineGain([&](double x) { return f.process(x); }, freq, 200, kWindow);
    if (pass) passDev = std::fmax(passDev, std::fabs(g - 1.0));
    if (stop) stopMax = std::fmax(stopMax, g);
  }
  const double stopDb = -20.0 * std::log10(stopMax);
  std::printf("pass-band deviation %.3g, stop-band attenuation %.2f dB\n", passDev, stopDb);
  RecordProperty("PassBandDeviation", std::to_string(passDev));
  RecordProperty("StopBandAttenuationDb", std::to_string(stopDb));
  EXPECT_LE(passDev, 1.7e-5);
  EXPECT_GE(stopDb, 95.0);
}

// The zero-phase amplitude A(f), signed, read against the input delayed by the 64-call group
// delay. A half-band design has A(f) + A(fr/2 - f) = 1 exactly.
double amplitude(double freq) {
  OversamplingFir f;
  const double w = 2.0 * dsptest::kPi * freq;
  const int settle = 200, window = 4000;
  double c = 0.0;
  for (int n = 0; n < settle + window; ++n) {
    const double y = f.process(std::cos(w * n));
    if (n >= settle) c += y * std::cos(w * (n - 64));
  }
  return (freq == 0.0 || freq == 0.5 ? 1.0 : 2.0) * c / window;
}

TEST(OversamplingFir, HalfBandPoints) {
  EXPECT_NEAR(amplitude(0.0), 0.999994, 1e-9);
  EXPECT_NEAR(amplitude(0.25), 0.5, 1e-12);
  EXPECT_NEAR(std::fabs(amplitude(0.5)), 6e-6, 1e-9);
  for (double f : {0.0, 0.05, 0.1, 0.2, 0.24})
    EXPECT_NEAR(amplitude(f) + amplitude(0.5 - f), 1.0, 1e-9) << f;
}

}  // namespace
