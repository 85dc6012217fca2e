// A show executable from exec to its first presented frame: a 200-slide
// show of 1280 x 720 photos against the same player with a one-slide show
// of the first photo, in one run (ratio 200 / 1; goal <= 1.2). Both shows are
// built by the publishing program; the player runs windowed at 1280 x 720
// on an Xvfb of the benchmark's own and reports its first presented frame
// in its run log (switch "log", $XYL_DEBUG_OUTPUT), read from its error
// output. The process is killed once the line came (its exit is not timed).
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
#include <string>
#include <vector>

#include "bench/own_xvfb.h"
#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "tests/support/test_paths.h"

extern char** environ;

namespace {

// The smoke run builds a show of 20 slides: it shows both shows still build
// and present, without making and publishing 200 photos.
const int kSlides = bench::SmokeRun() ? 20 : 200;
constexpr char kFirstFrameLine[] = "Show viewer: first frame presented";

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

struct TShows {
  std::string Folder, Many, One, Error;
  bench::TOwnXvfb Server;

  TShows() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_player_bench_XXXXXX").string();
    Folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
    if (Folder.empty() || Server.Display.empty()) {
      Error = "no temporary folder or no Xvfb";
      return;
    }
    // Photos that differ: gradients between colours that change per slide.
    const std::string make = "for i in $(seq 0 " + std::to_string(kSlides - 1) + "); do convert -size 1280x720 " +
                             "gradient:\"rgb($((i % 256)),80,200)\"-\"rgb(20,$(( (i * 7) % 256 )),60)\" -quality 90 " +
                             Quoted(Folder) + "/p$i.jpg || exit 1; done";
    if (std::system(("bash -c " + Quoted(make) + " >/dev/null 2>&1").c_str()) != 0) {
      Error = "ImageMagick could not make the photos";
      return;
    }
    Many = Build("many", kSlides);
    One = Build("one", 1);
  }
  ~TShows() {
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
  }

  std::string Build(const std::string& Name, int Slides) {
    std::string slides, times;
    for (int i = 0; i < Slides; ++i) {
      slides += "[Slide" + std::to_string(i + 1) + "]\nobject C:Root\n  object P:Image\n    ImageName=" + Folder +
                "/p" + std::to_string(i) + ".jpg\n  end\nend\n";
      times += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string((i + 1) * 5000) + "\n";
    }
    const std::string project = Folder + "/" + Name + ".xyl";
    std::ofstream(project) << "[Main]\nMinorVersion=33\nglobalversion=1\nProjectFilePath=" << project
                           << "\nopt_scr_full=0\nopt_scr_width=1280\nopt_scr_height=720\n"
                           << slides << "[Times]\n" << times << "opt_slidescount=" << Slides << "\n";
    const std::string show = Folder + "/" + Name;
    const std::string command = Quoted(test_support::BuiltFile(XYL_PUBLISH_PROGRAM)) + " " + Quoted(project) +
                                " " + Quoted(show) + " 0";
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) Error = "xylpublish failed for " + Name;
    return show;
  }
};

TShows& Shows() {
  static TShows shows;
  return shows;
}

// Seconds from the exec of Show to its first-frame line; negative on failure.
double TimeToFirstFrame(const std::string& Show) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env{"DISPLAY=" + Shows().Server.Display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                               "XYL_DEBUG_OUTPUT=1"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "SDL_", 4) && std::strncmp(*e, "XYL_DEBUG", 9))
      env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = Show, log = "-log";
  char* argv[] = {path.data(), log.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, Show.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  double seconds = -1;
  std::string text;
  pollfd p{fds[0], POLLIN, 0};
  while (spawned && poll(&p, 1, 60000) > 0) {
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
    if (text.find(kFirstFrameLine) != std::string::npos) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
  }
  close(fds[0]);
  if (spawned) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return seconds;
}

void Run(benchmark::State& State, bool Many) {
  if (!Shows().Error.empty()) {
    State.SkipWithError(Shows().Error.c_str());
    return;
  }
  for (auto _ : State) {
    const double seconds = TimeToFirstFrame(Many ? Shows().Many : Shows().One);
    if (seconds < 0) {
      State.SkipWithError("the player showed no first frame within 60 s");
      return;
    }
    State.SetIterationTime(seconds);
  }
}

void BM_ManySlides(benchmark::State& State) { Run(State, true); }
void BM_OneSlide(benchmark::State& State) { Run(State, false); }

}  // namespace

BENCHMARK(BM_ManySlides)->Name("PlayerFirstFrame/xyl")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSlide)->Name("PlayerFirstFrame/one_slide")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("PlayerFirstFrame/xyl/iterations:5/manual_time",
                      "PlayerFirstFrame/one_slide/iterations:5/manual_time",
                      "PlayerFirstFrame " + std::to_string(kSlides) + " / 1 slide");
  benchmark::Shutdown();
  return 0;
}
