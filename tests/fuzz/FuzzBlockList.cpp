// Arbitrary bytes as the value of `veska process --block`: either refused with one bounded
// message or a list of frame counts from 1 to the largest block.
#include <stdexcept>

#include "Automation.h"
#include "FuzzParserCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A command-line argument ends at its first zero byte.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  std::vector<int32_t> sizes;
  try {
    sizes = veska::ParseBlockList(text);
  } catch (const std::runtime_error& e) {
    fuzz::CheckMessage(e.what());
    return 0;
  }
  fuzz::Check(!sizes.empty(), "no block sizes");
  for (int32_t n : sizes) fuzz::Check(n >= 1 && n <= veska::kMaxBlockFrames, "block size out of range");
  return 0;
}
