// How a host slices the stream must not change the sound.
#include <algorithm>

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

// Renders the stream in blocks whose lengths come from next(); stereo with side-chain.
template <typename NextBlock>
std::vector<float> RenderSliced(th::Instance& inst, const Stream& s, NextBlock next) {
  const int frames = int(s.left.size());
  std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
  for (int at = 0; at < frames;) {
    int n = std::min(next(), frames - at);
    const float* in[2] = {s.left.data() + at, s.right.data() + at};
    float* out[2] = {outL.data() + at, outR.data() + at};
    EXPECT_EQ(inst.Render(in, s.side.data() + at, out, n), AAX_SUCCESS);
    at += n;
  }
  outL.insert(outL.end(), outR.begin(), outR.end());
  return outL;
}

struct Settings {
  const char* name;
  double oversampling, sidechain, power;
};

std::unique_ptr<th::Instance> Prepared(const Settings& s) {
  auto inst = LoadedPlugin().Create();
  EXPECT_TRUE(inst) << LoadedPlugin().Error();
  if (!inst) return nullptr;
  EXPECT_EQ(inst->Prepare(kRate, kHostBlock, 2, 1, 2), AAX_SUCCESS);
  inst->SetValue(kInput, 24);
  inst->SetValue(kOutput, -3);
  inst->SetValue(kAttack, 20);
  inst->SetValue(kRelease, 300);
  inst->SetValue(kMix, 80);
  inst->SetValue(kHpf, 120);
  inst->SetValue(kOversampling, s.oversampling);
  inst->SetValue(kSidechain, s.sidechain);
  inst->SetValue(kPower, s.power);
  return inst;
}

TEST(SplitInvariance, RandomSlicesUpToTheHostBlockGiveTheSameSamplesAsOnePass) {
  const Settings cases[] = {{"1x", 0, 0, 1}, {"2x", 1, 0, 1}, {"2x side-chain", 1, 1, 1}, {"1x side-chain", 0, 1, 1},
                            {"off", 1, 0, 0}};
  const Stream stream = MakeStream(Full() ? 8 * 48000 : 2 * 48000, 7);
  uint64_t differing = 0, compared = 0;
  for (const Settings& s : cases) {
    auto reference = Prepared(s);
    ASSERT_TRUE(reference);
    const std::vector<float> whole = RenderSliced(*reference, stream, [] { return kHostBlock; });
    for (uint64_t seed : {1, 2, 3}) {
      auto sliced = Prepared(s);
      ASSERT_TRUE(sliced);
      th::Noise pick(seed);
      // Slices of 0 to the host's block, short ones often.
      const std::vector<float> pieces = RenderSliced(*sliced, stream, [&] {
        int kind = pick.Below(4);
        return kind == 0 ? pick.Below(8) : (kind == 1 ? pick.Below(64) : pick.Below(kHostBlock + 1));
      });
      uint64_t here = 0;
      for (size_t i = 0; i < whole.size(); ++i) here += std::memcmp(&whole[i], &pieces[i], 4) != 0;
      EXPECT_EQ(here, 0u) << s.name << ", split seed " << seed;
      EXPECT_EQ(sliced->controller().latency.load(), reference->controller().latency.load()) << s.name;
      differing += here;
      compared += whole.size();
    }
  }
  REL_FIGURE("split invariance: %llu differing samples of %llu compared (5 settings x 3 random splits)",
             (unsigned long long)differing, (unsigned long long)compared);
}

}  // namespace
}  // namespace rel
