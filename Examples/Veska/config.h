// Veska's configuration: the constants that both the library's registration (before any
// instance exists) and every instance's constructor read.
#pragma once

#include "AAX.h"
#include "EditorGeometry.h"
#include "IPlugConfig.h"

namespace veska_config {

// Must equal kNumParams and veska_state::kParamCount; a static_assert in Veska.cpp checks both.
constexpr int kParamCount = 10;
constexpr int kPresetCount = 1;
constexpr const char* kChannelIOSpec = "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2";
constexpr const char* kPluginName = "Veska";
constexpr const char* kProductName = "Veska";
constexpr const char* kMakerName = "VelvetMachinery";
constexpr const char* kMakerNameForHost = "Velvet Machinery";
constexpr int kVendorVersion = 0x50000;  // 5.0.0
// Passed to the framework as int32 by MakeConfig.
constexpr AAX_CTypeID kUniqueID = AAX_FourCC('V', 'e', 's', '1');
constexpr AAX_CTypeID kMakerID = AAX_FourCC('V', 'e', 'm', 'o');
constexpr int kLatency = 0;
constexpr int kPluginType = 0;
constexpr const char* kBundleID = "";

// AAX registration.
constexpr const char* kEffectID = "com.velvetmachinery.aax.veska";
// The registration's plug-in category, read by GetAAXPluginInfo.
constexpr const char* kCategory = "Dynamics";
constexpr AAX_CTypeID kNativeMonoID = AAX_FourCC('I', 'E', 'F', '1');
constexpr AAX_CTypeID kNativeStereoID = AAX_FourCC('I', 'E', 'F', '2');
constexpr AAX_CTypeID kAudioSuiteMonoID = AAX_FourCC('I', 'E', 'A', '1');
constexpr AAX_CTypeID kAudioSuiteStereoID = AAX_FourCC('I', 'E', 'A', '2');

// Rebuilt on every call, so registration and every instance get identical values.
inline iplug::PluginConfig MakeConfig() {
  iplug::PluginConfig c;
  c.paramCount = kParamCount;
  c.presetCount = kPresetCount;
  c.channelIoSpec = kChannelIOSpec;
  c.pluginName = kPluginName;
  c.productName = kProductName;
  c.makerName = kMakerName;
  c.vendorVersion = kVendorVersion;
  c.uniqueId = static_cast<int32_t>(kUniqueID);
  c.makerId = static_cast<int32_t>(kMakerID);
  c.latency = kLatency;
  c.midiIn = false;
  c.midiOut = false;
  c.mpe = false;
  // Makes the host go through SerializeState and UnserializeState, that is, through the 92-byte
  // chunk.
  c.stateChunks = true;
  c.pluginType = kPluginType;
  c.hasEditor = true;
  // The size and resize bounds come from EditorGeometry.h: 796 by 472, with half and twice that as
  // the bounds.
  c.editorWidth = kEditorWidth;
  c.editorHeight = kEditorHeight;
  c.minWidth = kEditorMinWidth;
  c.maxWidth = kEditorMaxWidth;
  c.minHeight = kEditorMinHeight;
  c.maxHeight = kEditorMaxHeight;
  c.hostResize = false;
  c.bundleId = kBundleID;
  return c;
}

}  // namespace veska_config
