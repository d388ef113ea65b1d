// The threads of a workstation at once: the audio thread rendering while automation, state
// saves and restores (and an editor) run on others. Races show under ThreadSanitizer; the render
// thread is checked for allocations, locks, waits and system calls in the normal build.
#include <atomic>
#include <chrono>
#include <thread>

#include "AAX_EditorDriver.h"
#include "Reliability.h"
#include "StartGate.h"

namespace rel {
namespace {

// The host's UI thread: opens the editor, drives its controls with the mouse and its display
// ticks with the clock, tells it of host changes, and closes it again, until told to stop.
void DriveEditor(th::Plugin& plugin, th::Instance& inst, std::atomic<bool>& stop, std::atomic<int>& cycles,
                 std::atomic<int>& failures) {
  IACFClassFactory* factory = plugin.EditorFactory();
  void* object = nullptr;
  if (!factory || factory->CreateInstance(IID_IACFEffectGUI, &object) != AAX_SUCCESS || !object) {
    ++failures;
    return;
  }
  auto* gui = static_cast<AAX_IACFEffectGUI*>(object);
  if (gui->Initialize(inst.fx()) != AAX_SUCCESS) ++failures;
  th::OffscreenView view;
  th::Noise noise(5);
  while (!stop.load(std::memory_order_relaxed)) {
    if (gui->SetViewContainer(&view) != AAX_SUCCESS) ++failures;
    void* d = nullptr;
    if (gui->QueryInterface(IID_AAX_IEditorDriver, &d) == AAX_SUCCESS && d) {
      auto* driver = static_cast<AAX_IEditorDriver*>(d);
      int32_t w = 0, h = 0;
      driver->GetPixelSize(&w, &h);
      // Presses, drags and wheel turns over a grid across the window: knobs, switches, the
      // resizer and the background alike; display ticks between them.
      for (int i = 0; i < 24 && !stop.load(std::memory_order_relaxed); ++i) {
        const float x = w * (0.08f + 0.84f * float(i % 6) / 5.f), y = h * (0.15f + 0.7f * float(i / 6) / 3.f);
        driver->MouseDown(x, y, 0);
        driver->MouseDrag(x, y - 20.f * float(noise.Uniform()), 0);
        driver->AdvanceClock(17);
        driver->MouseUp(x, y, 0);
        driver->MouseWheel(x, y, 1.f, 0);
        gui->ParameterUpdated(kHostIDs[i % 9]);
        driver->AdvanceClock(17);
      }
      driver->AdvanceClock(1500);  // bubbles fade, the needle follows the meter
    }
    if (gui->SetViewContainer(nullptr) != AAX_SUCCESS) ++failures;
    ++cycles;
  }
  gui->Uninitialize();
  gui->Release();
}

TEST(Threads, RenderingWhileTwoThreadsAutomateOneSavesAndRestoresAndOneDrivesTheEditorStaysCleanAndQuiet) {
  th::Plugin& plugin = LoadedPlugin();
  const bool checked = RtChecked();
  auto inst = plugin.Create();
  ASSERT_TRUE(inst) << plugin.Error();
  ASSERT_EQ(inst->Prepare(48000, 64, 2, 1, 2), AAX_SUCCESS);
  char bypassID[32] = {};
  ASSERT_EQ(inst->fx()->GetMasterBypassParameter(bypassID, sizeof bypassID), AAX_SUCCESS);

  const int blocks = Full() ? 100000 : 20000;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> changes{0}, stateOps{0};
  std::atomic<int> editorCycles{0}, editorFailures{0};
  std::atomic<bool> stopEditor{false};
  const bool withEditor = plugin.EditorFactory() != nullptr;

  auto automate = [&](uint64_t seed) {
    th::Noise noise(seed);
    while (!stop.load(std::memory_order_relaxed)) {
      for (const char* id : kHostIDs) inst->SetNormalized(id, noise.Unit());
      // The master bypass, now and then.
      inst->SetNormalized(bypassID, noise.Below(16) == 0 ? 1.0 : 0.0);
      changes.fetch_add(10, std::memory_order_relaxed);
    }
  };
  std::thread automation1(automate, 1), automation2(automate, 2);
  std::thread state([&] {
    th::Noise noise(3);
    while (!stop.load(std::memory_order_relaxed)) {
      std::vector<uint8_t> saved = inst->Save();
      EXPECT_EQ(saved.size(), veska_state::kStateBytes);
      if (noise.Below(4) == 0 && saved.size() > 20) saved.resize(20);  // short chunks restore too
      EXPECT_EQ(inst->Restore(saved), AAX_SUCCESS);
      stateOps.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::thread editor;
  if (withEditor) editor = std::thread([&] { DriveEditor(plugin, *inst, stopEditor, editorCycles, editorFailures); });

  OutputCounts counts;
  rt::Counts events;
  {
    rt::RenderThread render;
    render.Run([&] {
      th::Noise noise(4);
      std::vector<float> l(64), r(64), sc(64);
      GuardedBuffer ol(64), orr(64);
      const float* in[2] = {l.data(), r.data()};
      float* out[2] = {ol.data(), orr.data()};
      rt::Clear();
      // At least the blocks asked for, and on until the editor has been through two cycles.
      for (int b = 0; b < blocks || (withEditor && editorCycles.load() < 2 && b < 100 * blocks); ++b) {
        for (int i = 0; i < 64; ++i) {
          l[i] = float(noise.Uniform());
          r[i] = float(noise.Uniform());
          sc[i] = float(noise.Uniform());
        }
        ol.FillSentinel();
        orr.FillSentinel();
        AAX_Result result;
        {
          rt::Section section;
          result = inst->Render(in, sc.data(), out, 64);
        }
        if (result != AAX_SUCCESS) ++counts.nonFinite;
        counts.frames += 64;
        CountOutput(ol, 64, counts);
        CountOutput(orr, 64, counts);
      }
      events = rt::Snapshot();
    });
  }
  stop = true;
  stopEditor = true;
  if (editor.joinable()) editor.join();
  automation1.join();
  automation2.join();
  state.join();

  REL_FIGURE("threads: %llu blocks of 64 rendered while %llu parameter changes, %llu save/restore pairs and %d "
             "editor open/drive/close cycles ran (editor failures %d)",
             (unsigned long long)(counts.frames / 64), (unsigned long long)changes.load(),
             (unsigned long long)stateOps.load(), editorCycles.load(), editorFailures.load());
  EXPECT_EQ(editorFailures.load(), 0);
  if (withEditor) {
    EXPECT_GE(editorCycles.load(), 1);
  }
  REL_FIGURE("threads outputs: non-finite or failed %llu, subnormal %llu, unwritten %llu, written past the end %llu",
             (unsigned long long)counts.nonFinite, (unsigned long long)counts.subnormal,
             (unsigned long long)counts.unwritten, (unsigned long long)counts.pastEnd);
  EXPECT_EQ(counts.Faults(), 0u);
  if (checked) {
    REL_FIGURE("threads render thread: %s", events.Describe().c_str());
    EXPECT_EQ(events.total(), 0u) << rt::Report();
  }
}

// Hosts create instances from several threads at once (8 threads x 1,000 here); every creation
// must succeed and every release must free what it made (LeakSanitizer in the ASan build).
TEST(Threads, EightThreadsCreatingAndReleasingAThousandInstancesEach) {
  th::Plugin& plugin = LoadedPlugin();
  IACFClassFactory* factory = plugin.EffectFactory();
  ASSERT_NE(factory, nullptr);
  constexpr int kThreads = 8, kEach = 1000;
  std::atomic<int> failures{0};
  StartGate gate(kThreads);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      gate.Arrive();
      for (int i = 0; i < kEach; ++i) {
        void* object = nullptr;
        if (factory->CreateInstance(IID_IACFEffectParameters, &object) != AAX_SUCCESS || !object) {
          ++failures;
          continue;
        }
        auto* fx = static_cast<AAX_IACFEffectParameters*>(object);
        th::Controller controller;
        if (fx->Initialize(&controller) != AAX_SUCCESS) ++failures;
        // Touch it as a host does right after creation.
        int32_t count = 0;
        fx->GetNumberOfParameters(&count);
        if (count <= 0) ++failures;
        fx->Uninitialize();
        fx->Release();
      }
    });
  gate.AwaitAll();
  start = std::chrono::steady_clock::now();
  gate.Open();
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  REL_FIGURE("factory: %d threads x %d creations and releases in %.2f s (%.1f us each), failures %d", kThreads,
             kEach, seconds, 1e6 * seconds / (kThreads * kEach), failures.load());
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace rel
