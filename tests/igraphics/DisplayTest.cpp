// Display ticks, repainting, the value bubble's placement and cycle, the corner resizer and the
// rendered frame.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "GraphicsFixtures.h"

namespace gfxtest {
namespace {

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(FixtureModule(), nullptr);
    ASSERT_NE(dlg.OpenWindow(&container), nullptr);
    g = static_cast<IGraphicsWin*>(dlg.GetUI());
    drv = static_cast<AAX_IEditorDriver*>(dlg.GetEditorDriver());
    ASSERT_NE(drv, nullptr);  // the delegate's locked driver, forwarding to g
    drv->AdvanceClock(17);  // the first tick paints everything once
    dlg.events.clear();
  }
  IControl* Ctrl(int i) { return g->GetControl(i); }
  IBubbleControl* Bubble() { return g->GetBubbleControl(); }

  OffscreenContainer container;
  TestDelegate dlg;
  IGraphicsWin* g = nullptr;
  AAX_IEditorDriver* drv = nullptr;
};

TEST_F(Display, RepaintsOnlyDirtyControlsAndNothingWhenNothingChanged) {
  EXPECT_FALSE(g->OnDisplayTick());
  dlg.SendParameterValueFromDelegate(3, 1.0, true);
  EXPECT_TRUE(g->OnDisplayTick());
  ASSERT_EQ(g->GetLastPaintedAreas().size(), 1u);
  EXPECT_EQ(g->GetLastPaintedAreas()[0], IRECT(400, 200, 559, 296));
  EXPECT_EQ(PixelAt(*g, 450, 250), FrameColor(1));
  EXPECT_FALSE(g->OnDisplayTick());

  // Hidden: its area is painted again without it; a control with an animation function is
  // painted on every tick.
  g->HideControl(3, true);
  EXPECT_TRUE(g->OnDisplayTick());
  EXPECT_EQ(PixelAt(*g, 450, 250), 0xff203040u);
  Ctrl(4)->SetAnimationFunction([](IControl*) {});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(g->OnDisplayTick());
    ASSERT_EQ(g->GetLastPaintedAreas().size(), 1u);
    EXPECT_EQ(g->GetLastPaintedAreas()[0], Ctrl(4)->GetRECT());
  }
}

TEST_F(Display, TickRunsTickFunctionThenAnimationsThenTheDirtyCheck) {
  std::vector<std::string> order;
  g->SetDisplayTickFunction([&] {
    order.push_back("tick");
    dlg.SendParameterValueFromDelegate(3, 0.0, false);
  });
  Ctrl(1)->SetAnimationFunction([&](IControl* c) {
    order.push_back("animate");
    // The animation sees the value the tick function sent, and hides the peer at once.
    order.push_back(c->GetUI()->GetControl(5)->IsDirty() ? "dirty" : "clean");
    c->GetUI()->HideControl(2, c->GetValue() == 0.0);
  });
  dlg.SendParameterValueFromDelegate(3, 1.0, true);
  g->OnDisplayTick();
  dlg.SendParameterValueFromDelegate(3, 1.0, true);
  g->OnDisplayTick();
  EXPECT_EQ(order, (std::vector<std::string>{"tick", "animate", "dirty", "tick", "animate", "dirty"}));
  EXPECT_TRUE(Ctrl(4)->IsHidden());
  EXPECT_EQ(g->GetMouseControl(305, 105), g->GetBackgroundControl());
}

TEST_F(Display, VirtualClockRunsSixtyTicksASecond) {
  int ticks = 0;
  g->SetDisplayTickFunction([&] { ++ticks; });
  drv->AdvanceClock(1000);  // 17 -> 1017 ms
  EXPECT_EQ(ticks, 60);
  drv->AdvanceClock(16);  // tick 62 falls due at 1033.3 ms
  EXPECT_EQ(ticks, 60);
  drv->AdvanceClock(1);
  EXPECT_EQ(ticks, 61);
  EXPECT_EQ(drv->PumpEvents(10, nullptr), AAX_ERROR_UNSUPPORTED);
  EXPECT_EQ(drv->AdvanceClock(-1), AAX_ERROR_INVALID_ARGUMENT);
}

TEST_F(Display, BubblePlacementAboveBelowRightAndLeft) {
  IControl* knob = Ctrl(3);  // (113, 300)-(153, 340)
  auto* b = Bubble();
  ASSERT_NE(b, nullptr);
  // "0.00" is narrower than the minimum box: the box is the minimum 50 x 20 plus padding.
  IRECT measured;
  g->MeasureText(DEFAULT_TEXT, "0.00", measured);
  ASSERT_GT(measured.W(), 0.f);
  ASSERT_LT(measured.W(), 50.f);
  g->ShowBubbleControl(knob, 133, 300, "0.00", EDirection::Vertical, IRECT(0, 0, 50, 20));
  EXPECT_EQ(b->GetRECT(), IRECT(93, 260, 173, 300));
  EXPECT_EQ(b->GetMaxBounds(), IRECT(0, 0, 796, 472));

  // Near the top: below the control, top edge on its bottom edge.
  IControl* top = g->AttachControl(new IBSwitchControl(600, 10, g->LoadBitmap("SWITCH.png", 2), 2));
  g->ShowBubbleControl(top, 626, 10, "x", EDirection::Vertical, IRECT(0, 0, 50, 20));
  EXPECT_EQ(b->GetRECT(), IRECT(586, 62, 666, 102));

  // Horizontal: right of the anchor, centred on it; near the right edge, left of the control.
  g->ShowBubbleControl(knob, 153, 320, "x", EDirection::Horizontal, IRECT(0, 0, 50, 20));
  EXPECT_EQ(b->GetRECT(), IRECT(153, 300, 233, 340));
  IControl* right = g->AttachControl(new IBSwitchControl(730, 200, g->LoadBitmap("SWITCH.png", 2), 2));
  g->ShowBubbleControl(right, 782, 226, "x", EDirection::Horizontal, IRECT(0, 0, 50, 20));
  EXPECT_EQ(b->GetRECT(), IRECT(650, 206, 730, 246));

  // A long text widens the box beyond the minimum.
  g->ShowBubbleControl(knob, 133, 300, "Oversampling Off and a good deal more", EDirection::Vertical, IRECT(0, 0, 50, 20));
  EXPECT_GT(b->GetRECT().W(), 150.f);
  EXPECT_EQ(b->GetRECT().H(), 40.f);
}

TEST_F(Display, BubbleCycleFollowsTheHeldControlOnTheVirtualClock) {
  using S = IBubbleControl::EState;
  auto* b = Bubble();
  IControl* knob = Ctrl(3);
  constexpr double kTick = 1000.0 / 60.0;
  // Runs the clock 1 ms at a time until the bubble is in the state; returns the time.
  auto runUntil = [&](S state) {
    for (int i = 0; i < 5000 && b->GetState() != state; ++i) drv->AdvanceClock(1);
    EXPECT_EQ(b->GetState(), state);
    return g->GetTimeMs();
  };

  g->OnMouseDown(130, 320, IMouseMod(true));
  EXPECT_EQ(b->GetState(), S::Hidden);
  g->OnMouseDrag(130, 316, 0, -4, IMouseMod(true));  // the first drag step shows it
  const double t0 = g->GetTimeMs();
  EXPECT_EQ(b->GetState(), S::FadingIn);
  EXPECT_EQ(b->GetCaller(), knob);
  drv->AdvanceClock(101);
  EXPECT_NEAR(b->GetOpacity(), 0.95f * 0.5f, 0.95f * kTick / 200);
  const double t1 = runUntil(S::Holding);
  EXPECT_GE(t1 - t0, 200.0);
  EXPECT_LT(t1 - t0, 200.0 + kTick + 1);
  EXPECT_FLOAT_EQ(b->GetOpacity(), 0.95f);

  const std::string before = b->GetText();
  g->OnMouseDrag(130, 312, 0, -4, IMouseMod(true));
  EXPECT_NE(b->GetText(), before);
  drv->AdvanceClock(3000);  // held: it stays
  EXPECT_EQ(b->GetState(), S::Holding);
  g->OnMouseUp(130, 312, IMouseMod(true));
  const double released = g->GetTimeMs();
  const double t2 = runUntil(S::FadingOut);
  // At the first look after the release: 1000 ms after the fade-in, then every 200 ms.
  EXPECT_GT(t2, released);
  EXPECT_LT(t2 - released, 200.0 + kTick + 1);
  EXPECT_LT(std::fmod(t2 - t1 - 1000.0, 200.0), kTick + 1);

  drv->AdvanceClock(100);
  EXPECT_LT(b->GetOpacity(), 0.6f);
  // A change while fading out only replaces the text; it does not stop the fade.
  g->OnMouseWheel(130, 320, IMouseMod(), 1.f);
  EXPECT_EQ(b->GetState(), S::FadingOut);
  const double t3 = runUntil(S::Hidden);
  EXPECT_GE(t3 - t2, 200.0);
  EXPECT_LT(t3 - t2, 200.0 + kTick + 1);
  EXPECT_EQ(b->GetOpacity(), 0.f);
}

TEST_F(Display, WheelStepsShowOneWholeCycle) {
  auto* b = Bubble();
  double shownAt = 0, hiddenAt = 0;
  g->OnMouseWheel(130, 320, IMouseMod(), 1.f);
  shownAt = g->GetTimeMs();
  for (int ms = 0; ms < 3000 && b->GetState() != IBubbleControl::EState::Hidden; ms += 10) {
    if (ms % 300 == 0) g->OnMouseWheel(130, 320, IMouseMod(), 1.f);
    drv->AdvanceClock(10);
    hiddenAt = g->GetTimeMs();
  }
  // 200 in, 1000 hold, 200 out, each step at the first tick after its time.
  EXPECT_GE(hiddenAt - shownAt, 1400.0);
  EXPECT_LE(hiddenAt - shownAt, 1400.0 + 3 * 17 + 10);
  EXPECT_NEAR(Ctrl(3)->GetValue(), 0.01 * 6, 0.0101);
}

TEST_F(Display, BubbleDrawsWhiteBoxBlackOutlineAndText) {
  auto* b = Bubble();
  EXPECT_EQ(b->GetFillColor(), COLOR_WHITE);
  EXPECT_EQ(b->GetStrokeColor(), COLOR_BLACK);
  EXPECT_EQ(b->GetRoundness(), 5.f);
  g->ShowBubbleControl(Ctrl(3), 133, 300, "88.8 dB", EDirection::Vertical, IRECT(0, 0, 50, 20));
  drv->AdvanceClock(250);
  const uint32_t fill = PixelAt(*g, 100, 265);  // inside the box, away from the text
  EXPECT_GT((fill >> 16) & 0xff, 230u);
  // The outline: a dark pixel on each edge of the box, between the white inside and the
  // background outside.
  const IRECT box = b->GetRECT();
  auto red = [&](float x, float y) { return (PixelAt(*g, int(x), int(y)) >> 16) & 0xff; };
  const float midY = box.MH(), midX = box.MW() + 8.f;  // off the text
  for (auto edge : {std::make_pair(box.L, midY), std::make_pair(box.R - 1.f, midY)}) {
    SCOPED_TRACE(edge.first);
    EXPECT_LT(red(edge.first, edge.second), 40u);
  }
  for (float y : {box.T, box.B - 1.f}) {
    SCOPED_TRACE(y);
    EXPECT_LT(red(midX + 20.f, y), 40u);
  }
  EXPECT_GT(red(box.L + 3.f, midY - 8.f), 230u);
  EXPECT_EQ(PixelAt(*g, int(box.L) - 2, int(midY)), 0xff203040u);
  EXPECT_EQ(PixelAt(*g, int(box.R) + 1, int(midY)), 0xff203040u);
  int dark = 0;
  for (int x = 110; x < 156; ++x)
    for (int y = 272; y < 288; ++y) dark += ((PixelAt(*g, x, y) >> 8) & 0xff) < 100;
  EXPECT_GT(dark, 20);  // glyphs
  // Gone again once hidden: the background shows.
  drv->AdvanceClock(1500);
  EXPECT_EQ(b->GetState(), IBubbleControl::EState::Hidden);
  EXPECT_EQ(PixelAt(*g, 100, 265), 0xff203040u);
  // Moved while showing: nothing of it stays at its old place.
  g->ShowBubbleControl(Ctrl(3), 133, 300, "88.8 dB", EDirection::Vertical, IRECT(0, 0, 50, 20));
  drv->AdvanceClock(250);
  EXPECT_GT((PixelAt(*g, 100, 265) >> 16) & 0xff, 230u);
  g->ShowBubbleControl(Ctrl(3), 153, 320, "88.8 dB", EDirection::Horizontal, IRECT(0, 0, 50, 20));
  ASSERT_FALSE(b->GetRECT().Contains(100, 265));
  drv->AdvanceClock(17);
  EXPECT_EQ(b->GetState(), IBubbleControl::EState::Holding);
  EXPECT_EQ(PixelAt(*g, 100, 265), 0xff203040u);
}

TEST_F(Display, ResizerScalesByTheSmallerRatioWithinBoundsAndDoubleClickRestores) {
  ICornerResizerControl* r = g->GetCornerResizer();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetRECT(), IRECT(777, 453, 795, 471));
  EXPECT_EQ(r->GetInitialBounds(), IRECT(0, 0, 796, 472));

  drv->MouseMove(786, 462, 0);
  EXPECT_EQ(g->GetMouseCursor(), ECursor::SIZENWSE);
  EXPECT_EQ(r->GetCurrentColor(), COLOR_BLACK);
  drv->MouseDown(786, 462, 0);
  EXPECT_TRUE(r->IsDragging());
  drv->MouseDrag(786 * 2, 462 * 3, 0);
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 2.f);
  EXPECT_EQ(g->PixelWidth(), 1592);
  EXPECT_EQ(dlg.viewWidth, 1592);
  EXPECT_EQ(dlg.viewHeight, 944);
  drv->MouseDrag(786 * 3, 462 * 3, 0);
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 2.f);
  drv->MouseDrag(786 * 0.75f, 462 * 0.9f, 0);
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 0.75f);
  drv->MouseDrag(100, 100, 0);
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 0.5f);
  drv->MouseUp(100, 100, 0);
  EXPECT_EQ(g->Width(), 796);
  EXPECT_EQ(g->Height(), 472);
  EXPECT_EQ(r->GetRECT(), IRECT(777, 453, 795, 471));
  // Resizing never lays out again: the same controls.
  IControl* first = Ctrl(1);
  drv->MouseDown(393, 231, 0);
  drv->MouseUp(393, 231, 0);
  drv->MouseDoubleClick(393, 231, 0);
  drv->MouseUp(393, 231, 0);
  EXPECT_FLOAT_EQ(g->GetDrawScale(), 1.f);
  EXPECT_EQ(g->PixelWidth(), 796);
  EXPECT_EQ(Ctrl(1), first);
  EXPECT_EQ(dlg.layouts, 1);
  drv->MouseMove(10, 10, 0);
  EXPECT_EQ(g->GetMouseCursor(), ECursor::ARROW);
  EXPECT_EQ(r->GetCurrentColor(), COLOR_TRANSLUCENT);
}

std::vector<unsigned char> RenderFixture(float scale, int pressX = -1) {
  TestDelegate dlg;
  OffscreenContainer container;
  dlg.mRememberedWidth = 796;
  dlg.mRememberedHeight = 472;
  dlg.mRememberedScale = scale;
  dlg.OpenWindow(&container);
  auto* drv = static_cast<AAX_IEditorDriver*>(dlg.GetEditorDriver());
  if (pressX >= 0) {
    drv->MouseDown(float(pressX) * scale, 110 * scale, 0);
    drv->MouseUp(float(pressX) * scale, 110 * scale, 0);
  }
  drv->AdvanceClock(20);
  int32_t w = 0, h = 0;
  drv->GetPixelSize(&w, &h);
  std::vector<unsigned char> png;
  dlg.GetUI()->EncodePNG(png);
  dlg.CloseWindow();
  return png;
}

TEST(Frame, PNGIsTheSameAcrossRunsAndSizedByScale) {
  ASSERT_NE(FixtureModule(), nullptr);
  const auto a = RenderFixture(1.f, 110);
  const auto b = RenderFixture(1.f, 110);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, RenderFixture(1.f));
  struct Case { float scale; uint32_t w, h; };
  for (const Case& c : {Case{1.f, 796, 472}, Case{1.5f, 1194, 708}, Case{2.f, 1592, 944}}) {
    const auto png = RenderFixture(c.scale);
    ASSERT_GT(png.size(), 24u);
    auto be32 = [&](size_t at) { return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3]; };
    EXPECT_EQ(be32(16), c.w) << c.scale;
    EXPECT_EQ(be32(20), c.h) << c.scale;
  }
}

TEST_F(Display, PartialRepaintEqualsAFullOneAtFractionalScale) {
  g->Resize(796, 472, 1.5f);
  dlg.SendParameterValueFromDelegate(2, 0.5, true);
  dlg.SendParameterValueFromDelegate(3, 1.0, true);
  g->OnDisplayTick();
  const size_t n = size_t(g->GetStride()) * size_t(g->PixelHeight());
  std::vector<unsigned char> partial(g->GetPixels(), g->GetPixels() + n);
  g->DrawAll();
  EXPECT_EQ(0, std::memcmp(partial.data(), g->GetPixels(), n));
}

TEST_F(Display, EncodeFramePNGGivesTheWholeFrameOrItsSize) {
  std::vector<unsigned char> expected;
  g->EncodePNG(expected);
  int64_t size = -1;
  EXPECT_EQ(drv->EncodeFramePNG(nullptr, 0, &size), AAX_ERROR_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, int64_t(expected.size()));
  std::vector<unsigned char> bytes(size_t(size) - 1, 0xAB);
  EXPECT_EQ(drv->EncodeFramePNG(bytes.data(), size - 1, &size), AAX_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(bytes, std::vector<unsigned char>(size_t(size) - 1, 0xAB));
  bytes.resize(size_t(size));
  ASSERT_EQ(drv->EncodeFramePNG(bytes.data(), size, &size), AAX_SUCCESS);
  EXPECT_EQ(bytes, expected);
  EXPECT_NE(drv->EncodeFramePNG(bytes.data(), size, nullptr), AAX_SUCCESS);
}

}  // namespace
}  // namespace gfxtest
