// Whole-plug-in output over a fixed sweep, written bit for bit, so that two builds can be held
// against each other: sample rates, settings, block sizes from 1 to 4096, oversampling switched
// both ways between blocks, bypass, resets, and input with NaN, infinities, ±3e38 and
// subnormal samples. Every output sample, the meter value and the latency of every block go to
// the file as doubles.
//   build/bench/bench_sweep OUT           write the sweep
//   build/bench/bench_sweep --compare A B count the values that differ (and those that are NaN in
//                                         both, whose sign the instruction order may decide)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#include "Veska.h"

namespace {

std::vector<uint64_t> ReadValues(const char* path) {
  std::vector<uint64_t> v;
  FILE* f = std::fopen(path, "rb");
  if (!f) return v;
  uint64_t x;
  while (std::fread(&x, sizeof x, 1, f) == 1) v.push_back(x);
  std::fclose(f);
  return v;
}

bool IsNan(uint64_t b) { return (b & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (b & 0xfffffffffffffull) != 0; }

int Compare(const char* a, const char* b) {
  const auto x = ReadValues(a), y = ReadValues(b);
  if (x.empty() || x.size() != y.size()) {
    std::fprintf(stderr, "bench_sweep: %s and %s are not two sweeps of the same length\n", a, b);
    return 1;
  }
  size_t differ = 0, nanBoth = 0, nans = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    nans += IsNan(x[i]);
    if (x[i] != y[i]) {
      ++differ;
      nanBoth += IsNan(x[i]) && IsNan(y[i]);
    }
  }
  std::printf("%zu values (%zu NaN): %zu differ, %zu of them NaN in both\n", x.size(), nans, differ, nanBoth);
  return differ == nanBoth ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) return Compare(argv[2], argv[3]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_sweep OUT | bench_sweep --compare A B\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::fprintf(stderr, "bench_sweep: cannot write %s\n", argv[1]);
    return 1;
  }
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double specials[] = {nan, -nan, inf, -inf, 3e38, -3e38, 4e-320, -4e-320, 1e-40, -1e-40, 0.0, -0.0, 1.0, -1.0};
  const int sizes[] = {1, 2, 3, 5, 16, 63, 64, 65, 127, 500, 512, 1000, 2048, 4096};
  long long frames = 0, blocks = 0, switches = 0, specialsFed = 0;
  int scenario = 0;
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    for (int sc = 0; sc < 8; ++sc, ++scenario) {
      std::mt19937_64 rng(1000 + scenario);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      std::uniform_int_distribution<int> pct(0, 999);
      auto plug = std::make_unique<Veska>(iplug::InstanceInfo{});
      plug->PrepareProcessing(fs, 4096, 2, 1, 2);
      auto set = [&](int idx, double v) {
        plug->GetParam(idx)->Set(v);
        plug->OnParamChange(idx);
      };
      const double inputs[] = {0.0, 10.0, 25.0, 40.0};
      set(kInput, inputs[sc % 4]);
      set(kOversampling, sc % 2);
      set(kMix, sc == 3 ? 50.0 : sc == 5 ? 0.0 : 100.0);
      set(kOutput, sc == 6 ? -12.0 : sc == 7 ? 6.0 : 0.0);
      set(kAttack, 1.0 + 30.0 * (sc % 3));
      set(kRelease, 50.0 + 100.0 * (sc % 5));
      set(kHpf, sc == 4 ? 400.0 : 20.0);
      set(kSidechain, sc == 7 ? 1 : 0);
      const int special = sc < 2 ? 0 : sc < 5 ? 3 : 30;  // per mille of samples
      double phase = 0.0;
      for (int b = 0; b < 400; ++b, ++blocks) {
        const int n = b % 3 == 0 ? sizes[pct(rng) % std::size(sizes)] : 1 + pct(rng) % 64;
        std::vector<double> in[4], o[2];
        for (auto& c : in) c.resize(n);
        for (auto& c : o) c.assign(n, 0.0);
        for (int i = 0; i < n; ++i) {
          phase += 2 * 3.141592653589793 * 60.0 / fs;
          for (int c = 0; c < 3; ++c) {
            double v = 0.5 * std::sin(phase * (c + 1)) + 0.4 * u(rng);
            if (pct(rng) < special) {
              v = specials[pct(rng) % std::size(specials)];
              ++specialsFed;
            }
            in[c][i] = v;
          }
          in[3][i] = 0.0;
        }
        double* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
        double* outs[2] = {o[0].data(), o[1].data()};
        plug->ProcessBlock(ins, outs, n);
        frames += n;
        for (int c = 0; c < 2; ++c) std::fwrite(o[c].data(), sizeof(double), n, out);
        const double m = plug->meterValue.load();
        const double lat = plug->GetLatency();
        std::fwrite(&m, sizeof m, 1, out);
        std::fwrite(&lat, sizeof lat, 1, out);
        // Automation between blocks: oversampling both ways, mix, output, bypass, input, a reset.
        const int e = pct(rng);
        if (e < 150) {
          set(kOversampling, plug->GetParam(kOversampling)->Value() != 0 ? 0 : 1);
          ++switches;
        } else if (e < 200) {
          set(kMix, pct(rng) / 10.0);
        } else if (e < 230) {
          set(kOutput, -20.0 + pct(rng) / 40.0);
        } else if (e < 245) {
          set(kBypass, plug->GetParam(kBypass)->Value() != 0 ? 0 : 1);
        } else if (e < 255) {
          plug->OnReset();
        } else if (e < 270) {
          set(kInput, pct(rng) / 25.0);
        }
      }
    }
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "bench_sweep: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%lld frames, %lld blocks, %lld oversampling switches, %lld special samples\n", frames, blocks, switches,
              specialsFed);
  return 0;
}
