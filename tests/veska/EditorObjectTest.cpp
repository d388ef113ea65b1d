// The editor object of creation procedure 1, and the host's side of the editor's requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellFixture.h"

namespace {

// Stands in for the graphics delegate's window handling.
class WindowSpy : public Veska {
 public:
  WindowSpy() : Veska(iplug::InstanceInfo{}) {}
  void* OpenWindow(void* parent) override {
    log.push_back(parent ? "open" : "open(null)");
    return opens ? this : nullptr;
  }
  void CloseWindow() override { log.push_back("close"); }
  void SendParameterValueFromDelegate(int idx, double value, bool normalized) override {
    log.push_back("send " + std::to_string(idx) + (normalized ? " n" : " v") + std::to_string(value));
  }
  std::vector<std::string> log;
  bool opens = true;
};

class Container : public AAX_IViewContainer {
 public:
  int32_t GetType() const override { return AAX_eViewContainer_Offscreen; }
  void* GetPtr() const override { return nullptr; }
  AAX_Result SetViewSize(AAX_Point) override { return AAX_SUCCESS; }
  AAX_Result HandleParameterMouseDown(AAX_CParamID id, uint32_t modifiers) override {
    pressed = std::string(id) + "/" + std::to_string(modifiers);
    return takes ? AAX_SUCCESS : AAX_ERROR_UNSUPPORTED;
  }
  AAX_Result HandleParameterMouseDrag(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  AAX_Result HandleParameterMouseUp(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNSUPPORTED; }
  bool takes = false;
  std::string pressed;
};

TEST(EditorObject, OpensClosesAndFollowsTheInstance) {
  veska::HostController controller;
  auto* spy = new WindowSpy;
  auto* params = static_cast<AAX_IACFEffectParameters*>(spy);
  params->Initialize(&controller);
  auto* editor = new iplug::IPlugAAXEditor;
  ASSERT_EQ(editor->Initialize(params), AAX_SUCCESS);
  params->Release();  // the editor's reference keeps the instance alive

  Container container;
  EXPECT_EQ(editor->SetViewContainer(&container), AAX_SUCCESS);
  EXPECT_EQ(spy->GetViewContainer(), &container);
  EXPECT_EQ(editor->ParameterUpdated("5"), AAX_SUCCESS);
  EXPECT_EQ(editor->ParameterUpdated("7"), AAX_ERROR_INVALID_PARAMETER_ID);

  // The host's share of presses, by host ID.
  EXPECT_FALSE(spy->HostTakesMouseDown(kMix, AAX_eModifiers_Command));
  EXPECT_EQ(container.pressed, "5/8");
  container.takes = true;
  EXPECT_TRUE(spy->HostTakesMouseDown(kOversampling, 0));
  EXPECT_EQ(container.pressed, "10/0");
  container.pressed.clear();
  EXPECT_FALSE(spy->HostTakesMouseDown(kNeedle, 0));
  EXPECT_EQ(container.pressed, "") << "the needle has no host parameter to hand over";

  // Resizes reach the size record the view size reports, and the host.
  spy->EditorResizeFromUI(1194, 708);
  AAX_Point size;
  EXPECT_EQ(editor->GetViewSize(&size), AAX_SUCCESS);
  EXPECT_EQ(size.horz, 1194.f);
  EXPECT_EQ(size.vert, 708.f);
  EXPECT_EQ(controller.ViewSize().horz, 1194.f);
  EXPECT_EQ(controller.ViewSize().vert, 708.f);

  EXPECT_EQ(editor->SetViewContainer(nullptr), AAX_SUCCESS);
  EXPECT_EQ(spy->GetViewContainer(), nullptr);
  EXPECT_EQ(editor->ParameterUpdated("5"), AAX_SUCCESS);  // closed: nothing to send to
  EXPECT_EQ(spy->log, (std::vector<std::string>{"open", "send 4 n1.000000", "close"}));

  // A window that does not open is a failure the host hears at once, with nothing left open.
  spy->log.clear();
  spy->opens = false;
  EXPECT_EQ(editor->SetViewContainer(&container), AAX_ERROR_INVALID_VIEW);
  EXPECT_EQ(spy->GetViewContainer(), nullptr);
  EXPECT_EQ(editor->ParameterUpdated("5"), AAX_SUCCESS);
  EXPECT_EQ(spy->log, (std::vector<std::string>{"open", "close"}));
  spy->opens = true;

  const int32_t live = CACFUnknown::LiveObjects();
  editor->SetViewContainer(&container);
  editor->Release();  // closes the open editor, then lets go of the instance
  EXPECT_EQ(CACFUnknown::LiveObjects(), live - 2);
}

}  // namespace
