// The player's CPU while a still slide stands: a published show whose first
// slide is one 1920 x 1080 photo for 60 s, played full screen on an Xvfb of
// the benchmark's own (1920 x 1080, the GL drawing on the software
// rasteriser with its default threads), measured from /proc over several
// seconds after its first presented frame (the run log's line, switch "log",
// $XYL_DEBUG_OUTPUT, read from its error output). Reported as percent of one
// core; the goal is at most 2.
//
// The show is built by the publishing program of this tree, or by the one
// $XYL_BENCH_PUBLISH names (a build of another revision, for the figure
// before a change).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/own_xvfb.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "tests/support/test_paths.h"

extern char** environ;

namespace {

constexpr char kFirstFrameLine[] = "Show viewer: first frame presented";
// Seconds measured; the smoke run only shows that the measurement runs.
const double kMeasureSeconds = bench::SmokeRun() ? 1 : 8;
// After the first frame: the slides ahead are built and the start settles.
constexpr double kSettleSeconds = 2;

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

struct TStillShow {
  std::string Folder, Show, Error;
  bench::TOwnXvfb Server;

  TStillShow() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_still_bench_XXXXXX").string();
    Folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
    if (Folder.empty() || Server.Display.empty()) {
      Error = "no temporary folder or no Xvfb";
      return;
    }
    const std::string make = "convert -size 1920x1080 gradient:\"rgb(200,80,40)\"-\"rgb(20,60,200)\" -quality 90 " +
                             Quoted(Folder + "/p0.jpg") + " && convert -size 1920x1080 plasma:fractal -quality 90 " +
                             Quoted(Folder + "/p1.jpg");
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) {
      Error = "ImageMagick could not make the photos";
      return;
    }
    std::string slides;
    for (int i = 0; i < 2; ++i)
      slides += "[Slide" + std::to_string(i + 1) + "]\nobject C:Root\n  object P:Image\n    ImageName=" + Folder +
                "/p" + std::to_string(i) + ".jpg\n  end\nend\n";
    const std::string project = Folder + "/still.xyl";
    std::ofstream(project) << "[Main]\nMinorVersion=33\nglobalversion=1\nProjectFilePath=" << project
                           << "\nopt_scr_full=1\nopt_scr_width=1920\nopt_scr_height=1080\nopt_pausewheninactive=0\n"
                           << slides << "[Times]\nopt_synchpos1=60000\nopt_synchpos2=120000\nopt_slidescount=2\n";
    Show = Folder + "/still";
    const char* other = std::getenv("XYL_BENCH_PUBLISH");
    const std::string publish = other && *other ? other : test_support::BuiltFile(XYL_PUBLISH_PROGRAM);
    const std::string command = Quoted(publish) + " " + Quoted(project) + " " + Quoted(Show) + " 0";
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) Error = "the publishing program failed";
  }
  ~TStillShow() {
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
  }
  TStillShow(const TStillShow&) = delete;
  TStillShow& operator=(const TStillShow&) = delete;
};

TStillShow& StillShow() {
  static TStillShow show;
  return show;
}

// The process's user and system CPU seconds so far (its threads included);
// negative when /proc has none.
double CpuSeconds(pid_t Pid) {
  std::ifstream file("/proc/" + std::to_string(Pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Percent of one core the player spends while its still slide stands;
// negative on failure (Error says why).
double StillSlideCpu(std::string& Error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env{"DISPLAY=" + StillShow().Server.Display, "SDL_VIDEODRIVER=x11",
                               "SDL_AUDIODRIVER=dummy", "XYL_DEBUG_OUTPUT=1"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "SDL_", 4) && std::strncmp(*e, "XYL_DEBUG", 9))
      env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = StillShow().Show, log = "-log";
  char* argv[] = {path.data(), log.data(), nullptr};
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  bool shown = false;
  std::string text;
  pollfd p{fds[0], POLLIN, 0};
  while (spawned && !shown && poll(&p, 1, 60000) > 0) {
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    shown = text.find(kFirstFrameLine) != std::string::npos;
  }
  // The log goes on: a thread drains it so the player never blocks on it.
  std::thread drain([fd = fds[0]] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  double percent = -1;
  if (!shown) {
    Error = "the player showed no first frame within 60 s";
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const double before = CpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const double after = CpuSeconds(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before >= 0 && after >= before) percent = 100 * (after - before) / wall;
    else Error = "the player ended before the measurement did";
  }
  if (spawned) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  drain.join();
  close(fds[0]);
  return percent;
}

void BM_StillSlide(benchmark::State& State) {
  if (!StillShow().Error.empty()) {
    State.SkipWithError(StillShow().Error.c_str());
    return;
  }
  double percent = 0;
  for (auto _ : State) {
    std::string error;
    percent = StillSlideCpu(error);
    if (percent < 0) {
      State.SkipWithError(error.c_str());
      return;
    }
    State.SetIterationTime(kMeasureSeconds);
  }
  State.counters["cpu_percent_of_one_core"] = percent;
  State.SetLabel(percent <= 2 ? "goal met (<= 2 % of one core)" : "goal missed (<= 2 % of one core)");
}

}  // namespace

BENCHMARK(BM_StillSlide)->Name("PlayerStillSlide/1920x1080")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
