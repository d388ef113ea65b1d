// Threads of the platform and the host start holding back every signal that ends the program,
// so that such a signal reaches the main thread alone; the faults a thread raises itself stay open.
#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstring>

#include "IPlugThreads.h"

namespace {

sigset_t MaskOfThisThread() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return now;
}

TEST(PlatformThreads, AStartedThreadHoldsBackTheEndingSignalsButNotFaults) {
  const sigset_t callerBefore = MaskOfThisThread();
  sigset_t inThread;
  sigemptyset(&inThread);
  std::thread t = iplug::StartThread([&inThread] { inThread = MaskOfThisThread(); });
  t.join();
  int ending = 0;
  iplug::ForEachEndingSignal([&](int sig) {
    ++ending;
    EXPECT_TRUE(sigismember(&inThread, sig)) << strsignal(sig);
  });
  EXPECT_GE(ending, 16 + 16);  // the standard ones and the real-time ones
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) EXPECT_TRUE(sigismember(&inThread, sig)) << strsignal(sig);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) EXPECT_FALSE(sigismember(&inThread, sig)) << strsignal(sig);
  // The caller's own mask is as before.
  const sigset_t callerAfter = MaskOfThisThread();
  for (int sig = 1; sig < NSIG; ++sig)
    EXPECT_EQ(sigismember(&callerAfter, sig), sigismember(&callerBefore, sig)) << strsignal(sig);
}

}  // namespace
