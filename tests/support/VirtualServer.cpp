/*
 * Starts Xvfb in a child process and learns its display number through a pipe: -displayfd makes
 * the server write the number it picked, ended by a newline, to the given descriptor. Ok() then
 * rests on mName being filled, and Stop() ends the child by its pid.
 */
#include "VirtualServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace th {

VirtualServer::VirtualServer() {
  if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) {
    mWhyNot = "Xvfb or xdotool is not installed (bash scripts/setup.sh installs them)";
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    mWhyNot = "no pipe";
    return;
  }
  mPid = fork();
  if (mPid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
          "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  std::string number;
  // Reads one byte at a time until a newline, end of file or ten seconds without data; "3\n" from
  // the server gives the name ":3".
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    mWhyNot = "Xvfb did not start";
    return;
  }
  mName = ":" + number;
}

VirtualServer::~VirtualServer() { Stop(); }

void VirtualServer::Stop() {
  if (mPid > 0) {
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }
}

}  // namespace th
