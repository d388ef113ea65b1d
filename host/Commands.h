// The `veska` subcommands. Each takes its own name as argv[0] and the options after it, returns
// the exit status, and throws HostError for bad input (main prints it and exits with 2).
#pragma once

#include "CommandHelpers.h"

namespace veska {

int RunInfo(int argc, char** argv);
int RunState(int argc, char** argv);
int RunProcess(int argc, char** argv);
int RunEditor(int argc, char** argv);
// `veska --version [--plugin PATH]`: "NAME MAJOR.MINOR.PATCH" from the plug-in's description.
int RunVersion(int argc, char** argv);

}  // namespace veska
