// The triangle in the editor's bottom-right corner: dragging it scales the editor (or sizes it),
// a double click gives back the size it was attached at, at scale 1.
#pragma once

#include "IControl.h"

namespace iplug {
namespace igraphics {

class ICornerResizerControl : public IControl {
 public:
  ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color = COLOR_TRANSLUCENT,
                        const IColor& mouseOverColor = COLOR_BLACK, const IColor& dragColor = COLOR_BLACK);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnResize() override;

  bool IsDragging() const { return mDragging; }
  const IRECT& GetInitialBounds() const { return mInitialGraphicsBounds; }
  // The colour it draws in now: drag, mouse-over or normal.
  const IColor& GetCurrentColor() const;

 private:
  void Place(float width, float height);

  float mSize;
  IColor mColor, mMouseOverColor, mDragColor;
  IRECT mInitialGraphicsBounds;
  bool mDragging = false;
  bool mCursorSet = false;
  ECursor mPrevCursor = ECursor::ARROW;
  float mPressX = 0.f, mPressY = 0.f;  // pixels from the editor's top-left at the press
  float mPressScale = 1.f;
};

}  // namespace igraphics
}  // namespace iplug
