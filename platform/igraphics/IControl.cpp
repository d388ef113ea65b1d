/*
 * Implements the base control and the bitmap controls built on it. A control holds a list of
 * values, each bound to a parameter index or to none. User changes pass through SetDirty with
 * trigger: each value goes to the delegate and, through the graphics object, to the other controls
 * bound to the same parameter, and then the action function runs. Values coming from the delegate
 * only repaint. The bitmap controls map the first value to an image frame and change it from the
 * mouse.
 */
#include "IControl.h"

#include <cmath>

#include "IGraphics.h"
#include "IGraphicsEditorDelegate.h"

namespace iplug {
namespace igraphics {

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
    : mRECT(bounds), mActionFunc(std::move(actionFunc)) {
  // Every control starts with exactly one value, so index 0 is always valid for GetParamIdx,
  // GetValue and SetValue.
  mVals.push_back({paramIdx, 0.0});
}

void IControl::SetOwner(IGraphics* graphics, IGEditorDelegate* dlg, int tag, const char* group) {
  mGraphics = graphics;
  mDelegate = dlg;
  mTag = tag;
  mGroup = group ? group : "";
}

void IControl::SetParamIdx(int paramIdx, int valIdx) {
  // An out-of-range index is ignored and nothing grows.
  if (valIdx >= 0 && valIdx < NVals()) mVals[valIdx].paramIdx = paramIdx;
}

int IControl::LinkedToParam(int paramIdx) const {
  // Unbound values hold kNoParameter (-1), so a negative index never matches one. Otherwise the
  // first value bound to the parameter wins.
  if (paramIdx < 0) return kNoValIdx;
  for (int i = 0; i < NVals(); ++i)
    if (mVals[i].paramIdx == paramIdx) return i;
  return kNoValIdx;
}

void IControl::SetDirty(bool triggerAction, int valIdx) {
  // std::clamp keeps a NaN as it is: a value that is no number is left for its reader to judge.
  for (Val& v : mVals) v.value = std::clamp(v.value, 0.0, 1.0);
  mDirty = true;
  if (!triggerAction) return;
  for (int i = 0; i < NVals(); ++i) {
    // With kNoValIdx every value is sent; otherwise only the value at valIdx. Unbound values are
    // skipped, but the action function below still runs once.
    if (valIdx != kNoValIdx && i != valIdx) continue;
    const int paramIdx = mVals[i].paramIdx;
    if (paramIdx < 0) continue;
    if (mDelegate) mDelegate->SendParameterValueFromUI(paramIdx, mVals[i].value);
    if (mGraphics) mGraphics->UpdatePeers(this, i);
  }
  if (mActionFunc) mActionFunc(this);
}

void IControl::SetValueFromDelegate(double value, int valIdx) {
  if (valIdx < 0 || valIdx >= NVals()) return;
  // While the user drags this control, values coming back from the host would fight the pointer,
  // so they are dropped.
  if (mGraphics && mGraphics->GetCapturedControl() == this) return;
  // An unchanged value costs no repaint.
  if (mVals[valIdx].value == value) return;
  mVals[valIdx].value = value;
  SetDirty(false);
}

void IControl::SetValueFromUserInput(double value, int valIdx) {
  if (valIdx < 0 || valIdx >= NVals()) return;
  mVals[valIdx].value = value;
  SetDirty(true, valIdx);
}

void IControl::Hide(bool hide) {
  mHide = hide;
  SetDirty(false);
}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
  // Repaints only when the hover state changes, not on every move over the control.
  if (!mMouseIsOver) {
    mMouseIsOver = true;
    SetDirty(false);
  }
}

void IControl::OnMouseOut() {
  if (mMouseIsOver) {
    mMouseIsOver = false;
    SetDirty(false);
  }
}

// ---------------------------------------------------------------------------------------------

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx, const IBlend& blend)
    : IControl(IRECT(x, y, x + float(bitmap.FW()), y + float(bitmap.FH())), paramIdx), mBitmap(bitmap) {
  mBlend = blend;
}

int IBitmapControl::FrameForValue(double value, int nFrames) {
  // value == value is false only for NaN.
  if (nFrames <= 1 || !(value == value)) return 0;
  // Rounds to the nearest frame: 0.6 with 5 frames gives 2.4 + 0.5 = 2.9, so frame 2; 1.0 gives
  // 4.5, capped to frame 4. The limits come before the cast, so infinite values never reach the
  // conversion to int.
  const double f = value * double(nFrames - 1) + 0.5;
  if (f <= 0.0) return 0;
  if (f >= double(nFrames - 1)) return nFrames - 1;
  return static_cast<int>(f);
}

void IBitmapControl::Draw(IGraphics& g) {
  g.DrawBitmap(mBitmap, mRECT, GetFrame(), &mBlend);
}

void IBitmapControl::OnAttached() {
  // Only an image loaded by name can be swapped for the copy at the editor's scale.
  if (mGraphics && !mBitmap.GetResourceName().empty()) mBitmap = mGraphics->GetScaledBitmap(mBitmap);
}

// ---------------------------------------------------------------------------------------------

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBitmapControl(x, y, bitmap, paramIdx) {}

void IBSwitchControl::OnMouseDown(float, float, const IMouseMod&) {
  // A one-frame image still switches between 0 and 1 rather than stepping by infinity.
  const int n = mBitmap.N();
  const double step = n > 1 ? 1.0 / double(n - 1) : 1.0;
  double v = GetValue() + step;
  // The tolerance keeps a sum that float steps push just over 1 on the last frame. With 3 frames
  // the value goes 0, 0.5, 1.0, then 1.5 wraps to 0.
  if (v > 1.001) v = 0.0;
  SetValue(v);
  SetDirty(true);
}

void IBSwitchControl::OnMouseUp(float, float, const IMouseMod&) { SetDirty(false); }

// ---------------------------------------------------------------------------------------------

IBKnobControl::IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection direction, double gearing)
    : IBitmapControl(x, y, bitmap, paramIdx), mDirection(direction), mGearing(gearing) {}

void IBKnobControl::OnMouseDown(float x, float y, const IMouseMod&) {
  // The drag value starts from the current value and then builds up on its own, apart from the
  // stored value.
  mMouseDragValue = GetValue();
  mDragging = true;
  mPressX = x;
  mPressY = y;
  if (mGraphics) mGraphics->HideMouseCursor(true);
}

void IBKnobControl::OnMouseUp(float, float, const IMouseMod&) {
  // Only a press that began here restores the pointer, to where it was pressed.
  if (mDragging && mGraphics) {
    mGraphics->HideMouseCursor(false);
    mGraphics->MoveMouseCursor(mPressX, mPressY);
  }
  mDragging = false;
  SetDirty(false);
}

void IBKnobControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) {
  // With Ctrl or Shift the same movement changes the value ten times less.
  const double gearing = (mod.C || mod.S) ? mGearing * 10.0 : mGearing;
  const bool vertical = mDirection == EDirection::Vertical;
  const float d = vertical ? dY : dX;
  if (d == 0.f) return;
  // For vertical the extent is negative (T - B), so moving up raises the value. Height 40 with
  // gearing 4 and dY = -10 gives -10 / -40 / 4 = +0.0625.
  const double extent = vertical ? double(mRECT.T - mRECT.B) : double(mRECT.R - mRECT.L);
  if (extent == 0.0) return;
  // Clipping the drag value itself makes a drag past an end answer at once when it turns back.
  mMouseDragValue = std::clamp(mMouseDragValue + double(d) / extent / gearing, 0.0, 1.0);
  SetValue(mMouseDragValue);
  SetDirty(true);
}

// Empty, so the second press of a double click does nothing, rather than acting as a new press as
// in the base class.
void IBKnobControl::OnMouseDblClick(float, float, const IMouseMod&) {}

void IBKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
  const double inc = (mod.C || mod.S) ? 0.001 : 0.01;
  const int paramIdx = GetParamIdx(0);
  // The wheel comes with no press and so no gesture from the graphics object; the change is
  // bracketed here for the host. One notch (d = 1) moves by 0.01.
  if (paramIdx >= 0 && mDelegate) mDelegate->BeginInformHostOfParamChangeFromUI(paramIdx);
  SetValue(std::clamp(GetValue() + inc * double(d), 0.0, 1.0));
  SetDirty(true);
  if (paramIdx >= 0 && mDelegate) mDelegate->EndInformHostOfParamChangeFromUI(paramIdx);
}

}  // namespace igraphics
}  // namespace iplug
