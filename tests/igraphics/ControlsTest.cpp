// The layer's rules on small fixtures: rectangles and frames, images, hit testing, switches,
// knobs, the host's chance at a press and the gesture around every edit.
#include <cmath>

#include "GraphicsFixtures.h"
#include "IGraphicsResources.h"
#include "IPlugEmbeddedResources.h"

namespace gfxtest {
namespace {

// Opens the editor on an offscreen container and clears the events recorded while opening, so each
// test sees only its own.
class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(FixtureModule(), nullptr);
    OffscreenContainer container;
    ASSERT_NE(dlg.OpenWindow(&container), nullptr);
    g = static_cast<IGraphicsWin*>(dlg.GetUI());
    dlg.events.clear();
  }
  IControl* Ctrl(int i) { return g->GetControl(i); }
  // A press and release at one point; by default this is a plain left-button press.
  void Click(float x, float y, IMouseMod mod = IMouseMod(true)) {
    g->OnMouseDown(x, y, mod);
    g->OnMouseUp(x, y, mod);
  }

  TestDelegate dlg;
  IGraphicsWin* g = nullptr;
};

TEST(FrameRule, NearestFrameHalfGoesUpAndEndsClip) {
  struct Case { double v; int n; int frame; };
  // Halves round up and values clip to the ends. 0.5 of 61 frames is 0.5 × 60 = 30, and 3/7 × 60 =
  // 25.7 gives 26. 0.7 × 80 = 56, 1.02 clips to 80 and -0.1 to 0, while one frame or NaN gives 0.
  const Case cases[] = {
      {0.0, 2, 0}, {1.0, 2, 1}, {0.49, 2, 0}, {0.5, 2, 1},
      {0.5, 61, 30}, {3.0 / 7.0, 61, 26}, {1.0, 61, 60},
      {0.25, 81, 20}, {0.7, 81, 56}, {1.02, 81, 80}, {-0.1, 81, 0},
      {0.7, 1, 0}, {std::nan(""), 81, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IBitmapControl::FrameForValue(c.v, c.n), c.frame) << "v=" << c.v << " n=" << c.n;
}

TEST(Bitmaps, SizesAtScaleOneAreHalvedAndFramesDivideThem) {
  TestDelegate dlg;
  auto g = MakeOffscreen(dlg);
  const IBitmap knob = g->LoadBitmap("KNOBS.png", 61);
  EXPECT_EQ(knob.W(), 40);
  // The 61 frames are stacked: the height is 61 frames of 40 units each, half the image's pixel
  // size at scale 2.
  EXPECT_EQ(knob.H(), 61 * 40);
  EXPECT_EQ(knob.FH(), 40);
  EXPECT_EQ(knob.GetScale(), 2);
  const IBitmap odd = g->LoadBitmap("odd.png", 1);  // 41 x 61 pixels: rounded down
  EXPECT_EQ(odd.W(), 20);
  EXPECT_EQ(odd.H(), 30);
  // The third argument lays the 4 frames side by side, so FW divides the width instead of the
  // height.
  const IBitmap wide = g->LoadBitmap("WIDE.png", 4, true);
  EXPECT_EQ(wide.FW(), 15);
  EXPECT_EQ(wide.FH(), 10);

  IBitmapControl c(322, 76, g->LoadBitmap("BIG.png", 2), 3);
  // The rectangle is the origin plus one frame: 481 - 322 = 159 wide and 172 - 76 = 96 high, one
  // of the two stacked frames.
  EXPECT_EQ(c.GetRECT(), IRECT(322, 76, 481, 172));
}

TEST(Bitmaps, MissingOrBrokenImagesAreEmptyAndDrawNothing) {
  TestDelegate dlg;
  auto g = MakeOffscreen(dlg);
  for (const char* name : {"NOPE.png", "CORRUPT.png"}) {
    const IBitmap b = g->LoadBitmap(name, 3);
    EXPECT_FALSE(b.IsValid()) << name;
    EXPECT_EQ(b.W(), 0);
    // A failed image keeps the requested frame count but has zero size, so the switch's rectangle
    // below collapses to its origin.
    EXPECT_EQ(b.N(), 3);
  }
  g->AttachBackground("NOPE.png");
  g->AttachControl(new IBSwitchControl(10, 10, g->LoadBitmap("NOPE.png", 2), 0));
  g->DrawAll();
  // 0xff000000 is opaque black: neither the missing background nor the switch painted anything
  // there.
  EXPECT_EQ(PixelAt(*g, 10, 10), 0xff000000u);
  EXPECT_EQ(g->GetControl(1)->GetRECT(), IRECT(10, 10, 10, 10));
}

TEST(Bitmaps, DecodedPixelsArePremultipliedToTheNearestLevel) {
  TestDelegate dlg;
  auto g = MakeOffscreen(dlg);
  // Straight RGBA in; copied out unblended at one pixel a unit, each pixel as cairo holds it.
  const std::vector<unsigned char> rgba = {201, 17, 90, 128, 3, 130, 201, 51, 12, 34, 56, 255, 200, 100, 50, 0};
  const std::vector<unsigned char> png = PNGFromRGBA(4, 1, rgba);
  const IBitmap b = g->LoadBitmapFromMemory("", png.data(), int(png.size()));
  ASSERT_TRUE(b.IsValid());
  const IBlend copy(EBlend::Clobber);
  g->DrawBitmap(b, IRECT(10, 20, 14, 21), 0, &copy);
  // 201 x 128 / 255 = 100.9 and 17 x 128 / 255 = 8.5 go up; 3 x 51 / 255 = 0.6 as well.
  const uint32_t expected[] = {0x8065092Du, 0x33011A28u, 0xFF0C2238u, 0x00000000u};
  // Pixels read as 0xAARRGGBB. The opaque third pixel is unchanged, and the fully transparent
  // fourth is all zeros whatever its colour.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(*g, 10 + x, 20), expected[x]) << x;
}

TEST(Resources, NamesLookupAndTheProgramWithoutHandle) {
  // Names are upper-cased, and scale 2 inserts @2X before the extension.
  EXPECT_EQ(EmbeddedResourceName("BG.png", 2), "BG@2X.PNG");
  EXPECT_EQ(EmbeddedResourceName("Roboto-Regular.ttf"), "ROBOTO-REGULAR.TTF");
  const unsigned char* data = nullptr;
  size_t size = 0;
  EXPECT_TRUE(FindEmbeddedResource(FixtureModule(), "SWITCH@2X.PNG", &data, &size));
  EXPECT_GT(size, 0u);
  EXPECT_FALSE(FindEmbeddedResource(FixtureModule(), "SWITCH.PNG", &data, &size));
  // Without a handle only the program itself is searched, and it exports no table.
  EXPECT_FALSE(FindEmbeddedResource(nullptr, "SWITCH@2X.PNG", &data, &size));
  TestDelegate dlg;
  IGraphicsWin g(dlg, 796, 472, 60, 1.f);
  // Without a module handle the editor finds neither images nor fonts until SetWinModuleHandle
  // points it at the fixture.
  EXPECT_FALSE(g.LoadBitmap("SWITCH.png", 2).IsValid());
  EXPECT_FALSE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  g.SetWinModuleHandle(FixtureModule());
  EXPECT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
}

TEST(Resources, TheTableLinkedIntoAModuleIsFoundThroughItsOwnHandle) {
  // This program links the plug-in's own table when the plug-in's resources are built.
  if (&iplug_embedded_resources == nullptr || &iplug_embedded_resource_count == nullptr)
    GTEST_SKIP() << "no resource table linked into this program";
  ASSERT_GT(iplug_embedded_resource_count, 0);
  // Taken from the address of FrameColor, and required to differ from the fixture module.
  void* self = GetModuleHandleForAddress(reinterpret_cast<const void*>(&FrameColor));
  ASSERT_NE(self, nullptr);
  EXPECT_NE(self, FixtureModule());
  const unsigned char* data = nullptr;
  size_t size = 0;
  EXPECT_TRUE(FindEmbeddedResource(self, iplug_embedded_resources[0].name, &data, &size));
  // Same pointer, not just the same bytes: the lookup hands back the table's own storage.
  EXPECT_EQ(data, iplug_embedded_resources[0].data);
  EXPECT_FALSE(FindEmbeddedResource(FixtureModule(), iplug_embedded_resources[0].name, &data, &size) &&
               data == iplug_embedded_resources[0].data);
}

TEST_F(Editor, HitTestFromTheEndPassesOverHiddenAndPutsResizerFirst) {
  EXPECT_EQ(g->GetMouseControl(120, 120), Ctrl(1));
  EXPECT_EQ(g->GetMouseControl(5, 5), g->GetBackgroundControl());
  EXPECT_EQ(g->GetMouseControl(152, 120), g->GetBackgroundControl());  // R is outside
  // An overlapping control attached later wins; hidden, it lets the press through.
  IControl* over = g->AttachControl(new IBSwitchControl(110, 110, g->LoadBitmap("THREE.png", 3), 2));
  EXPECT_EQ(g->GetMouseControl(115, 115), over);
  // HideControl takes a parameter index and hides both the new switch and Ctrl(4), which share
  // parameter 2.
  g->HideControl(2, true);
  EXPECT_TRUE(over->IsHidden());
  EXPECT_EQ(g->GetMouseControl(115, 115), Ctrl(1));
  IControl* under = g->AttachControl(new IBSwitchControl(770, 450, g->LoadBitmap("SWITCH.png", 2), 3));
  // The corner resizer wins over a control attached after it, but only inside its corner: (771,
  // 451) still reaches the switch.
  EXPECT_EQ(g->GetMouseControl(790, 465), static_cast<IControl*>(g->GetCornerResizer()));
  EXPECT_EQ(g->GetMouseControl(771, 451), under);
}

TEST_F(Editor, HiddenControlTakesNoPressButStillTakesDelegateValues) {
  g->HideControl(2, true);
  Click(305, 105);
  EXPECT_EQ(Ctrl(4)->GetValue(), 0.0);
  // A delegate value reaches a hidden control and starts no gesture, so no events are recorded.
  dlg.SendParameterValueFromDelegate(2, 0.5, true);
  EXPECT_EQ(Ctrl(4)->GetValue(), 0.5);
  EXPECT_TRUE(dlg.events.empty());
}

TEST_F(Editor, SwitchStepsWrapsAndUpdatesItsPeerWithAGesture) {
  Click(110, 110);
  EXPECT_EQ(Ctrl(1)->GetValue(), 1.0);
  // Ctrl(2) shares parameter 0, so the press on Ctrl(1) sets it too, inside one begin, value, end
  // gesture.
  EXPECT_EQ(Ctrl(2)->GetValue(), 1.0);  // same parameter
  EXPECT_EQ((dlg.events), (std::vector<Event>{{"begin", 0, 0}, {"value", 0, 1.0}, {"end", 0, 0}}));
  Click(210, 110);
  // A press on the peer steps the shared value past the last of its two frames, back to 0.
  EXPECT_EQ(Ctrl(1)->GetValue(), 0.0);

  // Three frames: 0, 0.5, 1, then back to 0.
  std::vector<double> seen;
  // Each press adds 1 / (3 - 1) = 0.5 and wraps after 1.
  for (int i = 0; i < 4; ++i) {
    Click(305, 105);
    seen.push_back(Ctrl(4)->GetValue());
  }
  EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 0.0, 0.5}));

  // A double click steps twice; drags and the wheel do nothing.
  IControl* s = Ctrl(1);
  g->OnMouseDown(110, 110, IMouseMod(true));
  g->OnMouseUp(110, 110, IMouseMod(true));
  g->OnMouseDblClick(110, 110, IMouseMod(true));
  g->OnMouseDrag(110, 90, 0, -20, IMouseMod(true));
  g->OnMouseUp(110, 90, IMouseMod(true));
  g->OnMouseWheel(110, 110, IMouseMod(), 1.f);
  // The press and release step 0 to 1, and the double click steps back to 0; the drag and the
  // wheel leave it there.
  EXPECT_EQ(s->GetValue(), 0.0);
}

TEST_F(Editor, HostTakingThePressAndRightClicksChangeNothing) {
  dlg.hostTakes = true;
  // The host takes the press with Shift and Control as its modifiers; no control is captured, so
  // the drag and release change nothing.
  g->OnMouseDown(110, 110, IMouseMod(true, false, true, true));
  EXPECT_EQ(dlg.lastHostModifiers, AAX_eModifiers_Shift | AAX_eModifiers_Control);
  g->OnMouseDrag(110, 50, 0, -60, IMouseMod(true));
  g->OnMouseUp(110, 50, IMouseMod(true));
  EXPECT_EQ(Ctrl(1)->GetValue(), 0.0);
  EXPECT_EQ(g->GetCapturedControl(), nullptr);
  EXPECT_EQ((dlg.events), (std::vector<Event>{{"take", 0, 0}}));

  dlg.hostTakes = false;
  dlg.events.clear();
  // Right clicks at (110, 110), (130, 310), (305, 110) and (450, 250); none of them sends an event
  // or changes a value.
  for (float x : {110.f, 130.f, 305.f, 450.f}) Click(x, x < 400 ? (x == 130.f ? 310.f : 110.f) : 250.f, IMouseMod(false, true));
  EXPECT_TRUE(dlg.events.empty());
  EXPECT_EQ(Ctrl(1)->GetValue(), 0.0);
  EXPECT_EQ(Ctrl(4)->GetValue(), 0.0);
}

TEST_F(Editor, KnobDragGearingClipAndImmediateTurnBack) {
  IControl* knob = Ctrl(3);  // 40 units high, gearing 4: the whole range in 160 units
  int actions = 0;
  auto show = knob->GetActionFunction();
  knob->SetActionFunction([&](IControl* c) { ++actions; show(c); });

  g->OnMouseDown(130, 320, IMouseMod(true));
  EXPECT_TRUE(g->IsCursorHidden());
  g->OnMouseUp(130, 320, IMouseMod(true));
  EXPECT_EQ(actions, 0);  // a click without movement changes nothing

  g->OnMouseDown(130, 320, IMouseMod(true));
  g->OnMouseDrag(130, 280, 0, -40, IMouseMod(true));
  // 40 units up out of the 160 for the whole range: 40 / 160 = 0.25.
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.25);
  g->OnMouseDrag(130, 276, 0, -40, IMouseMod(true, false, true));  // Shift: ten times finer
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.275);
  g->OnMouseDrag(130, 276, 0, -40, IMouseMod(true, false, false, true));  // Ctrl too
  // Control also divides the 40-unit step by ten, adding another 0.025 for 0.3.
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.3);
  g->OnMouseDrag(130, 276, 5, 0, IMouseMod(true));  // no vertical movement
  // The sideways drag calls no action, so only the three moves are counted.
  EXPECT_EQ(actions, 3);
  g->OnMouseDrag(130, -500, 0, -500, IMouseMod(true));
  EXPECT_EQ(knob->GetValue(), 1.0);
  g->OnMouseDrag(130, -504, 0, 4, IMouseMod(true));  // back down answers at once
  // The overshoot past 1 is not kept: after 500 units up, 4 units down take 4 / 160 = 0.025 off at
  // once.
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.975);
  g->OnMouseUp(130, -504, IMouseMod(true));
  EXPECT_FALSE(g->IsCursorHidden());
  float cx = 0, cy = 0;
  ASSERT_TRUE(g->GetLastCursorMove(cx, cy));
  EXPECT_EQ(cx, 130.f);
  // After release the cursor returns to the press point, not to where the drag ended.
  EXPECT_EQ(cy, 320.f);

  // One gesture per press, every step's value inside it.
  ASSERT_GE(dlg.events.size(), 2u);
  const size_t n = dlg.events.size();
  EXPECT_EQ(dlg.events[n - 1], (Event{"end", 1, 0}));
  int begins = 0;
  for (const Event& e : dlg.events) begins += e.what == "begin";
  // One gesture per press: the first press, which changed nothing, still made one.
  EXPECT_EQ(begins, 2);
  EXPECT_DOUBLE_EQ(dlg.GetParam(1)->Value(), 0.975);
}

TEST_F(Editor, KnobWheelStepsAndDoubleClickDoesNothingMore) {
  IControl* knob = Ctrl(3);
  g->OnMouseWheel(130, 320, IMouseMod(), 1.f);
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.01);
  g->OnMouseWheel(130, 320, IMouseMod(false, false, true), 1.f);
  // With Shift a notch is 0.001, and with Control too, so the Control notch down returns to 0.01.
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.011);
  g->OnMouseWheel(130, 320, IMouseMod(false, false, false, true), -1.f);
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.01);
  for (int i = 0; i < 3; ++i) g->OnMouseWheel(130, 320, IMouseMod(), -1.f);
  // Three notches down from 0.01 clip at 0; each notch is its own begin, value, end gesture.
  EXPECT_EQ(knob->GetValue(), 0.0);
  EXPECT_EQ(dlg.events[0], (Event{"begin", 1, 0}));
  EXPECT_EQ(dlg.events[1], (Event{"value", 1, 0.01}));
  EXPECT_EQ(dlg.events[2], (Event{"end", 1, 0}));

  knob->SetValue(0.5);
  g->OnMouseDown(130, 320, IMouseMod(true));
  g->OnMouseUp(130, 320, IMouseMod(true));
  g->OnMouseDblClick(130, 320, IMouseMod(true));
  g->OnMouseUp(130, 320, IMouseMod(true));
  // Presses and double clicks leave the knob's value alone.
  EXPECT_EQ(knob->GetValue(), 0.5);
}

TEST_F(Editor, MouseOverNoticesSkipTheBackgroundAndMarkForRedraw) {
  g->OnDisplayTick();
  g->OnMouseOver(110, 110, IMouseMod());
  EXPECT_TRUE(Ctrl(1)->GetMouseIsOver());
  EXPECT_TRUE(Ctrl(1)->IsDirty());
  g->OnMouseOver(5, 5, IMouseMod());
  EXPECT_FALSE(Ctrl(1)->GetMouseIsOver());
  // The background never receives the mouse-over flag, even at a point only it covers.
  EXPECT_FALSE(g->GetBackgroundControl()->GetMouseIsOver());
  g->EnableMouseOver(false);
  g->OnMouseOver(110, 110, IMouseMod());
  EXPECT_FALSE(Ctrl(1)->GetMouseIsOver());
  g->OnMouseOver(786, 462, IMouseMod());  // the resizer hears of it in any case
  // With notices off, controls stop hearing about the pointer, but the corner resizer still does.
  EXPECT_TRUE(g->GetCornerResizer()->GetMouseIsOver());
}

TEST_F(Editor, DriverTakesWindowPixelsAndHostModifiers) {
  // At scale 2 the driver's window pixels are halved into editor units.
  g->Resize(796, 472, 2.f);
  AAX_IEditorDriver* drv = g;
  drv->MouseDown(260, 640, AAX_eModifiers_Control);  // (130, 320) in editor units
  EXPECT_EQ(g->GetCapturedControl(), Ctrl(3));
  drv->MouseDrag(260, 560, AAX_eModifiers_Control);  // 40 units up, ten times finer
  // 40 / 160 / 10 = 0.025.
  EXPECT_DOUBLE_EQ(Ctrl(3)->GetValue(), 0.025);
  drv->MouseUp(260, 560, 0);
  drv->MouseDown(220, 220, AAX_eModifiers_SecondaryButton);  // a right click on a switch
  drv->MouseUp(220, 220, AAX_eModifiers_SecondaryButton);
  // The secondary button makes these right clicks, so the switch stays at 0.
  EXPECT_EQ(Ctrl(1)->GetValue(), 0.0);
  int32_t w = 0, h = 0;
  drv->GetPixelSize(&w, &h);
  // The pixel size is the editor size times the scale: 796 × 2 = 1592 and 472 × 2 = 944.
  EXPECT_EQ(w, 1592);
  EXPECT_EQ(h, 944);
  EXPECT_EQ(drv->GetNativeWindow(), 0u);
}

TEST_F(Editor, DelegateValuesSkipTheHeldControlAndEqualValues) {
  g->OnDisplayTick();
  IControl* knob = Ctrl(3);
  int actions = 0;
  knob->SetActionFunction([&](IControl*) { ++actions; });
  dlg.SendParameterValueFromDelegate(1, 0.0, true);
  // A delegate value equal to the current one does not mark the control for redraw.
  EXPECT_FALSE(knob->IsDirty());
  dlg.SendParameterValueFromDelegate(1, 0.4, true);
  EXPECT_EQ(knob->GetValue(), 0.4);
  EXPECT_TRUE(knob->IsDirty());
  g->OnMouseDown(130, 320, IMouseMod(true));
  dlg.SendParameterValueFromDelegate(1, 0.9, true);
  // While the knob is held, delegate values skip it; the same value sent after release is applied.
  EXPECT_EQ(knob->GetValue(), 0.4);
  g->OnMouseUp(130, 320, IMouseMod(true));
  dlg.SendParameterValueFromDelegate(1, 0.9, true);
  EXPECT_EQ(knob->GetValue(), 0.9);
  // Not normalised: converted and clipped through the parameter.
  dlg.SendParameterValueFromDelegate(3, 1.7, false);
  // 1.7 goes through the parameter's conversion and is clipped to the normalised maximum of 1.
  EXPECT_EQ(Ctrl(5)->GetValue(), 1.0);
  EXPECT_EQ(actions, 0);
  // The press without a drag left only its begin and end.
  EXPECT_TRUE(dlg.events.size() == 2u);  // only the press's gesture
}

}  // namespace
}  // namespace gfxtest
