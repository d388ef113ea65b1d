// The X11 face under a virtual X server that the test starts itself: the window opens, takes a
// click sent from outside, runs display ticks from its timer, and shows what the offscreen
// face renders.
#include "GraphicsFixtures.h"
#include "VirtualServer.h"

// Xlib after everything else: its macros (None, Bool ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace gfxtest {
namespace {

using th::VirtualServer;

class X11Container : public OffscreenContainer {
 public:
  int32_t GetType() const override { return AAX_eViewContainer_X11; }
  void* GetPtr() const override { return const_cast<AAX_SX11Parent*>(&parent); }
  AAX_SX11Parent parent;  // no display, no parent: the editor opens its own top-level window
};

TEST(X11Window, OpensTakesAClickTicksAndShowsTheOffscreenFrame) {
  ASSERT_NE(FixtureModule(), nullptr);
  VirtualServer server;
  if (!server.Ok()) GTEST_SKIP() << "no X server for the window test: " << server.WhyNot();
  setenv("DISPLAY", server.Name().c_str(), 1);

  TestDelegate dlg;
  X11Container container;
  ASSERT_NE(dlg.OpenWindow(&container), nullptr);
  auto* drv = static_cast<AAX_IEditorDriver*>(dlg.GetEditorDriver());
  ASSERT_EQ(drv->GetFaceType(), AAX_eViewContainer_X11);
  EXPECT_EQ(drv->AdvanceClock(10), AAX_ERROR_UNSUPPORTED);
  const uint64_t window = drv->GetNativeWindow();
  ASSERT_NE(window, 0u);
  auto* g = static_cast<IGraphicsWin*>(dlg.GetUI());
  EXPECT_EQ(g->GetTimerPeriodMs(), 15);
  int ticks = 0;
  g->SetDisplayTickFunction([&] { ++ticks; });
  AAX_CBoolean closed = 1;
  ASSERT_EQ(drv->PumpEvents(600, &closed), AAX_SUCCESS);
  EXPECT_FALSE(closed);
  EXPECT_GT(ticks, 20);  // 15 ms apart: about 40 in 600 ms
  EXPECT_LT(ticks, 60);

  const std::string click = "xdotool mousemove --window " + std::to_string(window) + " 110 110 click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  for (int i = 0; i < 40 && dlg.GetParam(0)->Value() != 1.0; ++i) drv->PumpEvents(50, &closed);
  EXPECT_EQ(dlg.GetParam(0)->Value(), 1.0);
  EXPECT_EQ((dlg.events), (std::vector<Event>{{"begin", 0, 0}, {"value", 0, 1.0}, {"end", 0, 0}}));
  drv->PumpEvents(100, &closed);

  // A screenshot from a second connection, against the offscreen face in the same state.
  Display* shot = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(shot, nullptr);
  XImage* img = XGetImage(shot, Window(window), 0, 0, 796, 472, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);

  TestDelegate same;
  same.GetParam(0)->Set(1.0);
  OffscreenContainer offscreen;
  same.OpenWindow(&offscreen);
  static_cast<AAX_IEditorDriver*>(same.GetEditorDriver())->AdvanceClock(20);
  long differing = 0;
  for (int y = 0; y < 472; ++y)
    for (int x = 0; x < 796; ++x)
      differing += (XGetPixel(img, x, y) & 0xffffff) != (PixelAt(*same.GetUI(), x, y) & 0xffffff);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(PixelAt(*same.GetUI(), 110, 110), FrameColor(1));
  XDestroyImage(img);
  XCloseDisplay(shot);

  dlg.CloseWindow();  // joins the tick thread
  EXPECT_EQ(dlg.GetUI(), nullptr);
}

// A host that tears down its parent window before it closes the editor: the child window went
// with it, the editor reports itself closed, and closing it then is no X error that ends the
// process, whether or not its events were read before.
TEST(X11Window, ParentDestroyedFirstClosesTheEditorQuietly) {
  ASSERT_NE(FixtureModule(), nullptr);
  VirtualServer server;
  if (!server.Ok()) GTEST_SKIP() << "no X server for the window test: " << server.WhyNot();
  Display* d = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(d, nullptr);
  for (bool pumpFirst : {true, false}) {
    SCOPED_TRACE(pumpFirst ? "events read before closing" : "closed at once");
    const Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 796, 472, 0, 0, 0);
    XMapWindow(d, parent);
    TestDelegate dlg;
    X11Container container;
    container.parent.display = d;
    container.parent.window = parent;
    ASSERT_NE(dlg.OpenWindow(&container), nullptr);
    auto* drv = static_cast<AAX_IEditorDriver*>(dlg.GetEditorDriver());
    AAX_CBoolean closed = 1;
    drv->PumpEvents(50, &closed);
    EXPECT_FALSE(closed);

    XDestroyWindow(d, parent);
    XSync(d, False);
    if (pumpFirst) {
      drv->PumpEvents(200, &closed);
      EXPECT_TRUE(closed);
    }
    dlg.CloseWindow();
    EXPECT_EQ(dlg.GetUI(), nullptr);
  }
  XCloseDisplay(d);
}

}  // namespace
}  // namespace gfxtest
