/*
 * Builds, opens, closes and deletes the graphics object for the host, keeping its size and scale
 * between openings and in saved editor state. Every host-facing entry point here takes the
 * recursive editor lock before touching mGraphics, so opening, closing, restoring and parameter
 * updates from different threads never meet a half-made or deleted object. Host input, clock and
 * frame calls go through LockedDriver, which takes the same lock and looks up the open graphics
 * object's driver on each call, so the pointer handed to the host stays usable across reopenings.
 * Construction holds the decoded-image cache and destruction releases it.
 */
#include "IGraphicsEditorDelegate.h"

#include "IControl.h"
#include "IGraphics.h"

namespace iplug {
namespace igraphics {

IGEditorDelegate::IGEditorDelegate(int nParams) : IEditorDelegate(nParams) { HoldDecodedImages(); }

IGEditorDelegate::~IGEditorDelegate() {
  {
    std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
    // The window is closed before the delete, so any tick thread has been joined and cannot draw
    // into a deleted object.
    if (mGraphics) {
      mGraphics->CloseWindow();
      delete mGraphics;
      mGraphics = nullptr;
      mWindow = nullptr;
    }
  }
  // After the editor's own bitmaps went, so that the last delegate leaves no image decoded.
  ReleaseDecodedImages();
}

IGraphics* IGEditorDelegate::CreateGraphics() { return mMakeGraphicsFunc ? mMakeGraphicsFunc() : nullptr; }

void IGEditorDelegate::LayoutUI(IGraphics* pGraphics) {
  if (mLayoutFunc && pGraphics) mLayoutFunc(pGraphics);
}

void* IGEditorDelegate::OpenWindow(void* pParent) {
  std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
  // Already open: laying out again would put a second set of controls on the first.
  if (mGraphics && mWindow) return mWindow;
  if (!mGraphics) {
    mGraphics = CreateGraphics();
    if (!mGraphics) return nullptr;
    // A zero in any remembered value means nothing was remembered, so a first opening keeps the
    // size the make function gave.
    if (mRememberedWidth != 0 && mRememberedHeight != 0 && mRememberedScale != 0.f)
      mGraphics->Resize(mRememberedWidth, mRememberedHeight, mRememberedScale);
  }
  void* window = mGraphics->OpenWindow(pParent);
  if (!window) {
    // Nothing half-open stays behind: the next opening starts again from the make-graphics function.
    delete mGraphics;
    mGraphics = nullptr;
    return nullptr;
  }
  // The host learns the backing surface's pixel size, already including any remembered resize: 400
  // by 300 at a total scale of 2 reports 800 by 600.
  EditorResizeFromUI(mGraphics->PixelWidth(), mGraphics->PixelHeight());
  // Set only after the window opened, so the already-open check treats only a fully opened editor
  // as open.
  mWindow = window;
  LayoutUI(mGraphics);
  OnUIOpen();
  // The surface holds a whole picture from the start: a frame taken before the first display
  // tick must not come out blank.
  mGraphics->DrawAll();
  return window;
}

void IGEditorDelegate::CloseWindow() {
  std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
  if (!mGraphics) return;
  // Taken before the delete so the next opening, or a save while closed, can restore them.
  mRememberedWidth = mGraphics->Width();
  mRememberedHeight = mGraphics->Height();
  mRememberedScale = mGraphics->GetDrawScale();
  mGraphics->CloseWindow();
  OnUIClose();
  // mGraphics is cleared before the delete: a call back into the delegate during deletion, which
  // the recursive lock lets through on this thread, finds no graphics object.
  IGraphics* g = mGraphics;
  mGraphics = nullptr;
  mWindow = nullptr;
  delete g;
}

void* IGEditorDelegate::GetEditorDriver() {
  std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
  // The host gets the locking wrapper rather than the object's own driver, and only while the open
  // object has a driver of its own.
  return mGraphics && mGraphics->GetEditorDriver() ? static_cast<AAX_IEditorDriver*>(&mLockedDriver) : nullptr;
}

AAX_IEditorDriver* IGEditorDelegate::LockedDriver::Current() const {
  IGraphics* g = mDelegate.mGraphics;
  return g ? static_cast<AAX_IEditorDriver*>(g->GetEditorDriver()) : nullptr;
}

// With no editor open, each forwarded call returns AAX_ERROR_NOT_INITIALIZED instead of reaching a
// driver.
#define LOCKED_FORWARD(call)                                              \
  std::lock_guard<std::recursive_mutex> lock(mDelegate.mEditorMutex);     \
  AAX_IEditorDriver* d = Current();                                       \
  if (!d) return AAX_ERROR_NOT_INITIALIZED;                               \
  return d->call;

int32_t IGEditorDelegate::LockedDriver::GetFaceType() const {
  std::lock_guard<std::recursive_mutex> lock(mDelegate.mEditorMutex);
  AAX_IEditorDriver* d = Current();
  return d ? d->GetFaceType() : 0;  // the offscreen face
}
AAX_Result IGEditorDelegate::LockedDriver::MouseDown(float x, float y, uint32_t m) { LOCKED_FORWARD(MouseDown(x, y, m)) }
AAX_Result IGEditorDelegate::LockedDriver::MouseUp(float x, float y, uint32_t m) { LOCKED_FORWARD(MouseUp(x, y, m)) }
AAX_Result IGEditorDelegate::LockedDriver::MouseMove(float x, float y, uint32_t m) { LOCKED_FORWARD(MouseMove(x, y, m)) }
AAX_Result IGEditorDelegate::LockedDriver::MouseDrag(float x, float y, uint32_t m) { LOCKED_FORWARD(MouseDrag(x, y, m)) }
AAX_Result IGEditorDelegate::LockedDriver::MouseWheel(float x, float y, float n, uint32_t m) {
  LOCKED_FORWARD(MouseWheel(x, y, n, m))
}
AAX_Result IGEditorDelegate::LockedDriver::MouseDoubleClick(float x, float y, uint32_t m) {
  LOCKED_FORWARD(MouseDoubleClick(x, y, m))
}
AAX_Result IGEditorDelegate::LockedDriver::AdvanceClock(int32_t ms) { LOCKED_FORWARD(AdvanceClock(ms)) }
AAX_Result IGEditorDelegate::LockedDriver::EncodeFramePNG(void* buffer, int64_t capacity, int64_t* outSize) {
  LOCKED_FORWARD(EncodeFramePNG(buffer, capacity, outSize))
}
AAX_Result IGEditorDelegate::LockedDriver::GetPixelSize(int32_t* w, int32_t* h) const { LOCKED_FORWARD(GetPixelSize(w, h)) }
AAX_Result IGEditorDelegate::LockedDriver::PumpEvents(int32_t ms, AAX_CBoolean* closed) {
  LOCKED_FORWARD(PumpEvents(ms, closed))
}
uint64_t IGEditorDelegate::LockedDriver::GetNativeWindow() const {
  std::lock_guard<std::recursive_mutex> lock(mDelegate.mEditorMutex);
  AAX_IEditorDriver* d = Current();
  return d ? d->GetNativeWindow() : 0;
}
#undef LOCKED_FORWARD

void IGEditorDelegate::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
  std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
  if (!mGraphics) return;
  // Controls take normalised values only; a plain value is converted through its parameter, and an
  // unknown index drops the update.
  if (!normalized) {
    const IParam* p = GetParam(paramIdx);
    if (!p) return;
    value = p->ToNormalized(value);
  }
  mGraphics->ForControlWithParam(paramIdx, [value](IControl& c, int valIdx) { c.SetValueFromDelegate(value, valIdx); });
}

bool IGEditorDelegate::SerializeEditorState(IByteChunk& chunk) const {
  std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
  // With an editor open, width, height and draw scale are written in that order.
  if (!mGraphics) return IEditorDelegate::SerializeEditorState(chunk);
  int32_t w = mGraphics->Width(), h = mGraphics->Height();
  float s = mGraphics->GetDrawScale();
  chunk.Put(&w);
  chunk.Put(&h);
  chunk.Put(&s);
  return true;
}

int IGEditorDelegate::UnserializeEditorState(const IByteChunk& chunk, int startPos) {
  std::lock_guard<std::recursive_mutex> lock(mEditorMutex);
  // The base class reads its state first; an open editor then takes the remembered size and scale
  // when none of them is zero.
  const int pos = IEditorDelegate::UnserializeEditorState(chunk, startPos);
  if (mGraphics && mRememberedWidth != 0 && mRememberedHeight != 0 && mRememberedScale != 0.f)
    mGraphics->Resize(mRememberedWidth, mRememberedHeight, mRememberedScale);
  return pos;
}

}  // namespace igraphics
}  // namespace iplug
