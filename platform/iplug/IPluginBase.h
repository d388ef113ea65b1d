// The plug-in base: configuration, names and IDs, parameter-change hooks and state serialisation.
#pragma once

#include <cstdint>
#include <string>

#include "IGraphicsEditorDelegate.h"
#include "IPlugConfig.h"
#include "IPlugConstants.h"
#include "IPlugStructs.h"

namespace iplug {

class IPluginBase : public igraphics::IGEditorDelegate {
 public:
  IPluginBase(const PluginConfig& config, EAPI plugAPI);
  ~IPluginBase() override;

  const char* GetPluginName() const { return mPluginName.c_str(); }
  const char* GetProductName() const { return mProductName.c_str(); }
  const char* GetMfrName() const { return mMfrName.c_str(); }
  const char* GetBundleID() const { return mBundleID.c_str(); }
  int GetPluginVersion() const { return mVersion; }
  std::string GetPluginVersionStr() const;  // "v5.0.0"
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }
  EAPI GetAPI() const { return mAPI; }
  bool DoesStateChunks() const { return mStateChunks; }
  bool HasEditor() const { return mHasEditor; }
  int NPresets() const { return mPresetCount; }
  const char* GetPresetName(int idx) const { return idx >= 0 && idx < mPresetCount ? "empty" : nullptr; }

  // Every change of a parameter's value, whatever its source, arrives here after the value was
  // stored, and is handed on to the plug-in's one-argument hook.
  // The changing thread (host parameter, UI or restoring), never the audio thread; must not block.
  virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1);
  // The changing thread (host parameter, UI or restoring), never the audio thread; must not block.
  virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
  // All parameters changed at once (a restore): the handler runs for each, in index order.
  // The restoring thread, never the audio thread; must not block.
  virtual void OnParamReset(EParamSource source);

  // Parameter values in index order, 8 bytes each.
  bool SerializeParams(IByteChunk& chunk) const;
  // Reads values from startPos while the position is good; the first value cut short reads as
  // 0.0 and ends the loop. Announces the reset (source "Preset") in every case. Returns the
  // position after the data read, or -1.
  int UnserializeParams(const IByteChunk& chunk, int startPos);

  // A host thread other than the audio thread (size, save, compare); allocates, may take the editor's lock.
  virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
  // The restoring thread, never the audio thread; runs the handler, may take the editor's lock.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
  // Whether a stored state equals the current one. The caller guarantees that the data holds a
  // whole state (SerializeState's size) from startPos.
  // A host thread other than the audio thread; never blocks, allocates nothing.
  virtual bool CompareState(const uint8_t* pIncomingState, int startPos) const;

 private:
  std::string mPluginName, mProductName, mMfrName, mBundleID;
  int mVersion = 0;
  int mUniqueID = 0;
  int mMfrID = 0;
  int mPresetCount = 0;
  bool mStateChunks = false;
  bool mHasEditor = false;
  EAPI mAPI;
};

}  // namespace iplug
