// Block processing through a Veska instance: against the plain reference model bit for bit,
// and the paths and edge cases that matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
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
            ref.s.oversamplingDelay = st.value != 0 ? kOversamplingLatency : 0;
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


std::vector<double> Constant(int n, double v) { return std::vector<double>(static_cast<size_t>(n), v); }

TEST(ProcessBlock, PassThroughCopiesConnectedChannelsAndFreezesState) {
  struct Case { int inputs, outputs; } cases[] = {{2, 2}, {1, 1}};
  for (const auto& c : cases) {
    Rig rig(48000, c.inputs, 0, c.outputs);
    Rig twin(48000, c.inputs, 0, c.outputs);
    for (Rig* r : {&rig, &twin}) {
      r->Set(kInput, 20.0);
      r->Set(kOversampling, 1);
      r->Run({TestSignal(300, 0, 48000), TestSignal(300, 1, 48000)}, 300);
    }
    ASSERT_EQ(rig.plug->GetLatency(), kOversamplingLatency);
    rig.Set(kBypass, 0);
    const auto a = TestSignal(256, 3, 48000), b = TestSignal(256, 4, 48000);
    auto out = rig.Run({a, c.inputs == 2 ? b : Constant(256, 0.0)}, 256);
    EXPECT_EQ(out[0], a);
    if (c.outputs == 2) EXPECT_EQ(out[1], b);
    else EXPECT_EQ(out[1], Constant(256, -7.0));  // the scratch channel is left alone
    EXPECT_EQ(rig.plug->GetLatency(), 0);
    EXPECT_EQ(rig.plug->meterValue.load(), 0.0);
    // Back on, the instance carries on exactly where the twin, which never paused, is.
    rig.Set(kBypass, 1);
    const auto x = TestSignal(400, 5, 48000);
    EXPECT_EQ(rig.Run({x, x}, 400), twin.Run({x, x}, 400));
    EXPECT_EQ(rig.plug->meterValue.load(), twin.plug->meterValue.load());
  }
}

TEST(ProcessBlock, ZeroFrameBlocks) {
  Rig rig;
  rig.Run({}, 0);
  EXPECT_EQ(rig.plug->meterValue.load(), 1.0);  // the untouched needle state
  rig.Set(kOversampling, 1);
  rig.Run({}, 0);
  EXPECT_EQ(rig.plug->GetLatency(), kOversamplingLatency);  // latency follows even without samples
  rig.Set(kBypass, 0);
  rig.Run({}, 0);
  EXPECT_EQ(rig.plug->GetLatency(), 0);
  EXPECT_EQ(rig.plug->meterValue.load(), 0.0);
}

TEST(ProcessBlock, MixZeroIsTheDrySignalDelayedOnlyWithOversampling) {
  const int n = 1000;
  const auto l = TestSignal(n, 0, 48000), r = TestSignal(n, 1, 48000);
  Rig plain;
  plain.Set(kMix, 0);
  plain.Set(kInput, 30);
  auto out = plain.Run({l, r}, n);
  EXPECT_EQ(out[0], l);
  EXPECT_EQ(out[1], r);

  Rig os;
  os.Set(kMix, 0);
  os.Set(kOversampling, 1);
  out = os.Run({l, r}, n);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(out[0][i], i < kOversamplingLatency ? 0.0 : l[i - kOversamplingLatency]) << i;  // silence first, never leftover memory
    ASSERT_EQ(out[1][i], i < kOversamplingLatency ? 0.0 : r[i - kOversamplingLatency]) << i;
  }
  // Switched off and on again, the delay line hands back the last samples it stored.
  os.Set(kOversampling, 0);
  os.Run({TestSignal(100, 7, 48000), TestSignal(100, 8, 48000)}, 100);
  os.Set(kOversampling, 1);
  const auto l2 = TestSignal(200, 9, 48000);
  out = os.Run({l2, l2}, 200);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(out[0][i], i < kOversamplingLatency ? l[n - kOversamplingLatency + i] : l2[i - kOversamplingLatency]) << i;
}

TEST(ProcessBlock, SidechainAloneDrivesTheDetector) {
  const int n = 512;
  Rig side(48000, 2, 1, 2), main(48000, 2, 0, 2);
  side.Set(kSidechain, 1);
  for (Rig* r : {&side, &main}) r->Set(kInput, 20.0);
  for (int b = 0; b < 20; ++b) {
    const auto music = TestSignal(n, b, 48000, 0.9), key = TestSignal(n, 100 + b, 48000, 0.5);
    // Same detector input (left = key, right silent), different main signals.
    side.Run({music, music, key}, n);
    main.Run({key, Constant(n, 0.0)}, n);
    ASSERT_EQ(side.plug->meterValue.load(), main.plug->meterValue.load()) << b;
  }
  EXPECT_LT(side.plug->meterValue.load(), 0.9);
  // No side-chain signal: the detector sees nothing, so the gain returns to 1 whatever the music.
  for (int b = 0; b < 400; ++b) side.Run({TestSignal(n, b, 48000), TestSignal(n, b + 1, 48000)}, n);
  EXPECT_NEAR(side.plug->meterValue.load(), 1.0, 0.02);
  EXPECT_EQ(side.plug->smoothedGain, 1.0);
}

TEST(ProcessBlock, MeterConvergesToUnityAtInputZero) {
  Rig rig;
  rig.Set(kInput, 30.0);
  for (int b = 0; b < 50; ++b) rig.Run({TestSignal(512, b, 48000), TestSignal(512, b, 48000)}, 512);
  ASSERT_LT(rig.plug->meterValue.load(), 0.5);
  rig.Set(kInput, 0.0);
  for (int b = 0; b < 400; ++b) rig.Run({TestSignal(512, b, 48000), TestSignal(512, b, 48000)}, 512);
  EXPECT_NEAR(rig.plug->meterValue.load(), 1.0, 2e-4);
}

TEST(ProcessBlock, LongerBlockResetsOnlyLowpassAndOversamplingHistories) {
  // Through the framework: blocks of 512, then one of 1024, which runs the reset first. The
  // model resets by its own list, so a filter the plug-in forgets shows on its channel.
  Rig road, none;
  for (Rig* r : {&road, &none}) {
    r->Set(kOversampling, 1);
    r->Set(kInput, 20.0);
  }
  ReferenceModel ref;
  ref.s.inputDb = 20.0;
  ref.s.oversamplingFactor = 2;
  ref.s.oversamplingDelay = kOversamplingLatency;
  ref.Reset();
  std::vector<std::vector<float>> floatOut(2, std::vector<float>(1024));
  for (int b = 0; b < 4; ++b) {
    const int n = b < 3 ? 512 : 1024;
    std::vector<float> fl(n), fr(n);
    const auto l = TestSignal(n, 2 * b, 48000), r = TestSignal(n, 2 * b + 1, 48000);
    for (int i = 0; i < n; ++i) {
      fl[i] = static_cast<float>(l[i]);
      fr[i] = static_cast<float>(r[i]);
    }
    const float* ins[2] = {fl.data(), fr.data()};
    float* outs[2] = {floatOut[0].data(), floatOut[1].data()};
    road.plug->ProcessBuffers(ins, nullptr, outs, n, false);
    const std::vector<double> dl(fl.begin(), fl.end()), dr(fr.begin(), fr.end());
    const std::vector<double> silent(static_cast<size_t>(n), 0.0);
    std::vector<std::vector<double>> expected(2, std::vector<double>(static_cast<size_t>(n)));
    const double* rin[4] = {dl.data(), dr.data(), silent.data(), silent.data()};
    double* rout[2] = {expected[0].data(), expected[1].data()};
    if (b == 3) ref.Reset();
    ref.Process(rin, rout, n, 48000, 2);
    const auto unreset = none.Run({dl, dr}, n);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(floatOut[c][i], static_cast<float>(expected[c][i])) << "block " << b << " channel " << c << " frame " << i;
    if (b == 3) {
      EXPECT_NE(expected[0], unreset[0]);
      EXPECT_NE(expected[1], unreset[1]);
      EXPECT_EQ(road.plug->GetBlockSize(), 1024);
    }
  }
}

// The reset record by record, after a stream has filled every history: each oversampling filter
// then runs as the plain filter from silence at the same point of its offset's alternation, the
// low-passes hold no history but keep their design, and everything else is left to the bit.
TEST(ProcessBlock, ResetClearsEveryLowpassAndOversamplingHistoryAndKeepsTheRest) {
  Rig rig;
  rig.Set(kOversampling, 1);
  rig.Set(kInput, 20.0);
  for (int b = 0; b < 3; ++b) rig.Run({TestSignal(512, 2 * b, 48000), TestSignal(512, 2 * b + 1, 48000)}, 512);
  Veska& p = *rig.plug;
  const OversamplingFir* firs[4] = {&p.upFirL, &p.upFirR, &p.downFirL, &p.downFirR};
  const char* firNames[4] = {"upFirL", "upFirR", "downFirL", "downFirR"};
  for (int k = 0; k < 4; ++k) {
    const double* w = firs[k]->window();
    ASSERT_TRUE(std::any_of(w, w + 129, [](double v) { return std::fabs(v) > 1e-3; })) << firNames[k];
  }
  MatchedLowpass* lowpasses[2] = {&p.lowpassL, &p.lowpassR};
  for (const MatchedLowpass* lp : lowpasses) ASSERT_NE(lp->y1, 0.0f);
  const MatchedLowpass lowpassesBefore[2] = {p.lowpassL, p.lowpassR};
  // Everything the reset must leave, by name: biquad histories, delay lines, gain, needle, meter.
  const auto kept = [&p] {
    std::vector<std::pair<std::string, double>> v;
    const std::pair<const char*, const Biquad*> biquads[] = {
        {"detectorHpfL", &p.detectorHpfL}, {"detectorHpfR", &p.detectorHpfR}, {"dcBlockL", &p.dcBlockL}, {"dcBlockR", &p.dcBlockR}};
    for (const auto& [name, f] : biquads) v.insert(v.end(), {{name + std::string(".z1"), f->z1}, {name + std::string(".z2"), f->z2}});
    for (const auto& [name, d] : {std::pair<const char*, const DelayLine*>{"dryDelayL", &p.dryDelayL}, {"dryDelayR", &p.dryDelayR}}) {
      v.insert(v.end(), {{name + std::string(".index"), double(d->index)}, {name + std::string(".lastOut"), d->lastOut}});
      for (int i = 0; i < kOversamplingLatency; ++i) v.emplace_back(name + std::string(".buffer[") + std::to_string(i) + "]", d->buffer[i]);
    }
    v.insert(v.end(), {{"smoothedGain", p.smoothedGain}, {"needleState", p.needleState}, {"meterValue", p.meterValue.load()}});
    return v;
  };
  const auto keptBefore = kept();
  for (int i = 0; i < 8; ++i) ASSERT_NE(keptBefore[i].second, 0.0) << keptBefore[i].first;  // the biquads hold a history

  p.OnReset();

  for (int k = 0; k < 4; ++k) {
    OversamplingFir f = *firs[k];
    PlainFir plain;
    plain.offset = f.denormalOffset;
    for (int n = 0; n < 300; ++n) {
      const double in = n == 0 ? 1.0 : 0.25 * std::sin(0.1 * n);
      const double got = f.process(in), want = plain.process(in);
      ASSERT_TRUE(SameBits(got, want)) << firNames[k] << " call " << n << " after the reset: " << got << " vs " << want;
    }
  }
  for (int c = 0; c < 2; ++c) {
    const MatchedLowpass& lp = *lowpasses[c];
    const MatchedLowpass& before = lowpassesBefore[c];
    EXPECT_TRUE(lp.x1 == 0.0f && lp.x2 == 0.0f && lp.y1 == 0.0f && lp.y2 == 0.0f) << "lowpass channel " << c << " keeps a history";
    EXPECT_TRUE(lp.b0 == before.b0 && lp.b1 == before.b1 && lp.b2 == before.b2 && lp.a1 == before.a1 &&
                lp.a2 == before.a2)
        << "lowpass channel " << c << " lost its design";
  }
  const auto keptAfter = kept();
  for (size_t i = 0; i < keptBefore.size(); ++i)
    EXPECT_TRUE(SameBits(keptAfter[i].second, keptBefore[i].second)) << keptBefore[i].first << " changed";
}

// The low-pass and the oversampling filters must stay finite and stable at every rate a host
// may run, including those below which the 19 kHz design has no stable filter.
TEST(ProcessBlock, FiniteAndStableAtEveryRate) {
  for (double fs : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0,
                    192000.0, 384000.0}) {
    for (int os : {0, 1}) {
      Rig rig(fs);
      rig.Set(kOversampling, os);
      rig.Set(kInput, 10.0);
      double peak = 0.0;
      std::mt19937 rng(3);
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      const int blocks = static_cast<int>(2 * fs / 512);
      for (int b = 0; b < blocks; ++b) {
        std::vector<double> l(512), r(512);
        for (int i = 0; i < 512; ++i) {
          l[i] = u(rng);  // full-scale noise reaches every frequency up to Nyquist
          r[i] = std::sin(0.45 * 2 * 3.141592653589793 * (b * 512 + i));  // just below Nyquist
        }
        auto out = rig.Run({l, r}, 512);
        for (int c = 0; c < 2; ++c)
          for (double v : out[c]) {
            ASSERT_TRUE(std::isfinite(v)) << fs << " os " << os;
            peak = std::fmax(peak, std::fabs(v));
          }
      }
      EXPECT_LT(peak, 4.0) << fs << " os " << os;
    }
  }
}

}  // namespace
