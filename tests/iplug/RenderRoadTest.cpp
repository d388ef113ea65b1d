// The render road: from the host's float buffers to block processing and back.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "AllocHooks.h"
#include "IPlugAAX.h"
#include "PluginHost.h"

namespace {

// These are the SSE MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6) bits; the
// conversion test expects both set inside block processing and cleared again afterwards.
constexpr unsigned kFTZ = 0x8000, kDAZ = 0x0040;

// The layouts not listed here are refused: 1-2 and 2-1 have no entry, so the refusal test's {1, 0,
// 2} and {2, 0, 1} fail PrepareRender.
iplug::PluginConfig ProbeConfig() {
  iplug::PluginConfig c;
  c.paramCount = 1;
  c.channelIoSpec = "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2";
  c.pluginName = "Probe";
  c.uniqueId = static_cast<int32_t>(AAX_FourCC('P', 'r', 'b', '1'));
  return c;
}

// Records what block processing is handed; writes 10 + channel into each output.
class Probe : public iplug::IPlugAAX {
 public:
  Probe() : IPlugAAX(iplug::InstanceInfo{}, ProbeConfig()) {}

  // Latency is set only when it differs from the current one, so the bypass test sees exactly one
  // report to the host.
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) noexcept override {
    ++blocks;
    events.push_back('P');
    csr = _mm_getcsr();
    connectedOut = NChannelsConnected(iplug::kOutput);
    connectedIn = NChannelsConnected(iplug::kInput);
    // Four input pointers are read whatever is connected; the tests expect an unconnected slot to
    // read 0, and -1 marks an empty block.
    for (int c = 0; c < 4; ++c) firstIn[c] = nFrames > 0 ? inputs[c][0] : -1;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = passThrough ? inputs[c][i] : 10 + c;
    if (latencyToReport >= 0 && latencyToReport != GetLatency()) SetLatency(latencyToReport);
  }
  // Resets are also pushed into the event record, so their place among the 'P' entries shows which
  // block triggered them.
  void OnReset() noexcept override {
    ++resets;
    events.push_back('R');
  }

  int blocks = 0, resets = 0;
  std::vector<char> events;
  unsigned csr = 0;
  int connectedOut = -1, connectedIn = -1;
  double firstIn[4] = {};
  bool passThrough = false;
  int latencyToReport = -1;
};

struct Rig {
  veska::HostController controller;
  // The probe is freed through Uninitialize and Release in the destructor, never deleted directly.
  Probe* probe = new Probe;
  AAX_IACFEffectParameters* params = probe;
  // Initialize already resets the probe once, so the count starts at 1 before any Prepare.
  Rig() { params->Initialize(&controller); }
  ~Rig() {
    params->Uninitialize();
    params->Release();
  }
  AAX_Result Prepare(int mainIn, int side, int out, int maxFrames = 4096, double rate = 44100.0) {
    AAX_SRenderSetup s;
    s.sampleRate = rate;
    s.maxFrames = maxFrames;
    s.inputChannels = mainIn;
    s.sidechainChannels = side;
    s.outputChannels = out;
    return params->PrepareRender(&s);
  }
  // Renders n frames of constant inputs (1, 2 on the main channels, 3 on the side-chain).
  AAX_Result Render(int n, std::vector<std::vector<float>>* outs = nullptr) {
    // The buffers are one frame longer than the block and the outputs start at -1, so a write past
    // frame n-1 shows at index n.
    ins.assign(2, std::vector<float>(size_t(n) + 1));
    for (int c = 0; c < 2; ++c) std::fill(ins[c].begin(), ins[c].end(), float(c + 1));
    side.assign(size_t(n) + 1, 3.f);
    out.assign(2, std::vector<float>(size_t(n) + 1, -1.f));
    const float* inPtrs[2] = {ins[0].data(), ins[1].data()};
    float* outPtrs[2] = {out[0].data(), out[1].data()};
    AAX_SRenderBuffers b;
    b.inputs = inPtrs;
    b.sidechain = side.data();
    b.outputs = outPtrs;
    b.numFrames = n;
    AAX_Result r = params->Render(&b);
    if (outs) *outs = out;
    return r;
  }
  std::vector<std::vector<float>> ins, out;
  std::vector<float> side;
};

TEST(RenderRoad, ChannelsAttachedForEveryConfiguration) {
  struct Case {
    int mainIn, side, out;
    double l, r, sc;
  };
  // Each case gives the first sample of slots 0..2: with {1, 1, 2}, slot 0 reads 1, slot 1 reads 0
  // and the side-chain's 3 lands in slot 2, whatever the main count.
  const Case cases[] = {
      {1, 0, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 3}, {1, 1, 2, 1, 0, 3}, {2, 1, 1, 1, 2, 3},
      {2, 1, 2, 1, 2, 3}, {2, 0, 2, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mainIn << "." << c.side << "-" << c.out);
    Rig rig;
    ASSERT_EQ(rig.Prepare(c.mainIn, c.side, c.out), AAX_SUCCESS);
    EXPECT_EQ(rig.probe->GetSampleRate(), 44100.0);
    std::vector<std::vector<float>> out;
    ASSERT_EQ(rig.Render(64, &out), AAX_SUCCESS);
    EXPECT_EQ(rig.probe->firstIn[0], c.l);
    EXPECT_EQ(rig.probe->firstIn[1], c.r);
    EXPECT_EQ(rig.probe->firstIn[2], c.sc);
    EXPECT_EQ(rig.probe->firstIn[3], 0.0);
    EXPECT_EQ(rig.probe->connectedOut, c.out);
    // The side-chain counts as a connected input, so 2.1 reports 3.
    EXPECT_EQ(rig.probe->connectedIn, c.mainIn + c.side);
    EXPECT_EQ(out[0][0], 10.f);
    EXPECT_EQ(out[0][63], 10.f);
    EXPECT_EQ(out[0][64], -1.f) << "wrote past the block";
    // In mono, channel 1 is the framework's scratch: the host's second buffer stays untouched.
    EXPECT_EQ(out[1][0], c.out == 2 ? 11.f : -1.f);
  }
}

TEST(RenderRoad, RefusesWhatNoConfigurationOrSaneHostGives) {
  struct Case {
    int mainIn, side, out, maxFrames;
    double rate;
  };
  // The last three cases have a supported layout but a negative frame limit, a zero rate or a NaN
  // rate.
  const Case bad[] = {{1, 0, 2, 512, 48000}, {2, 0, 1, 512, 48000}, {3, 0, 2, 512, 48000}, {2, 2, 2, 512, 48000},
                      {0, 0, 1, 512, 48000}, {2, 0, 2, -1, 48000},  {2, 0, 2, 512, 0},      {2, 0, 2, 512, NAN}};
  for (const Case& c : bad) {
    Rig rig;
    EXPECT_EQ(rig.Prepare(c.mainIn, c.side, c.out, c.maxFrames, c.rate), AAX_ERROR_INVALID_ARGUMENT)
        << c.mainIn << "." << c.side << "-" << c.out << " max " << c.maxFrames << " rate " << c.rate;
  }
  Rig rig;
  // Rendering before any Prepare is refused.
  EXPECT_EQ(rig.Render(16), AAX_ERROR_NOT_INITIALIZED);
  ASSERT_EQ(rig.Prepare(2, 0, 2, 1024), AAX_SUCCESS);
  // More frames than the prepared 1024, and negative counts, are refused; zero frames succeeds and
  // still runs block processing once.
  EXPECT_EQ(rig.Render(1025), AAX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(rig.Render(-1), AAX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(rig.Render(0), AAX_SUCCESS);
  EXPECT_EQ(rig.probe->blocks, 1);
}

TEST(RenderRoad, LongerBlockResetsFirstAndRendersWithoutAllocating) {
  Rig rig;
  ASSERT_EQ(rig.probe->resets, 1);  // initialisation
  ASSERT_EQ(rig.Prepare(2, 1, 2, 4096), AAX_SUCCESS);
  EXPECT_EQ(rig.probe->resets, 2);
  rig.probe->events.clear();
  // Reserving 64 entries keeps the probe's own push_back from allocating inside the counted
  // region.
  rig.probe->events.reserve(64);  // the probe's own record must not count
  const int blocks[] = {512, 100, 513, 513, 200, 1024, 4096};
  for (int n : blocks) {
    // The buffers for this call are made outside the counted region.
    rig.ins.assign(2, std::vector<float>(size_t(n), 0.5f));
    rig.side.assign(size_t(n), 0.f);
    rig.out.assign(2, std::vector<float>(size_t(n)));
    const float* in[2] = {rig.ins[0].data(), rig.ins[1].data()};
    float* out[2] = {rig.out[0].data(), rig.out[1].data()};
    AAX_SRenderBuffers b;
    b.inputs = in;
    b.sidechain = rig.side.data();
    b.outputs = out;
    b.numFrames = n;
    // Only the Render call lies between the two readings of this thread's allocation count.
    const int64_t allocs = alloc_hooks::ThreadCount();
    ASSERT_EQ(rig.params->Render(&b), AAX_SUCCESS);
    EXPECT_EQ(alloc_hooks::ThreadCount(), allocs) << "block of " << n;
  }
  // A reset comes before each block longer than any before it: 512 P, 100 P, 513 RP, 513 P, 200 P,
  // 1024 RP, 4096 RP gives PPRPPPRPRP, even though Prepare allowed 4096.
  EXPECT_EQ(std::string(rig.probe->events.begin(), rig.probe->events.end()), "PPRPPPRPRP");
  EXPECT_EQ(rig.probe->GetBlockSize(), 4096);
}

TEST(RenderRoad, MasterBypassPassesThroughDelayedByTheReportedLatency) {
  Rig rig;
  ASSERT_EQ(rig.Prepare(2, 0, 2, 512), AAX_SUCCESS);
  // The latency is reported from inside the first block, so the host learns it before bypass
  // starts.
  rig.probe->latencyToReport = 64;
  auto ramp = [](int start, int n, int c) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = float((start + i) * (c ? -1 : 1));
    return v;
  };
  int t = 0;
  auto render = [&](int n) {
    std::vector<float> l = ramp(t, n, 0), r = ramp(t, n, 1), ol(static_cast<size_t>(n)), orr(static_cast<size_t>(n));
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    AAX_SRenderBuffers b;
    b.inputs = in;
    b.outputs = out;
    b.numFrames = n;
    EXPECT_EQ(rig.params->Render(&b), AAX_SUCCESS);
    t += n;
    return std::make_pair(ol, orr);
  };
  render(100);
  EXPECT_EQ(rig.probe->GetLatency(), 64);
  EXPECT_EQ(rig.controller.Latency(), 64);
  EXPECT_EQ(rig.controller.LatencyReports(), 1);

  // Under bypass the output is the input delayed by 64 frames: the 37-frame block starts at t =
  // 100, so its first left sample is 36.
  ASSERT_EQ(rig.params->SetParameterNormalizedValue("MasterBypassID", 1.0), AAX_SUCCESS);
  const int processed = rig.probe->blocks;
  for (int n : {37, 200, 5}) {
    const int start = t;
    auto [l, r] = render(n);
    for (int i = 0; i < n; ++i) {
      // The delay carries on from the audio that was processed before the switch.
      ASSERT_EQ(l[size_t(i)], float(start + i - 64)) << "frame " << start + i;
      ASSERT_EQ(r[size_t(i)], -float(start + i - 64)) << "frame " << start + i;
    }
  }
  EXPECT_EQ(rig.probe->blocks, processed) << "bypass must not run block processing";

  // Turning bypass off brings block processing back at once.
  ASSERT_EQ(rig.params->SetParameterNormalizedValue("MasterBypassID", 0.0), AAX_SUCCESS);
  render(10);
  EXPECT_EQ(rig.probe->blocks, processed + 1);
}

TEST(RenderRoad, BypassWithoutLatencyIsACopy) {
  Rig rig;
  // This is the mono layout with a side-chain: bypass copies the main input 1.0, and the host's
  // second output buffer keeps its -1.
  ASSERT_EQ(rig.Prepare(1, 1, 1, 512), AAX_SUCCESS);
  rig.params->SetParameterNormalizedValue("MasterBypassID", 1.0);
  std::vector<std::vector<float>> out;
  ASSERT_EQ(rig.Render(32, &out), AAX_SUCCESS);
  EXPECT_EQ(out[0][31], 1.f);
  EXPECT_EQ(out[1][0], -1.f);
  EXPECT_EQ(rig.probe->blocks, 0);
}

TEST(RenderRoad, ConversionKeepsFloatsExactAndFlushModeIsRestored) {
  Rig rig;
  ASSERT_EQ(rig.Prepare(2, 0, 2, 512), AAX_SUCCESS);
  rig.probe->passThrough = true;
  // Flush modes are cleared outside, so the test sees whether Render sets them inside and restores
  // the caller's mode exactly.
  const unsigned outside = _mm_getcsr() & ~(kFTZ | kDAZ);
  _mm_setcsr(outside);

  // The values include FLT_MIN and 1e-30, which are normal floats that flush-to-zero must leave
  // alone, and the float maximum, so any rounding on the way shows.
  std::vector<float> l = {0.1f, -1e-30f, 3.4e38f, 1.17549435e-38f}, r = {1.f, 2.f, -0.f, 5.f}, ol(4), orr(4);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  AAX_SRenderBuffers b;
  b.inputs = in;
  b.outputs = out;
  b.numFrames = 4;
  ASSERT_EQ(rig.params->Render(&b), AAX_SUCCESS);
  EXPECT_EQ(rig.probe->csr & (kFTZ | kDAZ), kFTZ | kDAZ);
  EXPECT_EQ(_mm_getcsr(), outside);
  EXPECT_EQ(ol, l);
  EXPECT_EQ(orr, r);
}

TEST(RenderRoad, HostSideOfEditorEdits) {
  Rig rig;
  // Normalized 0.75 on the range -10..10 is -10 + 0.75 * 20 = 5.
  rig.probe->GetParam(0)->InitDouble("Gain", 0, -10, 10, 0.1);
  // Initialize runs a second time so the host gets parameters for the declaration just made;
  // TakeCalls then drops the calls made by this setup.
  rig.params->Initialize(&rig.controller);  // host parameters for the declaration just made
  rig.controller.TakeCalls();
  rig.probe->BeginInformHostOfParamChangeFromUI(0);
  rig.probe->SendParameterValueFromUI(0, 0.75);
  rig.probe->EndInformHostOfParamChangeFromUI(0);
  // The NaN send is dropped: the value stays 5 and the host receives only the three calls of the
  // gesture.
  rig.probe->SendParameterValueFromUI(0, NAN);
  EXPECT_EQ(rig.probe->GetParam(0)->Value(), 5.0);
  auto calls = rig.controller.TakeCalls();
  ASSERT_EQ(calls.size(), 3u);
  // The host ID is the index plus one, so parameter 0 appears as "1".
  EXPECT_EQ(calls[0].what + calls[0].id, "touch1");
  EXPECT_EQ(calls[1].what + calls[1].id, "set1");
  EXPECT_EQ(calls[1].value, 0.75);
  EXPECT_EQ(calls[2].what + calls[2].id, "release1");

  // The editor width is kept, but the host's view size stays unset because the probe has no
  // editor.
  rig.probe->EditorResizeFromUI(1194, 708);
  EXPECT_EQ(rig.probe->GetEditorWidth(), 1194);
  EXPECT_EQ(rig.controller.ViewSize().horz, 0.f) << "the probe has no editor";
}

}  // namespace
