// The value bubble: a rounded box with a text, shown at a control while the user changes it,
// fading in, holding while the control is held, and fading out on the display tick.
#pragma once

#include <string>

#include "IControl.h"

namespace iplug {
namespace igraphics {

class IBubbleControl : public IControl {
 public:
  enum class EState { Hidden, FadingIn, Holding, FadingOut };

  static constexpr double kFadeMs = 200.0;
  static constexpr double kHoldMs = 1000.0;
  static constexpr double kLookMs = 200.0;
  static constexpr float kMaxOpacity = 0.95f;
  static constexpr float kHPadding = 15.f;
  static constexpr float kVPadding = 10.f;

  explicit IBubbleControl(const IText& text = DEFAULT_TEXT, const IColor& fillColor = COLOR_WHITE,
                          const IColor& strokeColor = COLOR_BLACK, float roundness = 5.f);

  // Places the bubble for pCaller at the anchor with the text; starts a cycle when hidden,
  // otherwise only replaces text and place.
  void ShowBubble(IControl* pCaller, float x, float y, const char* str, EDirection dir, IRECT minimumContentBounds);

  void Draw(IGraphics& g) override;
  // Advances the cycle at a display tick.
  void Animate() override;
  bool IsDirty() const override { return mDirty; }
  bool IsHit(float, float) const override { return false; }

  EState GetState() const { return mState; }
  float GetOpacity() const { return mOpacity; }
  const std::string& GetText() const { return mStr; }
  IControl* GetCaller() const { return mCaller; }
  const IText& GetTextStyle() const { return mText; }
  const IColor& GetFillColor() const { return mFillColor; }
  const IColor& GetStrokeColor() const { return mStrokeColor; }
  float GetRoundness() const { return mRoundness; }
  const IRECT& GetMaxBounds() const { return mMaxBounds; }

 private:
  void Place(float x, float y, EDirection dir, const IRECT& minimumContentBounds);

  IText mText;
  IColor mFillColor, mStrokeColor;
  float mRoundness;
  std::string mStr;
  IControl* mCaller = nullptr;
  IRECT mMaxBounds;
  IRECT mContentBounds;
  EState mState = EState::Hidden;
  double mStateStart = 0.0;
  double mNextLook = 0.0;
  float mOpacity = 0.f;
};

}  // namespace igraphics
}  // namespace iplug
