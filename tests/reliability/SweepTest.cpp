// What the strictest validators do to a plug-in: every rate, block size, channel layout,
// side-chain, oversampling and power setting, on hostile and ordinary signals, into output
// buffers pre-filled with a NaN sentinel, with every render call on a render thread checked for
// allocations, locks, waits and system calls.
#include <algorithm>
#include <sstream>

#include "Reliability.h"

namespace rel {
namespace {

// kNumSignals counts the signals and bounds the loop over them; kSignalNames follows the same
// order.
enum Signal { kNoise, kSilence, kFullScale, kDC, kImpulse, kNumSignals };
const char* const kSignalNames[] = {"noise", "silence", "full scale", "DC", "impulse"};

float SignalSample(Signal s, int64_t frame, int channel, th::Noise& noise, double rate) {
  switch (s) {
    case kNoise: return float(noise.Uniform());
    case kSilence: return 0.f;
    case kFullScale: {
      // A full-scale square near 1 kHz, the two channels in opposite phase.
      int64_t half = std::max<int64_t>(1, int64_t(rate / 2000.0));
      float v = (frame / half) % 2 == 0 ? 1.f : -1.f;
      return channel == 1 ? -v : v;
    }
    case kDC: return 0.5f;
    // Frame restarts at 0 for each signal in RunCase, so every signal run begins with exactly one
    // impulse.
    case kImpulse: return frame == 0 ? 1.f : 0.f;
    default: return 0.f;
  }
}

// channels serves as both the input and the output count. sidechain is 0 or 1: it sets the
// side-chain parameter and decides whether a side-chain buffer is passed to Render.
struct Layout {
  int channels;
  int sidechain;
};

// Totals gathered over every case. Render-thread events are split between ordinary blocks (events)
// and each instance's first block over 512 frames (growthEvents).
struct SweepTotals {
  OutputCounts out;
  uint64_t renderCalls = 0, failedCalls = 0;
  rt::Counts events, growthEvents;
  std::vector<std::string> firstFaults;
};

// The maximum block given to Prepare in every case; it is also the largest size swept, so no block
// exceeds what was prepared.
constexpr int kMaxBlock = 16384;

// One instance through every signal at one block size, on the render thread.
void RunCase(th::Plugin& plugin, rt::RenderThread& render, double rate, Layout layout, bool oversampling,
             bool power, int block, SweepTotals& totals) {
  auto inst = plugin.Create();
  ASSERT_TRUE(inst) << plugin.Error();
  ASSERT_EQ(inst->Prepare(rate, kMaxBlock, layout.channels, layout.sidechain, layout.channels), AAX_SUCCESS);
  ASSERT_EQ(inst->SetValue(kOversampling, oversampling ? 1 : 0), AAX_SUCCESS);
  ASSERT_EQ(inst->SetValue(kPower, power ? 1 : 0), AAX_SUCCESS);
  ASSERT_EQ(inst->SetValue(kSidechain, layout.sidechain ? 1 : 0), AAX_SUCCESS);

  // Block size 0 still needs a buffer to point at, so capacity is at least 1.
  const int capacity = std::max(block, 1);
  // Guarded buffers, so writes beyond the frame count and changes to the inputs can be detected.
  std::vector<GuardedBuffer> in(size_t(layout.channels), GuardedBuffer(capacity));
  std::vector<GuardedBuffer> inCopy(size_t(layout.channels), GuardedBuffer(capacity));
  std::vector<GuardedBuffer> out(size_t(layout.channels), GuardedBuffer(capacity));
  GuardedBuffer side(capacity), sideCopy(capacity);
  std::vector<const float*> inPtr;
  std::vector<float*> outPtr;
  for (auto& b : in) inPtr.push_back(b.data());
  for (auto& b : out) outPtr.push_back(b.data());

  // Two blocks at least, and some 2048 frames of every signal.
  const int blocks = block == 0 ? 3 : std::max(2, (2048 + block - 1) / block);
  bool grown = false;
  render.Run([&] {
    // The seed depends on rate and block, so cases differ from one another while a rerun of one
    // case draws the same noise.
    th::Noise noise(uint64_t(rate) * 131 + uint64_t(block));
    for (int s = 0; s < kNumSignals; ++s) {
      int64_t frame = 0;
      for (int b = 0; b < blocks; ++b) {
        for (int c = 0; c < layout.channels; ++c) {
          // The whole buffer is set to the sentinel before this block's frames are written, so the
          // copy taken next holds exactly what Render receives.
          in[c].FillSentinel();
          for (int i = 0; i < block; ++i) in[c].data()[i] = SignalSample(Signal(s), frame + i, c, noise, rate);
          // Copy of the input, guards included, compared after the render to catch any write into
          // an input buffer.
          inCopy[c] = in[c];
          // Outputs start as the sentinel, so CountOutput can tell which frames the render left
          // unwritten.
          out[c].FillSentinel();
        }
        side.FillSentinel();
        // The side-chain buffer is filled and checked even when nullptr is passed in its place;
        // for noise this also takes draws from the generator.
        for (int i = 0; i < block; ++i) side.data()[i] = SignalSample(Signal(s), frame + i, 0, noise, rate);
        sideCopy = side;

        // The first block longer than the framework's starting block size takes its growth
        // road: counted apart.
        const bool growth = !grown && block > 512;
        grown = grown || growth;
        // The difference between the snapshots credits this render call with the events counted
        // during its Section.
        rt::Counts before = rt::Snapshot();
        AAX_Result r;
        {
          rt::Section section;
          r = inst->Render(inPtr.data(), layout.sidechain ? side.data() : nullptr, outPtr.data(), block);
        }
        rt::Counts delta = rt::Snapshot() - before;
        (growth ? totals.growthEvents : totals.events) = (growth ? totals.growthEvents : totals.events) + delta;

        OutputCounts counts;
        counts.frames = uint64_t(block);
        for (int c = 0; c < layout.channels; ++c) {
          CountOutput(out[c], block, counts);
          // Compares capacity + 2 * kGuard floats, starting kGuard before the data, so a write
          // anywhere in the guarded span counts as a changed input.
          counts.changedInputs += uint64_t(std::memcmp(in[c].data() - GuardedBuffer::kGuard,
                                                       inCopy[c].data() - GuardedBuffer::kGuard,
                                                       sizeof(float) * size_t(capacity + 2 * GuardedBuffer::kGuard)) != 0);
        }
        counts.changedInputs += uint64_t(std::memcmp(side.data() - GuardedBuffer::kGuard, sideCopy.data() - GuardedBuffer::kGuard,
                                                     sizeof(float) * size_t(capacity + 2 * GuardedBuffer::kGuard)) != 0);
        ++totals.renderCalls;
        if (r != AAX_SUCCESS) ++totals.failedCalls;
        // A block is reported for bad output, a failed result or any render-thread event; only the
        // first eight reports are kept.
        if ((counts.Faults() || r != AAX_SUCCESS || delta.total()) && totals.firstFaults.size() < 8) {
          std::ostringstream what;
          what << rate << " Hz, block " << block << ", " << (layout.channels == 1 ? "mono" : "stereo")
               << (layout.sidechain ? " + side-chain" : "") << ", oversampling " << oversampling << ", power "
               << power << ", " << kSignalNames[s] << ", block #" << b << ": result " << r << ", non-finite "
               << counts.nonFinite << ", subnormal " << counts.subnormal << ", unwritten " << counts.unwritten
               << ", past end " << counts.pastEnd << ", changed inputs " << counts.changedInputs << "; "
               << delta.Describe();
          totals.firstFaults.push_back(what.str());
        }
        totals.out.Add(counts);
        // Advances the signal's frame, so the square wave continues across blocks and the impulse
        // appears only in block 0.
        frame += block;
      }
    }
  });
}

TEST(ValidatorSweep, EveryRateBlockLayoutAndSettingGivesCleanOutputOnAQuietRenderThread) {
  th::Plugin& plugin = LoadedPlugin();
  ASSERT_TRUE(plugin.Ok()) << plugin.Error();
  // When this is false, render-thread event totals are neither reported nor asserted.
  const bool checked = RtChecked();

  std::vector<double> rates = {8000, 11025, 16000, 22050, 32000, 44100, 45678.901, 48000,
                               88200, 96000, 176400, 192000, 384000};
  std::vector<int> blocks = {0, 1, 7, 17, 64, 137, 512, 513, 2027, 4096, 16384};
  // The reduced run has 5 rates x 5 blocks x 4 layouts x 2 x 2 = 400 cases, against 13 x 11 x 16 =
  // 2288 in the full run.
  if (!Full()) {
    rates = {8000, 22050, 45678.901, 96000, 384000};
    blocks = {0, 1, 17, 513, 4096};
  }
  const Layout layouts[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}};

  // One render thread serves every case; each case runs all its signals inside one Run.
  rt::RenderThread render;
  rt::Clear();
  SweepTotals totals;
  int cases = 0;
  for (double rate : rates)
    for (const Layout& layout : layouts)
      for (bool oversampling : {false, true})
        for (bool power : {false, true})
          for (int block : blocks) {
            RunCase(plugin, render, rate, layout, oversampling, power, block, totals);
            ++cases;
          }

  REL_FIGURE("sweep: %d cases (%zu rates x %zu block sizes x 4 layouts x oversampling x power), %d signals, "
             "%llu render calls, %llu frames%s",
             cases, rates.size(), blocks.size(), int(kNumSignals), (unsigned long long)totals.renderCalls,
             (unsigned long long)totals.out.frames, Full() ? "" : " (reduced sizes; VESKA_RELIABILITY_FULL=1 for all)");
  REL_FIGURE("sweep outputs: non-finite %llu, subnormal %llu, unwritten %llu, written past the frame count %llu, "
             "changed input buffers %llu, failed render calls %llu",
             (unsigned long long)totals.out.nonFinite, (unsigned long long)totals.out.subnormal,
             (unsigned long long)totals.out.unwritten, (unsigned long long)totals.out.pastEnd,
             (unsigned long long)totals.out.changedInputs, (unsigned long long)totals.failedCalls);
  if (checked) {
    REL_FIGURE("sweep render thread: %s", totals.events.Describe().c_str());
    REL_FIGURE("sweep render thread, first block beyond 512 frames: %s", totals.growthEvents.Describe().c_str());
  }
  std::string faults;
  for (const std::string& f : totals.firstFaults) faults += "  " + f + "\n";
  // Each assertion carries the list of up to eight faulty blocks, so a failure shows concrete
  // cases.
  EXPECT_EQ(totals.out.Faults(), 0u) << faults;
  EXPECT_EQ(totals.failedCalls, 0u) << faults;
  if (checked) {
    EXPECT_EQ(totals.events.total(), 0u) << faults << rt::Report();
    EXPECT_EQ(totals.growthEvents.total(), 0u) << faults << rt::Report();
  }
}

}  // namespace
}  // namespace rel
