// Block processing through a Veska instance: against the plain reference model bit for bit,
// and the paths and edge cases that matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ReferenceModel.h"
#include "Veska.h"

namespace {

// A Veska instance driven directly through ProcessBlock with four input and two output channels.
struct Rig {
  std::unique_ptr<Veska> plug;
  double rate;
  explicit Rig(double fs = 48000.0, int mainInputs = 2, int sidechain = 0, int outputs = 2)
      : plug(std::make_unique<Veska>(iplug::InstanceInfo{})), rate(fs) {
    EXPECT_TRUE(plug->PrepareProcessing(fs, 4096, mainInputs, sidechain, outputs));
  }
  void Set(int idx, double value) {
    plug->GetParam(idx)->Set(value);
    plug->OnParamChange(idx);
  }
  // in: up to four channels of n frames (missing ones silent); returns the two outputs.
  std::vector<std::vector<double>> Run(std::vector<std::vector<double>> in, int n) {
    in.resize(4);
    for (auto& ch : in) ch.resize(static_cast<size_t>(n), 0.0);
    std::vector<std::vector<double>> out(2, std::vector<double>(static_cast<size_t>(n), -7.0));
    double* ins[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
    double* outs[2] = {out[0].data(), out[1].data()};
    plug->ProcessBlock(ins, outs, n);
    return out;
  }
};

// Drums-like test signal: decaying bursts of noise over a low sine, different per channel.
std::vector<double> TestSignal(int n, int channel, double fs, double level = 0.8) {
  std::vector<double> x(static_cast<size_t>(n));
  std::mt19937 rng(1234u + static_cast<unsigned>(channel));
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const double t = i / fs;
    const double burst = std::exp(-std::fmod(t, 0.25) * 20.0);
    x[i] = level * (0.6 * burst * u(rng) + 0.4 * std::sin(2 * 3.141592653589793 * (55.0 + 20 * channel) * t));
  }
  return x;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ProcessBlock, MatchesThePlainModelBitForBit) {
  // Settings change between blocks; oversampling and the side-chain go on and off, so the FIR
  // histories, the dry delay and the detector carry over exactly as the model says.
  struct Step { int param; double value; } steps[] = {
      {kInput, 10.0}, {kAttack, 3.0}, {kRelease, 120.0}, {kOversampling, 1}, {kMix, 70.0},
      {kOutput, -6.0}, {kSidechain, 1}, {kHpf, 300.0}, {kSidechain, 0}, {kOversampling, 0},
      {kInput, 40.0}, {kOversampling, 1}, {kBypass, 0}, {kBypass, 1}, {kInput, 0.0}, {kAttack, 50.0},
  };
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    Rig rig(fs, 2, 1, 2);
    ReferenceModel ref;
    ref.Reset();
    const int n = 700;
    std::mt19937 rng(7);
    for (size_t s = 0; s <= std::size(steps); ++s) {
      if (s > 0) {
        const Step& st = steps[s - 1];
        rig.Set(st.param, st.value);
        switch (st.param) {
          case kInput: ref.s.inputDb = st.value; break;
          case kOutput: ref.s.outputGain = std::pow(10.0, st.value / 20.0); break;
          case kAttack: ref.s.attackTime = st.value / 10000.0; break;
          case kRelease: ref.s.releaseTime = st.value / 1000.0; break;
          case kMix: ref.s.mixPercent = st.value; break;
          case kHpf: ref.s.hpfFrequency = st.value; break;
          case kBypass: ref.s.processingOn = static_cast<int32_t>(st.value); break;
          case kSidechain: ref.s.sidechain = st.value; break;
          case kOversampling:
            ref.s.oversamplingFactor = st.value != 0 ? 2 : 0;
            ref.s.oversamplingDelay = st.value != 0 ? 64 : 0;
            break;
        }
      }
      const int frames = std::uniform_int_distribution<int>(1, n)(rng);
      std::vector<std::vector<double>> in = {TestSignal(frames, 0, fs), TestSignal(frames, 1, fs),
                                             TestSignal(frames, 2, fs, 0.3), {}};
      in[3].assign(static_cast<size_t>(frames), 0.0);
      auto out = rig.Run(in, frames);
      std::vector<double> r0(static_cast<size_t>(frames)), r1(static_cast<size_t>(frames));
      const double* rin[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
      double* rout[2] = {r0.data(), r1.data()};
      ref.Process(rin, rout, frames, fs, 2);
      for (int i = 0; i < frames; ++i) {
        ASSERT_TRUE(SameBits(out[0][i], r0[i]) && SameBits(out[1][i], r1[i]))
            << "rate " << fs << " step " << s << " frame " << i << ": " << out[0][i] << " vs " << r0[i];
      }
      ASSERT_TRUE(SameBits(rig.plug->meterValue.load(), ref.meterValue)) << "step " << s;
      ASSERT_EQ(rig.plug->GetLatency(), ref.latency) << "step " << s;
    }
  }
}

}  // namespace
