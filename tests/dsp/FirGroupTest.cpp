// The 2x frame step against the plain filter step run the way the two passes run it, bit for bit:
// over audio, wide dynamic range, subnormals, near-overflow, finite pairs that overflow and
// non-finite samples, with resets, single calls and the end-of-block clearing of non-finite slots
// in between.
#include "FirGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "PlainFir.h"

namespace {

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Same bits, except that any NaN matches any NaN: the plain sum meets the NaNs of a window in
// another order than the filter's grouping, so it may pass on another one.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b); }

// Non-linear, as the waveshaper is, and able to turn a large value into an overflow.
double Shape(double u) { return 2.0 * (u + 0.25 * u * u * u); }

struct Plain {
  PlainFir upL, upR, downL, downR;
  // Grouped: each step summed as the filter groups it, which fixes the NaNs' bits too.
  bool grouped = false;
  double Step(PlainFir& f, double in) { return grouped ? f.processGrouped(in) : f.process(in); }
  void Frame(double inL, double inR, double& outL, double& outR) {
    for (int j = 0; j < 2; ++j) {
      const double uL = Step(upL, j == 0 ? inL : 0.0), uR = Step(upR, j == 0 ? inR : 0.0);
      const double sL = Shape(uL), sR = Shape(uR);
      const double dL = Step(downL, sL), dR = Step(downR, sR);
      if (j == 0) {
        outL = dL;
        outR = dR;
      }
    }
  }
};

void ClearPlain(PlainFir& f) {
  for (double& v : f.x)
    if (!std::isfinite(v)) v = 0.0;
}

// Grouped, every bit must match, NaNs included; plain, any NaN matches any NaN.
void MatchTheTwoPassStep(bool grouped) {
  const auto same = [grouped](double a, double b) { return grouped ? Bits(a) == Bits(b) : Same(a, b); };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // 1e308 is finite, but two of them in one pair sum to infinity, which a zero tap turns into NaN.
  const double specials[] = {nan, -nan, inf, -inf, 3e38, -3e38, 1e305, -1e305, 1e308, -1e308, 4e-320, -4e-320, 0.0, -0.0};
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-80, 80), pick(0, std::size(specials) - 1), chance(0, 999);
  OversamplingFir upL, upR, downL, downR;
  Plain ref;
  ref.grouped = grouped;
  int frames = 0, nonFinite = 0;
  for (int n = 0; n < 60000; ++n, ++frames) {
    double in[2];
    for (double& v : in) {
      switch (n / 10000) {
        case 0: v = 0.8 * mant(rng); break;                                 // audio
        case 1: v = std::ldexp(mant(rng), expo(rng)); break;                // wide dynamic range
        case 2: v = n % 5 == 0 ? mant(rng) * 1e-310 : 0.0; break;           // silence and subnormals
        case 3: v = chance(rng) < 5 ? specials[pick(rng)] : mant(rng); break;  // rare special values
        case 4: v = chance(rng) < 100 ? specials[pick(rng)] : mant(rng); break;  // frequent ones
        default: v = (n % 2 ? 1.0 : -1.0) * (1.0 + 1e-3 * mant(rng));       // near Nyquist
      }
    }
    const int event = chance(rng);
    if (event == 0) {  // a processor reset
      for (OversamplingFir* f : {&upL, &upR, &downL, &downR}) f->reset();
      for (PlainFir* f : {&ref.upL, &ref.upR, &ref.downL, &ref.downR}) f->reset();
    } else if (event == 1) {  // one single call on each filter, which shifts the pass parity
      OversamplingFir* f[4] = {&upL, &upR, &downL, &downR};
      PlainFir* p[4] = {&ref.upL, &ref.upR, &ref.downL, &ref.downR};
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(same(f[k]->process(in[k % 2]), ref.Step(*p[k], in[k % 2]))) << n;
    } else if (event < 40) {  // the end of a block
      for (OversamplingFir* f : {&upL, &upR, &downL, &downR}) f->clearNonFinite();
      for (PlainFir* f : {&ref.upL, &ref.upR, &ref.downL, &ref.downR}) ClearPlain(*f);
    }
    double got[2], want[2];
    OversampleFrame(upL, upR, downL, downR, in[0], in[1], Shape, got[0], got[1]);
    ref.Frame(in[0], in[1], want[0], want[1]);
    for (int c = 0; c < 2; ++c) {
      ASSERT_TRUE(same(got[c], want[c])) << "frame " << n << " channel " << c << ": " << got[c] << " vs " << want[c];
      nonFinite += !std::isfinite(want[c]);
    }
  }
  // The non-finite cases were really met, and the histories and offsets end up the same.
  EXPECT_GT(nonFinite, 1000);
  const OversamplingFir* f[4] = {&upL, &upR, &downL, &downR};
  const PlainFir* p[4] = {&ref.upL, &ref.upR, &ref.downL, &ref.downR};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Bits(f[k]->denormalOffset), Bits(p[k]->offset));
    for (int i = 0; i < 129; ++i) ASSERT_TRUE(same(f[k]->window()[i], p[k]->x[i])) << k << " " << i;
  }
}

TEST(OversampleFrame, MatchesThePlainTwoPassStep) { MatchTheTwoPassStep(false); }

// Which NaN an output carries, sign and payload, when several meet in a window.
TEST(OversampleFrame, MatchesTheGroupedTwoPassStepToTheBitWithNaNs) { MatchTheTwoPassStep(true); }

}  // namespace
