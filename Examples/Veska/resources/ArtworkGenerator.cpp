// Draws the editor's artwork: the panel, the meter face and every filmstrip, at twice the
// editor's unit size, and writes them as PNG files. Everything here is a pure function of the
// font files and fixed seeds, so two runs give the same bytes.
//
//   ArtworkGenerator --fonts DIR --out DIR
//   ArtworkGenerator --fonts DIR --preview FILE_2X FILE_1X [--alt]
//
// The preview puts the default frame of every control on the panel at its place in the layout
// (--alt: every switch on, needle at 0.7, knobs moved).

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ArtworkLayout.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Every drawing function works in layout units and Strip::DrawFrames multiplies by this factor. A
// 117-unit knob frame therefore becomes 234 pixels, and textures built pixel by pixel are painted
// back at 1/kScale so one texel lands on one pixel.
constexpr double kScale = 2.0;  // pixels per layout unit

// Converts the degree angles used for control positions and ticks into the radians that cairo and
// std::sin take. Deg(-90) is straight up in cairo's arc convention, because its y axis grows
// downward.
double Deg(double d) { return d * kPi / 180.0; }
// PixelSurface uses this to keep every channel inside 0..1 before it scales the value to a byte.
double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
// Linear blend: t = 0 gives a and t = 1 gives b. DrawPanel uses it to darken the panel from top to
// bottom.
double Mix(double a, double b, double t) { return a + (b - a) * t; }

// A small fixed-seed generator: the texture must not depend on the C library's rand().
struct Rng {
  // The generator's whole state. Each Next() adds a fixed step to it, so a given seed always
  // replays the same sequence.
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  // Only the added step changes s. The two xor-shift-multiply rounds and the final xor-shift
  // scramble a copy z, and the caller gets that copy.
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Next() >> 11 keeps 53 bits, which a double holds exactly. Scaling them gives a value in [0,
  // 2), and subtracting 1 makes it uniform in [-1, 1).
  double Signed() { return (double)(Next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }
};

// Straight (not premultiplied) colour with channels in 0..1. The alpha is passed separately
// wherever it is needed.
struct Rgb {
  double r, g, b;
};

// With no alpha argument the source is opaque.
void SetRgb(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// ---------------------------------------------------------------------------------------------
// Fonts

struct Fonts {
  // FreeType library handle. Every face below is opened from it, so the destructor releases it
  // last.
  FT_Library lib = nullptr;
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* medium = nullptr;
  cairo_font_face_t* light = nullptr;
  cairo_font_face_t* bold = nullptr;
  // One FreeType face for each font file that actually loaded. A font that fell back adds nothing
  // here.
  std::vector<FT_Face> faces;
  // Cairo wrappers for faces, index for index. The four named pointers can alias one entry when a
  // file falls back, so cleanup walks this list and not those pointers; that frees each face
  // exactly once.
  std::vector<cairo_font_face_t*> cairoFaces;
  // Order matters here. A cairo face built on a FreeType face keeps using it, so the cairo faces
  // are destroyed and cairo's static caches reset before any FT_Face is done. The library goes
  // last, after all of its faces.
  ~Fonts() {
    // cairo may still cache a face after its last user is gone; drop those caches first.
    for (auto* f : cairoFaces) cairo_font_face_destroy(f);
    cairo_debug_reset_static_data();
    for (FT_Face f : faces) FT_Done_Face(f);
    if (lib) FT_Done_FreeType(lib);
  }
};

// Opens dir/file as face 0 and wraps it for cairo with no load flags. If opening fails it returns
// the fallback; with no fallback it prints an error and ends the process with status 1.
cairo_font_face_t* LoadFace(Fonts& f, const std::string& dir, const char* file, cairo_font_face_t* fallback) {
  FT_Face face = nullptr;
  std::string path = dir + "/" + file;
  if (FT_New_Face(f.lib, path.c_str(), 0, &face) != 0) {
    if (fallback) return fallback;
    std::fprintf(stderr, "ArtworkGenerator: cannot load font %s\n", path.c_str());
    std::exit(1);
  }
  // Both vectors grow together, so a cairo face and the FreeType face it wraps share an index.
  f.faces.push_back(face);
  f.cairoFaces.push_back(cairo_ft_font_face_create_for_ft_face(face, 0));
  return f.cairoFaces.back();
}

// Regular is loaded first because it has no fallback and is itself the fallback for medium and
// light. Bold falls back to whatever medium became, so with only the regular file present all four
// fields point at it. The function returns false only when FreeType cannot start.
bool LoadFonts(Fonts& f, const std::string& dir) {
  if (FT_Init_FreeType(&f.lib) != 0) return false;
  f.regular = LoadFace(f, dir, "Roboto-Regular.ttf", nullptr);
  f.medium = LoadFace(f, dir, "Roboto-Medium.ttf", f.regular);
  f.light = LoadFace(f, dir, "Roboto-Light.ttf", f.regular);
  f.bold = LoadFace(f, dir, "Roboto-Bold.ttf", f.medium);
  return true;
}

// Unhinted outlines with grey antialiasing: no dependence on the machine's font settings.
void UseFont(cairo_t* cr, cairo_font_face_t* face, double size) {
  // Callers invoke this before each block of text, since face and size change from legend to
  // legend. The options fix grey antialiasing and turn hinting off for both outlines and metrics.
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

// Splits a UTF-8 string into one substring per code point, judged by the lead byte alone: below
// 0x80 one byte, top bits 110 two, 1110 three, anything else four. For example, lead byte 0xE2
// gives 0xE2 >> 4 == 14, so three bytes are taken. substr clamps a length that runs past the end,
// and the loop then stops.
std::vector<std::string> Utf8Chars(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

// Width of a text set with extra tracking between letters.
double TextWidth(cairo_t* cr, const std::string& s, double tracking) {
  // Measures each code point on its own with the current font, exactly as TextPath sets them, so
  // no pair kerning enters either. Tracking is added between letters but not after the last one:
  // "dB" with tracking 0.6 measures advance(d) + 0.6 + advance(B).
  double w = 0.0;
  auto chars = Utf8Chars(s);
  for (size_t i = 0; i < chars.size(); ++i) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, chars[i].c_str(), &e);
    w += e.x_advance + (i + 1 < chars.size() ? tracking : 0.0);
  }
  return w;
}

// Appends each code point's outline at its own pen position, then moves the pen by its advance
// plus tracking. It neither clears nor fills the path, so callers do both around it.
void TextPath(cairo_t* cr, const std::string& s, double x, double y, double tracking) {
  for (const auto& ch : Utf8Chars(s)) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, ch.c_str(), &e);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, ch.c_str());
    x += e.x_advance + tracking;
  }
}

// Says where the given x sits against the tracked width: at the text's start, its middle or its
// end.
enum class Align { Left, Center, Right };

// Engraved lettering: a dark lip above, a faint light lip below, then the paint fill.
void Engrave(cairo_t* cr, const std::string& s, double x, double baseline, Align align, double tracking,
             Rgb paint, double paintAlpha = 1.0) {
  double w = TextWidth(cr, s, tracking);
  // For example, text 40 units wide centred at x = 100 starts at 80; right-aligned, it would start
  // at 60.
  double x0 = align == Align::Left ? x : align == Align::Center ? x - w / 2.0 : x - w;
  // Drops any path left over from earlier drawing, which the first fill would otherwise include.
  cairo_new_path(cr);
  // Each pass rebuilds the outlines at a shifted baseline and fills them. Later fills cover
  // earlier ones, so only the top edge of the dark copy (0.45 higher) and the bottom edge of the
  // light copy (0.5 lower) stay visible.
  TextPath(cr, s, x0, baseline - 0.45, tracking);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_fill(cr);
  TextPath(cr, s, x0, baseline + 0.5, tracking);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
  cairo_fill(cr);
  TextPath(cr, s, x0, baseline, tracking);
  SetRgb(cr, paint, paintAlpha);
  cairo_fill(cr);
}

// A single fill in whatever source the caller has already set, with no lips. It is used on the
// meter paper and on the switch.
void PlainText(cairo_t* cr, const std::string& s, double x, double baseline, Align align, double tracking) {
  double w = TextWidth(cr, s, tracking);
  double x0 = align == Align::Left ? x : align == Align::Center ? x - w / 2.0 : x - w;
  cairo_new_path(cr);
  TextPath(cr, s, x0, baseline, tracking);
  cairo_fill(cr);
}

// ---------------------------------------------------------------------------------------------
// Helpers for shapes

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Starts a new sub-path so no line joins it to an earlier current point. The corners run
  // clockwise from the top right, and r must not exceed half of w or h for the arcs to meet.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A new sub-path each time, so several circles can share one fill or sit in one path with other
// shapes.
void Circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_close_path(cr);
}

// A soft round shadow under a part that stands off the panel.
void SoftShadow(cairo_t* cr, double cx, double cy, double r, double spread, double alpha) {
  // The gradient runs from 0.7·r out to r + spread around a single centre. Cairo pads gradients by
  // default, so everything inside 0.7·r gets the full alpha.
  cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, r * 0.7, cx, cy, r + spread);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, alpha);
  // This middle stop sits exactly at radius r, so the part's edge keeps 75% of the alpha and the
  // falloff happens only within the spread. For the knob, r = 51 and spread = 5.5 give an inner
  // radius of 35.7, an outer radius of 56.5 and a stop at 15.3 / 20.8 ≈ 0.74.
  cairo_pattern_add_color_stop_rgba(p, (r - r * 0.7) / (r + spread - r * 0.7), 0, 0, 0, alpha * 0.75);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.0);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, r + spread);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Angle convention of the controls: 0 = pointing up, positive = clockwise.
void Polar(double cx, double cy, double r, double angleDeg, double& x, double& y) {
  // With y growing downward, 90° gives (cx + r, cy) and 180° gives (cx, cy + r).
  x = cx + r * std::sin(Deg(angleDeg));
  y = cy - r * std::cos(Deg(angleDeg));
}

// Only adds the segment from r0 to r1 along the angle; the caller strokes it. Ticks, pointers,
// grooves and slot paint all use it.
void RadialLine(cairo_t* cr, double cx, double cy, double r0, double r1, double angleDeg) {
  double x0, y0, x1, y1;
  Polar(cx, cy, r0, angleDeg, x0, y0);
  Polar(cx, cy, r1, angleDeg, x1, y1);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
}

// An ARGB surface painted pixel by pixel; f returns straight colour and alpha.
template <typename F>
cairo_surface_t* PixelSurface(int w, int h, F f) {
  // The surface is returned to the caller, who must destroy it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Rows are addressed through the stride, which can be wider than w·4 bytes.
    uint32_t* row = (uint32_t*)(data + (size_t)y * stride);
    for (int x = 0; x < w; ++x) {
      double r, g, b, a = 1.0;
      f(x, y, r, g, b, a);
      a = Clamp01(a);
      // ARGB32 stores premultiplied colour, so every channel is multiplied by alpha here while f
      // returns straight values. For example, r = 1 with a = 0.5 gives A = 128 and R = 128.
      uint32_t A = (uint32_t)std::lround(a * 255.0);
      uint32_t R = (uint32_t)std::lround(Clamp01(r) * a * 255.0);
      uint32_t G = (uint32_t)std::lround(Clamp01(g) * a * 255.0);
      uint32_t B = (uint32_t)std::lround(Clamp01(b) * a * 255.0);
      // One native-endian 32-bit word per pixel, with alpha in the top byte, which is how cairo
      // defines ARGB32.
      row[x] = (A << 24) | (R << 16) | (G << 8) | B;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Horizontal brushing: every row gets its own streak pattern, smeared along x.
std::vector<float> BrushedNoise(int w, int h, uint64_t seed, int smear) {
  // Draws white noise in [-1, 1) for each row, blurs it along x with two passes of a centred box
  // filter 2·smear wide, and then adds one random offset per row. Rows never mix, so the streaks
  // run horizontally.
  Rng rng(seed);
  std::vector<float> out((size_t)w * h);
  // The blur writes into tmp, and the two buffers swap after each pass.
  std::vector<double> line(w), tmp(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[x] = rng.Signed();
    for (int pass = 0; pass < 2; ++pass) {
      double acc = 0.0;
      int n = 0;
      // The loop runs smear steps past the end of the row so the last centre positions still get a
      // value.
      for (int x = 0; x < w + smear; ++x) {
        if (x < w) {
          acc += line[x];
          ++n;
        }
        // After step x the sum holds the samples from x − 2·smear + 1 to x, cut to the row, and n
        // counts them. The average belongs to the middle position c = x − smear. With smear 48 the
        // window is 96 samples; near the row ends it holds fewer and n shrinks with it, so the
        // result is still a mean.
        if (x - 2 * smear >= 0 && x - 2 * smear < w) {
          acc -= line[x - 2 * smear];
          --n;
        }
        int c = x - smear;
        if (c >= 0 && c < w) tmp[c] = acc / (n > 0 ? n : 1);
      }
      // The blurred row becomes the input of the second pass, and after that the output.
      line.swap(tmp);
    }
    // Drawn after the row's own samples, so each row uses the generator in a fixed order and the
    // texture repeats exactly for a given seed.
    double rowTone = rng.Signed();
    // Averaging shrinks the noise, hence the gain of 2.2; the row tone weighted by 0.35 makes
    // whole rows slightly lighter or darker.
    for (int x = 0; x < w; ++x) out[(size_t)y * w + x] = (float)(line[x] * 2.2 + rowTone * 0.35);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Strip canvas: one tall surface, each frame drawn in layout units into its own band.

struct Strip {
  // Pixel sizes. frameH is height / frames in integer division, so each band starts at k·frameH.
  int frameW, frameH, frames;  // pixels
  // Strip has no destructor. DrawAll hands this surface to Artwork, which destroys it.
  cairo_surface_t* surface;
  explicit Strip(const ImageSpec& spec)
      : frameW(spec.width), frameH(spec.height / spec.frames), frames(spec.frames),
        surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, spec.width, spec.height)) {}
  // Calls drawFrame once per frame, top to bottom, with k counting from 0. Each call gets its own
  // saved state: the origin moved to the band's top, a clip to the band set before scaling so its
  // numbers are pixels, and then the layout scale. Drawing past a band therefore never bleeds into
  // the next one. For example, with frameH = 234, frame k = 2 starts at y = 468.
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

// ---------------------------------------------------------------------------------------------
// Palette

const Rgb kPaint{0.90, 0.88, 0.82};      // silk-screen cream
const Rgb kPaintDim{0.62, 0.61, 0.58};   // secondary legends
const Rgb kAmber{1.00, 0.66, 0.22};      // lamps and LEDs
const Rgb kAmberDeep{0.85, 0.36, 0.06};

// ---------------------------------------------------------------------------------------------
// Knob: satin black skirt, spun-aluminium cap, cream pointer. The light comes from the upper
// left for every frame; only the pointer and the cap's engraved line turn.

cairo_surface_t* SpunMetalSurface(int sizePx, double radiusPx, uint64_t seed, double base, double sheen) {
  // Builds a square greyscale texture of a turned cap, computing each pixel from its angle and
  // radius. Three terms add up: two brightness lobes set by angle, a slight rise toward the
  // centre, and a random offset per whole-pixel ring.
  Rng rng(seed);
  // One random value per whole pixel radius, with four spares. Pixels lying farther out, such as
  // the square's corners, get no ring term.
  std::vector<double> rings((size_t)radiusPx + 4);
  for (auto& r : rings) r = rng.Signed();
  // Pixel centres sit at +0.5, so c is the exact middle of the square.
  double c = sizePx / 2.0;
  return PixelSurface(sizePx, sizePx, [&](int x, int y, double& r, double& g, double& b, double& a) {
    double dx = x + 0.5 - c, dy = y + 0.5 - c;
    double rad = std::sqrt(dx * dx + dy * dy);
    double phi = std::atan2(dy, dx);
    // Spun metal throws its highlights as a pair of radial fans facing the light.
    double fan = std::cos(2.0 * (phi + Deg(135.0)));
    // The fan term peaks where phi + 135° is 0° or 180°, that is at phi = −135° and +45°. With y
    // pointing down these are up-left and down-right, the pair of fans facing the light.
    double v = base + sheen * fan + 0.05 * (1.0 - rad / radiusPx);
    // The radius is truncated, so 20.7 uses rings[20]: a whole one-pixel ring shares one offset,
    // which is what gives the turned look.
    size_t ri = (size_t)rad;
    if (ri < rings.size()) v += 0.018 * rings[ri];
    r = v;
    g = v;
    // A slight lift in blue tints the metal cool.
    b = v * 1.02 + 0.01;
    a = 1.0;
  });
}

// Draws one knob frame in layout units centred at (58.5, 58.5): shadow, skirt, rim light,
// shoulder, the ready-made cap texture, cap shading, then the groove and pointer at angle. angle
// follows Polar's convention, from −150 to +150. cap is in 2x pixels and cap2xOffset gives its
// top-left in the frame's pixel space.
void DrawKnobFrame(cairo_t* cr, double angle, cairo_surface_t* cap, double cap2xOffset) {
  const double cx = 58.5, cy = 58.5;
  // The shadow is centred 2 units lower than the knob, so it shows mostly below it.
  SoftShadow(cr, cx, cy + 2.0, 51.0, 5.5, 0.55);

  // Skirt.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - 53, 0, cy + 53);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.23, 0.23, 0.24);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 0.10, 0.10, 0.11);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.05, 0.05, 0.055);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 52.5);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Rim light along the top edge of the skirt.
  p = cairo_pattern_create_linear(0, cy - 53, 0, cy + 53);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0.35);
  cairo_pattern_add_color_stop_rgba(p, 0.45, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0.06);
  cairo_set_source(cr, p);
  cairo_set_line_width(cr, 1.2);
  // At radius 51.9 with width 1.2, the rim stroke stays inside the skirt's 52.5 edge.
  Circle(cr, cx, cy, 51.9);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);

  // Shoulder between skirt and cap.
  p = cairo_pattern_create_linear(0, cy - 44, 0, cy + 44);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.05, 0.05, 0.05);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.28, 0.28, 0.29);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 41.8);
  cairo_fill(cr);
  cairo_pattern_destroy(p);

  // Cap.
  cairo_save(cr);
  Circle(cr, cx, cy, 40.0);
  cairo_clip(cr);
  cairo_scale(cr, 1.0 / kScale, 1.0 / kScale);
  cairo_set_source_surface(cr, cap, cap2xOffset, cap2xOffset);
  cairo_paint(cr);
  cairo_restore(cr);
  // The shading runs from a small bright spot up-left of centre to a dark rim at the cap edge. It
  // does not turn with the knob.
  p = cairo_pattern_create_radial(cx - 14, cy - 18, 2, cx, cy, 40);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0.16);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.18);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 40.0);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 0.9);
  p = cairo_pattern_create_linear(0, cy - 40, 0, cy + 40);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0.55);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.45);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 39.6);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);

  // Engraved line in the cap: a dark groove with its lit lower lip, the lip fixed to the light.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.6);
  // The light copy is stroked 0.7 lower, and the dark groove is then stroked over it on the
  // unshifted path. Only a sliver along the lower edge stays lit. The shift is a plain y offset
  // rather than one across the groove, so the lit lip stays below at every angle.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_save(cr);
  cairo_translate(cr, 0.0, 0.7);
  RadialLine(cr, cx, cy, 16.0, 35.0, angle);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.85);
  RadialLine(cr, cx, cy, 16.0, 35.0, angle);
  cairo_stroke(cr);

  // Pointer on the skirt.
  cairo_set_line_width(cr, 3.4);
  // A dark copy 0.6 lower, then the cream pointer on top; they span radii 44 to 51 on the skirt.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  RadialLine(cr, cx, cy + 0.6, 44.0, 51.0, angle);
  cairo_stroke(cr);
  SetRgb(cr, kPaint);
  RadialLine(cr, cx, cy, 44.0, 51.0, angle);
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------
// Screw: a slotted trim screw with a cream index mark; the dome's light stays put.

void DrawScrewFrame(cairo_t* cr, double angle) {
  // The centre at (20, 20) makes a 40-unit frame, the size DrawPanel uses to find screw centres.
  const double cx = 20.0, cy = 20.0;
  SoftShadow(cr, cx, cy + 1.0, 16.5, 3.0, 0.6);
  // Collar.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - 18, 0, cy + 18);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.72, 0.72, 0.74);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.20, 0.20, 0.22);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 17.2);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Dome.
  p = cairo_pattern_create_radial(cx - 5, cy - 6, 1.0, cx, cy, 16.5);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.95, 0.95, 0.96);
  cairo_pattern_add_color_stop_rgb(p, 0.45, 0.62, 0.62, 0.65);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.30, 0.30, 0.33);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 15.4);
  cairo_fill(cr);
  cairo_pattern_destroy(p);

  // Slot, turning with the screw; its walls are shaded by the fixed light.
  double sx = std::sin(Deg(angle)), sy = -std::cos(Deg(angle));
  // s is the pointing direction (sin, −cos), as in Polar, and n is perpendicular to it, so the
  // slot's corners are ±s·half ± n·wHalf.
  double nx = -sy, ny = sx;  // across the slot
  // A slot 26.4 long and 3.4 wide, which fits inside the dome's 15.4 radius.
  const double half = 13.2, wHalf = 1.7;
  cairo_move_to(cr, cx - sx * half + nx * wHalf, cy - sy * half + ny * wHalf);
  cairo_line_to(cr, cx + sx * half + nx * wHalf, cy + sy * half + ny * wHalf);
  cairo_line_to(cr, cx + sx * half - nx * wHalf, cy + sy * half - ny * wHalf);
  cairo_line_to(cr, cx - sx * half - nx * wHalf, cy - sy * half - ny * wHalf);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.06, 0.06, 0.07);
  cairo_fill(cr);
  // The wall facing the light (up-left) catches it; pick whichever side points that way.
  double side = (nx * -0.6 + ny * -0.8) > 0 ? 1.0 : -1.0;
  // side comes from the dot product of n with the up-left direction (−0.6, −0.8). The highlight
  // goes on the edge opposite to whichever way n points toward the light, since that wall's face
  // turns toward it. At angle 0, s = (0, −1) and n = (1, 0); the dot is −0.6, so side = −1 and the
  // highlight lands on the right edge.
  cairo_set_line_width(cr, 0.6);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
  // The highlight stops 0.5 short of each slot end, so it stays inside the slot.
  cairo_move_to(cr, cx - sx * (half - 0.5) - side * nx * wHalf, cy - sy * (half - 0.5) - side * ny * wHalf);
  cairo_line_to(cr, cx + sx * (half - 0.5) - side * nx * wHalf, cy + sy * (half - 0.5) - side * ny * wHalf);
  cairo_stroke(cr);

  // The slot reads both ways; paint fills its pointing half, as on a trimmer's index groove.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Paint runs only from radius 2 to 12.8 on the pointing side, with butt ends, so the slot's two
  // halves look different.
  cairo_set_line_width(cr, 2.0);
  SetRgb(cr, kPaint, 0.92);
  RadialLine(cr, cx, cy, 2.0, half - 0.4, angle);
  cairo_stroke(cr);

  // Index mark at the pointing end, on the collar.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.2);
  SetRgb(cr, kPaint);
  // The index mark runs from 14.3 to 17.6, across the dome's edge at 15.4 and onto the collar,
  // which reaches 17.2.
  RadialLine(cr, cx, cy, 14.3, 17.6, angle);
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------
// Meter face and needle. The needle strip sits at (11, 15) inside the face; both are drawn
// around the same pivot.

constexpr double kNeedleStripX = 11.0, kNeedleStripY = 15.0;      // in the face
// The needle strip and the face share one pivot. Moving these values or the strip offset above
// means changing both drawings together.
constexpr double kPivotX = 79.5, kPivotY = 89.0;                  // in the needle strip
constexpr double kSweepDeg = 48.0;                                // each side of straight up
// Pivot in face units: 11 + 79.5 = 90.5 and 15 + 89 = 104. The value 90.5 is the middle of the
// 181-unit face, so the scale is centred horizontally.
constexpr double kFacePivotX = kNeedleStripX + kPivotX, kFacePivotY = kNeedleStripY + kPivotY;

// Maps linear gain v from 0..1 onto the sweep: v = 0 gives −48° (left stop), 0.5 gives 0°
// (straight up) and 1 gives +48°.
double MeterAngle(double v) { return -kSweepDeg + 2.0 * kSweepDeg * v; }

// lit chooses the paper and ink colours. The drawing order is bezel, chamfer, then, clipped to the
// window, paper, arcs, ticks, legends, hood shadow and glass, and finally the window edge.
void DrawMeterFace(cairo_t* cr, bool lit, const Fonts& fonts) {
  // The face is a 181 × 181 square in layout units.
  const double W = 181.0;
  // Bezel: a dark machined frame with a bright chamfer.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, W);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.30, 0.30, 0.32);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.08, 0.08, 0.09);
  cairo_set_source(cr, p);
  RoundRect(cr, 0, 0, W, W, 9);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1.0);
  p = cairo_pattern_create_linear(0, 0, 0, W);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0.40);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0.05);
  cairo_set_source(cr, p);
  RoundRect(cr, 0.5, 0.5, W - 1, W - 1, 8.5);
  cairo_stroke(cr);
  cairo_pattern_destroy(p);
  // Inner chamfer going down into the window.
  p = cairo_pattern_create_linear(0, 5, 0, W - 5);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.03, 0.03, 0.03);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.42, 0.42, 0.44);
  cairo_set_source(cr, p);
  RoundRect(cr, 5, 5, W - 10, W - 10, 6);
  cairo_fill(cr);
  cairo_pattern_destroy(p);

  // Window.
  const double wx = 7, wy = 7, ww = W - 14, wh = W - 14;
  cairo_save(cr);
  RoundRect(cr, wx, wy, ww, wh, 4.5);
  cairo_clip(cr);

  // Paper, backlit from behind the scale when on.
  Rgb paperLit{0.99, 0.88, 0.64};
  Rgb paperDark{0.20, 0.18, 0.15};
  // A flat paper colour first, then a radial overlay for the backlight or, when unlit, a
  // darkening.
  Rgb paper = lit ? paperLit : paperDark;
  SetRgb(cr, paper);
  cairo_paint(cr);
  if (lit) {
    // The gradient runs from a small circle 40 above the pivot to a 125-radius circle centred 30
    // above it. Lit, the centre glows pale and the edge turns a dark amber at 0.75 alpha.
    p = cairo_pattern_create_radial(kFacePivotX, kFacePivotY - 40, 10, kFacePivotX, kFacePivotY - 30, 125);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 1.0, 0.97, 0.80, 0.85);
    cairo_pattern_add_color_stop_rgba(p, 0.55, 1.0, 0.80, 0.45, 0.25);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0.55, 0.30, 0.08, 0.75);
  } else {
    p = cairo_pattern_create_radial(kFacePivotX, kFacePivotY - 40, 10, kFacePivotX, kFacePivotY - 30, 125);
    cairo_pattern_add_color_stop_rgba(p, 0.0, 0.30, 0.27, 0.22, 0.6);
    cairo_pattern_add_color_stop_rgba(p, 1.0, 0.02, 0.02, 0.02, 0.8);
  }
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);

  // Ink and red are darker and slightly transparent (alpha 0.9) when the lamp is off.
  Rgb ink = lit ? Rgb{0.13, 0.10, 0.07} : Rgb{0.09, 0.08, 0.07};
  Rgb red = lit ? Rgb{0.78, 0.12, 0.06} : Rgb{0.22, 0.08, 0.05};
  double inkA = lit ? 1.0 : 0.9;

  const double px = kFacePivotX, py = kFacePivotY;
  const double rArc = 72.0;
  // Main arc, with the heavy-reduction end in red.
  cairo_set_line_width(cr, 1.1);
  SetRgb(cr, ink, inkA);
  // Cairo measures angles from +x with y down, so −90° ± 48° covers exactly the arc that
  // MeterAngle spans.
  cairo_arc(cr, px, py, rArc, Deg(-90 - kSweepDeg), Deg(-90 + kSweepDeg));
  cairo_stroke(cr);
  // As linear gain, 10^(−10/20) ≈ 0.316, which is the needle position for 10 dB of reduction.
  const double vRed = 0.316;  // 10 dB of reduction
  cairo_set_line_width(cr, 4.0);
  SetRgb(cr, red, inkA);
  // The thick red band runs from the left stop to the 10 dB point, 2.6 outside the main arc, so it
  // covers every reading of 10 dB or more.
  cairo_arc(cr, px, py, rArc + 2.6, Deg(-90 - kSweepDeg), Deg(-90 + MeterAngle(vRed)));
  cairo_stroke(cr);

  // Gain-reduction scale: the needle reads linear gain, marks are placed in decibels.
  struct Mark {
    double db;
    const char* label;
  };
  const Mark majors[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {5, "5"}, {10, "10"}, {20, "20"}};
  const double minors[] = {0.5, 1.5, 2.5, 4, 6, 7, 8, 9, 15, 30};
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (double db : minors) {
    // Each mark turns dB into linear gain with 10^(−dB/20) and that into an angle, so the marks
    // crowd toward the left. For example, 3 dB gives 0.708 and about +20°, 10 dB gives 0.316 and
    // about −17.7°, and 20 dB gives 0.1 and −38.4°.
    double a = MeterAngle(std::pow(10.0, -db / 20.0));
    cairo_set_line_width(cr, 0.8);
    // Marks at 10 dB or more use the red ink, matching the red band.
    SetRgb(cr, db >= 10 ? red : ink, inkA);
    RadialLine(cr, px, py, rArc, rArc + 4.0, a);
    cairo_stroke(cr);
  }
  UseFont(cr, fonts.medium, 9.0);
  for (const Mark& m : majors) {
    double a = MeterAngle(std::pow(10.0, -m.db / 20.0));
    cairo_set_line_width(cr, 1.4);
    SetRgb(cr, m.db >= 10 ? red : ink, inkA);
    // Major ticks cross the arc, from 3 inside it to 7 outside, and are thicker than the minor
    // ones.
    RadialLine(cr, px, py, rArc - 3.0, rArc + 7.0, a);
    cairo_stroke(cr);
    double tx, ty;
    Polar(px, py, rArc + 14.0, a, tx, ty);
    cairo_text_extents_t e;
    cairo_text_extents(cr, m.label, &e);
    // Subtracting the bearing and half the ink size centres the label's ink box on the polar point
    // rather than starting it there.
    cairo_move_to(cr, tx - e.x_bearing - e.width / 2, ty - e.y_bearing - e.height / 2);
    cairo_show_text(cr, m.label);
  }
  // Left stop: infinite reduction, and no signal while the unit is off.
  {
    // v = 0 puts this mark at −48°, the far left, where gain is zero.
    double a = MeterAngle(0.0);
    cairo_set_line_width(cr, 1.4);
    SetRgb(cr, red, inkA);
    RadialLine(cr, px, py, rArc - 3.0, rArc + 7.0, a);
    cairo_stroke(cr);
    double tx, ty;
    Polar(px, py, rArc + 14.0, a, tx, ty);
    UseFont(cr, fonts.regular, 11.0);
    cairo_text_extents_t e;
    cairo_text_extents(cr, "\xE2\x88\x9E", &e);
    cairo_move_to(cr, tx - e.x_bearing - e.width / 2, ty - e.y_bearing - e.height / 2);
    cairo_show_text(cr, "\xE2\x88\x9E");
  }
  // Inner decile ring: the needle's own linear travel, for reading small movements.
  cairo_set_line_width(cr, 0.6);
  // A thinner ring 9 inside the main arc, at 70% of the ink alpha.
  SetRgb(cr, ink, inkA * 0.7);
  cairo_arc(cr, px, py, rArc - 9.0, Deg(-90 - kSweepDeg), Deg(-90 + kSweepDeg));
  cairo_stroke(cr);
  for (int i = 0; i <= 10; ++i) {
    // Eleven ticks at v = 0, 0.1, …, 1; those at 0, 0.5 and 1 (i % 5 == 0) reach 4 inward instead
    // of 2.
    RadialLine(cr, px, py, rArc - 9.0, rArc - (i % 5 == 0 ? 13.0 : 11.0), MeterAngle(i / 10.0));
    cairo_stroke(cr);
  }

  // Legends.
  SetRgb(cr, ink, inkA);
  UseFont(cr, fonts.medium, 8.0);
  // Legends are placed relative to the pivot, so they move with it if the pivot changes.
  PlainText(cr, "GAIN REDUCTION", px, py + 24.0, Align::Center, 1.2);
  UseFont(cr, fonts.regular, 7.0);
  PlainText(cr, "dB", px, py + 34.0, Align::Center, 0.6);
  SetRgb(cr, red, inkA);
  UseFont(cr, fonts.bold, 10.0);
  PlainText(cr, "GR", px - 50.0, py - 6.0, Align::Center, 0.8);
  SetRgb(cr, ink, inkA * 0.75);
  UseFont(cr, fonts.light, 6.5);
  PlainText(cr, "VELVET MACHINERY", px, W - 19.0, Align::Center, 1.6);

  // Lamp hood shadow along the top of the window and a vignette around it.
  p = cairo_pattern_create_linear(0, wy, 0, wy + 20);
  // The hood shadow darkens the top 20 units of the window, more strongly when the lamp is off.
  cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, lit ? 0.45 : 0.6);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.0);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);

  // Glass: a broad soft reflection across the upper left.
  cairo_move_to(cr, wx, wy);
  cairo_line_to(cr, wx + ww * 0.72, wy);
  // The reflection's outline runs along the top edge to 72% of the width, then curves back to the
  // left edge at 62% of the height.
  cairo_curve_to(cr, wx + ww * 0.45, wy + wh * 0.25, wx + ww * 0.2, wy + wh * 0.45, wx, wy + wh * 0.62);
  cairo_close_path(cr);
  p = cairo_pattern_create_linear(wx, wy, wx + ww * 0.4, wy + wh * 0.4);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, lit ? 0.20 : 0.10);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0.0);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);

  // Window edge.
  cairo_set_line_width(cr, 1.0);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  // The edge is stroked after the restore, so it straddles the window boundary without being
  // clipped.
  RoundRect(cr, wx + 0.5, wy + 0.5, ww - 1, wh - 1, 4.2);
  cairo_stroke(cr);
}

// Draws one needle frame around (kPivotX, kPivotY) in strip coordinates. v is linear gain from 0
// to 1, the same value MeterAngle takes for the face scale.
void DrawNeedleFrame(cairo_t* cr, double v) {
  const double a = MeterAngle(v);
  // The needle reaches 80 beyond the pivot and 9 behind it.
  const double len = 80.0, tail = 9.0;
  double sx = std::sin(Deg(a)), sy = -std::cos(Deg(a));
  double nx = -sy, ny = sx;
  // A four-corner shape that tapers from 2.8 wide at the tail (±1.4) to 0.7 at the tip (±0.35). ox
  // and oy shift the whole shape, so one function gives both the body and its shadow.
  auto needlePath = [&](double ox, double oy) {
    double bx = kPivotX + ox, by = kPivotY + oy;
    cairo_move_to(cr, bx - sx * tail + nx * 1.4, by - sy * tail + ny * 1.4);
    cairo_line_to(cr, bx + sx * len + nx * 0.35, by + sy * len + ny * 0.35);
    cairo_line_to(cr, bx + sx * len - nx * 0.35, by + sy * len - ny * 0.35);
    cairo_line_to(cr, bx - sx * tail - nx * 1.4, by - sy * tail - ny * 1.4);
    cairo_close_path(cr);
  };
  // Shadow cast on the face by the lamp above.
  needlePath(1.2, 2.2);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
  cairo_fill(cr);
  // The shadow at (1.2, 2.2) is filled first, so the body covers all of it except the offset edge.
  needlePath(0, 0);
  cairo_set_source_rgb(cr, 0.06, 0.05, 0.05);
  cairo_fill(cr);
  // Red tip over the outer third.
  cairo_save(cr);
  // Clipping to the needle's outline makes the 3-wide red stroke follow the taper. It covers radii
  // 58 to 81, the outer part of the needle.
  needlePath(0, 0);
  cairo_clip(cr);
  cairo_set_line_width(cr, 3.0);
  cairo_set_source_rgb(cr, 0.80, 0.10, 0.05);
  cairo_move_to(cr, kPivotX + sx * 58.0, kPivotY + sy * 58.0);
  cairo_line_to(cr, kPivotX + sx * (len + 1), kPivotY + sy * (len + 1));
  cairo_stroke(cr);
  cairo_restore(cr);

  // Hub: fixed lighting.
  SoftShadow(cr, kPivotX + 0.8, kPivotY + 1.2, 5.5, 1.5, 0.4);
  // The hub is drawn after the needle so it hides the needle's base. Its highlight stays up-left
  // at every angle.
  cairo_pattern_t* p = cairo_pattern_create_radial(kPivotX - 1.8, kPivotY - 2.0, 0.3, kPivotX, kPivotY, 5.5);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.55, 0.55, 0.57);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.04, 0.04, 0.05);
  cairo_set_source(cr, p);
  Circle(cr, kPivotX, kPivotY, 5.5);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// ---------------------------------------------------------------------------------------------
// Button: black rubber cap in a chrome bezel with an LED ring.

void DrawButtonFrame(cairo_t* cr, bool on) {
  // The centre at (26, 26) makes a 52-unit frame, matching the +26 and 52 that DrawPanel uses for
  // buttons.
  const double cx = 26.0, cy = 26.0;
  SoftShadow(cr, cx, cy + 1.2, 23.0, 3.0, 0.6);
  // Bezel.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - 24, 0, cy + 24);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.80, 0.80, 0.82);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 0.42, 0.42, 0.45);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.16, 0.16, 0.18);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 24.0);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // LED channel.
  SetRgb(cr, {0.04, 0.03, 0.03});
  // The channel, radius 21.4, is darker than the bezel (24); the ring at 19.3 sits between it and
  // the cap (17.4).
  Circle(cr, cx, cy, 21.4);
  cairo_fill(cr);
  // The ring itself: a diffuser that glows amber when on and shows dim smoked glass when off.
  cairo_set_line_width(cr, 3.2);
  // Lit: three strokes on one circle that narrow and brighten, 4.6 wide in translucent deep amber,
  // 2.8 in amber and 1.0 in a pale core, which reads as a glow with a hot centre.
  if (on) {
    cairo_set_source_rgba(cr, kAmberDeep.r, kAmberDeep.g, kAmberDeep.b, 0.6);
    cairo_set_line_width(cr, 4.6);
    Circle(cr, cx, cy, 19.3);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.8);
    SetRgb(cr, kAmber);
    Circle(cr, cx, cy, 19.3);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 1.0, 0.95, 0.80, 0.9);
    Circle(cr, cx, cy, 19.3);
    cairo_stroke(cr);
  } else {
    // The 3.2 width set before the branch applies only to this unlit stroke; the lit branch sets
    // its own widths.
    cairo_set_source_rgb(cr, 0.22, 0.14, 0.08);
    Circle(cr, cx, cy, 19.3);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 0.8);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
    // In cairo's y-down angles, 200° to 290° runs from just below the left side to near the top,
    // on the side the light comes from.
    cairo_arc(cr, cx, cy, 19.9, Deg(200), Deg(290));
    cairo_stroke(cr);
  }
  // Cap.
  SetRgb(cr, {0.02, 0.02, 0.02});
  Circle(cr, cx, cy, 17.4);
  cairo_fill(cr);
  // A black disc at 17.4 under a shaded disc at 16.3 leaves a dark rim around the cap.
  p = cairo_pattern_create_radial(cx - 5, cy - 7, 1.0, cx, cy, 16.5);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.30, 0.30, 0.31);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.08, 0.08, 0.09);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 16.3);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  if (on) {
    // The lit ring reflects in the cap's rim.
    cairo_set_line_width(cr, 1.6);
    cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.35);
    Circle(cr, cx, cy, 15.8);
    cairo_stroke(cr);
  }
  cairo_set_line_width(cr, 0.7);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  // The cap's highlight arc, 195° to 300°, sits up-left like the other highlights.
  cairo_arc(cr, cx, cy, 15.6, Deg(195), Deg(300));
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------
// Oversampling switch: a slide in a slot. Off: the slider rests left beside a dark "1×"
// window. On: it moves right and uncovers an amber-lit "2×".

void DrawOverFrame(cairo_t* cr, bool on, const Fonts& fonts) {
  // The switch frame is 125 × 15 layout units, the size DrawPanel cuts its slot for.
  const double W = 125.0, H = 15.0;
  // Slot.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, H);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.02, 0.02, 0.02);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.12, 0.12, 0.13);
  cairo_set_source(cr, p);
  RoundRect(cr, 0, 0, W, H, 3.5);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.14);
  cairo_move_to(cr, 3, H - 0.4);
  cairo_line_to(cr, W - 3, H - 0.4);
  cairo_stroke(cr);

  const double thumbW = 58.0;
  // The slider is inset 2 from each end of the slot.
  const double track = 2.0;
  // The uncovered half of the track.
  double wx = on ? track : W - track - thumbW + 1.0;
  // Window width: 125 − 4 − 58 − 1 = 62. When on, the window runs from 2 to 64 and the slider from
  // 65 to 123, leaving a 1-unit gap between them.
  double ww = W - 2 * track - thumbW - 1.0;
  if (on) {
    p = cairo_pattern_create_linear(0, 2, 0, H - 2);
    cairo_pattern_add_color_stop_rgb(p, 0.0, 1.0, 0.78, 0.38);
    cairo_pattern_add_color_stop_rgb(p, 1.0, 0.92, 0.48, 0.10);
    cairo_set_source(cr, p);
    RoundRect(cr, wx, 2, ww, H - 4, 2.2);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgba(cr, 1, 1, 0.9, 0.6);
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, wx + 2, 2.6);
    cairo_line_to(cr, wx + ww - 2, 2.6);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.25, 0.10, 0.02);
    UseFont(cr, fonts.bold, 9.0);
    // The legend is centred in the window; the baseline sits 3.3 below the frame's middle.
    PlainText(cr, "2\xC3\x97  ON", wx + ww / 2, H / 2 + 3.3, Align::Center, 0.6);
  } else {
    SetRgb(cr, {0.07, 0.065, 0.06});
    RoundRect(cr, wx, 2, ww, H - 4, 2.2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.45, 0.44, 0.42);
    UseFont(cr, fonts.medium, 8.5);
    PlainText(cr, "OFF", wx + ww / 2, H / 2 + 3.1, Align::Center, 1.2);
  }

  // Slider.
  double tx = on ? W - track - thumbW : track;
  // The slider's shadow sits 0.6 right and 0.4 below it.
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  RoundRect(cr, tx + 0.6, 1.6, thumbW, H - 3.0, 2.4);
  cairo_fill(cr);
  p = cairo_pattern_create_linear(0, 1.2, 0, H - 1.2);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.86, 0.86, 0.88);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 0.60, 0.60, 0.63);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.36, 0.36, 0.39);
  cairo_set_source(cr, p);
  RoundRect(cr, tx, 1.2, thumbW, H - 2.4, 2.4);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Grip ridges.
  for (int i = -3; i <= 3; ++i) {
    double gx = tx + thumbW / 2 + i * 3.4;
    cairo_set_line_width(cr, 0.9);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_move_to(cr, gx, 4.0);
    cairo_line_to(cr, gx, H - 4.0);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
    cairo_move_to(cr, gx + 0.9, 4.0);
    cairo_line_to(cr, gx + 0.9, H - 4.0);
    cairo_stroke(cr);
  }
  // Status lamp on the slider.
  double lx = tx + 6.0, ly = H / 2;
  // The lamp sits 6 from the slider's left end and moves with it.
  if (on) {
    cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.5);
    Circle(cr, lx, ly, 3.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1.0, 0.85, 0.55);
    Circle(cr, lx, ly, 1.8);
    cairo_fill(cr);
  } else {
    cairo_set_source_rgb(cr, 0.18, 0.12, 0.08);
    Circle(cr, lx, ly, 1.8);
    cairo_fill(cr);
  }
}

// ---------------------------------------------------------------------------------------------
// Panel

void DrawRackScrew(cairo_t* cr, double cx, double cy, double turn) {
  // Lighting stays fixed; only the hex socket turns, by turn degrees.
  SoftShadow(cr, cx, cy + 0.8, 6.2, 1.8, 0.55);
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - 2, cy - 2.5, 0.5, cx, cy, 6.2);
  cairo_pattern_add_color_stop_rgb(p, 0.0, 0.92, 0.92, 0.93);
  cairo_pattern_add_color_stop_rgb(p, 0.6, 0.58, 0.58, 0.61);
  cairo_pattern_add_color_stop_rgb(p, 1.0, 0.26, 0.26, 0.29);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, 6.0);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Hex socket.
  cairo_new_path(cr);
  // Six corners 60° apart at radius 2.7, starting at turn, in Polar's convention.
  for (int i = 0; i < 6; ++i) {
    double x, y;
    Polar(cx, cy, 2.7, turn + i * 60.0, x, y);
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
  // fill_preserve keeps the hexagon so the same path can be outlined next.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 0.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
  cairo_stroke(cr);
}

// A recessed ring cut into the panel under a round control.
void DrawWell(cairo_t* cr, double cx, double cy, double r) {
  // A disc shaded dark at the top and light at the bottom, then a nearly opaque dark disc 1
  // smaller. Only a 1-unit rim of the gradient shows, dark above and lit below.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, 0.55);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0.12);
  cairo_set_source(cr, p);
  Circle(cr, cx, cy, r);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_source_rgba(cr, 0.05, 0.05, 0.06, 0.9);
  Circle(cr, cx, cy, r - 1.0);
  cairo_fill(cr);
}

// Draws ticks outside radius 61 and the given labels. Each label's first value is its position in
// 0..1 along the knob's 300° travel.
void DrawKnobScale(cairo_t* cr, const Fonts& fonts, double cx, double cy, const std::vector<std::pair<double, std::string>>& labels) {
  const double r0 = 61.0;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // 31 ticks, 10° apart, from −150° to +150°.
  for (int i = 0; i <= 30; ++i) {
    double a = -150.0 + 10.0 * i;
    // Every third tick is major, so there is one every 30° and eleven in all, counting both ends.
    bool major = i % 3 == 0;
    cairo_set_line_width(cr, major ? 1.3 : 0.7);
    SetRgb(cr, major ? kPaint : kPaintDim, major ? 0.95 : 0.8);
    RadialLine(cr, cx, cy, r0, r0 + (major ? 5.5 : 3.0), a);
    cairo_stroke(cr);
  }
  UseFont(cr, fonts.medium, 8.0);
  for (const auto& l : labels) {
    // A label at 0.5 lands at 0°, straight up. Labels sit at radius 74.
    double a = -150.0 + 300.0 * l.first;
    double tx, ty;
    Polar(cx, cy, r0 + 13.0, a, tx, ty);
    cairo_text_extents_t e;
    cairo_text_extents(cr, l.second.c_str(), &e);
    // Centres the label's ink box on the polar point.
    double x = tx - e.x_bearing - e.width / 2, y = ty - e.y_bearing - e.height / 2;
    cairo_new_path(cr);
    // A dark copy 0.4 higher is filled first, then the dim paint over it, giving a thin dark lip
    // above each label.
    cairo_move_to(cr, x, y - 0.4);
    cairo_text_path(cr, l.second.c_str());
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_fill(cr);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, l.second.c_str());
    SetRgb(cr, kPaintDim);
    cairo_fill(cr);
  }
}

// A radius-23 arc over the same 300° travel as the knobs, with 11 ticks 30° apart.
void DrawScrewScale(cairo_t* cr, double cx, double cy) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 0.8);
  SetRgb(cr, kPaintDim, 0.85);
  // In cairo angles, −240° to 60° is the control range −150° to +150°.
  cairo_arc(cr, cx, cy, 23.0, Deg(-90 - 150), Deg(-90 + 150));
  cairo_stroke(cr);
  for (int i = 0; i <= 10; ++i) {
    double a = -150.0 + 30.0 * i;
    // The two ends and the middle (i = 0, 5, 10, at −150°, 0° and 150°) are longer and brighter.
    bool end = i == 0 || i == 10 || i == 5;
    cairo_set_line_width(cr, end ? 1.2 : 0.7);
    SetRgb(cr, end ? kPaint : kPaintDim, 0.9);
    RadialLine(cr, cx, cy, 23.0, end ? 26.5 : 25.0, a);
    cairo_stroke(cr);
  }
}

// Draws the background in layout units over kBackgroundW × kBackgroundH. Control positions come
// from kControls by fixed index: 0 is the meter face, 1 and 10 the buttons, 2 and 3 the knobs, 4
// to 7 the screws and 9 the switch.
void DrawPanel(cairo_t* cr, const Fonts& fonts) {
  const double W = kBackgroundW, H = kBackgroundH;
  // Width is truncated and height rounded up, so a fractional height still gets its last pixel
  // row.
  const int wpx = (int)(W * kScale), hpx = (int)std::ceil(H * kScale);

  // Anodised graphite with horizontal brushing.
  std::vector<float> noise = BrushedNoise(wpx, hpx, 0x5EED0001, 48);
  // The tone goes from 0.255 at the top to 0.165 at the bottom, with small per-pixel noise and a
  // slight lift in green and blue.
  cairo_surface_t* metal = PixelSurface(wpx, hpx, [&](int x, int y, double& r, double& g, double& b, double& a) {
    double t = (double)y / hpx;
    double base = Mix(0.255, 0.165, t);
    // The noise is scaled by 0.018, so the brushing shifts the tone only a little.
    double n = noise[(size_t)y * wpx + x] * 0.018;
    r = base + n;
    g = base + n + 0.003;
    b = base + n + 0.012;
    a = 1.0;
  });
  cairo_save(cr);
  // Painted at 1/kScale so each texture pixel lands on one output pixel.
  cairo_scale(cr, 1.0 / kScale, 1.0 / kScale);
  cairo_set_source_surface(cr, metal, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  // The texture is freed as soon as it is painted; nothing later reads it.
  cairo_surface_destroy(metal);

  // A broad sheen from the upper left.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, W, H);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, 0.07);
  cairo_pattern_add_color_stop_rgba(p, 0.45, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.10);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);

  // Rack ears: a separate strip at each side, a step below the face.
  const double ear = 30.0;
  // Each ear is shaded darker toward the face, and the right ear's gradient is the mirror of the
  // left's.
  for (int side = 0; side < 2; ++side) {
    double x0 = side == 0 ? 0.0 : W - ear;
    p = cairo_pattern_create_linear(x0, 0, x0 + ear, 0);
    if (side == 0) {
      cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, 0.10);
      cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.28);
    } else {
      cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, 0.28);
      cairo_pattern_add_color_stop_rgba(p, 1.0, 0, 0, 0, 0.10);
    }
    cairo_set_source(cr, p);
    cairo_rectangle(cr, x0, 0, ear, H);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    // The face's edge against the ear.
    double ex = side == 0 ? ear : W - ear;
    // A dark line on the ear side and a light line on the face side, half a unit either side of
    // the boundary, make the face look raised.
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_move_to(cr, ex + (side == 0 ? -0.5 : 0.5), 0);
    cairo_line_to(cr, ex + (side == 0 ? -0.5 : 0.5), H);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.13);
    cairo_move_to(cr, ex + (side == 0 ? 0.5 : -0.5), 0);
    cairo_line_to(cr, ex + (side == 0 ? 0.5 : -0.5), H);
    cairo_stroke(cr);
    // Mounting slots with their screws.
    for (double sy : {34.0, 436.0}) {
      // Slots are centred in the ear, at y = 34 and y = 436.
      double sx = x0 + ear / 2;
      RoundRect(cr, sx - 8.5, sy - 6.0, 17.0, 12.0, 6.0);
      cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
      cairo_fill(cr);
      cairo_set_line_width(cr, 0.6);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
      cairo_move_to(cr, sx - 3, sy + 6.2);
      cairo_line_to(cr, sx + 3, sy + 6.2);
      cairo_stroke(cr);
      // The turn is side·17 + sy·0.37 degrees: the left ear gives 12.58° at the top and 161.32° at
      // the bottom, and the right ear adds 17°. Each screw also sits slightly off-centre in its
      // slot.
      DrawRackScrew(cr, sx + (side == 0 ? -1.2 : 1.4), sy, side * 17.0 + sy * 0.37);
    }
  }

  // Outer bevel.
  cairo_set_line_width(cr, 1.0);
  // Light along the top and left, dark along the right and bottom, each half a unit inside the
  // edge.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
  cairo_move_to(cr, 0.5, H - 0.5);
  cairo_line_to(cr, 0.5, 0.5);
  cairo_line_to(cr, W - 0.5, 0.5);
  cairo_stroke(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_move_to(cr, W - 0.5, 0.5);
  cairo_line_to(cr, W - 0.5, H - 0.5);
  cairo_line_to(cr, 0.5, H - 0.5);
  cairo_stroke(cr);

  // Name plate: product at the upper left, maker at the upper right.
  UseFont(cr, fonts.light, 40.0);
  // The amber bar drawn next sits under the start of this title, at fixed coordinates, so it must
  // be moved by hand if the title moves.
  Engrave(cr, "Veska", 52.0, 80.0, Align::Left, 1.5, kPaint);
  cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.9);
  cairo_rectangle(cr, 54.0, 90.0, 30.0, 1.6);
  cairo_fill(cr);
  UseFont(cr, fonts.medium, 7.5);
  Engrave(cr, "COMPRESSOR", 90.0, 93.0, Align::Left, 2.6, kPaintDim);

  UseFont(cr, fonts.medium, 11.0);
  Engrave(cr, "VELVET MACHINERY", W - 52.0, 62.0, Align::Right, 2.8, kPaint);
  cairo_set_source_rgba(cr, kAmber.r, kAmber.g, kAmber.b, 0.9);
  cairo_rectangle(cr, W - 84.0, 71.0, 30.0, 1.6);
  cairo_fill(cr);
  UseFont(cr, fonts.regular, 7.0);
  Engrave(cr, "STUDIO DYNAMICS", W - 90.0, 74.0, Align::Right, 2.2, kPaintDim);

  // Grooves that split the panel into its timing, level and switch sections.
  const double grooves[2][2] = {{48.0, 290.0}, {513.0, W - 48.0}};
  for (const auto& seg : grooves) {
    cairo_set_line_width(cr, 0.8);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_move_to(cr, seg[0], 250.0);
    cairo_line_to(cr, seg[1], 250.0);
    cairo_stroke(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.09);
    cairo_move_to(cr, seg[0], 251.0);
    cairo_line_to(cr, seg[1], 251.0);
    cairo_stroke(cr);
  }

  // Meter recess.
  const ControlSpec& face = kControls[0];
  // The recess is the 181-unit face plus 4 on every side, with radius 12, dark at the top and lit
  // at the bottom.
  RoundRect(cr, face.x - 4, face.y - 4, 181 + 8, 181 + 8, 12);
  p = cairo_pattern_create_linear(0, face.y - 4, 0, face.y + 185);
  cairo_pattern_add_color_stop_rgba(p, 0.0, 0, 0, 0, 0.6);
  cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, 0.10);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);

  // Wells and scales of the knobs and screws.
  auto center = [](const ControlSpec& c, double size, double& x, double& y) {
    // size is the control's frame size in layout units: 117 for knobs, 40 for screws, 52 for
    // buttons.
    x = c.x + size / 2.0;
    y = c.y + size / 2.0;
  };
  double x, y;
  // INPUT: 0 to 40 dB on a square-law travel.
  center(kControls[2], 117, x, y);
  DrawWell(cr, x, y, 56.5);
  // Position p stands for 40·p² dB, so the label for d dB sits at sqrt(d / 40). For example, 10 dB
  // sits at 0.5 (straight up) and 5 dB at about 0.354 (about −44°).
  DrawKnobScale(cr, fonts, x, y,
                {{0.0, "0"}, {std::sqrt(5.0 / 40.0), "5"}, {std::sqrt(10.0 / 40.0), "10"},
                 {std::sqrt(20.0 / 40.0), "20"}, {std::sqrt(30.0 / 40.0), "30"}, {1.0, "40"}});
  UseFont(cr, fonts.medium, 11.0);
  Engrave(cr, "INPUT", x, y - 82.0, Align::Center, 2.4, kPaint);
  // OUTPUT: -20 to +20 dB, linear.
  center(kControls[3], 117, x, y);
  DrawWell(cr, x, y, 56.5);
  // Linear travel, so the labels fall at quarter positions, with 0 dB at the top.
  DrawKnobScale(cr, fonts, x, y,
                {{0.0, "\xE2\x88\x92" "20"}, {0.25, "\xE2\x88\x92" "10"}, {0.5, "0"}, {0.75, "+10"}, {1.0, "+20"}});
  UseFont(cr, fonts.medium, 11.0);
  Engrave(cr, "OUTPUT", x, y - 82.0, Align::Center, 2.4, kPaint);

  struct ScrewLabel {
    int control;
    const char* name;
    const char* lo;
    const char* hi;
  };
  // Each entry gives the control index, the legend, and the labels for the low and high ends of
  // the scale.
  const ScrewLabel screws[] = {{4, "ATTACK", "1", "50 ms"}, {5, "RELEASE", "0.1", "3 s"},
                               {6, "MIX", "DRY", "WET"}, {7, "HPF", "20", "500 Hz"}};
  for (const ScrewLabel& s : screws) {
    center(kControls[s.control], 40, x, y);
    DrawWell(cr, x, y, 19.5);
    DrawScrewScale(cr, x, y);
    // Screws on the left half carry their legend to the left, right-aligned; those on the right
    // half carry it to the right.
    bool left = kControls[s.control].x < W / 2;
    UseFont(cr, fonts.medium, 9.5);
    if (left)
      Engrave(cr, s.name, x - 33.0, y + 3.4, Align::Right, 1.8, kPaint);
    else
      Engrave(cr, s.name, x + 33.0, y + 3.4, Align::Left, 1.8, kPaint);
    UseFont(cr, fonts.regular, 6.0);
    double lx, ly, hx, hy;
    // The end labels sit at the scale's ends (±150°) on radius 27, pushed 2 further outward and
    // 6.5 lower.
    Polar(x, y, 27.0, -150.0, lx, ly);
    Polar(x, y, 27.0, 150.0, hx, hy);
    Engrave(cr, s.lo, lx - 2.0, ly + 6.5, Align::Right, 0.3, kPaintDim);
    Engrave(cr, s.hi, hx + 2.0, hy + 6.5, Align::Left, 0.3, kPaintDim);
  }

  // Oversampling switch: a slot cut in the panel and its legend.
  const ControlSpec& over = kControls[9];
  // The slot is 2 units larger on each side than the 125 × 15 switch, with a faint light lip along
  // its lower edge.
  RoundRect(cr, over.x - 2, over.y - 2, 125 + 4, 15 + 4, 5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_fill(cr);
  cairo_set_line_width(cr, 0.7);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_move_to(cr, over.x + 2, over.y + 17.4);
  cairo_line_to(cr, over.x + 123, over.y + 17.4);
  cairo_stroke(cr);
  UseFont(cr, fonts.medium, 9.5);
  // Centred on x + 62.5, half the switch width, 9 units above it.
  Engrave(cr, "2\xC3\x97 OVERSAMPLING", over.x + 62.5, over.y - 9.0, Align::Center, 1.9, kPaint);

  // Buttons.
  const ControlSpec& sc = kControls[1];
  const ControlSpec& pw = kControls[10];
  for (const ControlSpec* b : {&sc, &pw}) {
    // Wells centred on the 52-unit buttons, with radius 25.5.
    DrawWell(cr, b->x + 26, b->y + 26, 25.5);
  }
  UseFont(cr, fonts.medium, 9.5);
  // Legends sit 16 below each button's bottom edge (y + 52).
  Engrave(cr, "POWER", pw.x + 26, pw.y + 52 + 16, Align::Center, 1.9, kPaint);
  Engrave(cr, "SIDECHAIN", sc.x + 26, sc.y + 52 + 16, Align::Center, 1.9, kPaint);
  // A hairline joins the two buttons, as on a printed panel.
  cairo_set_line_width(cr, 0.8);
  SetRgb(cr, kPaintDim, 0.6);
  // The hairline runs at button-centre height from 4 past the power button's right edge to 4
  // before the side-chain button's left edge.
  cairo_move_to(cr, pw.x + 56, pw.y + 26);
  cairo_line_to(cr, sc.x - 4, sc.y + 26);
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------------------------

bool WritePng(cairo_surface_t* s, const std::string& path) {
  // Writes to path + ".tmp" first and renames only on success, so the target is never left half
  // written. On either failure the temporary file is removed, an error is printed and false is
  // returned.
  std::string tmp = path + ".tmp";
  if (cairo_surface_write_to_png(s, tmp.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "ArtworkGenerator: cannot write %s\n", path.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "ArtworkGenerator: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

struct Artwork {
  // One surface per kImages entry, owned here and destroyed with the Artwork.
  std::vector<cairo_surface_t*> images;  // in the order of kImages
  ~Artwork() {
    for (auto* s : images) cairo_surface_destroy(s);
  }
};

// Makes one strip per kImages entry and picks the drawing by file name. A name it does not know
// still yields a strip, left transparent, and it is pushed all the same, so images[i] matches
// kImages[i]. ImageIndex and main rely on that.
void DrawAll(Artwork& art, const Fonts& fonts) {
  for (const ImageSpec& spec : kImages) {
    Strip strip(spec);
    const std::string name = spec.file;
    // For the two-state images (meter face, button, switch), frame 0 is off and frame 1 is on.
    if (name == "BG@2X.PNG") {
      strip.DrawFrames([&](cairo_t* cr, int) { DrawPanel(cr, fonts); });
    } else if (name == "VM@2X.PNG") {
      strip.DrawFrames([&](cairo_t* cr, int k) { DrawMeterFace(cr, k == 1, fonts); });
    } else if (name == "BUTTON@2X.PNG") {
      strip.DrawFrames([&](cairo_t* cr, int k) { DrawButtonFrame(cr, k == 1); });
    } else if (name == "KNOB@2X.PNG") {
      // The cap texture is built once and shared by every frame, since only the groove and pointer
      // turn. It is 168 pixels across (84 units) with radius 84 pixels; the clip to radius 40 in
      // DrawKnobFrame trims its edge.
      const int capPx = 84 * 2;
      cairo_surface_t* cap = SpunMetalSurface(capPx, capPx / 2.0, 0x5EED0002, 0.60, 0.16);
      // 117 − 84 = 33 pixels, which centres the texture on the knob.
      const double offset = 58.5 * kScale - capPx / 2.0;
      strip.DrawFrames([&](cairo_t* cr, int k) {
        // The angle goes linearly from −150° at k = 0 to +150° at the last frame. With 61 frames,
        // for example, k = 30 would point straight up.
        DrawKnobFrame(cr, -150.0 + 300.0 * k / (spec.frames - 1), cap, offset);
      });
      // Freed only after DrawFrames has returned, when no frame can still use it.
      cairo_surface_destroy(cap);
    } else if (name == "SCREW@2X.PNG") {
      strip.DrawFrames([&](cairo_t* cr, int k) { DrawScrewFrame(cr, -150.0 + 300.0 * k / (spec.frames - 1)); });
    } else if (name == "NEEDLE@2X.PNG") {
      // The needle's v runs from 0 in the first frame to 1 in the last.
      strip.DrawFrames([&](cairo_t* cr, int k) { DrawNeedleFrame(cr, (double)k / (spec.frames - 1)); });
    } else if (name == "OVER@2X.PNG") {
      strip.DrawFrames([&](cairo_t* cr, int k) { DrawOverFrame(cr, k == 1, fonts); });
    }
    art.images.push_back(strip.surface);
  }
}

// Linear search by exact file name; returns −1 when none matches.
int ImageIndex(const char* file) {
  for (int i = 0; i < kImageCount; ++i)
    if (std::strcmp(kImages[i].file, file) == 0) return i;
  return -1;
}

// The editor as it looks with the given frame of every control, at 2x; the 1x version is the
// same picture halved, as the editor's images are drawn at half size on a normal screen.
bool WritePreview(const Artwork& art, const int frames[kControlCount], const std::string& path2x,
                  const std::string& path1x) {
  // Composed at 2x, the same scale as the strips, so they paste without resampling.
  const int w = kEditorW * 2, h = kEditorH * 2;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  // Black goes down first, so any transparent part of the panel shows as black.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, art.images[ImageIndex("BG@2X.PNG")], 0, 0);
  cairo_paint(cr);
  for (int c = 0; c < kControlCount; ++c) {
    const ControlSpec& ctl = kControls[c];
    // Each control names its strip by file name, so the frame height comes from that image's spec.
    const ImageSpec& img = kImages[ImageIndex(ctl.image)];
    int fh = img.height / img.frames;
    cairo_save(cr);
    // Clips to the control's rectangle at 2x and shifts the strip up by frame × band height, so
    // only the chosen band shows. For example, frame 3 with 234-pixel bands puts the strip's top
    // 702 pixels above the control.
    cairo_rectangle(cr, ctl.x * 2, ctl.y * 2, img.width, fh);
    cairo_clip(cr);
    cairo_set_source_surface(cr, art.images[ImageIndex(ctl.image)], ctl.x * 2, ctl.y * 2 - (double)frames[c] * fh);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // The 2x surface stays alive after writing because the 1x image is made from it.
  bool ok = WritePng(out, path2x);

  cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kEditorW, kEditorH);
  cr = cairo_create(small);
  cairo_scale(cr, 0.5, 0.5);
  cairo_set_source_surface(cr, out, 0, 0);
  // GOOD filtering averages neighbouring pixels when halving, rather than picking one of each
  // pair.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  // WritePng comes first in the && so the 1x file is still written if the 2x write failed.
  ok = WritePng(small, path1x) && ok;
  cairo_surface_destroy(small);
  cairo_surface_destroy(out);
  return ok;
}

// Cuts a region out of a PNG and enlarges it, for inspecting detail without other tools.
int Crop(const char* in, int x, int y, int w, int h, int zoom, const char* out) {
  // A failed read returns a surface in an error state, which the status check catches.
  cairo_surface_t* src = cairo_image_surface_create_from_png(in);
  if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "ArtworkGenerator: cannot read %s\n", in);
    return 1;
  }
  // Each source pixel becomes zoom × zoom output pixels.
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * zoom, h * zoom);
  cairo_t* cr = cairo_create(dst);
  cairo_set_source_rgb(cr, 1, 0, 1);  // magenta marks transparency
  cairo_paint(cr);
  cairo_scale(cr, zoom, zoom);
  // Set after the scale, so (−x, −y) is in source pixels and the region's top-left lands at the
  // output's origin.
  cairo_set_source_surface(cr, src, -x, -y);
  // NEAREST keeps enlarged pixels as hard blocks instead of blurring them.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = WritePng(dst, out);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return ok ? 0 : 1;
}

// Bad arguments return 2, apart from run failures, which return 1.
int Usage() {
  std::fprintf(stderr,
               "usage: ArtworkGenerator --fonts DIR --out DIR\n"
               "       ArtworkGenerator --fonts DIR --preview FILE_2X FILE_1X [--alt]\n"
               "       ArtworkGenerator --crop IN X Y W H ZOOM OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Crop mode needs exactly nine arguments with --crop first. atoi gives 0 for non-numbers, and
  // zoom is raised to at least 1.
  if (argc == 9 && std::string(argv[1]) == "--crop")
    return Crop(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                std::max(1, std::atoi(argv[7])), argv[8]);
  std::string fontDir, outDir, preview2x, preview1x;
  bool alt = false;
  // Options may come in any order and a repeated one keeps its last value. A flag without enough
  // values falls through to the final else and prints the usage.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--fonts" && i + 1 < argc) fontDir = argv[++i];
    else if (a == "--out" && i + 1 < argc) outDir = argv[++i];
    else if (a == "--preview" && i + 2 < argc) {
      // --preview takes two values: the 2x path, then the 1x path.
      preview2x = argv[++i];
      preview1x = argv[++i];
    } else if (a == "--alt") alt = true;
    else return Usage();
  }
  // A font directory is required, plus an output directory, a preview, or both.
  if (fontDir.empty() || (outDir.empty() && preview2x.empty())) return Usage();

  Fonts fonts;
  // A missing regular font never returns here, because LoadFace ends the process itself.
  if (!LoadFonts(fonts, fontDir)) {
    std::fprintf(stderr, "ArtworkGenerator: cannot start FreeType\n");
    return 1;
  }
  // Declared after fonts, so it is destroyed first and its surfaces go before the fonts.
  Artwork art;
  DrawAll(art, fonts);

  bool ok = true;
  if (!outDir.empty()) {
    // WritePng comes first in the && so every file is still attempted after a failure.
    for (int i = 0; i < kImageCount; ++i) ok = WritePng(art.images[i], outDir + "/" + kImages[i].file) && ok;
  }
  if (!preview2x.empty()) {
    // Defaults: power on, side-chain off, knobs at their parameters' defaults, needle at rest.
    int frames[kControlCount] = {1, 0, 0, 30, 26, 19, 60, 0, 0, 0, 1};
    // One frame index per kControls entry, in the same order; index 0 is the meter face, where 1
    // means lit.
    if (alt) {
      // sizeof frames covers the whole array, so every control takes its alternative frame.
      const int altFrames[kControlCount] = {1, 1, 36, 42, 10, 45, 30, 12, 56, 1, 1};
      std::memcpy(frames, altFrames, sizeof frames);
    }
    ok = WritePreview(art, frames, preview2x, preview1x) && ok;
  }
  // Returns 0 only if every requested file was written.
  return ok ? 0 : 1;
}
