// The instance factory under concurrency and failure, and the object's lifetime.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AllocHooks.h"
#include "ScratchDir.h"
#include "ShellFixture.h"
#include "StartGate.h"

namespace {

// Every construction's allocations, as recorded, form one unbroken run: no two overlapped.
// lockMadeFirst: the race began before the factory lock existed; the first allocation is then
// the lock's own, made by the one thread that created it, before any construction.
void ExpectConstructionsDidNotOverlap(bool lockMadeFirst = false) {
  std::set<int> finished;
  int current = -1;
  for (int i = lockMadeFirst ? 1 : 0; i < alloc_hooks::RecordedCount(); ++i) {
    int tag = alloc_hooks::RecordedTag(i);
    if (tag == 0) continue;
    if (tag != current) {
      ASSERT_EQ(finished.count(tag), 0u) << "constructor of thread " << tag << " was interleaved";
      if (current > 0) finished.insert(current);
      current = tag;
    }
  }
}

// Runs make(t) on kThreads threads released at the same moment, recording their allocations.
template <int kThreads, class Make>
void Race(Make make) {
  StartGate gate(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      alloc_hooks::SetThreadTag(t + 1);
      gate.Arrive();
      make(t);
    });
  }
  gate.AwaitAll();
  alloc_hooks::StartRecording();
  gate.Open();
  for (std::thread& th : threads) th.join();
  alloc_hooks::StopRecording();
}

TEST(Factory, ConcurrentCreationsAreCompleteDistinctAndSerialised) {
  NewVeska();  // the lock exists before the race, so only constructions are recorded
  constexpr int kThreads = 8;
  Veska* made[kThreads] = {};
  Race<kThreads>([&](int t) { made[t] = static_cast<Veska*>(MakePlug(iplug::InstanceInfo{})); });
  ExpectConstructionsDidNotOverlap();
  std::set<Veska*> distinct;
  for (Veska* v : made) {
    ASSERT_NE(v, nullptr);
    distinct.insert(v);
    VeskaPtr hold(v);
    EXPECT_EQ(v->GetParam(kRelease)->Value(), 400);
    EXPECT_EQ(v->releaseTime.load(), 0.4);
    EXPECT_STREQ(v->GetParam(kOversampling)->GetName(), "Oversampling");
  }
  EXPECT_EQ(distinct.size(), size_t(kThreads));
}

// The first instances of a freshly loaded library, made by sixteen threads at once: the factory
// lock is created by one of them while the others wait, and the constructions never overlap.
// Each round loads its own copy of the library, so that every round is a first call.
TEST(Factory, FirstCreationsAfterAFreshLoadRaceSafely) {
  const std::string plugin = std::string(VESKA_BUILD_DIR) + "/Veska.aaxplugin";
  const ScratchDir dir;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const std::string copy = dir / ("Veska" + std::to_string(round) + ".aaxplugin");
    ASSERT_EQ(std::system(("cp '" + plugin + "' '" + copy + "'").c_str()), 0);
#if defined(__SANITIZE_THREAD__)
    // As in the host: ThreadSanitizer runs a library's exit handlers at process exit, past dlclose.
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#else
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getFactory = reinterpret_cast<ACFGetClassFactoryProc>(dlsym(lib, "ACFGetClassFactory"));
    ASSERT_NE(getFactory, nullptr);
    IACFClassFactory* factory = nullptr;
    ASSERT_EQ(getFactory(nullptr, AAX_eProcedure_EffectParameters, &factory), AAX_SUCCESS);
    constexpr int kThreads = 16;
    AAX_IACFEffectParameters* made[kThreads] = {};
    AAX_Result results[kThreads] = {};
    Race<kThreads>([&](int t) {
      results[t] = factory->CreateInstance(IID_IACFEffectParameters, reinterpret_cast<void**>(&made[t]));
    });
    ExpectConstructionsDidNotOverlap(true);
    std::set<AAX_IACFEffectParameters*> distinct;
    veska::HostController controller;
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_EQ(results[t], AAX_SUCCESS);
      ASSERT_NE(made[t], nullptr);
      distinct.insert(made[t]);
      ASSERT_EQ(made[t]->Initialize(&controller), AAX_SUCCESS);
      AAX_SParameterInfo info;
      ASSERT_EQ(made[t]->GetParameterInfo("4", &info), AAX_SUCCESS);
      EXPECT_STREQ(info.name, "Release");
      EXPECT_EQ(info.defaultValue, 400);
    }
    EXPECT_EQ(distinct.size(), size_t(kThreads));
    for (AAX_IACFEffectParameters* p : made) {
      p->Uninitialize();
      p->Release();
    }
    dlclose(lib);
  }
}

// Creates an instance on another thread; false if it did not finish in time (a held lock).
bool CreatesFromAnotherThread() {
  auto f = std::async(std::launch::async, [] { return VeskaPtr(static_cast<Veska*>(MakePlug(iplug::InstanceInfo{}))); });
  if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    f.share();  // leak the stuck thread rather than hang the test run here
    return false;
  }
  return f.get() != nullptr;
}

TEST(Factory, FailedConstructionLeavesNothingAndTheLockFree) {
  NewVeska();
  const int64_t before = alloc_hooks::ThreadCount();
  NewVeska();
  const int64_t perInstance = alloc_hooks::ThreadCount() - before;
  ASSERT_GT(perInstance, 10);

  int failures = 0;
  for (int64_t n = 1;; ++n) {
    const int64_t live = alloc_hooks::Live();
    alloc_hooks::FailNthOnThisThread(n);
    Veska* v = nullptr;
    bool threw = false;
    try {
      v = static_cast<Veska*>(MakePlug(iplug::InstanceInfo{}));
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    alloc_hooks::FailNthOnThisThread(0);
    if (!threw) {
      VeskaPtr hold(v);
      break;
    }
    ++failures;
    ASSERT_EQ(alloc_hooks::Live(), live) << "allocation " << n << " failing left memory behind";
    if (n == 1 || n % 7 == 0) {
      ASSERT_TRUE(CreatesFromAnotherThread()) << "lock held after failure " << n;
    }
  }
  EXPECT_GE(failures, perInstance - 1);
  EXPECT_TRUE(CreatesFromAnotherThread());
}

class DestructionCounter : public Veska {
 public:
  explicit DestructionCounter(int* count) : Veska(iplug::InstanceInfo{}), mCount(count) {}
  ~DestructionCounter() override { ++*mCount; }

 private:
  int* mCount;
};

TEST(Lifetime, LastReleaseDestroysOnce) {
  int destroyed = 0;
  const int32_t liveBefore = CACFUnknown::LiveObjects();
  auto* host = static_cast<AAX_IACFEffectParameters*>(new DestructionCounter(&destroyed));
  EXPECT_EQ(CACFUnknown::LiveObjects(), liveBefore + 1);
  void* again = nullptr;
  ASSERT_EQ(host->QueryInterface(IID_IACFUnknown, &again), AAX_SUCCESS);
  EXPECT_EQ(again, static_cast<void*>(host));
  EXPECT_EQ(host->QueryInterface(IID_IACFEffectGUI, &again), AAX_ERROR_NO_INTERFACE);
  EXPECT_EQ(again, nullptr);
  host->AddRef();  // three references now

  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([host] { host->Release(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(host->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(CACFUnknown::LiveObjects(), liveBefore);
}

}  // namespace
