/*
 * Replaces the global operator new and delete with counting versions backed by malloc and free.
 * Allocate bumps the calling thread's count, fires an armed per-thread failure by throwing
 * bad_alloc before allocating, records the thread's tag into a fixed array while recording is on,
 * and counts the block as live; Free takes it off the live count.
 */
#include "AllocHooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_hooks {
namespace {

std::atomic<int64_t> gLive{0};
thread_local int64_t tCount = 0;
thread_local int64_t tFailAt = 0;
thread_local bool tFailed = false;
thread_local int tTag = 0;

constexpr int kCapacity = 1 << 16;
int gTags[kCapacity];
std::atomic<int> gNext{0};
std::atomic<bool> gRecording{false};

void* Allocate(size_t size) {
  ++tCount;
  // FailNthOnThisThread(3) counts down 3, 2, 1 and throws when it reaches 0, which then fails the
  // > 0 test, so it fires once; the failed call still counts in tCount.
  if (tFailAt > 0 && --tFailAt == 0) {
    tFailed = true;
    throw std::bad_alloc();
  }
  if (gRecording.load(std::memory_order_relaxed)) {
    // Slots past kCapacity are claimed but not written; RecordedCount clamps to kCapacity.
    int i = gNext.fetch_add(1, std::memory_order_relaxed);
    if (i < kCapacity) gTags[i] = tTag;
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  gLive.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void Free(void* p) {
  if (!p) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

int64_t Live() { return gLive.load(); }
int64_t ThreadCount() { return tCount; }
void FailNthOnThisThread(int64_t n) {
  tFailAt = n;
  tFailed = false;
}
bool ThisThreadFailed() { return tFailed; }
void SetThreadTag(int tag) { tTag = tag; }
void StartRecording() {
  gNext.store(0);
  gRecording.store(true);
}
void StopRecording() { gRecording.store(false); }
int RecordedCount() { return gNext.load() < kCapacity ? gNext.load() : kCapacity; }
int RecordedTag(int i) { return gTags[i]; }

}  // namespace alloc_hooks

void* operator new(size_t size) { return alloc_hooks::Allocate(size); }
void* operator new[](size_t size) { return alloc_hooks::Allocate(size); }
// The nothrow forms turn any thrown failure, armed or real, into null.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return alloc_hooks::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return alloc_hooks::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { alloc_hooks::Free(p); }
void operator delete[](void* p) noexcept { alloc_hooks::Free(p); }
void operator delete(void* p, size_t) noexcept { alloc_hooks::Free(p); }
void operator delete[](void* p, size_t) noexcept { alloc_hooks::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { alloc_hooks::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { alloc_hooks::Free(p); }
