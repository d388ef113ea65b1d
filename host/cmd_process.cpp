// `veska process [IN] OUT [options]`: runs audio through the plug-in block by block as a
// workstation does, through the entry points only, and writes the result.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "Automation.h"
#include "Commands.h"
#include "DefaultSignal.h"
#include "FileUtil.h"
#include "HostError.h"
#include "ParamArgs.h"

namespace veska {

namespace {

const char* const kUsage =
    "usage: veska process [IN] OUT [options]\n"
    "  IN                      audio file (mono or stereo); without it, 8 s of built-in drums and bass\n"
    "  OUT                     the processed audio, a WAV file\n"
    "  --set NAME=VALUE        a parameter in its own units, before the first block (repeatable)\n"
    "  --automate FILE         lines 'SECONDS NAME VALUE', applied at the first block boundary at or after SECONDS\n"
    "  --sidechain FILE        its first channel feeds the side-chain input (same rate as IN)\n"
    "  --block N[,N...]        frames per render call, used in turn, the last repeating (default 512)\n"
    "  --state-in FILE         restore this state chunk before the first block\n"
    "  --state-out FILE        save the state chunk after the last block\n"
    "  --meter FILE            CSV of block, seconds, meter value and latency after each block\n"
    "  --raw                   write the outputs as they come, without latency compensation\n"
    "  --format F              pcm16, pcm24 or float (default float)\n"
    "  --rate HZ               sample rate of the built-in signal (default 48000)\n"
    "  --quiet                 no progress and no summary on standard error\n"
    "  --plugin PATH           the plug-in library to load\n";

struct Options {
  std::vector<std::string> positional;
  std::vector<std::string> sets;
  std::string automatePath, sidechainPath, statePathIn, statePathOut, meterPath, pluginOption;
  std::string blockText = "512";
  std::string formatText = "float";
  std::string rateText;
  bool raw = false;
  bool quiet = false;
};

struct MeterRow {
  int64_t block;
  double seconds;
  double meter;
  int32_t latency;
};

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
    else if (a == "--quiet") o.quiet = true;
    else if (a.size() > 1 && a[0] == '-') throw HostError("unknown option '" + a + "' (veska process --help)");
    else o.positional.push_back(a);
  }
  if (o.positional.empty()) throw HostError("missing OUT (veska process [IN] OUT [options])");
  if (o.positional.size() > 2)
    throw HostError("too many files: '" + o.positional[2] + "' (veska process [IN] OUT [options])");
  return o;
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
  const auto started = std::chrono::steady_clock::now();
  const Options opt = ParseOptions(argc, argv);
  const bool hasIn = opt.positional.size() == 2;
  const std::string inPath = hasIn ? opt.positional[0] : std::string();
  const std::string outPath = opt.positional.back();

  // Everything is read and checked before the plug-in sees a sample or a file is written.
  const std::vector<int32_t> blocks = ParseBlockList(opt.blockText);
  const SampleFormat format = ParseSampleFormat(opt.formatText);
  double rate = 48000.0;
  if (!opt.rateText.empty()) {
    if (hasIn) throw HostError("--rate: only the built-in signal takes a rate; " + inPath + " has its own");
    if (!ParseFiniteDouble(opt.rateText, rate) || rate != std::floor(rate))
      throw HostError("--rate: '" + opt.rateText + "' is not a whole number of hertz");
  }
  // Rendered in place: each render call reads its input block before it writes the output, as
  // hosts rely on, so one buffer serves both and the run touches no second copy of the audio.
  AudioBuffer in = hasIn ? ReadAudioFile(inPath, 2) : MakeDefaultSignal(rate);
  rate = in.sampleRate;
  const int channels = in.NumChannels();
  const int64_t frames = in.NumFrames();

  std::vector<float> sidechain;
  if (!opt.sidechainPath.empty()) {
    const AudioBuffer sc = ReadAudioFile(opt.sidechainPath, 0);
    if (sc.sampleRate != rate)
      throw HostError(opt.sidechainPath + ": sample rate " + NumberText(sc.sampleRate) + " Hz differs from " +
                      (hasIn ? inPath : std::string("the built-in signal")) + "'s " + NumberText(rate) + " Hz");
    sidechain = sc.channels[0];
    sidechain.resize(static_cast<size_t>(frames), 0.0f);  // padded with silence or cut to IN's length
  }
  const std::vector<AutomationEvent> automation =
      opt.automatePath.empty() ? std::vector<AutomationEvent>() : ReadAutomationFile(opt.automatePath);
  std::vector<uint8_t> stateIn;
  if (!opt.statePathIn.empty()) stateIn = ReadFileBytes(opt.statePathIn);

  PluginLibrary library(PluginPathOr(opt.pluginOption));
  PluginInstance instance(library, rate);
  std::vector<ParamAssignment> sets;
  for (const std::string& s : opt.sets) sets.push_back(ParseParamArg(instance, s, "--set " + s));
  std::vector<ParamAssignment> events;
  for (const AutomationEvent& e : automation)
    events.push_back(ResolveParam(instance, e.name, e.value, opt.automatePath + ":" + std::to_string(e.line)));

  AAX_SRenderSetup setup;
  setup.sampleRate = rate;
  setup.maxFrames = *std::max_element(blocks.begin(), blocks.end());
  setup.inputChannels = channels;
  setup.sidechainChannels = sidechain.empty() ? 0 : 1;
  setup.outputChannels = channels;
  instance.Prepare(setup);

  if (!opt.statePathIn.empty()) {
    const AAX_Result r = instance.SetChunk(stateIn);
    if (r != AAX_SUCCESS) throw HostError(opt.statePathIn + ": the plug-in refused the state: " + ResultText(r));
  }
  for (size_t i = 0; i < sets.size(); ++i) ApplyParam(instance, sets[i], "--set " + opt.sets[i]);

  std::vector<std::vector<float>>& out = in.channels;
  const std::vector<float> silence(static_cast<size_t>(setup.maxFrames), 0.0f);
  std::vector<MeterRow> meterRows;
  size_t nextEvent = 0, nextBlockSize = 0;
  int64_t blockIndex = 0;
  bool latencyConstant = true;
  int32_t firstLatency = 0, changedLatency = 0;
  double changeSeconds = 0.0;
  Progress progress(!opt.quiet && isatty(STDERR_FILENO), frames);

  // Renders output frames pos..end-1; input beyond IN's end is silence.
  auto renderSpan = [&](int64_t pos, int64_t end, bool applyAutomation) {
    while (pos < end) {
      const int32_t size = static_cast<int32_t>(
          std::min<int64_t>(blocks[std::min(nextBlockSize, blocks.size() - 1)], end - pos));
      if (nextBlockSize < blocks.size()) ++nextBlockSize;
      if (applyAutomation) {
        // The first block boundary at or after an event's time applies it.
        while (nextEvent < events.size() && automation[nextEvent].seconds <= static_cast<double>(pos) / rate) {
          ApplyParam(instance, events[nextEvent],
                     opt.automatePath + ":" + std::to_string(automation[nextEvent].line));
          ++nextEvent;
        }
      }
      const float* inPtrs[2];
      float* outPtrs[2];
      for (int c = 0; c < channels; ++c) {
        inPtrs[c] = pos < frames ? out[static_cast<size_t>(c)].data() + pos : silence.data();
        outPtrs[c] = out[static_cast<size_t>(c)].data() + pos;
      }
      const float* sc = sidechain.empty() ? nullptr : (pos < frames ? sidechain.data() + pos : silence.data());
      double meter = 0.0;
      instance.Render(inPtrs, sc, outPtrs, size, &meter, 1);
      pos += size;
      const int32_t latency = instance.Controller().Latency();
      if (blockIndex == 0) firstLatency = latency;
      if (latencyConstant && latency != firstLatency) {
        latencyConstant = false;
        changedLatency = latency;
        changeSeconds = static_cast<double>(pos) / rate;
      }
      meterRows.push_back({blockIndex++, static_cast<double>(pos) / rate, meter, latency});
      progress.Update(pos);
    }
  };

  renderSpan(0, frames, true);
  // Delay compensation as a workstation does it while the latency stays put: L more frames of
  // silence through the plug-in, and the first L output frames dropped.
  int64_t drop = 0;
  const bool compensate = !opt.raw && latencyConstant && firstLatency > 0;
  if (compensate) {
    drop = firstLatency;
    for (auto& ch : out) ch.resize(static_cast<size_t>(frames + drop));
    renderSpan(frames, frames + drop, false);
  }
  progress.Clear();
  if (!opt.raw && !latencyConstant && !opt.quiet)
    fprintf(stderr,
            "veska process: the latency changed during the run (from %d to %d after %s s); writing the output raw\n",
            firstLatency, changedLatency, Seconds(changeSeconds).c_str());

  for (auto& ch : out) ch.erase(ch.begin(), ch.begin() + drop);
  WriteAudioFile(outPath, in, format);

  if (!opt.statePathOut.empty()) {
    const std::vector<uint8_t> chunk = instance.GetChunk();
    WriteFileAtomically(opt.statePathOut, chunk.data(), chunk.size());
  }
  if (!opt.meterPath.empty()) {
    std::string csv = "block,seconds,meter,latency\n";
    char line[128];
    for (const MeterRow& r : meterRows) {
      snprintf(line, sizeof line, "%lld,%.17g,%.17g,%d\n", static_cast<long long>(r.block), r.seconds, r.meter,
               r.latency);
      csv += line;
    }
    WriteFileAtomically(opt.meterPath, csv.data(), csv.size());
  }

  if (!opt.quiet) {
    // Deepest reduction from the blocks that processed audio (a passed-through block shows 0).
    double lowest = 0.0;
    bool any = false;
    for (const MeterRow& r : meterRows)
      if (r.meter > 0.0) {
        lowest = any ? std::min(lowest, r.meter) : r.meter;
        any = true;
      }
    const double reductionDb = any ? std::max(0.0, -20.0 * std::log10(lowest)) : 0.0;
    const double seconds = static_cast<double>(frames) / rate;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char summary[512];
    snprintf(summary, sizeof summary,
             "veska process: %lld frames, %s s, %.1fx real time, latency %d%s, deepest gain reduction %s -> %s\n",
             static_cast<long long>(frames), Seconds(seconds).c_str(), wall > 0 ? seconds / wall : 0.0,
             instance.Controller().Latency(),
             compensate ? " (compensated)" : (latencyConstant ? "" : " (changed; raw)"),
             any ? (NumberText(std::round(reductionDb * 100) / 100) + " dB").c_str() : "n/a (processing off)",
             outPath.c_str());
    fputs(summary, stderr);
  }
  return 0;
}

}  // namespace veska
