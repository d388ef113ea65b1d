// The gain computer, waveshaper and needle ballistics against the product's worked numbers.
#include "GainComputer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The worked numbers are given to eight significant digits.
void ExpectClose(double expected, double actual, const char* what) {
  EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-7 + 1e-12) << what;
}

TEST(SoftSaturate, WorkedValues) {
  struct Case { double x, y; } cases[] = {
      {0.0, 0.0}, {0.5, 0.50000295}, {1.0, 1.0047319}, {-1.0, -0.9867025},
      {2.0, 1.9983810}, {-2.0, -1.9903722},
  };
  for (const auto& c : cases) {
    ExpectClose(c.y, softSaturate(c.x), "softSaturate");
    EXPECT_EQ(softSaturate(c.x), softSaturate(c.x, std::pow(10.0, -2.25)));
  }
  EXPECT_EQ(softSaturate(0.0), 0.0);
}

TEST(GainBlockSetup, InputValues) {
  struct Case { double input, D, T, G; } cases[] = {
      {0.0, 0.0, 1.0, 1.0},
      {10.0, 100.0, 9.6124348e-06, 3.1622777},
      {40.0, 400.0, 8.5375573e-21, 100.0},
  };
  for (const auto& c : cases) {
    GainBlockValues b = GainBlockSetup(c.input);
    EXPECT_EQ(b.D, c.D) << c.input;
    ExpectClose(c.T, b.T, "T");
    ExpectClose(c.G, b.G, "G");
    EXPECT_NEAR(b.H, 0.00562341, 1e-8);
  }
  // Input 0 must give exact values: the pin of the end-of-sample update tests D == 0.
  GainBlockValues zero = GainBlockSetup(0.0);
  EXPECT_EQ(zero.T, 1.0);
  EXPECT_EQ(zero.G, 1.0);
}

TEST(GainStep, WorkedStepLimitedByAttack) {
  const GainBlockValues b = GainBlockSetup(10.0);
  ExpectClose(0.99857626, SmoothingFactor(44100.0), "c");
  ExpectClose(3.1619127, softSaturate(b.G * 0.5, b.H) * 2.0, "U");
  double gain = 1.0;
  const double target = GainStep(b, 0.5, 0.5, 44100.0, 0.001, 0.4, gain);
  ExpectClose(0.25119949, target, "gainTarget");
  ExpectClose(0.97757943, gain, "smoothedGain");
  EXPECT_EQ(gain, TimeFactor(44100.0, 0.001));
}

TEST(GainStep, NegativeTwinAsksForUnity) {
  const GainBlockValues b = GainBlockSetup(10.0);
  ExpectClose(-3.1401655, softSaturate(b.G * -0.5, b.H) * 2.0, "U");
  double gain = 1.0;
  EXPECT_EQ(GainStep(b, -0.5, -0.5, 44100.0, 0.001, 0.4, gain), 1.0);
  EXPECT_EQ(gain, 1.0);
}

TEST(GainStep, SilenceRecoversByReleaseAndStopsAtUnity) {
  const GainBlockValues b = GainBlockSetup(10.0);
  const double rel = TimeFactor(44100.0, 0.4);
  double gain = 0.5;
  double expected = 0.5;
  int steps = 0;
  while (gain < 1.0 && steps < 1000000) {
    EXPECT_EQ(GainStep(b, 0.0, 0.0, 44100.0, 0.001, 0.4, gain), 1.0);
    expected = std::fmin(expected / rel, 1.0);
    ASSERT_EQ(gain, expected) << steps;
    ++steps;
  }
  EXPECT_EQ(gain, 1.0);
  GainStep(b, 0.0, 0.0, 44100.0, 0.001, 0.4, gain);
  EXPECT_EQ(gain, 1.0);  // equal to the target: the rising branch keeps it there
}

TEST(GainStep, NegativeSumAboveThresholdLetsGainRiseAboveUnity) {
  // The waveshaper's asymmetry: the left sample drives U above the threshold while the signed
  // sum of the two detector samples is negative, so the ratio is below 1 and the target above 1.
  const GainBlockValues b = GainBlockSetup(40.0);
  double gain = 1.0;
  const double target = GainStep(b, 0.02, -0.02003, 44100.0, 0.001, 0.4, gain);
  EXPECT_GT(target, 1.0 / TimeFactor(44100.0, 0.4));
  EXPECT_EQ(gain, 1.0 / TimeFactor(44100.0, 0.4));
}

TEST(GainStep, NonFiniteDetectorNeverStopsTheComputation) {
  const GainBlockValues b = GainBlockSetup(10.0);
  double gain = 0.5;
  EXPECT_EQ(GainStep(b, NAN, 0.0, 44100.0, 0.001, 0.4, gain), 1.0);
  EXPECT_TRUE(std::isfinite(gain));
}

TEST(VuBallistics, WorkedValues) {
  double state = 1.0;
  ExpectClose(0.99982381, VuBallistics(state, 0.5, 44100.0), "falling");
  ExpectClose(0.99982381, state, "state updated in place");
  state = 0.5;
  ExpectClose(0.50017836, VuBallistics(state, 1.0, 44100.0), "rising");
  ExpectClose(0.99965198, BallisticsCoefficient(44100.0), "coef");

  // Equal input takes the fall factor; a negative input acts as its magnitude.
  double equal = 0.8, negative = 0.5, positive = 0.5;
  EXPECT_LT(VuBallistics(equal, 0.8, 44100.0), 0.8);
  EXPECT_EQ(VuBallistics(negative, -1.0, 44100.0), VuBallistics(positive, 1.0, 44100.0));
}

TEST(EndOfSampleUpdate, InputZeroPinsGainFromTheNextSample) {
  const double fs = 44100.0, atk = TimeFactor(fs, 0.001), rel = TimeFactor(fs, 0.4);
  const GainBlockValues b = GainBlockSetup(0.0);
  const double coef = BallisticsCoefficient(fs);
  double gain = 0.3;  // reduced by an earlier louder setting
  double needle = 0.3;
  for (int i = 0; i < 44100 * 3; ++i) {
    const double det = (i % 2 ? 0.9 : -0.9);
    GainStepWithFactors(b, det, det, SmoothingFactor(fs), atk, rel, gain);
    if (i == 0) {
      EXPECT_LT(gain, 0.31);  // first sample still carries the reduced gain
    } else {
      EXPECT_GE(gain, atk);
      EXPECT_LE(gain, 1.0 / rel);
    }
    EXPECT_EQ(EndOfSampleUpdate(b.D, 1, coef, gain, needle), 1.0);
  }
  EXPECT_NEAR(needle, 1.0, 1e-3);

  // Processing off feeds the needle 1.0 whatever the gain.
  double g = 0.25, n = 0.5;
  EXPECT_EQ(EndOfSampleUpdate(100.0, 0, coef, g, n), 1.0);
  EXPECT_EQ(g, 0.25);
}

}  // namespace

namespace {

TEST(MaxNumMinNum, SameBitsAsTheLibrary) {
  // volatile: the library's functions at run time, not the compiler's folding of them.
  volatile double v[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-310, -1e-310, INFINITY, -INFINITY, NAN, 3.0};
  for (double a : v)
    for (double b : v) {
      // Which zero wins a tie of +0 and −0 is left open by the standards, and differs between the
      // library and the compiler's own expansion; the gain step never meets such a tie.
      if (a == 0.0 && b == 0.0) continue;
      const double m = MaxNum(a, b), fm = std::fmax(a, b), n = MinNum(a, b), fn = std::fmin(a, b);
      EXPECT_TRUE(std::isnan(fm) ? std::isnan(m) : std::memcmp(&m, &fm, 8) == 0) << a << " " << b;
      EXPECT_TRUE(std::isnan(fn) ? std::isnan(n) : std::memcmp(&n, &fn, 8) == 0) << a << " " << b;
    }
}

}  // namespace
