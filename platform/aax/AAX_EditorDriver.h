// The driving interface of an open editor, for a host that feeds the editor's input and display
// ticks itself (IID_AAX_IEditorDriver). Positions are window pixels, origin at the top-left;
// modifiers are AAX_EModifiers bits (AAX_eModifiers_SecondaryButton for the right button).
#pragma once

#include "AAX.h"

class AAX_IEditorDriver {
 public:
  // The face the editor opened with: an AAX_EViewContainerType.
  // UI thread; takes the editor's lock, allocates nothing.
  virtual int32_t GetFaceType() const = 0;

  // UI thread; takes the editor's lock, may allocate and call the controller.
  virtual AAX_Result MouseDown(float x, float y, uint32_t modifiers) = 0;
  // UI thread; takes the editor's lock, may allocate and call the controller.
  virtual AAX_Result MouseUp(float x, float y, uint32_t modifiers) = 0;
  // A move with no button held.
  // UI thread; takes the editor's lock, may allocate.
  virtual AAX_Result MouseMove(float x, float y, uint32_t modifiers) = 0;
  // A move with the button held since the last MouseDown.
  // UI thread; takes the editor's lock, may allocate and call the controller.
  virtual AAX_Result MouseDrag(float x, float y, uint32_t modifiers) = 0;
  // Notches turned: positive away from the user.
  // UI thread; takes the editor's lock, may allocate and call the controller.
  virtual AAX_Result MouseWheel(float x, float y, float notches, uint32_t modifiers) = 0;
  // The second press of a double click; a MouseUp follows as after any press.
  // UI thread; takes the editor's lock, may allocate and call the controller.
  virtual AAX_Result MouseDoubleClick(float x, float y, uint32_t modifiers) = 0;

  // Offscreen face: moves the virtual clock on by the given milliseconds and runs every display
  // tick that falls due on the way (60 a second). AAX_ERROR_UNSUPPORTED on a window face, whose
  // ticks come from its own timer.
  // UI thread; takes the editor's lock, may allocate.
  virtual AAX_Result AdvanceClock(int32_t milliseconds) = 0;
  // The current frame encoded as PNG into buffer; *outSize is the encoded size. A buffer
  // smaller than that (or null) gets AAX_ERROR_BUFFER_TOO_SMALL and nothing written, so a host
  // asks once for the size and again with room for it. The host writes the file itself.
  // UI thread; takes the editor's lock, allocates.
  virtual AAX_Result EncodeFramePNG(void* buffer, int64_t capacity, int64_t* outSize) = 0;
  // UI thread; takes the editor's lock, allocates nothing.
  virtual AAX_Result GetPixelSize(int32_t* outWidth, int32_t* outHeight) const = 0;

  // Window face: handles the window's events (input, exposure, display ticks) for about the given
  // milliseconds; outClosed tells whether the window was closed by its user. AAX_ERROR_UNSUPPORTED
  // on the offscreen face.
  // UI thread; takes the editor's lock and waits for events, may allocate and call the controller.
  virtual AAX_Result PumpEvents(int32_t milliseconds, AAX_CBoolean* outClosed) = 0;
  // Window face: the native window (an X11 Window id); 0 on the offscreen face.
  // UI thread; takes the editor's lock, allocates nothing.
  virtual uint64_t GetNativeWindow() const = 0;

 protected:
  virtual ~AAX_IEditorDriver() = default;
};
