// Arbitrary bytes as a `veska process --automate` file: either refused with one bounded message
// or parsed into time-ordered events with finite times ≥ 0, finite values and names that
// neither start nor end with a blank.
#include <stdexcept>

#include "Automation.h"
#include "FuzzParserCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<veska::AutomationEvent> events;
  try {
    events = veska::ParseAutomation(std::string(reinterpret_cast<const char*>(data), size), "a.txt");
  } catch (const std::runtime_error& e) {
    fuzz::CheckMessage(e.what());
    return 0;
  }
  const std::string blanks = " \t\n\v\f\r";
  double last = 0.0;
  for (const veska::AutomationEvent& e : events) {
    fuzz::Check(std::isfinite(e.seconds) && e.seconds >= 0.0, "time not finite or negative");
    fuzz::Check(e.seconds >= last, "events out of order");
    last = e.seconds;
    fuzz::Check(std::isfinite(e.value), "value not finite");
    fuzz::Check(!e.name.empty(), "empty name");
    fuzz::Check(blanks.find(e.name.front()) == std::string::npos && blanks.find(e.name.back()) == std::string::npos,
                "name not trimmed", e.name);
    fuzz::Check(e.name.find('#') == std::string::npos, "comment in a name", e.name);
  }
  return 0;
}
