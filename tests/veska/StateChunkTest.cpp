// The state chunk through the host's chunk operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "ShellFixture.h"
#include "StateChunk.h"

namespace {

using veska_state::kEditorBytes;
using veska_state::kStateBytes;
using veska_state::ParamOffset;

constexpr AAX_CTypeID kVes1 = AAX_FourCC('V', 'e', 's', '1');
constexpr int kFullRead = static_cast<int>(kStateBytes);

// Records the source of every parameter change before the plug-in's handler runs.
class SourceSpy : public Veska {
 public:
  SourceSpy() : Veska(iplug::InstanceInfo{}) {}
  void OnParamChange(int idx, iplug::EParamSource source, int offset) override {
    calls.emplace_back(idx, source);
    Veska::OnParamChange(idx, source, offset);
  }
  std::vector<std::pair<int, iplug::EParamSource>> calls;
};

std::vector<uint8_t> Bytes(int32_t w, int32_t h, float s, const std::vector<double>& values) {
  const int n = static_cast<int>(values.size());
  std::vector<uint8_t> out(ParamOffset(n));
  veska_state::WriteEditorPart(out.data(), {w, h, s});
  for (int i = 0; i < n; ++i) veska_state::WriteParam(out.data(), i, values[i]);
  return out;
}

std::vector<uint8_t> GetChunk(AAX_IACFEffectParameters* p) {
  uint32_t size = 0;
  EXPECT_EQ(p->GetChunkSize(kVes1, &size), AAX_SUCCESS);
  std::vector<uint8_t> data(size);
  AAX_SPlugInChunk c;
  c.fCapacity = size;
  c.fData = data.data();
  EXPECT_EQ(p->GetChunk(kVes1, &c), AAX_SUCCESS);
  EXPECT_EQ(c.fSize, size);
  EXPECT_EQ(c.fChunkID, kVes1);
  return data;
}

AAX_Result SetChunk(AAX_IACFEffectParameters* p, std::vector<uint8_t> data, AAX_CTypeID id = kVes1) {
  AAX_SPlugInChunk c;
  c.fChunkID = id;
  c.fSize = c.fCapacity = static_cast<uint32_t>(data.size());
  c.fData = data.data();
  return p->SetChunk(id, &c);
}

// size: the byte count the record claims, at most data.size(); the whole data by default.
bool Compare(AAX_IACFEffectParameters* p, std::vector<uint8_t> data, AAX_CTypeID id = kVes1, size_t size = SIZE_MAX) {
  AAX_SPlugInChunk c;
  c.fChunkID = id;
  c.fSize = c.fCapacity = static_cast<uint32_t>(std::min(size, data.size()));
  c.fData = data.data();
  AAX_CBoolean equal = 2;
  EXPECT_EQ(p->CompareActiveChunk(&c, &equal), AAX_SUCCESS);
  return equal != 0;
}

std::vector<double> Values(Veska& v) {
  std::vector<double> out;
  for (int i = 0; i < kNumParams; ++i) out.push_back(v.GetParam(i)->Value());
  return out;
}

const std::vector<double> kDefaults = {0, 0, 10, 400, 100, 20, 0, 1, 0, 0};

// The stored format, stated on its own: every other test here reads and writes chunks through
// StateChunk.h, so this is what holds that header to the bytes that hosts have saved.
TEST(StateChunk, LayoutIsTheStoredFormat) {
  EXPECT_EQ(veska_state::kWidthOffset, 0u);
  EXPECT_EQ(veska_state::kHeightOffset, 4u);
  EXPECT_EQ(veska_state::kScaleOffset, 8u);
  EXPECT_EQ(kEditorBytes, 12u);
  EXPECT_EQ(veska_state::kParamCount, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ParamOffset(i), 12u + 8u * i) << "parameter " << i;
  EXPECT_EQ(kStateBytes, 92u);

  // Little-endian, field by field: 796 = 0x031C, 472 = 0x01D8, 1.5f = 0x3FC00000,
  // 1.0 = 0x3FF0000000000000, -2.0 = 0xC000000000000000.
  std::vector<uint8_t> chunk(92, 0);
  veska_state::WriteEditorPart(chunk.data(), {796, 472, 1.5f});
  veska_state::WriteParam(chunk.data(), 0, 1.0);
  veska_state::WriteParam(chunk.data(), 9, -2.0);
  const std::pair<int, uint8_t> nonZero[] = {{0, 0x1C},  {1, 0x03},  {4, 0xD8},  {5, 0x01}, {10, 0xC0},
                                              {11, 0x3F}, {18, 0xF0}, {19, 0x3F}, {91, 0xC0}};
  std::vector<uint8_t> expected(92, 0);
  for (const auto& [at, byte] : nonZero) expected[at] = byte;
  EXPECT_EQ(chunk, expected);

  const veska_state::EditorPart e = veska_state::ReadEditorPart(expected.data());
  EXPECT_EQ(e.width, 796);
  EXPECT_EQ(e.height, 472);
  EXPECT_EQ(e.scale, 1.5f);
  EXPECT_EQ(veska_state::ReadParam(expected.data(), 0), 1.0);
  EXPECT_EQ(veska_state::ReadParam(expected.data(), 9), -2.0);
}

TEST(StateChunk, FreshInstanceWritesTheDefaults) {
  HostedVeska h;
  int32_t n = 0;
  EXPECT_EQ(h.params->GetNumberOfChunks(&n), AAX_SUCCESS);
  EXPECT_EQ(n, 1);
  AAX_CTypeID id = 1;
  EXPECT_EQ(h.params->GetChunkIDFromIndex(0, &id), AAX_SUCCESS);
  EXPECT_EQ(id, kVes1);
  EXPECT_EQ(h.params->GetChunkIDFromIndex(1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(GetChunk(h.params), Bytes(0, 0, 0.f, kDefaults));

  uint32_t size = 7;
  EXPECT_EQ(h.params->GetChunkSize(AAX_FourCC('x', 'x', 'x', 'x'), &size), AAX_ERROR_INVALID_CHUNK_ID);
  EXPECT_EQ(size, 0u);
}

TEST(StateChunk, ReadOutNeverWritesPastTheHostsRecord) {
  HostedVeska h;
  std::vector<uint8_t> data(91, 0xAB);
  AAX_SPlugInChunk c;
  c.fCapacity = 90;
  c.fData = data.data();
  EXPECT_EQ(h.params->GetChunk(kVes1, &c), AAX_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(data[90], 0xAB);
  EXPECT_EQ(h.params->GetChunk(AAX_FourCC('x', 'x', 'x', 'x'), &c), AAX_ERROR_INVALID_CHUNK_ID);
}

TEST(StateChunk, RestoreRoadsAndTheirResults) {
  const std::vector<double> other = {12.5, -3, 20, 900, 40, 120, 0.25, 0, 1, 1};
  const std::vector<uint8_t> full = Bytes(796, 472, 1.5f, other);
  std::vector<uint8_t> longer = full;
  longer.insert(longer.end(), 8, 0x7F);
  const std::vector<uint8_t> cutAt20(full.begin(), full.begin() + 20);
  const std::vector<uint8_t> under12(full.begin(), full.begin() + 9);

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int expectedPos;
    std::vector<double> expected;
    int32_t width, height;
    float scale;
  };
  const Case cases[] = {
      {"complete", full, kFullRead, other, 796, 472, 1.5f},
      {"extra bytes", longer, kFullRead, other, 796, 472, 1.5f},
      // Input restored, Output cut short reads 0 dB, the rest unchanged.
      {"cut after 20", cutAt20, -1, {12.5, 0, 10, 400, 100, 20, 0, 1, 0, 0}, 796, 472, 1.5f},
      // The width and height arrive, the scale does not: no parameter changes.
      {"under 12", under12, -1, kDefaults, 796, 472, 0.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    veska::HostController controller;
    auto* spy = new SourceSpy;
    VeskaPtr hold(spy);
    auto* params = static_cast<AAX_IACFEffectParameters*>(spy);
    ASSERT_EQ(params->Initialize(&controller), AAX_SUCCESS);
    spy->calls.clear();
    controller.TakeCalls();

    iplug::IByteChunk chunk;
    chunk.PutBytes(c.data.data(), static_cast<int>(c.data.size()));
    EXPECT_EQ(spy->UnserializeState(chunk, 0), c.expectedPos);
    EXPECT_EQ(Values(*spy), c.expected);
    EXPECT_EQ(spy->mRememberedWidth, c.width);
    EXPECT_EQ(spy->mRememberedHeight, c.height);
    EXPECT_EQ(spy->mRememberedScale, c.scale);
    ASSERT_EQ(spy->calls.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(spy->calls[i].first, i);
      EXPECT_EQ(spy->calls[i].second, iplug::kPresetRecall);
    }
    EXPECT_EQ(spy->processingOn.load(), c.expected[kBypass] == 0 ? 0 : 1);

    // Through the host: success whatever the length, and the host hears every host parameter.
    spy->calls.clear();
    EXPECT_EQ(SetChunk(params, c.data), AAX_SUCCESS);
    EXPECT_EQ(spy->calls.size(), 10u);
    std::vector<std::string> told;
    for (const auto& call : controller.TakeCalls())
      if (call.what == "updated") told.push_back(call.id);
    EXPECT_EQ(told, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "8", "9", "10"}));
    params->Uninitialize();
  }
}

TEST(StateChunk, CutShortParameterIsZeroConstrained) {
  // A chunk ending inside Attack: Attack becomes 1 (0 clamped into 1..50).
  HostedVeska h;
  std::vector<uint8_t> data = Bytes(0, 0, 0.f, {1, 2, 30});
  data.resize(ParamOffset(kAttack) + 4);
  EXPECT_EQ(SetChunk(h.params, data), AAX_SUCCESS);
  EXPECT_EQ(Values(*h.plug), (std::vector<double>{1, 2, 1, 400, 100, 20, 0, 1, 0, 0}));
}

TEST(StateChunk, WrongIDChangesNothing) {
  HostedVeska h;
  const std::vector<uint8_t> data = Bytes(796, 472, 1.f, {5, 5, 5, 500, 5, 50, 0, 0, 1, 1});
  EXPECT_EQ(SetChunk(h.params, data, AAX_FourCC('V', 'e', 's', '2')), AAX_ERROR_INVALID_CHUNK_ID);
  EXPECT_EQ(Values(*h.plug), kDefaults);
  EXPECT_EQ(h.plug->mRememberedWidth, 0);
}

TEST(StateChunk, DamagedValuesNeverReachParametersOrSettings) {
  HostedVeska h;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<uint8_t> data = Bytes(-5, 1 << 30, nan, {nan, inf, -inf, 700, nan, 200, nan, nan, inf, nan});
  EXPECT_EQ(SetChunk(h.params, data), AAX_SUCCESS);
  EXPECT_EQ(Values(*h.plug), (std::vector<double>{0, 0, 10, 700, 100, 200, 0, 1, 0, 0}));
  EXPECT_EQ(h.plug->outputGain.load(), 1.0);
  EXPECT_EQ(h.plug->releaseTime.load(), 0.7);
  // An implausible editor part is dropped whole.
  EXPECT_EQ(h.plug->mRememberedWidth, 0);
  EXPECT_EQ(h.plug->mRememberedHeight, 0);
  EXPECT_EQ(h.plug->mRememberedScale, 0.f);
}

TEST(StateChunk, SavedChunkMovesToAnotherInstance) {
  HostedVeska a, b;
  a.params->SetParameterNormalizedValue("5", 0.25);
  a.params->SetParameterNormalizedValue("10", 1.0);
  EXPECT_EQ(SetChunk(b.params, GetChunk(a.params)), AAX_SUCCESS);
  EXPECT_EQ(Values(*b.plug), Values(*a.plug));
  EXPECT_EQ(b.plug->mixPercent.load(), 25.0);
  EXPECT_EQ(b.plug->oversamplingFactor.load(), 2);
}

TEST(StateChunk, CompareActiveChunk) {
  HostedVeska h;
  const std::vector<uint8_t> saved = GetChunk(h.params);
  EXPECT_TRUE(Compare(h.params, saved));
  // Compared in single precision, within 1e-5.
  const struct {
    int param;
    double stored;
    bool equal;
  } near[] = {
      {kRelease, 400.000012, true},  // 400 as a float, though 1.2e-5 away as a double
      {kMix, 100.0004, false},       // 4e-4 away as a float too
  };
  for (const auto& c : near) {
    std::vector<uint8_t> nearly = saved;
    veska_state::WriteParam(nearly.data(), c.param, c.stored);
    EXPECT_EQ(Compare(h.params, nearly), c.equal) << c.stored;
  }

  // Every parameter takes part, the needle's and the switches' included.
  for (int i = 0; i < kNumParams; ++i) {
    std::vector<uint8_t> other = saved;
    veska_state::WriteParam(other.data(), i, veska_state::ReadParam(other.data(), i) + 0.5);
    EXPECT_FALSE(Compare(h.params, other)) << "parameter " << i;
  }

  h.params->SetParameterNormalizedValue("5", 0.99);  // Mix 100 -> 99
  EXPECT_FALSE(Compare(h.params, saved));
  EXPECT_TRUE(Compare(h.params, saved, AAX_FourCC('x', 'x', 'x', 'x')));

  // Shorter than a whole state: read no further than the data and report not equal. The bytes
  // just past the claimed end hold the current state, so a read beyond it would say equal.
  const std::vector<uint8_t> current = GetChunk(h.params);
  EXPECT_TRUE(Compare(h.params, current, kVes1, kStateBytes));
  for (size_t n : {size_t(0), kEditorBytes - 1, kEditorBytes, ParamOffset(kOversampling), kStateBytes - 1})
    EXPECT_FALSE(Compare(h.params, current, kVes1, n)) << n << " bytes";
  AAX_SPlugInChunk empty;
  empty.fChunkID = kVes1;
  empty.fSize = static_cast<uint32_t>(kStateBytes);  // claims data it does not have
  AAX_CBoolean equal = 1;
  EXPECT_EQ(h.params->CompareActiveChunk(&empty, &equal), AAX_SUCCESS);
  EXPECT_EQ(equal, 0);
}

}  // namespace
