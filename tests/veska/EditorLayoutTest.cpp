// The editor as it opens in a host: the real layout and artwork, driven through the editor
// driver as a host drives it, checked against the plug-in's parameters and the controls' frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "EditorFixture.h"
#include "StateChunk.h"

using namespace iplug::igraphics;

namespace {

// ---- Layout ------------------------------------------------------------------------------------

TEST_F(EditorFixture, LayoutBuildsTheControlListInOrder) {
  struct Row { int idx; const char* kind; IRECT rect; int param; bool action; bool animation; int frames; };
  const Row rows[] = {
      {kCtrlMeterFace, "switch", IRECT(311, 61, 492, 242), kBypass, false, false, 2},
      {kCtrlSidechain, "switch", IRECT(430, 343, 482, 395), kSidechain, false, false, 2},
      {kCtrlInputKnob, "knob", IRECT(144, 310, 261, 427), kInput, true, false, 61},
      {kCtrlOutputKnob, "knob", IRECT(527, 310, 644, 427), kOutput, true, false, 61},
      {kCtrlAttackScrew, "knob", IRECT(113, 132, 153, 172), kAttack, true, false, 61},
      {kCtrlReleaseScrew, "knob", IRECT(113, 182, 153, 222), kRelease, true, false, 61},
      {kCtrlMixScrew, "knob", IRECT(647, 132, 687, 172), kMix, true, false, 61},
      {kCtrlHpfScrew, "knob", IRECT(647, 182, 687, 222), kHpf, true, false, 61},
      {kCtrlNeedle, "bitmap", IRECT(322, 76, 481, 172), kNeedle, false, false, 81},
      {kCtrlOversampling, "switch", IRECT(339, 296, 464, 311), kOversampling, true, false, 2},
      {kCtrlPower, "switch", IRECT(319, 343, 371, 395), kBypass, false, true, 2},
  };
  ASSERT_EQ(ui->NControls(), kNumVeskaControls);
  EXPECT_EQ(ui->GetControl(kCtrlBackground), ui->GetBackgroundControl());
  EXPECT_EQ(ui->GetBackgroundControl()->GetRECT(), IRECT(0, 0, 795, 470));
  EXPECT_EQ(ui->GetBackgroundControl()->GetParamIdx(), kNoParameter);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.idx);
    IControl* c = ui->GetControl(r.idx);
    auto* bitmap = dynamic_cast<IBitmapControl*>(c);
    ASSERT_NE(bitmap, nullptr);
    const std::string kind = dynamic_cast<IBKnobControl*>(c) ? "knob" : dynamic_cast<IBSwitchControl*>(c) ? "switch" : "bitmap";
    EXPECT_EQ(kind, r.kind);
    EXPECT_EQ(c->GetRECT(), r.rect);
    EXPECT_EQ(c->NVals(), 1);
    EXPECT_EQ(c->GetParamIdx(0), r.param);
    EXPECT_EQ(c->GetTag(), -1);
    EXPECT_EQ(c->GetGroup(), "");
    EXPECT_FALSE(c->IsHidden());
    EXPECT_EQ(static_cast<bool>(c->GetActionFunction()), r.action);
    EXPECT_EQ(static_cast<bool>(c->GetAnimationFunction()), r.animation);
    EXPECT_EQ(bitmap->GetBitmap().N(), r.frames);
    EXPECT_TRUE(bitmap->GetBitmap().IsValid()) << "image missing";
    if (auto* knob = dynamic_cast<IBKnobControl*>(c)) {
      EXPECT_EQ(knob->GetDirection(), EDirection::Vertical);
      EXPECT_EQ(knob->GetGearing(), 4.0);
    }
  }
  ASSERT_NE(ui->GetCornerResizer(), nullptr);
  EXPECT_EQ(ui->GetCornerResizer()->GetRECT(), IRECT(777, 453, 795, 471));
  EXPECT_EQ(ui->GetCornerResizer()->GetInitialBounds(), IRECT(0, 0, 796, 472));
  EXPECT_EQ(ui->GetResizerMode(), EUIResizerMode::Scale);
  EXPECT_FALSE(ui->GetLayoutOnResize());
  EXPECT_TRUE(ui->MouseOverEnabled());
  ASSERT_EQ(ui->NBubbles(), 1);
  const IText& t = ui->GetBubbleControl()->GetTextStyle();
  EXPECT_STREQ(t.mFont, "Roboto-Regular");
  EXPECT_EQ(t.mSize, 14.f);
  EXPECT_EQ(ui->Width(), 796);
  EXPECT_EQ(ui->Height(), 472);
  EXPECT_EQ(ui->GetDrawScale(), 1.f);
  EXPECT_EQ(ui->GetFPS(), 60);
  EXPECT_NE(gHINSTANCE, nullptr);
  EXPECT_EQ(ui->GetModuleHandle(), gHINSTANCE);
}

TEST(EditorConstants, ColoursAndTextStyle) {
  EXPECT_EQ(::COLOR_TRANSLUCENT, IColor(10, 0, 0, 0));
  EXPECT_EQ(::COLOR_BLACK, IColor(255, 0, 0, 0));
  EXPECT_STREQ(::DEFAULT_TEXT.mFont, "Roboto-Regular");
  EXPECT_EQ(sizeof(::DEFAULT_TEXT.mFont), 64u);
  EXPECT_EQ(::DEFAULT_TEXT.mSize, 14.f);
  EXPECT_EQ(::DEFAULT_TEXT.mFGColor, IColor(255, 0, 0, 0));
  EXPECT_EQ(::DEFAULT_TEXT.mTextEntryBGColor, IColor(255, 255, 255, 255));
  EXPECT_EQ(::DEFAULT_TEXT.mTextEntryFGColor, IColor(255, 0, 0, 0));
  EXPECT_EQ(::DEFAULT_TEXT.mAngle, 0.f);
  EXPECT_EQ(::DEFAULT_TEXT.mAlign, EAlign::Center);
  EXPECT_EQ(::DEFAULT_TEXT.mVAlign, EVAlign::Middle);
}

TEST_F(EditorFixture, DefaultFramesBeforeAnyTick) {
  EXPECT_EQ(Frame(kCtrlInputKnob), 0);
  EXPECT_EQ(Frame(kCtrlOutputKnob), 30);
  EXPECT_EQ(Frame(kCtrlAttackScrew), 26);
  EXPECT_EQ(Frame(kCtrlReleaseScrew), 19);
  EXPECT_EQ(Frame(kCtrlMixScrew), 60);
  EXPECT_EQ(Frame(kCtrlHpfScrew), 0);
  EXPECT_EQ(Frame(kCtrlMeterFace), 1);
  EXPECT_EQ(Frame(kCtrlPower), 1);
  EXPECT_EQ(Frame(kCtrlSidechain), 0);
  EXPECT_EQ(Frame(kCtrlOversampling), 0);
  EXPECT_EQ(Frame(kCtrlNeedle), 0);  // no audio yet: parameter 6 and the meter are both 0
  Tick();
  EXPECT_EQ(Frame(kCtrlNeedle), 0);
}

// ---- Switches and the side-chain button --------------------------------------------------------

TEST_F(EditorFixture, MeterFaceTogglesPowerOutsideTheNeedle) {
  Click(400, 120);  // inside the needle: taken by it and ignored
  EXPECT_EQ(Value(kBypass), 1.0);
  Click(315, 230);  // the rest of the meter face
  EXPECT_EQ(Value(kBypass), 0.0);
  EXPECT_EQ(Frame(kCtrlMeterFace), 0);
  EXPECT_EQ(Frame(kCtrlPower), 0);
  EXPECT_FALSE(C(kCtrlSidechain)->IsHidden());  // only from the next tick on
  Tick();
  EXPECT_TRUE(C(kCtrlSidechain)->IsHidden());
  Click(456, 369);  // where the hidden button lies
  EXPECT_EQ(Value(kSidechain), 0.0);
  Click(345, 369);  // PowerButton back on
  EXPECT_EQ(Value(kBypass), 1.0);
  EXPECT_EQ(Frame(kCtrlMeterFace), 1);
  Tick();
  EXPECT_FALSE(C(kCtrlSidechain)->IsHidden());
  Click(456, 369);
  EXPECT_EQ(Value(kSidechain), 1.0);
  EXPECT_EQ(Frame(kCtrlSidechain), 1);
  // Every edit reached the host as a gesture.
  // Every edit reached the host as a gesture: the meter face, the power button, the side-chain
  // button; the needle's parameter has no host parameter.
  EXPECT_EQ(controller.touches, 3);
  EXPECT_EQ(controller.releases, 3);
}

TEST_F(EditorFixture, DoubleClickOnASwitchLeavesItUnchanged) {
  for (auto [x, y, param] : {std::tuple{345.f, 369.f, kBypass}, {400.f, 303.f, kOversampling}, {456.f, 369.f, kSidechain}}) {
    const double before = Value(param);
    DoubleClick(x, y);
    EXPECT_EQ(Value(param), before) << param;
  }
}

TEST_F(EditorFixture, SidechainHidingFollowsEveryPowerSource) {
  // Host automation off, then the button shows the side-chain value automation gave it meanwhile.
  HostSet(kBypass, 0.0);
  Tick();
  EXPECT_TRUE(C(kCtrlSidechain)->IsHidden());
  HostSet(kSidechain, 1.0);
  EXPECT_EQ(Value(kSidechain), 1.0);
  HostSet(kBypass, 1.0);
  Tick();
  EXPECT_FALSE(C(kCtrlSidechain)->IsHidden());
  EXPECT_EQ(Frame(kCtrlSidechain), 1);

  // The rule is an exact comparison with zero on PowerButton's own value.
  struct Case { double v; bool hidden; };
  const Case cases[] = {{1.0, false}, {1e-300, false}, {0.0, true}, {-0.0, true},
                        {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    C(kCtrlPower)->SetValue(c.v);
    Tick();
    EXPECT_EQ(C(kCtrlSidechain)->IsHidden(), c.hidden) << c.v;
  }
}

TEST_F(EditorFixture, OpenedWhileOffHidesTheButtonFromTheFirstTick) {
  Close();
  HostSet(kBypass, 0.0);
  Open();
  EXPECT_FALSE(C(kCtrlSidechain)->IsHidden());
  Tick();
  EXPECT_TRUE(C(kCtrlSidechain)->IsHidden());
  Click(456, 369);
  EXPECT_EQ(Value(kSidechain), 0.0);
}

// ---- Knobs -------------------------------------------------------------------------------------

TEST_F(EditorFixture, KnobDragsAndWheel) {
  struct Case { int ctrl; int param; float x, y; float dy; uint32_t mods; double delta; };
  const Case cases[] = {
      {kCtrlInputKnob, kInput, 202, 368, 117, 0, 0.25},
      {kCtrlInputKnob, kInput, 202, 368, 117, AAX_eModifiers_Shift, 0.025},
      {kCtrlInputKnob, kInput, 202, 368, 117, AAX_eModifiers_Control, 0.025},
      {kCtrlAttackScrew, kAttack, 133, 152, 40, 0, 0.25},
      {kCtrlHpfScrew, kHpf, 667, 202, 40, AAX_eModifiers_Shift, 0.025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctrl);
    HostSet(c.param, 0.0);
    Drag(c.x, c.y, c.x, c.y - c.dy, 9, c.mods);
    EXPECT_NEAR(Normalized(c.param), c.delta, 1e-6);
    EXPECT_NEAR(C(c.ctrl)->GetValue(), c.delta, 1e-6);
  }
  // Past the top stays at 1 and the first movement back lowers it at once.
  HostSetNormalized(kInput, 0.9);
  drv->MouseDown(202, 368, 0);
  drv->MouseDrag(202, 300, 0);
  EXPECT_EQ(Normalized(kInput), 1.0);
  drv->MouseDrag(202, 200, 0);
  EXPECT_EQ(Normalized(kInput), 1.0);
  drv->MouseDrag(202, 211.7f, 0);
  EXPECT_NEAR(Normalized(kInput), 1.0 - 0.025, 1e-6);
  drv->MouseUp(202, 211.7f, 0);

  HostSetNormalized(kMix, 0.5);
  drv->MouseWheel(667, 152, 1, 0);
  EXPECT_NEAR(Normalized(kMix), 0.51, 1e-9);
  drv->MouseWheel(667, 152, -1, AAX_eModifiers_Control);
  EXPECT_NEAR(Normalized(kMix), 0.509, 1e-9);
  drv->MouseWheel(400, 303, 1, 0);  // switches and the needle ignore the wheel
  drv->MouseWheel(400, 120, 1, 0);
  EXPECT_EQ(Value(kOversampling), 0.0);

  // A double click on a knob changes nothing beyond the first press.
  const double release = Value(kRelease);
  DoubleClick(133, 202);
  EXPECT_EQ(Value(kRelease), release);

  // The host records what the parameter holds, to the last bit, not the knob's own position.
  ASSERT_FALSE(controller.setRequests.empty());
  std::ostringstream differing;
  differing.precision(17);
  for (const TestController::SetRequest& s : controller.setRequests)
    if (s.value != s.held) differing << "parameter " << s.id << ": told " << s.value << ", holds " << s.held << "\n";
  EXPECT_EQ(differing.str(), "") << "of " << controller.setRequests.size() << " set requests";
}

TEST_F(EditorFixture, RightClicksChangeNothing) {
  std::vector<double> before;
  for (int p = 0; p < kNumParams; ++p) before.push_back(Value(p));
  for (int i = kCtrlMeterFace; i < kNumVeskaControls; ++i) {
    const IRECT r = C(i)->GetRECT();
    drv->MouseDown(r.L + 3, r.B - 3, AAX_eModifiers_SecondaryButton);
    drv->MouseUp(r.L + 3, r.B - 3, AAX_eModifiers_SecondaryButton);
  }
  for (int p = 0; p < kNumParams; ++p) EXPECT_EQ(Value(p), before[p]) << p;
  EXPECT_EQ(ui->GetBubbleControl()->GetState(), IBubbleControl::EState::Hidden);
}

// ---- The needle --------------------------------------------------------------------------------

TEST_F(EditorFixture, NeedleShowsTheMeterAtEachTick) {
  struct Case { double meter; int frame; };
  const Case cases[] = {{0.0, 0}, {0.25, 20}, {0.5, 40}, {0.7, 56}, {1.0, 80}, {1.02, 80}, {-0.1, 0}};
  for (const Case& c : cases) {
    plug->meterValue.store(c.meter);
    Tick();
    EXPECT_EQ(Frame(kCtrlNeedle), c.frame) << c.meter;
  }
  EXPECT_EQ(plug->GetParam(kNeedle)->Value(), 0.0);  // the meter never becomes the parameter's value

  // An unchanged value repaints nothing of the needle.
  plug->meterValue.store(0.5);
  Tick();
  Tick();
  for (const IRECT& r : ui->GetLastPaintedAreas()) EXPECT_FALSE(r.Intersects(C(kCtrlNeedle)->GetRECT()));

  // Held under the mouse, the needle keeps its frame until the first tick after the release.
  drv->MouseDown(400, 120, 0);
  plug->meterValue.store(1.0);
  Tick();
  EXPECT_EQ(Frame(kCtrlNeedle), 40);
  drv->MouseUp(400, 120, 0);
  EXPECT_EQ(Frame(kCtrlNeedle), 40);
  Tick();
  EXPECT_EQ(Frame(kCtrlNeedle), 80);
}

// Audio on its own thread, display ticks at 60 a second of audio time: every tick puts the
// needle on the meter that block processing last published.
TEST_F(EditorFixture, NeedleFollowsTheMeterWhileAudioRuns) {
  const veska::AudioBuffer audio = veska::MakeDefaultSignal(48000.0);
  HostSet(kInput, 20.0);  // drive enough for the gain to move
  AAX_SRenderSetup setup;
  ASSERT_EQ(fx->PrepareRender(&setup), AAX_SUCCESS);
  veska::AudioThread audioThread(fx, audio, 512);
  audioThread.Start(false);
  int ticksSeen = 0;
  std::set<int> frames;
  double lowest = 1.0;
  for (int ms = 1; ms <= 10000; ++ms) {
    audioThread.RenderUntil((int64_t)ms * 48);
    const double meter = plug->meterValue.load(std::memory_order_relaxed);
    lowest = std::fmin(lowest, meter);
    drv->AdvanceClock(1);
    if (ms * 60 / 1000 != (ms - 1) * 60 / 1000) {
      ++ticksSeen;
      ASSERT_EQ(C(kCtrlNeedle)->GetValue(), std::fmin(1.0, std::fmax(0.0, meter))) << "at " << ms << " ms";
      frames.insert(Frame(kCtrlNeedle));
    }
  }
  audioThread.Stop();
  EXPECT_EQ(audioThread.RenderResult(), AAX_SUCCESS);
  EXPECT_EQ(ticksSeen, 600);
  EXPECT_GE(audioThread.FramesRendered(), 480000);
  EXPECT_EQ(plug->GetParam(kNeedle)->Value(), 0.0);
  // The signal makes the compressor work, so the needle swings across much of its scale.
  EXPECT_GT(frames.size(), 20u);
  EXPECT_LT(lowest, 0.8);
}

// ---- Resizing and reopening ----------------------------------------------------------------------

TEST_F(EditorFixture, CornerResizerScalesBetweenHalfAndDouble) {
  IControl* const input = C(kCtrlInputKnob);
  drv->MouseDown(786, 462, 0);
  drv->MouseDrag(1572, 924, 0);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 2.f);
  drv->MouseDrag(2400, 1500, 0);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 2.f);
  drv->MouseDrag(300, 150, 0);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 0.5f);
  drv->MouseUp(300, 150, 0);
  int32_t w = 0, h = 0;
  drv->GetPixelSize(&w, &h);
  EXPECT_EQ(w, 398);
  EXPECT_EQ(h, 236);
  // The layout did not run again: same objects, same rectangles, editor units unchanged.
  EXPECT_EQ(C(kCtrlInputKnob), input);
  EXPECT_EQ(input->GetRECT(), IRECT(144, 310, 261, 427));
  EXPECT_EQ(ui->Width(), 796);
  // A double click on the resizer, at its place at scale 0.5.
  DoubleClick(393, 231);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.f);
  drv->GetPixelSize(&w, &h);
  EXPECT_EQ(w, 796);
  EXPECT_EQ(h, 472);
}

TEST_F(EditorFixture, ReopensAtTheRememberedAndTheRestoredScale) {
  // The new graphics object may well reuse the old one's memory: count the makes instead.
  int made = 0;
  const auto make = plug->mMakeGraphicsFunc;
  plug->mMakeGraphicsFunc = [&made, make] { ++made; return make(); };
  drv->MouseDown(786, 462, 0);
  drv->MouseDrag(1179, 693, 0);
  drv->MouseUp(1179, 693, 0);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.5f);
  C(kCtrlSidechain)->Hide(true);  // a mark only the old object carries
  Close();
  EXPECT_EQ(plug->GetUI(), nullptr);
  Open();
  EXPECT_EQ(made, 1);
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 1.5f);
  EXPECT_EQ(ui->NControls(), kNumVeskaControls);
  EXPECT_FALSE(C(kCtrlSidechain)->IsHidden());

  // A chunk saved at scale 2 and restored while the editor is closed.
  std::vector<uint8_t> chunk = GetChunk();
  ASSERT_EQ(chunk.size(), veska_state::kStateBytes);
  veska_state::EditorPart editor = veska_state::ReadEditorPart(chunk.data());
  editor.scale = 2.f;
  veska_state::WriteEditorPart(chunk.data(), editor);
  Close();
  SetChunk(chunk);
  Open();
  EXPECT_FLOAT_EQ(ui->GetDrawScale(), 2.f);
  int32_t w = 0, h = 0;
  drv->GetPixelSize(&w, &h);
  EXPECT_EQ(w, 1592);
  EXPECT_EQ(h, 944);
}

// ---- Values from the host ------------------------------------------------------------------------

// The host stores values on its own threads and never calls the editor object's
// ParameterUpdated: the editor still follows, at its next display tick.
TEST_F(EditorFixture, HostChangesReachTheControlsAtTheNextTickWithoutParameterUpdated) {
  Tick();
  ASSERT_EQ(fx->SetParameterNormalizedValue(HostID(kMix).c_str(), 0.25), AAX_SUCCESS);
  ASSERT_EQ(fx->SetParameterNormalizedValue(HostID(kBypass).c_str(), 0.0), AAX_SUCCESS);
  EXPECT_EQ(C(kCtrlMixScrew)->GetValue(), 1.0);  // the host's thread leaves the controls alone
  Tick();
  EXPECT_EQ(C(kCtrlMixScrew)->GetValue(), 0.25);
  EXPECT_EQ(Frame(kCtrlMixScrew), 15);
  // Every control bound to the parameter, before the same tick's animation looks at it.
  EXPECT_EQ(C(kCtrlPower)->GetValue(), 0.0);
  EXPECT_EQ(C(kCtrlMeterFace)->GetValue(), 0.0);
  EXPECT_TRUE(C(kCtrlSidechain)->IsHidden());
  // No action function ran, and nothing went back to the host.
  EXPECT_EQ(ui->GetBubbleControl()->GetState(), IBubbleControl::EState::Hidden);
  EXPECT_EQ(controller.sets, 0);

  // A control the mouse holds keeps its value, and after the release takes only a later one.
  drv->MouseDown(202, 368, 0);
  ASSERT_EQ(fx->SetParameterNormalizedValue(HostID(kInput).c_str(), 0.5), AAX_SUCCESS);
  Tick();
  EXPECT_EQ(C(kCtrlInputKnob)->GetValue(), 0.0);
  drv->MouseUp(202, 368, 0);
  Tick();
  EXPECT_EQ(C(kCtrlInputKnob)->GetValue(), 0.0);
  ASSERT_EQ(fx->SetParameterNormalizedValue(HostID(kInput).c_str(), 0.75), AAX_SUCCESS);
  Tick();
  EXPECT_EQ(C(kCtrlInputKnob)->GetValue(), 0.75);
}

// Far more changes than any queue holds, from three host threads while the editor ticks: the
// last value of every parameter reaches its controls.
TEST_F(EditorFixture, HostChangesFromManyThreadsLoseNoFinalValue) {
  const std::vector<std::vector<int>> owned = {{kInput, kOutput, kBypass}, {kAttack, kRelease, kSidechain},
                                               {kMix, kHpf, kOversampling}};
  auto last = [](int param) { return param % 2 ? 1.0 : 0.0; };
  std::atomic<int> running{3};
  std::vector<std::thread> hosts;
  for (const auto& params : owned)
    hosts.emplace_back([&, params] {
      for (int i = 0; i < 20000; ++i)
        for (int p : params)
          fx->SetParameterNormalizedValue(HostID(p).c_str(), (i * 7 + p) % 101 / 100.0);
      for (int p : params) fx->SetParameterNormalizedValue(HostID(p).c_str(), last(p));
      --running;
    });
  while (running > 0) Tick();
  for (auto& t : hosts) t.join();
  Tick();
  std::set<int> seen;
  for (int i = 1; i < ui->NControls(); ++i) {
    const int p = C(i)->GetParamIdx();
    if (p == kNeedle) continue;
    seen.insert(p);
    EXPECT_EQ(Normalized(p), last(p)) << "parameter " << p;
    EXPECT_EQ(C(i)->GetValue(), last(p)) << "control " << i;
  }
  EXPECT_EQ(seen.size(), 9u);
}

// A chunk restored while the editor is open reaches every control, although none of its values
// is the one the control shows: the knobs and switches move, the power button goes off and the
// same tick's animation hides the side-chain button.
TEST_F(EditorFixture, RestoreWithTheEditorOpenMovesEveryControlToTheRestoredValue) {
  Tick();
  ASSERT_FALSE(C(kCtrlSidechain)->IsHidden());
  std::vector<double> shown(kNumVeskaControls);
  for (int i = kCtrlMeterFace; i < kNumVeskaControls; ++i) shown[i] = C(i)->GetValue();
  std::vector<uint8_t> chunk = GetChunk();
  const double restored[kNumParams] = {20.0, -6.0, 30.0, 150.0, 25.0, 200.0, 0.5, 0.0, 1.0, 1.0};
  for (int p = 0; p < kNumParams; ++p) veska_state::WriteParam(chunk.data(), p, restored[p]);
  SetChunk(chunk);
  for (int p = 0; p < kNumParams; ++p) ASSERT_EQ(Value(p), restored[p]) << "parameter " << p;
  // Each tick puts the meter on the needle, so its restored value shows only until then.
  EXPECT_EQ(C(kCtrlNeedle)->GetValue(), Normalized(kNeedle));
  Tick();
  for (int i = kCtrlMeterFace; i < kNumVeskaControls; ++i) {
    if (i == kCtrlNeedle) continue;
    const int p = C(i)->GetParamIdx();
    EXPECT_NE(C(i)->GetValue(), shown[i]) << "control " << i;
    EXPECT_EQ(C(i)->GetValue(), Normalized(p)) << "control " << i << ", parameter " << p;
  }
  EXPECT_EQ(C(kCtrlPower)->GetValue(), 0.0);
  EXPECT_TRUE(C(kCtrlSidechain)->IsHidden());
}

// ---- The value bubble ----------------------------------------------------------------------------

TEST_F(EditorFixture, BubbleTextsForEachControl) {
  struct Case { int ctrl; int param; double value; const char* text; };
  const Case cases[] = {
      {kCtrlInputKnob, kInput, 5.47, "5.5 dB"},          {kCtrlOutputKnob, kOutput, 0, "0.0 dB"},
      {kCtrlOutputKnob, kOutput, -3.46, "-3.5 dB"},      {kCtrlAttackScrew, kAttack, 10.5, "11 ms"},
      {kCtrlReleaseScrew, kRelease, 400, "400 ms"},      {kCtrlMixScrew, kMix, 100, "100 %"},
      {kCtrlHpfScrew, kHpf, 20, "20 Hz"},                {kCtrlOversampling, kOversampling, 1, "Oversampling On"},
      {kCtrlOversampling, kOversampling, 0, "Oversampling Off"},
  };
  for (const Case& c : cases) {
    plug->GetParam(c.param)->Set(c.value);
    C(c.ctrl)->GetActionFunction()(C(c.ctrl));
    EXPECT_EQ(ui->GetBubbleControl()->GetText(), c.text);
    EXPECT_EQ(ui->GetBubbleControl()->GetCaller(), C(c.ctrl));
  }
}

TEST_F(EditorFixture, BubbleAnchorsAboveTheControlOrBesideIt) {
  IBubbleControl* bubble = ui->GetBubbleControl();
  ShowValueBubbleVertical(C(kCtrlAttackScrew));
  EXPECT_FLOAT_EQ(bubble->GetRECT().MW(), 133.f);
  EXPECT_FLOAT_EQ(bubble->GetRECT().B, 132.f);
  EXPECT_GE(bubble->GetRECT().W(), 80.f);
  EXPECT_GE(bubble->GetRECT().H(), 40.f);
  ShowValueBubbleHorizontal(C(kCtrlAttackScrew));
  EXPECT_FLOAT_EQ(bubble->GetRECT().L, 153.f);
  EXPECT_FLOAT_EQ(bubble->GetRECT().MH(), 152.f);
}

TEST_F(EditorFixture, BubbleOnlyForTheUsersOwnChanges) {
  IBubbleControl* bubble = ui->GetBubbleControl();
  // Host automation and a restored state move the knob but show nothing.
  HostSet(kInput, 10.0);
  SetChunk(GetChunk());
  Tick(20);
  EXPECT_EQ(Frame(kCtrlInputKnob), 30);
  EXPECT_EQ(bubble->GetState(), IBubbleControl::EState::Hidden);
  // A click on a knob without movement shows none either.
  Click(202, 368);
  Tick(20);
  EXPECT_EQ(bubble->GetState(), IBubbleControl::EState::Hidden);
  // The first drag step does, and the bubble stays while the button is held.
  drv->MouseDown(202, 368, 0);
  drv->MouseDrag(202, 367, 0);
  EXPECT_NE(bubble->GetState(), IBubbleControl::EState::Hidden);
  Tick(120);
  EXPECT_EQ(bubble->GetState(), IBubbleControl::EState::Holding);
  drv->MouseUp(202, 367, 0);
  Tick(60);
  EXPECT_EQ(bubble->GetState(), IBubbleControl::EState::Hidden);
  // Wheel steps show the bubble for one cycle, whatever further steps come meanwhile.
  drv->MouseWheel(667, 152, -1, 0);
  EXPECT_EQ(bubble->GetText(), "99 %");
  Tick(30);
  drv->MouseWheel(667, 152, -1, 0);
  EXPECT_EQ(bubble->GetText(), "98 %");
  EXPECT_NE(bubble->GetState(), IBubbleControl::EState::Hidden);
  Tick(60);  // 1.5 s after the first step: 200 ms in, 1000 ms held, 200 ms out
  EXPECT_EQ(bubble->GetState(), IBubbleControl::EState::Hidden);
  // Every click on the oversampling switch shows its new text.
  Click(400, 303);
  EXPECT_EQ(bubble->GetText(), "Oversampling On");
  Click(400, 303);
  EXPECT_EQ(bubble->GetText(), "Oversampling Off");
}

}  // namespace
