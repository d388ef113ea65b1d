// Per-sample cost of the signal-processing records. The FIR step is timed next to its 65
// multiply-adds done plainly (no shift, one serial sum) and the ratio of the two is printed, so
// that a regression in the step shows up independently of the machine's speed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Biquad.h"
#include "DelayLine.h"
#include "MatchedLowpass.h"
#include "OversamplingFir.h"

namespace {

constexpr int kBlock = 512;

template <class T>
std::vector<T> testSignal() {
  std::vector<T> v(kBlock);
  for (int i = 0; i < kBlock; ++i) v[i] = T(0.5 * std::sin(0.05 * i) + 0.1 * std::sin(1.3 * i));
  return v;
}

void perSample(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_BiquadProcess(benchmark::State& state) {
  Biquad f(Highpass, 20.0 / 44100.0, 0.7, 1.0);
  const auto in = testSignal<float>();
  for (auto _ : state) {
    float acc = 0.0f;
    for (float x : in) acc += f.process(x);
    benchmark::DoNotOptimize(acc);
  }
  perSample(state);
}
BENCHMARK(BM_BiquadProcess);

void BM_MatchedLowpassProcess(benchmark::State& state) {
  MatchedLowpass f{};
  f.design(19000.0f, 0.7f, 48000.0f);
  const auto in = testSignal<float>();
  for (auto _ : state) {
    float acc = 0.0f;
    for (float x : in) acc += f.process(x);
    benchmark::DoNotOptimize(acc);
  }
  perSample(state);
}
BENCHMARK(BM_MatchedLowpassProcess);

void BM_OversamplingFirProcess(benchmark::State& state) {
  OversamplingFir f;
  const auto in = testSignal<double>();
  for (auto _ : state) {
    double acc = 0.0;
    for (double x : in) acc += f.process(x);
    benchmark::DoNotOptimize(acc);
  }
  perSample(state);
}
BENCHMARK(BM_OversamplingFirProcess);

// The floor for the step: the 64 pair sums and products plus the centre term, in one serial
// sum over a fixed history that only has one slot renewed per call.
void BM_FirPlain65MultiplyAdds(benchmark::State& state) {
  double x[129] = {};
  const auto in = testSignal<double>();
  int slot = 0;
  for (auto _ : state) {
    double total = 0.0;
    for (double v : in) {
      x[slot] = v;
      slot = (slot + 1) & 127;
      double acc = 0.0;
      for (int k = 0; k < 64; ++k) acc = acc + kOversamplingFirTaps[k] * (x[k] + x[128 - k]);
      acc = acc + 0.5 * x[64];
      total += acc;
    }
    benchmark::DoNotOptimize(total);
    benchmark::ClobberMemory();
  }
  perSample(state);
}
BENCHMARK(BM_FirPlain65MultiplyAdds);

void BM_DelayLineTick(benchmark::State& state) {
  auto d = std::make_unique<DelayLine>();
  const auto in = testSignal<double>();
  for (auto _ : state) {
    double acc = 0.0;
    for (double x : in) acc += d->tick(x, kOversamplingLatency);
    benchmark::DoNotOptimize(acc);
  }
  perSample(state);
}
BENCHMARK(BM_DelayLineTick);

// Console output as usual, plus the FIR ratio once every run is in.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        nsPerSample[r.run_name.function_name] = r.GetAdjustedRealTime() / kBlock;
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, ns] : nsPerSample) std::printf("%-28s %8.2f ns/sample\n", name.c_str(), ns);
    const auto fir = nsPerSample.find("BM_OversamplingFirProcess");
    const auto plain = nsPerSample.find("BM_FirPlain65MultiplyAdds");
    if (fir != nsPerSample.end() && plain != nsPerSample.end() && plain->second > 0)
      std::printf("FIR step / plain 65 multiply-adds: %.3f\n", fir->second / plain->second);
  }

 private:
  std::map<std::string, double> nsPerSample;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
