/*
 * Holds the shared reliability helpers: the plug-in, loaded once for the whole program, and a
 * once-only probe of whether render-thread events are checked. It also has the guarded-buffer
 * tools: FillSentinel runs before a render, then CountOutput sorts the written frames and
 * ChangedOutside counts writes into the guard zones.
 */
#include "Reliability.h"

namespace rel {

th::Plugin& LoadedPlugin() {
  // A failed load aborts the program, so every later caller can assume a loaded plug-in.
  static th::Plugin* plugin = [] {
    // Lives as long as the program: instances of every test come from it.
    auto* loaded = new th::Plugin(VESKA_BUILD_DIR "/Veska.aaxplugin");
    if (!loaded->Ok()) {
      std::fprintf(stderr, "%s\n", loaded->Error().c_str());
      std::abort();
    }
    return loaded;
  }();
  return *plugin;
}

bool RtChecked() {
  static const bool checked = [] {
    bool ok = rt::Available();
    if (!ok)
      REL_FIGURE("render-thread events not checked in this build (sanitizer build or no seccomp)");
    return ok;
  }();
  return checked;
}

void GuardedBuffer::FillSentinel() {
  float s;
  // The sentinel is built from its bit pattern, because the exact NaN payload is what IsSentinel
  // compares.
  std::memcpy(&s, &kSentinelBits, 4);
  for (float& v : mData) v = s;
}

int GuardedBuffer::ChangedOutside(int frames) const {
  int changed = 0;
  for (size_t i = 0; i < mData.size(); ++i) {
    // Index 64 in mData is frame 0, so with 100 frames, indices 64..163 are skipped and the rest
    // are guard samples.
    long frame = long(i) - kGuard;
    if (frame >= 0 && frame < frames) continue;
    if (!IsSentinel(mData[i])) ++changed;
  }
  return changed;
}

void OutputCounts::Add(const OutputCounts& o) {
  frames += o.frames;
  nonFinite += o.nonFinite;
  subnormal += o.subnormal;
  unwritten += o.unwritten;
  pastEnd += o.pastEnd;
  changedInputs += o.changedInputs;
}

void CountOutput(const GuardedBuffer& out, int frames, OutputCounts& counts) {
  const float* p = out.data();
  for (int i = 0; i < frames; ++i) {
    // The sentinel is a NaN, so it must be tested before isfinite, or unwritten frames would count
    // as non-finite.
    if (GuardedBuffer::IsSentinel(p[i]))
      ++counts.unwritten;
    else if (!std::isfinite(p[i]))
      ++counts.nonFinite;
    else if (std::fpclassify(p[i]) == FP_SUBNORMAL)
      ++counts.subnormal;
  }
  counts.pastEnd += uint64_t(out.ChangedOutside(frames));
}

}  // namespace rel
