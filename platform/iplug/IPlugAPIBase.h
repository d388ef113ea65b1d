// The plug-in base as a format sees it: edits from the editor reach the parameters, the handler
// and the host; the format wrapper supplies the host side through the hooks below.
#pragma once

#include "IPluginBase.h"

namespace iplug {

class IPlugAPIBase : public IPluginBase {
 public:
  IPlugAPIBase(const PluginConfig& config, EAPI plugAPI);
  ~IPlugAPIBase() override;

  // An edit from the editor: stores the value, tells the host, runs the handler (source "UI").
  void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
  void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
  void EndInformHostOfParamChangeFromUI(int paramIdx) override;
  bool HostTakesMouseDown(int paramIdx, uint32_t modifiers) override;
  // The editor's view changed size (pixels): the size record follows, and the host is told.
  void EditorResizeFromUI(int viewWidth, int viewHeight) override;

 protected:
  // Host side of the format.
  // UI thread, under the editor's lock; may block and allocate.
  virtual void InformHostOfParamChange(int paramIdx, double normalizedValue) { (void)paramIdx; (void)normalizedValue; }
  // UI thread, under the editor's lock; may block and allocate.
  virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  // UI thread, under the editor's lock; may block and allocate.
  virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  // UI thread, under the editor's lock; may block and allocate.
  virtual bool HostWantsMouseDown(int paramIdx, uint32_t modifiers) { (void)paramIdx; (void)modifiers; return false; }
  // UI or restoring thread, under the editor's lock; may block and allocate.
  virtual void InformHostOfEditorResize(int viewWidth, int viewHeight) { (void)viewWidth; (void)viewHeight; }
};

}  // namespace iplug
