// A virtual X server for the window tests: Xvfb on a display it picks itself (-displayfd),
// stopped by its pid at the end.
#pragma once

#include <sys/types.h>

#include <string>

namespace th {

class VirtualServer {
 public:
  VirtualServer();
  ~VirtualServer();
  VirtualServer(const VirtualServer&) = delete;
  VirtualServer& operator=(const VirtualServer&) = delete;

  bool Ok() const { return !mName.empty(); }
  const std::string& Name() const { return mName; }  // e.g. ":3", for DISPLAY
  const std::string& WhyNot() const { return mWhyNot; }
  // Ends the server now, as a crash or a logout does: its clients' connections close.
  void Stop();

 private:
  pid_t mPid = -1;
  std::string mName;
  std::string mWhyNot;
};

}  // namespace th
