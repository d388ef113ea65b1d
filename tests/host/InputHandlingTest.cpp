// What `veska` does with input it cannot use or has to adjust: the parsers, the messages, the
// notes on standard error, and the plug-in kept finite at any sample rate a host may set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Automation.h"
#include "EditorEvents.h"
#include "FileUtil.h"
#include "Messages.h"
#include "ParamArgs.h"
#include "PluginHost.h"
#include "RtSanitized.h"
#include "StateChunk.h"
#include "TextInput.h"
#include "TestHost.h"
#include "ScratchDir.h"

namespace {

// Every command in these tests runs this built program, found through the build directory the
// build passes in as VESKA_BUILD_DIR.
const std::string kVeska = std::string(VESKA_BUILD_DIR) + "/veska";
// The plug-in that the parameter and at-any-rate tests load directly, without going through the
// command.
const std::string kLibrary = std::string(VESKA_BUILD_DIR) + "/Veska.aaxplugin";

// What one shell run leaves behind: its exit status (-1 when it did not exit normally) and
// everything it wrote to standard output and standard error.
struct RunResult {
  int status;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  // The file's whole contents as bytes, turned into a string so that tests can search it with Has.
  const std::vector<uint8_t> bytes = veska::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs a shell command line in dir; "veska" in it is the built program.
RunResult Shell(const ScratchDir& dir, const std::string& line) {
  // Only the last command of the line gets the redirections, so in "a | b" or "ulimit ... && b"
  // the text captured is b's. VESKA is set as a shell variable, so "$VESKA" in the line expands to
  // the program's path.
  const std::string cmd = "cd " + dir.path + " && VESKA=" + kVeska + " && " + line + " >" + dir.path +
                          "/.out 2>" + dir.path + "/.err";
  // std::system runs the line through sh. This is why the tests build control bytes with printf
  // rather than with bash's $'...'.
  const int raw = std::system(cmd.c_str());
  // A command killed by a signal gets -1, so it can never match an expected status of 0, 1 or 2.
  RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / ".out"), Slurp(dir / ".err")};
  // The capture files are removed so that a test's dir.Names() sees only the files the command
  // itself made.
  unlink((dir / ".out").c_str());
  unlink((dir / ".err").c_str());
  return r;
}

// Runs the program with the given arguments. The arguments go through the shell, so quotes and
// $(...) in them take effect.
RunResult Veska(const ScratchDir& dir, const std::string& args) { return Shell(dir, "$VESKA " + args); }

// Counts newline characters. A message with no final newline counts as zero lines, so one complete
// line must end in '\n'.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A refusal: exit status 2 and one line on standard error that holds `part`.
void ExpectRefused(const RunResult& r, const std::string& what, const std::string& part) {
  // Status 2 is the refusal status that every refusal test expects.
  EXPECT_EQ(r.status, 2) << what << ": " << r.err;
  // One line and no more, so the refusal is a single message and not a message followed by usage
  // text or a second error.
  EXPECT_EQ(Lines(r.err), 1) << what << ": " << r.err;
  EXPECT_TRUE(Has(r.err, part)) << what << ": " << r.err;
}

// Writes a float WAV-or-other file at the given rate. Each channel c is a sine at step 0.05*(c+1)
// radians per frame and amplitude 0.5, so the channels differ and never clip.
void WriteTone(const std::string& path, double rate, int frames, int channels = 2) {
  veska::AudioBuffer a;
  a.sampleRate = rate;
  a.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) a.channels[c][i] = static_cast<float>(0.5 * std::sin(0.05 * i * (c + 1)));
  // Float32 keeps the written samples exact, so any later change in them comes from the program.
  veska::WriteAudioFile(path, a, veska::SampleFormat::Float32);
}

std::vector<veska::EditorEvent> ParseEvents(const std::string& text) {
  // The events parser reads a stream. Each test's text is wrapped here and named "ev.txt", and
  // that name begins every error message the tests compare.
  std::istringstream in(text);
  return veska::ParseEditorEvents(in, "ev.txt");
}

using veska::Excerpt;

template <typename F>
std::string ErrorOf(F&& f) {
  // Returns the message of any std::exception the call throws, or "" when it throws none.
  // Exceptions of other types pass through. A thrown message that is empty cannot be told apart
  // from success.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// ---- The parsers ------------------------------------------------------------------------------

TEST(InputParsers, EveryBlankTheWordSplitKnowsMakesAnEmptyEventsLine) {
  // Each line holds only space, tab, vertical tab, form feed or carriage return. The parser must
  // treat all of them as blanks, so every such line is empty.
  const char* const lines[] = {"\v", "\f", " \v\t", "\f\r", "\v\f \t\r"};
  for (const char* line : lines) {
    // A blank line alone gives no events at all. The first byte is printed so that a failure shows
    // which blank caused it.
    EXPECT_TRUE(ParseEvents(std::string(line) + "\n").empty()) << int(line[0]);
    const auto events = ParseEvents(std::string(line) + "\ntick 2\f\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].count, 2);
    EXPECT_EQ(events[0].line, 2);
  }
}

TEST(InputParsers, TickAndWaitCountsAreBoundedAsHelpSays) {
  // Both upper limits are ten minutes: 36000 ticks at 1000/60 ms each is 600000 ms, the same as
  // the longest wait.
  struct Case { const char* line; bool accepted; } cases[] = {
      {"tick 36000", true},     {"tick 36001", false},    {"tick 10000000", false},
      {"wait 600000", true},    {"wait 600001", false},   {"wait 100000000", false},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf([&] { ParseEvents(std::string(c.line) + "\n"); });
    // An accepted line gives no error; a refused line gives an error that says "out of range".
    EXPECT_EQ(error.empty(), c.accepted) << c.line << ": " << error;
    if (!c.accepted) {
      EXPECT_TRUE(Has(error, "out of range")) << error;
    }
  }
  ScratchDir dir;
  // The help text must name both limits, so the parser and the help text cannot drift apart.
  const RunResult help = Veska(dir, "editor --help");
  EXPECT_TRUE(Has(help.out, "36000") && Has(help.out, "600000")) << help.out;
}

// Ticks, waits and drag steps add up to at most an hour of editor time in a whole file: a tick
// and a drag step count 1000/60 ms each. The line that crosses the hour is named, before the
// editor opens, and a file of the longest lines is refused within its first few.
TEST(InputParsers, AWholeEventsFileAsksForAtMostAnHour) {
  // Repeats one line n times, each with its newline.
  auto times = [](int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line + "\n";
    return text;
  };
  // Six lines at either limit add up to exactly 3600000 ms, which is allowed. Anything more
  // crosses the hour.
  const std::string hourOfTicks = times(6, "tick 36000"), hourOfWaits = times(6, "wait 600000");
  struct Case { std::string what, text; int refusedAt; } cases[] = {
      {"an hour of ticks", hourOfTicks, 0},
      {"and one more tick", hourOfTicks + "tick\n", 7},
      {"an hour of waits", hourOfWaits + "wait 0\n# a comment\nmove 1 2\n", 0},
      {"and one more ms", "# first\n" + hourOfWaits + "\nwait 1\n", 9},
      {"waits, ticks and drag steps", times(5, "wait 600000") + "tick 35990\ndrag 1 2 3 4\n", 0},
      {"a drag step past the hour", times(5, "wait 600000") + "tick 35991\ndrag 1 2 3 4\n", 7},
      {"the longest drags", times(2, "drag 1 2 3 4 100000") + "tick 16000\n", 0},
      {"a tick past them", times(2, "drag 1 2 3 4 100000") + "tick 16000\ntick\n", 4},
      {"a tick when 2 ms are left", times(5, "wait 600000") + "wait 599998\ntick\n", 7},
      {"100,000 of the longest ticks", times(100000, "tick 36000"), 7},
      {"100,000 of the longest drags", times(100000, "drag 1 2 3 4 100000 shift"), 3},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf([&] { ParseEvents(c.text); });
    // An accepted file must produce no error at all.
    if (!c.refusedAt) {
      EXPECT_EQ(error, "") << c.what;
      continue;
    }
    // The message names the first line whose time goes past the hour. It gives the limit in both
    // units: 3600000 ms times 60/1000 is 216000 ticks.
    EXPECT_EQ(error, "ev.txt:" + std::to_string(c.refusedAt) +
                         ": the events add up to more than one hour of editor time (3600000 ms, 216000 ticks; "
                         "a drag step counts as a tick)")
        << c.what;
  }
  // Refused before the editor opens: no picture, the one message, exit status 2.
  ScratchDir dir;
  dir.Write("ev.txt", "png early.png\n" + hourOfTicks + "tick\n");
  ExpectRefused(Veska(dir, "editor --events ev.txt --png final.png"), "the events file", "ev.txt:8: the events add up");
  // Neither early.png nor final.png exists, so the editor never opened.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"ev.txt"});
  const RunResult help = Veska(dir, "editor --help");
  EXPECT_TRUE(Has(help.out, "one hour of editor time, 3600000 ms")) << help.out;
}

TEST(InputParsers, AnAutomationNameIsEverythingBetweenTimeAndValue) {
  // The first token is the time and the last token before any comment is the value. Everything in
  // between, inner tabs and spaces included, is the name, so "Input 3 4" names "Input 3". Trailing
  // "# ..." comments and a final carriage return are dropped.
  struct Case { const char* text; const char* name; double value; } cases[] = {
      {"0 Master Bypass 1", "Master Bypass", 1.0},
      {"0.5\tMaster \t Bypass\t0 # off", "Master \t Bypass", 0.0},
      {"  1 Input 3 4\r", "Input 3", 4.0},
      {"2 Mix 40", "Mix", 40.0},
  };
  for (const auto& c : cases) {
    const auto events = veska::ParseAutomation(std::string(c.text) + "\n", "a.txt");
    ASSERT_EQ(events.size(), 1u) << c.text;
    EXPECT_EQ(events[0].name, c.name) << c.text;
    EXPECT_EQ(events[0].value, c.value) << c.text;
  }
}

TEST(InputParsers, MessagesQuoteABoundedEscapedExcerpt) {
  // One mebibyte of 'x': far longer than any message may be, so only a bounded excerpt can keep
  // the message short.
  const std::string huge(1 << 20, 'x');
  struct Case { std::string what, message; } cases[] = {
      {"events", ErrorOf([&] { ParseEvents("tick " + huge + "\n"); })},
      {"events", ErrorOf([&] { ParseEvents("\x1b[2J" + huge + "\n"); })},
      {"automation", ErrorOf([&] { veska::ParseAutomation(huge + " Input 3\n", "a.txt"); })},
      {"automation", ErrorOf([&] { veska::ParseAutomation("0 Input \x07\x1b]0;x\n", "a.txt"); })},
      {"blocks", ErrorOf([&] { veska::ParseBlockList("512," + huge); })},
  };
  for (const auto& c : cases) {
    // The input must be refused.
    EXPECT_FALSE(c.message.empty()) << c.what;
    // The message must stay under 400 bytes whatever the size of the input it quotes.
    EXPECT_LT(c.message.size(), 400u) << c.what << ": " << c.message.substr(0, 400);
    // No byte below 0x20 except tab may reach the terminal, so no escape sequence in the input can
    // act on it.
    for (unsigned char ch : c.message) EXPECT_TRUE(ch >= 0x20 || ch == '\t') << c.what << ": " << c.message;
  }
  // Control bytes become \xNN and a backslash is doubled, so the quoted text can be read back
  // without doubt. Here ESC becomes \x1b and the newline becomes \x0a.
  EXPECT_EQ(veska::Quoted("a\x1b\\b\n"), "'a\\x1b\\\\b\\x0a'");
  // Past 60 bytes the text is cut to 60, followed by "..." and the full length: 61 'y' are shown
  // as 60 'y' plus "(61 bytes)".
  EXPECT_EQ(veska::Quoted(std::string(61, 'y')), "'" + std::string(60, 'y') + "...' (61 bytes)");
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The size check comes first so that text.size() - end.size() cannot wrap around when text is
  // the shorter string.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(InputParsers, TextInputsAreReadWithinBoundsAndRefuseNulBytes) {
  // A comment line exactly kMaxLineBytes long: one '#' and the rest 'x'. One more byte makes it
  // too long.
  const std::string longest = "#" + std::string(veska::kMaxLineBytes - 1, 'x');
  std::string manyChanges, manyTicks, endless;
  // The loop runs kMaxTextEvents + 1 times, so each text is exactly one line or event over the
  // cap.
  for (size_t i = 0; i <= veska::kMaxTextEvents; ++i) {
    manyChanges += "0 Mix 50\n";
    manyTicks += "tick\n";
  }
  while (endless.size() <= static_cast<size_t>(veska::kMaxTextBytes)) endless += longest + "\n";
  // Wrapping both parsers in one function type lets a single table test them side by side.
  const std::function<void(const std::string&)> automation = [](const std::string& t) { veska::ParseAutomation(t, "a.txt"); };
  const std::function<void(const std::string&)> events = [](const std::string& t) { ParseEvents(t); };
  // An empty error means the text must be accepted. Otherwise the message must end with the given
  // text, because the byte-limit message begins with a file name that this test does not fix. The
  // NUL cases give an explicit length so the embedded '\0' stays in the string, and a NUL is
  // refused even inside a comment. Line length is checked the same way whether or not the last
  // line ends in a newline.
  struct Case { const char* what; std::function<void(const std::string&)> parse; std::string text, error; } cases[] = {
      {"longest line", automation, longest + "\n0 Mix 50\n", ""},
      {"longest line", events, "tick\n" + longest, ""},
      {"line too long", automation, "0 Mix 50\n" + longest + "x\n", "a.txt:2: line is longer than 4096 bytes"},
      {"line too long", events, longest + "x", "ev.txt:1: line is longer than 4096 bytes"},
      {"NUL", automation, std::string("1 Input 10\0junk\n", 16), "a.txt:1: line holds a NUL byte"},
      {"NUL", events, std::string("tick\ntick 2\0\n", 13), "ev.txt:2: line holds a NUL byte"},
      {"NUL in a comment", automation, std::string("# \0\n", 4), "a.txt:1: line holds a NUL byte"},
      {"events", automation, manyChanges, "a.txt:100001: more than 100000 automation lines"},
      {"events", events, manyTicks, "ev.txt:100001: more than 100000 events"},
      {"bytes", automation, endless, ": the file is longer than 16777216 bytes"},
      {"bytes", events, endless, ": the file is longer than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf([&] { c.parse(c.text); });
    // Errors are compared by their ending, so a prefix such as the file name does not matter.
    if (c.error.empty()) EXPECT_EQ(error, "") << c.what;
    else EXPECT_TRUE(EndsWith(error, c.error)) << c.what << ": " << error;
  }
  // Too many events is counted in events, not lines.
  EXPECT_EQ(ErrorOf([&] { ParseEvents("# start\n\n" + manyTicks.substr(5)); }), "");
}

// --set and automation lines read a value by one rule: a finite number, however small.
TEST(InputParsers, SetAndAutomationAgreeOnWhatIsANumber) {
  // A real instance is needed because ParseParamArg looks the name "Input" up among the plug-in's
  // parameters.
  veska::PluginLibrary library(kLibrary);
  veska::PluginInstance instance(library);
  // Any finite result counts as a number, including subnormals, a hex float and 1e-400, which
  // underflows to zero. Overflow, nan, inf, a leading or trailing space and an embedded NUL are
  // refused.
  struct Case { std::string text; bool number; } cases[] = {
      {"1e-320", true}, {"-4.9e-324", true}, {"1e-400", true}, {"0x1p-1074", true}, {"+3", true},
      {"1e400", false}, {"nan", false},   {"inf", false},     {"3 ", false},       {" 3", false},
      {std::string("10\0junk", 7), false},
  };
  for (const auto& c : cases) {
    // The same text must be accepted or refused by --set, by ParseFiniteDouble and by an
    // automation line.
    const std::string set = ErrorOf([&] { veska::ParseParamArg(instance, "Input=" + c.text, "--set"); });
    EXPECT_EQ(set.empty(), c.number) << Excerpt(c.text) << ": " << set;
    double value = 0.0;
    EXPECT_EQ(veska::ParseFiniteDouble(c.text, value), c.number) << veska::Excerpt(c.text);
    // Texts containing a space are left out of the automation check: in an automation line a space
    // splits tokens, so the value would parse differently.
    if (c.text.find_first_of(" \0") == std::string::npos) {
      const std::string line = ErrorOf([&] { veska::ParseAutomation("0 Input " + c.text + "\n", "a.txt"); });
      EXPECT_EQ(line.empty(), c.number) << c.text << ": " << line;
    }
  }
}

// ---- Values through the host's normalised road ------------------------------------------------

struct Loaded {
  // library is declared before instance, so it is built first and destroyed last, and the instance
  // never outlives the library it was made from.
  veska::PluginLibrary library{kLibrary};
  veska::PluginInstance instance{library};
  // What the plug-in holds, from its state (IDs are the index + 1).
  double Stored(const veska::ParamAssignment& a) {
    // Reads the value back out of the plug-in's own state chunk, so the check sees what the
    // plug-in stored and not what the host sent. The parameter's ID minus one is its index in the
    // chunk.
    return th::ChunkParameters(instance.GetChunk())[static_cast<size_t>(std::stoi(a.param->id) - 1)];
  }
};

// Whether some normalised value within 64 ulps of the shape's own inverse gives `value` back.
bool Reachable(const veska::PluginInstance& instance, const veska::HostParameter& p, double value) {
  // The starting point is the normalised value that the parameter's own inverse gives for value.
  double nearest = 0.0;
  instance.Params()->GetParameterNormalizedFromValue(p.id.c_str(), value, &nearest);
  double up = nearest, down = nearest;
  // Steps outward from that point one ulp at a time, 65 steps each way (i from 0 to 64), stopping
  // at the first normalised value whose forward mapping gives value exactly.
  for (int i = 0; i <= 64; ++i, up = std::nextafter(up, 2.0), down = std::nextafter(down, -1.0)) {
    for (double n : {up, down}) {
      double back = 0.0;
      // Points outside 0..1 are skipped, and so is any conversion that fails.
      if (n >= 0.0 && n <= 1.0 && instance.Params()->GetParameterValueFromNormalized(p.id.c_str(), n, &back) == AAX_SUCCESS &&
          back == value)
        return true;
    }
  }
  return false;
}

TEST(ParameterValues, ATypedValueArrivesExactlyWhereTheShapeAllowsIt) {
  Loaded p;
  // A mix of values: some the shape can hit exactly, others that fall between two of its outputs.
  struct Case { const char* name; double value; } cases[] = {
      {"Attack", 10.0}, {"Attack", 3.0},   {"Attack", 37.0},   {"Release", 400.0}, {"Release", 1234.0},
      {"Input", 20.0},  {"Input", 3.3},    {"Input", 12.5},    {"Output", -6.5},   {"Mix", 40.0},
      {"HPF", 120.0},   {"Release", 150.0}, {"Attack", 1.0},   {"Input", 40.0},    {"Input", 7.0},
  };
  int reachable = 0;
  for (const auto& c : cases) {
    // Resolves the name and value into an assignment, then applies it the way the command does.
    const veska::ParamAssignment a = veska::ResolveParam(p.instance, c.name, c.value, "test");
    veska::ApplyParam(p.instance, a, "test");
    // A value is only required to arrive exactly when the shape can produce it.
    if (Reachable(p.instance, *a.param, c.value)) {
      ++reachable;
      EXPECT_EQ(p.Stored(a), c.value) << c.name << "=" << c.value;
    } else {
      // Between two values the shape can give: within a few ulps, and not worth a note.
      EXPECT_NEAR(p.Stored(a), c.value, 1e-12 * std::fabs(c.value)) << c.name << "=" << c.value;
    }
    // arrives is the host's own record of what the plug-in will hold, and it must match the chunk
    // exactly.
    EXPECT_EQ(a.arrives, p.Stored(a)) << c.name << "=" << c.value;
    // Neither case is a clamp or a rounding, so neither may produce a note.
    EXPECT_EQ(veska::AdjustedValueNote(a), "") << c.name;
  }
  // At least 10 of the 15 cases must take the exact path, so the test cannot pass only on the
  // tolerance branch.
  EXPECT_GE(reachable, 10);
  EXPECT_TRUE(Reachable(p.instance, veska::FindHostParameter(p.instance, "Attack", "test"), 10.0));
}

TEST(ParameterValues, ClampedOrRoundedValuesGetOneNoteEachAndExitZero) {
  ScratchDir dir;
  // A 0.1 s tone that the editor and process cases read.
  WriteTone(dir / "in.wav", 48000, 4800);
  dir.Write("auto.txt", "0 Input 99\n0.01 Input 98\n0.02 Mix -5\n0.03 Mix 50\n0.04 Input -3\n");
  // Each case lists every note expected on standard error, one line each, and the run must still
  // exit 0. A later --set of the same parameter replaces both the earlier value and its note. A
  // value in range leaves no note. Bypass, which is rounded, gets a note of its own wording.
  struct Case { std::string args; std::vector<std::string> notes; } cases[] = {
      {"state --set Input=99", {"Input=99 is above its maximum; using 40"}},
      // The last value given is the one used, and the one noted.
      {"state --set Input=99 --set Input=-5", {"Input=-5 is below its minimum; using 0"}},
      {"state --set Input=99 --set Input=5", {}},
      {"state --set 'Master Bypass=1'",
       {"--set Master Bypass=1: the state chunk does not hold Master Bypass, so it leaves the chunk as it is"}},
      {"state --set Attack=0.5 --set Bypass=0.7",
       {"Attack=0.5 is below its minimum; using 1", "Bypass=0.7 is rounded; using 1"}},
      {"state --set Input=20 --set Attack=10", {}},
      {"editor --audio in.wav --quiet --set Release=5000", {"Release=5000 is above its maximum; using 3000"}},
      // Automation: once a parameter and direction, whatever --set noted.
      {"process in.wav out.wav --quiet --set Input=50 --automate auto.txt",
       {"Input=50 is above its maximum; using 40", "auto.txt:1: Input=99 is above its maximum; using 40",
        "auto.txt:3: Mix=-5 is below its minimum; using 0", "auto.txt:5: Input=-3 is below its minimum; using 0"}},
  };
  for (const auto& c : cases) {
    const RunResult r = Veska(dir, c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    // The count of lines must match exactly, so a note that should have been held back would fail
    // the test.
    EXPECT_EQ(Lines(r.err), static_cast<int>(c.notes.size())) << c.args << ": " << r.err;
    for (const auto& n : c.notes) EXPECT_TRUE(Has(r.err, n)) << c.args << ": " << r.err;
  }
  // The printed state shows the value used, 0, after -5 was clamped.
  EXPECT_TRUE(Has(Veska(dir, "state --set Input=99 --set Input=-5").out, "\nInput: 0 "));
}

// ---- The commands -----------------------------------------------------------------------------

TEST(VeskaInputs, AnEventsLineOfAVerticalTabOrFormFeedRuns) {
  ScratchDir dir;
  WriteTone(dir / "in.wav", 48000, 4800);
  // The editor run must succeed when one of these lines sits between two ticks.
  for (const char* blank : {"\v", "\f"}) {
    dir.Write("ev.txt", std::string("tick\n") + blank + "\ntick 2\n");
    const RunResult r = Veska(dir, "editor --audio in.wav --events ev.txt --quiet");
    EXPECT_EQ(r.status, 0) << int(blank[0]) << ": " << r.err;
  }
}

TEST(VeskaInputs, FilesAtRatesThePlugInCannotRunAtAreRefused) {
  ScratchDir dir;
  // 7999 is just below the lowest rate accepted, 8000 is the lowest, and 800000 is above the
  // highest, 768000 Hz.
  struct Case { double rate; bool accepted; } cases[] = {{4000, false}, {7999, false}, {8000, true}, {800000, false}};
  for (const auto& c : cases) {
    WriteTone(dir / "in.wav", c.rate, 2000);
    // Both commands read audio and must refuse it the same way.
    for (const std::string args : {"process in.wav out.wav --quiet", "editor --audio in.wav --quiet"}) {
      const RunResult r = Veska(dir, args);
      EXPECT_EQ(r.status, c.accepted ? 0 : 2) << c.rate << " " << args << ": " << r.err;
      if (!c.accepted) {
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        // The message names the file and the accepted range.
        EXPECT_TRUE(Has(r.err, "in.wav: sample rate") && Has(r.err, "8000 to 768000 Hz")) << r.err;
      }
    }
    // Removes the output so that the next rate's runs start without it.
    unlink((dir / "out.wav").c_str());
  }
}

// A WAV header from a pipe claiming 4 GB of samples, followed by a tenth of a second of them:
// the editor reads what comes and does not reserve what the header claims.
TEST(VeskaInputs, EditorAudioFromAPipeDoesNotReserveWhatTheHeaderClaims) {
  ScratchDir dir;
  // Copy the value's bytes in the machine's own byte order to build header fields.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const int frames = 4800;
  // A float WAV header: format tag 3, one channel, 48000 Hz, 4 bytes per frame, 32 bits. Its RIFF
  // and data sizes claim close to 4 GB, while only 4800 frames follow.
  std::string wav = "RIFF" + u32(0xFFFFFFF0u) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(1) + u32(48000) +
                    u32(48000 * 4) + u16(4) + u16(32) + "data" + u32(0xFFFFFFC0u);
  for (int i = 0; i < frames; ++i) {
    const float v = static_cast<float>(0.5 * std::sin(0.05 * i));
    wav.append(reinterpret_cast<const char*>(&v), 4);
  }
  dir.Write("claims.wav", wav);
  // Room for the program and its libraries, not for the claimed 4 GB. A sanitizer's shadow memory
  // does not fit under an address-space limit, so there its allocator carries the limit instead.
  const std::string limit = RT_SANITIZED ? "export ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=1500\" "
                                           "TSAN_OPTIONS=\"$TSAN_OPTIONS:max_allocation_size_mb=1500\""
                                         : "ulimit -v 1500000";
  // The audio comes through cat, so the program cannot learn the real size from the file. Under
  // ulimit -v 1500000 kB, or under the sanitizer allocation cap of 1500 MB, reserving the claimed
  // 4 GB would fail the run.
  const RunResult r = Shell(dir, limit + " && cat claims.wav | $VESKA editor --audio /dev/stdin --quiet --print-params");
  EXPECT_EQ(r.status, 0) << r.err;
  // Printing the parameters shows the editor ran to the end.
  EXPECT_TRUE(Has(r.out, "Input:")) << r.out;
}

TEST(VeskaInputs, EveryInputFileOptionRefusesADirectory) {
  ScratchDir dir;
  // A directory placed at each spot where a command expects to read a file.
  mkdir((dir / "folder").c_str(), 0755);
  WriteTone(dir / "in.wav", 48000, 4800);
  // Covers every option that reads an input file, in each of the three commands.
  const std::string cases[] = {
      "process out.wav --automate folder",      "process in.wav out.wav --sidechain folder",
      "process folder out.wav",                 "process out.wav --state-in folder",
      "editor --events folder",                 "editor --audio folder",
      "editor --state-in folder",               "state --in folder",
      "state --compare folder",
  };
  for (const auto& c : cases) {
    ExpectRefused(Veska(dir, c), c, "folder: is a directory");
    // A refused run must not leave out.wav behind.
    EXPECT_NE(access((dir / "out.wav").c_str(), F_OK), 0) << c;
  }
}

TEST(VeskaInputs, CommandLineTokensAreQuotedBoundedAndEscaped) {
  ScratchDir dir;
  // A 100000-byte token, long enough that quoting it in full would break the 600-byte bound.
  const std::string huge(100000, 'x');
  // Oversized values, names and option names; control bytes in a parameter name, in a scale value
  // and as the command itself; and control bytes in paths. The paths have their bytes escaped as
  // well.
  const std::string cases[] = {
      "process out.wav --set Input=" + huge,
      "process out.wav --set " + huge + "=1",
      "process out.wav --" + huge,
      // The shell is sh, which has no $'...': printf makes the control bytes.
      "state --set \"$(printf 'In\\033[2Jput=3')\"",
      "editor --scale \"$(printf '\\007')" + huge + "\"",
      "\"$(printf '\\033[31m')\"",
      // Paths are echoed with their control bytes escaped.
      "state --in \"$(printf 'no\\033[2Jsuch\\nfile')\"",
      "process \"$(printf 'in\\033]0;x\\007.wav')\" out.wav",
  };
  for (const auto& c : cases) {
    const RunResult r = Veska(dir, c);
    // Each is a usage error: exit status 2 with a single short line.
    EXPECT_EQ(r.status, 2) << c.substr(0, 80);
    EXPECT_EQ(Lines(r.err), 1) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 600u) << r.err.substr(0, 300);
    // Neither ESC nor BEL may reach the terminal unescaped, so nothing in the input can clear the
    // screen, set the title or sound the bell.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  }
}

TEST(VeskaInputs, AnUnheardSidechainIsNoted) {
  ScratchDir dir;
  WriteTone(dir / "in.wav", 48000, 9600);
  // A one-channel key file of the same length as the input.
  WriteTone(dir / "sc.wav", 48000, 9600, 1);
  // Turns Sidechain on at 0.1 s, inside the 0.2 s input.
  dir.Write("on.txt", "0.1 Sidechain 1\n");
  const std::string silent = "Sidechain is 1 but no --sidechain file is given";
  // A key file while Sidechain stays 0 gets one note; Sidechain set to 1 without a key file gets
  // the other. Turning it on by --set or by automation counts alike, and a run with neither gets
  // no note.
  const std::string unheard = "--sidechain sc.wav is not heard: Sidechain is 0 for the whole run";
  struct Case { std::string args, note; } cases[] = {
      {"--sidechain sc.wav", unheard},
      {"--sidechain sc.wav --set Sidechain=1", ""},
      {"--sidechain sc.wav --automate on.txt", ""},
      {"--set Sidechain=1", silent},
      {"--automate on.txt", silent},
      {"", ""},
  };
  for (const auto& c : cases) {
    const RunResult r = Veska(dir, "process in.wav out.wav --quiet " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(Lines(r.err), c.note.empty() ? 0 : 1) << c.args << ": " << r.err;
    // An empty note matches any text, so the line count alone checks the quiet cases.
    EXPECT_TRUE(Has(r.err, c.note)) << c.args << ": " << r.err;
  }
}

// Memory or a thread the system cannot give: one message that names what was wanted, exit
// status 2, and no output. The limits are set from the least address space the program needs to
// start, found here, so that they hold wherever its libraries take more or less.
TEST(VeskaInputs, WhatMemoryOrAThreadCouldNotBeHadIsNamed) {
  // ulimit -v cannot hold with a sanitizer's shadow memory, so there is nothing to test under one.
  if (RT_SANITIZED) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
  ScratchDir dir;
  // Whether the program gets through its help text within kb kilobytes of address space.
  auto runsWithin = [&](long kb) { return Shell(dir, "ulimit -v " + std::to_string(kb) + " && $VESKA editor --help").status == 0; };
  // fails starts low enough to fail and runs must be high enough to start. The search below
  // narrows the gap between them.
  long fails = 4000, runs = 400000;
  // A binary search: the midpoint replaces whichever bound it agrees with, until the two are
  // within 256 kB. runs then holds a limit under which the program still starts.
  ASSERT_TRUE(runsWithin(runs));
  while (runs - fails > 256) (runsWithin((fails + runs) / 2) ? runs : fails) = (fails + runs) / 2;
  // Silence that takes no room on the disk: 1,500,000 stereo frames, 12 MB once held.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  // 1500000 frames times 8 bytes per stereo float frame is 12000000 bytes. The RIFF size is 36
  // more because the 44-byte header counts itself except its first 8 bytes.
  const uint32_t dataBytes = 1500000u * 8;
  const std::string header = "RIFF" + u32(dataBytes + 36) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(2) + u32(48000) +
                             u32(48000 * 8) + u16(8) + u16(32) + "data" + u32(dataBytes);
  const std::string wav = dir.Write("long.wav", header);
  // Extending the file with truncate adds zeros without writing them, so the file reads as silence
  // yet takes no disk space.
  ASSERT_EQ(truncate(wav.c_str(), off_t(header.size()) + dataBytes), 0);
  dir.Write("tick.txt", "tick\n");
  // The base limit is printed with each failure, to help read it.
  const std::string base = std::to_string(runs);
  // Threads get the stack limit as their stack, here 1 GB, far past the address space left.
  const std::string noThread = "ulimit -s 1000000 && ulimit -v " + std::to_string(runs + 200000) + " && ";
  // runs + 4000 kB leaves 4 MB, less than the 12 MB of audio. runs + 40000 kB leaves 40 MB, less
  // than the 100 MB the demo piece needs. Each error names what was wanted.
  struct Case { std::string line, error; } cases[] = {
      {"ulimit -v " + std::to_string(runs + 4000) + " && $VESKA editor --audio long.wav --png e.png",
       "cannot allocate memory for the editor's audio"},
      // 8 s at 768 kHz: 6,144,000 frames, 100 MB while the piece is made.
      {"ulimit -v " + std::to_string(runs + 40000) + " && $VESKA process --demo o.wav --rate 768000",
       "cannot allocate memory for the built-in piece"},
      {noThread + "$VESKA process --demo o.wav", "cannot start the thread that writes OUT: "},
      {noThread + "$VESKA editor --events tick.txt --png e.png", "cannot start the audio thread: "},
  };
  // Raising the stack limit needs a hard limit above it.
  const bool bigStacks = Shell(dir, "ulimit -s 1000000").status == 0;
  for (const auto& c : cases) {
    // The thread cases are skipped where the hard stack limit does not allow a 1 GB stack;
    // rfind(noThread, 0) == 0 is a starts-with test.
    if (!bigStacks && c.line.rfind(noThread, 0) == 0) continue;
    ExpectRefused(Shell(dir, c.line), c.line + " (base " + base + " kB)", c.error);
    // Only the two input files remain, so no e.png or o.wav was left by a refused run.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"long.wav", "tick.txt"})) << c.line;
  }
}

// Automation lines no block boundary of the input reaches are not applied: one note names the
// first of them in time with its line, and how many there are.
TEST(VeskaInputs, AutomationPastTheLastBlockIsNoted) {
  ScratchDir dir;
  WriteTone(dir / "in.wav", 48000, 4800);  // 0.1 s: the last block of 512 frames starts at 0.096 s
  dir.Write("past.txt", "0 Input 3\n0.5 Mix 50\n0.2 Input 5\n9 Mix 20\n");
  // A time exactly at the end of the input is not applied either.
  dir.Write("end.txt", "0.1 Input 5\n");
  // 0.098 s lies after the last block boundary (frame 4608 is 0.096 s) but before the end, so no
  // block starts late enough to apply it.
  dir.Write("last.txt", "0.05 Input 5\n0.098 Input 6\n");
  // 0.096 s falls exactly on the last boundary, so it is applied and nothing is noted.
  dir.Write("within.txt", "0 Input 3\n0.096 Input 6\n");
  struct Case { std::string args, note; } cases[] = {
      {"in.wav out.wav --automate past.txt", "past.txt:3: 0.2 s is past the end of in.wav (0.100 s): this line and 2 more are not applied"},
      {"in.wav out.wav --automate end.txt", "end.txt:1: 0.1 s is at the end of in.wav (0.100 s): this line is not applied"},
      {"in.wav out.wav --automate last.txt",
       "last.txt:2: 0.098 s is after the last block boundary of in.wav (0.096 s of 0.100 s): this line is not applied"},
      {"in.wav out.wav --automate within.txt", ""},
      {"--demo out.wav --automate past.txt", "past.txt:4: 9 s is past the end of the built-in piece (8.000 s): this line is not applied"},
  };
  for (const auto& c : cases) {
    const RunResult r = Veska(dir, "process --quiet " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(Lines(r.err), c.note.empty() ? 0 : 1) << c.args << ": " << r.err;
    EXPECT_TRUE(Has(r.err, c.note)) << c.args << ": " << r.err;
  }
}

TEST(VeskaInputs, StateCompareExitsAsCmpAndAPartialStateIsNoted) {
  ScratchDir dir;
  // Two whole states that differ only in Mix.
  ASSERT_EQ(Veska(dir, "state --set Mix=40 --out a.state").status, 0);
  ASSERT_EQ(Veska(dir, "state --set Mix=41 --out b.state").status, 0);
  const std::string a = Slurp(dir / "a.state");
  // kStateBytes is the full chunk size that the notes call 92.
  ASSERT_EQ(a.size(), veska_state::kStateBytes);
  // A 40-byte prefix, a 5-byte prefix and a whole state with 8 extra bytes: three ways a file can
  // differ from one whole chunk.
  dir.Write("short.state", a.substr(0, 40));
  dir.Write("tiny.state", a.substr(0, 5));
  dir.Write("long.state", a + "12345678");
  // --compare exits 0 for equal and 1 for different, as cmp does, and 2 for an error such as a
  // missing file. A short or long file is restored as far as it goes and noted. A long compare
  // ignores its extra bytes and says so.
  struct Case { std::string args; int status; std::string note; } cases[] = {
      {"state --in a.state --compare a.state", 0, ""},
      {"state --in a.state --compare b.state", 1, ""},
      {"state --in a.state --compare b.state --json", 1, ""},
      {"state --in short.state", 0, "short.state is 40 bytes, not a full state of 92: restored the editor part and 3 of 10 parameter values"},
      {"state --in tiny.state", 0, "tiny.state is 5 bytes, not a full state of 92: too short even for the editor part"},
      {"state --in long.state", 0, "long.state is 100 bytes, not a full state of 92: restored the editor part and 10 of 10 parameter values (the last 8 bytes are ignored)"},
      {"state --in a.state --compare long.state", 0,
       "--compare long.state: the last 8 bytes lie past the 92-byte state and are not compared"},
      {"state --compare /nonexistent", 2, ""},
  };
  for (const auto& c : cases) {
    const RunResult r = Veska(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    // A refusal's message is not checked here.
    if (c.status == 2) continue;
    EXPECT_EQ(Lines(r.err), c.note.empty() ? 0 : 1) << c.args << ": " << r.err;
    EXPECT_TRUE(Has(r.err, c.note)) << c.args << ": " << r.err;
    if (!c.note.empty()) {
      // A note on a partial state still goes with a restore that the plug-in reports as
      // successful.
      EXPECT_TRUE(Has(r.out, "result 0 (success)")) << r.out;
    }
  }
}

// Inputs with no end, or far larger than their kind: one message naming the file, read within a
// limit that today's whole-file reads run into.
TEST(VeskaInputs, InputsWithoutEndAreRefusedWithinBoundedMemory) {
  ScratchDir dir;
  {
    // The temporary ofstream creates an empty file and closes it at the end of this statement.
    std::ofstream(dir / "big.state");
    // Extended with truncate, the file is a sparse 1 GB of zeros, so it costs no disk space.
    ASSERT_EQ(truncate((dir / "big.state").c_str(), off_t{1} << 30), 0);  // sparse: 1 GB of zeros
  }
  // About 300 MB of address space, or a 100 MB sanitizer allocation cap: too little to read the 1
  // GB file or an endless device whole.
  const std::string limit = RT_SANITIZED ? "export ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=100\" "
                                           "TSAN_OPTIONS=\"$TSAN_OPTIONS:max_allocation_size_mb=100\""
                                         : "ulimit -v 300000";
  // A state file is refused once it goes past 65536 bytes, whether it is a regular file, /dev/zero
  // or /dev/urandom.
  const std::string notState = ": is not a state file: it holds more than 65536 bytes, where a state chunk has 92";
  struct Case { std::string line, error; } cases[] = {
      {"$VESKA state --in /dev/zero", "/dev/zero" + notState},
      {"$VESKA state --in big.state", "big.state" + notState},
      {"$VESKA state --compare /dev/urandom", "/dev/urandom" + notState},
      {"$VESKA process --demo out.wav --state-in /dev/zero", "/dev/zero" + notState},
      {"$VESKA editor --state-in big.state", "big.state" + notState},
      {"$VESKA process --demo out.wav --automate /dev/zero", "/dev/zero:1: line is longer than 4096 bytes"},
      {"$VESKA editor --events /dev/zero", "/dev/zero:1: line is longer than 4096 bytes"},
      {"yes '0 Input 1' | $VESKA process --demo out.wav --automate /dev/stdin",
       "/dev/stdin:100001: more than 100000 automation lines"},
      {"yes 'tick 1' | $VESKA editor --events /dev/stdin --png out.png", "/dev/stdin:100001: more than 100000 events"},
  };
  for (const auto& c : cases) {
    ExpectRefused(Shell(dir, limit + " && " + c.line), c.line, c.error);
    // No output file may exist after any refusal.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.state"}) << c.line;
  }
}

// ---- Audio that is not what its header says --------------------------------------------------

// A file cut short, or damaged, is processed to where it ends with one note giving both counts;
// from a pipe too, where libsndfile knows only the header's word. A streamed WAV states no length
// (0xFFFFFFFF bytes) and an intact file its own, so neither gets a note.
TEST(VeskaInputs, AnInputThatEndsBeforeItsHeaderSaysIsNotedWithBothCounts) {
  ScratchDir dir;
  WriteTone(dir / "whole.wav", 48000, 9600);
  const std::string wav = Slurp(dir / "whole.wav");
  // Sample data starts 8 bytes after "data": the tag and its 4-byte size field.
  const size_t data = wav.find("data") + 8;
  // Keeps 4800 of the 9600 frames: 4800 frames times 8 bytes of stereo float.
  dir.Write("cut.wav", wav.substr(0, data + 4800 * 8));
  std::string streamed = wav;
  // Writes 0xFFFFFFFF over both the RIFF size at offset 4 and the data size just before the
  // samples, the way a streamed WAV states no length.
  for (size_t at : {size_t{4}, data - 4}) streamed.replace(at, 4, "\xff\xff\xff\xff");
  dir.Write("streamed.wav", streamed);
  WriteTone(dir / "whole.aiff", 48000, 9600, 1);
  const std::string aiff = Slurp(dir / "whole.aiff");
  // Half of a mono AIFF of 9600 frames.
  dir.Write("cut.aiff", aiff.substr(0, aiff.size() / 2));
  WriteTone(dir / "long.wav", 48000, 240000);
  // 240000 frames (5 s at 48000 Hz) encoded as Ogg in the container's default format.
  veska::WriteAudioFile(dir / "whole.ogg", veska::ReadAudioFile(dir / "long.wav", 2), veska::SampleFormat::ContainerDefault);
  std::string ogg = Slurp(dir / "whole.ogg");  // its length comes from its last page
  // 1000 zero bytes at two fifths of the file break pages in the middle, while the last page still
  // states the full length.
  ogg.replace(ogg.size() * 2 / 5, 1000, std::string(1000, '\0'));
  dir.Write("damaged.ogg", ogg);
  const std::string states = " frames its header states";
  // frames is the length the output must have, or -1 where this test does not check it. The AIFF
  // and Ogg notes are matched only on the header's count, since where the decoding stops is not
  // fixed here. A cut key file is noted the same way as a cut input. Whole, streamed and piped
  // intact files get no note.
  struct Case { std::string line, note; int64_t frames; } cases[] = {
      {"$VESKA process cut.wav out.wav", "cut.wav: ends after 4800 of the 9600" + states, 4800},
      {"cat cut.wav | $VESKA process - out.wav", "-: ends after 4800 of the 9600" + states, 4800},
      {"$VESKA process cut.aiff out.wav", " of the 9600" + states, -1},
      {"cat cut.aiff | $VESKA process - out.wav", " of the 9600" + states, -1},
      {"$VESKA process damaged.ogg out.wav", " of the 240000" + states, -1},
      {"$VESKA process out.wav --sidechain cut.wav --set Sidechain=1", "cut.wav: ends after 4800 of the 9600", -1},
      {"$VESKA process whole.wav out.wav", "", 9600},
      {"cat whole.aiff | $VESKA process - out.wav", "", 9600},
      {"cat streamed.wav | $VESKA process - out.wav", "", 9600},
      {"$VESKA process streamed.wav out.wav", "", 9600},
  };
  for (const auto& c : cases) {
    // " --quiet" goes to the end of the line, so it reaches the veska command even after a pipe.
    const RunResult r = Shell(dir, c.line + " --quiet");
    EXPECT_EQ(r.status, 0) << c.line << ": " << r.err;
    EXPECT_EQ(Lines(r.err), c.note.empty() ? 0 : 1) << c.line << ": " << r.err;
    EXPECT_TRUE(Has(r.err, c.note)) << c.line << ": " << r.err;
    if (c.frames > 0) {
      // The output has exactly as many frames as could be read.
      EXPECT_EQ(veska::ReadAudioFile(dir / "out.wav", 2).NumFrames(), c.frames) << c.line;
    }
    // Removes the output so that a case which writes nothing cannot pass on a stale file.
    unlink((dir / "out.wav").c_str());
  }
}

// libsndfile's FLAC decoder cannot read from a pipe; the message says so rather than that it
// "lost sync".
TEST(VeskaInputs, FlacFromAPipeOrFifoIsRefusedAsSuch) {
  ScratchDir dir;
  veska::AudioBuffer a;
  a.sampleRate = 48000;
  a.channels.assign(2, std::vector<float>(4800, 0.25f));
  // A 24-bit FLAC of constant 0.25, used both as a file and through a pipe or FIFO.
  veska::WriteAudioFile(dir / "in.flac", a, veska::SampleFormat::Pcm24);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::string flac = ": FLAC cannot be read from a pipe; give it as a file";
  struct Case { std::string line, error; } cases[] = {
      {"cat in.flac | $VESKA process - out.wav", "-" + flac},
      {"cat in.flac | $VESKA editor --audio /dev/stdin", "/dev/stdin" + flac},
      {"(timeout 60 cat in.flac > fifo &) && $VESKA process fifo out.wav", "fifo" + flac},
  };
  for (const auto& c : cases) {
    ExpectRefused(Shell(dir, c.line + " --quiet"), c.line, c.error);
    // No output is left behind after the refusal.
    EXPECT_EQ(access((dir / "out.wav").c_str(), F_OK), -1) << c.line;
  }
  // The same FLAC given as a file is read without trouble, so the refusal depends only on the
  // pipe.
  const RunResult r = Shell(dir, "$VESKA process in.flac out.wav --quiet");
  EXPECT_EQ(r.status, 0) << r.err;
}

// libsndfile closes the descriptor it was given when it cannot open standard input as audio; the
// host closes only its own. Seen through strace, where it runs.
TEST(VeskaInputs, StandardInputThatIsNotAudioHasEachDescriptorClosedOnce) {
  ScratchDir dir;
  // The test is skipped where strace is missing or cannot trace.
  if (Shell(dir, "strace -f -o /dev/null true").status != 0) GTEST_SKIP() << "strace cannot run here";
  // LeakSanitizer cannot run under a tracer; it stands aside for the traced command.
  const RunResult r = Shell(dir, "echo not audio | ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                                 "strace -f -e trace=close -o trace.txt $VESKA process - out.wav");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Has(r.err, "standard input is not a readable audio file")) << r.err;
  const std::string trace = Slurp(dir / "trace.txt");
  EXPECT_TRUE(Has(trace, "close(")) << trace;
  // A close of a descriptor that is already closed would show up as EBADF in the trace.
  EXPECT_FALSE(Has(trace, "EBADF")) << trace;
}

// A note's or a message's text after "veska COMMAND: ".
std::string AfterPrefix(const std::string& line) {
  // Everything after the first ": ", or the whole line when there is none.
  const size_t colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

// process and editor say what `state --in` says of a file that is not one whole chunk, and the
// restore goes ahead as the plug-in's restore decides.
TEST(VeskaInputs, APartialStateInIsNotedAsStateNotesIt) {
  ScratchDir dir;
  WriteTone(dir / "in.wav", 48000, 4800);
  ASSERT_EQ(Veska(dir, "state --set Mix=40 --out a.state").status, 0);
  // A 40-byte prefix of a whole state: a partial chunk.
  dir.Write("short.state", Slurp(dir / "a.state").substr(0, 40));
  // in.wav is audio, not a state, and short.state is partial. Each must draw one note from `state
  // --in`.
  for (const std::string file : {"in.wav", "short.state"}) {
    const RunResult state = Veska(dir, "state --in " + file);
    ASSERT_EQ(state.status, 0) << state.err;
    ASSERT_EQ(Lines(state.err), 1) << state.err;
    const std::string note = AfterPrefix(state.err);
    EXPECT_EQ(note.rfind(file + " is ", 0), 0u) << note;
    for (const std::string args : {"process in.wav out.wav --quiet --state-in ", "editor --audio in.wav --quiet --state-in "}) {
      const RunResult r = Veska(dir, args + file);
      EXPECT_EQ(r.status, 0) << args << file << ": " << r.err;
      // The first line of standard error from process and from editor must carry the same text
      // after its prefix as the note from `state --in`.
      EXPECT_EQ(AfterPrefix(r.err.substr(0, r.err.find('\n') + 1)), note) << args << file;
    }
  }
  const RunResult whole = Veska(dir, "process in.wav out.wav --quiet --state-in a.state");
  EXPECT_EQ(whole.status, 0) << whole.err;
  // A whole state draws no note at all.
  EXPECT_EQ(whole.err, "");
}

TEST(VeskaInputs, AnEmptyValueIsRefused) {
  ScratchDir dir;
  WriteTone(dir / "in.wav", 48000, 4800);
  // Each value-taking option and positional path with an empty value.
  const std::string cases[] = {
      "state --compare ''",                          "state --in ''",
      "state --out ''",                              "process in.wav out.wav --state-out ''",
      "process in.wav out.wav --meter ''",           "process --demo out.wav --rate ''",
      "process in.wav out.wav --automate ''",        "process in.wav out.wav --format ''",
      "process in.wav out.wav --plugin ''",          "editor --png ''",
      "editor --events ''",                          "process '' out.wav",
      "process in.wav ''",                           "process --demo ''",
  };
  for (const std::string& c : cases) {
    ExpectRefused(Veska(dir, c), c, " needs a value, not an empty one");
    // Only in.wav remains, so nothing was written before the refusal.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.wav"}) << c;
  }
}

TEST(VeskaInputs, JsonStaysValidForAFileNameThatIsNotUtf8) {
  ScratchDir dir;
  // printf makes a name with byte 0xFF, which is not UTF-8, and byte 0x01.
  ASSERT_EQ(Veska(dir, "state --out \"$(printf 'st\\377\\001.state')\"").status, 0);
  ASSERT_EQ(dir.Names(), std::vector<std::string>{"st\xff\x01.state"});
  const RunResult r = Veska(dir, "state --in \"$(printf 'st\\377\\001.state')\" --json");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "\"file\":\"st\\ufffd\\u0001.state\"")) << r.out;
  // Every byte of the output is ASCII.
  for (unsigned char c : r.out) EXPECT_LT(c, 0x80) << r.out;
}

TEST(VeskaInputs, VersionComesFromThePlugInsDescription) {
  ScratchDir dir;
  for (const std::string flag : {"--version", "-V"}) {
    const RunResult r = Veska(dir, flag);
    EXPECT_EQ(r.status, 0) << r.err;
    // Both spellings print only the name and version.
    EXPECT_EQ(r.out, "Veska 5.0.0\n");
  }
  // The version is read from the plug-in, so a plug-in that cannot be loaded makes --version a
  // refusal.
  EXPECT_EQ(Veska(dir, "--version --plugin /nonexistent.aaxplugin").status, 2);
}

// ---- The plug-in at any rate ------------------------------------------------------------------

// The host may set any rate, also one the command refuses: finite input gives finite output
// there, with the detector high-pass at either end of its range and with oversampling.
TEST(PlugInAtAnyRate, FiniteInputGivesFiniteOutput) {
  th::Plugin plugin(kLibrary);
  ASSERT_TRUE(plugin.Ok()) << plugin.Error();
  // Rates from 1 Hz up to just under 8000 Hz, the ones the command refuses but a host could still
  // set.
  const double rates[] = {1, 100, 300, 999, 1703, 4000, 6143, 7999};
  // IDs "6" and "10" get the detector high-pass at both ends of its range, with oversampling off
  // and on.
  struct Setting { double hpf, oversampling; } settings[] = {{20, 0}, {20, 1}, {500, 0}, {500, 1}};
  for (double rate : rates) {
    for (const auto& s : settings) {
      auto inst = plugin.Create();
      ASSERT_TRUE(inst);
      // The rate is set on the controller before Prepare, so the plug-in sees it from the start.
      inst->controller().sampleRate = rate;
      ASSERT_EQ(inst->SetValue("6", s.hpf), AAX_SUCCESS);
      ASSERT_EQ(inst->SetValue("10", s.oversampling), AAX_SUCCESS);
      ASSERT_EQ(inst->SetValue("1", 30.0), AAX_SUCCESS);
      ASSERT_EQ(inst->Prepare(rate, 256, 2, 0, 2), AAX_SUCCESS);
      float l[256], r[256], ol[256], orr[256];
      int bad = 0;
      // 40 blocks of 256 frames, 10240 frames, of two sines at different amplitudes and steps.
      for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 256; ++i) {
          l[i] = static_cast<float>(0.8 * std::sin(0.37 * (block * 256 + i)));
          r[i] = static_cast<float>(0.6 * std::cos(0.23 * (block * 256 + i)));
        }
        const float* in[2] = {l, r};
        float* out[2] = {ol, orr};
        ASSERT_EQ(inst->Render(in, nullptr, out, 256), AAX_SUCCESS);
        // Each non-finite sample in either channel adds one, since !isfinite is 0 or 1.
        for (int i = 0; i < 256; ++i) bad += !std::isfinite(ol[i]) + !std::isfinite(orr[i]);
      }
      // The message names the rate and setting that produced any NaN or infinity.
      EXPECT_EQ(bad, 0) << rate << " Hz, HPF " << s.hpf << ", oversampling " << s.oversampling;
    }
  }
}

}  // namespace
