// The real-time checker must see what it is there to see, or its zeros mean nothing.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

#include "RtChecker.h"
#include "gtest/gtest.h"

namespace {

// Keeps the compiler from eliding an allocation whose result is not otherwise used.
void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

#define SKIP_UNLESS_CHECKED()                                                          \
  if (!rt::Available()) GTEST_SKIP() << "real-time checker not available in this build " \
                                        "(sanitizer build or no seccomp)"

rt::Counts Measure(const std::function<void()>& f) {
  rt::Clear();
  {
    rt::Section section;
    f();
  }
  return rt::Snapshot();
}

struct AllocCase {
  const char* name;
  std::function<void()> run;  // allocates once and frees once
};

TEST(RtChecker, CountsEveryAllocationFormOnceWithItsFree) {
  SKIP_UNLESS_CHECKED();
  const AllocCase cases[] = {
      {"malloc", [] { void* p = malloc(24); Escape(p); free(p); }},
      {"calloc", [] { void* p = calloc(3, 8); Escape(p); free(p); }},
      {"aligned_alloc", [] { void* p = aligned_alloc(64, 128); Escape(p); free(p); }},
      {"posix_memalign", [] { void* p = nullptr; EXPECT_EQ(posix_memalign(&p, 64, 128), 0); Escape(p); free(p); }},
      {"memalign", [] { void* p = memalign(32, 40); Escape(p); free(p); }},
      {"valloc", [] { void* p = valloc(16); Escape(p); free(p); }},
      {"pvalloc", [] { void* p = pvalloc(16); Escape(p); free(p); }},
      {"new", [] { int* p = new int(1); Escape(p); delete p; }},
      {"new[]", [] { int* p = new int[9]; Escape(p); delete[] p; }},
      {"new nothrow", [] { int* p = new (std::nothrow) int(1); Escape(p); operator delete(p, std::nothrow); }},
      {"new[] nothrow", [] { char* p = new (std::nothrow) char[9]; Escape(p); operator delete[](p, std::nothrow); }},
      {"aligned new", [] { struct alignas(128) A { char c[128]; }; A* p = new A; Escape(p); delete p; }},
      {"aligned new[]", [] { struct alignas(128) A { char c[128]; }; A* p = new A[2]; Escape(p); delete[] p; }},
      {"sized delete", [] { void* p = operator new(32); Escape(p); operator delete(p, 32); }},
      {"aligned nothrow", [] {
         void* p = operator new(32, std::align_val_t(64), std::nothrow);
         Escape(p);
         operator delete(p, std::align_val_t(64), std::nothrow);
       }},
  };
  for (const AllocCase& c : cases) {
    rt::Counts n = Measure(c.run);
    EXPECT_EQ(n.allocs(), 1u) << c.name;
    EXPECT_EQ(n.frees(), 1u) << c.name;
  }
  // realloc moves a block: one call into the allocator.
  void* p = malloc(8);
  rt::Counts n = Measure([&] { p = realloc(p, 100000); Escape(p); });
  free(p);
  EXPECT_EQ(n.allocs(), 1u);
}

TEST(RtChecker, CountsLocksWaitsAndSleeps) {
  SKIP_UNLESS_CHECKED();
  std::mutex m;
  std::shared_mutex rw;
  pthread_spinlock_t spin;
  pthread_spin_init(&spin, 0);
  sem_t sem;
  sem_init(&sem, 0, 1);
  std::condition_variable cv;
  int futexWord = 1;
  struct Case {
    const char* name;
    rt::Kind kind;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"mutex lock", rt::kLock, [&] { m.lock(); m.unlock(); }},
      {"mutex try_lock", rt::kLock, [&] { if (m.try_lock()) m.unlock(); }},
      {"rwlock shared", rt::kLock, [&] { rw.lock_shared(); rw.unlock_shared(); }},
      {"rwlock exclusive", rt::kLock, [&] { rw.lock(); rw.unlock(); }},
      {"spin lock", rt::kLock, [&] { pthread_spin_lock(&spin); pthread_spin_unlock(&spin); }},
      {"condition wait", rt::kWait, [&] {
         std::unique_lock<std::mutex> lock(m, std::adopt_lock);
         m.lock();
         cv.wait_for(lock, std::chrono::microseconds(1));
       }},
      {"semaphore", rt::kWait, [&] { sem_wait(&sem); sem_post(&sem); }},
      {"nanosleep", rt::kWait, [] { timespec t{0, 1000}; nanosleep(&t, nullptr); }},
      {"sleep_for", rt::kWait, [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }},
      {"usleep", rt::kWait, [] { usleep(1); }},
      {"sched_yield", rt::kWait, [] { sched_yield(); }},
      {"futex", rt::kWait, [&] { syscall(SYS_futex, &futexWord, 1 /* FUTEX_WAKE */, 1, nullptr, nullptr, 0); }},
  };
  for (const Case& c : cases) {
    rt::Counts n = Measure(c.run);
    EXPECT_GE(n.n[c.kind], 1u) << c.name;
  }
  pthread_spin_destroy(&spin);
  sem_destroy(&sem);
}

TEST(RtChecker, CountsNothingOutsideSectionsOrOnOtherThreads) {
  SKIP_UNLESS_CHECKED();
  rt::Clear();
  void* p = malloc(10);
  Escape(p);
  free(p);
  std::mutex m;
  { std::lock_guard<std::mutex> lock(m); }
  EXPECT_EQ(rt::Snapshot().total(), 0u);

  // A section is the calling thread's alone.
  rt::Clear();
  std::atomic<bool> inside{false}, finished{false};
  std::thread other([&] {
    while (!inside.load()) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) {
      void* q = malloc(32);
      Escape(q);
      free(q);
    }
    finished = true;
  });
  {
    rt::Section section;
    inside = true;
    // A plain spin: a yield or a blocking wait in here would be counted against this section.
    // The checker runs only in the normal build, where the other thread soon has a processor.
    while (!finished.load()) {}
  }
  other.join();
  EXPECT_EQ(rt::Snapshot().total(), 0u) << rt::Report();

  // An empty section counts nothing.
  EXPECT_EQ(Measure([] {}).total(), 0u);
}

// Through a library loaded with dlopen, as the plug-in is, on the filtered render thread.
TEST(RtChecker, CatchesALoadedLibraryOnTheRenderThreadWithItsStack) {
  SKIP_UNLESS_CHECKED();
  void* lib = dlopen(RT_FIXTURE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  struct Case {
    const char* symbol;
    rt::Kind kind;
  };
  const Case cases[] = {{"rt_fixture_allocate", rt::kAlloc},
                        {"rt_fixture_allocate", rt::kFree},
                        {"rt_fixture_lock", rt::kLock},
                        {"rt_fixture_sleep", rt::kWait},
                        {"rt_fixture_sleep", rt::kSyscall},
                        {"rt_fixture_syscall", rt::kSyscall}};
  rt::RenderThread render;
  ASSERT_TRUE(render.Filtered());
  for (const Case& c : cases) {
    auto fn = reinterpret_cast<void (*)()>(dlsym(lib, c.symbol));
    ASSERT_NE(fn, nullptr) << c.symbol;
    rt::Counts n;
    std::string report;
    render.Run([&] {
      rt::Clear();
      {
        rt::Section section;
        fn();
      }
      n = rt::Snapshot();
    });
    report = rt::Report();
    EXPECT_GT(n.n[c.kind], 0u) << c.symbol << ": " << n.Describe();
    EXPECT_NE(report.find(c.symbol), std::string::npos) << report;
  }
  // The filter stays on the render thread alone, and the thread works as usual between sections.
  rt::Clear();
  int pid = 0;
  render.Run([&] { pid = getppid(); });
  EXPECT_EQ(pid, getppid());
  {
    rt::Section section;
    pid = getppid();  // not the render thread: no filter here
  }
  EXPECT_EQ(rt::Snapshot().syscalls(), 0u);
  dlclose(lib);
}

}  // namespace
