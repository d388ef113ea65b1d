/*
 * Generates PNG images in memory with stb_image_write, registers them once in a dynamically loaded
 * fixture module, and builds the test delegate and editor layout on that module. The delegate's
 * graphics factory and layout function count each call and hand every new graphics object the
 * module handle, so bitmaps load from the registered images. Layout, pixel reads and strip colours
 * are shared by all graphics tests.
 */
#include "GraphicsFixtures.h"

#include <dlfcn.h>
#include <stb_image_write.h>

#include <fstream>
#include <iterator>
#include <ostream>

#include "IGraphicsResources.h"

namespace gfxtest {

// Each channel is a linear step mod 256; frame 0 gives r=20, g=60, b=140, and frame 1 gives r=57,
// g=151, b=193.
uint32_t FrameColor(int frame) {
  // Distinct, opaque, and far apart in every channel for neighbouring frames.
  const uint32_t r = uint32_t(37 * frame + 20) % 256;
  const uint32_t g = uint32_t(91 * frame + 60) % 256;
  const uint32_t b = uint32_t(53 * frame + 140) % 256;
  return 0xff000000u | (r << 16) | (g << 8) | b;
}

namespace {

// Write callback for stbi_write_png_to_func: it may be called several times, and each call appends
// its bytes, so the vector ends up holding the whole PNG.
void AppendToVector(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<unsigned char>*>(ctx);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  v->insert(v->end(), p, p + size);
}

// Reorders the 0xAARRGGBB value into RGBA bytes for every pixel, keeping the given alpha.
std::vector<unsigned char> SolidPNG(int w, int h, uint32_t argb) {
  std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    rgba[4 * i + 0] = (argb >> 16) & 0xff;
    rgba[4 * i + 1] = (argb >> 8) & 0xff;
    rgba[4 * i + 2] = argb & 0xff;
    rgba[4 * i + 3] = (argb >> 24) & 0xff;
  }
  std::vector<unsigned char> png;
  stbi_write_png_to_func(AppendToVector, &png, w, h, 4, rgba.data(), w * 4);
  return png;
}

}  // namespace

std::vector<unsigned char> MakeStripPNG(int fw, int fh, int nFrames, bool horizontal) {
  const int w = horizontal ? fw * nFrames : fw;
  const int h = horizontal ? fh : fh * nFrames;
  std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The frame is chosen by whole frame widths or heights: with fw=30 and 4 horizontal frames
      // the image is 120 wide, and x=65 falls in frame 2.
      const int frame = horizontal ? x / fw : y / fh;
      const uint32_t c = FrameColor(frame);
      unsigned char* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      p[0] = (c >> 16) & 0xff;
      p[1] = (c >> 8) & 0xff;
      p[2] = c & 0xff;
      p[3] = 0xff;
    }
  std::vector<unsigned char> png;
  stbi_write_png_to_func(AppendToVector, &png, w, h, 4, rgba.data(), w * 4);
  return png;
}

std::vector<unsigned char> PNGFromRGBA(int w, int h, const std::vector<unsigned char>& rgba) {
  std::vector<unsigned char> png;
  stbi_write_png_to_func(AppendToVector, &png, w, h, 4, rgba.data(), w * 4);
  return png;
}

void* FixtureModule() {
  // The static initialiser runs the lambda once, so resources are registered only on the first
  // call; if dlopen fails, every call returns nullptr.
  static void* handle = [] {
    void* dl = dlopen(GRAPHICS_FIXTURE_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!dl) return static_cast<void*>(nullptr);
    using AddFn = int (*)(const char*, const unsigned char*, unsigned long);
    auto add = reinterpret_cast<AddFn>(dlsym(dl, "FixtureAddResource"));
    auto put = [&](const char* name, const std::vector<unsigned char>& bytes) { add(name, bytes.data(), bytes.size()); };
    put("SWITCH@2X.PNG", MakeStripPNG(104, 104, 2));
    put("THREE@2X.PNG", MakeStripPNG(40, 40, 3));
    put("KNOBS@2X.PNG", MakeStripPNG(80, 80, 61));
    put("BIG@2X.PNG", MakeStripPNG(318, 192, 2));
    put("ODD@2X.PNG", SolidPNG(41, 61, 0xff808080u));
    put("WIDE@2X.PNG", MakeStripPNG(30, 20, 4, true));
    put("BACK@2X.PNG", SolidPNG(1592, 944, 0xff203040u));
    put("CORRUPT@2X.PNG", std::vector<unsigned char>{0x89, 'P', 'N', 'G', 1, 2, 3});
    // If the font file cannot be opened, the iterators read nothing and an empty resource is
    // registered.
    std::ifstream font(GRAPHICS_FIXTURE_FONT, std::ios::binary);
    std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
    put("ROBOTO-REGULAR.TTF", ttf);
    // The handle is looked up from the address of a symbol inside the loaded module.
    return GetModuleHandleForAddress(dlsym(dl, "iplug_embedded_resources"));
  }();
  return handle;
}

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.what << "(" << e.paramIdx << ", " << e.value << ")";
}

// Parameters are named P0, P1 and so on, each 0 to 1 in steps of 0.001; the size limits are half
// and double the 796 x 472 editor size.
TestDelegate::TestDelegate(int nParams) : IGEditorDelegate(nParams) {
  for (int i = 0; i < nParams; ++i) {
    const std::string name = "P" + std::to_string(i);
    GetParam(i)->InitDouble(name.c_str(), 0.0, 0.0, 1.0, 0.001);
  }
  SetEditorSize(796, 472);
  SetSizeConstraints(398, 1592, 236, 944);
  // Counts every graphics object made, so tests can tell a reopening from reuse.
  mMakeGraphicsFunc = [this]() -> IGraphics* {
    ++graphicsMade;
    auto* g = new IGraphicsWin(*this, 796, 472, 60, 1.f);
    g->SetWinModuleHandle(FixtureModule());
    return g;
  };
  mLayoutFunc = [this](IGraphics* g) {
    ++layouts;
    LayoutFixture(g);
  };
}

// Opens the graphics object directly, with no layout function, so it has no controls.
std::unique_ptr<IGraphicsWin> MakeOffscreen(TestDelegate& dlg, int w, int h, float scale) {
  auto g = std::make_unique<IGraphicsWin>(dlg, w, h, 60, scale);
  g->SetWinModuleHandle(FixtureModule());
  OffscreenContainer container;
  g->OpenWindow(&container);
  return g;
}

// Controls are attached in this order, and the tests address them by index, so reordering changes
// which control each test touches.
void LayoutFixture(IGraphics* g) {
  g->AttachCornerResizer(EUIResizerMode::Scale, false, COLOR_TRANSLUCENT, COLOR_BLACK, COLOR_BLACK, 20.f);
  g->AttachBackground("BACK.png");
  g->EnableMouseOver(true);
  g->AttachBubbleControl(DEFAULT_TEXT);
  g->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  const IBitmap sw = g->LoadBitmap("SWITCH.png", 2);
  g->AttachControl(new IBSwitchControl(100, 100, sw, 0));
  g->AttachControl(new IBSwitchControl(200, 100, sw, 0));
  g->AttachControl(new IBKnobControl(113, 300, g->LoadBitmap("KNOBS.png", 61), 1, EDirection::Vertical, 4.0))
      ->SetActionFunction([](IControl* c) {
        const IRECT r = c->GetRECT();
        c->GetUI()->ShowBubbleControl(c, (r.L + r.R) * 0.5f, r.T, std::to_string(c->GetValue()).c_str(),
                                      EDirection::Vertical, IRECT(0, 0, 50, 20));
      });
  g->AttachControl(new IBSwitchControl(300, 100, g->LoadBitmap("THREE.png", 3), 2));
  g->AttachControl(new IBitmapControl(400, 200, g->LoadBitmap("BIG.png", 2), 3));
}

// The stride is in bytes, so the row is found by byte offset before indexing 32-bit pixels.
uint32_t PixelAt(const IGraphics& g, int x, int y) {
  const unsigned char* row = g.GetPixels() + size_t(y) * size_t(g.GetStride());
  return reinterpret_cast<const uint32_t*>(row)[x];
}

}  // namespace gfxtest
