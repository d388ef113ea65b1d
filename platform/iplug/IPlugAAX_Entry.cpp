// Registration: the description the host reads, from the plug-in's configuration, and the two
// creation functions. Kept apart from IPlugAAX.cpp because only the library's entry points need
// the plug-in's factory.
#include <algorithm>
#include <cstdio>
#include <string>

#include "AAX_Init.h"
#include "IPlugAAX.h"

namespace iplug {
namespace {

// Procedure 0: the factory's exceptions pass on; the entry point turns them into a result code.
IACFUnknown* CreateEffectParameters() {
  // The explicit cast returns the new instance through its effect-parameters interface, so the
  // IACFUnknown the host receives is that interface's base.
  IPlugAAX* plug = MakePlug(InstanceInfo{});
  return static_cast<AAX_IACFEffectParameters*>(plug);
}

// Procedure 1: a new editor object, returned through its GUI interface base in the same way.
IACFUnknown* CreateEffectGUI() { return static_cast<AAX_IACFEffectGUI*>(new IPlugAAXEditor); }

// Writes one configuration in the form ParseChannelIOSpec reads: input bus counts joined by '.',
// then '-', then the output counts. For example, inputs {2,1} and outputs {2} give "2.1-2".
std::string IOSpecText(const IOConfig& config) {
  std::string text;
  for (int d = 0; d < 2; ++d) {
    const std::vector<int>& buses = d == 0 ? config.inputBuses : config.outputBuses;
    if (d == 1) text += '-';
    for (size_t b = 0; b < buses.size(); ++b) {
      if (b) text += '.';
      text += std::to_string(buses[b]);
    }
  }
  return text;
}

}  // namespace
}  // namespace iplug

AAX_Result GetEffectDescriptions(AAX_SPluginDescription* outDescription, AAX_SCreationProcedures* outProcedures) {
  using namespace iplug;
  // Neither out-parameter may be null; nothing is written otherwise.
  if (!outDescription || !outProcedures) return AAX_ERROR_NULL_OBJECT;
  const AAXPluginInfo& info = GetAAXPluginInfo();
  const PluginConfig& config = info.config;
  AAX_SPluginDescription& d = *outDescription;
  // The whole description is reset first, so every count and field not set below starts from its
  // default, including numConfigurations, which the loop uses as its index.
  d = AAX_SPluginDescription{};

  // Each text goes through AAX_CopyText bounded by the size of its destination field.
  AAX_CopyText(d.name, sizeof d.name, config.pluginName);
  AAX_CopyText(d.manufacturer, sizeof d.manufacturer, info.mfrNameForHost);
  AAX_CopyText(d.effectID, sizeof d.effectID, info.effectID);
  AAX_CopyText(d.category, sizeof d.category, info.category);
  d.version = static_cast<uint32_t>(config.vendorVersion);
  // Unpacks the packed version. For example, 0x010203 (major 1, minor 2, patch 3) gives "v1.2.3".
  snprintf(d.versionText, sizeof d.versionText, "v%d.%d.%d", (config.vendorVersion >> 16) & 0xffff,
           (config.vendorVersion >> 8) & 0xff, config.vendorVersion & 0xff);
  d.manufacturerID = static_cast<AAX_CTypeID>(config.makerId);
  d.productID = static_cast<AAX_CTypeID>(config.uniqueId);
  // The state chunk is identified by the same four-character code as the product.
  d.chunkID = static_cast<AAX_CTypeID>(config.uniqueId);
  d.editorWidth = config.editorWidth;
  d.editorHeight = config.editorHeight;
  // Each pair is ordered by min and max, so a configuration with swapped bounds still gives min <=
  // max.
  d.minWidth = std::min(config.minWidth, config.maxWidth);
  d.maxWidth = std::max(config.minWidth, config.maxWidth);
  d.minHeight = std::min(config.minHeight, config.maxHeight);
  d.maxHeight = std::max(config.minHeight, config.maxHeight);

  std::vector<IOConfig> configs;
  // A channel spec that does not parse ends registration with an invalid-argument result.
  if (!ParseChannelIOSpec(config.channelIoSpec, configs)) return AAX_ERROR_INVALID_ARGUMENT;
  for (const IOConfig& io : configs) {
    // Configurations beyond the description's fixed array are left out without an error.
    if (d.numConfigurations >= AAX_SPluginDescription::kMaxConfigurations) break;
    AAX_SChannelConfiguration& c = d.configurations[d.numConfigurations++];
    AAX_CopyText(c.ioSpec, sizeof c.ioSpec, IOSpecText(io).c_str());
    c.inputChannels = io.NChannelsOnBus(kInput, 0);
    // The format's side-chain is a single channel, whatever the bus declares.
    c.sidechainChannels = io.NChannelsOnBus(kInput, 1) > 0 ? 1 : 0;
    c.outputChannels = io.NChannels(kOutput);
    const int stem = c.outputChannels >= 2 ? 1 : 0;  // the output side decides mono or stereo
    // A mono output picks index 0 and stereo picks index 1. For example, a "1-2" layout uses
    // nativeIDs[1] and audioSuiteIDs[1].
    c.nativeID = info.nativeIDs[stem];
    c.audioSuiteID = info.audioSuiteIDs[stem];
  }

  // The two described procedures line up with the two entries of the creation table below.
  d.numProcedures = 2;
  d.procedures[0].procedureID = AAX_eProcedure_EffectParameters;
  AAX_CopyText(d.procedures[0].kind, sizeof d.procedures[0].kind, "effect parameters");
  d.procedures[1].procedureID = AAX_eProcedure_EffectGUI;
  AAX_CopyText(d.procedures[1].kind, sizeof d.procedures[1].kind, "editor");
  *outProcedures = AAX_SCreationProcedures{};
  // The creation table is indexed by procedure ID, so each creation function sits under the ID
  // named in the description.
  outProcedures->create[AAX_eProcedure_EffectParameters] = &CreateEffectParameters;
  outProcedures->create[AAX_eProcedure_EffectGUI] = &CreateEffectGUI;
  return AAX_SUCCESS;
}
