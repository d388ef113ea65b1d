// The text inputs of `veska process`: automation files and block-size lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veska {

// One line of an automation file: at Seconds, set parameter Name to Value (in its own units).
struct AutomationEvent {
  double seconds = 0.0;
  std::string name;
  double value = 0.0;
  int line = 0;  // 1-based line in the file, for messages
};

// Lines "SECONDS NAME VALUE", the name everything between the first and the last word (it may
// hold blanks); '#' starts a comment, blank lines are skipped. SECONDS is a finite
// number ≥ 0, VALUE a finite number. The events come back in time order, lines of equal time
// in file order. Errors are std::runtime_error with "SOURCE:LINE: ..." messages; the file is
// read a line at a time within the bounds of TextInput.h.
std::vector<AutomationEvent> ParseAutomation(const std::string& text, const std::string& source);
std::vector<AutomationEvent> ReadAutomationFile(const std::string& path);

inline constexpr int32_t kMaxBlockFrames = 65536;

// "N" or "N1,N2,...": frames per render call, used in turn with the last repeating; each a whole
// number from 1 to kMaxBlockFrames.
std::vector<int32_t> ParseBlockList(const std::string& text);

}  // namespace veska
