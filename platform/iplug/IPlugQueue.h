// Parameter changes from the host's side on their way to the editor: filled on whatever thread
// the host uses, never blocking it, and drained on the UI thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace iplug {

// One pending mark per parameter and a bounded ring of the marked indices. A parameter is in the
// ring at most once however often it changes, so the ring (sized to the parameter count when
// constructed) never fills; the drain reads the parameter's value as it is then, so the last
// value of each parameter always wins. Push allocates nothing, takes no lock and never waits.
class ParamChangeQueue {
 public:
  explicit ParamChangeQueue(int nParams) : mNParams(nParams > 0 ? nParams : 0) {
    mPending.reset(new std::atomic<bool>[static_cast<size_t>(mNParams) + 1]);  // never an empty array
    size_t capacity = 1;
    while (capacity < static_cast<size_t>(mNParams)) capacity <<= 1;
    mMask = capacity - 1;
    mCells.reset(new Cell[capacity]);
    for (size_t i = 0; i < capacity; ++i) mCells[i].sequence.store(i, std::memory_order_relaxed);
    for (int i = 0; i < mNParams; ++i) mPending[i].store(false, std::memory_order_relaxed);
  }

  ParamChangeQueue(const ParamChangeQueue&) = delete;
  ParamChangeQueue& operator=(const ParamChangeQueue&) = delete;

  // Any thread, any number of them at once.
  void Push(int paramIdx) {
    if (paramIdx < 0 || paramIdx >= mNParams) return;
    // Already waiting: the drain reads the value as it will be by then.
    if (mPending[paramIdx].exchange(true, std::memory_order_acq_rel)) return;
    if (!Enqueue(paramIdx)) mOverflow.store(true, std::memory_order_release);
  }

  // One thread only (the UI thread): func(paramIdx) for every parameter marked since the last
  // drain, each once. The mark is cleared before func runs, so a change made meanwhile marks
  // the parameter again for the next drain.
  template <class F>
  void Drain(F&& func) {
    int paramIdx;
    while (Dequeue(paramIdx)) {
      // An exchange, not a store: it reads the mark of the latest push, and so sees the value
      // that push stored.
      mPending[paramIdx].exchange(false, std::memory_order_acq_rel);
      func(paramIdx);
    }
    // Cannot happen while the ring holds every parameter; kept so that no mark is ever stranded.
    if (mOverflow.exchange(false, std::memory_order_acq_rel)) {
      for (int i = 0; i < mNParams; ++i)
        if (mPending[i].exchange(false, std::memory_order_acq_rel)) func(i);
    }
  }

 private:
  // A bounded multi-producer ring: each cell's sequence number says whose turn it is.
  struct Cell {
    std::atomic<size_t> sequence;
    int paramIdx;
  };

  bool Enqueue(int paramIdx) {
    size_t pos = mTail.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = mCells[pos & mMask];
      const size_t seq = cell.sequence.load(std::memory_order_acquire);
      const std::ptrdiff_t dif = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
      if (dif == 0) {
        if (mTail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
          cell.paramIdx = paramIdx;
          cell.sequence.store(pos + 1, std::memory_order_release);
          return true;
        }
      } else if (dif < 0) {
        return false;  // full
      } else {
        pos = mTail.load(std::memory_order_relaxed);
      }
    }
  }

  bool Dequeue(int& paramIdx) {
    Cell& cell = mCells[mHead & mMask];
    const size_t seq = cell.sequence.load(std::memory_order_acquire);
    if (seq != mHead + 1) return false;  // empty, or the next push is still being written
    paramIdx = cell.paramIdx;
    cell.sequence.store(mHead + mMask + 1, std::memory_order_release);
    ++mHead;
    return true;
  }

  int mNParams;
  std::unique_ptr<std::atomic<bool>[]> mPending;
  std::unique_ptr<Cell[]> mCells;
  size_t mMask = 0;
  alignas(64) std::atomic<size_t> mTail{0};
  alignas(64) size_t mHead = 0;
  std::atomic<bool> mOverflow{false};
};

}  // namespace iplug
