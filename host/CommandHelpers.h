// What the `veska` commands share: reading options, finding the library, and a parameter as the
// text and JSON outputs show it.
#pragma once

#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "FileUtil.h"
#include "HostError.h"
#include "Json.h"
#include "PluginHost.h"

namespace veska {

// The value of an option that takes one (argv[i] is the option); throws when it is missing or
// empty.
std::string OptionValue(int argc, char** argv, int& i);
// The library named by --plugin, or the one beside the executable.
std::string PluginPathOr(const std::string& option);
// The inputs followed by the files the run executes, which no output may replace either: the
// plug-in library that is loaded (labelled --plugin when that option names it) and the running
// program.
std::vector<NamedFile> WithExecutedFiles(std::vector<NamedFile> inputs, const std::string& pluginOption);

// `-` is decided here, for every command alike: standard output in every output option, standard
// input in the options that read audio (IN, --sidechain, --audio) and a plain name in the rest.
// The name by which the identity checks find the stream: /dev/stdout or /dev/stdin for `-`.
std::string OutputPath(const std::string& path);
std::string AudioInputPath(const std::string& path);
// Whether a path, as an output option takes it, is standard output: `-`, /dev/stdout,
// /dev/fd/1 or /proc/self/fd/1.
bool NamesStandardOutput(const std::string& path);

// One use of a standard stream that a command line may ask for: an option and its file (none
// when the path is empty), or an option that prints on standard output. `as` is how messages
// name it when another use is refused (`what` when empty); `audio` says that the input takes `-`
// as standard input.
struct StreamUse {
  StreamUse(std::string what_, std::string path_, bool audio_ = false, std::string as_ = "")
      : what(std::move(what_)), path(std::move(path_)), as(std::move(as_)), audio(audio_) {}
  static StreamUse Printing(const std::string& what) {
    StreamUse use(what, "");
    use.prints = true;
    return use;
  }
  std::string what;
  std::string path;
  std::string as;
  bool audio;
  bool prints = false;
};
// Each standard stream carries one thing: refuses, before anything runs, a second use of
// standard input or standard output, naming both ("--meter -: standard output already carries
// OUT"), in the order given. The same output named twice is one use where the command writes one
// file for it (the editor's pictures): the caller lists it once.
void RefuseSharedStandardStreams(const std::vector<StreamUse>& inputs, const std::vector<StreamUse>& outputs);

// What a step of a command needs from the system, named when it cannot be had: fn's running out
// of memory throws HostError "cannot allocate memory for WHAT".
template <typename Fn>
decltype(auto) AllocatingFor(const std::string& what, Fn&& fn) {
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    throw HostError("cannot allocate memory for " + what);
  }
}
// The same for a thread that fn starts: a thread that cannot start (std::system_error) throws
// HostError "cannot start THREAD: REASON".
template <typename Fn>
decltype(auto) StartingThread(const std::string& thread, Fn&& fn) {
  try {
    return fn();
  } catch (const std::system_error& e) {
    throw HostError("cannot start " + thread + ": " + e.code().message());
  }
}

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
