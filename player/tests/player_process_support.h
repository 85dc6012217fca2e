// The player as a process of its own under a virtual X server: shows made by
// the project script and the publishing program, the player started with a
// time limit, its windows and pixels read with the desktop's tools
// (xwininfo, import, compare, xdotool). Every wait is bounded.
// Threads: the test's thread.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/core/tests/x11_desktop.h"
#include "tests/support/test_paths.h"

namespace player::process_testing {

using Clock = std::chrono::steady_clock;
using gui::x11_desktop::Numbers;
using gui::x11_desktop::Shell;

inline std::string Quote(const std::string& S) { return "'" + S + "'"; }

inline std::string ReadText(const std::string& Path) {
  std::ifstream in(Path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The project NAME.xyl in Folder (tests/data/make/make_player_show.sh) with
// the [Main] lines given, published as the show executable Folder/NAME; true
// when both worked. Settings: the script's further variables ("FIRST_MS=200").
inline bool MakeShow(const std::string& Folder, const std::string& Name, const std::vector<std::string>& Main,
                     int FirstMs = 3000, const std::vector<std::string>& Settings = {}) {
  std::string command = "env FIRST_MS=" + std::to_string(FirstMs);
  for (const std::string& s : Settings) command += " " + Quote(s);
  command += " bash " +
                        Quote(test_support::SourceDir() + "/tests/data/make/make_player_show.sh") + " " +
                        Quote(Folder) + " " + Quote(Name);
  for (const std::string& line : Main) command += " " + Quote(line);
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
  const std::string publish = Quote(test_support::BuiltFile(XYL_PUBLISH_PROGRAM)) + " " +
                              Quote(Folder + "/" + Name + ".xyl") + " " + Quote(Folder + "/" + Name) +
                              " 0 >/dev/null 2>&1";
  return std::system(("timeout 120 " + publish).c_str()) == 0 && access((Folder + "/" + Name).c_str(), X_OK) == 0;
}

// A program started with its output in Out.stdout and Out.stderr.
class TProcess {
 public:
  // Env: further "NAME=value" settings.
  TProcess(const std::vector<std::string>& Args, const std::string& Display, const std::string& Out,
           const std::vector<std::string>& Env = {})
      : Out_(Out) {
    std::vector<char*> argv;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = Out + ".stdout", err = Out + ".stderr";
    Pid_ = fork();
    if (Pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setenv("DISPLAY", Display.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      for (const std::string& e : Env) putenv(const_cast<char*>(e.c_str()));
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TProcess() {
    if (Pid_ > 0 && !Ended_) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
  }
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // The exit code once it ended within Ms; -1 when it still runs (then it
  // is left running), -2 when a signal ended it.
  int Wait(int Ms) {
    if (Ended_) return Code_;
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms);;) {
      int status = 0;
      if (waitpid(Pid_, &status, WNOHANG) == Pid_) {
        Ended_ = true;
        Code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        return Code_;
      }
      if (Clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Wait, counting in IdleMs the time during which none of the process's
  // threads could run (all asleep: a wait for a time, a join, a lock) as
  // seen by sampling their states. Unlike the time taken, that does not
  // grow when other processes keep the processors busy.
  int WaitCountingIdle(int Ms, long& IdleMs) {
    IdleMs = 0;
    auto last = Clock::now();
    for (auto end = last + std::chrono::milliseconds(Ms);;) {
      const bool idle = AllThreadsAsleep();
      const int code = Wait(0);
      const auto now = Clock::now();
      if (code != -1) return code;
      if (idle) IdleMs += long(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
      last = now;
      if (now >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool Running() { return Wait(0) == -1; }
  std::string Stdout() const { return ReadText(Out_ + ".stdout"); }
  std::string Stderr() const { return ReadText(Out_ + ".stderr"); }
  pid_t Pid() const { return Pid_; }

 private:
  // True when every thread of the process is asleep ("S"); false when one
  // runs or waits for a processor ("R"), for the disk ("D"), or the
  // process has ended.
  bool AllThreadsAsleep() const {
    const std::string tasks = "/proc/" + std::to_string(Pid_) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder) return false;
    bool asleep = true, any = false;
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.') continue;
      const std::string stat = ReadText(tasks + "/" + entry->d_name + "/stat");
      // The state follows the command name's closing parenthesis.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) continue;
      any = true;
      if (stat[close + 2] != 'S') asleep = false;
    }
    closedir(folder);
    return any && asleep;
  }

  std::string Out_;
  pid_t Pid_ = -1;
  bool Ended_ = false;
  int Code_ = -1;
};

struct TWindowGeometry {
  unsigned long Id = 0;
  long X = 0, Y = 0, Width = 0, Height = 0;
};

// The mapped top-level windows whose class names Name (the program's file
// name), larger than 1 x 1.
inline std::vector<TWindowGeometry> ShowWindows(const std::string& Display, const std::string& Name) {
  std::vector<TWindowGeometry> found;
  std::istringstream lines(Shell("env DISPLAY=" + Display + " xwininfo -root -children"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(\"" + Name + "\"") == std::string::npos) continue;
    const size_t close = line.find("\")");
    if (close == std::string::npos) continue;
    const std::vector<long> n = Numbers(line.substr(close));
    if (n.size() < 4 || (n[0] <= 1 && n[1] <= 1)) continue;
    TWindowGeometry g;
    g.Id = std::stoul(line.substr(line.find("0x")), nullptr, 16);
    g.Width = n[0];
    g.Height = n[1];
    g.X = n[2];
    g.Y = n[3];
    found.push_back(g);
  }
  return found;
}

// Waits up to Ms for one such window and answers it (Id 0: none came).
inline TWindowGeometry WaitForWindow(const std::string& Display, const std::string& Name, int Ms) {
  for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
    const std::vector<TWindowGeometry> w = ShowWindows(Display, Name);
    if (!w.empty()) return w[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

// The window's picture (import -window) as a PNG file; false when it failed.
inline bool Screenshot(const std::string& Display, unsigned long Window, const std::string& Png) {
  return std::system(("DISPLAY=" + Display + " timeout 20 import -window " + std::to_string(Window) + " " + Quote(Png) +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
}

// compare's normalised root-mean-square error of two pictures (0 .. 1; 2 when
// compare failed).
inline double Rmse(const std::string& A, const std::string& B) {
  std::string text;
  // compare writes its measure to the error output.
  if (FILE* p = popen(("timeout 20 compare -metric RMSE " + Quote(A) + " " + Quote(B) + " null: 2>&1").c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) text.append(buffer, n);
    pclose(p);
  }
  const size_t open = text.find('(');
  if (open == std::string::npos) return 2;
  return std::atof(text.c_str() + open + 1);
}

// Waits until the window's picture matches Reference within Tolerance (the
// last RMSE in Last); Crop ("WxH+X+Y"), when given, compares that part of
// both alone.
inline bool WaitForPicture(const std::string& Display, unsigned long Window, const std::string& Shot,
                           const std::string& Reference, double Tolerance, int Ms, double& Last,
                           const std::string& Crop = "") {
  std::string reference = Reference;
  if (!Crop.empty()) {
    reference = Shot + ".reference.png";
    Shell("convert " + Quote(Reference) + " -crop " + Crop + " +repage " + Quote(reference));
  }
  for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
    Last = 2;
    if (Screenshot(Display, Window, Shot)) {
      if (!Crop.empty()) Shell("convert " + Quote(Shot) + " -crop " + Crop + " +repage " + Quote(Shot));
      Last = Rmse(Shot, reference);
    }
    if (Last <= Tolerance) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A left click at X, Y of the window.
inline void Click(const std::string& Display, unsigned long Window, int X, int Y) {
  Shell("env DISPLAY=" + Display + " xdotool mousemove --window " + std::to_string(Window) + " " + std::to_string(X) +
        " " + std::to_string(Y) + " click 1");
}

// A key pressed and released in the window (focus first: no window manager).
inline void PressKey(const std::string& Display, unsigned long Window, const std::string& Key) {
  Shell("env DISPLAY=" + Display + " xdotool windowfocus --sync " + std::to_string(Window) + " key " + Key);
}

}  // namespace player::process_testing
