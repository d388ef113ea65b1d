/*
 * Builds the editor: a graphics object that loads its resources from this library's module, then a
 * layout of a resizer, background, value bubble and font, followed by one control per row of kRows
 * at the place kControlPlaces gives it. Some controls get an action that shows their value in the
 * bubble. The power button gets an animation that hides the side-chain button. On each display
 * tick, the meter value that block processing published is sent to the needle parameter. The
 * module handle is stored by a load-time constructor, before any editor can be made.
 */
#include "VeskaEditor.h"

#include <string>

#include "IGraphicsResources.h"
#include "IGraphicsWin.h"
#include "Veska.h"

using iplug::igraphics::EBlend;
using iplug::igraphics::EDirection;
using iplug::igraphics::EUIResizerMode;
using iplug::igraphics::IBitmap;
using iplug::igraphics::IBitmapControl;
using iplug::igraphics::IBKnobControl;
using iplug::igraphics::IBlend;
using iplug::igraphics::IBSwitchControl;
using iplug::igraphics::IColor;
using iplug::igraphics::IControl;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IGraphicsWin;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

// The corner resizer's colours, used in LayoutEditor.
const IColor COLOR_TRANSLUCENT(10, 0, 0, 0);
const IColor COLOR_BLACK(255, 0, 0, 0);
// The value bubble's text style, given to AttachBubbleControl.
const IText DEFAULT_TEXT(14.f, IColor(255, 0, 0, 0), "Roboto-Regular", iplug::igraphics::EAlign::Center,
                         iplug::igraphics::EVAlign::Middle, 0.f, IColor(255, 255, 255, 255), IColor(255, 0, 0, 0));

// Set by StoreModuleHandle when the library is loaded.
void* gHINSTANCE = nullptr;

namespace {

constexpr int kEditorFPS = 60;
constexpr float kEditorScale = 1.f;
// Passed to every knob control.
constexpr double kKnobGearing = 4.0;

// Kind chooses the control class built for a row; Extra chooses the action or animation added
// after attaching.
enum class Kind { Switch, Knob, Needle };
enum class Extra { None, Bubble, SidechainHiding };

// What each control is and does; its image and place are in kControlPlaces.
struct ControlRow {
  EVeskaControl control;
  Kind kind;
  int paramIdx;
  Extra extra;
};

// In attaching order, which is drawing order: the needle lies over the meter face.
constexpr ControlRow kRows[] = {
    {kCtrlMeterFace, Kind::Switch, kBypass, Extra::None},
    {kCtrlSidechain, Kind::Switch, kSidechain, Extra::None},
    {kCtrlInputKnob, Kind::Knob, kInput, Extra::Bubble},
    {kCtrlOutputKnob, Kind::Knob, kOutput, Extra::Bubble},
    {kCtrlAttackScrew, Kind::Knob, kAttack, Extra::Bubble},
    {kCtrlReleaseScrew, Kind::Knob, kRelease, Extra::Bubble},
    {kCtrlMixScrew, Kind::Knob, kMix, Extra::Bubble},
    {kCtrlHpfScrew, Kind::Knob, kHpf, Extra::Bubble},
    {kCtrlNeedle, Kind::Needle, kNeedle, Extra::None},
    {kCtrlOversampling, Kind::Switch, kOversampling, Extra::Bubble},
    {kCtrlPower, Kind::Switch, kBypass, Extra::SidechainHiding},
};

// Walks the rows from kCtrlMeterFace (1): 11 rows leave next at 12, which is kNumVeskaControls.
constexpr bool RowsInListOrder() {
  int next = kCtrlMeterFace;
  for (const ControlRow& row : kRows)
    if (row.control != next++) return false;
  return next == kNumVeskaControls;
}
static_assert(RowsInListOrder(), "one row per control after the background, in the order of the control list");

// The text of the caller's parameter: its display text, or its value with the label.
std::string BubbleText(IControl* pCaller) {
  // A control with no delegate yields no parameter, and the text is empty.
  const iplug::IParam* param = pCaller->GetDelegate() ? pCaller->GetDelegate()->GetParam(pCaller->GetParamIdx(0)) : nullptr;
  if (!param) return std::string();
  return param->GetDisplayWithLabel();
}

void ShowValueBubble(IControl* pCaller, float x, float y, EDirection dir) {
  IGraphics* ui = pCaller->GetUI();
  if (!ui) return;
  // Without a parameter there is no value to show, and an empty bubble would only mislead.
  if (!pCaller->GetDelegate() || !pCaller->GetDelegate()->GetParam(pCaller->GetParamIdx(0))) return;
  const std::string text = BubbleText(pCaller);
  // The bubble's rectangle is always 50 by 20, whatever the text.
  ui->ShowBubbleControl(pCaller, x, y, text.c_str(), dir, IRECT(0.f, 0.f, 50.f, 20.f));
}

}  // namespace

IGraphics* MakeEditorGraphics(Veska& plug) {
  IGraphicsWin* pGraphics = new IGraphicsWin(plug, kEditorWidth, kEditorHeight, kEditorFPS, kEditorScale);
  // Without this handle, the embedded images and font would be looked up in the host program.
  pGraphics->SetWinModuleHandle(gHINSTANCE);
  return pGraphics;
}

void LayoutEditor(IGraphics* pGraphics) {
  pGraphics->AttachCornerResizer(EUIResizerMode::Scale, false, COLOR_TRANSLUCENT, COLOR_BLACK, COLOR_BLACK, 20.f);
  // Attached by the image's base name; the library picks the @2X file itself.
  pGraphics->AttachBackground(kControlPlaces[kCtrlBackground].image->name);
  pGraphics->EnableMouseOver(true);
  pGraphics->AttachBubbleControl(DEFAULT_TEXT);
  pGraphics->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");

  for (const ControlRow& row : kRows) {
    const ControlPlace& place = kControlPlaces[row.control];
    // The frame count tells the library how to split the strip; for example, KNOB has 61 frames,
    // each 117 by 117 at scale 1.
    const IBitmap bitmap = pGraphics->LoadBitmap(place.image->name, place.image->frames, false, 0);
    const float x = static_cast<float>(place.x), y = static_cast<float>(place.y);
    IControl* pControl = nullptr;
    switch (row.kind) {
      case Kind::Switch:
        // Both MeterFaceSwitch and PowerButton are bound to kBypass, so they show the same
        // parameter.
        pControl = new IBSwitchControl(x, y, bitmap, row.paramIdx);
        break;
      case Kind::Knob:
        pControl = new IBKnobControl(x, y, bitmap, row.paramIdx, EDirection::Vertical, kKnobGearing);
        break;
      case Kind::Needle:
        // Not interactive: ApplyMeterValue moves it through the kNeedle parameter.
        pControl = new IBitmapControl(x, y, bitmap, row.paramIdx, IBlend(EBlend::Default, 1.f));
        break;
    }
    // Controls are attached in row order, which keeps them at the positions EVeskaControl names.
    IControl* pAttached = pGraphics->AttachControl(pControl, -1, "");
    if (row.extra == Extra::Bubble)
      pAttached->SetActionFunction(ShowValueBubbleVertical);
    else if (row.extra == Extra::SidechainHiding)
      pAttached->SetAnimationFunction(UpdateSidechainVisibility{pGraphics});
  }

  // Runs on every display tick, up to kEditorFPS times a second.
  pGraphics->SetDisplayTickFunction(ApplyMeterValue{pGraphics});
}

void ShowValueBubbleVertical(IControl* pCaller) {
  const IRECT r = pCaller->GetRECT();
  // Centred over the top edge: if InputKnob's rectangle is its frame at (144, 310), 117 wide, the
  // bubble goes at x 202.5, y 310.
  ShowValueBubble(pCaller, (r.L + r.R) * 0.5f, r.T, EDirection::Vertical);
}

void ShowValueBubbleHorizontal(IControl* pCaller) {
  const IRECT r = pCaller->GetRECT();
  // Placed at the right edge, halfway down.
  ShowValueBubble(pCaller, r.R, (r.T + r.B) * 0.5f, EDirection::Horizontal);
}

void UpdateSidechainVisibility::operator()(IControl* pCaller) const {
  // An exact comparison: only a true zero (or a negative zero) is "off".
  const bool hide = pCaller->GetValue(0) == 0.0;
  // Hides the controls bound to parameter kSidechain, that is SidechainButton.
  mGraphics->HideControl(kSidechain, hide);
}

void ApplyMeterValue::operator()() const {
  // The delegate is the Veska that MakeEditorGraphics received, which is what makes this cast
  // hold.
  Veska* plug = static_cast<Veska*>(mGraphics->GetDelegate());
  const double v = plug->meterValue.load(std::memory_order_relaxed);
  // The value goes through the kNeedle parameter, so the needle's bitmap control picks it up like
  // any parameter change.
  plug->SendParameterValueFromDelegate(kNeedle, v, false);
}

namespace {

// The library's load entry: runs when the library is loaded (and again in any program that
// links the plug-in statically), storing the handle of the module that holds this code.
__attribute__((constructor)) void StoreModuleHandle() {
  // This function's own address lies in the library, so the lookup finds the library's module and
  // not the host's.
  gHINSTANCE = iplug::igraphics::GetModuleHandleForAddress(reinterpret_cast<const void*>(&StoreModuleHandle));
}

}  // namespace
