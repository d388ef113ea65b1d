// Costs of the plug-in shell: creating an instance, the state chunk, and the render road around
// block processing (with processing switched off, so the road itself dominates).
#include <benchmark/benchmark.h>

#include <vector>

#include "PluginHost.h"
#include "StateChunk.h"
#include "Veska.h"
#include "config.h"

namespace {

void BM_CreateAndRelease(benchmark::State& state) {
  for (auto _ : state) {
    auto* params = static_cast<AAX_IACFEffectParameters*>(MakePlug(iplug::InstanceInfo{}));
    benchmark::DoNotOptimize(params);
    params->Release();
  }
}
BENCHMARK(BM_CreateAndRelease)->Unit(benchmark::kMicrosecond);

struct Hosted {
  veska::HostController controller;
  AAX_IACFEffectParameters* params = static_cast<AAX_IACFEffectParameters*>(MakePlug(iplug::InstanceInfo{}));
  Hosted() { params->Initialize(&controller); }
  ~Hosted() {
    params->Uninitialize();
    params->Release();
  }
};

void BM_ChunkRoundTrip(benchmark::State& state) {
  Hosted h;
  const AAX_CTypeID id = veska_config::kUniqueID;
  std::vector<uint8_t> data(veska_state::kStateBytes);
  for (auto _ : state) {
    AAX_SPlugInChunk c;
    c.fCapacity = veska_state::kStateBytes;
    c.fData = data.data();
    h.params->GetChunk(id, &c);
    h.params->SetChunk(id, &c);
    h.controller.TakeCalls();  // the host's record of parameter updates would grow otherwise
  }
}
BENCHMARK(BM_ChunkRoundTrip)->Unit(benchmark::kMicrosecond);

// Per stereo frame, blocks of 512 at 48 kHz; arg 0: processing off, 1: the host's master bypass.
void BM_RenderRoad(benchmark::State& state) {
  Hosted h;
  AAX_SRenderSetup setup;
  setup.sampleRate = 48000;
  setup.maxFrames = 512;
  h.params->PrepareRender(&setup);
  h.params->SetParameterNormalizedValue(state.range(0) ? "MasterBypassID" : "8", state.range(0) ? 1.0 : 0.0);
  std::vector<float> l(512, 0.25f), r(512, -0.25f), ol(512), orr(512);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  AAX_SRenderBuffers b;
  b.inputs = in;
  b.outputs = out;
  b.numFrames = 512;
  for (auto _ : state) {
    h.params->Render(&b);
    benchmark::DoNotOptimize(ol.data());
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_RenderRoad)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
