// `veska editor --window` under a virtual X server that the test starts itself: the editor's
// window takes a click sent from outside while audio runs in real time, and the command ends
// when the window is closed the way a window manager closes it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BackgroundCommand.h"
#include "FrameCheck.h"
#include "VirtualServer.h"
#include "ScratchDir.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using th::VirtualServer;

using Command = BackgroundCommand;

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// How long a window test waits for the command before it calls it hung: a sanitizer build on a
// loaded two-processor machine takes well over ten seconds to open and draw the editor.
constexpr int kPatienceSeconds = 60;

// The editor's top-level window: of the editor's size, mapped.
Window FindEditorWindow(Display* d) {
  for (int tries = 0; tries < kPatienceSeconds * 20; ++tries) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.width == kEditorWidth && a.height == kEditorHeight && a.map_state == IsViewable) {
          Window w = children[i];
          XFree(children);
          return w;
        }
      }
      if (children) XFree(children);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// What the window shows, read back through the server.
framecheck::Image Screenshot(Display* d, Window w) {
  framecheck::Image img;
  XImage* x = XGetImage(d, w, 0, 0, kEditorWidth, kEditorHeight, AllPlanes, ZPixmap);
  if (!x) return img;
  img.w = kEditorWidth;
  img.h = kEditorHeight;
  img.rgba.resize(kEditorWidth * kEditorHeight * 4);
  for (int y = 0; y < kEditorHeight; ++y)
    for (int i = 0; i < kEditorWidth; ++i) {
      const unsigned long p = XGetPixel(x, i, y);
      unsigned char* o = &img.rgba[(y * kEditorWidth + i) * 4];
      o[0] = (p >> 16) & 0xff;
      o[1] = (p >> 8) & 0xff;
      o[2] = p & 0xff;
      o[3] = 255;
    }
  XDestroyImage(x);
  return img;
}

bool PoweredOff(const framecheck::Image& img) {
  return !img.Empty() && framecheck::BestFrame(img, 1.f, kControlPlaces[kCtrlPower]).frame == 0 &&
         framecheck::BackgroundError(img, 1.f, framecheck::RectOf(kControlPlaces[kCtrlSidechain])) < 2.0;
}

// What a window manager sends when the user closes a window.
void CloseLikeAWindowManager(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

class EditorWindow : public ::testing::Test {
 protected:
  ScratchDir scratch;
  const std::string dir = scratch.path;
};

TEST_F(EditorWindow, ClickedFromOutsideAndClosedByItsUser) {
  VirtualServer server;
  if (!server.Ok()) GTEST_SKIP() << "no X server for the window test: " << server.WhyNot();
  Command veska({"editor", "--window", "--print-params", "--png", dir + "/last.png"}, dir, {{"DISPLAY", server.Name()}});
  Display* d = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = FindEditorWindow(d);
  ASSERT_NE(w, 0u) << Slurp(veska.err);

  // PowerButton off: processing stops and, from the next display tick, the side-chain button goes.
  const std::string click = "DISPLAY=" + server.Name() + " xdotool mousemove --window " + std::to_string(w) +
                            " 345 369 click 1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  bool off = false;
  for (int i = 0; i < kPatienceSeconds * 20 && !off; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    off = PoweredOff(Screenshot(d, w));
  }
  EXPECT_TRUE(off) << "the window never showed processing off";
  // A tick has come, so the display timer's thread runs beside the audio thread: neither may take
  // the signals that the main thread holds back around its temporaries and renames.
  int others = 0;
  const std::vector<std::string> taking = ThreadsTakingEndingSignals(veska.pid, &others);
  EXPECT_TRUE(taking.empty()) << ::testing::PrintToString(taking);
  EXPECT_GE(others, 2);
  CloseLikeAWindowManager(d, w);
  const int status = veska.Wait(kPatienceSeconds);
  XCloseDisplay(d);
  ASSERT_EQ(status, 0) << Slurp(veska.err);

  const std::string out = Slurp(veska.out);
  EXPECT_NE(out.find("Bypass: 0"), std::string::npos) << out;
  const framecheck::Image img = framecheck::DecodePNGFile(dir + "/last.png");
  ASSERT_EQ(img.w, kEditorWidth);
  EXPECT_TRUE(PoweredOff(img));  // the last frame shown
}

// A window destroyed from outside (as `xdotool windowclose` does, or a host tearing down the
// parent first) closes the editor; the command ends normally with its output.
TEST_F(EditorWindow, DestroyedFromOutsideClosesTheEditor) {
  VirtualServer server;
  if (!server.Ok()) GTEST_SKIP() << "no X server for the window test: " << server.WhyNot();
  Command veska({"editor", "--window", "--print-params"}, dir, {{"DISPLAY", server.Name()}});
  Display* d = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = FindEditorWindow(d);
  ASSERT_NE(w, 0u) << Slurp(veska.err);
  XDestroyWindow(d, w);
  XSync(d, False);
  const int status = veska.Wait(kPatienceSeconds);
  XCloseDisplay(d);
  ASSERT_EQ(status, 0) << Slurp(veska.err);
  EXPECT_NE(Slurp(veska.out).find("Bypass: 1"), std::string::npos) << Slurp(veska.out);
  EXPECT_EQ(Slurp(veska.err), "");
}

TEST_F(EditorWindow, EventsDriveTheWindowInRealTime) {
  VirtualServer server;
  if (!server.Ok()) GTEST_SKIP() << "no X server for the window test: " << server.WhyNot();
  std::ofstream(dir + "/ev.txt") << "wait 200\n"
                                    "drag 202 368 202 251 6\n"
                                    "wait 300\n"
                                    "png " << dir << "/held.png\n"
                                    "close\n";
  const auto start = std::chrono::steady_clock::now();
  Command veska({"editor", "--window", "--events", dir + "/ev.txt", "--print-params"}, dir, {{"DISPLAY", server.Name()}});
  const int status = veska.Wait(kPatienceSeconds);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(status, 0) << Slurp(veska.err);
  EXPECT_GE(seconds, 0.5);  // the waits pass in real time
  EXPECT_NE(Slurp(veska.out).find(" 2.5 dB"), std::string::npos) << Slurp(veska.out);
  const framecheck::Image img = framecheck::DecodePNGFile(dir + "/held.png");
  ASSERT_EQ(img.w, kEditorWidth);
  EXPECT_EQ(framecheck::BestFrame(img, 1.f, kControlPlaces[kCtrlInputKnob]).frame, 15);
}

// The X server ends while the window is open and a picture of the run waits to be put in place:
// one message, exit 2, and every earlier picture file as it was, no temporary left.
TEST_F(EditorWindow, TheXServerGoingLeavesEveryEarlierFile) {
  VirtualServer server;
  if (!server.Ok()) GTEST_SKIP() << "no X server for the window test: " << server.WhyNot();
  scratch.Write("ev.txt", "png " + dir + "/a.png\nwait 600000\n");
  scratch.Write("a.png", "old");
  scratch.Write("last.png", "old");
  const std::vector<std::string> before = {"a.png", "ev.txt", "last.png"};
  Command veska({"editor", "--window", "--events", dir + "/ev.txt", "--png", dir + "/last.png"}, dir,
                {{"DISPLAY", server.Name()}});
  Display* d = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(d, nullptr);
  const Window w = FindEditorWindow(d);
  // This test's own connection goes first: Xlib's default handler would end the test.
  XCloseDisplay(d);
  ASSERT_NE(w, 0u) << Slurp(veska.err);
  ASSERT_TRUE(WaitForOutputIn(veska, scratch, before, "old", kPatienceSeconds)) << Slurp(veska.err);
  server.Stop();
  EXPECT_EQ(veska.Wait(kPatienceSeconds), 2);
  EXPECT_EQ(Slurp(veska.err), "veska editor: the X server closed the connection\n");
  EXPECT_TRUE(Slurp(dir + "/a.png") == "old") << dir + "/a.png" << " was replaced";
  EXPECT_TRUE(Slurp(dir + "/last.png") == "old") << dir + "/last.png" << " was replaced";
  std::vector<std::string> names = scratch.Names();
  names.erase(std::remove(names.begin(), names.end(), "out.txt"), names.end());
  names.erase(std::remove(names.begin(), names.end(), "err.txt"), names.end());
  EXPECT_EQ(names, before);
}

}  // namespace
