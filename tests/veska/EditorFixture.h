// An instance with its editor open offscreen, made through the library's own entry points and
// interfaces as a host makes it, with the plug-in object at hand for looking inside.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AAX_EditorDriver.h"
#include "AAX_Interfaces.h"
#include "DefaultSignal.h"
#include "EditorSession.h"
#include "IControls.h"
#include "Veska.h"
#include "VeskaEditor.h"
#include "config.h"

extern "C" {
// The library's entry points, called directly by the fixture as a host calls them in a loaded
// library.
AAX_Result ACFStartup(IACFUnknown* hostServices);
AAX_Result ACFShutdown(IACFUnknown* hostServices);
AAX_Result ACFGetClassFactory(IACFUnknown* hostServices, int32_t procedureID, IACFClassFactory** outFactory);
}

// Counts what the plug-in tells the host.
class TestController : public AAX_IController {
 public:
  // Sample rate is fixed at 48 kHz. Only latency is atomic; the counters, viewSize and setRequests
  // are plain members.
  AAX_Result GetSampleRate(double* outRate) const noexcept override { *outRate = 48000.0; return AAX_SUCCESS; }
  AAX_Result SetSignalLatency(int32_t samples) noexcept override { latency.store(samples, std::memory_order_relaxed); return AAX_SUCCESS; }
  AAX_Result GetSignalLatency(int32_t* outSamples) const noexcept override { *outSamples = latency.load(std::memory_order_relaxed); return AAX_SUCCESS; }
  AAX_Result ParameterUpdated(AAX_CParamID, double) override { ++updates; return AAX_SUCCESS; }
  AAX_Result PostTouchRequest(AAX_CParamID) override { ++touches; return AAX_SUCCESS; }
  // Reads back the normalized value the parameter holds when the request arrives, so a test can
  // tell whether the editor changed the parameter itself or only asked the host to. held stays NaN
  // while fx is unset.
  AAX_Result PostSetValueRequest(AAX_CParamID id, double value) override {
    ++sets;
    double held = NAN;
    if (fx) fx->GetParameterNormalizedValue(id, &held);
    setRequests.push_back({id, value, held});
    return AAX_SUCCESS;
  }
  AAX_Result PostReleaseRequest(AAX_CParamID) override { ++releases; return AAX_SUCCESS; }
  AAX_Result ViewSizeChanged(AAX_Point size) override { viewSize = size; return AAX_SUCCESS; }

  std::atomic<int32_t> latency{0};
  int updates = 0, touches = 0, sets = 0, releases = 0;
  AAX_Point viewSize;
  // Each set request's value beside the one the parameter held when it came (read through fx,
  // when set).
  struct SetRequest {
    std::string id;
    double value, held;
  };
  std::vector<SetRequest> setRequests;
  AAX_IACFEffectParameters* fx = nullptr;
};

class EditorFixture : public ::testing::Test {
 protected:
  // Follows a host's order: startup, both factories and instances, then the effect initialised
  // with the controller before the GUI is initialised with the effect. controller.fx is set only
  // after the effect's Initialize, so set requests made during it record held as NaN. A failed
  // ASSERT ends SetUp early but TearDown still runs, hence its null checks.
  void SetUp() override {
    ASSERT_EQ(ACFStartup(nullptr), AAX_SUCCESS);
    IACFClassFactory* fxFactory = nullptr;
    IACFClassFactory* guiFactory = nullptr;
    ASSERT_EQ(ACFGetClassFactory(nullptr, AAX_eProcedure_EffectParameters, &fxFactory), AAX_SUCCESS);
    ASSERT_EQ(ACFGetClassFactory(nullptr, AAX_eProcedure_EffectGUI, &guiFactory), AAX_SUCCESS);
    ASSERT_EQ(fxFactory->CreateInstance(IID_IACFEffectParameters, reinterpret_cast<void**>(&fx)), AAX_SUCCESS);
    ASSERT_EQ(guiFactory->CreateInstance(IID_IACFEffectGUI, reinterpret_cast<void**>(&gui)), AAX_SUCCESS);
    fxFactory->Release();
    guiFactory->Release();
    ASSERT_EQ(fx->Initialize(&controller), AAX_SUCCESS);
    controller.fx = fx;
    ASSERT_EQ(gui->Initialize(fx), AAX_SUCCESS);
    // The cast works because the plug-in's code is linked into this executable; tests use it to
    // read parameters and the UI directly.
    plug = dynamic_cast<Veska*>(fx);
    ASSERT_NE(plug, nullptr);
    Open();
  }

  // Closes the editor before uninitialising the GUI, and releases the effect only after the GUI it
  // was given to; ACFShutdown runs in every case.
  void TearDown() override {
    if (gui) {
      Close();
      gui->Uninitialize();
      gui->Release();
    }
    if (fx) {
      fx->Uninitialize();
      fx->Release();
    }
    ACFShutdown(nullptr);
  }

  // Attaching the container opens the editor; the driver, queried from the GUI, then feeds it
  // clock and mouse events, and GetUI must be non-null from then on.
  void Open() {
    ASSERT_EQ(gui->SetViewContainer(&container), AAX_SUCCESS);
    void* d = nullptr;
    ASSERT_EQ(gui->QueryInterface(IID_AAX_IEditorDriver, &d), AAX_SUCCESS);
    drv = static_cast<AAX_IEditorDriver*>(d);
    ui = plug->GetUI();
    ASSERT_NE(ui, nullptr);
  }
  void Close() {
    gui->SetViewContainer(nullptr);
    drv = nullptr;
    ui = nullptr;
  }

  iplug::igraphics::IControl* C(int idx) const { return ui->GetControl(idx); }
  // Assumes the control at idx is an IBitmapControl; the cast is unchecked.
  int Frame(int idx) const { return static_cast<iplug::igraphics::IBitmapControl*>(C(idx))->GetFrame(); }
  double Value(int param) const { return plug->GetParam(param)->Value(); }
  double Normalized(int param) const { return plug->GetParam(param)->GetNormalized(); }
  // Host IDs are 1-based: parameter 0 is "1".
  static std::string HostID(int param) { return std::to_string(param + 1); }
  // A host edit or automation of the parameter, in its own units: the host sets the value and
  // then tells the editor, as an AAX host does.
  void HostSet(int param, double value) {
    double n = 0;
    ASSERT_EQ(fx->GetParameterNormalizedFromValue(HostID(param).c_str(), value, &n), AAX_SUCCESS);
    HostSetNormalized(param, n);
  }
  void HostSetNormalized(int param, double normalized) {
    ASSERT_EQ(fx->SetParameterNormalizedValue(HostID(param).c_str(), normalized), AAX_SUCCESS);
    ASSERT_EQ(gui->ParameterUpdated(HostID(param).c_str()), AAX_SUCCESS);
  }
  // Display ticks at 60 a second on the offscreen clock.
  void Tick(int n = 1) {
    // Rounds each tick's time up to whole milliseconds and advances by the difference between
    // totals, so rounding never drifts: ticks 0 to 3 advance 17, 17 and 16 ms, 50 in all.
    const int64_t from = (ticks * 1000 + 59) / 60;
    ticks += n;
    drv->AdvanceClock((int32_t)((ticks * 1000 + 59) / 60 - from));
  }
  void Click(float x, float y, uint32_t mods = 0) {
    drv->MouseDown(x, y, mods);
    drv->MouseUp(x, y, mods);
  }
  // Same event order as a platform double click: down, up, then the double-click event with its
  // own up.
  void DoubleClick(float x, float y) {
    drv->MouseDown(x, y, 0);
    drv->MouseUp(x, y, 0);
    drv->MouseDoubleClick(x, y, 0);
    drv->MouseUp(x, y, 0);
  }
  void Drag(float x1, float y1, float x2, float y2, int steps, uint32_t mods) {
    drv->MouseDown(x1, y1, mods);
    // Moves in equal steps ending on the target: 0 to 100 in 4 steps drags through 25, 50, 75 and
    // 100; zero steps sends no drag.
    for (int i = 1; i <= steps; ++i)
      drv->MouseDrag(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps, mods);
    drv->MouseUp(x2, y2, mods);
  }
  // Asks for the size, reads into a buffer of that capacity, then trims to the size GetChunk
  // reports. EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
  std::vector<uint8_t> GetChunk() {
    uint32_t size = 0;
    EXPECT_EQ(fx->GetChunkSize(veska_config::kUniqueID, &size), AAX_SUCCESS);
    std::vector<uint8_t> data(size);
    AAX_SPlugInChunk c;
    c.fCapacity = size;
    c.fData = data.data();
    EXPECT_EQ(fx->GetChunk(veska_config::kUniqueID, &c), AAX_SUCCESS);
    data.resize(c.fSize);
    return data;
  }
  void SetChunk(std::vector<uint8_t> data) {
    AAX_SPlugInChunk c;
    c.fChunkID = veska_config::kUniqueID;
    c.fSize = c.fCapacity = (uint32_t)data.size();
    c.fData = data.data();
    EXPECT_EQ(fx->SetChunk(c.fChunkID, &c), AAX_SUCCESS);
  }

  TestController controller;
  veska::HostViewContainer container{AAX_eViewContainer_Offscreen};
  AAX_IACFEffectParameters* fx = nullptr;
  AAX_IACFEffectGUI* gui = nullptr;
  Veska* plug = nullptr;
  AAX_IEditorDriver* drv = nullptr;
  iplug::igraphics::IGraphics* ui = nullptr;
  int64_t ticks = 0;
};

// The meter value after the first `blocks` blocks of 512 frames of the audio, looped as
// `veska editor` loops it, rendered by a fresh instance of this library.
inline double MeterAfterBlocks(const veska::AudioBuffer& audio, int blocks, double inputDb = 0.0) {
  // Each call starts and shuts down the library around its own instance, sets host parameter "1"
  // to inputDb in its own units, and fills only rate and channel counts in the setup.
  IACFClassFactory* factory = nullptr;
  AAX_IACFEffectParameters* fx = nullptr;
  TestController controller;
  ACFStartup(nullptr);
  EXPECT_EQ(ACFGetClassFactory(nullptr, AAX_eProcedure_EffectParameters, &factory), AAX_SUCCESS);
  EXPECT_EQ(factory->CreateInstance(IID_IACFEffectParameters, reinterpret_cast<void**>(&fx)), AAX_SUCCESS);
  factory->Release();
  fx->Initialize(&controller);
  double n = 0;
  fx->GetParameterNormalizedFromValue("1", inputDb, &n);
  fx->SetParameterNormalizedValue("1", n);
  AAX_SRenderSetup setup;
  setup.sampleRate = audio.sampleRate;
  setup.inputChannels = setup.outputChannels = audio.NumChannels();
  fx->PrepareRender(&setup);
  const int64_t total = audio.NumFrames();
  std::vector<std::vector<float>> in(audio.NumChannels(), std::vector<float>(512)), out = in;
  std::vector<const float*> ins;
  std::vector<float*> outs;
  for (auto& c : in) ins.push_back(c.data());
  for (auto& c : out) outs.push_back(c.data());
  int64_t pos = 0;
  for (int b = 0; b < blocks; ++b) {
    for (size_t c = 0; c < in.size(); ++c)
      for (int i = 0; i < 512; ++i) in[c][i] = audio.channels[c][(pos + i) % total];
    pos += 512;
    AAX_SRenderBuffers buffers;
    buffers.inputs = ins.data();
    buffers.outputs = outs.data();
    buffers.numFrames = 512;
    EXPECT_EQ(fx->Render(&buffers), AAX_SUCCESS);
  }
  const double meter = dynamic_cast<Veska*>(fx)->meterValue.load();
  fx->Uninitialize();
  fx->Release();
  ACFShutdown(nullptr);
  return meter;
}

// Clamps to [0, 1] and rounds to one of 81 frames, 0 to 80: 0.5 gives 40 plus one half, truncated
// to frame 40; 1.2 clamps to frame 80.
inline int NeedleFrameFor(double meter) { return int(std::fmin(1.0, std::fmax(0.0, meter)) * 80 + 0.5); }
