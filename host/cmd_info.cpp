// `veska info [--json] [--plugin PATH]`: the description as the host reads it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Commands.h"
#include "HostError.h"
#include "Messages.h"

namespace veska {

std::string OptionValue(int argc, char** argv, int& i) {
  if (i + 1 >= argc) throw HostError(std::string(argv[i]) + " needs a value");
  return argv[++i];
}

std::string PluginPathOr(const std::string& option) { return option.empty() ? DefaultPluginPath() : option; }

std::string NumberText(double value) {
  char buf[40];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    snprintf(buf, sizeof buf, "%.0f", value == 0.0 ? 0.0 : value);
  } else {
    for (int precision = 1; precision <= 17; ++precision) {
      snprintf(buf, sizeof buf, "%.*g", precision, value);
      if (strtod(buf, nullptr) == value) break;
    }
  }
  return buf;
}

int RunVersion(int argc, char** argv) {
  std::string pluginOption;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--plugin") pluginOption = OptionValue(argc, argv, i);
    else throw HostError("unknown option " + Quoted(a) + " (veska --version [--plugin PATH])");
  }
  PluginLibrary library(PluginPathOr(pluginOption));
  const AAX_SPluginDescription& d = library.Description();
  printf("%s %u.%u.%u\n", d.name, d.version >> 16, (d.version >> 8) & 0xff, d.version & 0xff);
  return 0;
}

namespace {

const char* KindText(int32_t kind) {
  switch (kind) {
    case AAX_eParameterKind_Continuous: return "continuous";
    case AAX_eParameterKind_Integer: return "integer";
    case AAX_eParameterKind_Switch: return "switch";
    default: return "unknown";
  }
}

// The plug-in's own index behind a host ID: IDs are the decimal index + 1.
bool IndexFromID(const std::string& id, int& index) {
  if (id.empty() || id.size() > 6) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  index = atoi(id.c_str()) - 1;
  return index >= 0;
}

struct Shown {
  double normalized = 0.0;
  std::string display;
};

Shown Show(const PluginInstance& instance, const HostParameter& p, double value) {
  Shown s;
  instance.Params()->GetParameterNormalizedFromValue(p.id.c_str(), value, &s.normalized);
  char text[64] = {};
  instance.Params()->GetParameterValueString(p.id.c_str(), s.normalized, text, sizeof text);
  s.display = text;
  return s;
}

double CurrentValue(const PluginInstance& instance, const HostParameter& p) {
  double normalized = 0.0, value = 0.0;
  instance.Params()->GetParameterNormalizedValue(p.id.c_str(), &normalized);
  instance.Params()->GetParameterValueFromNormalized(p.id.c_str(), normalized, &value);
  return value;
}

}  // namespace

void WriteParameterJson(JsonWriter& json, const PluginInstance& instance, const HostParameter& p, double value) {
  Shown s = Show(instance, p, value);
  int index = -1;
  json.BeginObject();
  json.Key("index");
  if (IndexFromID(p.id, index)) json.Int(index); else json.Null();
  json.Key("id").String(p.id);
  json.Key("name").String(p.info.name);
  json.Key("kind").String(KindText(p.info.kind));
  json.Key("min").Number(p.info.minValue);
  json.Key("max").Number(p.info.maxValue);
  json.Key("default").Number(p.info.defaultValue);
  json.Key("defaultNormalized").Number(p.info.defaultNormalized);
  json.Key("value").Number(value);
  json.Key("normalized").Number(s.normalized);
  json.Key("display").String(s.display);
  json.Key("label").String(p.info.label);
  json.Key("automatable").Bool(p.info.automatable != 0);
  json.EndObject();
}

void WriteNeedleJson(JsonWriter& json, double value) {
  json.BeginObject();
  json.Key("index").Int(6);
  json.Key("id").Null();
  json.Key("name").String("Needle");
  json.Key("kind").String("none");
  json.Key("min").Number(0.0);
  json.Key("max").Number(1.0);
  json.Key("default").Number(0.0);
  json.Key("defaultNormalized").Number(0.0);
  json.Key("value").Number(value);
  json.Key("normalized").Number(value);
  json.Key("display").String(NumberText(value));
  json.Key("label").String("");
  json.Key("automatable").Bool(false);
  json.EndObject();
}

std::string ParameterLine(const PluginInstance& instance, const HostParameter& p, double value) {
  Shown s = Show(instance, p, value);
  std::string line = std::string(p.info.name) + ": " + NumberText(value) + " " + s.display;
  if (p.info.label[0]) line += std::string(" ") + p.info.label;
  return line;
}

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
  PluginInstance instance(library);
  const AAX_SPluginDescription& d = library.Description();
  AAX_Point view;
  {
    PluginInstance withEditor(library, 48000.0, true);
    withEditor.Editor()->GetViewSize(&view);
  }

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
    json.Key("chunkID").String(FourCCText(instance.ChunkID()));
    json.Key("editor").BeginObject();
    json.Key("width").Int(d.editorWidth).Key("height").Int(d.editorHeight);
    json.Key("minWidth").Int(d.minWidth).Key("maxWidth").Int(d.maxWidth);
    json.Key("minHeight").Int(d.minHeight).Key("maxHeight").Int(d.maxHeight);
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

  printf("%s by %s, %s (%s)\n", d.name, d.manufacturer, d.versionText, d.category);
  printf("  library         %s\n", library.Path().c_str());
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
  for (const HostParameter& p : instance.Parameters())
    printf("    %-15s %-14s %-11s %8s %8s %8s %10.6f  %-5s %s\n", p.id.c_str(), p.info.name, KindText(p.info.kind),
           NumberText(p.info.minValue).c_str(), NumberText(p.info.maxValue).c_str(),
           NumberText(p.info.defaultValue).c_str(), p.info.defaultNormalized, p.info.label,
           p.info.automatable ? "yes" : "no");
  return 0;
}

}  // namespace veska
