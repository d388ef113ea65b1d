// Fixed-capacity circular delay for double-precision samples. The whole capacity lives inside
// the record, so ticking never allocates; only slots 0 .. length-1 are ever touched.
#pragma once

#include <cstdint>

inline constexpr int32_t kDelayLineCapacity = 44100;

struct DelayLine {
  int32_t index;  // slot the next tick reads, then overwrites
  double lastOut;
  double buffer[kDelayLineCapacity];
  float gain;  // applied on the way in; stays 1

  DelayLine() : index(0), lastOut(0.0), buffer{}, gain(1.0f) {}

  // Returns the input of `length` ticks before (one tick for a length of 1 or less). A length
  // above the capacity is treated as the capacity, so the buffer is never overrun; lowering
  // the length below the current index restarts at slot 0.
  double tick(double in, int32_t length) {
    const int32_t limit = length < kDelayLineCapacity ? length : kDelayLineCapacity;
    if (index >= limit) index = 0;
    lastOut = buffer[index];
    buffer[index] = static_cast<double>(gain) * in;
    index = index + 1;
    return lastOut;
  }
};
