// The compressor as a host drives it: through the library's entry points and the render call.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OversamplingFir.h"
#include "ParamArgs.h"
#include "PluginHost.h"

namespace {

const std::string kPlugin = std::string(VESKA_BUILD_DIR) + "/Veska.aaxplugin";

veska::PluginLibrary& Library() {
  static veska::PluginLibrary library(kPlugin);
  return library;
}

struct Host {
  std::unique_ptr<veska::PluginInstance> inst;
  int channels;
  bool sidechain;
  double rate;
  Host(double fs, int ch, bool sc, int maxFrames = 512)
      : inst(std::make_unique<veska::PluginInstance>(Library(), fs)), channels(ch), sidechain(sc), rate(fs) {
    AAX_SRenderSetup setup;
    setup.sampleRate = fs;
    setup.maxFrames = maxFrames;
    setup.inputChannels = ch;
    setup.sidechainChannels = sc ? 1 : 0;
    setup.outputChannels = ch;
    inst->Prepare(setup);
  }
  void Set(const char* name, double value) {
    veska::ApplyParam(*inst, veska::ResolveParam(*inst, name, value, "test"), "test");
  }
  // Renders [pos, pos + n) of the given channels (side-chain last when connected) into out.
  double Render(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, size_t pos, int n) {
    const float* ins[2] = {in[0].data() + pos, in[channels - 1].data() + pos};
    float* outs[2] = {out[0].data() + pos, out[channels - 1].data() + pos};
    const float* sc = sidechain ? in[channels].data() + pos : nullptr;
    double meter = -1.0;
    inst->Render(ins, sc, outs, n, &meter, 1);
    return meter;
  }
};

std::vector<std::vector<float>> Signal(int channels, size_t n, double fs, unsigned seed, float level = 0.8f) {
  std::vector<std::vector<float>> x(static_cast<size_t>(channels), std::vector<float>(n));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int c = 0; c < channels; ++c)
    for (size_t i = 0; i < n; ++i) {
      const double t = i / fs;
      x[c][i] = level * static_cast<float>(0.6 * std::exp(-std::fmod(t, 0.2) * 25) * u(rng) +
                                           0.4 * std::sin(2 * 3.141592653589793 * (60 + 30 * c) * t));
    }
  return x;
}

TEST(RenderRoad, LatencyReportedOncePerChange) {
  Host host(48000, 2, false);
  auto in = Signal(2, 512, 48000, 1), out = in;
  auto& ctl = host.inst->Controller();
  const int before = ctl.LatencyReports();
  struct Step { const char* name; double value; int latency; int reports; } steps[] = {
      {"Oversampling", 1, kOversamplingLatency, 1}, {"Input", 10, kOversamplingLatency, 0}, {"Bypass", 0, 0, 1},
      {"Bypass", 1, kOversamplingLatency, 1},       {"Oversampling", 0, 0, 1},
  };
  for (const auto& s : steps) {
    host.Set(s.name, s.value);
    const int start = ctl.LatencyReports();
    for (int b = 0; b < 5; ++b) host.Render(in, out, 0, 512);
    EXPECT_EQ(ctl.Latency(), s.latency) << s.name << "=" << s.value;
    EXPECT_EQ(ctl.LatencyReports() - start, s.reports) << s.name << "=" << s.value;
  }
  EXPECT_EQ(ctl.LatencyReports() - before, 4);
}

// One bad sample (or an overflow inside the filters) must not silence the detector or poison the
// output for good: after the block that held it, everything is finite again.
TEST(RenderRoad, RecoversFromNonFiniteInput) {
  struct Case { const char* what; float value; int count; bool intoSidechain; double oversampling; int pos; } cases[] = {
      {"NaN", NAN, 1, false, 0, 100},         {"NaN", NAN, 1, false, 1, 100},
      {"+inf", INFINITY, 1, false, 0, 511},   {"-inf", -INFINITY, 1, false, 1, 0},
      {"overflow", FLT_MAX, 16, false, 0, 200}, {"overflow", FLT_MAX, 16, false, 1, 200},
      {"side-chain NaN", NAN, 1, true, 0, 300}, {"side-chain inf", INFINITY, 1, true, 1, 511},
  };
  int worstRecovery = 0;
  for (const auto& c : cases) {
    const size_t n = 512 * 200;
    auto in = Signal(3, n, 48000, 9);
    const size_t bad = 512 * 4 + static_cast<size_t>(c.pos);
    for (int k = 0; k < c.count; ++k) {
      const float v = (k % 2) ? -c.value : c.value;
      if (c.intoSidechain) in[2][bad + k] = v;
      else in[0][bad + k] = in[1][bad + k] = v;
    }
    auto out = in;
    Host host(48000, 2, true);
    host.Set("Input", 20);
    host.Set("Oversampling", c.oversampling);
    host.Set("Sidechain", c.intoSidechain ? 1 : 0);
    double meter = 0;
    size_t lastBadOut = 0;
    for (size_t pos = 0; pos < n; pos += 512) {
      meter = host.Render(in, out, pos, 512);
      for (size_t i = pos; i < pos + 512; ++i)
        if (!std::isfinite(out[0][i]) || !std::isfinite(out[1][i])) lastBadOut = i;
      if (pos == 512 * 10) {
        // Toggling oversampling must not bring a parked bad value back.
        host.Set("Oversampling", 1 - c.oversampling);
      } else if (pos == 512 * 12) {
        host.Set("Oversampling", c.oversampling);
      }
      ASSERT_TRUE(std::isfinite(meter)) << c.what << " block " << pos / 512;
    }
    const size_t lastBadIn = bad + static_cast<size_t>(c.count) - 1;
    ASSERT_LT(lastBadOut, (lastBadIn / 512 + 1) * 512) << c.what << ": output still not finite after its block";
    worstRecovery = std::max(worstRecovery, static_cast<int>(lastBadOut - lastBadIn));
    EXPECT_LT(meter, 0.9) << c.what << ": the detector no longer drives the gain";
  }
  RecordProperty("worst_recovery_samples", worstRecovery);
  EXPECT_LE(worstRecovery, 512 + 129);
}

// After a burst, silence decays towards zero: no sample the host receives is subnormal, at any
// rate (the render road flushes subnormals for the call). A burst just above the smallest normal
// float decays through the subnormal range within milliseconds, where a loud one takes seconds.
TEST(RenderRoad, NoSubnormalOutputAfterBurstAndSilence) {
  for (double fs : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                    192000.0, 384000.0}) {
    for (double os : {0.0, 1.0}) {
      Host host(fs, 2, false);
      host.Set("Oversampling", os);
      host.Set("Input", 10);
      // 20 ms of burst at about 1e-36, then 100 ms of silence.
      const size_t burst = static_cast<size_t>(fs / 50), total = burst + static_cast<size_t>(fs / 10);
      std::vector<std::vector<float>> in(2, std::vector<float>(total, 0.0f));
      auto quiet = Signal(2, burst, fs, 4, 1e-36f);
      std::copy(quiet[0].begin(), quiet[0].end(), in[0].begin());
      std::copy(quiet[1].begin(), quiet[1].end(), in[1].begin());
      auto out = in;
      for (size_t pos = 0; pos + 512 <= total; pos += 512) host.Render(in, out, pos, 512);
      size_t subnormals = 0;
      for (int c = 0; c < 2; ++c)
        for (float v : out[c]) subnormals += std::fpclassify(v) == FP_SUBNORMAL;
      EXPECT_EQ(subnormals, 0u) << fs << " Hz, oversampling " << os;
    }
  }
}

}  // namespace
