// The configuration record a plug-in hands to the framework, and the format's instance record.
#pragma once

#include <cstdint>

namespace iplug {

// A plain record the plug-in's constructor fills; the framework copies what it needs.
struct PluginConfig {
  int32_t paramCount = 0;
  int32_t presetCount = 1;
  const char* channelIoSpec = "";
  const char* pluginName = "";
  const char* productName = "";
  const char* makerName = "";
  int32_t vendorVersion = 0;  // major * 65536 + minor * 256 + patch
  int32_t uniqueId = 0;       // four-character code, first character in the most significant byte
  int32_t makerId = 0;
  int32_t latency = 0;
  bool midiIn = false;
  bool midiOut = false;
  bool mpe = false;
  bool stateChunks = false;
  int32_t pluginType = 0;
  bool hasEditor = false;
  int32_t editorWidth = 0;
  int32_t editorHeight = 0;
  int32_t minWidth = 0;
  int32_t maxWidth = 0;
  int32_t minHeight = 0;
  int32_t maxHeight = 0;
  bool hostResize = false;
  const char* bundleId = "";
};

// The format's per-instance information. The AAX format passes nothing.
struct InstanceInfo {};

}  // namespace iplug
