// A saved state, restored into a new instance and saved again, must be the same bytes, the same
// parameters and the same sound.
#include <algorithm>

#include "Reliability.h"

namespace rel {
namespace {

// Number of parameter sets tried. The first five are the fixed boundary sets from MakeSet; the
// other 995 are random.
constexpr int kSets = 1000;

// One trial: a normalized value for each of the nine host parameters, and an editor size and scale
// that are restored before them only when editorPart is set.
struct ParameterSet {
  double normalized[9];  // by kHostIDs
  bool editorPart;       // also restore an editor size and scale first
  int32_t width, height;
  float scale;
};

// Boundary sets first (every parameter at its minimum, at its maximum, the two alternating, the
// middle), then random ones; switches land on either side of their midpoint.
ParameterSet MakeSet(int k, th::Noise& noise) {
  // Value-initialised, so every field starts at zero or false before the loop and the lines below
  // fill it.
  ParameterSet s{};
  for (int p = 0; p < 9; ++p) {
    switch (k) {
      case 0: s.normalized[p] = 0.0; break;
      case 1: s.normalized[p] = 1.0; break;
      case 2: s.normalized[p] = p % 2 ? 1.0 : 0.0; break;
      case 3: s.normalized[p] = p % 2 ? 0.0 : 1.0; break;
      case 4: s.normalized[p] = 0.5; break;
      default: {
        // One draw in eight gives exactly 0 and one in eight gives exactly 1, so the ends of the
        // range keep recurring among the random sets.
        int kind = noise.Below(8);
        s.normalized[p] = kind == 0 ? 0.0 : kind == 1 ? 1.0 : noise.Unit();
      }
    }
  }
  // Short-circuit: sets 0 to 4 never carry an editor part, and for them this draw is not taken
  // from the noise.
  s.editorPart = k >= 5 && noise.Below(2) == 0;
  // Width, height and scale are drawn for every set, but only sets with editorPart use them.
  s.width = 398 + noise.Below(1592 - 398 + 1);
  s.height = 236 + noise.Below(944 - 236 + 1);
  s.scale = float(0.5 + 1.5 * noise.Unit());
  return s;
}

// Returns a copy of a saved chunk whose editor part is overwritten with this set's width, height
// and scale; every other byte is as saved.
std::vector<uint8_t> EditorChunk(const std::vector<uint8_t>& base, const ParameterSet& s) {
  std::vector<uint8_t> c(base);
  veska_state::WriteEditorPart(c.data(), {s.width, s.height, s.scale});
  return c;
}

std::vector<float> RenderNoise(th::Instance& inst, int frames) {
  // Fixed seed: both instances of one set get identical input, so any difference in output comes
  // from their state.
  th::Noise noise(99);
  std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames)), sc(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    // Envelope steps every 4000 frames: frames 0 to 3999 at 0.1, 4000 to 7999 at 0.9, and so on.
    double env = (i / 4000) % 2 ? 0.9 : 0.1;
    l[i] = float(env * noise.Uniform());
    r[i] = float(env * noise.Uniform());
    sc[i] = float(noise.Uniform());
  }
  std::vector<float> ol(static_cast<size_t>(frames)), orr(static_cast<size_t>(frames));
  // Blocks of at most 512, the block size given to Prepare. With 4800 frames the last block is
  // 4800 - 9 * 512 = 192 frames.
  for (int at = 0; at < frames; at += 512) {
    int n = std::min(512, frames - at);
    const float* in[2] = {l.data() + at, r.data() + at};
    float* out[2] = {ol.data() + at, orr.data() + at};
    EXPECT_EQ(inst.Render(in, sc.data() + at, out, n), AAX_SUCCESS);
  }
  // Left frames followed by right frames, 2 * frames values in all.
  ol.insert(ol.end(), orr.begin(), orr.end());
  return ol;
}

TEST(StateRoundTrip, SaveRestoreIntoANewInstanceAndSaveAgainKeepsBytesParametersAndSound) {
  th::Plugin& plugin = LoadedPlugin();
  // 48000 frames is one second at the prepared rate of 48000 Hz; the reduced run renders a tenth
  // of that.
  const int frames = Full() ? 48000 : 4800;
  th::Noise noise(2024);
  uint64_t byteDiffs = 0, paramDiffs = 0, sampleDiffs = 0, sizeFaults = 0, restoreFaults = 0;
  std::string first;
  for (int k = 0; k < kSets; ++k) {
    const ParameterSet set = MakeSet(k, noise);
    auto a = plugin.Create();
    ASSERT_TRUE(a) << plugin.Error();
    // The editor part goes in through Restore before the parameters are set, so the chunk saved
    // afterwards must hold both.
    if (set.editorPart) restoreFaults += a->Restore(EditorChunk(a->Save(), set)) != AAX_SUCCESS;
    for (int p = 0; p < 9; ++p) ASSERT_EQ(a->SetNormalized(kHostIDs[p], set.normalized[p]), AAX_SUCCESS);
    const std::vector<uint8_t> saved = a->Save();

    auto b = plugin.Create();
    ASSERT_TRUE(b);
    // Restore failures are counted rather than asserted, so one bad set does not end the run.
    restoreFaults += b->Restore(saved) != AAX_SUCCESS;
    const std::vector<uint8_t> again = b->Save();

    // Each set adds at most one size fault, however many of its chunks are off.
    sizeFaults += saved.size() != veska_state::kStateBytes || again.size() != veska_state::kStateBytes;
    uint64_t bytes = 0;
    // Runs to the longer length, so each extra byte of the longer chunk counts as one difference.
    for (size_t i = 0; i < std::max(saved.size(), again.size()); ++i)
      bytes += i >= saved.size() || i >= again.size() || saved[i] != again[i];
    uint64_t params = 0;
    for (const char* id : kHostIDs) {
      double na = 0, nb = 0;
      a->fx()->GetParameterNormalizedValue(id, &na);
      b->fx()->GetParameterNormalizedValue(id, &nb);
      // Compared bit for bit, so values that are equal as numbers but differ in their bits, such
      // as 0 and -0, still count.
      params += std::memcmp(&na, &nb, 8) != 0 || a->Value(id) != b->Value(id);
    }
    AAX_CBoolean equal = 0;
    AAX_SPlugInChunk record;
    record.fChunkID = b->ChunkID();
    // The record points at a copy, so whatever the comparison does to fData leaves saved as it
    // was.
    std::vector<uint8_t> copy(saved);
    record.fSize = record.fCapacity = uint32_t(copy.size());
    record.fData = copy.data();
    // A failed call or an unequal verdict adds one parameter difference.
    params += b->fx()->CompareActiveChunk(&record, &equal) != AAX_SUCCESS || !equal;

    EXPECT_EQ(a->Prepare(48000, 512, 2, 1, 2), AAX_SUCCESS);
    EXPECT_EQ(b->Prepare(48000, 512, 2, 1, 2), AAX_SUCCESS);
    const std::vector<float> outA = RenderNoise(*a, frames), outB = RenderNoise(*b, frames);
    uint64_t samples = 0;
    // Exact bitwise match per sample; no tolerance.
    for (size_t i = 0; i < outA.size(); ++i) samples += std::memcmp(&outA[i], &outB[i], 4) != 0;

    // Only the first differing set is described; it goes with the final assertion.
    if ((bytes || params || samples) && first.empty())
      first = "set " + std::to_string(k) + ": " + std::to_string(bytes) + " bytes, " + std::to_string(params) +
              " parameters, " + std::to_string(samples) + " samples differ";
    byteDiffs += bytes;
    paramDiffs += params;
    sampleDiffs += samples;
  }
  REL_FIGURE("state round-trip over %d sets: byte differences %llu, parameter differences %llu, differing "
             "output samples %llu (%d frames stereo each), wrong sizes %llu, failed restores %llu",
             kSets, (unsigned long long)byteDiffs, (unsigned long long)paramDiffs, (unsigned long long)sampleDiffs,
             frames, (unsigned long long)sizeFaults, (unsigned long long)restoreFaults);
  EXPECT_EQ(byteDiffs + paramDiffs + sampleDiffs + sizeFaults + restoreFaults, 0u) << first;
}

}  // namespace
}  // namespace rel
