// The parameter set, the parameter-change handler and the processing state after construction.
#include <gtest/gtest.h>

#include <cmath>

#include "ShellFixture.h"

namespace {

// The normalized defaults follow a square-law curve. With Attack over 1..50, the default 10 sits
// at sqrt(9/49) = 3/7 ≈ 0.428571. Release 400 over 100..3000 sits at sqrt(300/2900) ≈ 0.321634.
// Hpf's default is its minimum, and Output's 0 dB is the middle of its range.
TEST(VeskaParams, DefaultsAfterConstruction) {
  VeskaPtr v = NewVeska();
  const double defaults[kNumParams] = {0, 0, 10, 400, 100, 20, 0, 1, 0, 0};
  for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(v->GetParam(i)->Value(), defaults[i]) << "index " << i;
  EXPECT_EQ(v->GetParam(kNeedle)->Type(), iplug::IParam::kTypeNone);
  EXPECT_STREQ(v->GetParam(kNeedle)->GetName(), "");
  EXPECT_EQ(v->GetParam(kBypass)->Type(), iplug::IParam::kTypeInt);
  EXPECT_EQ(v->GetParam(kAttack)->Type(), iplug::IParam::kTypeDouble);
  EXPECT_EQ(v->GetParam(kInput)->GetDisplayPrecision(), 1);
  EXPECT_EQ(v->GetParam(kRelease)->GetDisplayPrecision(), 0);
  EXPECT_NEAR(v->GetParam(kAttack)->GetDefault(true), 0.428571, 1e-6);
  EXPECT_NEAR(v->GetParam(kRelease)->GetDefault(true), 0.321634, 1e-6);
  EXPECT_EQ(v->GetParam(kHpf)->GetDefault(true), 0.0);
  EXPECT_EQ(v->GetParam(kOutput)->GetDefault(true), 0.5);
}

TEST(VeskaParams, ConstraintAndShape) {
  VeskaPtr v = NewVeska();
  struct Case {
    int idx;
    double set;
    double stored;
  };
  // Switches round upward at 0.5, so 0.5 already stores 1. Output and Hpf clamp to their lowest
  // values, Attack keeps 12.3 unrounded, and the Needle stays within 0..1.
  const Case cases[] = {
      {kBypass, 0.6, 1}, {kBypass, 0.5, 1}, {kBypass, 0.4, 0},
      {kSidechain, 0.6, 1}, {kSidechain, 0.5, 1}, {kSidechain, 0.4, 0},
      {kOversampling, 0.6, 1}, {kOversampling, 0.5, 1}, {kOversampling, 0.4, 0},
      {kOutput, -30, -20}, {kHpf, 10, 20}, {kAttack, 12.3, 12.3}, {kNeedle, 3.0, 1.0}, {kNeedle, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    v->GetParam(c.idx)->Set(c.set);
    EXPECT_EQ(v->GetParam(c.idx)->Value(), c.stored) << "index " << c.idx << " set " << c.set;
  }

  struct Norm {
    int idx;
    double value;
  };
  // At 0.5 the square-law parameters land a quarter of the way up: Attack gives 1 + 49 × 0.25 =
  // 13.25 and Release gives 100 + 2900 × 0.25 = 825. Output and Mix sit at the middle of their
  // ranges.
  const Norm half[] = {{kInput, 10}, {kAttack, 13.25}, {kRelease, 825}, {kOutput, 0}, {kMix, 50}};
  for (const Norm& n : half) {
    v->GetParam(n.idx)->SetNormalized(0.5);
    EXPECT_DOUBLE_EQ(v->GetParam(n.idx)->Value(), n.value) << "index " << n.idx;
  }
}

TEST(VeskaParams, DisplayTexts) {
  VeskaPtr v = NewVeska();
  // Precision 1 cuts 12.34 to one decimal, precision 0 rounds 824.6 to 825, and a negative zero
  // must display without its sign.
  EXPECT_EQ(v->GetParam(kInput)->GetDisplay(12.34), "12.3");
  EXPECT_EQ(v->GetParam(kRelease)->GetDisplay(824.6), "825");
  EXPECT_EQ(v->GetParam(kOutput)->GetDisplay(-0.0), "0.0");
  v->GetParam(kOversampling)->Set(1);
  EXPECT_EQ(v->GetParam(kOversampling)->GetDisplayWithLabel(), "Oversampling On");
  v->GetParam(kOversampling)->Set(0);
  EXPECT_EQ(v->GetParam(kOversampling)->GetDisplayWithLabel(), "Oversampling Off");
  v->GetParam(kMix)->Set(50);
  EXPECT_EQ(v->GetParam(kMix)->GetDisplayWithLabel(), "50 %");
}

TEST(VeskaState, MembersAfterConstruction) {
  VeskaPtr v = NewVeska();
  constexpr auto r = std::memory_order_relaxed;
  EXPECT_EQ(v->inputDb.load(r), 0.0);
  EXPECT_EQ(v->outputGain.load(r), 1.0);
  // The stored times are in seconds: the Attack default of 10 becomes 0.001 and Release 400
  // becomes 0.4, the same conversions the handler test checks.
  EXPECT_EQ(v->attackTime.load(r), 0.001);
  EXPECT_EQ(v->releaseTime.load(r), 0.4);
  EXPECT_EQ(v->mixPercent.load(r), 100.0);
  EXPECT_EQ(v->hpfFrequency.load(r), 20.0);
  EXPECT_EQ(v->processingOn.load(r), 1);
  EXPECT_EQ(v->oversamplingFactor.load(r), 0);
  EXPECT_EQ(v->oversamplingDelay.load(r), 0);
  EXPECT_EQ(v->smoothedGain, 1.0);
  EXPECT_EQ(v->needleState, 1.0);
  EXPECT_EQ(v->meterValue.load(r), 0.0);
  for (const DelayLine* d : {&v->dryDelayL, &v->dryDelayR}) {
    EXPECT_EQ(d->index, 0);
    for (double s : d->buffer) ASSERT_EQ(s, 0.0);
  }
  for (const OversamplingFir* f : {&v->upFirL, &v->upFirR, &v->downFirL, &v->downFirR}) {
    EXPECT_EQ(f->denormalOffset, 1e-15);
    for (double h : f->history) ASSERT_EQ(h, 0.0);
  }
  // With a0 = 1 and every other coefficient 0, each filter passes its input unchanged until real
  // coefficients are set.
  for (const Biquad* b : {&v->detectorHpfL, &v->detectorHpfR, &v->dcBlockL, &v->dcBlockR}) {
    EXPECT_EQ(b->a0, 1.0);
    EXPECT_EQ(b->a1, 0.0);
    EXPECT_EQ(b->a2, 0.0);
    EXPECT_EQ(b->b1, 0.0);
    EXPECT_EQ(b->b2, 0.0);
  }
  // Before any host setup, the instance reports 48 kHz, 512-frame blocks and no latency.
  EXPECT_EQ(v->GetLatency(), 0);
  EXPECT_EQ(v->GetSampleRate(), 48000.0);
  EXPECT_EQ(v->GetBlockSize(), 512);
}

TEST(VeskaHandler, Conversions) {
  VeskaPtr v = NewVeska();
  struct Case {
    int idx;
    double value;
    // A pointer to an atomic member lets one table check each converted setting.
    std::atomic<double> Veska::*setting;
    double expected;
  };
  // Attack converts as value/10000 (10 → 0.001) and Release as value/1000 (400 → 0.4). Output goes
  // from dB by 10^(dB/20) (−20 → 0.1), while Input, Mix and Hpf pass through unchanged.
  const Case cases[] = {
      {kOutput, -20, &Veska::outputGain, 0.1},    {kOutput, 0, &Veska::outputGain, 1.0},
      {kOutput, 20, &Veska::outputGain, 10.0},    {kAttack, 1, &Veska::attackTime, 0.0001},
      {kAttack, 10, &Veska::attackTime, 0.001},   {kAttack, 50, &Veska::attackTime, 0.005},
      {kRelease, 100, &Veska::releaseTime, 0.1},  {kRelease, 400, &Veska::releaseTime, 0.4},
      {kRelease, 3000, &Veska::releaseTime, 3.0}, {kInput, 12.3, &Veska::inputDb, 12.3},
      {kMix, 37, &Veska::mixPercent, 37},         {kHpf, 500, &Veska::hpfFrequency, 500},
  };
  for (const Case& c : cases) {
    v->GetParam(c.idx)->Set(c.value);
    v->OnParamChange(c.idx);
    EXPECT_DOUBLE_EQ(((*v).*c.setting).load(), c.expected) << "index " << c.idx << " value " << c.value;
  }
  // This uses exact equality: 20 dB must give the very same double as pow(10, 1), not one merely
  // within DOUBLE_EQ's tolerance.
  EXPECT_EQ(v->outputGain.load(), std::pow(10.0, 20.0 / 20.0));
}

TEST(VeskaHandler, SwitchesAndIgnoredIndices) {
  VeskaPtr v = NewVeska();
  // Bypass runs opposite to its name: the stored value 0 turns processing off, and 1, the default,
  // turns it on.
  v->GetParam(kBypass)->Set(0);
  v->OnParamChange(kBypass);
  EXPECT_EQ(v->processingOn.load(), 0);
  v->GetParam(kBypass)->Set(1);
  v->OnParamChange(kBypass);
  EXPECT_EQ(v->processingOn.load(), 1);

  // Switching oversampling on sets a factor of 2 and the oversampling latency; switching it off
  // clears both.
  v->GetParam(kOversampling)->Set(1);
  v->OnParamChange(kOversampling);
  EXPECT_EQ(v->oversamplingFactor.load(), 2);
  EXPECT_EQ(v->oversamplingDelay.load(), kOversamplingLatency);
  v->GetParam(kOversampling)->Set(0);
  v->OnParamChange(kOversampling);
  EXPECT_EQ(v->oversamplingFactor.load(), 0);
  EXPECT_EQ(v->oversamplingDelay.load(), 0);

  // Integer settings are widened to double so a single vector comparison covers them all.
  auto snapshot = [&v] {
    return std::vector<double>{v->inputDb.load(),      v->outputGain.load(),   v->attackTime.load(),
                               v->releaseTime.load(),  v->mixPercent.load(),   v->hpfFrequency.load(),
                               double(v->processingOn.load()), double(v->oversamplingFactor.load()),
                               double(v->oversamplingDelay.load())};
  };
  const std::vector<double> before = snapshot();
  v->GetParam(kNeedle)->Set(0.7);
  v->GetParam(kSidechain)->Set(1);
  // The Needle and Sidechain indices, index 10 one past the last parameter, and the out-of-range
  // -1 and 1000 must each leave every setting as it was.
  for (int idx : {int(kNeedle), int(kSidechain), 10, -1, 1000}) v->OnParamChange(idx);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
