// The pieces every `veska` command shares: options, the library to load, and a parameter as
// the text and JSON outputs show it.
#include "CommandHelpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HostError.h"

namespace veska {

// The value is taken and i is left on it, so the caller's loop continues after the pair: for
// {"process", "--rate", "48000"} and i = 1, it returns "48000" with i = 2.
std::string OptionValue(int argc, char** argv, int& i) {
  if (i + 1 >= argc) throw HostError(std::string(argv[i]) + " needs a value");
  // An empty value names no file and no number; taken for the option's absence it would be
  // skipped without a word.
  if (argv[i + 1][0] == '\0') throw HostError(std::string(argv[i]) + " needs a value, not an empty one");
  return argv[++i];
}

// An empty option stands for an option that was not given.
std::string PluginPathOr(const std::string& option) { return option.empty() ? DefaultPluginPath() : option; }

std::vector<NamedFile> WithExecutedFiles(std::vector<NamedFile> inputs, const std::string& pluginOption) {
  const std::string program = ProgramPath();
  // Messages call the library --plugin only when that option chose it.
  inputs.push_back({pluginOption.empty() ? "the plug-in library" : "--plugin", PluginPathOr(pluginOption)});
  // An empty ProgramPath falls back to the kernel's link to the running executable.
  inputs.push_back({"the running program", program.empty() ? "/proc/self/exe" : program});
  return inputs;
}

std::string OutputPath(const std::string& path) { return path == "-" ? "/dev/stdout" : path; }

std::string AudioInputPath(const std::string& path) { return path == "-" ? "/dev/stdin" : path; }

namespace {

// The descriptor a path names by the kernel's own names for them, or -1.
int StreamDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string f = folder;
    // Exactly one character must follow the folder, so "/dev/fd/12" is not taken for descriptor 1,
    // and only 0, 1 and 2 match.
    if (path.size() == f.size() + 1 && path.compare(0, f.size(), f) == 0 && path.back() >= '0' && path.back() <= '2')
      return path.back() - '0';
  }
  return -1;
}

}  // namespace

// OutputPath turns "-" into /dev/stdout first, so "-" counts as standard output here.
bool NamesStandardOutput(const std::string& path) { return StreamDescriptor(OutputPath(path)) == 1; }

void RefuseSharedStandardStreams(const std::vector<StreamUse>& inputs, const std::vector<StreamUse>& outputs) {
  // carrier is indexed by descriptor (0 input, 1 output) and holds the first use of each; any
  // later use is refused with the first one's name.
  const StreamUse* carrier[2] = {nullptr, nullptr};
  auto claim = [&](const StreamUse& use, int fd) {
    const char* const stream = fd == 0 ? "standard input" : "standard output";
    if (carrier[fd]) {
      const StreamUse& first = *carrier[fd];
      // A printing option is named alone, a file use with its path, e.g. "--meter -: standard
      // output already carries OUT".
      throw HostError((use.prints ? use.what : use.what + " " + use.path) + ": " + stream + " already carries " +
                      (first.as.empty() ? first.what : first.as));
    }
    carrier[fd] = &use;
  };
  for (const StreamUse& use : inputs)
    if (StreamDescriptor(use.audio ? AudioInputPath(use.path) : use.path) == 0) claim(use, 0);
  for (const StreamUse& use : outputs)
    if (use.prints || NamesStandardOutput(use.path)) claim(use, 1);
}

void CheckStandardOutput() {
  // errno is cleared so that an error number left by an earlier, unrelated call is not reported as
  // this failure.
  errno = 0;
  if (fflush(stdout) == 0 && !ferror(stdout)) return;
  // A write that failed before the flush has lost its reason by now.
  const int err = errno;
  throw HostError(err ? std::string("write error: ") + strerror(err) : std::string("write error"));
}

void CloseStandardOutput() {
  CheckStandardOutput();
  // Closing can still fail after a clean flush, so its result is checked as well.
  if (fclose(stdout) != 0) throw HostError(std::string("write error: ") + strerror(errno));
}

const char* KindText(int32_t kind) {
  switch (kind) {
    case AAX_eParameterKind_Continuous: return "continuous";
    case AAX_eParameterKind_Integer: return "integer";
    case AAX_eParameterKind_Switch: return "switch";
    default: return "unknown";
  }
}

// The value is read back as normalized and converted by the plug-in, so it is the plug-in's own
// mapping of what it stores.
double CurrentValue(const PluginInstance& instance, const HostParameter& p) {
  double normalized = 0.0, value = 0.0;
  instance.Params()->GetParameterNormalizedValue(p.id.c_str(), &normalized);
  instance.Params()->GetParameterValueFromNormalized(p.id.c_str(), normalized, &value);
  return value;
}

namespace {

// The plug-in's own index behind a host ID: IDs are the decimal index + 1.
bool IndexFromID(const std::string& id, int& index) {
  // At most six digits keep atoi within int range; "0" gives index -1 and is refused, and "3"
  // gives 2.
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

// The value goes to normalized form, then to the plug-in's display text for it. The zeroed buffer
// and its passed size keep the text terminated.
Shown Show(const PluginInstance& instance, const HostParameter& p, double value) {
  Shown s;
  instance.Params()->GetParameterNormalizedFromValue(p.id.c_str(), value, &s.normalized);
  char text[64] = {};
  instance.Params()->GetParameterValueString(p.id.c_str(), s.normalized, text, sizeof text);
  s.display = text;
  return s;
}

}  // namespace

void WriteParameterJson(JsonWriter& json, const PluginInstance& instance, const HostParameter& p, double value) {
  Shown s = Show(instance, p, value);
  int index = -1;
  json.BeginObject();
  json.Key("index");
  // An ID that is not a decimal index shows index as null rather than a guess.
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

// Writes the same keys as WriteParameterJson, so readers treat all slots alike. The range is 0 to
// 1, so normalized equals value.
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
  // The unit label is appended only when the plug-in gives one.
  if (p.info.label[0]) line += std::string(" ") + p.info.label;
  return line;
}

}  // namespace veska
