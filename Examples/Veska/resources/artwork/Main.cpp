// Draws the editor's artwork: the panel, the meter face and every filmstrip, at twice the
// editor's unit size, and writes them as PNG files. Everything here is a pure function of the
// font files and fixed seeds, so two runs give the same bytes.
//
//   ArtworkGenerator --fonts DIR --out DIR
//   ArtworkGenerator --fonts DIR --preview FILE_2X FILE_1X [--alt]
//
// The preview puts the default frame of every control on the panel at its place in the layout
// (--alt: every switch on, needle at 0.7, knobs moved).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Elements.h"

namespace {

using namespace artwork;

bool WritePng(cairo_surface_t* s, const std::string& path) {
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

// Every embedded image and the element that draws it.
struct Image {
  const EditorImage& spec;
  void (*draw)(Strip& strip, const Fonts& fonts);
};

const Image kImages[] = {
    {kBackgroundImage, DrawPanelStrip}, {kMeterFaceImage, DrawMeterFaceStrip}, {kButtonImage, DrawButtonStrip},
    {kKnobImage, DrawKnobStrip},        {kScrewImage, DrawScrewStrip},         {kNeedleImage, DrawNeedleStrip},
    {kOverImage, DrawOverStrip},
};
constexpr int kImageCount = sizeof(kImages) / sizeof(kImages[0]);

struct Artwork {
  std::vector<cairo_surface_t*> images;  // in the order of kImages
  ~Artwork() {
    for (auto* s : images) cairo_surface_destroy(s);
  }
};

void DrawAll(Artwork& art, const Fonts& fonts) {
  for (const Image& image : kImages) {
    Strip strip(image.spec);
    image.draw(strip, fonts);
    art.images.push_back(strip.surface);
  }
}

int ImageIndex(const char* file) {
  for (int i = 0; i < kImageCount; ++i)
    if (std::strcmp(kImages[i].spec.file, file) == 0) return i;
  return -1;
}

// The editor as it looks with the given frame of every control, at 2x; the 1x version is the
// same picture halved, as the editor's images are drawn at half size on a normal screen.
bool WritePreview(const Artwork& art, const int frames[kNumVeskaControls], const std::string& path2x,
                  const std::string& path1x) {
  const int w = kEditorWidth * 2, h = kEditorHeight * 2;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_source_surface(cr, art.images[ImageIndex(kBackgroundImage.file)], 0, 0);
  cairo_paint(cr);
  for (int c = kCtrlMeterFace; c < kNumVeskaControls; ++c) {
    const ControlPlace& ctl = kControlPlaces[c];
    const EditorImage& img = *ctl.image;
    int fh = img.height / img.frames;
    cairo_save(cr);
    cairo_rectangle(cr, ctl.x * 2, ctl.y * 2, img.width, fh);
    cairo_clip(cr);
    cairo_set_source_surface(cr, art.images[ImageIndex(img.file)], ctl.x * 2, ctl.y * 2 - (double)frames[c] * fh);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  bool ok = WritePng(out, path2x);

  cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kEditorWidth, kEditorHeight);
  cr = cairo_create(small);
  cairo_scale(cr, 0.5, 0.5);
  cairo_set_source_surface(cr, out, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  ok = WritePng(small, path1x) && ok;
  cairo_surface_destroy(small);
  cairo_surface_destroy(out);
  return ok;
}

// Cuts a region out of a PNG and enlarges it, for inspecting detail without other tools.
int Crop(const char* in, int x, int y, int w, int h, int zoom, const char* out) {
  cairo_surface_t* src = cairo_image_surface_create_from_png(in);
  if (cairo_surface_status(src) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "ArtworkGenerator: cannot read %s\n", in);
    return 1;
  }
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * zoom, h * zoom);
  cairo_t* cr = cairo_create(dst);
  cairo_set_source_rgb(cr, 1, 0, 1);  // magenta marks transparency
  cairo_paint(cr);
  cairo_scale(cr, zoom, zoom);
  cairo_set_source_surface(cr, src, -x, -y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = WritePng(dst, out);
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  return ok ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ArtworkGenerator --fonts DIR --out DIR\n"
               "       ArtworkGenerator --fonts DIR --preview FILE_2X FILE_1X [--alt]\n"
               "       ArtworkGenerator --crop IN X Y W H ZOOM OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 9 && std::string(argv[1]) == "--crop")
    return Crop(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                std::max(1, std::atoi(argv[7])), argv[8]);
  std::string fontDir, outDir, preview2x, preview1x;
  bool alt = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--fonts" && i + 1 < argc) fontDir = argv[++i];
    else if (a == "--out" && i + 1 < argc) outDir = argv[++i];
    else if (a == "--preview" && i + 2 < argc) {
      preview2x = argv[++i];
      preview1x = argv[++i];
    } else if (a == "--alt") alt = true;
    else return Usage();
  }
  if (fontDir.empty() || (outDir.empty() && preview2x.empty())) return Usage();

  Fonts fonts;
  if (!LoadFonts(fonts, fontDir)) {
    std::fprintf(stderr, "ArtworkGenerator: cannot start FreeType\n");
    return 1;
  }
  Artwork art;
  DrawAll(art, fonts);

  bool ok = true;
  if (!outDir.empty()) {
    for (int i = 0; i < kImageCount; ++i) ok = WritePng(art.images[i], outDir + "/" + kImages[i].spec.file) && ok;
  }
  if (!preview2x.empty()) {
    // By control, the background first. Defaults: power on, side-chain off, knobs at their
    // parameters' defaults, needle at rest.
    int frames[kNumVeskaControls] = {0, 1, 0, 0, 30, 26, 19, 60, 0, 0, 0, 1};
    if (alt) {
      const int altFrames[kNumVeskaControls] = {0, 1, 1, 36, 42, 10, 45, 30, 12, 56, 1, 1};
      std::memcpy(frames, altFrames, sizeof frames);
    }
    ok = WritePreview(art, frames, preview2x, preview1x) && ok;
  }
  return ok ? 0 : 1;
}
