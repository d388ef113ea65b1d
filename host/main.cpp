// `veska`: a workstation stand-in that loads Veska.aaxplugin through its entry points.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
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

// A standard descriptor the program was started without would be the next file opened, so a
// temporary output could receive the notes meant for standard error. Each closed one gets
// /dev/null opened the other way round (write-only in place of standard input, read-only in
// place of the outputs), so that using the closed stream still fails as it would have.
bool OccupyClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, as the lower ones are open by now.
    if (open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) < 0) return false;
  }
  return true;
}

int Dispatch(const std::string& command, int argc, char** argv) {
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
}

}  // namespace

int main(int argc, char** argv) {
  if (!OccupyClosedStandardDescriptors()) {
    fprintf(stderr, "veska: cannot open /dev/null in place of a closed standard stream: %s\n", strerror(errno));
    return veska::kExitBadInput;
  }
  if (argc < 2) {
    PrintUsage(stderr);
    return veska::kExitBadInput;
  }
  const std::string command = argv[1];
  veska::SetCommandName(veska::Excerpt(command));
  veska::RemoveTemporariesOnSignal();
  try {
    const int status = Dispatch(command, argc, argv);
    veska::CloseStandardOutput();
    return status;
  } catch (const std::bad_alloc&) {
    // The commands name what they were allocating for; this is what a step none of them named
    // says rather than "std::bad_alloc".
    fprintf(stderr, "veska %s: cannot allocate memory\n", veska::Excerpt(command).c_str());
    return veska::kExitBadInput;
  } catch (const std::exception& e) {
    fprintf(stderr, "veska %s: %s\n", veska::Excerpt(command).c_str(), veska::Printable(e.what()).c_str());
    return veska::kExitBadInput;
  }
}
