/*
 * Turns the text inputs of `veska process` into plain values: automation events sorted by time,
 * and the block sizes for render calls. ParseAutomation (text in memory) and ReadAutomationFile (a
 * path) both wrap their input in a LineReader and share one parser. Errors are therefore worded
 * alike, prefixed with the source name and line number.
 */
#include "Automation.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "Messages.h"
#include "TextInput.h"

namespace veska {

namespace {

std::vector<AutomationEvent> ParseAutomationLines(LineReader& reader, const std::string& source) {
  std::vector<AutomationEvent> events;
  std::string line;
  while (reader.Next(line)) {
    const int number = reader.LineNumber();
    // The comment is cut off before the line is split into words, so a '#' anywhere, even inside a
    // name, ends the line.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first word is the time, the last the value, and the name everything between them, so
    // that a name may hold blanks ("Master Bypass").
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.empty()) continue;
    // The check comes before the push, so exactly kMaxTextEvents lines are accepted and the next
    // non-blank line is refused.
    if (events.size() == kMaxTextEvents) reader.Fail("more than " + std::to_string(kMaxTextEvents) + " automation lines");
    const std::string where = source + ":" + std::to_string(number) + ": ";
    if (words.size() < 3)
      throw std::runtime_error(where + "expected 'SECONDS NAME VALUE', found " + std::to_string(words.size()) +
                               (words.size() == 1 ? " field" : " fields"));
    AutomationEvent e;
    e.line = number;
    if (!ParseFiniteDouble(words[0], e.seconds) || e.seconds < 0.0)
      throw std::runtime_error(where + "time " + Quoted(words[0]) + " is not a number of seconds ≥ 0");
    // The name is cut from the raw line rather than rejoined from words, so its inner blanks keep
    // their exact run. The search starts past the time, so a name whose text repeats the time is
    // not mistaken for it.
    const size_t nameStart = line.find(words[1], line.find(words[0]) + words[0].size());
    // E.g. "0.5 Master Bypass 1": nameStart 4 and nameEnd 18 give "Master Bypass ", which the next
    // line trims.
    const size_t nameEnd = line.rfind(words.back());
    e.name = line.substr(nameStart, nameEnd - nameStart);
    e.name.erase(e.name.find_last_not_of(" \t\n\v\f\r") + 1);
    if (!ParseFiniteDouble(words.back(), e.value))
      throw std::runtime_error(where + "value " + Quoted(words.back()) + " for " + Excerpt(e.name) + " is not a number");
    events.push_back(std::move(e));
  }
  // A stable sort keeps lines of equal time in file order, so the later line's value wins when
  // both are applied.
  std::stable_sort(events.begin(), events.end(),
                   [](const AutomationEvent& a, const AutomationEvent& b) { return a.seconds < b.seconds; });
  return events;
}

}  // namespace

std::vector<AutomationEvent> ParseAutomation(const std::string& text, const std::string& source) {
  std::istringstream in(text);
  LineReader reader(in, source);
  return ParseAutomationLines(reader, source);
}

std::vector<AutomationEvent> ReadAutomationFile(const std::string& path) {
  LineReader reader(path);
  return ParseAutomationLines(reader, path);
}

std::vector<int32_t> ParseBlockList(const std::string& text) {
  std::vector<int32_t> sizes;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double v = 0.0;
    // E.g. "256,512" gives {256, 512}; "1.5" or "0" is refused. The range check is made on the
    // double, so the cast below never overflows int32_t.
    if (!ParseFiniteDouble(item, v) || v != std::floor(v) || v < 1.0 || v > kMaxBlockFrames)
      throw std::runtime_error("--block: " + Quoted(item) + " is not a whole number of frames from 1 to " +
                               std::to_string(kMaxBlockFrames));
    sizes.push_back(static_cast<int32_t>(v));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return sizes;
}

}  // namespace veska
