/*
 * Turns an events file into a list of EditorEvent values before anything runs, one event for each
 * line that is neither blank nor a comment. Each line is split into blank-separated words, and the
 * first word picks the kind. LineParser then checks how many words follow and converts numbers,
 * whole numbers and trailing shift/ctrl words. The first fault throws EditorEventsError naming the
 * file and line. A running total of editor time, kept in sixtieths of a millisecond, caps the
 * whole file, and both public entry points share ParseEventLines.
 */
#include "EditorEvents.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "AAX.h"
#include "Messages.h"
#include "TextInput.h"

namespace veska {
namespace {

// ParseEventLines picks these by index, so the order must stay: 0 down, 1 up, 2 move, 3 drag, 4
// wheel, 5 dblclick, 6 tick, 7 wait, 8 png, 9 close, 10 open.
const char* const kUsage[] = {
    "down X Y [shift|ctrl]", "up X Y", "move X Y", "drag X1 Y1 X2 Y2 [STEPS] [shift|ctrl]",
    "wheel X Y NOTCHES [shift|ctrl]", "dblclick X Y", "tick [N]", "wait MS", "png FILE", "close", "open"};

// Holds one line's words together with its file name and line number, so that every check can
// throw a located message; words[0] is the verb and argument i is words[i].
struct LineParser {
  const std::string& file;
  int line;
  std::vector<std::string> words;

  [[noreturn]] void Fail(const std::string& what) const {
    throw EditorEventsError(file + ":" + std::to_string(line) + ": " + what);
  }

  // The whole word must be the number: leftover text, a range error, or an infinite or NaN result
  // (strtof accepts "inf" and "nan") are all refused.
  float Number(size_t i, const char* what) const {
    const std::string& w = words[i];
    char* end = nullptr;
    // strtof sets errno only on error, so it is cleared first; otherwise a stale ERANGE would fail
    // a good number.
    errno = 0;
    float v = std::strtof(w.c_str(), &end);
    if (end == w.c_str() || *end != 0 || errno == ERANGE || !std::isfinite(v))
      Fail(std::string(what) + " " + Quoted(w) + " is not a number");
    return v;
  }

  // Base 10 only, so "0x10" stops at the x and is refused; the range is checked after conversion,
  // so "tick 0" fails as out of range 1 to 36000.
  long Integer(size_t i, const char* what, long lo, long hi) const {
    const std::string& w = words[i];
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(w.c_str(), &end, 10);
    if (end == w.c_str() || *end != 0 || errno == ERANGE)
      Fail(std::string(what) + " " + Quoted(w) + " is not a whole number");
    if (v < lo || v > hi)
      Fail(std::string(what) + " " + Excerpt(w) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return v;
  }

  static bool IsModifier(const std::string& w) { return w == "shift" || w == "ctrl"; }

  // Every word from `from` on must be shift or ctrl; a repeated word sets the same bit again, and
  // any other word fails with the usage.
  uint32_t Modifiers(size_t from, const char* usage) const {
    uint32_t mods = 0;
    for (size_t i = from; i < words.size(); ++i) {
      if (words[i] == "shift") mods |= AAX_eModifiers_Shift;
      else if (words[i] == "ctrl") mods |= AAX_eModifiers_Control;
      else Fail("unexpected " + Quoted(words[i]) + "; expected " + usage);
    }
    return mods;
  }

  // Counts the arguments after the verb; words is never empty here, because a trimmed non-empty
  // line holds at least one word.
  void Arity(size_t lo, size_t hi, const char* usage) const {
    size_t n = words.size() - 1;
    if (n < lo || n > hi) Fail(std::string("expected ") + usage);
  }
};

// Every character the word split below treats as a blank (std::isspace in the C locale), so
// that a line is empty after trimming exactly when it holds no word.
constexpr const char* kBlanks = " \t\n\v\f\r";

// An all-blank line gives an empty string and is skipped like an empty one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

// The editor time an event asks for, in sixtieths of a millisecond, so that ticks count exactly.
int64_t SixtiethsOfMs(const EditorEvent& e) {
  using K = EditorEvent::Kind;
  // One display tick is 1000/60 ms, which is exactly 1000 sixtieths, and one wait millisecond is
  // 60: "tick 3" counts 3000, "wait 5" counts 300, a 10-step drag counts 10000, and other events
  // take no time.
  switch (e.kind) {
    case K::Tick: return int64_t(e.count) * 1000;
    case K::Drag: return int64_t(e.steps) * 1000;
    case K::Wait: return int64_t(e.milliseconds) * 60;
    default: return 0;
  }
}

std::vector<EditorEvent> ParseEventLines(LineReader& reader, const std::string& fileName) {
  std::vector<EditorEvent> events;
  int64_t sixtieths = 0;
  std::string text;
  while (reader.Next(text)) {
    const int lineNo = reader.LineNumber();
    std::string line = Trim(text);
    if (line.empty() || line[0] == '#') continue;
    // Checked before the line is parsed, so the line that would be one past kMaxTextEvents fails;
    // blank and comment lines do not count towards it.
    if (events.size() == kMaxTextEvents) reader.Fail("more than " + std::to_string(kMaxTextEvents) + " events");

    LineParser p{fileName, lineNo, {}};
    {
      std::istringstream words(line);
      std::string w;
      while (words >> w) p.words.push_back(w);
    }
    const std::string& verb = p.words[0];
    EditorEvent e;
    e.line = lineNo;

    // Only down takes modifiers; up, move and dblclick take exactly X and Y.
    if (verb == "down" || verb == "up" || verb == "move" || verb == "dblclick") {
      const bool mods = verb == "down";
      const char* usage = verb == "down" ? kUsage[0] : verb == "up" ? kUsage[1] : verb == "move" ? kUsage[2] : kUsage[5];
      p.Arity(2, mods ? 4 : 2, usage);
      e.kind = verb == "down" ? EditorEvent::Kind::Down
             : verb == "up"   ? EditorEvent::Kind::Up
             : verb == "move" ? EditorEvent::Kind::Move
                              : EditorEvent::Kind::DoubleClick;
      e.x = p.Number(1, "X");
      e.y = p.Number(2, "Y");
      if (mods) e.modifiers = p.Modifiers(3, usage);
    } else if (verb == "drag") {
      p.Arity(4, 7, kUsage[3]);
      e.kind = EditorEvent::Kind::Drag;
      e.x = p.Number(1, "X1");
      e.y = p.Number(2, "Y1");
      e.x2 = p.Number(3, "X2");
      e.y2 = p.Number(4, "Y2");
      e.steps = kDefaultDragSteps;
      // An optional STEPS comes before any modifiers: a sixth word that is neither shift nor ctrl
      // is read as STEPS, so "drag 0 0 50 50 shift" keeps 10 steps, with Shift.
      size_t next = 5;
      if (p.words.size() > next && !LineParser::IsModifier(p.words[next]))
        e.steps = (int)p.Integer(next++, "STEPS", 1, 100000);
      e.modifiers = p.Modifiers(next, kUsage[3]);
    } else if (verb == "wheel") {
      p.Arity(3, 5, kUsage[4]);
      e.kind = EditorEvent::Kind::Wheel;
      e.x = p.Number(1, "X");
      e.y = p.Number(2, "Y");
      e.notches = p.Number(3, "NOTCHES");
      e.modifiers = p.Modifiers(4, kUsage[4]);
    } else if (verb == "tick") {
      p.Arity(0, 1, kUsage[6]);
      e.kind = EditorEvent::Kind::Tick;
      // Without N, a single tick.
      e.count = p.words.size() > 1 ? (int)p.Integer(1, "N", 1, kMaxTicks) : 1;
    } else if (verb == "wait") {
      p.Arity(1, 1, kUsage[7]);
      e.kind = EditorEvent::Kind::Wait;
      e.milliseconds = (int)p.Integer(1, "MS", 0, kMaxWaitMs);
    } else if (verb == "png") {
      if (p.words.size() < 2) p.Fail(std::string("expected ") + kUsage[8]);
      e.kind = EditorEvent::Kind::Png;
      // The rest of the line, so that a path may hold blanks.
      e.path = Trim(line.substr(3));
    } else if (verb == "close" || verb == "open") {
      p.Arity(0, 0, verb == "close" ? kUsage[9] : kUsage[10]);
      e.kind = verb == "close" ? EditorEvent::Kind::Close : EditorEvent::Kind::Open;
    } else {
      // Lists every usage comma-separated, in kUsage order.
      std::string known;
      for (const char* u : kUsage) known += std::string(known.empty() ? "" : ", ") + u;
      p.Fail("unknown event " + Quoted(verb) + "; known events: " + known);
    }
    sixtieths += SixtiethsOfMs(e);
    // Checked after this line's time is added, so the first line that takes the total past the
    // hour is the one named; the cap is kMaxEventsMs*60 = 216,000,000 sixtieths.
    if (sixtieths > int64_t(kMaxEventsMs) * 60)
      p.Fail("the events add up to more than one hour of editor time (" + std::to_string(kMaxEventsMs) + " ms, " +
             std::to_string(kMaxEventsMs * 60 / 1000) + " ticks; a drag step counts as a tick)");
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace

// LineReader errors reach the caller as EditorEventsError carrying the same text.
std::vector<EditorEvent> ParseEditorEvents(std::istream& in, const std::string& fileName) {
  LineReader reader(in, fileName);
  try {
    return ParseEventLines(reader, fileName);
  } catch (const TextInputError& e) {
    throw EditorEventsError(e.what());
  }
}

// The same as ParseEditorEvents, opening the file by path; the path also labels the messages.
std::vector<EditorEvent> ReadEditorEventsFile(const std::string& path) {
  LineReader reader(path);
  try {
    return ParseEventLines(reader, path);
  } catch (const TextInputError& e) {
    throw EditorEventsError(e.what());
  }
}

}  // namespace veska
