// The show starter program ("PCExecutable.dat"): heads every show
// executable; see show_starter.h.
#include <climits>
#include <cstdio>
#include <unistd.h>

#include "player/starter/show_starter.h"

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) {
    std::fprintf(stderr, "%s: the show's own file cannot be found\n", argc > 0 ? argv[0] : "show");
    return starter::kExitDamaged;
  }
  self[length] = 0;
  return starter::RunShow(self, argc, argv);
}
