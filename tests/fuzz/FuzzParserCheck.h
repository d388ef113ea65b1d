// What every host-parser fuzzer checks: a broken promise aborts, which libFuzzer records as a
// crash.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

[[noreturn]] inline void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "broken promise: %s (%.200s)\n", what, detail.c_str());
  std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) Broken(what, detail);
}

// A refusal is one short line of printable text, whatever the input held.
inline void CheckMessage(const std::string& message) {
  Check(!message.empty(), "empty message");
  Check(message.size() <= 600, "message too long", message);
  for (unsigned char c : message) Check(c >= 0x20 && c != 0x7f, "control byte in message", message);
}

}  // namespace fuzz
