// Tests under a decimal-comma locale: the German one, made in a temporary
// folder when the machine has not generated it.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace gui::testing_support {

// Sets LC_NUMERIC to de_DE.UTF-8; false when it cannot be had.
inline bool UseGermanNumbers() {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const std::string dir = testing::TempDir() + "xyl_gui_locales";
  std::filesystem::create_directories(dir);
  const std::string command = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

}  // namespace gui::testing_support
