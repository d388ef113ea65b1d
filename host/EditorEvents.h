// The events file of `veska editor`: one mouse, clock or editor event a line, in window pixels.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veska {

struct EditorEvent {
  enum class Kind { Down, Up, Move, Drag, Wheel, DoubleClick, Tick, Wait, Png, Close, Open };

  Kind kind = Kind::Tick;
  int line = 0;             // 1-based line in the file, for messages
  float x = 0.f, y = 0.f;   // down, up, move, wheel, dblclick; drag start
  float x2 = 0.f, y2 = 0.f; // drag end
  int steps = 0;            // drag: intermediate moves
  float notches = 0.f;      // wheel: positive away from the user
  int count = 0;            // tick: display ticks to run
  int milliseconds = 0;     // wait
  uint32_t modifiers = 0;   // AAX_EModifiers bits
  std::string path;         // png
};

// A line that cannot be understood: the message names the file and the line.
class EditorEventsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int kDefaultDragSteps = 10;
// The longest a single 'tick N' or 'wait MS' may run: ten minutes of display ticks at 60 per
// second, ten minutes of audio time. Each one draws, so a larger count would keep a scripted
// run busy for many minutes where a typing slip is more likely than intent.
constexpr long kMaxTicks = 36000;
constexpr long kMaxWaitMs = 600000;
// The most editor time a whole file may ask for: one hour. A 'wait MS' counts its MS, a display
// tick 1000/60 ms (the clock's advance for 'tick N'), and a drag step as much as a tick: a hand's
// drag reaches the editor about one move a display frame, and each move redraws. So the hour
// holds 216,000 ticks and drag steps together; ten of the longest lines are enough to fill it.
constexpr long kMaxEventsMs = 3600000;

// Blank lines and lines starting with '#' are skipped. Throws EditorEventsError on the first
// malformed line, on the line where the file's editor time passes kMaxEventsMs, and on a line or
// a file past the bounds of TextInput.h; nothing is run before the whole file has been read.
std::vector<EditorEvent> ParseEditorEvents(std::istream& in, const std::string& fileName);
// The same for a file, read a line at a time; HostError naming it when it cannot be read.
std::vector<EditorEvent> ReadEditorEventsFile(const std::string& path);

}  // namespace veska
