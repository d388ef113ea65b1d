// `veska editor` as a person runs it: snapshots read back control by control, the events file,
// its errors, and audio running through the plug-in while the editor is open.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundCommand.h"
#include "EditorFixture.h"
#include "FrameCheck.h"
#include "StateChunk.h"
#include "RtSanitized.h"
#include "ScratchDir.h"

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class EditorCommand : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
    return Path(name);
  }
  // run: names the output files, so that runs can go side by side.
  Result Veska(const std::string& args, const std::string& run = "") const {
    Result r;
    const std::string out = Path("out" + run + ".txt"), err = Path("err" + run + ".txt");
    const std::string cmd = std::string(VESKA_BUILD_DIR) + "/veska editor " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }
  // Each run of the command opens the editor and decodes all its artwork again: independent
  // runs of a test go side by side.
  std::vector<Result> VeskaRuns(const std::vector<std::string>& args) const {
    std::vector<std::future<Result>> running;
    for (size_t i = 0; i < args.size(); ++i)
      running.push_back(std::async(std::launch::async, [this, &args, i] { return Veska(args[i], std::to_string(i)); }));
    std::vector<Result> results;
    for (auto& f : running) results.push_back(f.get());
    return results;
  }

  ScratchDir scratch;
  const std::string dir = scratch.path;
};

struct Expect {
  EVeskaControl control;
  int frame;  // -1: hidden, the background shows
};

// Reads every control's rectangle back from the snapshot.
void CheckControls(const std::string& png, float scale, const std::vector<Expect>& expected) {
  const framecheck::Image img = framecheck::DecodePNGFile(png);
  ASSERT_FALSE(img.Empty()) << png;
  ASSERT_EQ(img.w, (int)std::lround(kEditorWidth * scale));
  ASSERT_EQ(img.h, (int)std::lround(kEditorHeight * scale));
  const framecheck::Rect needle = framecheck::RectOf(kControlPlaces[kCtrlNeedle]);
  for (const Expect& e : expected) {
    const ControlPlace& place = kControlPlaces[e.control];
    SCOPED_TRACE(place.name);
    if (e.frame < 0) {
      EXPECT_LT(framecheck::BackgroundError(img, scale, framecheck::RectOf(place)), 2.0);
      continue;
    }
    const bool isFace = e.control == kCtrlMeterFace;
    framecheck::Match m = framecheck::BestFrame(img, scale, place, isFace ? &needle : nullptr);
    EXPECT_EQ(m.frame, e.frame) << "error " << m.error << ", runner-up " << m.runnerUp;
    if (getenv("FC_DEBUG")) fprintf(stderr, "%s frame %d error %.3f runner-up %.3f\n", place.name, m.frame, m.error, m.runnerUp);
    EXPECT_LT(m.error, 1.0);
  }
}

std::vector<Expect> Defaults(int needleFrame) {
  return {
      {kCtrlMeterFace, 1},   {kCtrlSidechain, 0},    {kCtrlInputKnob, 0}, {kCtrlOutputKnob, 30},
      {kCtrlAttackScrew, 26}, {kCtrlReleaseScrew, 19}, {kCtrlMixScrew, 60}, {kCtrlHpfScrew, 0},
      {kCtrlNeedle, needleFrame}, {kCtrlOversampling, 0}, {kCtrlPower, 1},
  };
}

Expect& Find(std::vector<Expect>& v, const std::string& name) {
  for (Expect& e : v)
    if (name == kControlPlaces[e.control].name) return e;
  throw std::runtime_error(name);
}

class EditorSnapshot : public EditorCommand, public ::testing::WithParamInterface<float> {};

TEST_P(EditorSnapshot, DefaultsProcessingOffAndADraggedKnob) {
  const float scale = GetParam();
  const std::string s = " --scale " + std::to_string(scale);
  // The first tick falls at 16.7 ms of audio, by when the command has rendered two blocks of
  // 512 frames of the built-in signal: the needle shows the meter after them.
  const int needle = NeedleFrameFor(MeterAfterBlocks(veska::MakeDefaultSignal(48000.0), 2));
  const std::string ev = Write("ev.txt", "tick\npng " + Path("a.png") + "\n");
  // Processing off from the start, then Input dragged up by a quarter of its travel, the button
  // still held: 2.5 dB, frame 15, and the bubble standing on the knob's top edge.
  const std::string drag = Write("drag.txt",
                                 "tick\n"
                                 "png " + Path("off.png") + "\n"
                                 "down " + std::to_string(202 * scale) + " " + std::to_string(368 * scale) + "\n"
                                 "drag " + std::to_string(202 * scale) + " " + std::to_string(368 * scale) + " " +
                                     std::to_string(202 * scale) + " " + std::to_string(251 * scale) + " 9\n"
                                 "wait 300\n"
                                 "png " + Path("b.png") + "\n");
  const std::vector<Result> runs = VeskaRuns({"--events " + ev + s, "--set Bypass=0 --print-params --events " + drag + s});
  ASSERT_EQ(runs[0].status, 0) << runs[0].err;
  CheckControls(Path("a.png"), scale, Defaults(needle));

  ASSERT_EQ(runs[1].status, 0) << runs[1].err;
  EXPECT_NE(runs[1].out.find(" 2.5 dB"), std::string::npos) << runs[1].out;
  std::vector<Expect> off = Defaults(0);
  Find(off, "MeterFaceSwitch").frame = 0;
  Find(off, "PowerButton").frame = 0;
  Find(off, "SidechainButton").frame = -1;
  CheckControls(Path("off.png"), scale, off);
  {
    std::vector<Expect> e = off;
    Find(e, "InputKnob").frame = 15;
    CheckControls(Path("b.png"), scale, e);
    // The bubble: a light box over the panel above the knob, darker text in its middle.
    const framecheck::Image img = framecheck::DecodePNGFile(Path("b.png"));
    int light = 0, dark = 0, total = 0;
    for (int y = 275; y < 305; ++y)
      for (int x = 170; x < 235; ++x) {
        const unsigned char* p = img.At((int)(x * scale), (int)(y * scale));
        const int v = (p[0] + p[1] + p[2]) / 3;
        light += v > 225;
        dark += v < 100;
        ++total;
      }
    EXPECT_GT(light, total / 2);
    EXPECT_GT(dark, 10);
    EXPECT_LT(framecheck::BackgroundError(img, scale, {170, 250, 235, 265}), 40.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorSnapshot, ::testing::Values(1.f, 2.f));

TEST_F(EditorCommand, ReopensAtTheScaleItClosedWith) {
  const std::string ev = Write("ev.txt",
                               "drag 786 462 1179 693\n"
                               "close\n"
                               "wait 100\n"
                               "open\n"
                               "tick\n"
                               "png " + Path("re.png") + "\n");
  Result r = Veska("--events " + ev);
  ASSERT_EQ(r.status, 0) << r.err;
  const framecheck::Image img = framecheck::DecodePNGFile(Path("re.png"));
  EXPECT_EQ(img.w, 1194);
  EXPECT_EQ(img.h, 708);
}

// Ten seconds of audio with the editor open: the run ends at 10 s with the needle on the meter of
// the audio rendered by then (whole 512-frame blocks up to the last tick, looping the file).
TEST_F(EditorCommand, TenSecondsOfAudioMoveTheNeedle) {
  veska::AudioBuffer ten = veska::MakeDefaultSignal(48000.0);
  for (auto& c : ten.channels) {
    const std::vector<float> head(c.begin(), c.begin() + 96000);
    c.insert(c.end(), head.begin(), head.end());
  }
  ASSERT_EQ(ten.NumFrames(), 480000);
  veska::WriteAudioFile(Path("ten.wav"), ten, veska::SampleFormat::Float32);
  Result r = Veska("--set Input=20 --audio " + Path("ten.wav") + " --png " + Path("end.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  const int blocks = (480000 + 511) / 512;
  const int needle = NeedleFrameFor(MeterAfterBlocks(ten, blocks, 20.0));
  EXPECT_GT(needle, 0);
  EXPECT_LT(needle, 80);
  const framecheck::Image img = framecheck::DecodePNGFile(Path("end.png"));
  framecheck::Match m = framecheck::BestFrame(img, 1.f, kControlPlaces[kCtrlNeedle]);
  EXPECT_EQ(m.frame, needle) << "error " << m.error;
}

// A saved state carries the editor's scale: the editor opens at it, and --scale overrides it.
TEST_F(EditorCommand, OpensAtARestoredStatesScale) {
  const std::string state = Path("s.bin");
  ASSERT_EQ(std::system((std::string(VESKA_BUILD_DIR) + "/veska state --set Mix=50 --out " + state + " >/dev/null").c_str()), 0);
  std::string bytes = Slurp(state);
  ASSERT_EQ(bytes.size(), veska_state::kStateBytes);
  veska_state::WriteEditorPart(reinterpret_cast<uint8_t*>(&bytes[0]), {kEditorWidth, kEditorHeight, 2.f});
  std::ofstream(state, std::ios::binary) << bytes;
  const std::string ev = Write("ev.txt", "tick\n");
  Result r = Veska("--state-in " + state + " --events " + ev + " --png " + Path("s.png") + " --print-params");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Mix: 50 50 %"), std::string::npos) << r.out;
  framecheck::Image img = framecheck::DecodePNGFile(Path("s.png"));
  EXPECT_EQ(img.w, 1592);
  EXPECT_EQ(framecheck::BestFrame(img, 2.f, kControlPlaces[kCtrlMixScrew]).frame, 30);
  r = Veska("--state-in " + state + " --scale 0.5 --events " + ev + " --png " + Path("s.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(framecheck::DecodePNGFile(Path("s.png")).w, 398);
}

TEST_F(EditorCommand, BadInputIsOneClearErrorAndExitTwo) {
  struct Case { std::string args; std::string says; std::string file; };
  const std::string bad = Write("bad.txt", "tick\nwheel 10 20\n");
  const std::string closed = Write("closed.txt", "close\ndown 1 2\n");
  // A tenth of a second of audio, so that a run that got as far as the unwritable snapshot stays short.
  veska::AudioBuffer brief = veska::MakeDefaultSignal(48000.0);
  for (auto& c : brief.channels) c.resize(4800);
  veska::WriteAudioFile(Path("brief.wav"), brief, veska::SampleFormat::Float32);
  const Case cases[] = {
      {"--events " + bad + " --png " + Path("x.png"), "bad.txt:2:", Path("x.png")},
      {"--events " + closed, "closed.txt:2: no editor is open", ""},
      {"--events " + Path("missing.txt"), "missing.txt", ""},
      {"--scale 3", "--scale", ""},
      {"--scale abc", "--scale", ""},
      {"--set Nope=1", "Nope", ""},
      {"--audio " + Path("missing.wav"), "missing.wav", ""},
      {"--frobnicate", "--frobnicate", ""},
      {"--audio " + Path("brief.wav") + " --png " + Path("no/such/dir/x.png"), "x.png", Path("no/such/dir/x.png")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Veska(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!c.file.empty()) {
      EXPECT_NE(access(c.file.c_str(), F_OK), 0) << "left behind: " << c.file;
    }
  }
}

// A picture file that cannot be made (a folder, a folder that is missing) is refused before the
// editor opens, as process refuses its outputs: here the window could not open at all, and the
// message is the picture's.
TEST_F(EditorCommand, APictureThatCannotBeMadeIsRefusedBeforeTheEditorOpens) {
  mkdir(Path("folder").c_str(), 0755);
  struct Case { std::string args, says; } cases[] = {
      {"--png " + Path("folder"), "folder: is a directory"},
      {"--png " + Path("no/such/dir/x.png"), "no/such/dir/x.png: cannot create"},
      {"--events " + Write("ev.txt", "tick\npng " + Path("a.png") + "\npng " + Path("folder") + "\n"),
       "ev.txt:3: png " + Path("folder") + ": is a directory"},
  };
  const char* display = getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Veska("--window " + c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"err.txt", "ev.txt", "folder", "out.txt"}));
}

// Every picture of a run waits until the whole run has succeeded: a failure found before the
// editor opens, one found on the way, and one at the final picture all leave both earlier
// picture files as they were, and no temporary behind.
TEST_F(EditorCommand, PicturesArePutInPlaceOnlyWhenTheWholeRunSucceeds) {
  struct Case { std::string events, png, says; };
  const Case cases[] = {
      {"tick 5\npng e1.png\nclose\nmove 10 10\n", "final.png", "ev.txt:4: no editor is open"},
      {"png e1.png\nclose\npng e1.png\n", "final.png", "ev.txt:3: no editor is open"},
      {"png e1.png\nopen\n", "final.png", "ev.txt:2: the editor is already open"},
      {"png e1.png\npng no/such/dir/x.png\n", "final.png", "ev.txt:2: "},
      {"png e1.png\n", "no/such/dir/final.png", "final.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events);
    scratch.Write("e1.png", "old");
    scratch.Write("final.png", "old");
    std::string events = c.events;
    for (size_t at = 0; (at = events.find("png ", at)) != std::string::npos; at += 4) events.insert(at + 4, dir + "/");
    Write("ev.txt", events);
    const Result r = Veska("--events " + Path("ev.txt") + " --png " + Path(c.png));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Slurp(Path("e1.png")) == "old") << Path("e1.png") << " was replaced";
    EXPECT_TRUE(Slurp(Path("final.png")) == "old") << Path("final.png") << " was replaced";
    EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"e1.png", "err.txt", "ev.txt", "final.png", "out.txt"}));
  }
}

// A file named by two png lines, or by a png line and --png under another spelling, gets the
// last picture taken for it.
TEST_F(EditorCommand, TheLastPictureOfAFileWins) {
  const std::string ev = Write("ev.txt",
                               "tick\n"
                               "png " + Path("first.png") + "\n"
                               "png " + Path("a.png") + "\n"
                               "png " + Path("b.png") + "\n"
                               "down 345 369\nup 345 369\ntick\n"  // processing off
                               "png " + Path("a.png") + "\n"
                               "png " + Path("last.png") + "\n");
  const Result r = Veska("--events " + ev + " --png " + dir + "/./b.png");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string last = Slurp(Path("last.png"));
  EXPECT_TRUE(Slurp(Path("first.png")) != last) << "processing off does not show";
  EXPECT_TRUE(Slurp(Path("a.png")) == last) << "a.png is not the last picture taken for it";
  EXPECT_TRUE(Slurp(Path("b.png")) == last) << "b.png is not the last picture taken for it";
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"a.png", "b.png", "err.txt", "ev.txt", "first.png", "last.png", "out.txt"}));
}

// SIGINT while the run waits after a picture: the picture's temporary goes, the earlier files stay.
TEST_F(EditorCommand, AnInterruptedRunLeavesEveryEarlierFile) {
  scratch.Write("ev.txt", "tick\npng " + Path("e1.png") + "\nwait 600000\n");
  scratch.Write("e1.png", "old");
  scratch.Write("final.png", "old");
  const std::vector<std::string> before = {"e1.png", "ev.txt", "final.png"};
  BackgroundCommand veska({"editor", "--events", Path("ev.txt"), "--png", Path("final.png")}, dir);
  ASSERT_TRUE(WaitForOutputIn(veska, scratch, before, "old", 60)) << Slurp(veska.err);
  kill(veska.pid, SIGINT);
  EXPECT_EQ(veska.Wait(60), 130) << Slurp(veska.err);
  EXPECT_TRUE(Slurp(Path("e1.png")) == "old") << Path("e1.png") << " was replaced";
  EXPECT_TRUE(Slurp(Path("final.png")) == "old") << Path("final.png") << " was replaced";
  EXPECT_EQ(scratch.Names(), (std::vector<std::string>{"e1.png", "err.txt", "ev.txt", "final.png", "out.txt"}));
}

// A 4 GB WAV that takes no room on the disk: its first 1,500,000 frames play, a note says the rest
// is cut, and the run stays small. Under a sanitizer, whose own memory swamps the figure, the
// largest single allocation is held down instead. A file of just the frames held loses nothing.
TEST_F(EditorCommand, ALongAudioFileIsCutToWhatIsHeld) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  // Silent stereo float frames, without room on the disk.
  auto sparseWav = [&](const std::string& name, uint32_t dataBytes) {
    const std::string header = "RIFF" + u32(dataBytes + 36) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(2) +
                               u32(48000) + u32(48000 * 8) + u16(8) + u16(32) + "data" + u32(dataBytes);
    const std::string wav = scratch.Write(name, header);
    EXPECT_EQ(truncate(wav.c_str(), off_t(header.size()) + dataBytes), 0);
    return wav;
  };
  const std::string ev = Write("ev.txt", "tick\n");
  const std::string note = ": only its first 31.2 s (1500000 frames) are held; the rest is cut\n";
  const std::string wav = sparseWav("long.wav", 0xFFFFFF00u);
  const std::string held = sparseWav("held.wav", 1500000 * 8), over = sparseWav("over.wav", 1500001 * 8);
  const std::string limit = RT_SANITIZED ? "max_allocation_size_mb=200" : "";
  BackgroundCommand veska({"editor", "--audio", wav, "--events", ev}, dir,
                          {{"ASAN_OPTIONS", std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + ":" + limit},
                           {"TSAN_OPTIONS", std::string(getenv("TSAN_OPTIONS") ? getenv("TSAN_OPTIONS") : "") + ":" + limit}});
  const std::vector<Result> edges = VeskaRuns({"--audio " + held + " --events " + ev, "--audio " + over + " --events " + ev});
  EXPECT_EQ(edges[0].status, 0) << edges[0].err;
  EXPECT_EQ(edges[0].err, "");
  EXPECT_EQ(edges[1].status, 0) << edges[1].err;
  EXPECT_EQ(edges[1].err, "veska editor: --audio " + over + note);
  ASSERT_EQ(veska.Wait(120), 0) << Slurp(veska.err);
  EXPECT_EQ(Slurp(veska.err), "veska editor: --audio " + wav + note);
  if (!RT_SANITIZED) {
    EXPECT_LT(veska.peakKB, 120 * 1024);
  }
}

}  // namespace
