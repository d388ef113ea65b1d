// The graphics layer's small value types: rectangles, colours, text styles, blends, bitmaps,
// mouse modifiers, and the layer's default colours and text style.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace iplug {
namespace igraphics {

class IControl;
class IGraphics;

using IActionFunction = std::function<void(IControl*)>;
using IAnimationFunction = std::function<void(IControl*)>;

enum class EDirection : int32_t { Vertical = 0, Horizontal = 1 };
enum class EUIResizerMode : int32_t { Scale = 0, Size = 1 };
enum class EAlign : int32_t { Near = 0, Center = 1, Far = 2 };
enum class EVAlign : int32_t { Top = 0, Middle = 1, Bottom = 2 };
enum class EBlend : int32_t { Default = 0, Clobber, SrcOver, SrcIn, SrcOut, SrcAtop, DstOver, DstIn, DstOut, DstAtop, Add, XOR };
enum class ECursor : int32_t { ARROW = 0, SIZENWSE, HAND };

// A rectangle in editor units: a point lies in it when L <= x < R and T <= y < B.
struct IRECT {
  float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

  IRECT() = default;
  IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}

  static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }

  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }
  bool Empty() const { return !(R > L && B > T); }

  bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
  bool Contains(const IRECT& r) const { return r.L >= L && r.R <= R && r.T >= T && r.B <= B; }
  bool Intersects(const IRECT& r) const { return !Empty() && !r.Empty() && r.L < R && r.R > L && r.T < B && r.B > T; }

  IRECT Union(const IRECT& r) const {
    if (Empty()) return r;
    if (r.Empty()) return *this;
    return IRECT(std::min(L, r.L), std::min(T, r.T), std::max(R, r.R), std::max(B, r.B));
  }
  IRECT Intersect(const IRECT& r) const {
    if (!Intersects(r)) return IRECT();
    return IRECT(std::max(L, r.L), std::max(T, r.T), std::min(R, r.R), std::min(B, r.B));
  }
  IRECT GetPadded(float l, float t, float r, float b) const { return IRECT(L + l, T + t, R + r, B + b); }
  IRECT GetPadded(float p) const { return GetPadded(-p, -p, p, p); }
  IRECT GetTranslated(float x, float y) const { return IRECT(L + x, T + y, R + x, B + y); }
  IRECT GetScaled(float s) const { return IRECT(L * s, T * s, R * s, B * s); }
  // The smallest whole-pixel rectangle holding this one once scaled.
  IRECT GetPixelAligned(float s) const {
    return IRECT(std::floor(L * s), std::floor(T * s), std::ceil(R * s), std::ceil(B * s));
  }

  bool operator==(const IRECT& r) const { return L == r.L && T == r.T && R == r.R && B == r.B; }
  bool operator!=(const IRECT& r) const { return !(*this == r); }
};

// Four signed 32-bit integers, alpha first, each 0 to 255.
struct IColor {
  int32_t A = 255, R = 0, G = 0, B = 0;

  IColor() = default;
  IColor(int32_t a, int32_t r, int32_t g, int32_t b) : A(a), R(r), G(g), B(b) {}

  bool operator==(const IColor& c) const { return A == c.A && R == c.R && G == c.G && B == c.B; }
  bool operator!=(const IColor& c) const { return !(*this == c); }
};

const IColor COLOR_TRANSPARENT(0, 0, 0, 0);
const IColor COLOR_TRANSLUCENT(10, 0, 0, 0);
const IColor COLOR_BLACK(255, 0, 0, 0);
const IColor COLOR_WHITE(255, 255, 255, 255);

constexpr float DEFAULT_TEXT_SIZE = 14.f;
constexpr const char* DEFAULT_FONT = "Roboto-Regular";

// A text style. The font is named by the identifier it was loaded under (LoadFont).
struct IText {
  static constexpr int kMaxFontName = 64;

  char mFont[kMaxFontName] = {};
  float mSize = DEFAULT_TEXT_SIZE;
  IColor mFGColor = COLOR_BLACK;
  IColor mTextEntryBGColor = COLOR_WHITE;
  IColor mTextEntryFGColor = COLOR_BLACK;
  float mAngle = 0.f;
  EAlign mAlign = EAlign::Center;
  EVAlign mVAlign = EVAlign::Middle;

  IText(float size = DEFAULT_TEXT_SIZE, const IColor& color = COLOR_BLACK, const char* font = nullptr,
        EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.f,
        const IColor& entryBG = COLOR_WHITE, const IColor& entryFG = COLOR_BLACK)
      : mSize(size), mFGColor(color), mTextEntryBGColor(entryBG), mTextEntryFGColor(entryFG),
        mAngle(angle), mAlign(align), mVAlign(valign) {
    SetFont(font ? font : DEFAULT_FONT);
  }

  // The name is cut to the field, always terminated.
  void SetFont(const char* font) {
    size_t n = strnlen(font, kMaxFontName - 1);
    memcpy(mFont, font, n);
    mFont[n] = 0;
  }
};

const IText DEFAULT_TEXT{};

struct IBlend {
  EBlend mMethod = EBlend::Default;
  float mWeight = 1.f;

  IBlend(EBlend method = EBlend::Default, float weight = 1.f) : mMethod(method), mWeight(std::clamp(weight, 0.f, 1.f)) {}
};

// Decoded pixels shared by every bitmap value of one image at one scale.
class APIBitmap;

// An image value: pixels at the image's own scale, size at scale 1, frames and their orientation.
// An empty bitmap (no pixels) draws nothing.
class IBitmap {
 public:
  IBitmap() = default;
  IBitmap(std::shared_ptr<APIBitmap> pixels, int w, int h, int nStates, bool framesAreHorizontal, int sourceScale, const std::string& name)
      : mAPIBitmap(std::move(pixels)), mW(w), mH(h), mN(std::max(nStates, 1)), mFramesAreHorizontal(framesAreHorizontal),
        mScale(sourceScale), mName(name) {}

  int W() const { return mW; }
  int H() const { return mH; }
  int N() const { return mN; }
  // One frame at scale 1 (integer division, as frames are laid out).
  int FW() const { return mFramesAreHorizontal ? mW / mN : mW; }
  int FH() const { return mFramesAreHorizontal ? mH : mH / mN; }
  bool GetFramesAreHorizontal() const { return mFramesAreHorizontal; }
  int GetScale() const { return mScale; }
  const std::string& GetResourceName() const { return mName; }
  APIBitmap* GetAPIBitmap() const { return mAPIBitmap.get(); }
  // Follows the pixels without keeping them.
  std::weak_ptr<APIBitmap> GetWeakAPIBitmap() const { return mAPIBitmap; }
  bool IsValid() const { return mAPIBitmap != nullptr; }

 private:
  std::shared_ptr<APIBitmap> mAPIBitmap;
  int mW = 0, mH = 0, mN = 1;
  bool mFramesAreHorizontal = false;
  int mScale = 1;
  std::string mName;
};

// Mouse buttons and modifier keys with an event.
struct IMouseMod {
  bool L = false, R = false, S = false, C = false, A = false;

  IMouseMod(bool l = false, bool r = false, bool s = false, bool c = false, bool a = false) : L(l), R(r), S(s), C(c), A(a) {}
};

}  // namespace igraphics
}  // namespace iplug
