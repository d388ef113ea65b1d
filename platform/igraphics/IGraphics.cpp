/*
 * Implements the editor's drawing surface and event hub. It owns the controls in three groups: the
 * ordinary list, one optional corner resizer and the bubbles. It draws them with cairo into an
 * image surface sized from the editor's units times the scale. Mouse events pick a control from
 * the top down, capture it for the length of a press, and wrap the press in begin and end gestures
 * for its parameters. On each display tick it brings in host values, animates, collects dirty
 * rectangles and repaints only those in pixel-aligned, clipped passes before handing the pixels to
 * the platform.
 */
#include "IGraphics.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "IBubbleControl.h"
#include "IControl.h"
#include "ICornerResizerControl.h"
#include "IGraphicsEditorDelegate.h"
#include "IGraphicsPrivate.h"

namespace iplug {
namespace igraphics {

namespace {

void RoundRectPath(cairo_t* cr, const IRECT& r, float radius) {
  // The radius is kept between 0 and half the shorter side: a 10x6 rectangle asked for 5 gets 3.
  const double rad = std::max(0.0, std::min<double>(radius, std::min(r.W(), r.H()) * 0.5));
  const double l = r.L, t = r.T, rr = r.R, b = r.B;
  cairo_new_sub_path(cr);
  cairo_arc(cr, rr - rad, t + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, rr - rad, b - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, l + rad, b - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, l + rad, t + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Stream callback for the PNG encoder: the closure is the output vector, and each chunk is
// appended.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* v = static_cast<std::vector<unsigned char>*>(closure);
  v->insert(v->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

IGraphics::IGraphics(IGEditorDelegate& dlg, int width, int height, int fps, float scale)
    : mDelegate(dlg), mWidth(width), mHeight(height), mFPS(fps > 0 ? fps : 60),
      mDrawScale(scale > 0.f && std::isfinite(scale) ? scale : 1.f), mMinScale(mDrawScale * 0.5f), mMaxScale(mDrawScale * 2.f) {
  // The scale range is fixed here as half to double the scale at creation: 1.5 gives 0.75..3.
  CreateSurface();
}

IGraphics::~IGraphics() {
  mBubbles.clear();
  mCornerResizer.reset();
  mControls.clear();
  if (mContext) cairo_destroy(mContext);
  if (mSurface) cairo_surface_destroy(mSurface);
}

void IGraphics::CreateSurface() {
  if (mContext) cairo_destroy(mContext);
  if (mSurface) cairo_surface_destroy(mSurface);
  const float s = GetTotalScale();
  // Pixel size is units times the scale, rounded and at least 1: 300 units at 1.5 gives 450
  // pixels.
  mPixelWidth = std::max(1, int(std::lround(double(mWidth) * s)));
  mPixelHeight = std::max(1, int(std::lround(double(mHeight) * s)));
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mPixelWidth, mPixelHeight);
  mContext = cairo_create(mSurface);
}

void IGraphics::Resize(int width, int height, float scale) {
  // A scale that is not a number, or is not positive, is rejected before the delegate is asked
  // about the size.
  if (!std::isfinite(scale) || scale <= 0.f) return;
  mDelegate.ConstrainEditorResize(width, height);
  if (width <= 0 || height <= 0) return;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  // An unchanged request skips the surface rebuild and the full repaint.
  if (width == mWidth && height == mHeight && scale == mDrawScale) return;
  mWidth = width;
  mHeight = height;
  mDrawScale = scale;
  // The surface is rebuilt before the controls are told, so OnResize and the full repaint below
  // see the new size.
  CreateSurface();
  if (mCornerResizer) mCornerResizer->OnResize();
  for (auto& c : mControls) c->OnResize();
  for (auto& b : mBubbles) b->OnResize();
  PlatformResized();
  mDelegate.EditorResizeFromUI(mPixelWidth, mPixelHeight);
  SetAllControlsDirty();
  DrawAll();
}

// ---- Controls ---------------------------------------------------------------------------------

IControl* IGraphics::AttachControl(IControl* pControl, int ctrlTag, const char* group) {
  if (!pControl) return nullptr;
  // The owner is set before OnAttached so the hook can already reach the graphics object and the
  // delegate.
  pControl->SetOwner(this, &mDelegate, ctrlTag, group);
  mControls.emplace_back(pControl);
  pControl->OnAttached();
  return pControl;
}

void IGraphics::AttachBackground(const char* fileName) {
  IBitmap bmp = LoadBitmap(fileName, 1, false);
  auto* bg = new IBitmapControl(0.f, 0.f, bmp, kNoParameter);
  bg->SetOwner(this, &mDelegate, kNoTag, "");
  // At the front of the list it is painted first and tested last for hits, and mBackground lets
  // hover skip it.
  mControls.emplace(mControls.begin(), bg);
  bg->OnAttached();
  mBackground = bg;
}

void IGraphics::AttachCornerResizer(EUIResizerMode sizeMode, bool layoutOnResize, const IColor& color,
                                    const IColor& mouseOverColor, const IColor& dragColor, float size) {
  // Only the first call counts. The resizer stays outside mControls, so peer updates and parameter
  // lookups never see it.
  if (mCornerResizer) return;
  mResizerMode = sizeMode;
  mLayoutOnResize = layoutOnResize;
  mCornerResizer.reset(new ICornerResizerControl(GetBounds(), size, color, mouseOverColor, dragColor));
  mCornerResizer->SetOwner(this, &mDelegate, kNoTag, "");
  mCornerResizer->OnAttached();
}

void IGraphics::AttachBubbleControl(const IText& text) {
  auto* b = new IBubbleControl(text);
  b->SetOwner(this, &mDelegate, kNoTag, "");
  mBubbles.emplace_back(b);
  b->OnAttached();
}

void IGraphics::ForControlWithParam(int paramIdx, const std::function<void(IControl&, int)>& func) {
  for (auto& c : mControls) {
    const int v = c->LinkedToParam(paramIdx);
    if (v != kNoValIdx) func(*c, v);
  }
}

void IGraphics::HideControl(int paramIdx, bool hide) {
  if (paramIdx < 0) return;
  for (auto& c : mControls)
    if (c->LinkedToParam(paramIdx) != kNoValIdx) c->Hide(hide);
}

void IGraphics::ShowBubbleControl(IControl* pCaller, float x, float y, const char* str, EDirection dir,
                                  IRECT minimumContentBounds) {
  if (mBubbles.empty()) return;
  // Only the first bubble is ever shown.
  mBubbles.front()->ShowBubble(pCaller, x, y, str, dir, minimumContentBounds);
}

void IGraphics::UpdatePeers(IControl* pCaller, int valIdx) {
  const int paramIdx = pCaller->GetParamIdx(valIdx);
  if (paramIdx < 0) return;
  const double v = pCaller->GetValue(valIdx);
  for (auto& c : mControls) {
    // The caller already holds the value.
    if (c.get() == pCaller) continue;
    const int i = c->LinkedToParam(paramIdx);
    if (i == kNoValIdx) continue;
    c->SetValue(v, i);
    // Without trigger, the peer repaints but sends nothing back, so the update cannot loop.
    c->SetDirty(false);
  }
}

void IGraphics::SetAllControlsDirty() {
  for (auto& c : mControls) c->SetDirty(false);
  if (mCornerResizer) mCornerResizer->SetDirty(false);
}

// ---- Mouse ------------------------------------------------------------------------------------

namespace {

uint32_t HostModifiers(const IMouseMod& mod) {
  uint32_t m = 0;
  // Modifier bits for the host: Shift 1, Ctrl 2, Alt 4, right button 16; Shift with Ctrl gives 3.
  if (mod.S) m |= 1u << 0;
  if (mod.C) m |= 1u << 1;
  if (mod.A) m |= 1u << 2;
  if (mod.R) m |= 1u << 4;
  return m;
}

}  // namespace

IControl* IGraphics::GetMouseControl(float x, float y, bool mouseOver) const {
  // The resizer is tested before any control, and the list is then walked from the last attached,
  // the top one, down.
  if (mCornerResizer && !mCornerResizer->IsHidden() && mCornerResizer->IsHit(x, y)) return mCornerResizer.get();
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
    IControl* c = it->get();
    if (c->IsHidden() || c->IsDisabled() || c->GetIgnoreMouse()) continue;
    if (mouseOver && c == mBackground) continue;
    if (c->IsHit(x, y)) return c;
  }
  return nullptr;
}

void IGraphics::EndGestures() {
  for (int p : mGestureParams) mDelegate.EndInformHostOfParamChangeFromUI(p);
  mGestureParams.clear();
}

// A press (single or the second of a double click): the host may take it, a right click on a
// parameter's control opens the context menu, anything else captures the control inside a gesture.
IControl* IGraphics::BeginPress(float x, float y, const IMouseMod& mod) {
  // A new press while one is still captured first releases that one and ends its gesture.
  if (mCapturedControl) OnMouseUp(x, y, mod);
  IControl* c = GetMouseControl(x, y);
  if (!c) return nullptr;
  const int paramIdx = c->GetParamIdx(0);
  // Only the first value's parameter is offered to the host.
  if (paramIdx >= 0 && mDelegate.HostTakesMouseDown(paramIdx, HostModifiers(mod))) return nullptr;
  if (mod.R && paramIdx >= 0) {
    PopupContextMenu(*c, x, y);
    return nullptr;
  }
  mCapturedControl = c;
  // A gesture is begun for each bound value, and EndGestures ends each of the same list on
  // release.
  for (int i = 0; i < c->NVals(); ++i) {
    const int p = c->GetParamIdx(i);
    if (p < 0) continue;
    mGestureParams.push_back(p);
    mDelegate.BeginInformHostOfParamChangeFromUI(p);
  }
  return c;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
  if (IControl* c = BeginPress(x, y, mod)) c->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
  if (IControl* c = BeginPress(x, y, mod)) c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
  IControl* c = mCapturedControl;
  if (!c) return;
  c->OnMouseUp(x, y, mod);
  // Released before the gesture ends, so that values the host sends back reach the control.
  mCapturedControl = nullptr;
  EndGestures();
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
  // Drags go to the captured control even outside its rectangle.
  if (mCapturedControl) mCapturedControl->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  IControl* c = GetMouseControl(x, y);
  if (c) c->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl* c = nullptr;
  // The resizer gets hover even when mouse-over is disabled for the controls.
  if (mCornerResizer && mCornerResizer->IsHit(x, y)) c = mCornerResizer.get();
  else if (mEnableMouseOver) c = GetMouseControl(x, y, true);
  if (c != mMouseOverControl) {
    // The old control hears OnMouseOut before the new one hears OnMouseOver.
    if (mMouseOverControl) mMouseOverControl->OnMouseOut();
    mMouseOverControl = c;
  }
  if (c) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
  if (mMouseOverControl) mMouseOverControl->OnMouseOut();
  mMouseOverControl = nullptr;
}

// ---- Display tick and drawing -----------------------------------------------------------------

bool IGraphics::OnDisplayTick() {
  // The host's changes first, so that the tick function and the animations see them.
  mDelegate.DeliverParameterValuesFromAPI();
  if (mDisplayTickFunc) mDisplayTickFunc();
  for (auto& c : mControls) c->Animate();
  for (auto& b : mBubbles) b->Animate();

  mDirtyAreas.clear();
  for (auto& c : mControls)
    if (c->IsDirty()) mDirtyAreas.push_back(c->GetRECT());
  if (mCornerResizer && mCornerResizer->IsDirty()) mDirtyAreas.push_back(mCornerResizer->GetRECT());
  for (auto& b : mBubbles)
    if (b->IsDirty()) mDirtyAreas.push_back(b->GetRECT());
  for (const IRECT& r : mPendingAreas) mDirtyAreas.push_back(r);
  mPendingAreas.clear();
  // Nothing dirty means nothing is drawn or presented, and false tells the caller so.
  if (mDirtyAreas.empty()) return false;

  // A control with an animation function stays dirty regardless and is painted on every tick.
  for (auto& c : mControls) c->ClearDirty();
  if (mCornerResizer) mCornerResizer->ClearDirty();
  for (auto& b : mBubbles) b->ClearDirty();
  PaintAreas(mDirtyAreas);
  return true;
}

void IGraphics::DrawAll() {
  std::vector<IRECT> all{GetBounds()};
  PaintAreas(all);
}

void IGraphics::PaintAreas(const std::vector<IRECT>& areas) {
  const float s = GetTotalScale();
  const IRECT surface(0.f, 0.f, float(mPixelWidth), float(mPixelHeight));
  mLastPaintedAreas.clear();
  mPixelAreas.clear();
  for (const IRECT& area : areas) {
    const IRECT px = area.GetPixelAligned(s).Intersect(surface);
    if (px.Empty()) continue;
    bool covered = false;
    // An area already inside one painted this pass is not drawn twice.
    for (const IRECT& done : mPixelAreas)
      if (done.Contains(px)) { covered = true; break; }
    if (covered) continue;
    mPixelAreas.push_back(px);
    // Everything that touches the area's whole pixels is drawn again, in list order.
    const IRECT units(px.L / s, px.T / s, px.R / s, px.B / s);
    mLastPaintedAreas.push_back(area);
    cairo_save(mContext);
    // The clip is set in pixels under the identity matrix, and the scale to units comes only after
    // the clear.
    cairo_identity_matrix(mContext);
    cairo_rectangle(mContext, px.L, px.T, px.W(), px.H());
    cairo_clip(mContext);
    // SOURCE replaces the area with opaque black, and OVER then lets each control blend over what
    // lies beneath it.
    cairo_set_operator(mContext, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(mContext, 0, 0, 0, 1);
    cairo_paint(mContext);
    cairo_set_operator(mContext, CAIRO_OPERATOR_OVER);
    cairo_scale(mContext, s, s);
    // Controls first, then the resizer, then the bubbles on top.
    for (auto& c : mControls)
      if (!c->IsHidden() && c->GetRECT().Intersects(units)) c->Draw(*this);
    if (mCornerResizer && !mCornerResizer->IsHidden() && mCornerResizer->GetRECT().Intersects(units)) mCornerResizer->Draw(*this);
    for (auto& b : mBubbles)
      if (!b->IsHidden() && b->GetRECT().Intersects(units)) b->Draw(*this);
    cairo_restore(mContext);
  }
  // Flushed so the platform reads finished pixels.
  cairo_surface_flush(mSurface);
  PlatformPresent(mPixelAreas);
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3, const IBlend* pBlend) {
  cairo_save(mContext);
  cairo_move_to(mContext, x1, y1);
  cairo_line_to(mContext, x2, y2);
  cairo_line_to(mContext, x3, y3);
  cairo_close_path(mContext);
  SetSourceColor(mContext, color);
  cairo_set_operator(mContext, OperatorFor(pBlend));
  // At full weight a plain fill is used; otherwise the path clips a paint that takes the weight as
  // alpha.
  if (WeightOf(pBlend) >= 1.f) {
    cairo_fill(mContext);
  } else {
    cairo_clip(mContext);
    cairo_paint_with_alpha(mContext, WeightOf(pBlend));
  }
  cairo_restore(mContext);
}

void IGraphics::FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* pBlend) {
  cairo_save(mContext);
  RoundRectPath(mContext, bounds, cornerRadius);
  SetSourceColor(mContext, color);
  cairo_set_operator(mContext, OperatorFor(pBlend));
  cairo_clip(mContext);
  cairo_paint_with_alpha(mContext, WeightOf(pBlend));
  cairo_restore(mContext);
}

void IGraphics::DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* pBlend, float thickness) {
  cairo_save(mContext);
  RoundRectPath(mContext, bounds, cornerRadius);
  SetSourceColor(mContext, color);
  cairo_set_operator(mContext, OperatorFor(pBlend));
  cairo_set_line_width(mContext, thickness);
  cairo_stroke(mContext);
  cairo_restore(mContext);
}

void IGraphics::BeginGroup() { cairo_push_group(mContext); }

void IGraphics::EndGroup(float opacity) {
  cairo_pop_group_to_source(mContext);
  // Pops the group and paints it with the opacity clamped to 0..1.
  cairo_paint_with_alpha(mContext, std::clamp(opacity, 0.f, 1.f));
}

bool IGraphics::EncodePNG(std::vector<unsigned char>& out) const {
  // Cleared first, so the bytes come only from this encoding.
  out.clear();
  cairo_surface_flush(mSurface);
  return cairo_surface_write_to_png_stream(mSurface, AppendBytes, &out) == CAIRO_STATUS_SUCCESS;
}

const unsigned char* IGraphics::GetPixels() const {
  // Flushed so the raw pointer shows every drawing so far.
  cairo_surface_flush(mSurface);
  return cairo_image_surface_get_data(mSurface);
}

// Bytes per row, which can be more than the width times four.
int IGraphics::GetStride() const { return cairo_image_surface_get_stride(mSurface); }

}  // namespace igraphics
}  // namespace iplug
