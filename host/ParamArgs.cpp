/*
 * Turns NAME=VALUE text into a ParamAssignment and sends it to the instance. FindHostParameter
 * matches an ID exactly or a display name case-insensitively. ResolveParam rejects non-finite
 * values, asks the plug-in for the normalised value and refines it with ExactNormalized. It then
 * records in `arrives` what the plug-in reads back. AdjustmentOf compares the given value with the
 * parameter's range and with `arrives` to decide whether a note is due; NoteSetValues and
 * ParamNotes decide which of those notes are printed.
 */
#include "ParamArgs.h"

#include <cctype>
#include <cmath>

#include "Commands.h"
#include "HostError.h"
#include "Messages.h"

namespace veska {

namespace {

// Lengths must agree, since bytes are compared one for one after std::tolower; only single-byte
// case differences are ignored.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Display names in the plug-in's order, comma-separated, for the unknown-parameter message.
std::string KnownNames(const PluginInstance& instance) {
  std::string names;
  for (const HostParameter& p : instance.Parameters()) {
    if (!names.empty()) names += ", ";
    names += p.info.name;
  }
  return names;
}

double ValueFromNormalized(const PluginInstance& instance, const HostParameter& p, double normalized) {
  double value = 0.0;
  // The result code is not checked; value starts at 0.0.
  instance.Params()->GetParameterValueFromNormalized(p.id.c_str(), normalized, &value);
  return value;
}

// The normalised value whose way back through the shape gives exactly `value`, searched a few
// ulps either side of `nearest` (the shape's own inverse, which may round the other way); `nearest`
// itself when none does.
double ExactNormalized(const PluginInstance& instance, const HostParameter& p, double value, double nearest) {
  constexpr int kUlps = 4;
  // Tries up to four ulps each side, alternating one step up and one step down, and skips any
  // candidate outside [0, 1]. E.g. if `nearest` reads back as 2.9999999999999996 and the next
  // double above reads back as 3.0, that next double is returned.
  if (ValueFromNormalized(instance, p, nearest) == value) return nearest;
  double up = nearest, down = nearest;
  for (int i = 0; i < kUlps; ++i) {
    up = std::nextafter(up, 1.0);
    if (up <= 1.0 && ValueFromNormalized(instance, p, up) == value) return up;
    down = std::nextafter(down, 0.0);
    if (down >= 0.0 && ValueFromNormalized(instance, p, down) == value) return down;
  }
  return nearest;
}

}  // namespace

const HostParameter& FindHostParameter(const PluginInstance& instance, const std::string& name,
                                       const std::string& where) {
  // The first parameter in the plug-in's order that matches by ID or by name wins.
  for (const HostParameter& p : instance.Parameters())
    if (p.id == name || EqualNoCase(p.info.name, name)) return p;
  throw HostError(where + ": unknown parameter " + Quoted(name) + " (known: " + KnownNames(instance) + ")");
}

ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, double value,
                             const std::string& where) {
  ParamAssignment a;
  a.param = &FindHostParameter(instance, name, where);
  // Checked after the lookup so the message can name the parameter.
  if (!std::isfinite(value)) throw HostError(where + ": value for " + a.param->info.name + " is not a finite number");
  a.value = value;
  AAX_Result r = instance.Params()->GetParameterNormalizedFromValue(a.param->id.c_str(), value, &a.normalized);
  if (r != AAX_SUCCESS)
    throw HostError(where + ": the plug-in refused the value for " + a.param->info.name + ": " + ResultText(r));
  // `arrives` is read back from the final normalised value, so it shows any clamp or step the
  // plug-in applies.
  a.normalized = ExactNormalized(instance, *a.param, value, a.normalized);
  a.arrives = ValueFromNormalized(instance, *a.param, a.normalized);
  return a;
}

ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, const std::string& valueText,
                             const std::string& where) {
  const HostParameter& p = FindHostParameter(instance, name, where);
  double value = 0.0;
  // The name is looked up first, so an unknown name is reported before a bad number; the double
  // overload repeats the lookup.
  if (!ParseFiniteDouble(valueText, value))
    throw HostError(where + ": value " + Quoted(valueText) + " for " + p.info.name + " is not a number");
  return ResolveParam(instance, name, value, where);
}

ParamAssignment ParseParamArg(const PluginInstance& instance, const std::string& arg, const std::string& where) {
  size_t eq = arg.find('=');
  // Only the first '=' splits, so a value may contain '='; eq == 0 rejects an empty name such as
  // "=3".
  if (eq == std::string::npos || eq == 0)
    throw HostError(where + ": expected NAME=VALUE, got " + Quoted(arg));
  return ResolveParam(instance, arg.substr(0, eq), arg.substr(eq + 1), where);
}

void ApplyParam(PluginInstance& instance, const ParamAssignment& a, const std::string& where) {
  AAX_Result r = instance.Params()->SetParameterNormalizedValue(a.param->id.c_str(), a.normalized);
  if (r != AAX_SUCCESS)
    throw HostError(where + ": the plug-in refused " + a.param->info.name + ": " + ResultText(r));
}

Adjustment AdjustmentOf(const ParamAssignment& a) {
  // Range is judged on the value as given: Input=99 with maximum 40 is Above whatever arrives.
  if (a.value > a.param->info.maxValue) return Adjustment::Above;
  if (a.value < a.param->info.minValue) return Adjustment::Below;
  // What is left after the search for an exact way through the shape is a difference in the
  // last digits, not worth a line; a step or a switch rounds by more.
  if (std::fabs(a.arrives - a.value) > 1e-9 * std::fmax(1.0, std::fabs(a.value))) return Adjustment::Rounded;
  return Adjustment::None;
}

std::string AdjustedValueNote(const ParamAssignment& a) {
  const std::string typed = std::string(a.param->info.name) + "=" + NumberText(a.value);
  const std::string used = "; using " + NumberText(a.arrives);
  switch (AdjustmentOf(a)) {
    case Adjustment::Above: return typed + " is above its maximum" + used;
    case Adjustment::Below: return typed + " is below its minimum" + used;
    case Adjustment::Rounded: return typed + " is rounded" + used;
    case Adjustment::None: break;
  }
  // An empty note means nothing is to be said; callers skip it.
  return "";
}

bool IsLastSetOf(const std::vector<ParamAssignment>& sets, size_t i) {
  // Parameters are compared by pointer into the instance's list, so a set by ID and a set by
  // display name count as the same parameter.
  for (size_t j = i + 1; j < sets.size(); ++j)
    if (sets[j].param == sets[i].param) return false;
  return true;
}

void NoteSetValues(const std::vector<ParamAssignment>& sets) {
  for (size_t i = 0; i < sets.size(); ++i) {
    // Earlier sets of a parameter are skipped: only the value it keeps is noted.
    if (!IsLastSetOf(sets, i)) continue;
    const std::string note = AdjustedValueNote(sets[i]);
    if (!note.empty()) Note(note);
  }
}

void ParamNotes::Add(const ParamAssignment& a, const std::string& where) {
  const Adjustment adjustment = AdjustmentOf(a);
  // insert fails for a pair already seen, so a repeated clamp above the maximum is silent, while a
  // first clamp below on the same parameter still notes once.
  if (adjustment == Adjustment::None || !mNoted.insert({a.param->id, adjustment}).second) return;
  Note(where + ": " + AdjustedValueNote(a));
}

}  // namespace veska
