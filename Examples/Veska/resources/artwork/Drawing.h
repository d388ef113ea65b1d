// What every element of the artwork draws with: units, colours, gradients, shapes, lettering,
// pixel-by-pixel surfaces and the strip canvas a filmstrip is drawn on.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "EditorGeometry.h"

namespace artwork {

constexpr double kPi = 3.14159265358979323846;
constexpr double kScale = 2.0;  // pixels per layout unit

inline double Deg(double d) { return d * kPi / 180.0; }
inline double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }

// A small fixed-seed generator: the texture must not depend on the C library's rand().
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Signed() { return (double)(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }
};

struct Rgb {
  double r, g, b;
};

inline void SetRgb(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Palette
const Rgb kPaint{0.90, 0.88, 0.82};      // silk-screen cream
const Rgb kPaintDim{0.62, 0.61, 0.58};   // secondary legends
const Rgb kAmber{1.00, 0.66, 0.22};      // lamps and LEDs
const Rgb kAmberDeep{0.85, 0.36, 0.06};

// ---------------------------------------------------------------------------------------------
// Gradients: each sets itself as the source for the next fill, stroke or paint.

// A colour stop; without an alpha it is opaque.
struct Stop {
  double offset;
  double r, g, b;
  double a = 1.0;
};

void SetLinear(cairo_t* cr, double x0, double y0, double x1, double y1, std::initializer_list<Stop> stops);
void SetRadial(cairo_t* cr, double cx0, double cy0, double r0, double cx1, double cy1, double r1,
               std::initializer_list<Stop> stops);

// ---------------------------------------------------------------------------------------------
// Shapes

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void Circle(cairo_t* cr, double cx, double cy, double r);
void FillCircle(cairo_t* cr, double cx, double cy, double r);    // in the current source
void StrokeCircle(cairo_t* cr, double cx, double cy, double r);  // with the current source and line

// A soft round shadow under a part that stands off the panel.
void SoftShadow(cairo_t* cr, double cx, double cy, double r, double spread, double alpha);

// Angle convention of the controls: 0 = pointing up, positive = clockwise.
void Polar(double cx, double cy, double r, double angleDeg, double& x, double& y);
void RadialLine(cairo_t* cr, double cx, double cy, double r0, double r1, double angleDeg);

// ---------------------------------------------------------------------------------------------
// Fonts and lettering

struct Fonts {
  FT_Library lib = nullptr;
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* medium = nullptr;
  cairo_font_face_t* light = nullptr;
  cairo_font_face_t* bold = nullptr;
  std::vector<FT_Face> faces;
  std::vector<cairo_font_face_t*> cairoFaces;
  ~Fonts();
};

// Loads the Roboto faces from dir; a missing weight falls back to a near one, a missing regular
// face ends the program.
bool LoadFonts(Fonts& f, const std::string& dir);

// Unhinted outlines with grey antialiasing: no dependence on the machine's font settings.
void UseFont(cairo_t* cr, cairo_font_face_t* face, double size);

enum class Align { Left, Center, Right };

// Engraved lettering: a dark lip above, a faint light lip below, then the paint fill.
void Engrave(cairo_t* cr, const std::string& s, double x, double baseline, Align align, double tracking,
             Rgb paint, double paintAlpha = 1.0);

// Lettering in the current source, with extra tracking between letters.
void PlainText(cairo_t* cr, const std::string& s, double x, double baseline, Align align, double tracking);

// ---------------------------------------------------------------------------------------------
// Surfaces

// An ARGB surface painted pixel by pixel; f returns straight colour and alpha.
template <typename F>
cairo_surface_t* PixelSurface(int w, int h, F f) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = (uint32_t*)(data + (size_t)y * stride);
    for (int x = 0; x < w; ++x) {
      double r, g, b, a = 1.0;
      f(x, y, r, g, b, a);
      a = Clamp01(a);
      uint32_t A = (uint32_t)std::lround(a * 255.0);
      uint32_t R = (uint32_t)std::lround(Clamp01(r) * a * 255.0);
      uint32_t G = (uint32_t)std::lround(Clamp01(g) * a * 255.0);
      uint32_t B = (uint32_t)std::lround(Clamp01(b) * a * 255.0);
      row[x] = (A << 24) | (R << 16) | (G << 8) | B;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Horizontal brushing: every row gets its own streak pattern, smeared along x.
std::vector<float> BrushedNoise(int w, int h, uint64_t seed, int smear);

// The centre of one frame of a strip, in layout units.
constexpr double CentreX(const EditorImage& image) { return image.FrameWidth() / 2.0; }
constexpr double CentreY(const EditorImage& image) { return image.FrameHeight() / 2.0; }

// Strip canvas: one tall surface, each frame drawn in layout units into its own band.
struct Strip {
  int frameW, frameH, frames;  // pixels
  cairo_surface_t* surface;
  explicit Strip(const EditorImage& spec)
      : frameW(spec.width), frameH(spec.height / spec.frames), frames(spec.frames),
        surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, spec.width, spec.height)) {}
  template <typename F>
  void DrawFrames(F drawFrame) {
    cairo_t* cr = cairo_create(surface);
    for (int k = 0; k < frames; ++k) {
      cairo_save(cr);
      cairo_translate(cr, 0, (double)k * frameH);
      cairo_rectangle(cr, 0, 0, frameW, frameH);
      cairo_clip(cr);
      cairo_scale(cr, kScale, kScale);
      drawFrame(cr, k);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
  }
};

}  // namespace artwork
