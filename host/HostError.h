// Bad input to a `veska` command: main prints the message as one line and exits with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace veska {

struct HostError : std::runtime_error {
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr int kExitBadInput = 2;

}  // namespace veska
