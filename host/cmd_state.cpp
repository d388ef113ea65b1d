// `veska state [--in FILE] [--set NAME=VALUE]... [--out FILE] [--compare FILE] [--json]`:
// one instance's state chunk, restored, changed, shown, compared and saved.
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "FileUtil.h"
#include "HostError.h"
#include "Messages.h"
#include "ParamArgs.h"
#include "StateChunk.h"
#include "StateFile.h"

namespace veska {

namespace {

using veska_state::kParamCount;
constexpr int kNeedleIndex = 6;

struct DecodedState {
  bool complete = false;
  veska_state::EditorPart editor;
  double values[kParamCount] = {};
};

DecodedState Decode(const std::vector<uint8_t>& chunk) {
  DecodedState s;
  if (chunk.size() < veska_state::kStateBytes) return s;
  s.editor = veska_state::ReadEditorPart(chunk.data());
  for (int i = 0; i < kParamCount; ++i) s.values[i] = veska_state::ReadParam(chunk.data(), i);
  s.complete = true;
  return s;
}

// Whether the state chunk holds this host parameter: the plug-in's parameters by index, whose
// host IDs are the index + 1, the needle's slot excepted.
bool ChunkHolds(const PluginInstance& instance, const HostParameter& p) {
  for (int i = 0; i < kParamCount; ++i)
    if (i != kNeedleIndex && instance.FindByID(std::to_string(i + 1)) == &p) return true;
  return false;
}

}  // namespace

int RunState(int argc, char** argv) {
  std::string inPath, outPath, comparePath, pluginOption;
  std::vector<std::string> sets;
  bool asJson = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--in") inPath = OptionValue(argc, argv, i);
    else if (a == "--out") outPath = OptionValue(argc, argv, i);
    else if (a == "--compare") comparePath = OptionValue(argc, argv, i);
    else if (a == "--set") sets.push_back(OptionValue(argc, argv, i));
    else if (a == "--json") asJson = true;
    else if (a == "--plugin") pluginOption = OptionValue(argc, argv, i);
    else if (a == "--help" || a == "-h") {
      puts("usage: veska state [--in FILE] [--set NAME=VALUE]... [--out FILE] [--compare FILE] [--json] [--plugin PATH]\n"
           "  --compare exits with 1 when the chunks differ, 0 when they are equal\n"
           "  --out - writes the chunk alone to standard output; the report then goes to standard error");
      return 0;
    } else throw HostError("unknown option " + Quoted(a));
  }

  // Every input is read and checked before anything is written.
  RefuseSharedStandardStreams({{"--in", inPath}, {"--compare", comparePath}}, {{"--out", outPath}});
  const std::vector<NamedFile> executed = WithExecutedFiles({}, pluginOption);
  RefuseCollisions(executed, {{"--out", OutputPath(outPath)}});
  std::vector<uint8_t> inData, compareData;
  if (!inPath.empty()) inData = ReadStateFile(inPath);
  if (!comparePath.empty()) compareData = ReadStateFile(comparePath);
  // The chunk on standard output stands alone there, to be saved or piped as a file.
  FILE* const report = NamesStandardOutput(outPath) ? stderr : stdout;

  PluginLibrary library(PluginPathOr(pluginOption));
  PluginInstance instance(library);
  std::vector<ParamAssignment> assignments;
  for (const std::string& s : sets) assignments.push_back(ParseParamArg(instance, s, "--set " + Excerpt(s)));
  NoteSetValues(assignments);
  for (size_t i = 0; i < assignments.size(); ++i)
    if (IsLastSetOf(assignments, i) && !ChunkHolds(instance, *assignments[i].param))
      Note("--set " + Excerpt(sets[i]) + ": the state chunk does not hold " + assignments[i].param->info.name +
           ", so it leaves the chunk as it is");

  AAX_Result restoreResult = AAX_SUCCESS;
  if (!inPath.empty()) {
    NotePartialRestore(inPath, inData, instance);
    restoreResult = instance.SetChunk(inData);
  }
  for (size_t i = 0; i < assignments.size(); ++i) ApplyParam(instance, assignments[i], "--set " + Excerpt(sets[i]));

  const std::vector<uint8_t> chunk = instance.GetChunk();
  const DecodedState state = Decode(chunk);
  const veska_state::EditorPart& editor = state.editor;
  bool equal = false;
  if (!comparePath.empty()) {
    equal = instance.CompareChunk(compareData);
    if (compareData.size() > chunk.size())
      Note("--compare " + comparePath + ": the last " + std::to_string(compareData.size() - chunk.size()) +
           " bytes lie past the " + std::to_string(chunk.size()) + "-byte state and are not compared");
  }
  // The saved chunk is put into place only after its report reached standard output: a report
  // that was lost fails the command and leaves the file as it was.
  std::optional<AtomicFile> out;
  if (!outPath.empty()) {
    // Again now that the inputs have been open: a descriptor's name may have come to name one.
    RefuseCollisions(executed, {{"--out", OutputPath(outPath)}});
    out.emplace(outPath);
    out->Write(chunk.data(), chunk.size());
    out->Finish();
  }
  // As cmp: 0 when the chunks are equal, 1 when they differ (and 2 for bad input).
  const int exitStatus = !comparePath.empty() && !equal ? 1 : 0;
  auto finish = [&] {
    CheckStandardOutput();
    if (out) out->Commit();
    return exitStatus;
  };

  if (asJson) {
    JsonWriter json;
    json.BeginObject();
    json.Key("chunkID").String(FourCCText(instance.ChunkID()));
    json.Key("chunkSize").Int(static_cast<int64_t>(chunk.size()));
    if (!inPath.empty()) {
      json.Key("restore").BeginObject();
      json.Key("file").String(inPath).Key("bytes").Int(static_cast<int64_t>(inData.size()));
      json.Key("result").Int(restoreResult);
      json.EndObject();
    }
    json.Key("editor").BeginObject();
    json.Key("width").Int(editor.width).Key("height").Int(editor.height).Key("scale").Number(editor.scale);
    json.EndObject();
    json.Key("parameters").BeginArray();
    for (int i = 0; i < kParamCount && state.complete; ++i) {
      const HostParameter* p = instance.FindByID(std::to_string(i + 1));
      if (i == kNeedleIndex || !p) WriteNeedleJson(json, state.values[i]);
      else WriteParameterJson(json, instance, *p, state.values[i]);
    }
    json.EndArray();
    if (!comparePath.empty()) {
      json.Key("compare").BeginObject();
      json.Key("file").String(comparePath).Key("equal").Bool(equal);
      json.EndObject();
    }
    if (!outPath.empty()) {
      json.Key("out").BeginObject();
      json.Key("file").String(outPath).Key("bytes").Int(static_cast<int64_t>(chunk.size()));
      json.EndObject();
    }
    json.EndObject();
    fprintf(report, "%s\n", json.Text().c_str());
    return finish();
  }

  if (!inPath.empty())
    fprintf(report, "restored %s (%zu bytes): result %s\n", Printable(inPath).c_str(), inData.size(), ResultText(restoreResult).c_str());
  fprintf(report, "state %s, %zu bytes\n", FourCCText(instance.ChunkID()).c_str(), chunk.size());
  fprintf(report, "editor: width %d, height %d, scale %s\n", editor.width, editor.height, NumberText(editor.scale).c_str());
  for (int i = 0; i < kParamCount && state.complete; ++i) {
    const HostParameter* p = instance.FindByID(std::to_string(i + 1));
    if (i == kNeedleIndex || !p) fprintf(report, "Needle: %s\n", NumberText(state.values[i]).c_str());
    else fprintf(report, "%s\n", ParameterLine(instance, *p, state.values[i]).c_str());
  }
  if (!comparePath.empty()) fprintf(report, "compare %s: %s\n", Printable(comparePath).c_str(), equal ? "equal" : "not equal");
  if (!outPath.empty()) fprintf(report, "wrote %s (%zu bytes)\n", Printable(outPath).c_str(), chunk.size());
  return finish();
}

}  // namespace veska
