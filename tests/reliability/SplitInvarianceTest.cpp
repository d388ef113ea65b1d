// How a host slices the stream must not change the sound.
#include <algorithm>
#include <iterator>

#include "Reliability.h"

namespace rel {
namespace {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 512;

struct Stream {
  std::vector<float> left, right, side;
};

// Bursts of noise with quiet gaps, so that the compressor attacks and releases.
Stream MakeStream(int frames, uint64_t seed) {
  Stream s;
  th::Noise noise(seed);
  for (int i = 0; i < frames; ++i) {
    double envelope = (i / 6000) % 3 == 2 ? 0.02 : ((i / 6000) % 3 == 1 ? 1.0 : 0.3);
    s.left.push_back(float(envelope * noise.Uniform()));
    s.right.push_back(float(envelope * noise.Uniform()));
    s.side.push_back(float(((i / 9000) % 2 ? 0.9 : 0.05) * noise.Uniform()));
  }
  return s;
}

// One layout and setting of the plug-in.
struct Case {
  const char* name;
  int channels;    // 1 or 2, in and out
  bool connected;  // whether a side-chain input is connected
  double oversampling, sidechain, power;
  double input, output, attack, release, hpf;
};

struct Rendered {
  std::vector<float> samples;  // every output channel, one after the other
  double lastMeter = -1.0;     // the meter after the last block
  double lowestMeter = 1.0;    // the deepest reduction any block showed
};

// Renders the stream in blocks whose lengths come from next().
template <typename NextBlock>
Rendered RenderSliced(th::Instance& inst, const Case& c, const Stream& s, NextBlock next) {
  const int frames = int(s.left.size());
  std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
  Rendered r;
  for (int at = 0; at < frames;) {
    int n = std::min(next(), frames - at);
    const float* in[2] = {s.left.data() + at, s.right.data() + at};
    float* out[2] = {outL.data() + at, outR.data() + at};
    double meter = -1.0;
    EXPECT_EQ(inst.Render(in, c.connected ? s.side.data() + at : nullptr, out, n, &meter, 1), AAX_SUCCESS);
    if (n > 0) {
      r.lastMeter = meter;
      r.lowestMeter = std::min(r.lowestMeter, meter);
    }
    at += n;
  }
  r.samples = std::move(outL);
  if (c.channels == 2) r.samples.insert(r.samples.end(), outR.begin(), outR.end());
  return r;
}

std::unique_ptr<th::Instance> Prepared(const Case& c) {
  auto inst = LoadedPlugin().Create();
  EXPECT_TRUE(inst) << LoadedPlugin().Error();
  if (!inst) return nullptr;
  EXPECT_EQ(inst->Prepare(kRate, kHostBlock, c.channels, c.connected ? 1 : 0, c.channels), AAX_SUCCESS);
  inst->SetValue(kInput, c.input);
  inst->SetValue(kOutput, c.output);
  inst->SetValue(kAttack, c.attack);
  inst->SetValue(kRelease, c.release);
  inst->SetValue(kMix, 80);
  inst->SetValue(kHpf, c.hpf);
  inst->SetValue(kOversampling, c.oversampling);
  inst->SetValue(kSidechain, c.sidechain);
  inst->SetValue(kPower, c.power);
  return inst;
}

TEST(SplitInvariance, RandomSlicesUpToTheHostBlockGiveTheSameSamplesAsOnePass) {
  // A moderate setting with the detector's high-pass up, and fast attack and release with the
  // rest at their defaults, on mono and stereo, with and without a side-chain input.
  const Case cases[] = {
      // name, channels, side-chain input, Oversampling, Sidechain, on; Input, Output, Attack, Release, HPF
      {"1x", 2, true, 0, 0, 1, 24, -3, 20, 300, 120},
      {"2x", 2, true, 1, 0, 1, 24, -3, 20, 300, 120},
      {"2x side-chain", 2, true, 1, 1, 1, 24, -3, 20, 300, 120},
      {"1x side-chain", 2, true, 0, 1, 1, 24, -3, 20, 300, 120},
      {"off", 2, true, 1, 0, 0, 24, -3, 20, 300, 120},
      {"fast, no side-chain input", 2, false, 0, 0, 1, 25, 0, 2, 80, 20},
      {"fast 2x, no side-chain input", 2, false, 1, 0, 1, 25, 0, 2, 80, 20},
      {"fast mono", 1, false, 0, 0, 1, 25, 0, 2, 80, 20},
      {"fast side-chain", 2, true, 0, 1, 1, 25, 0, 2, 80, 20},
      {"fast mono 2x side-chain", 1, true, 1, 1, 1, 25, 0, 2, 80, 20},
  };
  const Stream stream = MakeStream(Full() ? 8 * 48000 : 2 * 48000, 7);
  uint64_t differing = 0, compared = 0;
  for (const Case& c : cases) {
    auto reference = Prepared(c);
    ASSERT_TRUE(reference);
    const Rendered whole = RenderSliced(*reference, c, stream, [] { return kHostBlock; });
    if (c.power == 1) {
      EXPECT_TRUE(whole.lowestMeter > 0.0 && whole.lowestMeter < 1.0)
          << c.name << ": the meter shows " << whole.lowestMeter << ", no reduction";
    }
    for (uint64_t seed : {1, 2, 3}) {
      auto sliced = Prepared(c);
      ASSERT_TRUE(sliced);
      th::Noise pick(seed);
      // Slices of 0 to the host's block, short ones often.
      const Rendered pieces = RenderSliced(*sliced, c, stream, [&] {
        int kind = pick.Below(4);
        return kind == 0 ? pick.Below(8) : (kind == 1 ? pick.Below(64) : pick.Below(kHostBlock + 1));
      });
      uint64_t here = 0;
      for (size_t i = 0; i < whole.samples.size(); ++i)
        here += std::memcmp(&whole.samples[i], &pieces.samples[i], 4) != 0;
      EXPECT_EQ(here, 0u) << c.name << ", split seed " << seed;
      EXPECT_EQ(pieces.lastMeter, whole.lastMeter) << c.name << ", split seed " << seed;
      EXPECT_EQ(sliced->controller().latency.load(), reference->controller().latency.load()) << c.name;
      differing += here;
      compared += whole.samples.size();
    }
  }
  REL_FIGURE("split invariance: %llu differing samples of %llu compared (%zu settings x 3 random splits)",
             (unsigned long long)differing, (unsigned long long)compared, std::size(cases));
}

}  // namespace
}  // namespace rel
