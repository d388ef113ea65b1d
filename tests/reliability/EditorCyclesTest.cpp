// A host opens and closes an editor many times over an instance's life; each cycle must give
// back everything it took (LeakSanitizer in the ASan build) and leave a sane view size.
#include <chrono>

#include "Reliability.h"

namespace rel {
namespace {

TEST(EditorCycles, AThousandOpenAndCloseCyclesKeepTheViewSizeAndLeaveNothingBehind) {
  th::Plugin& plugin = LoadedPlugin();
  IACFClassFactory* factory = plugin.EditorFactory();
  ASSERT_NE(factory, nullptr) << "no editor creation procedure";
  auto inst = plugin.Create();
  ASSERT_TRUE(inst) << plugin.Error();

  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(IID_IACFEffectGUI, &object), AAX_SUCCESS);
  auto* gui = static_cast<AAX_IACFEffectGUI*>(object);
  ASSERT_EQ(gui->Initialize(inst->fx()), AAX_SUCCESS);

  // The images are decoded at the first opening only (they stay decoded while the instance
  // lives), so a cycle costs milliseconds: a thousand where leaks are checked, a few in the
  // everyday run. VESKA_EDITOR_CYCLES sets another count.
  const char* asked = std::getenv("VESKA_EDITOR_CYCLES");
  const int kCycles = asked && std::atoi(asked) > 0 ? std::atoi(asked) : (Full() && kAddressSanitizer ? 1000 : 20);
  th::OffscreenView view;
  int failures = 0, badSizes = 0;
  const auto& d = plugin.Description();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCycles; ++i) {
    failures += gui->SetViewContainer(&view) != AAX_SUCCESS;
    AAX_Point size;
    failures += gui->GetViewSize(&size) != AAX_SUCCESS;
    // The view is the editor's units times its scale: within the bounds at a scale of 0.5..2.
    badSizes += !(size.horz >= d.minWidth * 0.5f && size.horz <= d.maxWidth * 2.f && size.vert >= d.minHeight * 0.5f &&
                  size.vert <= d.maxHeight * 2.f);
    failures += gui->SetViewContainer(nullptr) != AAX_SUCCESS;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<uint8_t> saved = inst->Save();
  gui->Uninitialize();
  gui->Release();
  REL_FIGURE("editor: %d open/close cycles (%.1f ms each), failed calls %d, view sizes out of bounds %d", kCycles,
             1e3 * seconds / kCycles, failures, badSizes);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(badSizes, 0);
  EXPECT_EQ(saved.size(), veska_state::kStateBytes);
}

}  // namespace
}  // namespace rel
