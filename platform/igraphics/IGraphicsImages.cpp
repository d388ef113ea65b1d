// Images: PNG decoding, the decoded-image cache, bitmaps from the module or from memory, and
// drawing a bitmap's frame.
#include "IGraphics.h"

#include <cairo.h>
#include <stb_image.h>

#include <cmath>
#include <mutex>

#include "IGraphicsPrivate.h"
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

// ---- Images -----------------------------------------------------------------------------------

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

}  // namespace igraphics
}  // namespace iplug
