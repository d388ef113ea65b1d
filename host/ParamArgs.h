// Parameters named on the command line: "NAME=VALUE", the name as the host shows it
// (case-insensitive) or the host ID, the value in the parameter's own units.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PluginHost.h"
#include "TextInput.h"

namespace veska {

struct ParamAssignment {
  const HostParameter* param = nullptr;
  double value = 0.0;       // as given, in the parameter's units
  double normalized = 0.0;  // through the parameter's shape
  double arrives = 0.0;     // what the plug-in makes of `normalized`, in the parameter's units
};

// How a value arrives: as given, clamped to the maximum or the minimum, or rounded (a step or a
// switch).
enum class Adjustment { None, Above, Below, Rounded };
Adjustment AdjustmentOf(const ParamAssignment& assignment);

// "Input=99 is above its maximum; using 40", or "is below its minimum", or "is rounded";
// empty when the value arrives as given.
std::string AdjustedValueNote(const ParamAssignment& assignment);

// Whether sets[i] is the last of the list to set its parameter: the value the parameter keeps.
bool IsLastSetOf(const std::vector<ParamAssignment>& sets, size_t i);
// Says on standard error, for each parameter the --set list names, when the value it keeps (the
// last one given) was clamped or rounded; the values it replaced are not used and not noted.
void NoteSetValues(const std::vector<ParamAssignment>& sets);

// Says on standard error when an automation value was clamped or rounded, once a parameter and
// kind of adjustment for the whole run.
class ParamNotes {
 public:
  // where: "FILE:LINE" of the automation line.
  void Add(const ParamAssignment& assignment, const std::string& where);

 private:
  std::set<std::pair<std::string, Adjustment>> mNoted;  // parameter IDs and adjustments already noted
};

// The host parameter with this name (case-insensitive) or ID. Throws HostError naming it and
// `where` (e.g. "--set" or "automation.txt:3").
const HostParameter& FindHostParameter(const PluginInstance& instance, const std::string& name,
                                       const std::string& where);

// Resolves a name and a value text. The normalised value sent is the one whose way back through
// the shape gives the value exactly, where one lies within a few ulps of the nearest. Throws HostError for an unknown name or a value that is not
// a finite number.
ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, const std::string& valueText,
                             const std::string& where);
ParamAssignment ResolveParam(const PluginInstance& instance, const std::string& name, double value,
                             const std::string& where);
// "NAME=VALUE".
ParamAssignment ParseParamArg(const PluginInstance& instance, const std::string& arg, const std::string& where);

// Sends the value to the instance as a host change does. Throws HostError if refused.
void ApplyParam(PluginInstance& instance, const ParamAssignment& assignment, const std::string& where);

}  // namespace veska
