// `veska state [--in FILE] [--set NAME=VALUE]... [--out FILE] [--compare FILE] [--json]`:
// one instance's state chunk, restored, changed, shown, compared and saved.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "FileUtil.h"
#include "HostError.h"
#include "Messages.h"
#include "ParamArgs.h"
#include "StateChunk.h"

namespace veska {

namespace {

using veska_state::kEditorBytes;
using veska_state::kParamBytes;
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

// What a restore takes from a chunk of `size` bytes when a full one has `full`: the editor part
// and the parameter values in order, each only when all its bytes are there (the first value cut
// short reads as 0). Empty for a full-sized chunk.
std::string PartialStateNote(size_t size, size_t full) {
  if (size == full) return "";
  std::string what = "is " + std::to_string(size) + " bytes, not a full state of " + std::to_string(full) + ": ";
  if (size < kEditorBytes) return what + "too short even for the editor part; nothing of it was restored";
  const size_t values = std::min<size_t>((size - kEditorBytes) / kParamBytes, kParamCount);
  what += "restored the editor part and " + std::to_string(values) + " of " + std::to_string(kParamCount) +
          " parameter values";
  if (values < static_cast<size_t>(kParamCount))
    what += " (the next one reads as 0, the rest keep their values)";
  else
    what += " (the last " + std::to_string(size - full) + " bytes are ignored)";
  return what;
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
           "  --compare exits with 1 when the chunks differ, 0 when they are equal");
      return 0;
    } else throw HostError("unknown option " + Quoted(a));
  }

  // Every input is read and checked before anything is written.
  RefuseCollisions(WithExecutedFiles({}, pluginOption), {{"--out", outPath}});
  std::vector<uint8_t> inData, compareData;
  if (!inPath.empty()) inData = ReadFileBytes(inPath);
  if (!comparePath.empty()) compareData = ReadFileBytes(comparePath);

  PluginLibrary library(PluginPathOr(pluginOption));
  PluginInstance instance(library);
  std::vector<ParamAssignment> assignments;
  ParamNotes notes;
  for (const std::string& s : sets) {
    assignments.push_back(ParseParamArg(instance, s, "--set " + Excerpt(s)));
    notes.Add(assignments.back());
  }

  AAX_Result restoreResult = AAX_SUCCESS;
  if (!inPath.empty()) {
    const std::string partial = PartialStateNote(inData.size(), instance.GetChunk().size());
    if (!partial.empty()) Note(inPath + " " + partial);
    restoreResult = instance.SetChunk(inData);
  }
  for (size_t i = 0; i < assignments.size(); ++i) ApplyParam(instance, assignments[i], "--set " + Excerpt(sets[i]));

  const std::vector<uint8_t> chunk = instance.GetChunk();
  const DecodedState state = Decode(chunk);
  const veska_state::EditorPart& editor = state.editor;
  bool equal = false;
  if (!comparePath.empty()) equal = instance.CompareChunk(compareData);
  // The saved chunk is put into place only after its report reached standard output: a report
  // that was lost fails the command and leaves the file as it was.
  std::optional<AtomicFile> out;
  if (!outPath.empty()) {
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
    puts(json.Text().c_str());
    return finish();
  }

  if (!inPath.empty()) printf("restored %s (%zu bytes): result %s\n", inPath.c_str(), inData.size(), ResultText(restoreResult).c_str());
  printf("state %s, %zu bytes\n", FourCCText(instance.ChunkID()).c_str(), chunk.size());
  printf("editor: width %d, height %d, scale %s\n", editor.width, editor.height, NumberText(editor.scale).c_str());
  for (int i = 0; i < kParamCount && state.complete; ++i) {
    const HostParameter* p = instance.FindByID(std::to_string(i + 1));
    if (i == kNeedleIndex || !p) printf("Needle: %s\n", NumberText(state.values[i]).c_str());
    else printf("%s\n", ParameterLine(instance, *p, state.values[i]).c_str());
  }
  if (!comparePath.empty()) printf("compare %s: %s\n", comparePath.c_str(), equal ? "equal" : "not equal");
  if (!outPath.empty()) printf("wrote %s (%zu bytes)\n", outPath.c_str(), chunk.size());
  return finish();
}

}  // namespace veska
