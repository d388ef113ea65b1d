#include "IGraphics.h"

#include <cairo.h>
#include <stb_image.h>
#include <stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <unistd.h>

#include "IBubbleControl.h"
#include "IControl.h"
#include "ICornerResizerControl.h"
#include "IGraphicsEditorDelegate.h"
#include "IGraphicsResources.h"

namespace iplug {
namespace igraphics {

// Decoded pixels: a premultiplied ARGB image surface, shared by every IBitmap of the image.
class APIBitmap {
 public:
  explicit APIBitmap(cairo_surface_t* surface) : mSurface(surface) {}
  ~APIBitmap() { cairo_surface_destroy(mSurface); }
  APIBitmap(const APIBitmap&) = delete;
  APIBitmap& operator=(const APIBitmap&) = delete;
  cairo_surface_t* Surface() const { return mSurface; }
  int Width() const { return cairo_image_surface_get_width(mSurface); }
  int Height() const { return cairo_image_surface_get_height(mSurface); }

 private:
  cairo_surface_t* mSurface;
};

struct IGraphics::Font {
  std::vector<unsigned char> data;
  stbtt_fontinfo info;
};

namespace {

std::shared_ptr<APIBitmap> DecodePNG(const void* data, int size) {
  if (!data || size <= 0) return nullptr;
  int w = 0, h = 0, n = 0;
  unsigned char* rgba = stbi_load_from_memory(static_cast<const stbi_uc*>(data), size, &w, &h, &n, 4);
  if (!rgba) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    stbi_image_free(rgba);
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = rgba + size_t(y) * size_t(w) * 4;
    uint32_t* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x) {
      const uint32_t a = src[4 * x + 3];
      // Premultiplied, rounded to nearest: the form cairo composites.
      const uint32_t r = (src[4 * x + 0] * a + 127) / 255;
      const uint32_t g = (src[4 * x + 1] * a + 127) / 255;
      const uint32_t b = (src[4 * x + 2] * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  stbi_image_free(rgba);
  return std::make_shared<APIBitmap>(s);
}

// Decoded images by module and embedded name, kept while any bitmap value holds them. While any
// editor delegate lives, the cache holds them itself too: a host opens and closes an instance's
// editor many times, and each opening would otherwise decode every image again. UI and host
// threads only; nothing on the audio thread loads images or makes or deletes a delegate.
std::mutex gBitmapCacheMutex;
std::map<std::pair<void*, std::string>, std::weak_ptr<APIBitmap>> gBitmapCache;
std::vector<std::shared_ptr<APIBitmap>> gBitmapsHeld;
int gImageHolders = 0;

std::shared_ptr<APIBitmap> LoadEmbedded(void* module, const std::string& resName) {
  std::lock_guard<std::mutex> lock(gBitmapCacheMutex);
  auto key = std::make_pair(module, resName);
  auto it = gBitmapCache.find(key);
  if (it != gBitmapCache.end()) {
    if (auto p = it->second.lock()) return p;
    gBitmapCache.erase(it);
  }
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!FindEmbeddedResource(module, resName.c_str(), &data, &size) || size > size_t(INT32_MAX)) return nullptr;
  auto p = DecodePNG(data, int(size));
  if (p) {
    gBitmapCache[key] = p;
    // Held images never expire, so each is decoded (and held) once while holders live.
    if (gImageHolders > 0) gBitmapsHeld.push_back(p);
  }
  return p;
}

void SetSourceColor(cairo_t* cr, const IColor& c) {
  cairo_set_source_rgba(cr, std::clamp(c.R, 0, 255) / 255.0, std::clamp(c.G, 0, 255) / 255.0,
                        std::clamp(c.B, 0, 255) / 255.0, std::clamp(c.A, 0, 255) / 255.0);
}

cairo_operator_t OperatorFor(const IBlend* b) {
  if (!b) return CAIRO_OPERATOR_OVER;
  switch (b->mMethod) {
    case EBlend::Clobber: return CAIRO_OPERATOR_SOURCE;
    case EBlend::SrcIn: return CAIRO_OPERATOR_IN;
    case EBlend::SrcOut: return CAIRO_OPERATOR_OUT;
    case EBlend::SrcAtop: return CAIRO_OPERATOR_ATOP;
    case EBlend::DstOver: return CAIRO_OPERATOR_DEST_OVER;
    case EBlend::DstIn: return CAIRO_OPERATOR_DEST_IN;
    case EBlend::DstOut: return CAIRO_OPERATOR_DEST_OUT;
    case EBlend::DstAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case EBlend::Add: return CAIRO_OPERATOR_ADD;
    case EBlend::XOR: return CAIRO_OPERATOR_XOR;
    default: return CAIRO_OPERATOR_OVER;
  }
}

float WeightOf(const IBlend* b) { return b ? b->mWeight : 1.f; }

void RoundRectPath(cairo_t* cr, const IRECT& r, float radius) {
  const double rad = std::max(0.0, std::min<double>(radius, std::min(r.W(), r.H()) * 0.5));
  const double l = r.L, t = r.T, rr = r.R, b = r.B;
  cairo_new_sub_path(cr);
  cairo_arc(cr, rr - rad, t + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, rr - rad, b - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, l + rad, b - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, l + rad, t + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// UTF-8 to code points; a malformed byte stands for itself.
std::vector<int> DecodeUTF8(const char* s) {
  std::vector<int> out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (p && *p) {
    int cp = *p, extra = 0;
    if (cp >= 0xF0 && cp < 0xF8) { cp &= 0x07; extra = 3; }
    else if (cp >= 0xE0) { cp &= 0x0F; extra = 2; }
    else if (cp >= 0xC0) { cp &= 0x1F; extra = 1; }
    const unsigned char* q = p + 1;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      if ((q[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (q[i] & 0x3F);
    }
    if (!ok) { out.push_back(*p); ++p; continue; }
    out.push_back(cp);
    p = q + extra;
  }
  return out;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* v = static_cast<std::vector<unsigned char>*>(closure);
  v->insert(v->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void HoldDecodedImages() {
  std::lock_guard<std::mutex> lock(gBitmapCacheMutex);
  ++gImageHolders;
}

void ReleaseDecodedImages() {
  std::vector<std::shared_ptr<APIBitmap>> dropped;
  {
    std::lock_guard<std::mutex> lock(gBitmapCacheMutex);
    if (gImageHolders <= 0 || --gImageHolders > 0) return;
    dropped.swap(gBitmapsHeld);
  }
  // Pixels still shown somewhere stay with their bitmap values; the rest go here, outside the lock.
  dropped.clear();
  std::lock_guard<std::mutex> lock(gBitmapCacheMutex);
  for (auto it = gBitmapCache.begin(); it != gBitmapCache.end();)
    it = it->second.expired() ? gBitmapCache.erase(it) : std::next(it);
}

// ---------------------------------------------------------------------------------------------

IGraphics::IGraphics(IGEditorDelegate& dlg, int width, int height, int fps, float scale)
    : mDelegate(dlg), mWidth(width), mHeight(height), mFPS(fps > 0 ? fps : 60),
      mDrawScale(scale > 0.f && std::isfinite(scale) ? scale : 1.f), mMinScale(mDrawScale * 0.5f), mMaxScale(mDrawScale * 2.f) {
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
  mPixelWidth = std::max(1, int(std::lround(double(mWidth) * s)));
  mPixelHeight = std::max(1, int(std::lround(double(mHeight) * s)));
  mSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mPixelWidth, mPixelHeight);
  mContext = cairo_create(mSurface);
}

void IGraphics::Resize(int width, int height, float scale) {
  if (!std::isfinite(scale) || scale <= 0.f) return;
  mDelegate.ConstrainEditorResize(width, height);
  if (width <= 0 || height <= 0) return;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  if (width == mWidth && height == mHeight && scale == mDrawScale) return;
  mWidth = width;
  mHeight = height;
  mDrawScale = scale;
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
  pControl->SetOwner(this, &mDelegate, ctrlTag, group);
  mControls.emplace_back(pControl);
  pControl->OnAttached();
  return pControl;
}

void IGraphics::AttachBackground(const char* fileName) {
  IBitmap bmp = LoadBitmap(fileName, 1, false);
  auto* bg = new IBitmapControl(0.f, 0.f, bmp, kNoParameter);
  bg->SetOwner(this, &mDelegate, kNoTag, "");
  mControls.emplace(mControls.begin(), bg);
  bg->OnAttached();
  mBackground = bg;
}

void IGraphics::AttachCornerResizer(EUIResizerMode sizeMode, bool layoutOnResize, const IColor& color,
                                    const IColor& mouseOverColor, const IColor& dragColor, float size) {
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
  mBubbles.front()->ShowBubble(pCaller, x, y, str, dir, minimumContentBounds);
}

void IGraphics::UpdatePeers(IControl* pCaller, int valIdx) {
  const int paramIdx = pCaller->GetParamIdx(valIdx);
  if (paramIdx < 0) return;
  const double v = pCaller->GetValue(valIdx);
  for (auto& c : mControls) {
    if (c.get() == pCaller) continue;
    const int i = c->LinkedToParam(paramIdx);
    if (i == kNoValIdx) continue;
    c->SetValue(v, i);
    c->SetDirty(false);
  }
}

void IGraphics::SetAllControlsDirty() {
  for (auto& c : mControls) c->SetDirty(false);
  if (mCornerResizer) mCornerResizer->SetDirty(false);
}

// ---- Images and fonts -------------------------------------------------------------------------

IBitmap IGraphics::LoadBitmap(const char* name, int nStates, bool framesAreHorizontal, int targetScale) {
  if (targetScale <= 0) targetScale = std::max(1, int(std::ceil(GetScreenScale())));
  // The asked scale first, then larger ones (drawn down), then smaller ones.
  std::vector<int> scales{targetScale};
  for (int s = targetScale + 1; s <= 4; ++s) scales.push_back(s);
  for (int s = targetScale - 1; s >= 1; --s) scales.push_back(s);
  for (int s : scales) {
    auto pixels = LoadEmbedded(mModule, EmbeddedResourceName(name, s));
    if (pixels) return IBitmap(pixels, pixels->Width() / s, pixels->Height() / s, nStates, framesAreHorizontal, s, name ? name : "");
  }
  return IBitmap(nullptr, 0, 0, nStates, framesAreHorizontal, 1, name ? name : "");
}

IBitmap IGraphics::LoadBitmapFromMemory(const char* name, const void* pngData, int size, int nStates,
                                        bool framesAreHorizontal, int sourceScale) {
  sourceScale = std::max(1, sourceScale);
  auto pixels = DecodePNG(pngData, size);
  if (!pixels) return IBitmap(nullptr, 0, 0, nStates, framesAreHorizontal, 1, "");
  // No resource name: such a bitmap is never fetched again from the module.
  (void)name;
  return IBitmap(pixels, pixels->Width() / sourceScale, pixels->Height() / sourceScale, nStates, framesAreHorizontal,
                 sourceScale, "");
}

IBitmap IGraphics::GetScaledBitmap(const IBitmap& bitmap) {
  if (bitmap.GetResourceName().empty()) return bitmap;
  const int want = std::max(1, int(std::ceil(GetScreenScale())));
  if (bitmap.IsValid() && bitmap.GetScale() == want) return bitmap;
  IBitmap again = LoadBitmap(bitmap.GetResourceName().c_str(), bitmap.N(), bitmap.GetFramesAreHorizontal(), want);
  return again.IsValid() || !bitmap.IsValid() ? again : bitmap;
}

bool IGraphics::LoadFontFromMemory(const char* fontID, const void* data, int size) {
  if (!fontID || !data || size <= 0) return false;
  auto f = std::make_unique<Font>();
  f->data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  const int offset = stbtt_GetFontOffsetForIndex(f->data.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&f->info, f->data.data(), offset)) return false;
  mFonts[fontID] = std::move(f);
  return true;
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!fontID || !FindEmbeddedResource(mModule, EmbeddedResourceName(fileName, 1).c_str(), &data, &size)) return false;
  if (size > size_t(INT32_MAX)) return false;
  return LoadFontFromMemory(fontID, data, int(size));
}

const IGraphics::Font* IGraphics::FindFont(const char* fontID) const {
  auto it = mFonts.find(fontID ? fontID : "");
  return it == mFonts.end() ? nullptr : it->second.get();
}

// ---- Mouse ------------------------------------------------------------------------------------

namespace {

uint32_t HostModifiers(const IMouseMod& mod) {
  uint32_t m = 0;
  if (mod.S) m |= 1u << 0;
  if (mod.C) m |= 1u << 1;
  if (mod.A) m |= 1u << 2;
  if (mod.R) m |= 1u << 4;
  return m;
}

}  // namespace

IControl* IGraphics::GetMouseControl(float x, float y, bool mouseOver) const {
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
  if (mCapturedControl) OnMouseUp(x, y, mod);
  IControl* c = GetMouseControl(x, y);
  if (!c) return nullptr;
  const int paramIdx = c->GetParamIdx(0);
  if (paramIdx >= 0 && mDelegate.HostTakesMouseDown(paramIdx, HostModifiers(mod))) return nullptr;
  if (mod.R && paramIdx >= 0) {
    PopupContextMenu(*c, x, y);
    return nullptr;
  }
  mCapturedControl = c;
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
  if (mCapturedControl) mCapturedControl->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
  IControl* c = GetMouseControl(x, y);
  if (c) c->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
  IControl* c = nullptr;
  if (mCornerResizer && mCornerResizer->IsHit(x, y)) c = mCornerResizer.get();
  else if (mEnableMouseOver) c = GetMouseControl(x, y, true);
  if (c != mMouseOverControl) {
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
  if (mDirtyAreas.empty()) return false;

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
    for (const IRECT& done : mPixelAreas)
      if (done.Contains(px)) { covered = true; break; }
    if (covered) continue;
    mPixelAreas.push_back(px);
    // Everything that touches the area's whole pixels is drawn again, in list order.
    const IRECT units(px.L / s, px.T / s, px.R / s, px.B / s);
    mLastPaintedAreas.push_back(area);
    cairo_save(mContext);
    cairo_identity_matrix(mContext);
    cairo_rectangle(mContext, px.L, px.T, px.W(), px.H());
    cairo_clip(mContext);
    cairo_set_operator(mContext, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(mContext, 0, 0, 0, 1);
    cairo_paint(mContext);
    cairo_set_operator(mContext, CAIRO_OPERATOR_OVER);
    cairo_scale(mContext, s, s);
    for (auto& c : mControls)
      if (!c->IsHidden() && c->GetRECT().Intersects(units)) c->Draw(*this);
    if (mCornerResizer && !mCornerResizer->IsHidden() && mCornerResizer->GetRECT().Intersects(units)) mCornerResizer->Draw(*this);
    for (auto& b : mBubbles)
      if (!b->IsHidden() && b->GetRECT().Intersects(units)) b->Draw(*this);
    cairo_restore(mContext);
  }
  cairo_surface_flush(mSurface);
  PlatformPresent(mPixelAreas);
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, const IBlend* pBlend) {
  APIBitmap* api = bitmap.GetAPIBitmap();
  if (!api || bounds.Empty()) return;
  const int bs = bitmap.GetScale();
  const int fw = bitmap.FW() * bs, fh = bitmap.FH() * bs;
  if (fw <= 0 || fh <= 0) return;
  frame = std::clamp(frame, 0, bitmap.N() - 1);
  const int sx = bitmap.GetFramesAreHorizontal() ? frame * fw : 0;
  const int sy = bitmap.GetFramesAreHorizontal() ? 0 : frame * fh;
  // The frame centred in the bounds, at its own size in editor units.
  const double dx = bounds.L + (bounds.W() - bitmap.FW()) * 0.5;
  const double dy = bounds.T + (bounds.H() - bitmap.FH()) * 0.5;
  // A one-frame image needs no sub-surface (which cairo would copy whole to pad it).
  const bool whole = bitmap.N() == 1;
  cairo_surface_t* sub = whole ? cairo_surface_reference(api->Surface())
                               : cairo_surface_create_for_rectangle(api->Surface(), sx, sy, fw, fh);
  cairo_save(mContext);
  cairo_rectangle(mContext, bounds.L, bounds.T, bounds.W(), bounds.H());
  cairo_clip(mContext);
  cairo_translate(mContext, dx, dy);
  cairo_scale(mContext, 1.0 / bs, 1.0 / bs);
  cairo_set_source_surface(mContext, sub, 0, 0);
  cairo_pattern_t* pat = cairo_get_source(mContext);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_GOOD);
  // Padding, not transparency, at the frame's edges: no seam from the neighbouring frame.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_rectangle(mContext, 0, 0, fw, fh);
  cairo_clip(mContext);
  cairo_set_operator(mContext, OperatorFor(pBlend));
  cairo_paint_with_alpha(mContext, WeightOf(pBlend));
  cairo_restore(mContext);
  cairo_surface_destroy(sub);
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3, const IBlend* pBlend) {
  cairo_save(mContext);
  cairo_move_to(mContext, x1, y1);
  cairo_line_to(mContext, x2, y2);
  cairo_line_to(mContext, x3, y3);
  cairo_close_path(mContext);
  SetSourceColor(mContext, color);
  cairo_set_operator(mContext, OperatorFor(pBlend));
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
  cairo_paint_with_alpha(mContext, std::clamp(opacity, 0.f, 1.f));
}

float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds) const {
  bounds = IRECT();
  const Font* f = FindFont(text.mFont);
  if (!f || !str) return 0.f;
  const float scale = stbtt_ScaleForPixelHeight(&f->info, text.mSize);
  const std::vector<int> cps = DecodeUTF8(str);
  double w = 0.0;
  for (size_t i = 0; i < cps.size(); ++i) {
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f->info, cps[i], &adv, &lsb);
    w += adv * scale;
    if (i + 1 < cps.size()) w += stbtt_GetCodepointKernAdvance(&f->info, cps[i], cps[i + 1]) * scale;
  }
  bounds = IRECT(0.f, 0.f, float(w), cps.empty() ? 0.f : text.mSize);
  return bounds.W();
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* pBlend) {
  const Font* f = FindFont(text.mFont);
  if (!f || !str || !*str) return;
  IRECT measured;
  MeasureText(text, str, measured);
  const float ts = GetTotalScale();
  const float px = text.mSize * ts;
  const float scale = stbtt_ScaleForPixelHeight(&f->info, px);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&f->info, &ascent, &descent, &gap);

  float x = bounds.L;
  if (text.mAlign == EAlign::Center) x = bounds.MW() - measured.W() * 0.5f;
  else if (text.mAlign == EAlign::Far) x = bounds.R - measured.W();
  float y = bounds.T;
  if (text.mVAlign == EVAlign::Middle) y = bounds.MH() - measured.H() * 0.5f;
  else if (text.mVAlign == EVAlign::Bottom) y = bounds.B - measured.H();

  // The text is rasterised in device pixels, from a whole-pixel origin, then used as a mask.
  double ux = x, uy = y;
  cairo_user_to_device(mContext, &ux, &uy);
  const int ox = int(std::floor(ux)), oy = int(std::floor(uy));
  const int w = int(std::ceil(measured.W() * ts)) + 4;
  const int h = int(std::ceil(px)) + 4;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) { cairo_surface_destroy(mask); return; }
  cairo_surface_flush(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  const float baseline = ascent * scale;
  std::vector<unsigned char> glyph;
  const std::vector<int> cps = DecodeUTF8(str);
  double pen = 1.0;
  for (size_t i = 0; i < cps.size(); ++i) {
    const int cp = cps[i];
    const float shiftX = float(pen - std::floor(pen));
    int x0, y0, x1, y1;
    stbtt_GetCodepointBitmapBoxSubpixel(&f->info, cp, scale, scale, shiftX, 0.f, &x0, &y0, &x1, &y1);
    const int gw = x1 - x0, gh = y1 - y0;
    if (gw > 0 && gh > 0) {
      glyph.assign(size_t(gw) * size_t(gh), 0);
      stbtt_MakeCodepointBitmapSubpixel(&f->info, glyph.data(), gw, gh, gw, scale, scale, shiftX, 0.f, cp);
      const int gx = int(std::floor(pen)) + x0;
      const int gy = 1 + int(std::lround(baseline)) + y0;
      for (int r = 0; r < gh; ++r) {
        const int dyp = gy + r;
        if (dyp < 0 || dyp >= h) continue;
        for (int col = 0; col < gw; ++col) {
          const int dxp = gx + col;
          if (dxp < 0 || dxp >= w) continue;
          unsigned char& d = data[size_t(dyp) * size_t(stride) + size_t(dxp)];
          d = std::max(d, glyph[size_t(r) * size_t(gw) + size_t(col)]);
        }
      }
    }
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f->info, cp, &adv, &lsb);
    pen += adv * scale;
    if (i + 1 < cps.size()) pen += stbtt_GetCodepointKernAdvance(&f->info, cp, cps[i + 1]) * scale;
  }
  cairo_surface_mark_dirty(mask);
  cairo_save(mContext);
  cairo_identity_matrix(mContext);
  SetSourceColor(mContext, text.mFGColor);
  cairo_set_operator(mContext, OperatorFor(pBlend));
  if (WeightOf(pBlend) < 1.f) cairo_push_group(mContext);
  cairo_mask_surface(mContext, mask, ox - 1, oy - 1);
  if (WeightOf(pBlend) < 1.f) {
    cairo_pop_group_to_source(mContext);
    cairo_paint_with_alpha(mContext, WeightOf(pBlend));
  }
  cairo_restore(mContext);
  cairo_surface_destroy(mask);
}

bool IGraphics::EncodePNG(std::vector<unsigned char>& out) const {
  out.clear();
  cairo_surface_flush(mSurface);
  return cairo_surface_write_to_png_stream(mSurface, AppendBytes, &out) == CAIRO_STATUS_SUCCESS;
}

bool IGraphics::WritePNG(const char* path) const {
  if (!path || !*path) return false;
  std::vector<unsigned char> bytes;
  if (!EncodePNG(bytes)) return false;
  const std::string tmp = std::string(path) + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(tmp.c_str(), path) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

const unsigned char* IGraphics::GetPixels() const {
  cairo_surface_flush(mSurface);
  return cairo_image_surface_get_data(mSurface);
}

int IGraphics::GetStride() const { return cairo_image_surface_get_stride(mSurface); }

}  // namespace igraphics
}  // namespace iplug
