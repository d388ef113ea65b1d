// `veska process` as a user runs it: the built program, its files and its messages.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "AudioFile.h"
#include "OversamplingFir.h"
#include "ScratchDir.h"

namespace {

// Path of the program under test, built from the VESKA_BUILD_DIR macro that must be defined when
// this file is compiled.
const std::string kVeska = std::string(VESKA_BUILD_DIR) + "/veska";

// One run's outcome: status is the exit code, or -1 if the program did not exit normally, and err
// is all it wrote to standard error.
struct Result {
  int status;
  std::string err;
};

// Runs veska process in dir with the given arguments (no shell quoting needed for them).
Result Process(const ScratchDir& dir, const std::string& args) {
  // Static, so it is made once for all calls; because every call uses the same stderr file name,
  // runs must not overlap.
  static const ScratchDir errDir;  // apart from dir, whose names the tests compare
  const std::string errFile = errDir / "stderr";
  // The cd makes relative names resolve inside dir, and args go in unquoted for the shell to
  // split, so an empty args runs the command with no arguments. Only standard error is redirected.
  const std::string cmd = "cd " + dir.path + " && " + kVeska + " process " + args + " 2>" + errFile;
  const int raw = std::system(cmd.c_str());
  std::ifstream f(errFile);
  std::stringstream ss;
  ss << f.rdbuf();
  unlink(errFile.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ss.str()};
}

// Channel c is a sine of 0.013 × (c + 1) radians per frame, so channel 1 runs twice as fast as
// channel 0. The level is 0.7 for the first 2400 frames of every 4800 and 0.2 after; frame 2500,
// for example, gets 0.2.
veska::AudioBuffer Tone(int channels, int frames, double rate) {
  veska::AudioBuffer a;
  a.sampleRate = rate;
  a.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i)
      a.channels[c][i] = static_cast<float>(0.7 * std::sin(0.013 * i * (c + 1)) * (i % 4800 < 2400 ? 1.0 : 0.2));
  return a;
}

// Counts newlines, so one message ending in a newline counts 1 and one without a newline would
// count 0.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Every case must exit with status 2, write exactly one line containing the expected text, and
// leave the folder's names as they were.
TEST(ProcessCommand, BadInputGetsOneLineExitTwoAndNoOutput) {
  ScratchDir dir;
  veska::WriteAudioFile(dir / "in.wav", Tone(2, 4800, 48000), veska::SampleFormat::Float32);
  veska::WriteAudioFile(dir / "three.wav", Tone(3, 4800, 48000), veska::SampleFormat::Float32);
  veska::WriteAudioFile(dir / "sc44.wav", Tone(1, 4800, 44100), veska::SampleFormat::Float32);
  dir.Write("bad.txt", "0 Input 10\n0.5 Input\n");
  dir.Write("unknown.txt", "# fine\n0.1 Loudness 3\n");
  const auto before = dir.Names();
  // Messages match as substrings, so the nostate.bin case needs only the name. The 512,70000 case
  // shows that each entry of a block list is range-checked, not just the first.
  struct Case { std::string args, message; } cases[] = {
      {"missing.wav out.wav", "missing.wav: cannot open: No such file or directory"},
      {"three.wav out.wav", "three.wav: 3 channels; only mono or stereo files can be processed"},
      {"in.wav out.wav --sidechain sc44.wav", "sc44.wav: sample rate 44100 Hz differs from in.wav's 48000 Hz"},
      {"in.wav out.wav --set Loudness=3", "--set Loudness=3: unknown parameter 'Loudness'"},
      {"in.wav out.wav --set Input=loud", "--set Input=loud: value 'loud' for Input is not a number"},
      {"in.wav out.wav --automate bad.txt", "bad.txt:2: expected 'SECONDS NAME VALUE', found 2 fields"},
      {"in.wav out.wav --automate unknown.txt", "unknown.txt:2: unknown parameter 'Loudness'"},
      {"in.wav out.wav --block 0", "--block: '0' is not a whole number of frames from 1 to 65536"},
      {"in.wav out.wav --block 512,70000", "--block: '70000' is not a whole number of frames from 1 to 65536"},
      {"in.wav out.wav --format mp3", "--format: 'mp3' is not one of pcm16, pcm24, float"},
      {"in.wav out.wav --state-in nostate.bin", "nostate.bin"},
      {"in.wav out.wav --rate 44100", "--rate: only the built-in signal takes a rate"},
      {"", "missing OUT"},
      {"in.wav out.wav --louder", "unknown option '--louder'"},
  };
  for (const auto& c : cases) {
    const Result r = Process(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(Lines(r.err), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(dir.Names(), before) << c.args;  // no OUT, no temporary left behind
  }
}

// With only OUT given, the program renders its own stereo signal: 384000 frames, which is 8 s at
// 48000 Hz.
TEST(ProcessCommand, BuiltInSignalWithSummary) {
  ScratchDir dir;
  const Result r = Process(dir, "out.wav --set Input=20 --meter meter.csv --block 256");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.err), 1) << r.err;  // not a terminal: no progress, just the summary
  EXPECT_NE(r.err.find("384000 frames, 8.000 s"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("real time, latency 0, deepest gain reduction "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-> out.wav"), std::string::npos) << r.err;
  const auto out = veska::ReadAudioFile(dir / "out.wav", 2);
  EXPECT_EQ(out.NumChannels(), 2);
  EXPECT_EQ(out.NumFrames(), 384000);
  EXPECT_EQ(out.sampleRate, 48000);

  std::ifstream csv(dir / "meter.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "block,seconds,meter,latency");
  int rows = 0;
  // The meter is a linear gain where 1 means no reduction, so the minimum starts there.
  double lowest = 1;
  while (std::getline(csv, line)) {
    long long block;
    double seconds, meter;
    int latency;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%lf,%lf,%d", &block, &seconds, &meter, &latency), 4) << line;
    EXPECT_EQ(block, rows);
    // Seconds is the end of each block, for example 256 / 48000 = 0.00533 s for row 0. Exact
    // equality needs enough printed digits to read the value back unchanged.
    EXPECT_EQ(seconds, (rows + 1) * 256 / 48000.0);
    lowest = std::min(lowest, meter);
    ++rows;
  }
  EXPECT_EQ(rows, 384000 / 256);
  EXPECT_LT(lowest, 0.5);  // audibly compressing
  // The summary's figure is the lowest meter reading in decibels, to two decimals.
  const size_t at = r.err.find("deepest gain reduction ");
  ASSERT_NE(at, std::string::npos) << r.err;
  // 23 is the length of "deepest gain reduction ", so strtod starts at the figure; a lowest
  // reading of 0.25 must print as 12.04.
  EXPECT_NEAR(std::strtod(r.err.c_str() + at + 23, nullptr), -20 * std::log10(lowest), 0.005) << r.err;

  // --quiet silences even the summary, and --rate is accepted because no input file is given. The
  // run stays 8 s long, so 44100 Hz gives 352800 frames.
  EXPECT_EQ(Process(dir, "quiet.wav --quiet --rate 44100").err, "");
  EXPECT_EQ(veska::ReadAudioFile(dir / "quiet.wav", 2).NumFrames(), 8 * 44100);
}

TEST(ProcessCommand, LatencyCompensatedUnlessRawOrChanging) {
  ScratchDir dir;
  const auto in = Tone(2, 10000, 48000);
  veska::WriteAudioFile(dir / "in.wav", in, veska::SampleFormat::Float32);
  // Mix 0 with oversampling is the dry path, 64 samples late: compensation must undo that exactly.
  Result r = Process(dir, "in.wav comp.wav --set Mix=0 --set Oversampling=1 --block 100,33,512 --meter comp.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("latency 64 (compensated)"), std::string::npos) << r.err;
  // Exact float equality: the compensated output is the input bit for bit, with the 64-frame delay
  // removed.
  EXPECT_EQ(veska::ReadAudioFile(dir / "comp.wav", 2).channels, in.channels);
  // The last size of the list goes on once the list ends, and no block crosses the input's end
  // or that of the 64 frames of silence after it.
  std::vector<int> sizes = {100, 33};
  // 100 + 33 + 19 × 512 = 9861 frames, the last whole 512-frame block before the input's end.
  sizes.insert(sizes.end(), 19, 512);
  // 139 more frames end exactly at 10000, and then a 64-frame block renders the trailing silence.
  sizes.insert(sizes.end(), {139, 64});
  std::ifstream csv(dir / "comp.csv");
  std::string line;
  std::getline(csv, line);
  std::vector<int> rendered;
  // Each block's size is its end in frames minus the previous end; llround absorbs the rounding of
  // the printed seconds.
  for (long long end = 0; std::getline(csv, line);) {
    double seconds = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%*d,%lf", &seconds), 1) << line;
    rendered.push_back(int(std::llround(seconds * 48000) - end));
    end += rendered.back();
  }
  EXPECT_EQ(rendered, sizes);

  // --raw leaves the output shifted, so at the input's 10000 frames the last 64 delayed input
  // frames fall off the end.
  r = Process(dir, "in.wav raw.wav --set Mix=0 --set Oversampling=1 --raw");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto raw = veska::ReadAudioFile(dir / "raw.wav", 2);
  ASSERT_EQ(raw.NumFrames(), 10000);
  // Only channel 1 is checked: zeros for the first kOversamplingLatency frames, then the input
  // that many frames late.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(raw.channels[1][i], i < kOversamplingLatency ? 0.0f : in.channels[1][i - kOversamplingLatency]) << i;

  dir.Write("os.txt", "0.1 Oversampling 1\n");
  // Turning oversampling on mid-run moves the latency from 0 to 64, so compensation is dropped
  // with a warning; together with the summary that makes two lines.
  r = Process(dir, "in.wav changed.wav --automate os.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the latency changed during the run (from 0 to 64 after 0.117 s); writing the output raw"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Lines(r.err), 2);
  EXPECT_EQ(veska::ReadAudioFile(dir / "changed.wav", 2).NumFrames(), 10000);

  // From 64 to 0: the frames held back for the compensation must come back in front, so the
  // output is exactly the raw one (blocks of 100 over pieces of the file, the change mid-file).
  dir.Write("off.txt", "0.15 Oversampling 0\n");
  r = Process(dir, "in.wav back.wav --set Oversampling=1 --automate off.txt --block 100");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(from 64 to 0 after 0.152 s); writing the output raw"), std::string::npos) << r.err;
  r = Process(dir, "in.wav backraw.wav --set Oversampling=1 --automate off.txt --block 100 --raw");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto back = veska::ReadAudioFile(dir / "back.wav", 2);
  EXPECT_EQ(back.NumFrames(), 10000);
  // Equality with the --raw run shows the fallback neither drops nor repeats any frame.
  EXPECT_EQ(back.channels, veska::ReadAudioFile(dir / "backraw.wav", 2).channels);
}

TEST(ProcessCommand, MonoSidechainStateAndFormats) {
  ScratchDir dir;
  veska::WriteAudioFile(dir / "mono.wav", Tone(1, 9600, 44100), veska::SampleFormat::Pcm24);
  // A stereo key under a mono input: the side-chain's channel count need not match the input's.
  veska::WriteAudioFile(dir / "key.wav", Tone(2, 3000, 44100), veska::SampleFormat::Float32);  // shorter: padded
  // The 24-bit input is written as 16-bit PCM, and the settings are saved to s.bin for the second
  // run.
  Result r = Process(dir, "mono.wav a.wav --sidechain key.wav --set Sidechain=1 --set Input=30 --state-out s.bin "
                          "--format pcm16 --meter a.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  // Zeroed because libsndfile expects format 0 when opening a WAV for reading; sf_open then fills
  // it from the file's header.
  SF_INFO info{};
  SNDFILE* f = sf_open((dir / "a.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  sf_close(f);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  EXPECT_EQ(info.frames, 9600);

  // The saved state restores the same settings: the same run from it gives the same audio.
  r = Process(dir, "mono.wav b.wav --sidechain key.wav --state-in s.bin --format pcm16 --state-out s2.bin --meter b.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream a(dir / "a.wav", std::ios::binary), b(dir / "b.wav", std::ios::binary);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  EXPECT_EQ(sa.str(), sb.str());
  std::ifstream ca(dir / "a.csv"), cb(dir / "b.csv");
  std::stringstream ma, mb;
  ma << ca.rdbuf();
  mb << cb.rdbuf();
  EXPECT_EQ(ma.str(), mb.str());

  // A side-chain that ends a piece or more into a longer input hears silence from there on, as
  // if the file went on with it.
  veska::WriteAudioFile(dir / "long.wav", Tone(1, 60000, 44100), veska::SampleFormat::Float32);
  veska::AudioBuffer key = Tone(1, 30000, 44100);
  veska::WriteAudioFile(dir / "short-key.wav", key, veska::SampleFormat::Float32);
  key.channels[0].resize(60000, 0.0f);
  veska::WriteAudioFile(dir / "padded-key.wav", key, veska::SampleFormat::Float32);
  for (const char* k : {"short", "padded"}) {
    r = Process(dir, std::string("long.wav ") + k + ".wav --sidechain " + k + "-key.wav --set Sidechain=1 --set Input=30 --quiet");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_TRUE(veska::ReadAudioFile(dir / "short.wav", 1).channels == veska::ReadAudioFile(dir / "padded.wav", 1).channels);
}

}  // namespace
