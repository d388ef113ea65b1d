#include "Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "SineGain.h"

namespace {

struct Coeffs {
  double a0, a1, a2, b1, b2;
};

void expectCoeffs(const Biquad& f, const Coeffs& c, double tol) {
  EXPECT_NEAR(f.a0, c.a0, tol);
  EXPECT_NEAR(f.a1, c.a1, tol);
  EXPECT_NEAR(f.a2, c.a2, tol);
  EXPECT_NEAR(f.b1, c.b1, tol);
  EXPECT_NEAR(f.b2, c.b2, tol);
}

double gainAt(Biquad f, double freq) {
  return dsptest::sineGain([&](double x) { return double(f.process(float(x))); }, freq);
}

TEST(Biquad, DefaultIsIdentityAtSinglePrecision) {
  Biquad f;
  EXPECT_EQ(f.type, Lowpass);
  EXPECT_EQ(f.cutoff, 0.5);
  EXPECT_EQ(f.q, 0.707);
  EXPECT_EQ(f.peakGainDb, 0.0);
  const float inputs[] = {0.0f, 1.0f, -0.3f, 1e-30f, 12345.678f, -1e30f};
  for (float x : inputs) EXPECT_EQ(f.process(x), x);
  EXPECT_EQ(f.z1, 0.0);
  EXPECT_EQ(f.z2, 0.0);
}

// cutoff 0.25 makes K = 1 (to double rounding), so every kind has simple exact coefficients.
struct DesignCase {
  const char* name;
  BiquadType type;
  double q, gainDb;
  Coeffs expected;
  double gainDc, gainCutoff, gainNyquist;
};

void PrintTo(const DesignCase& c, std::ostream* os) { *os << c.name; }

class BiquadDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P(BiquadDesign, CoefficientsAndMeasuredGains) {
  const DesignCase& c = GetParam();
  Biquad f(c.type, 0.25, c.q, c.gainDb);
  expectCoeffs(f, c.expected, 1e-12);
  EXPECT_EQ(f.z1, 0.0);
  EXPECT_EQ(f.z2, 0.0);
  // Float output limits how close a measured zero can get.
  EXPECT_NEAR(gainAt(f, 0.0), c.gainDc, 1e-5);
  EXPECT_NEAR(gainAt(f, 0.25), c.gainCutoff, 1e-5);
  EXPECT_NEAR(gainAt(f, 0.5), c.gainNyquist, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Cutoff025, BiquadDesign,
    ::testing::Values(
        DesignCase{"Lowpass", Lowpass, 0.5, 0.0, {0.25, 0.5, 0.25, 0, 0}, 1, 0.5, 0},
        DesignCase{"Highpass", Highpass, 0.5, 0.0, {0.25, -0.5, 0.25, 0, 0}, 0, 0.5, 1},
        DesignCase{"Bandpass", Bandpass, 0.5, 0.0, {0.5, 0, -0.5, 0, 0}, 0, 1, 0},
        DesignCase{"Notch", Notch, 0.5, 0.0, {0.5, 0, 0.5, 0, 0}, 1, 0, 1},
        // The plain kinds ignore the gain setting, whatever its sign.
        DesignCase{"LowpassIgnoresGain", Lowpass, 0.5, -12.0, {0.25, 0.5, 0.25, 0, 0}, 1, 0.5, 0},
        DesignCase{"LowpassQ2", Lowpass, 2.0, 0.0, {0.4, 0.8, 0.4, 0, 0.6}, 1, 2, 0},
        DesignCase{"HighpassQ2", Highpass, 2.0, 0.0, {0.4, -0.8, 0.4, 0, 0.6}, 0, 2, 1},
        DesignCase{"PeakBoost", Peak, 1.0, 20.0, {4, 0, -8.0 / 3, 0, 1.0 / 3}, 1, 10, 1},
        DesignCase{"PeakCut", Peak, 1.0, -20.0, {0.25, 0, 1.0 / 12, 0, -2.0 / 3}, 1, 0.1, 1},
        DesignCase{"LowShelfBoost", LowShelf, 1.0, 20.0, {7, 6, 1.0 / 3, 0, 1.0 / 3}, 10,
                   std::sqrt(181.0), 1},
        DesignCase{"LowShelfCut", LowShelf, 1.0, -20.0, {1.0 / 7, 0, 1.0 / 21, 6.0 / 7, 1.0 / 21},
                   0.1, 1 / std::sqrt(181.0), 1},
        DesignCase{"HighShelfBoost", HighShelf, 1.0, 20.0, {7, -6, 1.0 / 3, 0, 1.0 / 3}, 1,
                   std::sqrt(181.0), 10},
        DesignCase{"HighShelfCut", HighShelf, 1.0, -20.0,
                   {1.0 / 7, 0, 1.0 / 21, -6.0 / 7, 1.0 / 21}, 1, 1 / std::sqrt(181.0), 0.1},
        // 0 dB (either sign) on a boost/cut kind: numerator equals denominator, a flat response.
        DesignCase{"PeakZeroDb", Peak, 1.0, 0.0, {1, 0, 1.0 / 3, 0, 1.0 / 3}, 1, 1, 1},
        DesignCase{"LowShelfMinusZeroDb", LowShelf, 1.0, -0.0, {1, 0, 1.0 / 3, 0, 1.0 / 3},
                   1, 1, 1},
        DesignCase{"HighShelfZeroDb", HighShelf, 1.0, 0.0, {1, 0, 1.0 / 3, 0, 1.0 / 3}, 1,
                   1, 1}),
    [](const ::testing::TestParamInfo<DesignCase>& info) { return std::string(info.param.name); });

// A NaN gain selects the cut rows. The boost rows would leave b2 finite (V does not enter it);
// the cut rows put V into the normaliser, so every coefficient turns NaN.
TEST(Biquad, NanGainTakesCutRow) {
  for (BiquadType t : {Peak, LowShelf, HighShelf}) {
    Biquad f(t, 0.25, 1.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(f.b2)) << t;
  }
}

TEST(Biquad, OutOfRangeTypeKeepsPreviousCoefficients) {
  for (int32_t bad : {7, -1, 1000, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(bad);
    Biquad f;
    f.configure(Highpass, 0.01, 0.7, 1.0);
    const Biquad designed = f;
    f.configure(static_cast<BiquadType>(bad), 0.2, 3.0, 6.0);
    EXPECT_EQ(f.type, bad);
    EXPECT_EQ(f.cutoff, 0.2);
    EXPECT_EQ(f.q, 3.0);
    EXPECT_EQ(f.peakGainDb, 6.0);
    expectCoeffs(f, {designed.a0, designed.a1, designed.a2, designed.b1, designed.b2}, 0.0);

    // Never designed: stays the identity.
    Biquad fresh;
    fresh.setType(static_cast<BiquadType>(bad));
    fresh.setCutoff(0.1);
    expectCoeffs(fresh, {1, 0, 0, 0, 0}, 0.0);
  }
}

// The settings constructor leaves nothing undefined for a bad type: identity coefficients.
TEST(Biquad, SettingsConstructorWithBadTypeIsIdentity) {
  for (int32_t bad : {7, -1}) {
    Biquad f(static_cast<BiquadType>(bad), 0.1, 0.7, 3.0);
    expectCoeffs(f, {1, 0, 0, 0, 0}, 0.0);
    EXPECT_EQ(f.process(0.625f), 0.625f);
  }
}

TEST(Biquad, RedesignKeepsHistory) {
  Biquad f(Highpass, 0.01, 0.7, 0.0);
  for (int i = 0; i < 10; ++i) f.process(float(i) * 0.1f);
  const double z1 = f.z1, z2 = f.z2;
  ASSERT_NE(z1, 0.0);
  f.configure(Lowpass, 0.2, 0.5, 0.0);
  f.setType(Bandpass);
  f.setCutoff(0.1);
  f.setQ(2.0);
  f.setPeakGainDb(-3.0);
  EXPECT_EQ(f.z1, z1);
  EXPECT_EQ(f.z2, z2);
  // Each setter redesigns with the stored settings.
  const Biquad ref(Bandpass, 0.1, 2.0, -3.0);
  expectCoeffs(f, {ref.a0, ref.a1, ref.a2, ref.b1, ref.b2}, 0.0);
}

// Transposed direct form II, computed in double with float in and out, against a literal
// evaluation of the recurrence.
TEST(Biquad, ProcessIsTransposedDirectFormTwo) {
  Biquad f(Highpass, 20.0 / 44100.0, 0.7, 1.0);
  double z1 = 0.0, z2 = 0.0;
  uint32_t seed = 1;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float in = float(int32_t(seed) / 2147483648.0);
    const double x = in;
    const double y = x * f.a0 + z1;
    z1 = (x * f.a1 + z2) - f.b1 * y;
    z2 = x * f.a2 - f.b2 * y;
    ASSERT_EQ(f.process(in), float(y));
    ASSERT_EQ(f.z1, z1);
    ASSERT_EQ(f.z2, z2);
  }
}

}  // namespace
