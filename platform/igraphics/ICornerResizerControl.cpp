/*
 * Implements the corner triangle that resizes or rescales the editor. It places itself in the
 * editor's bottom-right corner at construction and again on every OnResize. It keeps the pointer
 * position in pixels from the press and calls IGraphics::Resize on each drag step, either with a
 * new scale or with a new size in units. It swaps the mouse cursor while hovered and gives back
 * the previous one on leaving.
 */
#include "ICornerResizerControl.h"

#include <cmath>

#include "IGraphics.h"

namespace iplug {
namespace igraphics {

ICornerResizerControl::ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color,
                                             const IColor& mouseOverColor, const IColor& dragColor)
    : IControl(IRECT()), mSize(size), mColor(color), mMouseOverColor(mouseOverColor), mDragColor(dragColor),
      mInitialGraphicsBounds(graphicsBounds) {
  Place(graphicsBounds.W(), graphicsBounds.H());
}

void ICornerResizerControl::Place(float width, float height) {
  // A square inset one unit from the corner: width 300 and size 20 give L = 281 and R = 299.
  mRECT = IRECT(width - mSize + 1.f, height - mSize + 1.f, width - 1.f, height - 1.f);
}

void ICornerResizerControl::OnResize() {
  if (mGraphics) Place(float(mGraphics->Width()), float(mGraphics->Height()));
  SetDirty(false);
}

const IColor& ICornerResizerControl::GetCurrentColor() const {
  // Dragging takes precedence over hover.
  if (mDragging) return mDragColor;
  if (mMouseIsOver) return mMouseOverColor;
  return mColor;
}

void ICornerResizerControl::Draw(IGraphics& g) {
  g.FillTriangle(GetCurrentColor(), mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B);
}

void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod&) {
  if (!mGraphics) return;
  mDragging = true;
  mPressScale = mGraphics->GetDrawScale();
  // Stored in pixels, so the ratio in OnMouseDrag stays right while each step changes the scale.
  mPressX = x * mPressScale;
  mPressY = y * mPressScale;
  SetDirty(false);
}

void ICornerResizerControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
  if (!mGraphics || !mDragging) return;
  const float scale = mGraphics->GetDrawScale();
  if (mGraphics->GetResizerMode() == EUIResizerMode::Scale) {
    // Guards the division below.
    if (mPressX <= 0.f || mPressY <= 0.f) return;
    // Pixel distances from the editor's corner: the scale follows the pointer, proportions kept.
    const float ratio = std::min((x * scale) / mPressX, (y * scale) / mPressY);
    mGraphics->Resize(mGraphics->Width(), mGraphics->Height(), mPressScale * ratio);
  } else {
    // Size mode: the pointer's position in units becomes the new width and height, rounded, at the
    // current scale.
    mGraphics->Resize(int(std::lround(x)), int(std::lround(y)), scale);
  }
}

void ICornerResizerControl::OnMouseUp(float, float, const IMouseMod&) {
  mDragging = false;
  SetDirty(false);
}

void ICornerResizerControl::OnMouseDblClick(float, float, const IMouseMod&) {
  mDragging = false;
  if (mGraphics)
    mGraphics->Resize(int(mInitialGraphicsBounds.W()), int(mInitialGraphicsBounds.H()), 1.f);
  SetDirty(false);
}

void ICornerResizerControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
  // The previous cursor is stored only once per hover, so later moves do not overwrite it with the
  // resize cursor itself.
  if (!mCursorSet && mGraphics) {
    mPrevCursor = mGraphics->SetMouseCursor(ECursor::SIZENWSE);
    mCursorSet = true;
  }
  IControl::OnMouseOver(x, y, mod);
}

void ICornerResizerControl::OnMouseOut() {
  if (mCursorSet && mGraphics) mGraphics->SetMouseCursor(mPrevCursor);
  mCursorSet = false;
  IControl::OnMouseOut();
}

}  // namespace igraphics
}  // namespace iplug
