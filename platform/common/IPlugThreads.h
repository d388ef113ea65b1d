// Threads that leave the ending signals to the main thread.
//
// Header only, so that the plug-in library and the host program each build their own copy and
// neither reaches into the other: the host must not see the framework, yet both start threads.
#pragma once

#include <pthread.h>

#include <csignal>
#include <thread>
#include <utility>

namespace iplug {

// The signals whose default action ends the program, but for the faults of its own code
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS): at such a fault nothing the program holds
// can be trusted, and the sanitizers report them from the thread at fault.
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
                                         SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

template <typename Fn>
void ForEachEndingSignal(Fn&& fn) {
  for (int sig : kEndingSignals) fn(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) fn(sig);
}

inline void EndingSignals(sigset_t* set) {
  sigemptyset(set);
  ForEachEndingSignal([set](int sig) { sigaddset(set, sig); });
}

// Runs fn with every ending signal held back in the calling thread, the caller's mask restored
// afterwards however fn ends: for a step that a signal's handler must not see half done.
template <typename Fn>
decltype(auto) WithEndingSignalsBlocked(Fn&& fn) {
  sigset_t block, old;
  EndingSignals(&block);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct Restore {
    const sigset_t& old;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  } restore{old};
  return fn();
}

// Starts a thread that holds back every ending signal for its whole life, so that such a signal
// reaches only the main thread: the one that knows what the process has under way and blocks
// the signals itself around steps that must not be cut in two. The new thread inherits the mask
// from the moment it exists; blocking from inside its function would leave a window open.
// The caller's own mask is as before, also when the thread cannot be started (std::system_error).
template <typename Fn>
std::thread StartThread(Fn&& fn) {
  return WithEndingSignalsBlocked([&] { return std::thread(std::forward<Fn>(fn)); });
}

}  // namespace iplug
