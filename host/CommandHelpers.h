// What the `veska` commands share: reading options, finding the library, and a parameter as the
// text and JSON outputs show it.
#pragma once

#include <string>
#include <vector>

#include "FileUtil.h"
#include "Json.h"
#include "PluginHost.h"

namespace veska {

// The value of an option that takes one (argv[i] is the option); throws when it is missing.
std::string OptionValue(int argc, char** argv, int& i);
// The library named by --plugin, or the one beside the executable.
std::string PluginPathOr(const std::string& option);
// The inputs followed by the files the run executes, which no output may replace either: the
// plug-in library that is loaded (labelled --plugin when that option names it) and the running
// program.
std::vector<NamedFile> WithExecutedFiles(std::vector<NamedFile> inputs, const std::string& pluginOption);

// Standard output carries the results of the commands that print any, so losing a write there
// (a full disk, a closed stream) fails the command. Flushes it and throws HostError
// "write error: REASON" when anything written to it was lost.
void CheckStandardOutput();
// CheckStandardOutput(), then closes it: the last thing after a command.
void CloseStandardOutput();

// "continuous", "integer", "switch" or "unknown".
const char* KindText(int32_t kind);
// The parameter's value now, in its own units, as the plug-in gives it back.
double CurrentValue(const PluginInstance& instance, const HostParameter& p);
// One parameter as the JSON output shows it. value is in the parameter's own units.
void WriteParameterJson(JsonWriter& json, const PluginInstance& instance, const HostParameter& p, double value);
// The needle's slot (index 6), which has no host parameter.
void WriteNeedleJson(JsonWriter& json, double value);
// "Name: value display" for one host parameter.
std::string ParameterLine(const PluginInstance& instance, const HostParameter& p, double value);

}  // namespace veska
