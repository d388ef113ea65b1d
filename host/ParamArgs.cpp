#include "ParamArgs.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "HostError.h"

namespace veska {

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string KnownNames(const PluginInstance& instance) {
  std::string names;
  for (const HostParameter& p : instance.Parameters()) {
    if (!names.empty()) names += ", ";
    names += p.info.name;
  }
  return names;
}

}  // namespace

bool ParseFiniteDouble(const std::string& text, double& out) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(begin, &end);
  if (end == begin || *end != 0 || errno == ERANGE || !std::isfinite(v)) return false;
  out = v;
  return true;
}

const HostParameter& FindHostParameter(const PluginInstance& instance, const std::string& name,
                                       const std::string& where) {
  for (const HostParameter& p : instance.Parameters())
    if (p.id == name || EqualNoCase(p.info.name, name)) return p;
  throw HostError(where + ": unknown parameter '" + name + "' (known: " + KnownNames(instance) + ")");
}

ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, double value,
                             const std::string& where) {
  ParamAssignment a;
  a.param = &FindHostParameter(instance, name, where);
  if (!std::isfinite(value)) throw HostError(where + ": value for " + a.param->info.name + " is not a finite number");
  a.value = value;
  AAX_Result r = instance.Params()->GetParameterNormalizedFromValue(a.param->id.c_str(), value, &a.normalized);
  if (r != AAX_SUCCESS)
    throw HostError(where + ": the plug-in refused the value for " + a.param->info.name + ": " + ResultText(r));
  return a;
}

ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, const std::string& valueText,
                             const std::string& where) {
  const HostParameter& p = FindHostParameter(instance, name, where);
  double value = 0.0;
  if (!ParseFiniteDouble(valueText, value))
    throw HostError(where + ": value '" + valueText + "' for " + p.info.name + " is not a number");
  return ResolveParam(instance, name, value, where);
}

ParamAssignment ParseParamArg(const PluginInstance& instance, const std::string& arg, const std::string& where) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0)
    throw HostError(where + ": expected NAME=VALUE, got '" + arg + "'");
  return ResolveParam(instance, arg.substr(0, eq), arg.substr(eq + 1), where);
}

void ApplyParam(PluginInstance& instance, const ParamAssignment& a, const std::string& where) {
  AAX_Result r = instance.Params()->SetParameterNormalizedValue(a.param->id.c_str(), a.normalized);
  if (r != AAX_SUCCESS)
    throw HostError(where + ": the plug-in refused " + a.param->info.name + ": " + ResultText(r));
}

}  // namespace veska
