/*
 * Decodes images with stb_image into straight RGBA and scores how closely a region of an editor
 * snapshot matches the embedded images drawn there. A strip holds nFrames equal frames stacked top
 * to bottom. BestFrame fetches the strip through Embedded, calls FrameError once per frame and
 * keeps the two lowest errors. FrameError and BackgroundError map each snapshot pixel back to a
 * block of the 2-pixels-per-unit source through ModelPixel. The only shared state is Embedded's
 * static cache, which decodes each name once and returns references into it.
 */
#include "FrameCheck.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "IPlugEmbeddedResources.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace framecheck {
namespace {

// A null px, from any failed stb decode, gives an Image with no pixels, so Empty() reports the
// failure. Otherwise the stb buffer is copied into the vector and then freed.
Image FromStb(unsigned char* px, int w, int h) {
  Image img;
  if (!px) return img;
  img.w = w;
  img.h = h;
  img.rgba.assign(px, px + (size_t)w * h * 4);
  stbi_image_free(px);
  return img;
}

// The strip's pixel block that lands on one snapshot pixel, averaged; false unless all opaque.
bool ModelPixel(const Image& strip, int sx0, int sy0, int n, double out[3]) {
  // Returns at the first pixel that is not fully opaque, leaving out partly summed, so callers
  // must ignore out on false. At n = 2 the four source pixels are averaged; at n = 1 the one pixel
  // is used as is.
  out[0] = out[1] = out[2] = 0;
  for (int dy = 0; dy < n; ++dy)
    for (int dx = 0; dx < n; ++dx) {
      const unsigned char* p = strip.At(sx0 + dx, sy0 + dy);
      if (p[3] != 255) return false;
      for (int c = 0; c < 3; ++c) out[c] += p[c];
    }
  for (int c = 0; c < 3; ++c) out[c] /= n * n;
  return true;
}

}  // namespace

Image DecodePNGFile(const std::string& path) {
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels makes stb convert grey, grey+alpha and RGB to RGBA, so every decoded
  // Image has 4 bytes per pixel.
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  return FromStb(px, w, h);
}

Image DecodePNGMemory(const void* data, int size) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory((const unsigned char*)data, size, &w, &h, &n, 4);
  return FromStb(px, w, h);
}

// The map is never erased from, so the references it returns stay valid for the whole run. A
// resource that fails to decode is cached as an empty Image, not retried.
const Image& Embedded(const std::string& name) {
  static std::map<std::string, Image> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  // The count's address is tested before the count is read; a null address leaves the loop with no
  // match and the throw below. Names must match exactly, case included.
  for (int i = 0; &iplug_embedded_resource_count && i < iplug_embedded_resource_count; ++i)
    if (name == iplug_embedded_resources[i].name)
      return cache[name] = DecodePNGMemory(iplug_embedded_resources[i].data, (int)iplug_embedded_resources[i].size);
  throw std::runtime_error("no embedded file " + name);
}

double FrameError(const Image& snapshot, float scale, const Image& strip, int nFrames, int k, int x, int y,
                  const Rect* skip) {
  // Strips are drawn at 2 pixels a unit; at scale 1 each snapshot pixel covers 2 x 2 of them.
  const int n = scale >= 2.f ? 1 : 2;
  // Example: a 10-frame strip 80 pixels wide and 800 tall gives fw = 80 and fh = 80. Frame k
  // starts at row 80·k.
  const int fw = strip.w, fh = strip.h / nFrames;  // pixels of one frame at scale 2
  const int ox = (int)std::lround(x * scale), oy = (int)std::lround(y * scale);
  // At scale 1 the same strip covers pw × ph = 40 × 40 snapshot pixels, each fed by a 2 × 2 block.
  const int pw = fw / n, ph = fh / n;
  double sum = 0;
  long count = 0;
  for (int py = 0; py < ph; ++py)
    for (int px = 0; px < pw; ++px) {
      const int ux = ox + px, uy = oy + py;
      if (ux < 0 || uy < 0 || ux >= snapshot.w || uy >= snapshot.h) continue;
      if (skip) {
        // The pixel centre, taken back to editor units, decides exclusion, so skip's edges are in
        // the same units as x and y.
        const float ex = (ux + 0.5f) / scale, ey = (uy + 0.5f) / scale;
        if (ex >= skip->l && ex < skip->r && ey >= skip->t && ey < skip->b) continue;
      }
      double m[3];
      if (!ModelPixel(strip, px * n, k * fh + py * n, n, m)) continue;
      const unsigned char* s = snapshot.At(ux, uy);
      for (int c = 0; c < 3; ++c) sum += std::fabs(s[c] - m[c]);
      ++count;
    }
  // Returns -1 when nothing was counted: the frame is fully off-snapshot, fully skipped or
  // transparent.
  return count ? sum / (3.0 * count) : -1.0;
}

Match BestFrame(const Image& snapshot, float scale, const std::string& stripName, int nFrames, int x, int y,
                const Rect* skip) {
  const Image& strip = Embedded(stripName);
  Match best;
  // 1e9 stands above any real error (at most 255). If every frame returns -1, frame stays -1 and
  // both errors stay 1e9.
  best.error = best.runnerUp = 1e9;
  for (int k = 0; k < nFrames; ++k) {
    double e = FrameError(snapshot, scale, strip, nFrames, k, x, y, skip);
    if (e < 0) continue;
    // A new best pushes the old best down to runner-up. A later frame with an equal error only
    // becomes runner-up, so the first of tied frames wins and runnerUp then equals error.
    if (e < best.error) {
      best.runnerUp = best.error;
      best.error = e;
      best.frame = k;
    } else if (e < best.runnerUp) {
      best.runnerUp = e;
    }
  }
  return best;
}

double BackgroundError(const Image& snapshot, float scale, const Rect& r) {
  const Image& bg = Embedded(kBackgroundImage.file);
  // The background image is drawn at the editor's origin, so snapshot pixel (ux, uy) maps to
  // background block (ux·n, uy·n) with no offset.
  const int n = scale >= 2.f ? 1 : 2;
  double sum = 0;
  long count = 0;
  for (int uy = (int)std::lround(r.t * scale); uy < (int)std::lround(r.b * scale); ++uy)
    for (int ux = (int)std::lround(r.l * scale); ux < (int)std::lround(r.r * scale); ++ux) {
      double m[3];
      if (!ModelPixel(bg, ux * n, uy * n, n, m)) continue;
      const unsigned char* s = snapshot.At(ux, uy);
      for (int c = 0; c < 3; ++c) sum += std::fabs(s[c] - m[c]);
      ++count;
    }
  return count ? sum / (3.0 * count) : -1.0;
}

}  // namespace framecheck
