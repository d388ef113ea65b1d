#include "MatchedLowpass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <type_traits>

#include "SineGain.h"

namespace {

static_assert(std::is_aggregate_v<MatchedLowpass>, "value-initialisation must zero it");

MatchedLowpass designed(float f, float q, float fs) {
  MatchedLowpass lp{};
  lp.design(f, q, fs);
  return lp;
}

double prototypeGain(double w, double fs) {
  const double wc = 2.0 * dsptest::kPi * 19000.0 / fs, wq = wc * 0.7;
  const double r = w / wc, s = w / wq;
  return 1.0 / std::sqrt((1 - r * r) * (1 - r * r) + s * s);
}

// Gain at freq (cycles per sample) of a fresh copy of lp, measured from its output.
double measured(MatchedLowpass lp, double freq, int settle = 2000, int window = 8000) {
  lp.reset();
  return dsptest::sineGain([&](double x) { return double(lp.process(float(x))); }, freq, settle,
                           window);
}

struct RateRow {
  double fs;
  float b0, b1, b2, a1, a2, g1, at19k;
};

const RateRow kRows[] = {
    {44100, 0.86476f, 0.43767f, -0.01086f, 0.29328f, -0.00172f, 0.59039f, 0.67173f},
    {48000, 0.83220f, 0.40039f, -0.01873f, 0.21445f, -0.00060f, 0.52625f, 0.68216f},
    {88200, 0.51687f, 0.21224f, -0.02513f, -0.41654f, 0.12053f, 0.18184f, 0.70464f},
    {96000, 0.47108f, 0.19231f, -0.02326f, -0.50782f, 0.14793f, 0.15431f, 0.70399f},
    {176400, 0.20888f, 0.08403f, -0.01070f, -1.09122f, 0.37342f, 0.04631f, 0.70068f},
    {192000, 0.18343f, 0.07375f, -0.00941f, -1.15788f, 0.40565f, 0.03911f, 0.70051f},
};

// The plug-in's 19 kHz, q 0.7 design, with the gains at Nyquist and at 19 kHz measured.
TEST(MatchedLowpass, NineteenKilohertzTable) {
  for (const RateRow& r : kRows) {
    SCOPED_TRACE(r.fs);
    const MatchedLowpass lp = designed(19000.0f, 0.7f, float(r.fs));
    EXPECT_NEAR(lp.b0, r.b0, 1e-5);
    EXPECT_NEAR(lp.b1, r.b1, 1e-5);
    EXPECT_NEAR(lp.b2, r.b2, 1e-5);
    EXPECT_NEAR(lp.a1, r.a1, 1e-5);
    EXPECT_NEAR(lp.a2, r.a2, 1e-5);
    EXPECT_NEAR(measured(lp, 0.5), r.g1, 1e-5);
    // A window of whole 19 kHz periods at this rate.
    const int period = int(r.fs) / std::gcd(19000, int(r.fs));
    EXPECT_NEAR(measured(lp, 19000.0 / r.fs, 2000, period * (40000 / period)), r.at19k, 1e-5);
  }
}

TEST(MatchedLowpass, TracksPrototypeAcrossTheBand) {
  const double limits[] = {0.035, 0.035, 0.035, 0.035, 0.035, 0.0075};
  for (int i = 0; i < 6; ++i) {
    const double fs = kRows[i].fs;
    const MatchedLowpass lp = designed(19000.0f, 0.7f, float(fs));
    double worst = 0.0;
    for (int k = 0; k <= 400; ++k) {
      const double freq = k / 800.0;
      worst = std::fmax(worst, std::fabs(measured(lp, freq) - prototypeGain(2 * dsptest::kPi * freq, fs)));
    }
    std::printf("max deviation from prototype at %.0f Hz: %.4f\n", fs, worst);
    RecordProperty("MaxDeviation" + std::to_string(int(fs)), std::to_string(worst));
    EXPECT_LE(worst, limits[i]) << fs;
  }
}

TEST(MatchedLowpass, MatchesPrototypeAtDesignPointsAt44k1) {
  const MatchedLowpass lp = designed(19000.0f, 0.7f, 44100.0f);
  const double kWindow = 200000;  // long, as these frequencies fit no short window
  EXPECT_NEAR(measured(lp, 1.86899 / (2 * dsptest::kPi), 2000, kWindow), 0.89562, 1e-4);
  EXPECT_NEAR(measured(lp, 2.10896 / (2 * dsptest::kPi), 2000, kWindow), 0.84723, 1e-4);
  MatchedLowpass run = lp;
  run.reset();
  float y = 0.0f;
  for (int n = 0; n < 500; ++n) y = run.process(1.0f);
  EXPECT_NEAR(y, 1.0f, 4e-7f);
}

// The two branches do not meet at q = sqrt(0.5): the coefficients jump between neighbouring
// floats, and the design must take each side as it is.
TEST(MatchedLowpass, BranchBoundaryAndFirstBranchExample) {
  EXPECT_NEAR(designed(19000.0f, 0.70710677f, 48000.0f).b1, 0.39870f, 1e-5);
  EXPECT_NEAR(designed(19000.0f, 0.70710683f, 48000.0f).b1, 0.37519f, 1e-5);

  const MatchedLowpass lp = designed(1000.0f, 1.0f, 48000.0f);
  EXPECT_NEAR(lp.b0, 0.011004f, 1e-6);
  EXPECT_NEAR(lp.b1, 0.002811f, 1e-6);
  EXPECT_NEAR(lp.b2, -0.001603f, 1e-6);
  EXPECT_NEAR(lp.a1, -1.890298f, 1e-6);
  EXPECT_NEAR(lp.a2, 0.902509f, 1e-6);
}

// Below about 43.3 kHz the 19 kHz corner would put the design's tangent past pi/2. The filter
// must stay stable and finite there, and the design must run on without a jump across that
// rate (the continuation takes over exactly where the formulas stop).
TEST(MatchedLowpass, StableFromEightTo384Kilohertz) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (double fs = 8000; fs <= 384000; fs += (fs < 50000 ? 250 : 4000)) {
    SCOPED_TRACE(fs);
    MatchedLowpass lp = designed(19000.0f, 0.7f, float(fs));
    lp.reset();
    // Impulse response dies away; a full-scale noise burst stays bounded.
    float tail = 0.0f;
    for (int n = 0; n < 4000; ++n) {
      const float y = lp.process(n == 0 ? 1.0f : 0.0f);
      ASSERT_TRUE(std::isfinite(y)) << n;
      if (n >= 3000) tail = std::fmax(tail, std::fabs(y));
    }
    EXPECT_LT(tail, 1e-6f);
    for (int n = 0; n < 4000; ++n) ASSERT_LT(std::fabs(lp.process(noise(rng))), 4.0f);
    EXPECT_NEAR(measured(lp, 0.0), 1.0, 1e-4);
  }
  for (const float fs : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 32000.0f, 384000.0f}) {
    const MatchedLowpass lp = designed(19000.0f, 0.7f, fs);
    const double nyquist = measured(lp, 0.5);
    EXPECT_GT(nyquist, 0.0) << fs;
    EXPECT_LE(nyquist, 1.0) << fs;
  }
}

TEST(MatchedLowpass, DesignIsContinuousAcrossTheLowRateLimit) {
  MatchedLowpass prev = designed(19000.0f, 0.7f, 40000.0f);
  for (int fs = 40001; fs <= 46000; ++fs) {
    const MatchedLowpass lp = designed(19000.0f, 0.7f, float(fs));
    const float step = std::fmax(std::fmax(std::fabs(lp.b0 - prev.b0), std::fabs(lp.b1 - prev.b1)),
                                 std::fmax(std::fabs(lp.a1 - prev.a1), std::fabs(lp.a2 - prev.a2)));
    ASSERT_LT(step, 1e-4f) << fs;
    prev = lp;
  }
}

// Results of magnitude 2^-126 or below are flushed, the next float up passes.
TEST(MatchedLowpass, FlushBound) {
  const float minNormal = std::ldexp(1.0f, -126);
  const float nextUp = std::nextafter(minNormal, 1.0f);
  const float subnormal = std::ldexp(1.0f, -140);
  struct Case {
    float in, out;
  };
  const Case cases[] = {{minNormal, 0.0f},  {-minNormal, 0.0f}, {subnormal, 0.0f},
                        {-subnormal, 0.0f}, {nextUp, nextUp},   {-nextUp, -nextUp},
                        {1.0f, 1.0f},       {0.0f, 0.0f}};
  for (const Case& c : cases) {
    MatchedLowpass pass{};  // y = x
    pass.b0 = 1.0f;
    const float y = pass.process(c.in);
    EXPECT_EQ(y, c.out) << c.in;
    EXPECT_EQ(pass.y1, c.out) << c.in;  // the flushed value is what enters the history
    EXPECT_EQ(pass.x1, c.in);
  }
  // Every float up to a little past the bound, both signs, against the rule as stated:
  // flush when 0 < |y| < 1.175494351e-38, compared in double.
  for (uint32_t magnitude = 0; magnitude <= 0x00900000u; ++magnitude) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      const uint32_t inBits = magnitude | sign;
      float in;
      std::memcpy(&in, &inBits, sizeof in);
      MatchedLowpass pass{};
      pass.b0 = 1.0f;
      const float y = pass.process(in);
      const float raw = (((0.0f * 0.0f + 1.0f * in) + 0.0f * 0.0f) - 0.0f * 0.0f) - 0.0f * 0.0f;
      const bool flush = (0.0f < raw && double(raw) < 1.175494351e-38) ||
                         (-1.175494351e-38 < double(raw) && raw < 0.0f);
      const float expected = flush ? 0.0f : raw;
      uint32_t outBits, expectBits;
      std::memcpy(&expectBits, &expected, sizeof expectBits);
      std::memcpy(&outBits, &y, sizeof outBits);
      ASSERT_EQ(outBits, expectBits) << std::hex << inBits;
    }
  }
  MatchedLowpass pass{};
  pass.b0 = 1.0f;
  EXPECT_TRUE(std::isinf(pass.process(INFINITY)));
  EXPECT_TRUE(std::isnan(pass.process(NAN)));
}

TEST(MatchedLowpass, DirectFormOneInSinglePrecision) {
  MatchedLowpass lp = designed(19000.0f, 0.7f, 48000.0f);
  lp.reset();
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (int n = 0; n < 2000; ++n) {
    const float x = noise(rng);
    float y = lp.b1 * x1;
    y = y + lp.b0 * x;
    y = y + lp.b2 * x2;
    y = y - lp.a1 * y1;
    y = y - lp.a2 * y2;
    ASSERT_EQ(lp.process(x), y);
    x2 = x1, x1 = x, y2 = y1, y1 = y;
  }
}

TEST(MatchedLowpass, ResetAndRedesignTouchSeparateFields) {
  MatchedLowpass lp = designed(19000.0f, 0.7f, 48000.0f);
  lp.reset();
  for (int n = 0; n < 5; ++n) lp.process(0.5f * n);
  const MatchedLowpass running = lp;
  lp.design(1000.0f, 1.0f, 96000.0f);
  EXPECT_EQ(lp.x1, running.x1);
  EXPECT_EQ(lp.x2, running.x2);
  EXPECT_EQ(lp.y1, running.y1);
  EXPECT_EQ(lp.y2, running.y2);
  const MatchedLowpass redesigned = lp;
  lp.reset();
  EXPECT_EQ(lp.b0, redesigned.b0);
  EXPECT_EQ(lp.a2, redesigned.a2);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(lp.process(0.0f), 0.0f);
}

}  // namespace
