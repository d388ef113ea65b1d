// The graphics object: an editor of fixed size in editor units, drawn at a draw scale, holding
// the controls, routing the mouse to them, and repainting what changed on each display tick.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IGraphicsStructs.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace iplug {
namespace igraphics {

class IGEditorDelegate;
class IControl;
class IBubbleControl;
class ICornerResizerControl;

// The decoded images of embedded files stay decoded, between one graphics object and the next,
// from a hold to its release; the last release lets go of the images no bitmap value still shows.
// Every editor delegate holds from its construction to its destruction.
void HoldDecodedImages();
void ReleaseDecodedImages();

class IGraphics {
 public:
  // width and height: the editor's size in editor units; scale: the draw scale it starts at,
  // whose half and double bound every later draw scale.
  IGraphics(IGEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.f);
  virtual ~IGraphics();

  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- Platform ----
  // pParent is the host's view container. Returns the native window, or null when none opened.
  // UI thread, under the editor's lock; allocates, may start a display-tick thread.
  virtual void* OpenWindow(void* pParent) = 0;
  // Stops the display ticks (a tick thread is joined before this returns) and closes the window.
  // UI thread, under the editor's lock; waits for the tick thread.
  virtual void CloseWindow() = 0;
  // The driving interface for hosts (AAX_IEditorDriver*), or null.
  // UI thread, under the editor's lock; never blocks, allocates nothing.
  virtual void* GetEditorDriver() { return nullptr; }
  // Milliseconds on the clock that display ticks and animations run by.
  // UI thread, under the editor's lock; never blocks, allocates nothing.
  virtual double GetTimeMs() const = 0;
  // UI or restoring thread, under the editor's lock; never blocks, allocates nothing.
  virtual float GetScreenScale() const { return 1.f; }
  // Returns the cursor that was showing.
  // UI thread, under the editor's lock; never blocks, allocates nothing.
  virtual ECursor SetMouseCursor(ECursor cursor) { ECursor prev = mCursor; mCursor = cursor; return prev; }
  // UI thread, under the editor's lock; never blocks, allocates nothing.
  virtual void HideMouseCursor(bool hide) { mCursorHidden = hide; }
  // Puts the pointer at a point in editor units.
  // UI thread, under the editor's lock; never blocks, allocates nothing.
  virtual void MoveMouseCursor(float x, float y) { mLastCursorMove = IRECT(x, y, x, y); mCursorMoved = true; }
  ECursor GetMouseCursor() const { return mCursor; }
  bool IsCursorHidden() const { return mCursorHidden; }
  // Where MoveMouseCursor last put the pointer (L, T), and whether it ever did.
  bool GetLastCursorMove(float& x, float& y) const { x = mLastCursorMove.L; y = mLastCursorMove.T; return mCursorMoved; }

  void SetModuleHandle(void* module) { mModule = module; }
  void* GetModuleHandle() const { return mModule; }

  // ---- Size and scale ----
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  float GetDrawScale() const { return mDrawScale; }
  float GetTotalScale() const { return mDrawScale * GetScreenScale(); }
  float GetMinScale() const { return mMinScale; }
  float GetMaxScale() const { return mMaxScale; }
  int GetFPS() const { return mFPS; }
  IRECT GetBounds() const { return IRECT(0.f, 0.f, float(mWidth), float(mHeight)); }
  // The backing surface in pixels: the editor's size times the total scale, rounded.
  int PixelWidth() const { return mPixelWidth; }
  int PixelHeight() const { return mPixelHeight; }
  // Clamps the size to the delegate's bounds and the scale to its bounds; ignores no change.
  // The view size goes to the delegate, and the whole editor is drawn again at once.
  void Resize(int width, int height, float scale);
  EUIResizerMode GetResizerMode() const { return mResizerMode; }
  bool GetLayoutOnResize() const { return mLayoutOnResize; }

  // ---- Controls ----
  IControl* AttachControl(IControl* pControl, int ctrlTag = -1, const char* group = "");
  void AttachBackground(const char* fileName);
  void AttachCornerResizer(EUIResizerMode sizeMode = EUIResizerMode::Scale, bool layoutOnResize = false,
                           const IColor& color = COLOR_TRANSLUCENT, const IColor& mouseOverColor = COLOR_BLACK,
                           const IColor& dragColor = COLOR_BLACK, float size = 20.f);
  void AttachBubbleControl(const IText& text = DEFAULT_TEXT);
  void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }
  bool MouseOverEnabled() const { return mEnableMouseOver; }
  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int idx) const { return idx >= 0 && idx < NControls() ? mControls[idx].get() : nullptr; }
  IControl* GetBackgroundControl() const { return mBackground; }
  ICornerResizerControl* GetCornerResizer() const { return mCornerResizer.get(); }
  int NBubbles() const { return static_cast<int>(mBubbles.size()); }
  IBubbleControl* GetBubbleControl(int idx = 0) const { return idx >= 0 && idx < NBubbles() ? mBubbles[idx].get() : nullptr; }
  // Every control with a value bound to the parameter takes the hidden flag and is marked dirty.
  void HideControl(int paramIdx, bool hide);
  void ForControlWithParam(int paramIdx, const std::function<void(IControl&, int valIdx)>& func);
  void SetDisplayTickFunction(std::function<void()> func) { mDisplayTickFunc = std::move(func); }
  void ShowBubbleControl(IControl* pCaller, float x, float y, const char* str, EDirection dir = EDirection::Horizontal,
                         IRECT minimumContentBounds = IRECT());
  IGEditorDelegate* GetDelegate() const { return &mDelegate; }
  // The other controls bound to the caller's parameter for valIdx take its value.
  void UpdatePeers(IControl* pCaller, int valIdx);
  IControl* GetCapturedControl() const { return mCapturedControl; }
  void SetAllControlsDirty();
  // An area to repaint at the next tick, beyond the dirty controls' own.
  void AddDirtyArea(const IRECT& area) { mPendingAreas.push_back(area); }

  // ---- Images and fonts ----
  // name is a base name ("KNOB.png"); the embedded "KNOB@2X.PNG" (or the nearest scale) is used.
  // targetScale 0 takes the screen's scale, rounded up. A missing image gives an empty bitmap.
  IBitmap LoadBitmap(const char* name, int nStates = 1, bool framesAreHorizontal = false, int targetScale = 0);
  // An image from PNG bytes held by the caller, as if embedded at sourceScale.
  IBitmap LoadBitmapFromMemory(const char* name, const void* pngData, int size, int nStates = 1,
                               bool framesAreHorizontal = false, int sourceScale = 1);
  // The same image again at the resolution the screen's scale wants.
  IBitmap GetScaledBitmap(const IBitmap& bitmap);
  bool LoadFont(const char* fontID, const char* fileName);
  bool LoadFontFromMemory(const char* fontID, const void* data, int size);

  // ---- Mouse, in editor units ----
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
  void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
  // A move with no button held.
  void OnMouseOver(float x, float y, const IMouseMod& mod);
  void OnMouseOut();
  // The control a press at (x, y) goes to: the corner resizer first, then the last visible
  // control in the list that contains the point.
  IControl* GetMouseControl(float x, float y, bool mouseOver = false) const;

  // ---- Display tick and drawing ----
  // The host's queued parameter values, display-tick function, animation functions, dirty check,
  // repaint of the dirty areas only.
  // Returns whether anything was repainted.
  bool OnDisplayTick();
  // The areas (editor units) the last repaint covered.
  const std::vector<IRECT>& GetLastPaintedAreas() const { return mLastPaintedAreas; }
  void DrawAll();
  void PaintAreas(const std::vector<IRECT>& areas);

  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, const IBlend* pBlend = nullptr);
  void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3, const IBlend* pBlend = nullptr);
  void FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* pBlend = nullptr);
  void DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* pBlend = nullptr, float thickness = 1.f);
  void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* pBlend = nullptr);
  // The text's box in editor units, origin at (0, 0); returns its width. Nothing without the font.
  float MeasureText(const IText& text, const char* str, IRECT& bounds) const;
  // Everything drawn between these is composited at the given opacity.
  void BeginGroup();
  void EndGroup(float opacity);

  // The surface as PNG bytes, and written to a file (through a temporary, renamed into place).
  bool EncodePNG(std::vector<unsigned char>& out) const;
  // Premultiplied 0xAARRGGBB words, row by row.
  const unsigned char* GetPixels() const;
  int GetStride() const;

 protected:
  IControl* BeginPress(float x, float y, const IMouseMod& mod);
  // Hooks for the window: the backing surface changed size; pixel areas were repainted.
  // UI or restoring thread, under the editor's lock; may allocate.
  virtual void PlatformResized() {}
  // UI or restoring thread, under the editor's lock; may allocate.
  virtual void PlatformPresent(const std::vector<IRECT>& pixelAreas) { (void)pixelAreas; }
  // The context menu for a control bound to a parameter; this layer's menus are empty.
  // UI thread, under the editor's lock, at a right-button press; may allocate.
  virtual void PopupContextMenu(IControl& control, float x, float y) { (void)control; (void)x; (void)y; }

  void CreateSurface();
  void EndGestures();

  IGEditorDelegate& mDelegate;
  int mWidth, mHeight, mFPS;
  float mDrawScale, mMinScale, mMaxScale;
  int mPixelWidth = 0, mPixelHeight = 0;
  void* mModule = nullptr;

  std::vector<std::unique_ptr<IControl>> mControls;
  IControl* mBackground = nullptr;
  std::unique_ptr<ICornerResizerControl> mCornerResizer;
  std::vector<std::unique_ptr<IBubbleControl>> mBubbles;
  EUIResizerMode mResizerMode = EUIResizerMode::Scale;
  bool mLayoutOnResize = false;
  bool mEnableMouseOver = false;
  std::function<void()> mDisplayTickFunc;

  IControl* mCapturedControl = nullptr;
  IControl* mMouseOverControl = nullptr;
  std::vector<int> mGestureParams;
  ECursor mCursor = ECursor::ARROW;
  bool mCursorHidden = false;
  bool mCursorMoved = false;
  IRECT mLastCursorMove;

  std::vector<IRECT> mPendingAreas;
  std::vector<IRECT> mDirtyAreas;
  std::vector<IRECT> mLastPaintedAreas;
  std::vector<IRECT> mPixelAreas;

  cairo_surface_t* mSurface = nullptr;
  cairo_t* mContext = nullptr;

  struct Font;
  std::map<std::string, std::unique_ptr<Font>> mFonts;
  const Font* FindFont(const char* fontID) const;
};

}  // namespace igraphics
}  // namespace iplug
