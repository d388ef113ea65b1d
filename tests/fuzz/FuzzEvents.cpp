// Arbitrary bytes as a `veska editor` events file: either refused with one bounded message or
// parsed into events whose every field lies in the range the editor session relies on.
#include <sstream>

#include "EditorEvents.h"
#include "FuzzParserCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<veska::EditorEvent> events;
  try {
    events = veska::ParseEditorEvents(in, "ev.txt");
  } catch (const veska::EditorEventsError& e) {
    fuzz::CheckMessage(e.what());
    return 0;
  }
  using Kind = veska::EditorEvent::Kind;
  int last = 0;
  int64_t sixtiethsOfMs = 0;  // the editor time asked for; a tick or a drag step is 1000/60 ms
  for (const veska::EditorEvent& e : events) {
    sixtiethsOfMs += e.kind == Kind::Wait ? int64_t(e.milliseconds) * 60
                   : e.kind == Kind::Tick ? int64_t(e.count) * 1000
                   : e.kind == Kind::Drag ? int64_t(e.steps) * 1000
                                          : 0;
    fuzz::Check(sixtiethsOfMs <= int64_t(veska::kMaxEventsMs) * 60, "more than the editor time a file may ask for");
    fuzz::Check(e.line > last, "lines out of order");
    last = e.line;
    fuzz::Check(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.x2) && std::isfinite(e.y2) &&
                    std::isfinite(e.notches),
                "coordinate not finite");
    if (e.kind == Kind::Tick) fuzz::Check(e.count >= 1 && e.count <= veska::kMaxTicks, "tick count out of range");
    if (e.kind == Kind::Wait)
      fuzz::Check(e.milliseconds >= 0 && e.milliseconds <= veska::kMaxWaitMs, "wait out of range");
    if (e.kind == Kind::Drag) fuzz::Check(e.steps >= 1 && e.steps <= 100000, "drag steps out of range");
    if (e.kind == Kind::Png) fuzz::Check(!e.path.empty(), "png without a path");
  }
  return 0;
}
