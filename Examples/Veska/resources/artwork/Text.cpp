// The fonts and the panel's lettering.

#include <cairo-ft.h>

#include <cstdio>
#include <cstdlib>

#include "Drawing.h"

namespace artwork {

// Teardown runs in dependency order. Each cairo face wraps an FT_Face, and every FT_Face belongs
// to the FreeType library, so the cairo side is released first, the faces next and the library
// last.
Fonts::~Fonts() {
  // cairo may still cache a face after its last user is gone; drop those caches first.
  for (auto* f : cairoFaces) cairo_font_face_destroy(f);
  cairo_debug_reset_static_data();
  // The faces are released only after cairo no longer holds them. The library is skipped when lib
  // is null.
  for (FT_Face f : faces) FT_Done_Face(f);
  if (lib) FT_Done_FreeType(lib);
}

namespace {

// Opens face 0 of dir/file. On failure it returns the fallback, or exits with status 1 when there
// is none. Only faces that load are pushed into f, so the destructor never frees a fallback twice.
cairo_font_face_t* LoadFace(Fonts& f, const std::string& dir, const char* file, cairo_font_face_t* fallback) {
  FT_Face face = nullptr;
  std::string path = dir + "/" + file;
  if (FT_New_Face(f.lib, path.c_str(), 0, &face) != 0) {
    if (fallback) return fallback;
    std::fprintf(stderr, "ArtworkGenerator: cannot load font %s\n", path.c_str());
    std::exit(1);
  }
  f.faces.push_back(face);
  f.cairoFaces.push_back(cairo_ft_font_face_create_for_ft_face(face, 0));
  return f.cairoFaces.back();
}

// Splits by lead byte without validating. For example, 0xC3 >> 5 is 6, giving 2 bytes, and 0xE2 >>
// 4 is 14, giving 3 bytes. Any other byte at or above 0x80 counts as 4. A sequence cut short at
// the end is clamped by substr, and the loop stops.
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
  double w = 0.0;
  auto chars = Utf8Chars(s);
  for (size_t i = 0; i < chars.size(); ++i) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, chars[i].c_str(), &e);
    // Tracking goes only between letters. Three letters with advances of 10 and tracking 1 measure
    // 32, not 33.
    w += e.x_advance + (i + 1 < chars.size() ? tracking : 0.0);
  }
  return w;
}

// Each letter gets its own move_to so the tracking can be inserted between letters. The path is
// appended to, so callers clear it first.
void TextPath(cairo_t* cr, const std::string& s, double x, double y, double tracking) {
  for (const auto& ch : Utf8Chars(s)) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, ch.c_str(), &e);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, ch.c_str());
    x += e.x_advance + tracking;
  }
}

// With a width of 40 at x = 100, Left gives 100, Center gives 80, and any other value gives 60.
double AlignedLeft(cairo_t* cr, const std::string& s, double x, Align align, double tracking) {
  double w = TextWidth(cr, s, tracking);
  return align == Align::Left ? x : align == Align::Center ? x - w / 2.0 : x - w;
}

}  // namespace

// Returns false only if FreeType fails to start. Regular must load first because the others fall
// back to it. Bold falls back to medium, which may itself be regular.
bool LoadFonts(Fonts& f, const std::string& dir) {
  if (FT_Init_FreeType(&f.lib) != 0) return false;
  f.regular = LoadFace(f, dir, "Roboto-Regular.ttf", nullptr);
  f.medium = LoadFace(f, dir, "Roboto-Medium.ttf", f.regular);
  f.light = LoadFace(f, dir, "Roboto-Light.ttf", f.regular);
  f.bold = LoadFace(f, dir, "Roboto-Bold.ttf", f.medium);
  return true;
}

// With hinting and hinted metrics off, advances are not snapped to pixels, so widths scale with
// size.
void UseFont(cairo_t* cr, cairo_font_face_t* face, double size) {
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

// The same path is filled three times: a dark copy 0.45 up, a faint light copy 0.5 down, then the
// paint on the baseline. The paint is drawn last so it covers both.
void Engrave(cairo_t* cr, const std::string& s, double x, double baseline, Align align, double tracking,
             Rgb paint, double paintAlpha) {
  double x0 = AlignedLeft(cr, s, x, align, tracking);
  cairo_new_path(cr);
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

// Fills with whatever source is already set on cr.
void PlainText(cairo_t* cr, const std::string& s, double x, double baseline, Align align, double tracking) {
  double x0 = AlignedLeft(cr, s, x, align, tracking);
  cairo_new_path(cr);
  TextPath(cr, s, x0, baseline, tracking);
  cairo_fill(cr);
}

}  // namespace artwork
