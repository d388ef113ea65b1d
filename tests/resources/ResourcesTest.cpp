// The embedded files as the library carries them: names, formats, sizes, frame order, and that the
// build draws the same bytes every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "IPlugEmbeddedResources.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// width and height are those of the whole decoded strip in pixels; frames is how many equal frames
// are stacked vertically in it.
struct Expected {
  const char* name;
  int width, height, frames;
};

// The image table the editor's layout is built on.
const Expected kImages[] = {
    {"BG@2X.PNG", 1590, 941, 1},     {"VM@2X.PNG", 362, 724, 2},     {"BUTTON@2X.PNG", 104, 208, 2},
    {"KNOB@2X.PNG", 234, 14274, 61}, {"SCREW@2X.PNG", 80, 4880, 61}, {"NEEDLE@2X.PNG", 318, 15552, 81},
    {"OVER@2X.PNG", 250, 60, 2},
};

// Linear search for an exact, case-sensitive name match; returns nullptr when no entry matches.
const IPlugEmbeddedResource* Find(const std::string& name) {
  for (int i = 0; i < iplug_embedded_resource_count; ++i)
    if (name == iplug_embedded_resources[i].name) return &iplug_embedded_resources[i];
  return nullptr;
}

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgba;
  // RGBA, four bytes per pixel in rows of w pixels: pixel (x, y) starts at byte (y * w + x) * 4.
  // Coordinates are not checked.
  const unsigned char* At(int x, int y) const { return &rgba[((size_t)y * w + x) * 4]; }
};

Image Decode(const IPlugEmbeddedResource* r) {
  Image img;
  int n = 0;
  // The final 4 asks stb_image for RGBA output whatever the file holds; n receives the file's own
  // channel count and is not used.
  unsigned char* px = stbi_load_from_memory(r->data, (int)r->size, &img.w, &img.h, &n, 4);
  // On a decode failure img stays empty with size 0 x 0; callers test rgba.empty() and print
  // stbi_failure_reason.
  if (px) {
    img.rgba.assign(px, px + (size_t)img.w * img.h * 4);
    stbi_image_free(px);
  }
  return img;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Reads the whole file into memory; a missing file gives an empty vector.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(EmbeddedResources, TableHoldsTheSevenImagesAndTheFont) {
  ASSERT_NE(&iplug_embedded_resource_count, nullptr);
  ASSERT_NE(iplug_embedded_resources, nullptr);
  // Seven images and one font.
  ASSERT_EQ(iplug_embedded_resource_count, 8);
  std::vector<std::string> names;
  for (int i = 0; i < iplug_embedded_resource_count; ++i) {
    const IPlugEmbeddedResource& r = iplug_embedded_resources[i];
    ASSERT_NE(r.data, nullptr) << r.name;
    EXPECT_GT(r.size, 8u) << r.name;
    names.push_back(r.name);
  }
  // Sorted so the comparison does not depend on the table's order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BG@2X.PNG", "BUTTON@2X.PNG", "KNOB@2X.PNG", "NEEDLE@2X.PNG",
                                             "OVER@2X.PNG", "ROBOTO-REGULAR.TTF", "SCREW@2X.PNG", "VM@2X.PNG"}));

  // The eight-byte PNG signature, which each image must start with.
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Expected& e : kImages) {
    const IPlugEmbeddedResource* r = Find(e.name);
    ASSERT_NE(r, nullptr) << e.name;
    EXPECT_EQ(std::memcmp(r->data, kPng, 8), 0) << e.name;
  }
}

TEST(EmbeddedResources, FontIsTheDebianRobotoRegular) {
  const IPlugEmbeddedResource* r = Find("ROBOTO-REGULAR.TTF");
  ASSERT_NE(r, nullptr);
  std::vector<unsigned char> original = ReadFile(std::string(VESKA_ROBOTO_DIR) + "/Roboto-Regular.ttf");
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(std::vector<unsigned char>(r->data, r->data + r->size), original);
}

TEST(EmbeddedResources, ImagesDecodeAtTheirPixelSizesWithWholeFrames) {
  for (const Expected& e : kImages) {
    Image img = Decode(Find(e.name));
    ASSERT_FALSE(img.rgba.empty()) << e.name << ": " << stbi_failure_reason();
    EXPECT_EQ(img.w, e.width) << e.name;
    EXPECT_EQ(img.h, e.height) << e.name;
    // Frames must be whole: KNOB has 14274 / 61 = 234 rows per frame, SCREW 4880 / 61 = 80, NEEDLE
    // 15552 / 81 = 192.
    EXPECT_EQ(img.h % e.frames, 0) << e.name;
  }
}

// Alpha-weighted mean brightness of one frame.
double FrameBrightness(const Image& img, int frames, int k) {
  int fh = img.h / frames;
  double sum = 0, wsum = 0;
  for (int y = k * fh; y < (k + 1) * fh; ++y)
    for (int x = 0; x < img.w; ++x) {
      const unsigned char* p = img.At(x, y);
      double a = p[3] / 255.0;
      // Rec. 709 luminance weights, with each pixel weighted by its alpha so transparent pixels do
      // not count.
      sum += a * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]);
      wsum += a;
    }
  // A fully transparent frame gives 0.
  return wsum > 0 ? sum / wsum : 0;
}

TEST(EmbeddedResources, SwitchesAreOffAtFrameZeroAndLitAtFrameOne) {
  for (const char* name : {"VM@2X.PNG", "BUTTON@2X.PNG", "OVER@2X.PNG"}) {
    Image img = Decode(Find(name));
    ASSERT_FALSE(img.rgba.empty()) << name;
    double off = FrameBrightness(img, 2, 0), on = FrameBrightness(img, 2, 1);
    // The lit frame must be more than 15% brighter than the off frame.
    EXPECT_GT(on, off * 1.15) << name << " off " << off << " on " << on;
  }
}

TEST(EmbeddedResources, PanelAndMeterFaceAreOpaque) {
  for (const char* name : {"BG@2X.PNG", "VM@2X.PNG"}) {
    Image img = Decode(Find(name));
    ASSERT_FALSE(img.rgba.empty()) << name;
    int translucent = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x) {
        // The face's rounded corners may show the panel.
        bool corner = std::string(name) == "VM@2X.PNG" && (x < 20 || x >= img.w - 20) &&
                      ((y % (img.h / 2)) < 20 || (y % (img.h / 2)) >= img.h / 2 - 20);
        if (!corner && img.At(x, y)[3] != 255) ++translucent;
      }
    EXPECT_EQ(translucent, 0) << name;
  }
}

// Where a rotating strip's moving part points in frame k, in degrees (0 = up, clockwise
// positive): the centroid of what differs from the still parts, the per-pixel median over all
// frames, within a ring around the frame's centre.
double PointerAngle(const Image& img, int frames, int k, double r0, double r1) {
  // Offsets are measured from the frame's centre (w/2, fh/2) to pixel centres, hence the + 0.5.
  const int fh = img.h / frames, w = img.w;
  const double c = w / 2.0;
  double sx = 0, sy = 0, sw = 0;
  std::vector<int> column(frames);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < w; ++x) {
      double dx = x + 0.5 - c, dy = y + 0.5 - fh / 2.0, r = std::sqrt(dx * dx + dy * dy);
      // Only the ring between r0 and r1 is sampled, leaving out the hub and the rim.
      if (r < r0 || r > r1) continue;
      for (int ch = 0; ch < 3; ++ch) {
        for (int f = 0; f < frames; ++f) column[f] = img.At(x, f * fh + y)[ch];
        // Median of this pixel and channel across all frames: still parts match it in every frame,
        // while the pointer departs from it only where it sits in frame k.
        std::nth_element(column.begin(), column.begin() + frames / 2, column.end());
        // The deviation d weights the pixel's offset, so the centroid (sx/sw, sy/sw) is pulled
        // toward the pointer.
        double d = std::abs(img.At(x, k * fh + y)[ch] - column[frames / 2]);
        sx += d * dx;
        sy += d * dy;
        sw += d;
      }
    }
  // NaN when frame k matches the median everywhere in the ring; EXPECT_NEAR then fails.
  if (sw == 0) return NAN;
  // Image y grows downward, so -sy points up. atan2(x, up) is 0 straight up and positive toward
  // the right, which is clockwise.
  return std::atan2(sx / sw, -sy / sw) * 180.0 / 3.14159265358979323846;
}

TEST(EmbeddedResources, KnobAndScrewPointersTurnThroughThreeHundredDegrees) {
  struct Case {
    const char* name;
    double r0, r1;  // ring of the pointer, pixels
  } cases[] = {{"KNOB@2X.PNG", 88, 102}, {"SCREW@2X.PNG", 29, 35}};
  for (const Case& c : cases) {
    Image img = Decode(Find(c.name));
    ASSERT_FALSE(img.rgba.empty()) << c.name;
    for (int k : {0, 10, 30, 50, 60}) {
      // -150 degrees at frame 0, 0 at frame 30 and +150 at frame 60: 5 degrees per frame over 60
      // steps, 300 degrees in all.
      double expected = -150.0 + 5.0 * k;
      EXPECT_NEAR(PointerAngle(img, 61, k, c.r0, c.r1), expected, 4.0) << c.name << " frame " << k;
    }
  }
}

TEST(EmbeddedResources, NeedleSweepsLeftToRightOverATransparentGround) {
  Image img = Decode(Find("NEEDLE@2X.PNG"));
  ASSERT_FALSE(img.rgba.empty());
  const int frames = 81, fh = img.h / frames;
  double last = -1e9;
  for (int k = 0; k < frames; ++k) {
    // The needle's upper part, away from the hub, tells its direction.
    double sx = 0, sw = 0;
    // Only the top half of each frame is measured.
    for (int y = 0; y < fh / 2; ++y)
      for (int x = 0; x < img.w; ++x) {
        // Alpha-weighted mean column of the opaque pixels.
        double a = img.At(x, k * fh + y)[3];
        sx += a * x;
        sw += a;
      }
    ASSERT_GT(sw, 0) << "frame " << k;
    double cx = sx / sw;
    // The centroid must strictly increase with every frame, so the needle moves left to right
    // throughout.
    EXPECT_GT(cx, last) << "frame " << k;
    last = cx;
    if (k == 0) {
      EXPECT_LT(cx, img.w * 0.3);
    } else if (k == 40) {
      // Frame 40 is the middle of 81 frames; its centroid must lie within 5% of the width from the
      // centre.
      EXPECT_NEAR(cx, img.w / 2.0, img.w * 0.05);
    } else if (k == 80) {
      EXPECT_GT(cx, img.w * 0.7);
    }
    // All four corner pixels of every frame must be fully transparent.
    for (int x : {0, img.w - 1})
      for (int y : {0, fh - 1}) EXPECT_EQ(img.At(x, k * fh + y)[3], 0) << "frame " << k;
  }
}

TEST(EmbeddedResources, GeneratorDrawsTheSameBytesAgain) {
  std::string dir = std::string(VESKA_BUILD_DIR) + "/test_resources_redraw";
  // Runs the artwork generator into a freshly emptied directory; paths are single-quoted for the
  // shell.
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "' && '" VESKA_ARTWORK_GENERATOR "' --fonts '" +
                    std::string(VESKA_ROBOTO_DIR) + "' --out '" + dir + "'";
  // Any nonzero status from the shell or the generator fails the test.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const Expected& e : kImages) {
    const IPlugEmbeddedResource* r = Find(e.name);
    ASSERT_NE(r, nullptr);
    // Each image must be byte-identical to the embedded one; the font is not regenerated or
    // compared here.
    EXPECT_EQ(ReadFile(dir + "/" + e.name), std::vector<unsigned char>(r->data, r->data + r->size)) << e.name;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
