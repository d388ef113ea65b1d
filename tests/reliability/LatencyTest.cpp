// The latency the plug-in reports must be the delay it has.
#include <algorithm>

#include "Reliability.h"

namespace rel {
namespace {

constexpr double kRate = 48000.0;
constexpr int kHostBlock = 512;

// An impulse on a silent stream: where it comes out against what the host was told.
TEST(LatencyTruth, TheReportedLatencyIsTheMeasuredDelayForEveryPowerAndOversamplingSetting) {
  struct Case {
    double power, oversampling;
    bool masterBypass;  // the host's own: the framework delays the input by the latency it reported
    int expected;
  };
  const Case cases[] = {{1, 0, false, 0}, {1, 1, false, 64}, {0, 0, false, 0}, {0, 1, false, 0},
                        {1, 1, true, 64}, {1, 0, true, 0}};
  constexpr int kFrames = 4096, kAt = 1000;
  int mismatches = 0;
  for (const Case& c : cases) {
    for (double mix : {0.0, 100.0}) {
      auto inst = LoadedPlugin().Create();
      ASSERT_TRUE(inst);
      ASSERT_EQ(inst->Prepare(kRate, kHostBlock, 1, 0, 1), AAX_SUCCESS);
      inst->SetValue(kPower, c.power);
      inst->SetValue(kOversampling, c.oversampling);
      inst->SetValue(kMix, mix);
      inst->SetValue(kInput, 0);  // the waveshaper at its gentlest: the wet path's own delay shows
      std::vector<float> in(kFrames, 0.f), out(kFrames, 0.f);
      if (c.masterBypass) {
        // A block processed first, so that the latency is reported before the host bypasses.
        const float* ip[1] = {in.data()};
        float* op[1] = {out.data()};
        ASSERT_EQ(inst->Render(ip, nullptr, op, kHostBlock), AAX_SUCCESS);
        char id[32] = {};
        ASSERT_EQ(inst->fx()->GetMasterBypassParameter(id, sizeof id), AAX_SUCCESS);
        ASSERT_EQ(inst->SetNormalized(id, 1.0), AAX_SUCCESS);
      }
      in[kAt] = 0.25f;
      for (int at = 0; at < kFrames; at += kHostBlock) {
        const float* ip[1] = {in.data() + at};
        float* op[1] = {out.data() + at};
        ASSERT_EQ(inst->Render(ip, nullptr, op, kHostBlock), AAX_SUCCESS);
      }
      int peak = 0;
      for (int i = 1; i < kFrames; ++i)
        if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
      const int measured = peak - kAt;
      const int reported = inst->controller().latency.load();
      const bool ok = measured == reported && reported == c.expected;
      mismatches += !ok;
      REL_FIGURE("latency: power %g, oversampling %g, master bypass %d, mix %g: reported %d, measured %d", c.power,
                 c.oversampling, int(c.masterBypass), mix, reported, measured);
      EXPECT_TRUE(ok) << "power " << c.power << ", oversampling " << c.oversampling << ", master bypass "
                      << c.masterBypass << ", mix " << mix
                      << ": reported " << reported << ", measured " << measured;
    }
  }
  REL_FIGURE("latency mismatches: %d of %zu", mismatches, 2 * (sizeof cases / sizeof cases[0]));
}

}  // namespace
}  // namespace rel
