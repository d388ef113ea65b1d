/*
 * Carries edits and resizes coming from the editor to the parameter, the handler and the host.
 * Each entry point first checks the index through GetParam, or the size for a resize, then calls
 * the protected hooks that a format wrapper overrides; in this base the hooks do nothing.
 */
#include "IPlugAPIBase.h"

#include <cmath>

namespace iplug {

IPlugAPIBase::IPlugAPIBase(const PluginConfig& config, EAPI plugAPI) : IPluginBase(config, plugAPI) {}

IPlugAPIBase::~IPlugAPIBase() = default;

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
  IParam* param = GetParam(paramIdx);
  // An unknown index or a non-finite value is dropped before anything is stored.
  if (!param || !std::isfinite(normalizedValue)) return;
  param->SetNormalized(normalizedValue);
  // The host records what the parameter now holds, after its constraint.
  InformHostOfParamChange(paramIdx, param->GetNormalized());
  // The handler runs last, after the host has seen the stored value.
  OnParamChange(paramIdx, kUI, -1);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx) {
  if (GetParam(paramIdx)) BeginInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx) {
  if (GetParam(paramIdx)) EndInformHostOfParamChange(paramIdx);
}

bool IPlugAPIBase::HostTakesMouseDown(int paramIdx, uint32_t modifiers) {
  return GetParam(paramIdx) && HostWantsMouseDown(paramIdx, modifiers);
}

void IPlugAPIBase::EditorResizeFromUI(int viewWidth, int viewHeight) {
  // A zero or negative size is ignored entirely.
  if (viewWidth <= 0 || viewHeight <= 0) return;
  SetEditorSize(viewWidth, viewHeight);
  if (HasEditor()) InformHostOfEditorResize(viewWidth, viewHeight);
}

}  // namespace iplug
