/*
 * Hosts an editor on one of the two container kinds the host passes to OpenWindow. Offscreen,
 * nothing is shown, time is virtual and advances only through AdvanceClock, and frames are read
 * back with EncodeFramePNG. On X11, a child or top-level window shows the graphics pixels through
 * an XImage that shares their memory. A timer thread posts tick messages, and the host must call
 * PumpEvents to dispatch queued events into the mouse entry points and OnDisplayTick. The mouse
 * entry points convert device pixels to editor units and keep mLastX/mLastY for drag deltas.
 * CloseWindow, also run by the destructor, stops the timer before it frees any X resource.
 */
#include "IGraphicsWin.h"

#include "AAX_Interfaces.h"
#include "IGraphicsEditorDelegate.h"
#include "IPlugThreads.h"
#include "IPluginBase.h"

// Xlib last: its macros (Bool, Status, None ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace iplug {
namespace igraphics {

// What one open X11 editor holds: the connection, the window and its resources, the press history
// for double clicks, and the timer thread with its stop flag and wake-up, guarded by mutex.
struct IGraphicsWin::X11Window {
  Display* display = nullptr;
  // True when OpenWindow opened the connection itself; only then is it closed.
  bool ownDisplay = false;
  Window window = 0;
  // False when the editor is embedded in a host-given parent; only a top-level window gets a
  // title, the close protocol and fixed-size hints.
  bool topLevel = true;
  GC gc = nullptr;
  XImage* image = nullptr;
  Atom wmDelete = 0;
  // Atom naming the client message the timer posts for each display tick.
  Atom tickAtom = 0;
  Cursor invisibleCursor = 0;
  Cursor resizeCursor = 0;
  // Set when a WM_DELETE_WINDOW message arrives; PumpEvents then stops and reports the window as
  // closed.
  bool closed = false;
  // The window is gone from the server (destroyed from outside, with its parent, or an error
  // named it): it is never drawn to or destroyed again.
  std::atomic<bool> lost{false};
  // True between a press and a release of button 1 or 3; motion then counts as a drag, and leaving
  // the window does not end hover.
  bool buttonDown = false;
  // Last press that can start a pair. The -1000 position lies far from any real first press, and a
  // time set to 0 after a double click keeps the next press from pairing.
  unsigned int pressButton = 0;
  Time lastPressTime = 0;
  int lastPressX = -1000, lastPressY = -1000;
  // Origin of GetTimeMs while a real window is open.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  std::thread timer;
  std::mutex mutex;
  std::condition_variable wake;
  // Read and written only under mutex; CloseWindow sets it.
  bool stop = false;
  // Set by the timer when it posts a tick and cleared when PumpEvents handles that tick.
  std::atomic<bool> tickPending{false};
};

namespace {

// Largest gap, in server milliseconds, between two presses of the same button that still makes a
// double click.
constexpr int kDoubleClickMs = 400;

// The editor windows open in this process. Xlib's error handler is one for the whole process:
// an error about one of these windows (the host destroyed it, or its parent, before closing the
// editor) marks that editor's window lost instead of ending the process; any other error goes
// to the handler that was there before.
std::mutex gOwnWindowsMutex;
// Each entry pairs a window with its editor's lost flag. The pointer is valid while the entry
// exists, because CloseWindow removes the entry before it frees the X11Window.
std::vector<std::pair<Window, std::atomic<bool>*>> gOwnWindows;
XErrorHandler gPreviousErrorHandler = nullptr;

// Matches the failing resource against the registry; on a match it only sets the flag and returns
// 0, so Xlib carries on.
int OnXError(Display* d, XErrorEvent* e) {
  {
    std::lock_guard<std::mutex> lock(gOwnWindowsMutex);
    for (auto& w : gOwnWindows)
      if (w.first == Window(e->resourceid)) {
        w.second->store(true);
        return 0;
      }
  }
  return gPreviousErrorHandler ? gPreviousErrorHandler(d, e) : 0;
}

void AddOwnWindow(Window w, std::atomic<bool>* lost) {
  static std::once_flag installed;
  // The handler is installed once per process and stays installed, and the handler it replaces is
  // kept for chaining.
  std::call_once(installed, [] { gPreviousErrorHandler = XSetErrorHandler(OnXError); });
  std::lock_guard<std::mutex> lock(gOwnWindowsMutex);
  gOwnWindows.emplace_back(w, lost);
}

// Removes the first entry for the window, if there is one.
void RemoveOwnWindow(Window w) {
  std::lock_guard<std::mutex> lock(gOwnWindowsMutex);
  for (auto it = gOwnWindows.begin(); it != gOwnWindows.end(); ++it)
    if (it->first == w) {
      gOwnWindows.erase(it);
      return;
    }
}

// Only this window's events: a display shared with the host keeps the host's own.
Bool IsForWindow(Display*, XEvent* ev, XPointer arg) {
  return ev->xany.window == *reinterpret_cast<Window*>(arg) ? True : False;
}
// Largest pointer movement, in pixels on each axis, between the two presses of a double click.
constexpr int kDoubleClickDistance = 4;

// Turns X modifier state into the host modifier flags the mouse entry points take; Mod1 is read as
// Option, and right marks a right-button event.
uint32_t HostModsFromState(unsigned int state, bool right) {
  uint32_t m = 0;
  if (state & ShiftMask) m |= AAX_eModifiers_Shift;
  if (state & ControlMask) m |= AAX_eModifiers_Control;
  if (state & Mod1Mask) m |= AAX_eModifiers_Option;
  if (right) m |= AAX_eModifiers_SecondaryButton;
  return m;
}

}  // namespace

IGraphicsWin::IGraphicsWin(IGEditorDelegate& dlg, int width, int height, int fps, float scale)
    : IGraphics(dlg, width, height, fps, scale) {}

IGraphicsWin::~IGraphicsWin() { CloseWindow(); }

// Frames shorter than 20 ms become 15 ms, so 60 fps (16 ms) and 100 fps (10 ms) both tick every 15
// ms, while 30 fps ticks every 33 ms.
int IGraphicsWin::GetTimerPeriodMs() const {
  const int frameMs = int(1000 / GetFPS());
  return frameMs < 20 ? 15 : frameMs;
}

double IGraphicsWin::GetTimeMs() const {
  // Wall time since opening while the X11 window exists, otherwise the virtual clock.
  if (mFace == AAX_eViewContainer_X11 && mX11)
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mX11->start).count();
  return mVirtualTimeMs;
}

void* IGraphicsWin::OpenWindow(void* pParent) {
  // A second open returns the existing handle: the X11 window ID, or the editor itself when
  // offscreen.
  if (mOpen) return mX11 ? reinterpret_cast<void*>(mX11->window) : static_cast<void*>(this);
  auto* container = static_cast<AAX_IViewContainer*>(pParent);
  // A null container is treated as offscreen.
  mFace = container ? container->GetType() : AAX_eViewContainer_Offscreen;
  if (mFace == AAX_eViewContainer_Offscreen) {
    mOpen = true;
    DrawAll();
    return static_cast<void*>(this);
  }
  // Any other container type is refused.
  if (mFace != AAX_eViewContainer_X11) return nullptr;

  auto x = std::make_unique<X11Window>();
  auto* parent = static_cast<AAX_SX11Parent*>(container->GetPtr());
  // The host's display connection is shared when it is offered; otherwise a private one is opened.
  if (parent && parent->display) {
    x->display = static_cast<Display*>(parent->display);
  } else {
    x->display = XOpenDisplay(nullptr);
    x->ownDisplay = true;
  }
  if (!x->display) return nullptr;
  Display* d = x->display;
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  // The surface's words are 0xAARRGGBB: they go to the screen as they are only on such a visual.
  if (visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff || depth < 24) {
    // Nothing has been created on the display yet, so only a private connection needs closing.
    if (x->ownDisplay) XCloseDisplay(d);
    return nullptr;
  }
  // Without a parent window the editor becomes a top-level child of the root.
  x->topLevel = !(parent && parent->window);
  const Window parentWindow = x->topLevel ? RootWindow(d, screen) : Window(parent->window);
  x->window = XCreateSimpleWindow(d, parentWindow, 0, 0, unsigned(PixelWidth()), unsigned(PixelHeight()), 0,
                                  BlackPixel(d, screen), BlackPixel(d, screen));
  // Registered before the requests below that name the window, so errors about it are caught from
  // then on.
  AddOwnWindow(x->window, &x->lost);
  // StructureNotifyMask brings the DestroyNotify sent when the window is destroyed from outside,
  // which marks it lost.
  XSelectInput(d, x->window, ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                 LeaveWindowMask | StructureNotifyMask);
  x->wmDelete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // Atoms are server-wide, so the timer's separate connection can post messages under this one.
  x->tickAtom = XInternAtom(d, "IGRAPHICS_DISPLAY_TICK", False);
  if (x->topLevel) {
    XSetWMProtocols(d, x->window, &x->wmDelete, 1);
    // A window of its own is titled with the plug-in's name.
    const auto* plug = dynamic_cast<const IPluginBase*>(GetDelegate());
    XStoreName(d, x->window, plug && *plug->GetPluginName() ? plug->GetPluginName() : "IGraphics");
    XSizeHints hints{};
    // Equal minimum and maximum sizes ask the window manager not to let the user resize the
    // window.
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = PixelWidth();
    hints.min_height = hints.max_height = PixelHeight();
    XSetWMNormalHints(d, x->window, &hints);
  }
  x->gc = XCreateGC(d, x->window, 0, nullptr);
  // A 1x1 all-zero bitmap used as both shape and mask makes a cursor with no visible pixels, which
  // HideMouseCursor uses.
  static char blank[1] = {0};
  Pixmap pm = XCreateBitmapFromData(d, x->window, blank, 1, 1);
  XColor black{};
  x->invisibleCursor = XCreatePixmapCursor(d, pm, pm, &black, &black, 0, 0);
  XFreePixmap(d, pm);
  x->resizeCursor = XCreateFontCursor(d, XC_bottom_right_corner);
  XMapWindow(d, x->window);
  XFlush(d);
  // mX11 must be set before PlatformResized, which builds the XImage over the current pixels and
  // does nothing without it.
  mX11 = std::move(x);
  PlatformResized();
  mOpen = true;
  DrawAll();

  // The timer thread only posts tick messages, through its own connection; a tick not yet
  // handled is not posted again, so ticks never pile up behind a slow repaint.
  X11Window* xw = mX11.get();
  // The display name is copied into the thread, which opens a second connection of its own. An
  // Xlib Display is not to be used from two threads without XInitThreads, so the timer never
  // touches the editor's connection.
  const std::string displayName = DisplayString(d);
  const int period = GetTimerPeriodMs();
  // The lambda holds a raw pointer to the X11Window; CloseWindow joins the thread before that
  // object is reset.
  xw->timer = StartThread([xw, displayName, period] {
    Display* td = XOpenDisplay(displayName.c_str());
    // If the second connection fails, the editor gets no ticks.
    if (!td) return;
    std::unique_lock<std::mutex> lock(xw->mutex);
    while (!xw->stop) {
      // Waits one period, or less when CloseWindow notifies. The mutex is released only while
      // waiting, so CloseWindow's lock waits for any post in progress.
      xw->wake.wait_for(lock, std::chrono::milliseconds(period));
      if (xw->stop) break;
      // exchange sets the flag and returns its old value, so when the previous tick is still
      // unhandled this period is skipped.
      if (xw->tickPending.exchange(true)) continue;
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = xw->window;
      ev.xclient.message_type = xw->tickAtom;
      ev.xclient.format = 32;
      // With an empty event mask the event goes to the client that created the window, which reads
      // it in PumpEvents.
      XSendEvent(td, xw->window, False, NoEventMask, &ev);
      XFlush(td);
    }
    XCloseDisplay(td);
  });
  return reinterpret_cast<void*>(mX11->window);
}

void IGraphicsWin::CloseWindow() {
  // mOpen is cleared first, so the mouse entry points and PumpEvents refuse work from here on; an
  // offscreen editor has nothing more to free.
  if (!mOpen) return;
  mOpen = false;
  if (!mX11) return;
  X11Window& x = *mX11;
  {
    // stop is set under the mutex so the timer cannot miss it between its check and its wait, and
    // the join then ensures that no further post uses the X11Window.
    std::lock_guard<std::mutex> lock(x.mutex);
    x.stop = true;
  }
  x.wake.notify_all();
  if (x.timer.joinable()) x.timer.join();
  Display* d = x.display;
  // A window destroyed from outside whose notice has not been read yet is not destroyed again.
  XSync(d, False);
  XEvent ev;
  // A DestroyNotify still queued for this window means it is already gone; it is taken from the
  // queue here and marks the window lost.
  if (XCheckTypedWindowEvent(d, x.window, DestroyNotify, &ev)) x.lost = true;
  if (x.image) {
    x.image->data = nullptr;  // the surface's memory, not the image's
    XDestroyImage(x.image);
    x.image = nullptr;
  }
  // The GC and cursors are freed whether or not the window is lost, since they belong to the
  // connection.
  if (x.gc) XFreeGC(d, x.gc);
  if (x.invisibleCursor) XFreeCursor(d, x.invisibleCursor);
  if (x.resizeCursor) XFreeCursor(d, x.resizeCursor);
  if (!x.lost) XDestroyWindow(d, x.window);
  // Errors about the window come back while it is still known as this editor's.
  XSync(d, False);
  // Removed only after the sync, so the error handler can still reach the lost flag, which is
  // freed with mX11 just below.
  RemoveOwnWindow(x.window);
  // A shared display stays open for the host.
  if (x.ownDisplay) XCloseDisplay(d);
  mX11.reset();
}

// Rebuilds the XImage over the current pixel buffer and size, which may both have changed. The old
// image's data pointer is cleared first, so destroying it leaves the graphics memory alone. It
// then refreshes a top-level window's size hints and resizes the window.
void IGraphicsWin::PlatformResized() {
  if (!mX11) return;
  X11Window& x = *mX11;
  Display* d = x.display;
  if (x.image) {
    x.image->data = nullptr;
    XDestroyImage(x.image);
    x.image = nullptr;
  }
  const int screen = DefaultScreen(d);
  // Depth, 32 bits per pixel and the surface's stride make each image row match a surface row; a
  // 400-pixel row with a stride of 1600 bytes is read unchanged.
  x.image = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0,
                         reinterpret_cast<char*>(const_cast<unsigned char*>(GetPixels())), unsigned(PixelWidth()),
                         unsigned(PixelHeight()), 32, GetStride());
  if (x.topLevel) {
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = PixelWidth();
    hints.min_height = hints.max_height = PixelHeight();
    XSetWMNormalHints(d, x.window, &hints);
  }
  XResizeWindow(d, x.window, unsigned(PixelWidth()), unsigned(PixelHeight()));
}

void IGraphicsWin::PlatformPresent(const std::vector<IRECT>& pixelAreas) {
  // Nothing is drawn before the image exists or after the window is lost, so no request names a
  // destroyed window.
  if (!mX11 || !mX11->image || mX11->lost) return;
  X11Window& x = *mX11;
  for (const IRECT& r : pixelAreas)
    XPutImage(x.display, x.window, x.gc, x.image, int(r.L), int(r.T), int(r.L), int(r.T), unsigned(r.W()), unsigned(r.H()));
  XFlush(x.display);
}

ECursor IGraphicsWin::SetMouseCursor(ECursor cursor) {
  const ECursor prev = IGraphics::SetMouseCursor(cursor);
  // The base class records the cursor. The X cursor changes only while the pointer is shown, and
  // HideMouseCursor restores the recorded one when it shows it again.
  if (mX11 && !IsCursorHidden()) {
    if (cursor == ECursor::SIZENWSE) XDefineCursor(mX11->display, mX11->window, mX11->resizeCursor);
    else XUndefineCursor(mX11->display, mX11->window);
    XFlush(mX11->display);
  }
  return prev;
}

void IGraphicsWin::HideMouseCursor(bool hide) {
  IGraphics::HideMouseCursor(hide);
  if (!mX11) return;
  // On showing again, the resize cursor returns if it is the current one; otherwise the parent's
  // cursor applies.
  if (hide) XDefineCursor(mX11->display, mX11->window, mX11->invisibleCursor);
  else if (GetMouseCursor() == ECursor::SIZENWSE) XDefineCursor(mX11->display, mX11->window, mX11->resizeCursor);
  else XUndefineCursor(mX11->display, mX11->window);
  XFlush(mX11->display);
}

void IGraphicsWin::MoveMouseCursor(float x, float y) {
  IGraphics::MoveMouseCursor(x, y);
  // The warped position becomes the drag origin, so the next drag delta is measured from it rather
  // than from where the pointer was.
  mLastX = x;
  mLastY = y;
  if (!mX11) return;
  const float s = GetTotalScale();
  // Editor units are scaled back to device pixels for the warp, relative to the window's origin.
  XWarpPointer(mX11->display, 0, mX11->window, 0, 0, 0, 0, int(std::lround(x * s)), int(std::lround(y * s)));
  XFlush(mX11->display);
}

// ---- Driver -----------------------------------------------------------------------------------

IMouseMod IGraphicsWin::ModFromHost(uint32_t m, bool buttonDown) {
  // The host's secondary-button flag picks which button is down; with buttonDown false, as for
  // move and wheel, neither L nor R is set.
  const bool right = (m & AAX_eModifiers_SecondaryButton) != 0;
  return IMouseMod(buttonDown && !right, buttonDown && right, (m & AAX_eModifiers_Shift) != 0,
                   (m & AAX_eModifiers_Control) != 0, (m & AAX_eModifiers_Option) != 0);
}

// Divides by the total scale: device pixel 200 at scale 2 is unit 100.
void IGraphicsWin::ToUnits(float px, float py, float& x, float& y) const {
  const float s = GetTotalScale();
  x = px / s;
  y = py / s;
}

AAX_Result IGraphicsWin::MouseDown(float px, float py, uint32_t m) {
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  float x, y;
  ToUnits(px, py, x, y);
  // The press position is stored as the origin of the first drag delta.
  mLastX = x;
  mLastY = y;
  OnMouseDown(x, y, ModFromHost(m, true));
  return AAX_SUCCESS;
}

AAX_Result IGraphicsWin::MouseUp(float px, float py, uint32_t m) {
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  float x, y;
  ToUnits(px, py, x, y);
  // A release leaves mLastX/mLastY unchanged.
  OnMouseUp(x, y, ModFromHost(m, true));
  return AAX_SUCCESS;
}

AAX_Result IGraphicsWin::MouseMove(float px, float py, uint32_t m) {
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  float x, y;
  ToUnits(px, py, x, y);
  mLastX = x;
  mLastY = y;
  OnMouseOver(x, y, ModFromHost(m, false));
  return AAX_SUCCESS;
}

AAX_Result IGraphicsWin::MouseDrag(float px, float py, uint32_t m) {
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  float x, y;
  ToUnits(px, py, x, y);
  // Delta from the last press, move, drag, double click or warp, in editor units.
  const float dX = x - mLastX, dY = y - mLastY;
  mLastX = x;
  mLastY = y;
  OnMouseDrag(x, y, dX, dY, ModFromHost(m, true));
  return AAX_SUCCESS;
}

AAX_Result IGraphicsWin::MouseWheel(float px, float py, float notches, uint32_t m) {
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  // A NaN or infinite wheel amount is refused before it reaches the controls.
  if (!std::isfinite(notches)) return AAX_ERROR_INVALID_ARGUMENT;
  float x, y;
  ToUnits(px, py, x, y);
  OnMouseWheel(x, y, ModFromHost(m, false), notches);
  return AAX_SUCCESS;
}

AAX_Result IGraphicsWin::MouseDoubleClick(float px, float py, uint32_t m) {
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  float x, y;
  ToUnits(px, py, x, y);
  mLastX = x;
  mLastY = y;
  OnMouseDblClick(x, y, ModFromHost(m, true));
  return AAX_SUCCESS;
}

// Offscreen only. Moves the virtual clock forward and fires each display tick that falls due on
// the way, each one seeing the clock at its own due time. At 50 fps from 0, advancing 45 ms fires
// the ticks at 20 and 40 and leaves the clock at 45; another 15 ms then fires the tick at 60.
AAX_Result IGraphicsWin::AdvanceClock(int32_t milliseconds) {
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  if (mFace != AAX_eViewContainer_Offscreen) return AAX_ERROR_UNSUPPORTED;
  if (milliseconds < 0) return AAX_ERROR_INVALID_ARGUMENT;
  const double end = mVirtualTimeMs + milliseconds;
  // Tick k falls due at k / fps seconds, counted from the opening, so no rounding drifts.
  for (;;) {
    const double next = double(mTickIndex + 1) * 1000.0 / double(GetFPS());
    if (next > end) break;
    mVirtualTimeMs = next;
    ++mTickIndex;
    OnDisplayTick();
  }
  // The clock ends exactly at the requested time, even between ticks.
  mVirtualTimeMs = end;
  return AAX_SUCCESS;
}

// Once encoding succeeds, the size is reported even when the buffer is null or too small, so a
// caller can ask with a null buffer and call again.
AAX_Result IGraphicsWin::EncodeFramePNG(void* buffer, int64_t capacity, int64_t* outSize) {
  if (!outSize) return AAX_ERROR_NULL_OBJECT;
  std::vector<unsigned char> bytes;
  if (!EncodePNG(bytes)) return AAX_ERROR_OUT_OF_MEMORY;
  *outSize = static_cast<int64_t>(bytes.size());
  if (!buffer || capacity < *outSize) return AAX_ERROR_BUFFER_TOO_SMALL;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return AAX_SUCCESS;
}

AAX_Result IGraphicsWin::GetPixelSize(int32_t* outWidth, int32_t* outHeight) const {
  if (!outWidth || !outHeight) return AAX_ERROR_NULL_OBJECT;
  *outWidth = PixelWidth();
  *outHeight = PixelHeight();
  return AAX_SUCCESS;
}

// Zero for an offscreen editor or when no X11 window exists.
uint64_t IGraphicsWin::GetNativeWindow() const { return mX11 ? uint64_t(mX11->window) : 0; }

// Runs the X11 window's events for up to the given time. It handles each queued event for this
// window, then waits on the connection's socket until more arrive or the deadline passes, and it
// returns early once the window is closed or lost. A time of zero or less handles what is queued
// and returns.
AAX_Result IGraphicsWin::PumpEvents(int32_t milliseconds, AAX_CBoolean* outClosed) {
  if (outClosed) *outClosed = 0;
  if (!mOpen) return AAX_ERROR_NOT_INITIALIZED;
  if (mFace != AAX_eViewContainer_X11 || !mX11) return AAX_ERROR_UNSUPPORTED;
  X11Window& x = *mX11;
  Display* d = x.display;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, milliseconds));
  for (;;) {
    XEvent ev;
    // Once a close is seen, the remaining events stay queued.
    while (!x.closed && XCheckIfEvent(d, &ev, IsForWindow, reinterpret_cast<XPointer>(&x.window))) {
      switch (ev.type) {
        case Expose: {
          // An expose recopies pixels already drawn, without redrawing any control.
          std::vector<IRECT> area{IRECT(float(ev.xexpose.x), float(ev.xexpose.y), float(ev.xexpose.x + ev.xexpose.width),
                                        float(ev.xexpose.y + ev.xexpose.height))};
          PlatformPresent(area);
          break;
        }
        case ButtonPress: {
          const unsigned b = ev.xbutton.button;
          // Buttons 4 and 5 are the wheel, one notch up or down per press; their releases are
          // ignored below.
          if (b == Button4 || b == Button5) {
            MouseWheel(float(ev.xbutton.x), float(ev.xbutton.y), b == Button4 ? 1.f : -1.f, HostModsFromState(ev.xbutton.state, false));
            break;
          }
          // Only the left (1) and right (3) buttons reach the controls.
          if (b != Button1 && b != Button3) break;
          const uint32_t m = HostModsFromState(ev.xbutton.state, b == Button3);
          // A double click needs the same button as the last press, less than 400 ms after it and
          // within 4 pixels on each axis.
          const bool dbl = b == x.pressButton && ev.xbutton.time - x.lastPressTime < Time(kDoubleClickMs) &&
                           std::abs(ev.xbutton.x - x.lastPressX) <= kDoubleClickDistance &&
                           std::abs(ev.xbutton.y - x.lastPressY) <= kDoubleClickDistance;
          x.buttonDown = true;
          x.pressButton = b;
          // A third press starts a new pair rather than making another double click.
          x.lastPressTime = dbl ? 0 : ev.xbutton.time;
          x.lastPressX = ev.xbutton.x;
          x.lastPressY = ev.xbutton.y;
          // The second press of a pair goes to MouseDoubleClick in place of MouseDown, and its
          // release still goes to MouseUp.
          if (dbl) MouseDoubleClick(float(ev.xbutton.x), float(ev.xbutton.y), m);
          else MouseDown(float(ev.xbutton.x), float(ev.xbutton.y), m);
          break;
        }
        case ButtonRelease: {
          const unsigned b = ev.xbutton.button;
          if (b != Button1 && b != Button3) break;
          x.buttonDown = false;
          MouseUp(float(ev.xbutton.x), float(ev.xbutton.y), HostModsFromState(ev.xbutton.state, b == Button3));
          break;
        }
        case MotionNotify: {
          // A right button held during motion is passed as the secondary-button flag.
          const uint32_t m = HostModsFromState(ev.xmotion.state, (ev.xmotion.state & Button3Mask) != 0);
          // Drag or move follows the editor's own press state, not the X button mask.
          if (x.buttonDown) MouseDrag(float(ev.xmotion.x), float(ev.xmotion.y), m);
          else MouseMove(float(ev.xmotion.x), float(ev.xmotion.y), m);
          break;
        }
        case LeaveNotify:
          // Leaving while a button is held keeps the controls in their drag.
          if (!x.buttonDown) OnMouseOut();
          break;
        case ClientMessage:
          if (ev.xclient.message_type == x.tickAtom) {
            // Cleared before the tick runs, so the timer may post the next tick while this one is
            // being handled.
            x.tickPending = false;
            OnDisplayTick();
          } else if (Atom(ev.xclient.data.l[0]) == x.wmDelete) {
            x.closed = true;
          }
          break;
        case DestroyNotify:
          x.lost = true;
          break;
        default:
          break;
      }
    }
    // A window lost through DestroyNotify or through the error handler also ends pumping and is
    // reported as closed.
    if (x.lost) x.closed = true;
    if (x.closed) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // duration_cast truncates, turning 4.7 ms into 4; the extra millisecond makes the wait reach
    // the deadline.
    const int waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    pollfd pfd{ConnectionNumber(d), POLLIN, 0};
    // Returns on data, on timeout or on a signal, and the loop then checks the queue and the
    // deadline again.
    poll(&pfd, 1, waitMs);
  }
  if (outClosed) *outClosed = x.closed ? 1 : 0;
  return AAX_SUCCESS;
}

}  // namespace igraphics
}  // namespace iplug
