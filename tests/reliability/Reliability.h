// Shared pieces of the reliability checks: the loaded plug-in, the parameter IDs as the host
// sees them, run sizes, and buffers that show what a render call wrote and where.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RtChecker.h"
#include "StateChunk.h"
#include "TestHost.h"
#include "gtest/gtest.h"

namespace rel {

// Host IDs: index + 1; the needle (index 6) has none.
constexpr const char* kInput = "1";
constexpr const char* kOutput = "2";
constexpr const char* kAttack = "3";
constexpr const char* kRelease = "4";
constexpr const char* kMix = "5";
constexpr const char* kHpf = "6";
constexpr const char* kPower = "8";  // 1 = processing on
constexpr const char* kSidechain = "9";
constexpr const char* kOversampling = "10";
constexpr const char* kHostIDs[] = {kInput, kOutput, kAttack, kRelease, kMix, kHpf, kPower, kSidechain, kOversampling};

// Full sizes in CI (scripts/ci-reliability.sh); smaller ones in the everyday test run.
inline bool FullRequested() {
  const char* v = std::getenv("VESKA_RELIABILITY_FULL");
  return v && *v && std::strcmp(v, "0") != 0;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Under ThreadSanitizer only the runs with threads take their full sizes: the single-threaded
// sweeps find nothing more there and would take many times as long.
inline bool Full() { return FullRequested() && !kThreadSanitizer; }

// The plug-in library of this build, loaded once per test program.
th::Plugin& LoadedPlugin();

// Every figure a check prints goes through here, so that CI logs show them in one shape.
#define REL_FIGURE(...)                              \
  do {                                               \
    std::printf("[figure] " __VA_ARGS__);            \
    std::printf("\n");                               \
    std::fflush(stdout);                             \
  } while (0)

// Whether render-thread events are checked in this build, with a line saying so when not.
bool RtChecked();

// A channel buffer with guard zones before and after the frames the plug-in may touch.
class GuardedBuffer {
 public:
  static constexpr int kGuard = 64;
  static constexpr uint32_t kSentinelBits = 0x7FC5A5A5u;  // a quiet NaN no arithmetic produces

  explicit GuardedBuffer(int capacity) : mData(size_t(capacity) + 2 * kGuard) {}
  float* data() { return mData.data() + kGuard; }
  const float* data() const { return mData.data() + kGuard; }
  int capacity() const { return int(mData.size()) - 2 * kGuard; }

  void FillSentinel();
  // Samples outside [0, frames) that no longer hold the sentinel.
  int ChangedOutside(int frames) const;
  static bool IsSentinel(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits == kSentinelBits;
  }

 private:
  std::vector<float> mData;
};

struct OutputCounts {
  uint64_t frames = 0, nonFinite = 0, subnormal = 0, unwritten = 0, pastEnd = 0, changedInputs = 0;
  void Add(const OutputCounts& o);
  uint64_t Faults() const { return nonFinite + subnormal + unwritten + pastEnd + changedInputs; }
};

// Classifies frames [0, frames) of an output written over a sentinel fill.
void CountOutput(const GuardedBuffer& out, int frames, OutputCounts& counts);

}  // namespace rel
