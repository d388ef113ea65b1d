#include "DelayLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace {

TEST(DelayLine, StartsSilentAndZeroed) {
  auto d = std::make_unique<DelayLine>();
  EXPECT_EQ(d->index, 0);
  EXPECT_EQ(d->lastOut, 0.0);
  EXPECT_EQ(d->gain, 1.0f);
  for (double v : d->buffer) ASSERT_EQ(v, 0.0);
}

// The plug-in's use: 64 leading zeros, then the input of 64 ticks before, and nothing beyond
// slot 63 is ever touched.
TEST(DelayLine, Length64DelaysBy64AndStaysInItsSlots) {
  auto d = std::make_unique<DelayLine>();
  for (int n = 0; n < 1000; ++n) {
    const double out = d->tick(n + 1.5, 64);
    ASSERT_EQ(out, n < 64 ? 0.0 : n - 64 + 1.5) << n;
    ASSERT_EQ(d->lastOut, out);
  }
  for (int i = 64; i < kDelayLineCapacity; ++i) ASSERT_EQ(d->buffer[i], 0.0) << i;
}

// Lengths of 1 or less all delay by one tick; lengths above the capacity act as the capacity
// instead of running past the end of the buffer.
TEST(DelayLine, LengthsAtAndBeyondTheLimits) {
  struct Case {
    int32_t length;
    int32_t expectedDelay;
  };
  const Case cases[] = {{1, 1},
                        {0, 1},
                        {-5, 1},
                        {std::numeric_limits<int32_t>::min(), 1},
                        {kDelayLineCapacity, kDelayLineCapacity},
                        {kDelayLineCapacity + 1, kDelayLineCapacity},
                        {std::numeric_limits<int32_t>::max(), kDelayLineCapacity}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto d = std::make_unique<DelayLine>();
    const int ticks = c.expectedDelay + 10;
    for (int n = 0; n < ticks; ++n) {
      const double out = d->tick(n + 1.0, c.length);
      ASSERT_EQ(out, n < c.expectedDelay ? 0.0 : double(n - c.expectedDelay + 1)) << n;
      ASSERT_GE(d->index, 1);
      ASSERT_LE(d->index, kDelayLineCapacity);
    }
  }
}

TEST(DelayLine, ShorterLengthRestartsAtSlotZero) {
  auto d = std::make_unique<DelayLine>();
  for (int n = 0; n < 10; ++n) d->tick(n + 1.0, 64);  // slots 0..9 hold 1..10
  EXPECT_EQ(d->tick(100.0, 4), 1.0);                   // index 10 >= 4: back to slot 0
  EXPECT_EQ(d->tick(101.0, 4), 2.0);
  EXPECT_EQ(d->index, 2);
}

}  // namespace
