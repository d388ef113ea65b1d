// Block processing per stereo frame at 48 kHz in blocks of 512, at 1x and 2x oversampling, next
// to its floor: the standard-function calls the compressor cannot avoid per frame (with every
// value that can be cached per block cached) plus, at 2x, the FIR's multiply-adds: the full eight
// steps of 65 (BM_Floor/2) and the minimum, the six outputs that are used with the centre and
// the 32 odd taps each (BM_Floor/3). Also the cost
// of a block of silence after a loud burst (where subnormals would appear without the render
// road's flush-to-zero) against a block of normal signal. The ratios print at the end.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DefaultSignal.h"
#include "GainComputer.h"
#include "OversamplingFir.h"
#include "Veska.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const veska::AudioBuffer& Signal() {
  static const veska::AudioBuffer signal = veska::MakeDefaultSignal(kRate);
  return signal;
}

const std::vector<double>& SignalDouble(int channel) {
  static const std::vector<double> channels[2] = {
      std::vector<double>(Signal().channels[0].begin(), Signal().channels[0].end()),
      std::vector<double>(Signal().channels[1].begin(), Signal().channels[1].end())};
  return channels[channel];
}

std::unique_ptr<Veska> MakeInstance(bool oversampling) {
  auto plug = std::make_unique<Veska>(iplug::InstanceInfo{});
  plug->PrepareProcessing(kRate, kBlock, 2, 0, 2);
  // Input 10 dB: the gain computer reduces the gain most of the time, so its logarithm and
  // exponential run on most samples, as in real use.
  plug->GetParam(kInput)->Set(10.0);
  plug->OnParamChange(kInput);
  plug->GetParam(kOversampling)->Set(oversampling ? 1.0 : 0.0);
  plug->OnParamChange(kOversampling);
  return plug;
}

// ProcessBlock itself on double channels, as the framework calls it.
void BM_ProcessBlock(benchmark::State& state) {
  const bool os = state.range(0) == 2;
  auto plug = MakeInstance(os);
  const auto& sigL = SignalDouble(0);
  const auto& sigR = SignalDouble(1);
  std::vector<double> side(kBlock, 0.0), none(kBlock, 0.0), outL(kBlock), outR(kBlock);
  double* outs[2] = {outL.data(), outR.data()};
  size_t pos = 0;
  for (auto _ : state) {
    double* ins[4] = {const_cast<double*>(sigL.data() + pos), const_cast<double*>(sigR.data() + pos), side.data(),
                      none.data()};
    pos = pos + 2 * kBlock <= sigL.size() ? pos + kBlock : 0;
    plug->ProcessBlock(ins, outs, kBlock);
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["ns/frame"] = benchmark::Counter(double(state.iterations()) * kBlock,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: per frame, the detector's two waveshapers (two sines, four tanh), the ratio's power,
// the level's square root, the target's logarithm and exponential, and the wet path's
// waveshapers (two at 1x, four at 2x). At 2x also the FIR work: kFullFir, eight steps of 65
// multiply-adds each; kMinimumFir, the six outputs that reach the sound or a kept state (the
// interpolators' two, the decimators' first), each the centre tap and the 32 odd taps, as six
// independent serial sums, two to an SSE2 vector. The filters run over the input, and the extra
// waveshapers see their outputs at half level, as the interpolated signal is in the real chain
// (the cost of the standard functions depends on their arguments). c, the ballistics
// coefficient, the attack and release factors and the block values are cached.
enum FloorMode { kNoFir = 1, kFullFir = 2, kMinimumFir = 3 };

struct FloorState {
  double fir[8][129] = {};
};

void FloorBlock(int mode, const double* inL, const double* inR, double* outL, double* outR, FloorState& st) {
  static const GainBlockValues b = GainBlockSetup(10.0);
  const double H = b.H;
  const double* h = kOversamplingFirTaps;
  for (int i = 0; i < kBlock; ++i) {
    const double l = inL[i], r = inR[i];
    const double ratio = std::pow(10.0, (l + r) / 20.0);
    const double U = softSaturate(b.G * l, H) + softSaturate(b.G * r, H);
    const double W = std::fmax(std::sqrt((1.0 - 0.9986) * U), U);
    // The logarithm and the fifth exponential only above the threshold, as the gain step has them.
    const double t = W > b.T ? std::exp(((kLogScale * std::log(W) + b.D) / ratio - b.D) / kLogScale) / W : 1.0;
    double wl, wr;
    if (mode == kFullFir) {
      double acc[8];
      for (int f = 0; f < 8; ++f) {
        const double* x = st.fir[f];
        double a = 0.0;
        for (int k = 0; k < 64; ++k) a += h[k] * (x[k] + x[128 - k]);
        acc[f] = a + 0.5 * x[64];
      }
      wl = softSaturate(l, H) * t + softSaturate(0.5 * acc[0], H) * t + acc[2] + acc[4] + acc[6];
      wr = softSaturate(r, H) * t + softSaturate(0.5 * acc[1], H) * t + acc[3] + acc[5] + acc[7];
      for (int f = 0; f < 8; ++f) st.fir[f][i & 127] = f % 2 ? r : l;
    } else if (mode == kMinimumFir) {
      // Two outputs to a vector, three vectors side by side, as fast as the sums can be formed.
      double a[6];
      __m128d acc[3] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
      for (int k = 1; k < 64; k += 2) {
        const __m128d hk = _mm_set1_pd(h[k]);
        for (int v = 0; v < 3; ++v) {
          const double* x0 = st.fir[2 * v];
          const double* x1 = st.fir[2 * v + 1];
          const __m128d pair = _mm_add_pd(_mm_loadh_pd(_mm_load_sd(x0 + k), x1 + k),
                                          _mm_loadh_pd(_mm_load_sd(x0 + 128 - k), x1 + 128 - k));
          acc[v] = _mm_add_pd(acc[v], _mm_mul_pd(hk, pair));
        }
      }
      for (int v = 0; v < 3; ++v) {
        const __m128d centre = _mm_loadh_pd(_mm_load_sd(st.fir[2 * v] + 64), st.fir[2 * v + 1] + 64);
        _mm_storeu_pd(a + 2 * v, _mm_add_pd(acc[v], _mm_mul_pd(_mm_set1_pd(0.5), centre)));
      }
      wl = softSaturate(l, H) * t + softSaturate(0.5 * a[0], H) * t + a[2] + a[4];
      wr = softSaturate(r, H) * t + softSaturate(0.5 * a[1], H) * t + a[3] + a[5];
      for (int f = 0; f < 6; ++f) st.fir[f][i & 127] = f % 2 ? r : l;
    } else {
      // The wet waveshaper sees the signal itself, as in the real chain, then the gain.
      wl = softSaturate(l, H) * t;
      wr = softSaturate(r, H) * t;
    }
    outL[i] = wl;
    outR[i] = wr;
  }
}

void BM_Floor(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const auto& sigL = SignalDouble(0);
  const auto& sigR = SignalDouble(1);
  std::vector<double> outL(kBlock), outR(kBlock);
  FloorState st;
  size_t pos = 0;
  for (auto _ : state) {
    FloorBlock(mode, sigL.data() + pos, sigR.data() + pos, outL.data(), outR.data(), st);
    pos = pos + 2 * kBlock <= sigL.size() ? pos + kBlock : 0;
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// The ratio itself, measured block against block in alternation over the same audio, so that the
// load of a shared machine hits both alike; whole passes over the signal are summed (its quiet
// and loud blocks cost the functions differently), and the median of the passes is taken.
double PairedRatio(bool os, int floorMode, double& processNs, double& floorNs, double& lo, double& hi) {
  auto plug = MakeInstance(os);
  const auto& sigL = SignalDouble(0);
  const auto& sigR = SignalDouble(1);
  std::vector<double> side(kBlock, 0.0), none(kBlock, 0.0), outL(kBlock), outR(kBlock);
  double* outs[2] = {outL.data(), outR.data()};
  FloorState st;
  using Clock = std::chrono::steady_clock;
  const size_t blocksPerPass = sigL.size() / kBlock;
  std::vector<double> ratios, processTimes, floorTimes;
  for (int pass = 0; pass < 7; ++pass) {
    double process = 0.0, floor = 0.0;
    for (size_t blk = 0; blk < blocksPerPass; ++blk) {
      const size_t pos = blk * kBlock;
      double* ins[4] = {const_cast<double*>(sigL.data() + pos), const_cast<double*>(sigR.data() + pos), side.data(),
                        none.data()};
      const auto t0 = Clock::now();
      plug->ProcessBlock(ins, outs, kBlock);
      const auto t1 = Clock::now();
      benchmark::DoNotOptimize(outL.data());
      FloorBlock(floorMode, ins[0], ins[1], outL.data(), outR.data(), st);
      const auto t2 = Clock::now();
      benchmark::DoNotOptimize(outL.data());
      process += std::chrono::duration<double, std::nano>(t1 - t0).count();
      floor += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    ratios.push_back(process / floor);
    processTimes.push_back(process / double(blocksPerPass));
    floorTimes.push_back(floor / double(blocksPerPass));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  lo = *std::min_element(ratios.begin(), ratios.end());
  hi = *std::max_element(ratios.begin(), ratios.end());
  processNs = median(processTimes);
  floorNs = median(floorTimes);
  return median(ratios);
}

// Through the render road (float buffers, FTZ/DAZ set for the call): a block of normal signal,
// and a block of silence after a loud burst and 20 s of silence.
void BM_RenderBlock(benchmark::State& state) {
  const bool afterBurst = state.range(0) == 1;
  const bool os = state.range(1) == 2;
  auto plug = MakeInstance(os);
  const auto& sig = Signal();
  std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
  const float* ins[2] = {inL.data(), inR.data()};
  float* outs[2] = {outL.data(), outR.data()};
  if (afterBurst) {
    for (int i = 0; i < kBlock; ++i) inL[i] = inR[i] = (i % 2 ? 1.0f : -1.0f);
    for (int n = 0; n < 20; ++n) plug->ProcessBuffers(ins, nullptr, outs, kBlock, false);
    std::fill(inL.begin(), inL.end(), 0.0f);
    std::fill(inR.begin(), inR.end(), 0.0f);
    for (int n = 0; n < int(20 * kRate / kBlock); ++n) plug->ProcessBuffers(ins, nullptr, outs, kBlock, false);
  }
  size_t pos = 0;
  for (auto _ : state) {
    if (!afterBurst) {
      ins[0] = sig.channels[0].data() + pos;
      ins[1] = sig.channels[1].data() + pos;
      pos = pos + 2 * kBlock <= sig.channels[0].size() ? pos + kBlock : 0;
    }
    plug->ProcessBuffers(ins, nullptr, outs, kBlock, false);
    benchmark::DoNotOptimize(outL.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Several short repetitions, of which the ratios take the fastest: on a shared machine the
// fastest run is the one least disturbed by other work.
BENCHMARK(BM_ProcessBlock)->Arg(1)->Arg(2)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_Floor)->Arg(kNoFir)->Arg(kFullFir)->Arg(kMinimumFir)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_RenderBlock)->Args({0, 1})->Args({1, 1})->Args({0, 2})->Args({1, 2})->MinTime(0.3)->Repetitions(5);

// Collects each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) {
        // The name up to the first option, e.g. "BM_Floor/2".
        std::string name = r.benchmark_name();
        const size_t opt = name.find("/min_time");
        if (opt != std::string::npos) name.erase(opt);
        const double t = r.GetAdjustedRealTime();
        auto it = times.find(name);
        if (it == times.end() || t < it->second) times[name] = t;
      }
  }
  std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& rep, const char* label, const std::string& num, const std::string& den,
                double goal) {
  auto a = rep.times.find(num), b = rep.times.find(den);
  if (a == rep.times.end() || b == rep.times.end()) return;
  const double ratio = a->second / b->second;
  std::printf("%-44s %6.3f  (%.0f ns / %.0f ns per block of %d; goal <= %.2f) %s\n", label, ratio, a->second,
              b->second, kBlock, goal, ratio <= goal ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  PrintRatio(reporter, "ProcessBlock / floor, 1x", "BM_ProcessBlock/1", "BM_Floor/1", 1.2);
  PrintRatio(reporter, "ProcessBlock / full-FIR floor, 2x", "BM_ProcessBlock/2", "BM_Floor/2", 1.3);
  PrintRatio(reporter, "ProcessBlock / minimum floor, 2x", "BM_ProcessBlock/2", "BM_Floor/3", 1.1);
  struct Paired {
    const char* label;
    bool os;
    int floorMode;
    double goal;
  } paired[] = {{"ProcessBlock / floor, 1x, paired", false, kNoFir, 1.2},
                {"ProcessBlock / full-FIR floor, 2x, paired", true, kFullFir, 1.3},
                {"ProcessBlock / minimum floor, 2x, paired", true, kMinimumFir, 1.1}};
  for (const Paired& c : paired) {
    double p = 0, f = 0, lo = 0, hi = 0;
    const double ratio = PairedRatio(c.os, c.floorMode, p, f, lo, hi);
    std::printf("%-44s %6.3f  (%.0f ns / %.0f ns per block of %d; passes %.3f to %.3f; goal <= %.2f) %s\n",
                c.label, ratio, p, f, kBlock, lo, hi, c.goal, ratio <= c.goal ? "ok" : "OVER");
  }
  PrintRatio(reporter, "silence after burst / normal signal, 1x", "BM_RenderBlock/1/1", "BM_RenderBlock/0/1", 1.2);
  PrintRatio(reporter, "silence after burst / normal signal, 2x", "BM_RenderBlock/1/2", "BM_RenderBlock/0/2", 1.2);
  benchmark::Shutdown();
  return 0;
}
