// The `veska` subcommands. Each takes its own name as argv[0] and the options after it, returns
// the exit status, and throws HostError for bad input (main prints it and exits with 2).
#pragma once

#include <string>
#include <vector>

#include "Json.h"
#include "PluginHost.h"

namespace veska {

int RunInfo(int argc, char** argv);
int RunState(int argc, char** argv);
int RunProcess(int argc, char** argv);
int RunEditor(int argc, char** argv);
// `veska --version [--plugin PATH]`: "NAME MAJOR.MINOR.PATCH" from the plug-in's description.
int RunVersion(int argc, char** argv);

// The value of an option that takes one (argv[i] is the option); throws when it is missing.
std::string OptionValue(int argc, char** argv, int& i);
// The library named by --plugin, or the one beside the executable.
std::string PluginPathOr(const std::string& option);

// One parameter as the JSON output shows it. value is in the parameter's own units.
void WriteParameterJson(JsonWriter& json, const PluginInstance& instance, const HostParameter& p, double value);
// The needle's slot (index 6), which has no host parameter.
void WriteNeedleJson(JsonWriter& json, double value);
// "Name: value display" for one host parameter.
std::string ParameterLine(const PluginInstance& instance, const HostParameter& p, double value);
// A number as the text output prints it: shortest form that reads back exactly.
std::string NumberText(double value);

}  // namespace veska
