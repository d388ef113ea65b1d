// `veska`: a workstation stand-in that loads Veska.aaxplugin through its entry points.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "Commands.h"
#include "FileUtil.h"
#include "HostError.h"
#include "Messages.h"

namespace {

void PrintUsage(FILE* out) {
  fputs(
      "usage: veska COMMAND [options]\n"
      "  info    [--json] [--plugin PATH]\n"
      "          the plug-in's description and host parameters\n"
      "  state   [--in FILE] [--set NAME=VALUE]... [--out FILE] [--compare FILE] [--json] [--plugin PATH]\n"
      "          restore, change, show, compare and save an instance's state chunk\n"
      "  process IN OUT [options]     run audio through the plug-in (veska process --help);\n"
      "          --demo OUT [options]  the built-in piece in place of IN\n"
      "  editor  [options]            open the plug-in's editor (veska editor --help)\n"
      "  --version, -V [--plugin PATH]   the plug-in's name and version\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return veska::kExitBadInput;
  }
  const std::string command = argv[1];
  veska::SetCommandName(veska::Excerpt(command));
  veska::RemoveTemporariesOnSignal();
  try {
    if (command == "--version" || command == "-V") return veska::RunVersion(argc - 1, argv + 1);
    if (command == "info") return veska::RunInfo(argc - 1, argv + 1);
    if (command == "state") return veska::RunState(argc - 1, argv + 1);
    if (command == "process") return veska::RunProcess(argc - 1, argv + 1);
    if (command == "editor") return veska::RunEditor(argc - 1, argv + 1);
    if (command == "--help" || command == "-h" || command == "help") {
      PrintUsage(stdout);
      return 0;
    }
    throw veska::HostError("unknown command " + veska::Quoted(command) + " (info, state, process, editor)");
  } catch (const std::exception& e) {
    fprintf(stderr, "veska %s: %s\n", veska::Excerpt(command).c_str(), veska::Printable(e.what()).c_str());
    return veska::kExitBadInput;
  }
}
