// Repaint cost of the graphics layer: a full repaint of an editor with a background and a dozen
// bitmap controls, against a display tick that repaints one 159 x 96 control, at scale 1 and 2.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <memory>
#include <vector>

#include "IControls.h"
#include "IGraphicsEditorDelegate.h"
#include "IGraphicsWin.h"

namespace {

using namespace iplug::igraphics;

// There are 12 parameters, one per control that Editor attaches after the background, numbered 0
// to 11. The UI-to-host calls do nothing.
class BenchDelegate : public IGEditorDelegate {
 public:
  BenchDelegate() : IGEditorDelegate(12) {
    // The bounds are half and twice the 796 x 472 editor: 398 to 1592 wide and 236 to 944 high.
    SetSizeConstraints(398, 1592, 236, 944);
  }
  void BeginInformHostOfParamChangeFromUI(int) override {}
  void EndInformHostOfParamChangeFromUI(int) override {}
  void SendParameterValueFromUI(int, double) override {}
};

// This is the stb write callback. It appends each chunk to the vector passed as ctx.
void Append(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<unsigned char>*>(ctx);
  v->insert(v->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

// A vertical strip at scale 2 with a gradient per frame, so that scaling has work to do.
std::vector<unsigned char> Strip(int fw, int fh, int frames) {
  // Frames are stacked vertically, at 4 bytes per pixel.
  std::vector<unsigned char> rgba(size_t(fw) * size_t(fh) * size_t(frames) * 4);
  for (int y = 0; y < fh * frames; ++y)
    for (int x = 0; x < fw; ++x) {
      unsigned char* p = &rgba[(size_t(y) * size_t(fw) + size_t(x)) * 4];
      p[0] = static_cast<unsigned char>(x * 255 / fw);
      p[1] = static_cast<unsigned char>((y % fh) * 255 / fh);
      p[2] = static_cast<unsigned char>((y / fh) * 255 / frames);
      // Alpha runs from 128 to 255 along the diagonals, so most pixels are partly transparent and
      // drawing has to blend.
      p[3] = static_cast<unsigned char>(128 + (x + y) % 128);
    }
  std::vector<unsigned char> png;
  stbi_write_png_to_func(Append, &png, fw, fh * frames, 4, rgba.data(), fw * 4);
  return png;
}

struct Editor {
  BenchDelegate dlg;
  std::unique_ptr<IGraphicsWin> g;
  IControl* needle = nullptr;

  explicit Editor(float scale) {
    // The window is created at scale 1, then Resize applies the scale under test.
    g = std::make_unique<IGraphicsWin>(dlg, 796, 472, 60, 1.f);
    g->OpenWindow(nullptr);
    g->Resize(796, 472, scale);
    // These are static, so each strip is encoded once per process and shared by every Editor.
    static const auto bg = Strip(1590, 941, 1);
    static const auto knob = Strip(234, 234, 61);
    static const auto screw = Strip(80, 80, 61);
    static const auto button = Strip(104, 104, 2);
    static const auto needleStrip = Strip(318, 192, 81);
    auto load = [&](const std::vector<unsigned char>& png, int n) {
      // The final 2 marks the pixels as scale-2 artwork.
      return g->LoadBitmapFromMemory("", png.data(), int(png.size()), n, false, 2);
    };
    g->AttachControl(new IBitmapControl(0, 0, load(bg, 1)));
    const IBitmap k = load(knob, 61), s = load(screw, 61), b = load(button, 2);
    int p = 0;
    // p numbers the parameters in the order the controls are attached.
    for (float x : {20.f, 160.f, 527.f, 660.f}) g->AttachControl(new IBKnobControl(x, 310, k, p++));
    for (float y : {132.f, 182.f}) {
      g->AttachControl(new IBKnobControl(113, y, s, p++));
      g->AttachControl(new IBKnobControl(647, y, s, p++));
    }
    for (float x : {319.f, 430.f, 40.f}) g->AttachControl(new IBSwitchControl(x, 343, b, p++));
    needle = g->AttachControl(new IBitmapControl(322, 76, load(needleStrip, 81), p++));
    // One paint and one tick leave nothing dirty, so the timed loops start from a settled state.
    g->DrawAll();
    g->OnDisplayTick();
  }
};

void BM_FullRepaint(benchmark::State& state) {
  Editor e(float(state.range(0)));
  for (auto _ : state) e.g->DrawAll();
  // Subtracting 1 leaves out the background.
  state.counters["controls"] = e.g->NControls() - 1;
}

void BM_TickOneControl(benchmark::State& state) {
  Editor e(float(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    // The value cycles 1/80 up to 80/80, then 0 at i = 81. Consecutive values always differ, so
    // every tick finds the needle dirty.
    e.needle->SetValueFromDelegate((++i % 81) / 80.0);
    e.g->OnDisplayTick();
  }
  // The needle's 318 x 192 scale-2 strip is 159 x 96 at scale 1. An empty list records 0.
  state.counters["area_w"] = e.g->GetLastPaintedAreas().empty() ? 0 : e.g->GetLastPaintedAreas()[0].W();
  state.counters["area_h"] = e.g->GetLastPaintedAreas().empty() ? 0 : e.g->GetLastPaintedAreas()[0].H();
}

// Measures the bare cost of a tick with nothing to repaint.
void BM_TickNothingDirty(benchmark::State& state) {
  Editor e(float(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(e.g->OnDisplayTick());
}

// The argument is the scale, read back through state.range(0).
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickOneControl)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickNothingDirty)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
