// Small fixtures for the graphics layer: a delegate that records what reaches it, generated
// image strips in a loadable module, and an offscreen editor built on them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AAX_Interfaces.h"
#include "IControls.h"
#include "IGraphicsEditorDelegate.h"
#include "IGraphicsWin.h"

namespace gfxtest {

using namespace iplug::igraphics;

// Frame k of every strip is filled with this colour, opaque, so frames can be told apart.
uint32_t FrameColor(int frame);

// A PNG strip of nFrames frames, each fw x fh pixels, stacked vertically (or side by side).
std::vector<unsigned char> MakeStripPNG(int fw, int fh, int nFrames, bool horizontal = false);

// A PNG of w x h pixels given as straight RGBA, row by row.
std::vector<unsigned char> PNGFromRGBA(int w, int h, const std::vector<unsigned char>& rgba);

// The fixture module's handle, with "STRIP@2X.PNG" (3 frames of 40 x 20 px), "ODD@2X.PNG"
// (41 x 61 px, 1 frame), "BACK@2X.PNG" (1592 x 944, 1 frame), "KNOBS@2X.PNG" (61 frames of
// 80 x 80 px), "BIG@2X.PNG" (2 frames of 318 x 192) and "ROBOTO-REGULAR.TTF".
void* FixtureModule();

struct Event {
  std::string what;  // "begin", "value", "end", "take"
  int paramIdx;
  double value;
  bool operator==(const Event& e) const { return what == e.what && paramIdx == e.paramIdx && value == e.value; }
};
std::ostream& operator<<(std::ostream& os, const Event& e);

class TestDelegate : public IGEditorDelegate {
 public:
  explicit TestDelegate(int nParams = 4);

  void BeginInformHostOfParamChangeFromUI(int paramIdx) override { events.push_back({"begin", paramIdx, 0}); }
  void EndInformHostOfParamChangeFromUI(int paramIdx) override { events.push_back({"end", paramIdx, 0}); }
  void SendParameterValueFromUI(int paramIdx, double normalized) override {
    events.push_back({"value", paramIdx, normalized});
    if (auto* p = GetParam(paramIdx)) p->SetNormalized(normalized);
  }
  bool HostTakesMouseDown(int paramIdx, uint32_t modifiers) override {
    lastHostModifiers = modifiers;
    if (!hostTakes) return false;
    events.push_back({"take", paramIdx, 0});
    return true;
  }
  void EditorResizeFromUI(int w, int h) override { viewWidth = w; viewHeight = h; }

  std::vector<Event> events;
  bool hostTakes = false;
  uint32_t lastHostModifiers = 0;
  int viewWidth = 0, viewHeight = 0;
  int graphicsMade = 0, layouts = 0;
};

// An offscreen container.
class OffscreenContainer : public AAX_IViewContainer {
 public:
  int32_t GetType() const override { return AAX_eViewContainer_Offscreen; }
  void* GetPtr() const override { return nullptr; }
  AAX_Result SetViewSize(AAX_Point) override { return AAX_SUCCESS; }
  AAX_Result HandleParameterMouseDown(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Result HandleParameterMouseDrag(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Result HandleParameterMouseUp(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
};

// A graphics object on the fixture module, open offscreen, with no controls.
std::unique_ptr<IGraphicsWin> MakeOffscreen(TestDelegate& dlg, int w = 796, int h = 472, float scale = 1.f);

// A small editor like the product's: background, two switches on parameter 0, a knob on
// parameter 1, a 3-frame switch on parameter 2, a bitmap control on parameter 3, resizer, bubble.
void LayoutFixture(IGraphics* g);

// Reads a pixel of the surface as 0xAARRGGBB, at pixel coordinates.
uint32_t PixelAt(const IGraphics& g, int x, int y);

}  // namespace gfxtest
