// Text: UTF-8 decoding, fonts from the module or from memory, measuring and drawing a string.
#include "IGraphics.h"

#include <cairo.h>
#include <stb_truetype.h>

#include <cmath>

#include "IGraphicsPrivate.h"
#include "IGraphicsResources.h"

namespace iplug {
namespace igraphics {

namespace {

// UTF-8 to code points; a malformed byte stands for itself.
std::vector<int> DecodeUTF8(const char* s) {
  // Each lead byte sets how many continuation bytes follow and keeps its payload bits, and each
  // continuation adds six bits: E2 82 AC gives 2<<12 | 2<<6 | 0x2C = 0x20AC.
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
      // A terminating NUL fails this test, so a sequence cut short by the end of the string stops
      // here without reading past it.
      if ((q[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (q[i] & 0x3F);
    }
    // On failure only the lead byte is used up and emitted raw, and the bytes after it are decoded
    // afresh.
    if (!ok) { out.push_back(*p); ++p; continue; }
    out.push_back(cp);
    p = q + extra;
  }
  return out;
}

}  // namespace

// ---- Fonts ------------------------------------------------------------------------------------

bool IGraphics::LoadFontFromMemory(const char* fontID, const void* data, int size) {
  if (!fontID || !data || size <= 0) return false;
  auto f = std::make_unique<Font>();
  // The bytes are copied into the Font because stbtt_fontinfo keeps pointing into the buffer it
  // was set up with, so this vector must never be resized.
  f->data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  // Only the first font of a collection is used; a negative offset means stbtt found no font at
  // index 0.
  const int offset = stbtt_GetFontOffsetForIndex(f->data.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&f->info, f->data.data(), offset)) return false;
  // A font already loaded under the same ID is replaced.
  mFonts[fontID] = std::move(f);
  return true;
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!fontID || !FindEmbeddedResource(mModule, EmbeddedResourceName(fileName, 1).c_str(), &data, &size)) return false;
  // LoadFontFromMemory takes an int size, so a resource larger than INT32_MAX bytes is refused
  // rather than truncated.
  if (size > size_t(INT32_MAX)) return false;
  return LoadFontFromMemory(fontID, data, int(size));
}

const IGraphics::Font* IGraphics::FindFont(const char* fontID) const {
  auto it = mFonts.find(fontID ? fontID : "");
  return it == mFonts.end() ? nullptr : it->second.get();
}

// Width is the sum of advance widths plus kerning between neighbours, in editor units at
// text.mSize. Height is the text size, or 0 for an empty string. An unknown font or a null string
// leaves bounds empty and returns 0.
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
  // Glyphs are rasterised at the device pixel size, so a 14-unit font at total scale 2 is drawn 28
  // pixels high, while alignment below still uses the unscaled measurement.
  const float px = text.mSize * ts;
  const float scale = stbtt_ScaleForPixelHeight(&f->info, px);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&f->info, &ascent, &descent, &gap);

  // Alignment is done in editor units with the measured box: a 50-wide string centred in bounds
  // from 0 to 100 starts at 25.
  float x = bounds.L;
  if (text.mAlign == EAlign::Center) x = bounds.MW() - measured.W() * 0.5f;
  else if (text.mAlign == EAlign::Far) x = bounds.R - measured.W();
  float y = bounds.T;
  if (text.mVAlign == EVAlign::Middle) y = bounds.MH() - measured.H() * 0.5f;
  else if (text.mVAlign == EVAlign::Bottom) y = bounds.B - measured.H();

  // The text is rasterised in device pixels, from a whole-pixel origin, then used as a mask.
  double ux = x, uy = y;
  cairo_user_to_device(mContext, &ux, &uy);
  // The origin is floored to whole device pixels, and each glyph's fraction of a pixel comes from
  // the pen instead.
  const int ox = int(std::floor(ux)), oy = int(std::floor(uy));
  // Four spare pixels: the pen and the baseline start one pixel in, and the mask is placed one
  // pixel up and left, so overhangs at either edge still fit. A 50-unit string at scale 2 gives a
  // mask 104 pixels wide.
  const int w = int(std::ceil(measured.W() * ts)) + 4;
  const int h = int(std::ceil(px)) + 4;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) { cairo_surface_destroy(mask); return; }
  // A new image surface starts all zero, which is fully transparent. The flush before writing
  // through the raw pointer and mark_dirty after it keep cairo in step with those direct writes.
  cairo_surface_flush(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  const float baseline = ascent * scale;
  std::vector<unsigned char> glyph;
  const std::vector<int> cps = DecodeUTF8(str);
  double pen = 1.0;
  for (size_t i = 0; i < cps.size(); ++i) {
    const int cp = cps[i];
    // Fractional part of the pen, passed to stbtt so that each glyph is shaped at its true
    // subpixel offset while its bitmap is placed at the whole pixel.
    const float shiftX = float(pen - std::floor(pen));
    int x0, y0, x1, y1;
    stbtt_GetCodepointBitmapBoxSubpixel(&f->info, cp, scale, scale, shiftX, 0.f, &x0, &y0, &x1, &y1);
    const int gw = x1 - x0, gh = y1 - y0;
    if (gw > 0 && gh > 0) {
      glyph.assign(size_t(gw) * size_t(gh), 0);
      stbtt_MakeCodepointBitmapSubpixel(&f->info, glyph.data(), gw, gh, gw, scale, scale, shiftX, 0.f, cp);
      const int gx = int(std::floor(pen)) + x0;
      // The box's y0 is measured from the baseline and is negative above it, so rows land at the
      // one-pixel margin plus the rounded ascent plus y0.
      const int gy = 1 + int(std::lround(baseline)) + y0;
      for (int r = 0; r < gh; ++r) {
        const int dyp = gy + r;
        // Rows and columns that fall outside the mask are dropped rather than written.
        if (dyp < 0 || dyp >= h) continue;
        for (int col = 0; col < gw; ++col) {
          const int dxp = gx + col;
          if (dxp < 0 || dxp >= w) continue;
          unsigned char& d = data[size_t(dyp) * size_t(stride) + size_t(dxp)];
          // Overlapping glyphs combine by maximum coverage, so where a kerned pair touches the
          // result is no darker than either glyph.
          d = std::max(d, glyph[size_t(r) * size_t(gw) + size_t(col)]);
        }
      }
    }
    int adv = 0, lsb = 0;
    stbtt_GetCodepointHMetrics(&f->info, cp, &adv, &lsb);
    // The pen moves in device pixels by the same metrics MeasureText sums, so the drawn width
    // follows the measured width times the scale.
    pen += adv * scale;
    if (i + 1 < cps.size()) pen += stbtt_GetCodepointKernAdvance(&f->info, cp, cps[i + 1]) * scale;
  }
  cairo_surface_mark_dirty(mask);
  cairo_save(mContext);
  // The mask is in device pixels, so the current transform is dropped and ox, oy are used as they
  // are.
  cairo_identity_matrix(mContext);
  SetSourceColor(mContext, text.mFGColor);
  cairo_set_operator(mContext, OperatorFor(pBlend));
  // A weight below 1 draws into a group first, and the group is then painted with the weight as
  // alpha.
  if (WeightOf(pBlend) < 1.f) cairo_push_group(mContext);
  cairo_mask_surface(mContext, mask, ox - 1, oy - 1);
  if (WeightOf(pBlend) < 1.f) {
    cairo_pop_group_to_source(mContext);
    cairo_paint_with_alpha(mContext, WeightOf(pBlend));
  }
  cairo_restore(mContext);
  cairo_surface_destroy(mask);
}

}  // namespace igraphics
}  // namespace iplug
