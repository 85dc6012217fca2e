// A program that does nothing but make one temporary folder and return: the
// end of the process must remove the folder, with no crash, whatever order
// the program's statics are torn down in. Prints the folder made.
#include <cstdio>

#include "core/linked_units.h"
#include "ini/temp_manager.h"
#include "os/file_api.h"

int main() {
  core::StartLinkedUnits();
  const core::UString folder = ini::CreateUniqueTempFolder(true);
  std::printf("%s\n", os::ToUtf8(folder).c_str());
  return 0;
}
