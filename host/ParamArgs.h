// Parameters named on the command line: "NAME=VALUE", the name as the host shows it
// (case-insensitive) or the host ID, the value in the parameter's own units.
#pragma once

#include <string>

#include "PluginHost.h"

namespace veska {

struct ParamAssignment {
  const HostParameter* param = nullptr;
  double value = 0.0;       // as given, in the parameter's units
  double normalized = 0.0;  // through the parameter's shape
};

// The host parameter with this name (case-insensitive) or ID. Throws HostError naming it and
// `where` (e.g. "--set" or "automation.txt:3").
const HostParameter& FindHostParameter(const PluginInstance& instance, const std::string& name,
                                       const std::string& where);

// Resolves a name and a value text. Throws HostError for an unknown name or a value that is not
// a finite number.
ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, const std::string& valueText,
                             const std::string& where);
ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, double value,
                             const std::string& where);
// "NAME=VALUE".
ParamAssignment ParseParamArg(const PluginInstance& instance, const std::string& arg, const std::string& where);

// Sends the value to the instance as a host change does. Throws HostError if refused.
void ApplyParam(PluginInstance& instance, const ParamAssignment& assignment, const std::string& where);

// Whole text is a finite decimal number.
bool ParseFiniteDouble(const std::string& text, double& out);

}  // namespace veska
