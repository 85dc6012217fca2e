// A stand-in for the desktop's file chooser: a small script that records the
// arguments it was given (NUL-separated) and prints a prepared answer with a
// prepared exit code. Installed as the chooser for a test's lifetime.
// Threads: the test's thread.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/shell/file_chooser.h"

namespace platform::testing_support {

class TFakeChooser {
 public:
  TFakeChooser() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_chooser_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    Dir_ = pattern;
    const std::string script = Dir_ + "/chooser";
    std::ofstream(script) << "#!/bin/sh\n"
                             "d=\"$(dirname \"$0\")\"\n"
                             "printf '%s\\0' \"$@\" > \"$d/args\"\n"
                             "cat \"$d/answer\"\n"
                             "exit $(cat \"$d/code\")\n";
    ::chmod(script.c_str(), 0755);
    Answer("", 1);
    SetFileChooserProgram(script);
  }
  ~TFakeChooser() {
    SetFileChooserProgram("");
    std::error_code e;
    if (!Dir_.empty()) std::filesystem::remove_all(Dir_, e);
  }
  TFakeChooser(const TFakeChooser&) = delete;
  TFakeChooser& operator=(const TFakeChooser&) = delete;

  // What the chooser prints and its exit code (0 chosen, 1 cancelled).
  void Answer(const std::string& Text, int Code) {
    std::ofstream(Dir_ + "/answer", std::ios::binary) << Text;
    std::ofstream(Dir_ + "/code") << Code;
  }
  // The arguments of the last run (after the program's name).
  std::vector<std::string> Arguments() const {
    std::ifstream in(Dir_ + "/args", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t at; (at = all.find('\0', start)) != std::string::npos; start = at + 1)
      args.push_back(all.substr(start, at - start));
    return args;
  }
  void ClearArguments() const { std::filesystem::remove(Dir_ + "/args"); }
  // A folder for the test's files.
  const std::string& Dir() const { return Dir_; }

 private:
  std::string Dir_;
};

}  // namespace platform::testing_support
