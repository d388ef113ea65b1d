/*
 * Shows a text bubble beside a control and moves it through the states hidden, fading in, holding
 * and fading out, all timed by the graphics clock. ShowBubble measures the text, places the box
 * and starts a cycle. Animate runs on each display tick, sets the opacity and marks the bubble
 * dirty while that opacity changes. Draw paints the fill, the outline and the text as one group at
 * that opacity. The caller pointer is kept until the fade-out ends, and it decides whether the
 * hold goes on.
 */
#include "IBubbleControl.h"

#include "IGraphics.h"

namespace iplug {
namespace igraphics {

IBubbleControl::IBubbleControl(const IText& text, const IColor& fillColor, const IColor& strokeColor, float roundness)
    : IControl(IRECT()), mText(text), mFillColor(fillColor), mStrokeColor(strokeColor), mRoundness(roundness) {
  // Starts clean: while hidden with an empty rectangle there is nothing to paint until ShowBubble.
  mDirty = false;
}

void IBubbleControl::ShowBubble(IControl* pCaller, float x, float y, const char* str, EDirection dir,
                                IRECT minimumContentBounds) {
  if (!mGraphics) return;
  // The limits are taken from the editor the first time a bubble is shown.
  if (mMaxBounds.Empty()) mMaxBounds = mGraphics->GetBounds();
  mCaller = pCaller;
  mStr = str ? str : "";
  const IRECT old = mRECT;
  Place(x, y, dir, minimumContentBounds);
  // The old place is queued for repaint because a dirty bubble reports only its current rectangle.
  if (mState != EState::Hidden && old != mRECT) mGraphics->AddDirtyArea(old);
  if (mState == EState::Hidden) {
    mState = EState::FadingIn;
    mStateStart = mGraphics->GetTimeMs();
    mOpacity = 0.f;
  }
  mDirty = true;
}

void IBubbleControl::Place(float x, float y, EDirection dir, const IRECT& minimumContentBounds) {
  IRECT measured;
  mGraphics->MeasureText(mText, mStr.c_str(), measured);
  const float cw = std::max(measured.W(), minimumContentBounds.W());
  const float ch = std::max(measured.H(), minimumContentBounds.H());
  const float bw = cw + 2.f * kHPadding;
  const float bh = ch + 2.f * kVPadding;
  // With no caller, a zero-size rectangle at the anchor is used, so a flip moves the box by its
  // own height only.
  const IRECT caller = mCaller ? mCaller->GetRECT() : IRECT(x, y, x, y);
  IRECT box;
  if (dir == EDirection::Vertical) {
    // Above the anchor and centred on it. A 40x12 text gives a 70x32 box, so an anchor at (100,
    // 50) spans 65..135 by 18..50.
    box = IRECT(x - 0.5f * bw, y - bh, x + 0.5f * bw, y);
    if (box.T < mMaxBounds.T) box = box.GetTranslated(0.f, bh + caller.H());
  } else {
    box = IRECT(x, y - 0.5f * bh, x + bw, y + 0.5f * bh);
    // Too close to the right limit, the box moves to end at the caller's left edge.
    if (box.R > mMaxBounds.R - kHPadding) box = IRECT(caller.L - bw, box.T, caller.L, box.B);
  }
  mRECT = box;
  mContentBounds = box.GetPadded(kHPadding, kVPadding, -kHPadding, -kVPadding);
}

void IBubbleControl::Animate() {
  if (!mGraphics || mState == EState::Hidden) return;
  const double now = mGraphics->GetTimeMs();
  const double elapsed = now - mStateStart;
  switch (mState) {
    case EState::FadingIn:
      if (elapsed >= kFadeMs) {
        mState = EState::Holding;
        mStateStart = now;
        mNextLook = now + kHoldMs;
        mOpacity = kMaxOpacity;
      } else {
        // Linear ramp: 100 ms into the fade gives 0.95 * 0.5 = 0.475.
        mOpacity = float(kMaxOpacity * (elapsed / kFadeMs));
      }
      mDirty = true;
      break;
    case EState::Holding:
      if (now >= mNextLook) {
        // While the mouse still holds the caller, the hold is extended in kLookMs steps. A next
        // look at 1000 with now at 1450 becomes 1600.
        if (mCaller && mGraphics->GetCapturedControl() == mCaller) {
          // Counted from the first look, so late ticks do not push the looks back.
          while (mNextLook <= now) mNextLook += kLookMs;
        } else {
          mState = EState::FadingOut;
          mStateStart = now;
        }
      }
      break;
    case EState::FadingOut:
      if (elapsed >= kFadeMs) {
        mState = EState::Hidden;
        mOpacity = 0.f;
        // The caller is dropped only here, so the check at 131 sees it through the whole hold.
        mCaller = nullptr;
      } else {
        mOpacity = float(kMaxOpacity * (1.0 - elapsed / kFadeMs));
      }
      mDirty = true;
      break;
    case EState::Hidden:
      break;
  }
}

void IBubbleControl::Draw(IGraphics& g) {
  if (mState == EState::Hidden || mOpacity <= 0.f) return;
  // As one group, the fill, outline and text take the opacity once together, and the outline does
  // not show through the fill.
  g.BeginGroup();
  // The outline sits half a unit inside, so that it stays within the box's own area.
  const IRECT r = mRECT.GetPadded(-0.5f);
  g.FillRoundRect(mFillColor, r, mRoundness);
  g.DrawRoundRect(mStrokeColor, r, mRoundness);
  g.DrawText(mText, mStr.c_str(), mContentBounds);
  g.EndGroup(mOpacity);
}

}  // namespace igraphics
}  // namespace iplug
