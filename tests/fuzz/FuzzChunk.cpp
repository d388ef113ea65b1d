// Arbitrary bytes as a state chunk, through the entry points as a host calls them: compare them
// with the fresh state, restore them, render a block, save again. Whatever is accepted must leave
// finite parameters inside their ranges, an open editor inside its bounds, a 92-byte chunk that
// compares equal, and finite output. A broken promise aborts, which libFuzzer records as a crash.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "StateChunk.h"
#include "TestHost.h"

extern "C" {
AAX_Result ACFStartup(IACFUnknown*);
AAX_Result ACFShutdown(IACFUnknown*);
AAX_Result ACFRegisterPlugin(IACFUnknown*, const AAX_SPluginDescription**);
AAX_Result ACFRegisterComponent(IACFUnknown*, int32_t, const AAX_SChannelConfiguration**);
AAX_Result ACFGetClassFactory(IACFUnknown*, int32_t, IACFClassFactory**);
AAX_Result ACFCanUnloadNow(IACFUnknown*);
AAX_Result ACFGetSDKVersion(uint64_t*);
}

namespace {

th::Plugin* gPlugin = nullptr;
// One instance for the whole run, as a host keeps one per insert: each input starts from the
// state of a fresh instance, restored. (A new instance per input costs its memory's page faults.)
th::Instance* gInstance = nullptr;
std::vector<uint8_t> gFreshState;
const char* const kHostIDs[] = {"1", "2", "3", "4", "5", "6", "8", "9", "10"};

[[noreturn]] void Broken(const char* what, double value = 0) {
  std::fprintf(stderr, "broken promise: %s (%.17g)\n", what, value);
  std::abort();
}

void Check(bool ok, const char* what, double value = 0) {
  if (!ok) Broken(what, value);
}

// The host's chunk record over a buffer of exactly the data's size, so that a read past the
// data is an AddressSanitizer report.
struct Record {
  explicit Record(const uint8_t* data, size_t size, AAX_CTypeID id) : bytes(size ? new uint8_t[size] : nullptr) {
    if (size) std::memcpy(bytes.get(), data, size);
    chunk.fChunkID = id;
    chunk.fSize = chunk.fCapacity = uint32_t(size);
    chunk.fData = bytes.get();
  }
  std::unique_ptr<uint8_t[]> bytes;
  AAX_SPlugInChunk chunk;
};

void CheckState(th::Instance& inst, const std::vector<uint8_t>& saved) {
  for (const char* id : kHostIDs) {
    AAX_SParameterInfo info;
    Check(inst.fx()->GetParameterInfo(id, &info) == AAX_SUCCESS, "parameter info");
    double v = inst.Value(id);
    Check(std::isfinite(v), "parameter not finite", v);
    Check(v >= info.minValue && v <= info.maxValue, "parameter outside its range", v);
  }
  Check(saved.size() == veska_state::kStateBytes, "saved chunk size", double(saved.size()));
  const std::vector<double> values = th::ChunkParameters(saved);
  for (double v : values) Check(std::isfinite(v), "saved value not finite", v);
  Check(values[6] >= 0.0 && values[6] <= 1.0, "needle value outside 0..1", values[6]);
  // A closed editor remembers what it read (zeros mean "not set"), but nothing absurd.
  const veska_state::EditorPart e = veska_state::ReadEditorPart(saved.data());
  Check(e.width >= 0 && e.width <= 65536 && e.height >= 0 && e.height <= 65536, "remembered editor size absurd", e.width);
  Check(std::isfinite(e.scale) && e.scale >= 0.f && e.scale <= 64.f, "remembered editor scale absurd", e.scale);
}

// A second instance keeps its editor open for the whole run, as a host with the plug-in's window
// showing: a restore resizes the open editor, and what it then saves lies within the bounds
// (the size limits, and half to twice the scale the editor was made at). Null when no editor
// opens here.
th::Instance* gInstanceWithEditor = nullptr;
AAX_IACFEffectGUI* gOpenEditor = nullptr;

void OpenEditorOn(th::Instance& inst) {
  IACFClassFactory* factory = gPlugin->EditorFactory();
  void* object = nullptr;
  if (!factory || factory->CreateInstance(IID_IACFEffectGUI, &object) != AAX_SUCCESS || !object) return;
  auto* gui = static_cast<AAX_IACFEffectGUI*>(object);
  static th::OffscreenView view;
  void* driver = nullptr;
  if (gui->Initialize(inst.fx()) != AAX_SUCCESS || gui->SetViewContainer(&view) != AAX_SUCCESS ||
      gui->QueryInterface(IID_AAX_IEditorDriver, &driver) != AAX_SUCCESS || !driver) {
    gui->Release();
    return;
  }
  gInstanceWithEditor = &inst;  // both stay open until the process ends
  gOpenEditor = gui;
}

void CheckOpenEditorInBounds(const uint8_t* data, size_t size, const AAX_SPluginDescription& d) {
  th::Instance& inst = *gInstanceWithEditor;
  const AAX_CTypeID id = inst.ChunkID();
  Record restore(data, size, id);
  Check(inst.fx()->SetChunk(id, &restore.chunk) == AAX_SUCCESS, "restore with the editor open");
  const std::vector<uint8_t> saved = inst.Save();
  Check(saved.size() == veska_state::kStateBytes, "saved chunk size with the editor open", double(saved.size()));
  const veska_state::EditorPart e = veska_state::ReadEditorPart(saved.data());
  Check(e.width >= d.minWidth && e.width <= d.maxWidth, "open editor width out of bounds", e.width);
  Check(e.height >= d.minHeight && e.height <= d.maxHeight, "open editor height out of bounds", e.height);
  Check(e.scale >= 0.5f && e.scale <= 2.f, "open editor scale out of bounds", e.scale);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  veska::EntryPoints e;
  e.startup = ACFStartup;
  e.shutdown = ACFShutdown;
  e.registerPlugin = ACFRegisterPlugin;
  e.registerComponent = ACFRegisterComponent;
  e.getClassFactory = ACFGetClassFactory;
  e.canUnloadNow = ACFCanUnloadNow;
  e.getSDKVersion = ACFGetSDKVersion;
  gPlugin = new th::Plugin(e);
  if (!gPlugin->Ok()) {
    std::fprintf(stderr, "%s\n", gPlugin->Error().c_str());
    std::abort();
  }
  gInstance = gPlugin->Create().release();
  Check(gInstance != nullptr, "instance creation");
  gFreshState = gInstance->Save();
  Check(gInstance->Prepare(48000, 64, 2, 1, 2) == AAX_SUCCESS, "prepare");
  OpenEditorOn(*gPlugin->Create().release());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Instance* inst = gInstance;
  const AAX_CTypeID id = inst->ChunkID();
  Check(inst->Restore(gFreshState) == AAX_SUCCESS && inst->Save() == gFreshState, "back to the fresh state");
  const AAX_SPluginDescription& d = gPlugin->Description();

  AAX_CBoolean equal = 0;
  Record compare(data, size, id);
  Check(inst->fx()->CompareActiveChunk(&compare.chunk, &equal) == AAX_SUCCESS, "compare result");
  if (size < veska_state::kStateBytes) Check(!equal, "a short chunk compared equal", double(size));

  Record restore(data, size, id);
  Check(inst->fx()->SetChunk(id, &restore.chunk) == AAX_SUCCESS, "restore result");
  const std::vector<uint8_t> saved = inst->Save();
  CheckState(*inst, saved);

  Record again(saved.data(), saved.size(), id);
  Check(inst->fx()->CompareActiveChunk(&again.chunk, &equal) == AAX_SUCCESS && equal, "saved state compares equal");

  // One block on the restored settings, with the side-chain connected.
  float l[64], r[64], sc[64], ol[64], orr[64];
  th::Noise noise(size);
  for (int i = 0; i < 64; ++i) {
    l[i] = float(noise.Uniform());
    r[i] = float(noise.Uniform());
    sc[i] = float(noise.Uniform());
  }
  const float* in[2] = {l, r};
  float* out[2] = {ol, orr};
  Check(inst->Render(in, sc, out, 64) == AAX_SUCCESS, "render");
  for (int i = 0; i < 64; ++i) Check(std::isfinite(ol[i]) && std::isfinite(orr[i]), "output not finite", ol[i]);

  Check(inst->Save() == saved, "rendering changed the saved state");

  // A resize of the open editor costs far more than the rest: one input in sixteen, chosen by
  // its bytes, so that a found case reproduces.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  if (gInstanceWithEditor && hash % 16 == 0) CheckOpenEditorInBounds(data, size, d);
  return 0;
}
