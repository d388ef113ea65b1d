// The platform's graphics class, with two faces chosen by the host's view container:
// offscreen (a surface rendered to PNG, display ticks on a virtual clock the host advances) and
// an X11 window presenting the same surface, taking the mouse, with display ticks that a timer
// thread posts to the window's thread.
#pragma once

#include <memory>

#include "AAX_EditorDriver.h"
#include "IGraphics.h"

namespace iplug {
namespace igraphics {

class IGraphicsWin : public IGraphics, public AAX_IEditorDriver {
 public:
  IGraphicsWin(IGEditorDelegate& dlg, int width, int height, int fps, float scale);
  ~IGraphicsWin() override;

  // The module whose embedded images and font this editor uses.
  void SetWinModuleHandle(void* module) { SetModuleHandle(module); }

  void* OpenWindow(void* pParent) override;
  void CloseWindow() override;
  void* GetEditorDriver() override { return static_cast<AAX_IEditorDriver*>(this); }
  double GetTimeMs() const override;
  ECursor SetMouseCursor(ECursor cursor) override;
  void HideMouseCursor(bool hide) override;
  void MoveMouseCursor(float x, float y) override;

  bool IsWindowOpen() const { return mOpen; }
  // Milliseconds between the window face's display ticks: the frame time, or 15 for frame
  // times under 20 ms.
  int GetTimerPeriodMs() const;

  // ---- AAX_IEditorDriver ----
  int32_t GetFaceType() const override { return mFace; }
  AAX_Result MouseDown(float x, float y, uint32_t modifiers) override;
  AAX_Result MouseUp(float x, float y, uint32_t modifiers) override;
  AAX_Result MouseMove(float x, float y, uint32_t modifiers) override;
  AAX_Result MouseDrag(float x, float y, uint32_t modifiers) override;
  AAX_Result MouseWheel(float x, float y, float notches, uint32_t modifiers) override;
  AAX_Result MouseDoubleClick(float x, float y, uint32_t modifiers) override;
  AAX_Result AdvanceClock(int32_t milliseconds) override;
  AAX_Result EncodeFramePNG(void* buffer, int64_t capacity, int64_t* outSize) override;
  AAX_Result GetPixelSize(int32_t* outWidth, int32_t* outHeight) const override;
  AAX_Result PumpEvents(int32_t milliseconds, AAX_CBoolean* outClosed) override;
  uint64_t GetNativeWindow() const override;

 protected:
  void PlatformResized() override;
  void PlatformPresent(const std::vector<IRECT>& pixelAreas) override;

 private:
  static IMouseMod ModFromHost(uint32_t modifiers, bool buttonDown);
  void ToUnits(float px, float py, float& x, float& y) const;

  int32_t mFace = 0;  // AAX_EViewContainerType
  bool mOpen = false;
  double mVirtualTimeMs = 0.0;
  long long mTickIndex = 0;
  float mLastX = 0.f, mLastY = 0.f;  // editor units, for drag deltas

  struct X11Window;
  std::unique_ptr<X11Window> mX11;
};

}  // namespace igraphics
}  // namespace iplug
