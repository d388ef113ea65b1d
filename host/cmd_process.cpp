// `veska process IN OUT [options]` (or `--demo OUT`): runs audio through the plug-in block by
// block as a workstation does, through the entry points only, and writes the result.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Automation.h"
#include "Commands.h"
#include "DefaultSignal.h"
#include "FileUtil.h"
#include "HostError.h"
#include "Messages.h"
#include "ParamArgs.h"

namespace veska {

namespace {

const char* const kUsage =
    "usage: veska process IN OUT [options]\n"
    "       veska process --demo OUT [options]\n"
    "  IN                      audio file (mono or stereo)\n"
    "  --demo                  process 8 s of built-in drums and bass instead (OUT alone does too,\n"
    "                          unless OUT exists: a lone existing file is never replaced)\n"
    "  OUT                     the processed audio; .wav (or no extension), .aif, .aiff, .flac or .ogg\n"
    "  --set NAME=VALUE        a parameter in its own units, before the first block (repeatable)\n"
    "  --automate FILE         lines 'SECONDS NAME VALUE', applied at the first block boundary at or after SECONDS\n"
    "                          (NAME is everything between the two numbers, so it may hold blanks)\n"
    "  --sidechain FILE        its first channel feeds the side-chain input (same rate as IN)\n"
    "  --block N[,N...]        frames per render call, used in turn, the last repeating (default 512)\n"
    "  --state-in FILE         restore this state chunk before the first block\n"
    "  --state-out FILE        save the state chunk after the last block\n"
    "  --meter FILE            CSV 'block,seconds,meter,latency', one line after each block: the block's\n"
    "                          number from 0, the audio time at its end in seconds, the needle's gain\n"
    "                          (linear: 1 is no reduction, 0.5 is 6 dB; 0 while processing is off)\n"
    "                          and the latency the plug-in reported, in samples\n"
    "  --raw                   write the outputs as they come, without latency compensation\n"
    "  --format F              pcm16, pcm24 or float within OUT's container (default float;\n"
    "                          FLAC pcm24; Ogg is Vorbis and takes none)\n"
    "  --rate HZ               sample rate of the built-in signal (default 48000)\n"
    "  --quiet                 no progress and no summary on standard error\n"
    "  --plugin PATH           the plug-in library to load\n";

struct Options {
  std::vector<std::string> positional;
  std::vector<std::string> sets;
  std::string automatePath, sidechainPath, statePathIn, statePathOut, meterPath, pluginOption;
  std::string blockText = "512";
  std::string formatText;
  std::string rateText;
  bool demo = false;
  bool raw = false;
  bool quiet = false;
};

// Frames held in memory at a time: large enough for few file calls, small enough to stay in cache.
constexpr int64_t kStreamFrames = 16384;

std::string Seconds(double s) {
  char text[32];
  snprintf(text, sizeof text, "%.3f", s);
  return text;
}

// Shows how far the run is, at most a few times a second, on a terminal only.
class Progress {
 public:
  Progress(bool enabled, int64_t total) : mEnabled(enabled), mTotal(total) {}
  void Update(int64_t done) {
    if (!mEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - mLast < std::chrono::milliseconds(200)) return;
    mLast = now;
    fprintf(stderr, "\rveska process: %3d%%", mTotal > 0 ? static_cast<int>(100 * done / mTotal) : 100);
    fflush(stderr);
    mShown = true;
  }
  void Clear() {
    if (mShown) fputs("\r\033[K", stderr);
    mShown = false;
  }

 private:
  bool mEnabled;
  int64_t mTotal;
  bool mShown = false;
  std::chrono::steady_clock::time_point mLast{};
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--set") o.sets.push_back(OptionValue(argc, argv, i));
    else if (a == "--automate") o.automatePath = OptionValue(argc, argv, i);
    else if (a == "--sidechain") o.sidechainPath = OptionValue(argc, argv, i);
    else if (a == "--block") o.blockText = OptionValue(argc, argv, i);
    else if (a == "--state-in") o.statePathIn = OptionValue(argc, argv, i);
    else if (a == "--state-out") o.statePathOut = OptionValue(argc, argv, i);
    else if (a == "--meter") o.meterPath = OptionValue(argc, argv, i);
    else if (a == "--format") o.formatText = OptionValue(argc, argv, i);
    else if (a == "--rate") o.rateText = OptionValue(argc, argv, i);
    else if (a == "--plugin") o.pluginOption = OptionValue(argc, argv, i);
    else if (a == "--raw") o.raw = true;
    else if (a == "--demo") o.demo = true;
    else if (a == "--quiet") o.quiet = true;
    else if (a.size() > 1 && a[0] == '-') throw HostError("unknown option " + Quoted(a) + " (veska process --help)");
    else o.positional.push_back(a);
  }
  const char* const forms = "veska process IN OUT, or veska process --demo OUT for the built-in piece";
  if (o.positional.empty()) throw HostError(std::string("missing OUT (") + forms + ")");
  if (o.positional.size() > (o.demo ? 1u : 2u))
    throw HostError("too many files: " + Quoted(o.positional.back()) + " (" + forms + ")");
  // A lone file that exists is far more likely an input whose OUT was forgotten than a demo's
  // output to replace.
  struct stat st;
  if (o.positional.size() == 1 && !o.demo && lstat(o.positional[0].c_str(), &st) == 0)
    throw HostError(o.positional[0] + " exists and would be replaced by the built-in piece: " + forms);
  return o;
}

// The side-chain input is heard only while "Sidechain" is 1: a file given while it stays 0, or
// the switch turned on with no file (the detector then hears silence), is most likely a slip.
void NoteUnheardSidechain(const PluginInstance& instance, const std::vector<ParamAssignment>& events,
                          const std::string& sidechainPath) {
  const HostParameter& p = FindHostParameter(instance, "Sidechain", "Sidechain");
  double normalized = 0.0, value = 0.0;
  instance.Params()->GetParameterNormalizedValue(p.id.c_str(), &normalized);
  instance.Params()->GetParameterValueFromNormalized(p.id.c_str(), normalized, &value);
  bool everOn = value == 1.0;
  for (const ParamAssignment& e : events) everOn = everOn || (e.param == &p && e.arrives == 1.0);
  if (!sidechainPath.empty() && !everOn)
    Note("--sidechain " + sidechainPath + " is not heard: Sidechain is 0 for the whole run, so the detector hears the main input");
  else if (sidechainPath.empty() && everOn)
    Note("Sidechain is 1 but no --sidechain file is given: the detector hears silence while it is on");
}

}  // namespace

int RunProcess(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      fputs(kUsage, stdout);
      return 0;
    }
  }
  const Options opt = ParseOptions(argc, argv);
  const bool hasIn = opt.positional.size() == 2;
  const std::string inPath = hasIn ? opt.positional[0] : std::string();
  const std::string outPath = opt.positional.back();

  // Everything is read and checked before the plug-in sees a sample or a file is written.
  const std::vector<int32_t> blocks = ParseBlockList(opt.blockText);
  const SampleFormat format =
      opt.formatText.empty() ? SampleFormat::ContainerDefault : ParseSampleFormat(opt.formatText);
  OutputFileFormat(outPath, format);
  RefuseCollisions({{"IN", inPath}, {"--sidechain", opt.sidechainPath}, {"--automate", opt.automatePath},
                    {"--state-in", opt.statePathIn}},
                   {{"OUT", outPath}, {"--meter", opt.meterPath}, {"--state-out", opt.statePathOut}}, "--state-out",
                   "--state-in");
  double rate = 48000.0;
  if (!opt.rateText.empty()) {
    if (hasIn) throw HostError("--rate: only the built-in signal takes a rate; " + inPath + " has its own");
    if (!ParseFiniteDouble(opt.rateText, rate) || rate != std::floor(rate))
      throw HostError("--rate: " + Quoted(opt.rateText) + " is not a whole number of hertz");
  }
  // The audio streams through in pieces: read, rendered in place (each render call reads its
  // input block before it writes the output, as hosts rely on), written, so a long file costs
  // no more memory than a short one and the run touches each sample once.
  std::unique_ptr<AudioFileReader> reader;
  AudioBuffer builtIn;
  if (hasIn) {
    reader = std::make_unique<AudioFileReader>(inPath, 2);
    rate = reader->SampleRate();
    RequireSupportedRate(rate, inPath);
  } else {
    builtIn = MakeDefaultSignal(rate);
  }
  const int channels = hasIn ? reader->NumChannels() : builtIn.NumChannels();
  const int64_t statedFrames = hasIn ? reader->StatedFrames() : builtIn.NumFrames();

  std::unique_ptr<AudioFileReader> sidechainReader;
  if (!opt.sidechainPath.empty()) {
    sidechainReader = std::make_unique<AudioFileReader>(opt.sidechainPath, 0);
    if (sidechainReader->SampleRate() != rate)
      throw HostError(opt.sidechainPath + ": sample rate " + NumberText(sidechainReader->SampleRate()) +
                      " Hz differs from " + (hasIn ? inPath : std::string("the built-in signal")) + "'s " +
                      NumberText(rate) + " Hz");
  }
  const std::vector<AutomationEvent> automation =
      opt.automatePath.empty() ? std::vector<AutomationEvent>() : ReadAutomationFile(opt.automatePath);
  std::vector<uint8_t> stateIn;
  if (!opt.statePathIn.empty()) stateIn = ReadFileBytes(opt.statePathIn);

  PluginLibrary library(PluginPathOr(opt.pluginOption));
  PluginInstance instance(library, rate);
  std::vector<ParamAssignment> sets;
  for (const std::string& s : opt.sets) sets.push_back(ParseParamArg(instance, s, "--set " + Excerpt(s)));
  std::vector<ParamAssignment> events;
  for (const AutomationEvent& e : automation)
    events.push_back(ResolveParam(instance, e.name, e.value, opt.automatePath + ":" + std::to_string(e.line)));
  ParamNotes notes;
  for (const ParamAssignment& a : sets) notes.Add(a);
  for (size_t i = 0; i < events.size(); ++i)
    notes.Add(events[i], opt.automatePath + ":" + std::to_string(automation[i].line));

  AAX_SRenderSetup setup;
  setup.sampleRate = rate;
  setup.maxFrames = *std::max_element(blocks.begin(), blocks.end());
  setup.inputChannels = channels;
  setup.sidechainChannels = sidechainReader ? 1 : 0;
  setup.outputChannels = channels;
  instance.Prepare(setup);

  if (!opt.statePathIn.empty()) {
    const AAX_Result r = instance.SetChunk(stateIn);
    if (r != AAX_SUCCESS) throw HostError(opt.statePathIn + ": the plug-in refused the state: " + ResultText(r));
  }
  for (size_t i = 0; i < sets.size(); ++i) ApplyParam(instance, sets[i], "--set " + Excerpt(opt.sets[i]));
  NoteUnheardSidechain(instance, events, opt.sidechainPath);

  // Outputs go to temporary files, put into place together only after the whole run succeeded.
  AudioFileWriter writer(outPath, rate, channels, format);
  std::unique_ptr<AtomicFile> meterFile, stateFile;
  std::string meterText;
  if (!opt.meterPath.empty()) {
    meterFile = std::make_unique<AtomicFile>(opt.meterPath);
    meterText = "block,seconds,meter,latency\n";
  }
  if (!opt.statePathOut.empty()) stateFile = std::make_unique<AtomicFile>(opt.statePathOut);

  // The piece in memory: frames [0, filled) of each channel, of which [0, done) are rendered.
  const int64_t capacity = std::max<int64_t>(kStreamFrames, setup.maxFrames);
  std::vector<std::vector<float>> piece(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(capacity)));
  AudioWriteBehind behind(writer, channels, capacity);
  std::vector<float> sidechain(sidechainReader ? static_cast<size_t>(capacity) : 0);
  std::vector<float*> sidechainChannels(sidechainReader ? static_cast<size_t>(sidechainReader->NumChannels()) : 0);
  int64_t filled = 0, done = 0;
  int64_t frames = 0;  // input frames read so far
  int64_t builtInPos = 0;
  bool sidechainEnded = !sidechainReader;

  // Delay compensation as a workstation does it while the latency stays put: the first L output
  // frames are dropped and L more frames of silence go through the plug-in at the end. The
  // dropped frames are kept, so that the output can still be written raw if the latency changes.
  int64_t toDrop = 0;
  std::vector<std::vector<float>> dropped(static_cast<size_t>(channels));

  size_t nextEvent = 0, nextBlockSize = 0;
  int64_t blockIndex = 0, pos = 0;
  bool latencyConstant = true;
  int32_t firstLatency = 0, changedLatency = 0;
  double changeSeconds = 0.0;
  double lowestMeter = 0.0;
  bool anyMeter = false;
  Progress progress(!opt.quiet && isatty(STDERR_FILENO), statedFrames);

  auto writeRendered = [&] {
    int64_t from = 0;
    if (toDrop > 0) {
      from = std::min(toDrop, done);
      for (int c = 0; c < channels; ++c) {
        auto& d = dropped[static_cast<size_t>(c)];
        d.insert(d.end(), piece[static_cast<size_t>(c)].begin(), piece[static_cast<size_t>(c)].begin() + from);
      }
      toDrop -= from;
    }
    if (done > from) {
      const float* ptrs[2];
      for (int c = 0; c < channels; ++c) ptrs[c] = piece[static_cast<size_t>(c)].data() + from;
      behind.Write(ptrs, done - from);
    }
    for (int c = 0; c < channels; ++c) {
      auto& ch = piece[static_cast<size_t>(c)];
      std::copy(ch.begin() + done, ch.begin() + filled, ch.begin());
    }
    if (sidechainReader) std::copy(sidechain.begin() + done, sidechain.begin() + filled, sidechain.begin());
    filled -= done;
    done = 0;
    if (meterFile) {
      meterFile->Write(meterText.data(), meterText.size());
      meterText.clear();
    }
  };

  // Reads input after the unrendered rest of the piece; the side-chain follows frame for frame,
  // padded with silence. Returns false at the end of the input.
  auto readInput = [&] {
    float* ptrs[2];
    for (int c = 0; c < channels; ++c) ptrs[c] = piece[static_cast<size_t>(c)].data() + filled;
    int64_t got = 0;
    if (reader) {
      got = reader->Read(ptrs, capacity - filled);
    } else {
      got = std::min(capacity - filled, builtIn.NumFrames() - builtInPos);
      for (int c = 0; c < channels; ++c)
        std::copy_n(builtIn.channels[static_cast<size_t>(c)].begin() + builtInPos, got, ptrs[c]);
      builtInPos += got;
    }
    if (got == 0) return false;
    if (sidechainReader) {
      float* sc = sidechain.data() + filled;
      int64_t scGot = 0;
      if (!sidechainEnded) {
        sidechainChannels[0] = sc;
        scGot = sidechainReader->Read(sidechainChannels.data(), got);
        sidechainEnded = scGot < got;
      }
      std::fill(sc + scGot, sc + got, 0.0f);
    }
    filled += got;
    frames += got;
    return true;
  };

  // Renders until the source runs out; a block never crosses the source's end.
  auto renderSpan = [&](auto&& refill, bool applyAutomation) {
    bool more = true;
    for (;;) {
      const int64_t want = blocks[std::min(nextBlockSize, blocks.size() - 1)];
      if (filled - done < want && more) {
        writeRendered();
        while (more && filled < want) more = refill();
        // Fill the piece while the source lasts, so that reads and writes stay large.
        while (more && filled < capacity) more = refill();
      }
      if (filled == done) break;
      const int32_t size = static_cast<int32_t>(std::min(want, filled - done));
      if (nextBlockSize < blocks.size()) ++nextBlockSize;
      if (applyAutomation) {
        // The first block boundary at or after an event's time applies it.
        while (nextEvent < events.size() && automation[nextEvent].seconds <= static_cast<double>(pos) / rate) {
          ApplyParam(instance, events[nextEvent],
                     opt.automatePath + ":" + std::to_string(automation[nextEvent].line));
          ++nextEvent;
        }
      }
      float* ptrs[2];
      for (int c = 0; c < channels; ++c) ptrs[c] = piece[static_cast<size_t>(c)].data() + done;
      const float* sc = sidechainReader ? sidechain.data() + done : nullptr;
      double meter = 0.0;
      instance.Render(ptrs, sc, ptrs, size, &meter, 1);
      done += size;
      pos += size;
      const int32_t latency = instance.Controller().Latency();
      if (blockIndex == 0) {
        firstLatency = latency;
        if (!opt.raw && latency > 0) toDrop = latency;
      }
      if (latencyConstant && latency != firstLatency) {
        latencyConstant = false;
        changedLatency = latency;
        changeSeconds = static_cast<double>(pos) / rate;
      }
      // Deepest reduction from the blocks that processed audio (a passed-through block shows 0).
      if (meter > 0.0) {
        lowestMeter = anyMeter ? std::min(lowestMeter, meter) : meter;
        anyMeter = true;
      }
      if (meterFile) {
        char line[128];
        snprintf(line, sizeof line, "%lld,%.17g,%.17g,%d\n", static_cast<long long>(blockIndex),
                 static_cast<double>(pos) / rate, meter, latency);
        meterText += line;
      }
      ++blockIndex;
      progress.Update(pos);
    }
  };

  // The real-time figure counts the processing: reading, rendering and writing, not the set-up.
  const auto started = std::chrono::steady_clock::now();
  renderSpan(readInput, true);
  if (frames == 0) throw HostError(inPath + ": holds no audio frames");
  const bool compensate = !opt.raw && latencyConstant && firstLatency > 0;
  if (compensate) {
    int64_t tail = firstLatency;
    auto readSilence = [&] {
      const int64_t n = std::min(capacity - filled, tail);
      for (auto& ch : piece) std::fill_n(ch.begin() + filled, n, 0.0f);
      if (sidechainReader) std::fill_n(sidechain.begin() + filled, n, 0.0f);
      filled += n;
      tail -= n;
      return n > 0;
    };
    renderSpan(readSilence, false);
  }
  writeRendered();
  behind.Finish();
  progress.Clear();
  if (!opt.raw && !latencyConstant && !opt.quiet)
    fprintf(stderr,
            "veska process: the latency changed during the run (from %d to %d after %s s); writing the output raw\n",
            firstLatency, changedLatency, Seconds(changeSeconds).c_str());
  if (!compensate && !dropped[0].empty()) {
    const float* ptrs[2];
    for (int c = 0; c < channels; ++c) ptrs[c] = dropped[static_cast<size_t>(c)].data();
    writer.Prepend(ptrs, static_cast<int64_t>(dropped[0].size()));
  }
  writer.Finish();
  if (stateFile) {
    const std::vector<uint8_t> chunk = instance.GetChunk();
    stateFile->Write(chunk.data(), chunk.size());
  }
  CommitTogether({&writer.File(), meterFile.get(), stateFile.get()});
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  if (!opt.quiet) {
    const double reductionDb = anyMeter ? std::max(0.0, -20.0 * std::log10(lowestMeter)) : 0.0;
    const double seconds = static_cast<double>(frames) / rate;
    char summary[512];
    snprintf(summary, sizeof summary,
             "veska process: %lld frames, %s s, %.1fx real time, latency %d%s, deepest gain reduction %s -> %s\n",
             static_cast<long long>(frames), Seconds(seconds).c_str(), wall > 0 ? seconds / wall : 0.0,
             instance.Controller().Latency(),
             compensate ? " (compensated)" : (latencyConstant ? "" : " (changed; raw)"),
             anyMeter ? (NumberText(std::round(reductionDb * 100) / 100) + " dB").c_str() : "n/a (processing off)",
             outPath.c_str());
    fputs(summary, stderr);
  }
  return 0;
}

}  // namespace veska
