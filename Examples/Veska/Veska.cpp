/*
 * Sets up the compressor's ten parameters and turns each change into the atomic settings that
 * block processing reads. It also writes and reads the state chunk as the framework's editor part
 * followed by its parameter part, and compares an incoming chunk with the current values.
 * Instances are built one at a time under a lock that is created on first use. The host
 * registration record is built once, from the same configuration each instance is given.
 */
#include "Veska.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "StateChunk.h"
#include "VeskaEditor.h"
#include "config.h"

using iplug::AAXPluginInfo;
using iplug::IByteChunk;
using iplug::InstanceInfo;
using iplug::IParam;
using iplug::IPlugAAX;

Veska::Veska(const InstanceInfo& info) : IPlugAAX(info, veska_config::MakeConfig()) {
  // OnParamChange stores this value straight into processingOn, so the default of 1 starts with
  // processing on.
  GetParam(kBypass)->InitInt("Bypass", 1, 0, 1, "");
  GetParam(kSidechain)->InitInt("Sidechain", 0, 0, 1, "");
  GetParam(kOutput)->InitDouble("Output", 0., -20., 20., 0.1, "dB", 0, "", IParam::ShapeLinear());
  GetParam(kInput)->InitDouble("Input", 0., 0., 40., 0.1, "dB", 0, "", IParam::ShapePowCurve(2.));
  GetParam(kAttack)->InitDouble("Attack", 10., 1., 50., 1., "ms", 0, "", IParam::ShapePowCurve(2.));
  GetParam(kRelease)->InitDouble("Release", 400., 100., 3000., 1., "ms", 0, "", IParam::ShapePowCurve(2.));
  GetParam(kMix)->InitDouble("Mix", 100., 0., 100., 1., "%", 0, "", IParam::ShapeLinear());
  GetParam(kHpf)->InitDouble("HPF", 20., 20., 500., 1., "Hz", 0, "", IParam::ShapeLinear());
  GetParam(kOversampling)->InitInt("Oversampling", 0, 0, 1, "");
  GetParam(kOversampling)->SetDisplayText(0., "Oversampling Off");
  GetParam(kOversampling)->SetDisplayText(1., "Oversampling On");

  // The atomic settings start at zero until this loop fills them from the defaults. For example,
  // outputGain goes from 0.0 to 10^(0/20) = 1.0.
  for (int i = 0; i < kNumParams; ++i) OnParamChange(i);

  mMakeGraphicsFunc = [this]() { return MakeEditorGraphics(*this); };
  mLayoutFunc = [](iplug::igraphics::IGraphics* pGraphics) { LayoutEditor(pGraphics); };
}

Veska::~Veska() = default;

namespace {

// The switches count only at exactly 0 or 1 after truncation; anything else (including a value
// with no 32-bit integer) keeps the previous setting.
bool TruncatedSwitch(double value, int32_t& out) {
  // NaN fails both comparisons, so it is rejected along with values that do not fit in int32. 1.7
  // truncates to 1 and -0.5 truncates to 0, so both are accepted, but 2.0 is rejected.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return false;
  int32_t t = static_cast<int32_t>(value);
  if (t != 0 && t != 1) return false;
  out = t;
  return true;
}

}  // namespace

void Veska::OnParamChange(int paramIdx) {
  // An out-of-range index changes nothing.
  if (paramIdx < 0 || paramIdx >= kNumParams) return;
  const double value = GetParam(paramIdx)->Value();
  // Each setting is a separate word that is read on its own, so no ordering between the stores is
  // needed.
  constexpr auto relaxed = std::memory_order_relaxed;
  int32_t sw = 0;
  switch (paramIdx) {
    case kInput: inputDb.store(value, relaxed); break;
    // Decibels become a linear factor: -20 dB gives 0.1, 0 dB gives 1.0 and +20 dB gives 10.0.
    case kOutput: outputGain.store(std::pow(10.0, value / 20.0), relaxed); break;
    // For example, the default of 10 ms is stored as 0.001.
    case kAttack: attackTime.store(value / 10000.0, relaxed); break;
    // For example, the default of 400 ms is stored as 0.4.
    case kRelease: releaseTime.store(value / 1000.0, relaxed); break;
    case kMix: mixPercent.store(value, relaxed); break;
    case kHpf: hpfFrequency.store(value, relaxed); break;
    case kBypass:
      if (TruncatedSwitch(value, sw)) processingOn.store(sw, relaxed);
      break;
    case kOversampling:
      if (TruncatedSwitch(value, sw)) {
        // The factor and the delay are stored one after the other, so block processing may briefly
        // see a new factor with the old delay.
        oversamplingFactor.store(sw ? 2 : 0, relaxed);
        oversamplingDelay.store(sw ? kOversamplingLatency : 0, relaxed);
      }
      break;
    default: break;  // the needle and "Sidechain" have no setting
  }
}

// The framework's editor part, then its parameter part: the layout that StateChunk.h writes down.
static_assert(veska_state::kParamCount == kNumParams && veska_state::kParamCount == veska_config::kParamCount,
              "the state chunk holds one value per parameter");

// The order must match UnserializeState: 12 bytes of editor part, then 10 doubles, 92 bytes in
// all.
bool Veska::SerializeState(IByteChunk& chunk) const {
  SerializeEditorState(chunk);
  SerializeParams(chunk);
  return true;
}

int Veska::UnserializeState(const IByteChunk& chunk, int startPos) {
  // UnserializeEditorState returns the position just after the editor part, which is where the
  // parameters begin.
  int pos = UnserializeEditorState(chunk, startPos);
  return UnserializeParams(chunk, pos);
}

bool Veska::CompareState(const uint8_t* pIncomingState, int startPos) const {
  // The caller must supply at least 92 bytes from startPos.
  if (!pIncomingState || startPos < 0) return false;
  for (int i = 0; i < kNumParams; ++i) {
    // Parameter i is read at startPos + 12 + 8i, so the editor size and scale never affect the
    // result.
    const double stored = veska_state::ReadParam(pIncomingState + startPos, i);
    // Both values are rounded to float before subtracting, and the tolerance is absolute. For
    // example, 400.000001 rounds to the same float as 400.0, so it matches. A NaN difference fails
    // the test and the chunk counts as different.
    const float difference = static_cast<float>(stored) - static_cast<float>(GetParam(i)->Value());
    if (!(std::fabs(difference) < 1e-5)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Instance factory

namespace {
// A namespace-scope pointer, so that DestroyFactoryLock can reach and free the lock at exit.
std::mutex* gFactoryLock = nullptr;
}

void DestroyFactoryLock() {
  delete gFactoryLock;
  gFactoryLock = nullptr;
}

IPlugAAX* MakePlug(const InstanceInfo& info) {
  // Created by the first caller (the others wait for it); an exception here leaves it for the
  // next call to try again.
  static std::mutex* FactoryLock = [] {
    gFactoryLock = new std::mutex;
    // Registered only once, together with the lock's single creation.
    std::atexit(DestroyFactoryLock);
    return gFactoryLock;
  }();
  // Serializes construction across host threads; the lock is released when the function returns.
  std::lock_guard<std::mutex> guard(*FactoryLock);
  return new Veska(info);
}

// ---------------------------------------------------------------------------------------------
// Registration

const AAXPluginInfo& iplug::GetAAXPluginInfo() {
  // Built on the first call and then returned by reference for the rest of the program.
  static const AAXPluginInfo info = {
      veska_config::MakeConfig(),
      veska_config::kMakerNameForHost,
      veska_config::kEffectID,
      veska_config::kCategory,
      {veska_config::kNativeMonoID, veska_config::kNativeStereoID},
      {veska_config::kAudioSuiteMonoID, veska_config::kAudioSuiteStereoID},
  };
  return info;
}
