// Holds threads until all of them are ready, then lets them go at once, as a race test needs.
// Waiting threads block on a condition variable rather than spin on a flag: under
// ThreadSanitizer each atomic load takes the sanitizer's lock on that word, so threads spinning
// on it, more of them than processors, can keep the releasing thread's store out indefinitely.
#pragma once

#include <condition_variable>
#include <mutex>

class StartGate {
 public:
  explicit StartGate(int threads) : mThreads(threads) {}

  // Called by each racing thread: says it is ready, then waits for Open().
  void Arrive() {
    std::unique_lock<std::mutex> lock(mMutex);
    if (++mArrived == mThreads) mChanged.notify_all();
    mChanged.wait(lock, [this] { return mOpen; });
  }
  // Called by the releasing thread: waits until every thread has arrived.
  void AwaitAll() {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mArrived == mThreads; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mOpen = true;
    }
    mChanged.notify_all();
  }

 private:
  const int mThreads;
  int mArrived = 0;
  bool mOpen = false;
  std::mutex mMutex;
  std::condition_variable mChanged;
};
