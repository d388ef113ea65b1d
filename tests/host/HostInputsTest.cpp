// The command-line host's own inputs: audio files, the built-in signal, automation and block lists.
#include "AudioFile.h"
#include "Automation.h"
#include "DefaultSignal.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using veska::AudioBuffer;

// Returns what() of a std::runtime_error thrown by f, and "" if f returns normally. Any other
// exception passes through and fails the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// A sine, not a ramp: channel c is offset by c radians so the channels differ. scale sets the
// peak, so values above 1 give samples past full scale.
AudioBuffer Ramp(int channels, int frames, double rate, float scale) {
  AudioBuffer a;
  a.sampleRate = rate;
  a.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) a.channels[c][i] = scale * static_cast<float>(std::sin(0.01 * i + c));
  return a;
}

TEST(AudioFile, FloatRoundTripIsExactAndLeavesOnlyTheTarget) {
  ScratchDir dir;
  // At 1.7 the peak is past full scale, which only a float format can store unchanged.
  const AudioBuffer in = Ramp(2, 70000, 44100, 1.7f);  // above full scale: float keeps it
  veska::WriteAudioFile(dir / "out.wav", in, veska::SampleFormat::Float32);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
  // The 2 is the most channels accepted; the side-chain case further down passes 0 to accept any
  // count.
  const AudioBuffer back = veska::ReadAudioFile(dir / "out.wav", 2);
  EXPECT_EQ(back.sampleRate, 44100);
  EXPECT_EQ(back.channels, in.channels);
}

TEST(AudioFile, PcmOutputClipsInsteadOfWrapping) {
  ScratchDir dir;
  for (auto format : {veska::SampleFormat::Pcm16, veska::SampleFormat::Pcm24}) {
    const AudioBuffer in = Ramp(1, 1000, 48000, 1.5f);
    veska::WriteAudioFile(dir / "pcm.wav", in, format);
    const AudioBuffer back = veska::ReadAudioFile(dir / "pcm.wav", 2);
    // Two steps of the integer grid: one step is 1/32768 at 16 bits and 1/8388608 at 24 bits.
    const float tolerance = format == veska::SampleFormat::Pcm16 ? 1.0f / 16384 : 1.0f / 4194304;
    for (int i = 0; i < 1000; ++i) {
      const float want = std::fmax(-1.0f, std::fmin(1.0f, in.channels[0][i]));
      ASSERT_NEAR(back.channels[0][i], want, tolerance) << i;
    }
  }
}

TEST(AudioFile, RefusesWhatItCannotProcess) {
  ScratchDir dir;
  // A three-channel file that is valid but exceeds the limit of 2 given to ReadAudioFile.
  veska::WriteAudioFile(dir / "three.wav", Ramp(3, 100, 48000, 0.5f), veska::SampleFormat::Float32);
  {
    FILE* f = std::fopen((dir / "junk.wav").c_str(), "w");
    std::fputs("not audio at all", f);
    std::fclose(f);
  }
  struct Case { std::string path; std::string message; } cases[] = {
      {dir / "three.wav", dir / "three.wav: 3 channels; only mono or stereo files can be processed"},
      {dir / "missing.wav", dir / "missing.wav: cannot open: No such file or directory"},
      {dir / "junk.wav", dir / "junk.wav: not a readable audio file"},
  };
  for (const auto& c : cases) {
    const std::string msg = ErrorOf([&] { veska::ReadAudioFile(c.path, 2); });
    // rfind at position 0 tests for a prefix, so text after the expected message, such as a system
    // error string, is allowed.
    EXPECT_EQ(msg.rfind(c.message, 0), 0u) << msg;
  }
  // A side-chain file may have any number of channels.
  EXPECT_EQ(veska::ReadAudioFile(dir / "three.wav", 0).NumChannels(), 3);
}

TEST(AudioFile, FailedWriteLeavesNothingBehind) {
  ScratchDir dir;
  const std::string msg = ErrorOf([&] {
    veska::WriteAudioFile(dir / "no-such-dir/out.wav", Ramp(1, 10, 48000, 0.5f), veska::SampleFormat::Float32);
  });
  // Beyond the error, the scratch directory must stay empty: no partial or temporary file may
  // survive the failed create.
  EXPECT_NE(msg.find("cannot create"), std::string::npos) << msg;
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_EQ(ErrorOf([] { veska::ParseSampleFormat("pcm8"); }),
            "--format: 'pcm8' is not one of pcm16, pcm24, float");
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A WAV or AIFF header states the file's length in 32 bits: a longer file is refused as the
// write that would pass the limit is made (here a lowered one), and the previous file stays.
TEST(AudioFile, AWavOrAiffPastWhatItsHeaderCanStateIsRefusedAndThePreviousFileKept) {
  // The 32-bit formats share the 4-GiB-minus-one byte limit; FLAC and Ogg get no practical limit.
  EXPECT_EQ(veska::ContainerByteLimit(SF_FORMAT_WAV | SF_FORMAT_FLOAT), 0xFFFFFFFFll);
  EXPECT_EQ(veska::ContainerByteLimit(SF_FORMAT_AIFF | SF_FORMAT_PCM_16), 0xFFFFFFFFll);
  EXPECT_EQ(veska::ContainerByteLimit(SF_FORMAT_FLAC | SF_FORMAT_PCM_24), INT64_MAX);
  EXPECT_EQ(veska::ContainerByteLimit(SF_FORMAT_OGG | SF_FORMAT_VORBIS), INT64_MAX);
  ScratchDir dir;
  struct Case { std::string ext; veska::SampleFormat format; int channels; std::string container; } cases[] = {
      {"wav", veska::SampleFormat::Float32, 2, "a WAV"},
      {"wav", veska::SampleFormat::Pcm24, 1, "a WAV"},  // an odd data size, padded
      {"aiff", veska::SampleFormat::Float32, 2, "an AIFF"},
      {"aif", veska::SampleFormat::Pcm16, 1, "an AIFF"},
  };
  // An odd frame count makes 24-bit mono data 30001 × 3 = 90003 bytes. That is odd, so the
  // container's padding byte is counted too.
  const AudioBuffer in = Ramp(2, 30001, 48000, 0.5f);
  for (const auto& c : cases) {
    AudioBuffer audio = in;
    audio.channels.resize(static_cast<size_t>(c.channels));
    const std::string free = dir / ("free." + c.ext), target = dir / ("target." + c.ext);
    veska::WriteAudioFile(free, audio, c.format);
    const int64_t size = static_cast<int64_t>(Bytes(free).size());
    // A limit equal to the full size must pass, so the limit is inclusive. One byte less, or half,
    // must fail.
    for (const int64_t limit : {size, size - 1, size / 2}) {
      // Each attempt starts from a target holding "previous", so a failure can be shown to leave
      // the old file untouched.
      dir.Write("target." + c.ext, "previous");
      const std::string msg = ErrorOf([&] {
        veska::AudioFileWriter writer(target, 48000, c.channels, c.format, limit);
        // Writes in chunks of 10000 frames: 10000, 10000, 10000 and 1. The limit may therefore be
        // crossed in the middle of a stream, not only at the end.
        for (int64_t at = 0; at < audio.NumFrames(); at += 10000) {
          std::vector<const float*> ptrs;
          for (const auto& ch : audio.channels) ptrs.push_back(ch.data() + at);
          writer.Write(ptrs.data(), std::min<int64_t>(10000, audio.NumFrames() - at));
        }
        writer.Commit();
      });
      const std::string what = c.ext + " " + std::to_string(c.channels) + " limit " + std::to_string(limit);
      if (limit == size) {
        EXPECT_EQ(msg, "") << what;
        EXPECT_EQ(Bytes(target), Bytes(free)) << what;
      } else {
        // The message says 4 GiB even when a lowered test limit is what triggered it.
        EXPECT_EQ(msg, target + ": the output would pass 4 GiB, more than " + c.container +
                           " file can state in its header; write .flac or .ogg for audio this long")
            << what;
        EXPECT_EQ(Bytes(target), "previous") << what;
      }
      // Only the two named files may exist afterwards, so no temporary file is left by success or
      // failure.
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"free." + c.ext, "target." + c.ext})) << what;
    }
    // Removing both files after each case lets the next case's directory check see only its own
    // pair.
    unlink(free.c_str());
    unlink(target.c_str());
  }
}

// An integer format has no NaN: it is written as 0, leaving every other sample as it was, with one
// note giving the count, in every container; a float output keeps it.
TEST(AudioFile, ANaNIntoAnIntegerFormatIsWrittenAsZeroWithOneNote) {
  ScratchDir dir;
  const int nanAt[] = {0, 777, 19999};
  struct Case { std::string ext; veska::SampleFormat format; int channels; } cases[] = {
      {"wav", veska::SampleFormat::Pcm16, 2},  {"wav", veska::SampleFormat::Pcm24, 1},
      {"aiff", veska::SampleFormat::Pcm16, 1}, {"aiff", veska::SampleFormat::Pcm24, 2},
      {"flac", veska::SampleFormat::Pcm16, 1}, {"flac", veska::SampleFormat::Pcm24, 2},
      {"wav", veska::SampleFormat::Float32, 2},
  };
  for (const auto& c : cases) {
    // withZero is copied before the NaNs go in, giving the reference that shows exactly which
    // samples may change.
    AudioBuffer withNaN = Ramp(c.channels, 20000, 48000, 0.9f), withZero = withNaN;
    for (int i : nanAt) {
      // NaNs go only into the last channel, at its first sample, a middle one and its last (19999
      // of 20000).
      withNaN.channels.back()[i] = std::nanf("");
      withZero.channels.back()[i] = 0.0f;
    }
    const std::string what = c.ext + " " + std::to_string(static_cast<int>(c.format));
    const std::string nanPath = dir / ("nan." + c.ext), zeroPath = dir / ("zero." + c.ext);
    testing::internal::CaptureStderr();
    const std::string msg = ErrorOf([&] { veska::WriteAudioFile(nanPath, withNaN, c.format); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(msg, "") << what;
    if (c.format == veska::SampleFormat::Float32) {
      EXPECT_EQ(err, "") << what;
      const AudioBuffer back = veska::ReadAudioFile(nanPath, 2);
      for (int i : nanAt) EXPECT_TRUE(std::isnan(back.channels.back()[i])) << what << " " << i;
      continue;
    }
    // A single line reports all three NaNs by count, not one line per sample.
    EXPECT_EQ(err, "veska: " + nanPath + ": 3 samples were NaN (not a number), written as 0: an integer format holds no NaN\n")
        << what;
    veska::WriteAudioFile(zeroPath, withZero, c.format);
    // Identical bytes show that the NaNs became 0 and that every other sample was written exactly
    // as without them.
    EXPECT_TRUE(Bytes(nanPath) == Bytes(zeroPath)) << what;
  }
  // Infinities of both signs, which sum to NaN, are clipped as before and are no NaN.
  AudioBuffer infinite = Ramp(1, 1000, 48000, 0.9f);
  infinite.channels[0][10] = INFINITY;
  infinite.channels[0][11] = -INFINITY;
  testing::internal::CaptureStderr();
  veska::WriteAudioFile(dir / "inf.wav", infinite, veska::SampleFormat::Pcm16);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const AudioBuffer back = veska::ReadAudioFile(dir / "inf.wav", 1);
  // +inf clips to the largest 16-bit code, 32767, read back as 32767/32768; -inf clips to -32768,
  // which reads back as -1 exactly.
  EXPECT_EQ(back.channels[0][10], 32767.0f / 32768.0f);
  EXPECT_EQ(back.channels[0][11], -1.0f);
}

// RMS over the seconds [from, to), with indices truncated from seconds × rate. It needs to > from,
// or the division is by zero.
double Rms(const std::vector<float>& x, double from, double to, double rate) {
  double sum = 0;
  const size_t a = static_cast<size_t>(from * rate), b = static_cast<size_t>(to * rate);
  for (size_t i = a; i < b; ++i) sum += double(x[i]) * x[i];
  return std::sqrt(sum / double(b - a));
}

TEST(DefaultSignal, EightDeterministicSecondsWithQuietAndLoudSections) {
  for (double rate : {8000.0, 44100.0, 48000.0, 192000.0, 384000.0}) {
    const AudioBuffer a = veska::MakeDefaultSignal(rate);
    ASSERT_EQ(a.NumChannels(), 2);
    // Each listed rate times 8 is a whole number, so the frame count is exact.
    ASSERT_EQ(a.NumFrames(), static_cast<int64_t>(8 * rate));
    EXPECT_EQ(a.sampleRate, rate);
    float peak = 0;
    for (const auto& ch : a.channels)
      for (float v : ch) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::fmax(peak, std::fabs(v));
      }
    // The peak sits at -1 dBFS, 10^(-1/20) ≈ 0.891.
    EXPECT_NEAR(peak, std::pow(10.0, -1.0 / 20), 1e-6) << rate;
    EXPECT_NE(a.channels[0], a.channels[1]);  // really stereo
    // Seconds 0–4 are the normal section, 4–6 quiet and 6–8 loud. A ratio of 1.6 is about 4.1 dB.
    const double normal = Rms(a.channels[0], 0, 4, rate), quiet = Rms(a.channels[0], 4, 6, rate),
                 loud = Rms(a.channels[0], 6, 8, rate);
    EXPECT_GT(normal, 1.6 * quiet) << rate;
    EXPECT_GT(loud, 1.6 * normal) << rate;
  }
  // Two calls give identical samples, so the signal is deterministic.
  EXPECT_EQ(veska::MakeDefaultSignal(48000).channels, veska::MakeDefaultSignal(48000).channels);
  // A rate of 100 is refused with a runtime_error.
  EXPECT_NE(ErrorOf([] { veska::MakeDefaultSignal(100); }), "");
}

// The input mixes a comment line, an inline comment, a blank line, leading spaces, CRLF, exponent
// notation and a lower-case name.
TEST(Automation, ParsesLinesCommentsAndSortsByTime) {
  const auto events = veska::ParseAutomation(
      "# drive it\n"
      "2.5 Input 20   # louder\n"
      "\n"
      "  0 Mix 50\r\n"
      "2.5 Output -3\n"
      "1e-1 hpf 100\n",
      "auto.txt");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "Mix");
  EXPECT_EQ(events[0].line, 4);
  EXPECT_EQ(events[1].seconds, 0.1);
  // The sort is stable: at 2.5 s Input, read first, stays ahead of Output.
  EXPECT_EQ(events[2].name, "Input");  // equal times keep file order
  EXPECT_EQ(events[2].value, 20.0);
  EXPECT_EQ(events[3].name, "Output");
  EXPECT_EQ(events[3].value, -3.0);
}

TEST(Automation, MalformedLinesNameFileAndLine) {
  // A trailing tab adds no field. Times must be finite and ≥ 0, and values must be finite numbers
  // with no unit attached.
  struct Case { const char* text; const char* message; } cases[] = {
      {"1 Input\n", "a.txt:1: expected 'SECONDS NAME VALUE', found 2 fields"},
      {"# c\n1 Input\t\n", "a.txt:2: expected 'SECONDS NAME VALUE', found 2 fields"},
      {"x Input 3\n", "a.txt:1: time 'x' is not a number of seconds ≥ 0"},
      {"-1 Input 3\n", "a.txt:1: time '-1' is not a number of seconds ≥ 0"},
      {"nan Input 3\n", "a.txt:1: time 'nan' is not a number of seconds ≥ 0"},
      {"\n\n1 Input 3dB\n", "a.txt:3: value '3dB' for Input is not a number"},
      {"1 Input inf\n", "a.txt:1: value 'inf' for Input is not a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { veska::ParseAutomation(c.text, "a.txt"); }), c.message);
  EXPECT_EQ(ErrorOf([] { veska::ReadAutomationFile("/nonexistent/a.txt"); }),
            "/nonexistent/a.txt: cannot open: No such file or directory");
}

TEST(BlockList, SizesAndErrors) {
  EXPECT_EQ(veska::ParseBlockList("512"), std::vector<int32_t>{512});
  EXPECT_EQ(veska::ParseBlockList("1,7,65536"), (std::vector<int32_t>{1, 7, 65536}));
  // Every bad list gets a message starting with "--block: '" and stating the range 1..65536. Zero,
  // out-of-range sizes, fractions and empty items are all refused.
  for (const char* bad : {"0", "65537", "-4", "1.5", "abc", "", "64,", ",64", "64,,2", "nan"}) {
    const std::string msg = ErrorOf([&] { veska::ParseBlockList(bad); });
    EXPECT_EQ(msg.rfind("--block: '", 0), 0u) << bad;
    EXPECT_NE(msg.find("from 1 to 65536"), std::string::npos) << bad;
  }
}

}  // namespace
