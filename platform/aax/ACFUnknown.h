// Reference counting for every object the library hands across the boundary.
#pragma once

#include <atomic>
#include <cstdint>

#include "AAX_Interfaces.h"

// Counts references atomically. An object starts with the one reference its creator holds;
// the release that brings the count to zero destroys it, and only that one.
class CACFUnknown {
 public:
  CACFUnknown();
  virtual ~CACFUnknown();

  CACFUnknown(const CACFUnknown&) = delete;
  CACFUnknown& operator=(const CACFUnknown&) = delete;

  uint32_t InternalAddRef();
  uint32_t InternalRelease();
  uint32_t RefCount() const { return mRefCount.load(std::memory_order_acquire); }

  // Objects alive in this library; the library may be unloaded only when none is left.
  static int32_t LiveObjects();

 private:
  std::atomic<uint32_t> mRefCount{1};
};
