// `veska info [--json] [--plugin PATH]`: the description as the host reads it.
#include <cstdio>

#include "Commands.h"
#include "HostError.h"
#include "Messages.h"

namespace veska {

// Takes only --plugin, so --help here is an unknown option.
int RunVersion(int argc, char** argv) {
  std::string pluginOption;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plugin") pluginOption = OptionValue(argc, argv, i);
    else throw HostError("unknown option " + Quoted(a) + " (veska --version [--plugin PATH])");
  }
  PluginLibrary library(PluginPathOr(pluginOption));
  const AAX_SPluginDescription& d = library.Description();
  // The version word holds three fields: the bits from 16 up, bits 8–15 and bits 0–7. For example,
  // 0x010203 prints 1.2.3.
  printf("%s %u.%u.%u\n", d.name, d.version >> 16, (d.version >> 8) & 0xff, d.version & 0xff);
  return 0;
}

// Prints the description, the channel configurations and the host parameters, either as JSON with
// --json or as aligned text. --help returns before the library is loaded.
int RunInfo(int argc, char** argv) {
  bool asJson = false;
  std::string pluginOption;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--json") asJson = true;
    else if (a == "--plugin") pluginOption = OptionValue(argc, argv, i);
    else if (a == "--help" || a == "-h") {
      puts("usage: veska info [--json] [--plugin PATH]");
      return 0;
    } else throw HostError("unknown option " + Quoted(a));
  }

  PluginLibrary library(PluginPathOr(pluginOption));
  // This instance, made without an editor, supplies the chunk ID and the parameters with their
  // current values.
  PluginInstance instance(library);
  const AAX_SPluginDescription& d = library.Description();
  AAX_Point view;
  {
    // A second instance with an editor exists only to report its view size. It is destroyed at the
    // end of this block, before anything prints.
    PluginInstance withEditor(library, 48000.0, true);
    withEditor.Editor()->GetViewSize(&view);
  }

  // The whole object is built in memory and printed with a single puts.
  if (asJson) {
    JsonWriter json;
    json.BeginObject();
    json.Key("library").String(library.Path());
    json.Key("name").String(d.name);
    json.Key("manufacturer").String(d.manufacturer);
    json.Key("manufacturerID").String(FourCCText(d.manufacturerID));
    json.Key("productID").String(FourCCText(d.productID));
    json.Key("version").Int(d.version);
    json.Key("versionText").String(d.versionText);
    json.Key("category").String(d.category);
    json.Key("effectID").String(d.effectID);
    // The chunk ID is asked of the instance, not read from the description.
    json.Key("chunkID").String(FourCCText(instance.ChunkID()));
    json.Key("editor").BeginObject();
    json.Key("width").Int(d.editorWidth).Key("height").Int(d.editorHeight);
    json.Key("minWidth").Int(d.minWidth).Key("maxWidth").Int(d.maxWidth);
    json.Key("minHeight").Int(d.minHeight).Key("maxHeight").Int(d.maxHeight);
    // The view size is printed as the editor reports it, beside the description's integer sizes.
    json.Key("viewWidth").Number(view.horz).Key("viewHeight").Number(view.vert);
    json.EndObject();
    json.Key("configurations").BeginArray();
    for (const AAX_SChannelConfiguration& c : library.Components()) {
      json.BeginObject();
      json.Key("io").String(c.ioSpec);
      json.Key("inputs").Int(c.inputChannels);
      json.Key("sidechain").Int(c.sidechainChannels);
      json.Key("outputs").Int(c.outputChannels);
      json.Key("nativeID").String(FourCCText(c.nativeID));
      json.Key("audioSuiteID").String(FourCCText(c.audioSuiteID));
      json.EndObject();
    }
    json.EndArray();
    json.Key("procedures").BeginArray();
    // Both bounds apply, so a numProcedures above the array's size reads no further than
    // kMaxProcedures.
    for (int i = 0; i < d.numProcedures && i < AAX_SPluginDescription::kMaxProcedures; ++i) {
      json.BeginObject();
      json.Key("id").Int(d.procedures[i].procedureID);
      json.Key("kind").String(d.procedures[i].kind);
      json.EndObject();
    }
    json.EndArray();
    json.Key("parameters").BeginArray();
    for (const HostParameter& p : instance.Parameters()) WriteParameterJson(json, instance, p, CurrentValue(instance, p));
    json.EndArray();
    json.EndObject();
    puts(json.Text().c_str());
    return 0;
  }

  // The text form carries the same description fields as the JSON form, along with the parameter
  // table.
  printf("%s by %s, %s (%s)\n", d.name, d.manufacturer, d.versionText, d.category);
  printf("  library         %s\n", Printable(library.Path()).c_str());
  printf("  effect ID       %s\n", d.effectID);
  printf("  manufacturer ID %s   product ID %s   chunk ID %s\n", FourCCText(d.manufacturerID).c_str(),
         FourCCText(d.productID).c_str(), FourCCText(instance.ChunkID()).c_str());
  printf("  editor          %d x %d, resizable %d..%d x %d..%d; view %g x %g\n", d.editorWidth, d.editorHeight,
         d.minWidth, d.maxWidth, d.minHeight, d.maxHeight, view.horz, view.vert);
  printf("  configurations\n");
  for (const AAX_SChannelConfiguration& c : library.Components())
    printf("    %-6s main in %d, side-chain %d, out %d   native %s   AudioSuite %s\n", c.ioSpec, c.inputChannels,
           c.sidechainChannels, c.outputChannels, FourCCText(c.nativeID).c_str(), FourCCText(c.audioSuiteID).c_str());
  printf("  host parameters\n");
  printf("    %-15s %-14s %-11s %8s %8s %8s %10s  %-5s %s\n", "ID", "name", "kind", "min", "max", "default",
         "normalised", "label", "automatable");
  // The widths align the columns only for values that fit them; a longer ID or name pushes the
  // rest of its row to the right. The normalised default prints with six decimals.
  for (const HostParameter& p : instance.Parameters())
    printf("    %-15s %-14s %-11s %8s %8s %8s %10.6f  %-5s %s\n", p.id.c_str(), p.info.name, KindText(p.info.kind),
           NumberText(p.info.minValue).c_str(), NumberText(p.info.maxValue).c_str(),
           NumberText(p.info.defaultValue).c_str(), p.info.defaultNormalized, p.info.label,
           p.info.automatable ? "yes" : "no");
  return 0;
}

}  // namespace veska
