// Real-time checker: counts what a piece of code must never do on an audio thread.
//
// While an rt::Section is open on a thread, that thread's allocations and frees (the malloc
// family and every operator new/delete), locks, waits and sleeps are counted by interposed
// functions (tests/support/interpose/RtInterpose.cpp, linked into the test executable so that
// its definitions win over libc's, also for a library loaded with dlopen), and its system calls
// by a seccomp filter when the section runs on an rt::RenderThread. Each event is recorded with
// a stack; Report() formats them. Nothing is counted outside sections or on other threads.
//
// Sanitizer builds bring their own allocator and interceptors: there the interposer compiles to
// nothing, no filter is installed, and Available() says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace rt {

enum Kind : int { kAlloc = 0, kFree, kLock, kWait, kSyscall, kNumKinds };

struct Counts {
  uint64_t n[kNumKinds] = {};
  uint64_t allocs() const { return n[kAlloc]; }
  uint64_t frees() const { return n[kFree]; }
  uint64_t locks() const { return n[kLock]; }
  uint64_t waits() const { return n[kWait]; }
  uint64_t syscalls() const { return n[kSyscall]; }
  uint64_t total() const;
  Counts operator-(const Counts& o) const;
  Counts operator+(const Counts& o) const;
  // "allocations 0, frees 0, locks 0, waits 0, system calls 0"
  std::string Describe() const;
};

// The interposed functions are linked into this executable.
bool InterpositionActive();
// System calls can be caught (seccomp works here and this is no sanitizer build).
bool SyscallFilterAvailable();
// Everything is checked: interposition and the system-call filter.
bool Available();

// Counts and records events on the current thread while it lives. Nests.
class Section {
 public:
  Section();
  ~Section();
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
};

// Totals since the start (or the last Clear) over all threads.
Counts Snapshot();
// Zeroes the totals and forgets the recorded events.
void Clear();
// The first recorded events with their stacks, symbolised; empty when none was recorded.
std::string Report(int maxEvents = 8);

// Called by the interposed functions: counts the event when the calling thread is inside a
// section. Async-signal-safe, allocates nothing, makes no system call.
extern "C" void rt_note(int kind, const char* what);

// A dedicated thread, standing in for a host's audio thread, whose every system call is caught
// by a seccomp filter (installed on this thread only) and counted while a Section is open on it.
// Outside sections its system calls are carried out as usual.
class RenderThread {
 public:
  RenderThread();
  ~RenderThread();
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;

  // Runs job on the render thread and waits for it to finish.
  void Run(const std::function<void()>& job);
  // Whether the filter was installed on this thread.
  bool Filtered() const { return mFiltered; }

 private:
  struct Shared;
  void Loop();
  Shared* mShared;
  bool mFiltered = false;
  std::thread mThread;
};

}  // namespace rt
