// Helpers of the process-mode tests: Xylomar started as a child with its
// stderr in a file of the test, every wait bounded; the output of a tool's
// command line; projects of solid-colour slides with an optional music file.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace editor::test_modes {

class TModeRun {
 public:
  // Starts Argv; its stderr goes to ErrFile.
  TModeRun(const std::vector<std::string>& Argv, const std::string& ErrFile) : ErrFile_(ErrFile) {
    std::vector<char*> args;
    for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Pid_ = ::fork();
    if (Pid_ == 0) {
      if (std::FILE* f = std::freopen(ErrFile.c_str(), "w", stderr)) (void)f;
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~TModeRun() {
    if (Pid_ > 0 && !Reaped_) {
      ::kill(Pid_, SIGKILL);
      ::waitpid(Pid_, nullptr, 0);
    }
  }
  TModeRun(const TModeRun&) = delete;
  TModeRun& operator=(const TModeRun&) = delete;

  pid_t Pid() const { return Pid_; }
  void Signal(int Sig) const { ::kill(Pid_, Sig); }
  // The exit code within TimeoutMs; -1 when it died of a signal, -2 when it
  // did not end.
  int WaitExit(int TimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(Pid_, &status, WNOHANG) == Pid_) {
        Reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -2;
  }
  std::string Err() const {
    std::ifstream in(ErrFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until stderr holds Text; false after TimeoutMs.
  bool WaitForErr(const std::string& Text, int TimeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Err().find(Text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t Pid_ = -1;
  bool Reaped_ = false;
  std::string ErrFile_;
};

// The standard output of a shell command line made by the test itself.
inline std::string Output(const std::string& Command) {
  std::string out;
  if (std::FILE* pipe = ::popen(Command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Solid-colour slides (COLORREF: red in the low byte) ending at EndMs each,
// 1920 x 1080, cut from one to the next; with Music a soundtrack of that file
// of MusicMs.
struct TSlide {
  int32_t EndMs;
  uint32_t Colour;
};
inline std::string ProjectText(const std::vector<TSlide>& Slides, const std::string& Music = "",
                               int32_t MusicMs = 0) {
  std::string s = "[Main]\r\nMinorVersion=33\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n";
  if (!Music.empty())
    s += "object Music:Music\r\n  object Track1:TMusicTrack\r\n    object Item1:TMusicItem\r\n      FileName=" + Music +
         "\r\n      StartTime=0\r\n      Duration=" + std::to_string(MusicMs) +
         "\r\n    end\r\n  end\r\n  object MusicOptions:TMusicOptions\r\n    IsRepeat=0\r\n  end\r\nend\r\n";
  s += "[Times]\r\nopt_slidescount=" + std::to_string(Slides.size()) + "\r\n";
  for (size_t i = 0; i < Slides.size(); ++i)
    s += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(Slides[i].EndMs) + "\r\n";
  for (size_t i = 0; i < Slides.size(); ++i)
    s += "[Slide" + std::to_string(i + 1) + "]\r\nbstyle=1\r\nbcolor=" + std::to_string(Slides[i].Colour) + "\r\n";
  return s;
}

}  // namespace editor::test_modes
