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
#include "StateFile.h"

namespace veska {

namespace {

const char* const kUsage =
    "usage: veska process IN OUT [options]\n"
    "       veska process --demo OUT [options]\n"
    "  IN                      audio file (mono or stereo); - is standard input\n"
    "  --demo                  process 8 s of built-in drums and bass instead (OUT alone does too,\n"
    "                          unless OUT exists: a lone existing file is never replaced)\n"
    "  OUT                     the processed audio; .wav (or no extension), .aif, .aiff, .flac or .ogg;\n"
    "                          - is standard output (WAV), written once the run has succeeded\n"
    "  --set NAME=VALUE        a parameter in its own units, before the first block (repeatable)\n"
    "  --automate FILE         lines 'SECONDS NAME VALUE', applied at the first block boundary at or after SECONDS\n"
    "                          (NAME is everything between the two numbers, so it may hold blanks)\n"
    "  --sidechain FILE        its first channel feeds the side-chain input (same rate as IN)\n"
    "  --block N[,N...]        frames per render call, used in turn, the last repeating (default 512)\n"
    "                          (a block above 512 frames, and each later one larger than all before\n"
    "                          it, makes the framework reset the processing first, as when a host\n"
    "                          sends more than it declared; after earlier blocks the reset is audible)\n"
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
  for (size_t i = 0; i < o.positional.size(); ++i)
    if (o.positional[i].empty())
      throw HostError(std::string(i + 1 == o.positional.size() ? "OUT" : "IN") + " needs a value, not an empty one");
  // A lone file that exists is far more likely an input whose OUT was forgotten than a demo's
  // output to replace.
  struct stat st;
  if (o.positional.size() == 1 && !o.demo && o.positional[0] != "-" && lstat(o.positional[0].c_str(), &st) == 0)
    throw HostError(o.positional[0] + " exists and would be replaced by the built-in piece: " + forms);
  return o;
}

// The side-chain input is heard only while "Sidechain" is 1: a file given while it stays 0, or
// the switch turned on with no file (the detector then hears silence), is most likely a slip.
void NoteUnheardSidechain(const PluginInstance& instance, const std::vector<ParamAssignment>& events,
                          const std::string& sidechainPath) {
  const HostParameter& p = FindHostParameter(instance, "Sidechain", "Sidechain");
  bool everOn = CurrentValue(instance, p) == 1.0;
  for (const ParamAssignment& e : events) everOn = everOn || (e.param == &p && e.arrives == 1.0);
  if (!sidechainPath.empty() && !everOn)
    Note("--sidechain " + sidechainPath + " is not heard: Sidechain is 0 for the whole run, so the detector hears the main input");
  else if (sidechainPath.empty() && everOn)
    Note("Sidechain is 1 but no --sidechain file is given: the detector hears silence while it is on");
}

// One run of `veska process`. The audio streams through in pieces: read, rendered in place (each
// render call reads its input block before it writes the output, as hosts rely on), written, so a
// long file costs no more memory than a short one and the run touches each sample once. The
// steps run in the order Run() gives; everything is read and checked before the plug-in sees a
// sample or a file is written, and the outputs go to temporaries that are put into place together
// only after the whole run succeeded.
class StreamingRender {
 public:
  explicit StreamingRender(const Options& opt)
      : mOpt(opt),
        mHasIn(opt.positional.size() == 2),
        mInPath(mHasIn ? opt.positional[0] : std::string()),
        mOutPath(opt.positional.back()) {}

  int Run() {
    AllocatingFor("the inputs", [&] { OpenInputs(); });
    AllocatingFor("the plug-in instance", [&] { PrepareInstance(); });
    AllocatingFor("the audio buffers", [&] { PrepareOutputs(); });
    // The real-time figure counts the processing: reading, rendering and writing, not the set-up.
    const auto started = std::chrono::steady_clock::now();
    AllocatingFor("the processing", [&] {
      RenderSpan(&StreamingRender::ReadInput, true);
      if (mFrames == 0) throw HostError(mInPath + ": holds no audio frames");
      mCompensate = !mOpt.raw && mLatencyConstant && mFirstLatency > 0;
      if (mCompensate) RenderTail();
      Commit();
    });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    NoteUnappliedAutomation();
    if (!mOpt.quiet) PrintSummary(wall);
    return 0;
  }

 private:
  // Reads and checks the options that name no parameter, and opens the audio and the files the
  // run reads.
  void OpenInputs() {
    RefuseSharedStandardStreams({{"IN", mInPath, true}, {"--sidechain", mOpt.sidechainPath, true},
                                 {"--automate", mOpt.automatePath}, {"--state-in", mOpt.statePathIn}},
                                {{"OUT", mOutPath}, {"--meter", mOpt.meterPath}, {"--state-out", mOpt.statePathOut}});
    mBlocks = ParseBlockList(mOpt.blockText);
    mFormat = mOpt.formatText.empty() ? SampleFormat::ContainerDefault : ParseSampleFormat(mOpt.formatText);
    OutputFileFormat(mOutPath, mFormat);
    RefuseOverwritingInputs();
    if (!mOpt.rateText.empty()) {
      if (mHasIn) throw HostError("--rate: only the built-in signal takes a rate; " + mInPath + " has its own");
      if (!ParseFiniteDouble(mOpt.rateText, mRate) || mRate != std::floor(mRate))
        throw HostError("--rate: " + Quoted(mOpt.rateText) + " is not a whole number of hertz");
    }
    if (mHasIn) {
      mReader = std::make_unique<AudioFileReader>(mInPath, 2);
      mRate = mReader->SampleRate();
      RequireSupportedRate(mRate, mInPath);
    } else {
      mBuiltIn = AllocatingFor("the built-in piece", [&] { return MakeDefaultSignal(mRate); });
    }
    mChannels = mHasIn ? mReader->NumChannels() : mBuiltIn.NumChannels();
    if (!mOpt.sidechainPath.empty()) {
      mSidechainReader = std::make_unique<AudioFileReader>(mOpt.sidechainPath, 0);
      if (mSidechainReader->SampleRate() != mRate)
        throw HostError(mOpt.sidechainPath + ": sample rate " + NumberText(mSidechainReader->SampleRate()) +
                        " Hz differs from " + (mHasIn ? mInPath : std::string("the built-in signal")) + "'s " +
                        NumberText(mRate) + " Hz");
    }
    if (!mOpt.automatePath.empty()) mAutomation = ReadAutomationFile(mOpt.automatePath);
    if (!mOpt.statePathIn.empty()) mStateIn = ReadStateFile(mOpt.statePathIn);
  }

  // Loads the plug-in, resolves every parameter the run sets, prepares the instance for the
  // largest block and gives it the state and the values it starts from.
  void PrepareInstance() {
    mLibrary = std::make_unique<PluginLibrary>(PluginPathOr(mOpt.pluginOption));
    mInstance = std::make_unique<PluginInstance>(*mLibrary, mRate);
    PluginInstance& instance = *mInstance;
    std::vector<ParamAssignment> sets;
    for (const std::string& s : mOpt.sets) sets.push_back(ParseParamArg(instance, s, "--set " + Excerpt(s)));
    for (const AutomationEvent& e : mAutomation)
      mEvents.push_back(ResolveParam(instance, e.name, e.value, AutomationWhere(e)));
    NoteSetValues(sets);
    ParamNotes notes;
    for (size_t i = 0; i < mEvents.size(); ++i) notes.Add(mEvents[i], AutomationWhere(mAutomation[i]));

    AAX_SRenderSetup setup;
    setup.sampleRate = mRate;
    setup.maxFrames = *std::max_element(mBlocks.begin(), mBlocks.end());
    setup.inputChannels = mChannels;
    setup.sidechainChannels = mSidechainReader ? 1 : 0;
    setup.outputChannels = mChannels;
    instance.Prepare(setup);
    mMaxFrames = setup.maxFrames;

    if (!mOpt.statePathIn.empty()) {
      NotePartialRestore(mOpt.statePathIn, mStateIn, instance);
      const AAX_Result r = instance.SetChunk(mStateIn);
      if (r != AAX_SUCCESS) throw HostError(mOpt.statePathIn + ": the plug-in refused the state: " + ResultText(r));
    }
    for (size_t i = 0; i < sets.size(); ++i) ApplyParam(instance, sets[i], "--set " + Excerpt(mOpt.sets[i]));
    NoteUnheardSidechain(instance, mEvents, mOpt.sidechainPath);
  }

  // No output may replace an input or another output: checked before anything runs, and again
  // once the inputs are open, when a descriptor's name (/proc/self/fd/3) that named nothing at
  // the start may have come to name one of them.
  void RefuseOverwritingInputs() const {
    RefuseCollisions(WithExecutedFiles({{"IN", AudioInputPath(mInPath)},
                                        {"--sidechain", AudioInputPath(mOpt.sidechainPath)},
                                        {"--automate", mOpt.automatePath}, {"--state-in", mOpt.statePathIn}},
                                       mOpt.pluginOption),
                     {{"OUT", OutputPath(mOutPath)}, {"--meter", OutputPath(mOpt.meterPath)},
                      {"--state-out", OutputPath(mOpt.statePathOut)}},
                     "--state-out", "--state-in");
  }

  // Opens the outputs as temporaries, the piece's buffers and the writer thread.
  void PrepareOutputs() {
    RefuseOverwritingInputs();
    mWriter = std::make_unique<AudioFileWriter>(mOutPath, mRate, mChannels, mFormat);
    if (!mOpt.meterPath.empty()) {
      mMeterFile = std::make_unique<AtomicFile>(mOpt.meterPath);
      mMeterText = "block,seconds,meter,latency\n";
    }
    if (!mOpt.statePathOut.empty()) mStateFile = std::make_unique<AtomicFile>(mOpt.statePathOut);

    mCapacity = std::max<int64_t>(kStreamFrames, mMaxFrames);
    mPiece.assign(static_cast<size_t>(mChannels), std::vector<float>(static_cast<size_t>(mCapacity)));
    mBehind = StartingThread("the thread that writes OUT",
                             [&] { return std::make_unique<AudioWriteBehind>(*mWriter, mChannels, mCapacity); });
    mSidechain.resize(mSidechainReader ? static_cast<size_t>(mCapacity) : 0);
    mSidechainChannels.resize(mSidechainReader ? static_cast<size_t>(mSidechainReader->NumChannels()) : 0);
    mSidechainEnded = !mSidechainReader;
    mDropped.resize(static_cast<size_t>(mChannels));
    const int64_t statedFrames = mHasIn ? mReader->StatedFrames() : mBuiltIn.NumFrames();
    mProgress = std::make_unique<Progress>(!mOpt.quiet && isatty(STDERR_FILENO), statedFrames);
  }

  std::string AutomationWhere(const AutomationEvent& e) const {
    return mOpt.automatePath + ":" + std::to_string(e.line);
  }

  // Reads input after the unrendered rest of the piece; the side-chain follows frame for frame,
  // padded with silence. Returns false at the end of the input.
  bool ReadInput() {
    float* ptrs[2];
    for (int c = 0; c < mChannels; ++c) ptrs[c] = mPiece[static_cast<size_t>(c)].data() + mFilled;
    int64_t got = 0;
    if (mReader) {
      got = mReader->Read(ptrs, mCapacity - mFilled);
    } else {
      got = std::min(mCapacity - mFilled, mBuiltIn.NumFrames() - mBuiltInPos);
      for (int c = 0; c < mChannels; ++c)
        std::copy_n(mBuiltIn.channels[static_cast<size_t>(c)].begin() + mBuiltInPos, got, ptrs[c]);
      mBuiltInPos += got;
    }
    if (got == 0) return false;
    if (mSidechainReader) {
      float* sc = mSidechain.data() + mFilled;
      int64_t scGot = 0;
      if (!mSidechainEnded) {
        mSidechainChannels[0] = sc;
        scGot = mSidechainReader->Read(mSidechainChannels.data(), got);
        mSidechainEnded = scGot < got;
      }
      std::fill(sc + scGot, sc + got, 0.0f);
    }
    mFilled += got;
    mFrames += got;
    return true;
  }

  // The compensation's tail: as many frames of silence as the latency, after the input.
  bool ReadSilence() {
    const int64_t n = std::min(mCapacity - mFilled, mTail);
    for (auto& ch : mPiece) std::fill_n(ch.begin() + mFilled, n, 0.0f);
    if (mSidechainReader) std::fill_n(mSidechain.begin() + mFilled, n, 0.0f);
    mFilled += n;
    mTail -= n;
    return n > 0;
  }

  // Renders until the source runs out; a block never crosses the source's end.
  void RenderSpan(bool (StreamingRender::*refill)(), bool applyAutomation) {
    bool more = true;
    for (;;) {
      const int64_t want = mBlocks[std::min(mNextBlockSize, mBlocks.size() - 1)];
      if (mFilled - mDone < want && more) {
        WriteRendered();
        while (more && mFilled < want) more = (this->*refill)();
        // Fill the piece while the source lasts, so that reads and writes stay large.
        while (more && mFilled < mCapacity) more = (this->*refill)();
      }
      if (mFilled == mDone) break;
      const int32_t size = static_cast<int32_t>(std::min(want, mFilled - mDone));
      if (mNextBlockSize < mBlocks.size()) ++mNextBlockSize;
      if (applyAutomation) {
        mLastBlockStart = mPos;
        ApplyDueAutomation();
      }
      RenderBlock(size);
    }
  }

  // The first block boundary at or after an event's time applies it.
  void ApplyDueAutomation() {
    while (mNextEvent < mEvents.size() &&
           mAutomation[mNextEvent].seconds <= static_cast<double>(mPos) / mRate) {
      ApplyParam(*mInstance, mEvents[mNextEvent], AutomationWhere(mAutomation[mNextEvent]));
      ++mNextEvent;
    }
  }

  // One render call on the next frames of the piece, and what it reports.
  void RenderBlock(int32_t size) {
    float* ptrs[2];
    for (int c = 0; c < mChannels; ++c) ptrs[c] = mPiece[static_cast<size_t>(c)].data() + mDone;
    const float* sc = mSidechainReader ? mSidechain.data() + mDone : nullptr;
    double meter = 0.0;
    mInstance->Render(ptrs, sc, ptrs, size, &meter, 1);
    mDone += size;
    mPos += size;
    const int32_t latency = mInstance->Controller().Latency();
    if (mBlockIndex == 0) {
      mFirstLatency = latency;
      if (!mOpt.raw && latency > 0) mToDrop = latency;
    }
    if (mLatencyConstant && latency != mFirstLatency) {
      mLatencyConstant = false;
      mChangedLatency = latency;
      mChangeSeconds = static_cast<double>(mPos) / mRate;
    }
    // Deepest reduction from the blocks that processed audio (a passed-through block shows 0).
    if (meter > 0.0) {
      mLowestMeter = mAnyMeter ? std::min(mLowestMeter, meter) : meter;
      mAnyMeter = true;
    }
    if (mMeterFile) {
      char line[128];
      snprintf(line, sizeof line, "%lld,%.17g,%.17g,%d\n", static_cast<long long>(mBlockIndex),
               static_cast<double>(mPos) / mRate, meter, latency);
      mMeterText += line;
    }
    ++mBlockIndex;
    mProgress->Update(mPos);
  }

  // Hands the rendered frames [0, done) to the writer (the first latency's worth kept aside
  // while compensating) and moves the unrendered rest to the front of the piece.
  void WriteRendered() {
    int64_t from = 0;
    if (mToDrop > 0) {
      from = std::min(mToDrop, mDone);
      for (int c = 0; c < mChannels; ++c) {
        auto& d = mDropped[static_cast<size_t>(c)];
        d.insert(d.end(), mPiece[static_cast<size_t>(c)].begin(), mPiece[static_cast<size_t>(c)].begin() + from);
      }
      mToDrop -= from;
    }
    if (mDone > from) {
      const float* ptrs[2];
      for (int c = 0; c < mChannels; ++c) ptrs[c] = mPiece[static_cast<size_t>(c)].data() + from;
      mBehind->Write(ptrs, mDone - from);
    }
    for (int c = 0; c < mChannels; ++c) {
      auto& ch = mPiece[static_cast<size_t>(c)];
      std::copy(ch.begin() + mDone, ch.begin() + mFilled, ch.begin());
    }
    if (mSidechainReader) std::copy(mSidechain.begin() + mDone, mSidechain.begin() + mFilled, mSidechain.begin());
    mFilled -= mDone;
    mDone = 0;
    if (mMeterFile) {
      mMeterFile->Write(mMeterText.data(), mMeterText.size());
      mMeterText.clear();
    }
  }

  // Delay compensation as a workstation does it while the latency stays put: the first L output
  // frames were dropped, and L more frames of silence go through the plug-in at the end.
  void RenderTail() {
    mTail = mFirstLatency;
    RenderSpan(&StreamingRender::ReadSilence, false);
  }

  // Writes the rest, completes every output and puts them into place together. When the output
  // is not compensated after all (the latency changed), the frames kept aside go back in front.
  void Commit() {
    WriteRendered();
    mBehind->Finish();
    mProgress->Clear();
    if (!mOpt.raw && !mLatencyConstant && !mOpt.quiet)
      fprintf(stderr,
              "veska process: the latency changed during the run (from %d to %d after %s s); writing the output raw\n",
              mFirstLatency, mChangedLatency, Seconds(mChangeSeconds).c_str());
    if (!mCompensate && !mDropped[0].empty()) {
      const float* ptrs[2];
      for (int c = 0; c < mChannels; ++c) ptrs[c] = mDropped[static_cast<size_t>(c)].data();
      mWriter->Prepend(ptrs, static_cast<int64_t>(mDropped[0].size()));
    }
    mWriter->Finish();
    if (mStateFile) {
      const std::vector<uint8_t> chunk = mInstance->GetChunk();
      mStateFile->Write(chunk.data(), chunk.size());
    }
    CommitTogether({&mWriter->File(), mMeterFile.get(), mStateFile.get()});
  }

  // Automation lines whose time no block boundary of the input reached (a line applies at the
  // first boundary at or after its time): one note, at the first of them in time.
  void NoteUnappliedAutomation() const {
    if (mNextEvent == mEvents.size()) return;
    const AutomationEvent& first = mAutomation[mNextEvent];
    const std::string source = !mHasIn ? "the built-in piece" : mInPath == "-" ? "standard input" : mInPath;
    const double end = static_cast<double>(mFrames) / mRate;
    const std::string when = NumberText(first.seconds) + " s is ";
    const std::string where =
        first.seconds >= end
            ? when + (first.seconds > end ? "past" : "at") + " the end of " + source + " (" + Seconds(end) + " s)"
            : when + "after the last block boundary of " + source + " (" +
                  Seconds(static_cast<double>(mLastBlockStart) / mRate) + " s of " + Seconds(end) + " s)";
    const size_t more = mEvents.size() - mNextEvent - 1;
    Note(AutomationWhere(first) + ": " + where + ": " +
         (more == 0 ? std::string("this line is not applied")
                    : "this line and " + std::to_string(more) + " more are not applied"));
  }

  void PrintSummary(double wall) {
    const double reductionDb = mAnyMeter ? std::max(0.0, -20.0 * std::log10(mLowestMeter)) : 0.0;
    const double seconds = static_cast<double>(mFrames) / mRate;
    char summary[512];
    snprintf(summary, sizeof summary,
             "veska process: %lld frames, %s s, %.1fx real time, latency %d%s, deepest gain reduction %s -> %s\n",
             static_cast<long long>(mFrames), Seconds(seconds).c_str(), wall > 0 ? seconds / wall : 0.0,
             mInstance->Controller().Latency(),
             mCompensate ? " (compensated)" : (mLatencyConstant ? "" : " (changed; raw)"),
             mAnyMeter ? (NumberText(std::round(reductionDb * 100) / 100) + " dB").c_str() : "n/a (processing off)",
             Printable(mOutPath).c_str());
    fputs(summary, stderr);
  }

  // What the command line asks for.
  const Options& mOpt;
  const bool mHasIn;
  const std::string mInPath, mOutPath;
  std::vector<int32_t> mBlocks;
  SampleFormat mFormat = SampleFormat::ContainerDefault;
  double mRate = 48000.0;

  // The inputs, and the plug-in driven through its entry points.
  std::unique_ptr<AudioFileReader> mReader;
  AudioBuffer mBuiltIn;
  int mChannels = 0;
  std::unique_ptr<AudioFileReader> mSidechainReader;
  std::vector<AutomationEvent> mAutomation;
  std::vector<uint8_t> mStateIn;
  std::unique_ptr<PluginLibrary> mLibrary;
  std::unique_ptr<PluginInstance> mInstance;
  std::vector<ParamAssignment> mEvents;  // mAutomation's lines, resolved
  int32_t mMaxFrames = 0;

  // The outputs, temporaries until Commit().
  std::unique_ptr<AudioFileWriter> mWriter;
  std::unique_ptr<AtomicFile> mMeterFile, mStateFile;
  std::string mMeterText;  // meter lines not yet written

  // The piece in memory: frames [0, mFilled) of each channel, of which [0, mDone) are rendered.
  int64_t mCapacity = 0;
  std::vector<std::vector<float>> mPiece;
  std::unique_ptr<AudioWriteBehind> mBehind;  // declared after mWriter: stops before it closes
  std::vector<float> mSidechain;
  std::vector<float*> mSidechainChannels;
  int64_t mFilled = 0, mDone = 0;
  int64_t mFrames = 0;  // input frames read so far
  int64_t mBuiltInPos = 0;
  bool mSidechainEnded = true;
  int64_t mTail = 0;  // silent frames still to render after the input

  // Delay compensation: the first latency's output frames are kept aside rather than written, so
  // that the output can still be written raw if the latency changes.
  int64_t mToDrop = 0;
  std::vector<std::vector<float>> mDropped;
  bool mCompensate = false;

  // Where the run is, and what the plug-in reported.
  size_t mNextEvent = 0, mNextBlockSize = 0;
  int64_t mBlockIndex = 0, mPos = 0;
  int64_t mLastBlockStart = 0;  // of the input's blocks, where automation applies
  bool mLatencyConstant = true;
  int32_t mFirstLatency = 0, mChangedLatency = 0;
  double mChangeSeconds = 0.0;
  double mLowestMeter = 0.0;
  bool mAnyMeter = false;
  std::unique_ptr<Progress> mProgress;
};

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
  return StreamingRender(opt).Run();
}

}  // namespace veska
