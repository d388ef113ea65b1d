// The X server's going, for `veska editor --window`: Xlib's own handler would end the program
// with status 1 and leave the outputs' temporary files behind.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "EditorSession.h"
#include "FileUtil.h"
#include "HostError.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace veska {

namespace {

// Called on whichever thread's connection found the server gone (the window's or its display
// timer's); it must not return, or Xlib ends the program itself. A second thread that finds it
// too waits for the first to end the program, so the message comes once.
int OnXServerGone(Display*) {
  static std::atomic<bool> gone{false};
  if (gone.exchange(true))
    for (;;) pause();
  RemoveLiveTemporaries();
  static const char kMessage[] = "veska editor: the X server closed the connection\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(kExitBadInput);
}

}  // namespace

XServerLossExit::XServerLossExit() {
  XSetIOErrorHandler(OnXServerGone);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &mOldMask);
}

// A SIGPIPE held back meanwhile came with a failed write to the server, which ended the program
// already: none is pending here.
XServerLossExit::~XServerLossExit() { pthread_sigmask(SIG_SETMASK, &mOldMask, nullptr); }

}  // namespace veska
