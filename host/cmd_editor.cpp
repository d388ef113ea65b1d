// `veska editor`: not available in this build yet.
#include <cstdio>

#include "Commands.h"
#include "HostError.h"

namespace veska {

int RunEditor(int argc, char** argv) {
  (void)argc;
  (void)argv;
  fputs("veska editor: not available in this build\n", stderr);
  return kExitBadInput;
}

}  // namespace veska
