// Controls: a rectangle with values bound to parameters, drawn by the graphics object and
// answering the mouse; and the bitmap controls built on it.
#pragma once

#include <vector>

#include "IGraphicsStructs.h"

namespace iplug {
namespace igraphics {

class IGraphics;
class IGEditorDelegate;

constexpr int kNoParameter = -1;
constexpr int kNoValIdx = -1;
constexpr int kNoTag = -1;

// Every hook runs under the editor's lock, on the UI thread or, for a restore, the restoring thread.
class IControl {
 public:
  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr);
  virtual ~IControl() = default;

  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  virtual void Draw(IGraphics& g) { (void)g; }

  virtual void OnMouseDown(float x, float y, const IMouseMod& mod) { (void)x; (void)y; (void)mod; }
  virtual void OnMouseUp(float x, float y, const IMouseMod& mod) { (void)x; (void)y; (void)mod; }
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) { (void)x; (void)y; (void)dX; (void)dY; (void)mod; }
  // The second press of a double click: a press like any other unless a control says otherwise.
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }
  virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) { (void)x; (void)y; (void)mod; (void)d; }
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  // Called by AttachControl once the control knows its graphics object and delegate.
  virtual void OnAttached() {}
  // The editor's size or scale changed.
  virtual void OnResize() {}

  virtual bool IsHit(float x, float y) const { return mRECT.Contains(x, y); }
  // A control with an animation function is always dirty.
  virtual bool IsDirty() const { return mDirty || static_cast<bool>(mAnimationFunc); }
  void ClearDirty() { mDirty = false; }
  virtual void Animate() { if (mAnimationFunc) mAnimationFunc(this); }

  // Writes every value back clamped to 0..1 and marks the control for repaint. With trigger,
  // the values go to their parameters (and so to the host), to the other controls bound to
  // them, and then the action function runs.
  virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
  // A value from the delegate (host, automation, restored state): skipped while the mouse holds
  // the control or when it equals the current value; never runs the action function.
  virtual void SetValueFromDelegate(double value, int valIdx = 0);
  // A value the user set: stored and triggered.
  virtual void SetValueFromUserInput(double value, int valIdx = 0);

  virtual void Hide(bool hide);
  bool IsHidden() const { return mHide; }
  void SetDisabled(bool disable) { mDisabled = disable; SetDirty(false); }
  bool IsDisabled() const { return mDisabled; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  bool GetMouseIsOver() const { return mMouseIsOver; }

  int NVals() const { return static_cast<int>(mVals.size()); }
  int GetParamIdx(int valIdx = 0) const { return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].paramIdx : kNoParameter; }
  void SetParamIdx(int paramIdx, int valIdx = 0);
  // The value index bound to the parameter, or kNoValIdx.
  int LinkedToParam(int paramIdx) const;
  double GetValue(int valIdx = 0) const { return valIdx >= 0 && valIdx < NVals() ? mVals[valIdx].value : 0.0; }
  void SetValue(double value, int valIdx = 0) { if (valIdx >= 0 && valIdx < NVals()) mVals[valIdx].value = value; }

  IControl* SetActionFunction(IActionFunction func) { mActionFunc = std::move(func); return this; }
  IControl* SetAnimationFunction(IAnimationFunction func) { mAnimationFunc = std::move(func); return this; }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }
  const IAnimationFunction& GetAnimationFunction() const { return mAnimationFunc; }

  const IRECT& GetRECT() const { return mRECT; }
  void SetRECT(const IRECT& bounds) { mRECT = bounds; }
  int GetTag() const { return mTag; }
  const std::string& GetGroup() const { return mGroup; }
  const IBlend& GetBlend() const { return mBlend; }
  void SetBlend(const IBlend& blend) { mBlend = blend; }

  IGraphics* GetUI() const { return mGraphics; }
  IGEditorDelegate* GetDelegate() const { return mDelegate; }
  // Set by AttachControl.
  void SetOwner(IGraphics* graphics, IGEditorDelegate* dlg, int tag, const char* group);

 protected:
  struct Val {
    int paramIdx;
    double value;
  };

  IRECT mRECT;
  std::vector<Val> mVals;
  int mTag = kNoTag;
  std::string mGroup;
  IBlend mBlend;
  bool mHide = false;
  bool mDisabled = false;
  bool mIgnoreMouse = false;
  bool mDirty = true;
  bool mMouseIsOver = false;
  IActionFunction mActionFunc;
  IAnimationFunction mAnimationFunc;
  IGraphics* mGraphics = nullptr;
  IGEditorDelegate* mDelegate = nullptr;
};

// Draws the frame that its value chooses; takes presses and does nothing with them.
class IBitmapControl : public IControl {
 public:
  IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter, const IBlend& blend = IBlend());

  void Draw(IGraphics& g) override;
  void OnAttached() override;

  // int(v * (N - 1) + 0.5) limited to 0..N-1; frame 0 for a one-frame image or a value that is no number.
  static int FrameForValue(double value, int nFrames);
  int GetFrame() const { return FrameForValue(GetValue(), mBitmap.N()); }
  const IBitmap& GetBitmap() const { return mBitmap; }

 protected:
  IBitmap mBitmap;
};

// Each press steps the value by 1 / (N - 1), back to 0 once past 1.
class IBSwitchControl : public IBitmapControl {
 public:
  IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
};

// Turned by dragging along its direction (finer with Ctrl or Shift) and by the wheel; hides the
// pointer while dragged and puts it back where the press began.
class IBKnobControl : public IBitmapControl {
 public:
  IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter,
                EDirection direction = EDirection::Vertical, double gearing = 4.0);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;

  double GetGearing() const { return mGearing; }
  EDirection GetDirection() const { return mDirection; }

 protected:
  EDirection mDirection;
  double mGearing;
  double mMouseDragValue = 0.0;
  bool mDragging = false;
  float mPressX = 0.f, mPressY = 0.f;
};

}  // namespace igraphics
}  // namespace iplug
