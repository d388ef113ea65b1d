/*
 * Keeps one process-wide count of live objects for ACFCanUnloadNow, alongside each object's own
 * atomic reference count.
 */
#include "ACFUnknown.h"

namespace {
std::atomic<int32_t> gLiveObjects{0};
}

CACFUnknown::CACFUnknown() { gLiveObjects.fetch_add(1, std::memory_order_relaxed); }

CACFUnknown::~CACFUnknown() { gLiveObjects.fetch_sub(1, std::memory_order_relaxed); }

uint32_t CACFUnknown::InternalAddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CACFUnknown::InternalRelease() {
  // acq_rel: everything other holders wrote happens before the destruction below.
  uint32_t previous = mRefCount.fetch_sub(1, std::memory_order_acq_rel);
  // fetch_sub returns the prior count: from 2 the call returns 1, while from 1 the object is
  // deleted and 0 returned.
  if (previous == 1) {
    delete this;
    return 0;
  }
  return previous - 1;
}

int32_t CACFUnknown::LiveObjects() { return gLiveObjects.load(std::memory_order_relaxed); }
