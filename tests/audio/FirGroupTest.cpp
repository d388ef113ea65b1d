// The grouped oversampling-filter steps against the record's own step, bit for bit.
#include "FirGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FirGroup, PairAndQuadMatchTheRecordStep) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  OversamplingFir ref[4], grp[4];
  for (int n = 0; n < 3000; ++n) {
    double in[4], want[4], got[4];
    for (int k = 0; k < 4; ++k) {
      in[k] = (n % 7 == 0) ? 0.0 : u(rng);  // zeros as in the interpolator's second pass
      want[k] = ref[k].process(in[k]);
    }
    if (n % 2 == 0) {
      ProcessFirPair(grp[0], grp[1], in[0], in[1], got[0], got[1]);
      ProcessFirPair(grp[2], grp[3], in[2], in[3], got[2], got[3]);
    } else {
      ProcessFirQuad(grp[0], grp[1], grp[2], grp[3], in[0], in[1], in[2], in[3], got[0], got[1], got[2], got[3]);
    }
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(SameBits(want[k], got[k])) << n << " " << k;
  }
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(SameBits(ref[k].denormalOffset, grp[k].denormalOffset));
    EXPECT_EQ(std::memcmp(ref[k].history, grp[k].history, sizeof ref[k].history), 0);
  }
}

TEST(FirGroup, NonFiniteSampleAnywhereInTheHistoryShows) {
  // Odd slots, even slots and the centre: while the bad sample is inside, the output is not finite.
  OversamplingFir a, b;
  double oa, ob;
  ProcessFirPair(a, b, NAN, 1.0, oa, ob);
  for (int n = 1; n < 140; ++n) {
    ProcessFirPair(a, b, 0.0, n == 5 ? INFINITY : 0.0, oa, ob);
    EXPECT_EQ(std::isfinite(oa), n >= 129) << n;
    EXPECT_EQ(std::isfinite(ob), n < 5 || n >= 5 + 129) << n;
  }
}

}  // namespace
