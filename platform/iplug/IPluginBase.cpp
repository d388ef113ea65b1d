/*
 * Implements the plug-in base. The constructor copies the configuration, turning null names into
 * empty strings and negative preset counts into zero. Parameter values are saved as 8-byte doubles
 * in index order, and the restore and comparison paths read them back the same way. A restore ends
 * with a reset that calls the per-parameter hook once for each index.
 */
#include "IPluginBase.h"

#include <cstdio>
#include <cstring>

namespace iplug {

IPluginBase::IPluginBase(const PluginConfig& config, EAPI plugAPI)
    : igraphics::IGEditorDelegate(config.paramCount),
      mPluginName(config.pluginName ? config.pluginName : ""),
      mProductName(config.productName ? config.productName : ""),
      mMfrName(config.makerName ? config.makerName : ""),
      mBundleID(config.bundleId ? config.bundleId : ""),
      mVersion(config.vendorVersion),
      mUniqueID(config.uniqueId),
      mMfrID(config.makerId),
      mPresetCount(config.presetCount > 0 ? config.presetCount : 0),
      mStateChunks(config.stateChunks),
      mHasEditor(config.hasEditor),
      mAPI(plugAPI) {
  SetEditorSize(config.editorWidth, config.editorHeight);
  SetSizeConstraints(config.minWidth, config.maxWidth, config.minHeight, config.maxHeight);
}

IPluginBase::~IPluginBase() = default;

std::string IPluginBase::GetPluginVersionStr() const {
  char buf[32];
  // The version packs major in the upper 16 bits, then minor and patch in one byte each: 0x050102
  // becomes "v5.1.2".
  snprintf(buf, sizeof buf, "v%d.%d.%d", (mVersion >> 16) & 0xffff, (mVersion >> 8) & 0xff, mVersion & 0xff);
  return buf;
}

void IPluginBase::OnParamChange(int paramIdx, EParamSource source, int sampleOffset) {
  (void)source;
  (void)sampleOffset;
  OnParamChange(paramIdx);
}

void IPluginBase::OnParamReset(EParamSource source) {
  for (int i = 0; i < NParams(); ++i) OnParamChange(i, source, -1);
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const {
  for (int i = 0; i < NParams(); ++i) {
    double v = GetParam(i)->Value();
    chunk.Put(&v);
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
  int pos = startPos;
  for (int i = 0; i < NParams() && pos >= 0; ++i) {
    double v = 0.0;
    pos = chunk.Get(&v, pos);
    // Get returns -1 when fewer than 8 bytes remain; that value is then set as 0.0, and the
    // negative position ends the loop.
    if (pos < 0) v = 0.0;
    // Set refuses a value that is not finite, so a damaged chunk keeps the previous value.
    GetParam(i)->Set(v);
  }
  // This runs even after a failed read, so listeners always see the restore.
  OnParamReset(kPresetRecall);
  return pos;
}

bool IPluginBase::CompareState(const uint8_t* pIncomingState, int startPos) const {
  if (!pIncomingState || startPos < 0) return false;
  for (int i = 0; i < NParams(); ++i) {
    double stored;
    // Each stored value is compared with !=, so a stored NaN never matches, while -0.0 matches
    // 0.0.
    memcpy(&stored, pIncomingState + startPos + 8 * i, sizeof stored);
    if (stored != GetParam(i)->Value()) return false;
  }
  return true;
}

}  // namespace iplug
