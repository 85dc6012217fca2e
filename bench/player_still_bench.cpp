// The player on an Xvfb of the benchmark's own (1920 x 1080, the GL drawing
// on the software rasteriser with its default threads), playing published
// shows full screen over 1920 x 1080 photos:
//
// - PlayerStillSlide: the CPU while a still slide stands, measured from /proc
//   over several seconds after its first presented frame (the run log's line,
//   switch "log", $XYL_DEBUG_OUTPUT, read from its error output). Reported as
//   percent of one core; the goal is at most 2.
// - PlayerCrossFade: a 3 s cross-fade between two still photos. Its presents
//   are the run log's present lines ($XYL_LOG_PRESENTS: the steady-clock time
//   at which each swap returned); the transition is the longest run of them
//   without a gap of kRunGapMs. Against a 60 Hz schedule from its first
//   present (Xvfb has no vertical blank: the player's own pacing is the
//   display's rate) a present is late when it comes more than one period
//   after its due time. The player's CPU seconds from just before the run to
//   just after it, per present, are compared with those of one plain-GL
//   textured quad of the window's size drawn and swapped as many times at
//   the same pace, in a window of the same server (EGL on X11); the goal is
//   a ratio of at most 1.5, 60 presents a second and none late.
//
// Run pinned (taskset -c 0-7) to measure on 8 cores; the player, the server
// and the software rasteriser's threads inherit the set.
//
// The shows are built by the publishing program of this tree, or by the one
// $XYL_BENCH_PUBLISH names (a build of another revision, for the figure
// before a change).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/own_xvfb.h"
#include "bench/plain_gl.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "tests/support/test_paths.h"

// Last: Xlib's macros (None, Status, Bool) would reach the headers above.
#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

constexpr char kFirstFrameLine[] = "Show viewer: first frame presented";
constexpr char kPresentLine[] = "Show viewer: presented at ";
// Seconds measured; the smoke run only shows that the measurement runs.
const double kMeasureSeconds = bench::SmokeRun() ? 1 : 8;
// After the first frame: the slides ahead are built and the start settles.
constexpr double kSettleSeconds = 2;
// The cross-fade: slide 1 alone until kFadeStartMs, then the fade into
// slide 2 over kFadeMs.
constexpr int kFadeStartMs = 4000, kFadeMs = 3000;
constexpr double kPeriodMs = 1000.0 / 60;
// Presents closer than this belong to one run.
constexpr double kRunGapMs = 250;

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

double SteadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The shows' folder: two 1920 x 1080 photos (p0.jpg, p1.jpg) and the shows
// published over them, on the benchmark's own server.
struct TShowFolder {
  std::string Folder, Error;
  bench::TOwnXvfb Server;

  TShowFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_player_bench_XXXXXX").string();
    Folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
    if (Folder.empty() || Server.Display.empty()) {
      Error = "no temporary folder or no Xvfb";
      return;
    }
    const std::string make = "convert -size 1920x1080 gradient:\"rgb(200,80,40)\"-\"rgb(20,60,200)\" -quality 90 " +
                             Quoted(Photo(0)) + " && convert -size 1920x1080 plasma:fractal -quality 90 " +
                             Quoted(Photo(1));
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) Error = "ImageMagick could not make the photos";
  }
  ~TShowFolder() {
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
  }
  TShowFolder(const TShowFolder&) = delete;
  TShowFolder& operator=(const TShowFolder&) = delete;

  std::string Photo(int Index) const { return Folder + "/p" + std::to_string(Index) + ".jpg"; }

  // The show Name of the two photos as full-screen image objects, slide 2
  // coming in by Effect over EffectMs (none when empty), slide 1 ending at
  // FirstEndMs; its path, or empty with Error set.
  std::string Publish(const std::string& Name, int FirstEndMs, const std::string& Effect, int EffectMs) {
    std::string slides;
    for (int i = 0; i < 2; ++i) {
      slides += "[Slide" + std::to_string(i + 1) + "]\nobject C:Root\n  object P:Image\n    ImageName=" + Photo(i) +
                "\n  end\nend\n";
      if (i == 1 && !Effect.empty())
        slides += "object TheEffect:AnEffect\n  ref=" + Effect + "\n  time=" + std::to_string(EffectMs) + "\nend\n";
    }
    const std::string project = Folder + "/" + Name + ".xyl";
    std::ofstream(project) << "[Main]\nMinorVersion=33\nglobalversion=1\nProjectFilePath=" << project
                           << "\nopt_scr_full=1\nopt_scr_width=1920\nopt_scr_height=1080\nopt_pausewheninactive=0\n"
                           << slides << "[Times]\nopt_synchpos1=" << FirstEndMs
                           << "\nopt_synchpos2=" << FirstEndMs + 60000 << "\nopt_slidescount=2\n";
    const std::string show = Folder + "/" + Name;
    const char* other = std::getenv("XYL_BENCH_PUBLISH");
    const std::string publish = other && *other ? other : test_support::BuiltFile(XYL_PUBLISH_PROGRAM);
    const std::string command = Quoted(publish) + " " + Quoted(project) + " " + Quoted(show) + " 0";
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return show;
    Error = "the publishing program failed";
    return {};
  }
};

TShowFolder& Shows() {
  static TShowFolder shows;
  return shows;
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

// A published show played full screen on the benchmark's server with its run
// log on a pipe, killed when the object goes. A thread reads the log from the
// first-frame line on (so the player never blocks on it) and keeps the times
// of its present lines.
class TPlayedShow {
 public:
  explicit TPlayedShow(const std::string& Show) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env{"DISPLAY=" + Shows().Server.Display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                 "XYL_DEBUG_OUTPUT=1", "XYL_LOG_PRESENTS=1"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "SDL_", 4) && std::strncmp(*e, "XYL_DEBUG", 9) &&
          std::strncmp(*e, "XYL_LOG_PRESENTS", 16))
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = Show, log = "-log";
    char* argv[] = {path.data(), log.data(), nullptr};
    Spawned_ = posix_spawn(&Pid_, path.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Log_ = fds[0];
    if (!Spawned_) Pid_ = 0;
  }
  ~TPlayedShow() {
    if (Spawned_) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
    }
    if (Reader_.joinable()) Reader_.join();
    if (Log_ >= 0) close(Log_);
  }
  TPlayedShow(const TPlayedShow&) = delete;
  TPlayedShow& operator=(const TPlayedShow&) = delete;

  pid_t Pid() const { return Pid_; }

  // Waits up to 60 s for the first presented frame, then starts the reader.
  bool WaitForFirstFrame() {
    std::string text;
    pollfd p{Log_, POLLIN, 0};
    bool shown = false;
    while (Spawned_ && !shown && poll(&p, 1, 60000) > 0) {
      char buffer[4096];
      const ssize_t n = read(Log_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
      shown = text.find(kFirstFrameLine) != std::string::npos;
    }
    if (!shown) return false;
    Pending_ = text.substr(text.find(kFirstFrameLine));
    Reader_ = std::thread([this] { Read(); });
    return true;
  }

  // The steady-clock times (ms) of the presents logged so far.
  std::vector<double> Presents() {
    std::lock_guard<std::mutex> lock(Mutex_);
    return Presents_;
  }

 private:
  void Read() {
    char buffer[4096];
    for (;;) {
      TakeLines();
      const ssize_t n = read(Log_, buffer, sizeof buffer);
      if (n <= 0) return;
      Pending_.append(buffer, size_t(n));
    }
  }
  void TakeLines() {
    for (size_t end; (end = Pending_.find('\n')) != std::string::npos; Pending_.erase(0, end + 1)) {
      const size_t at = Pending_.find(kPresentLine);
      if (at == std::string::npos || at > end) continue;
      const double us = std::strtod(Pending_.c_str() + at + sizeof kPresentLine - 1, nullptr);
      std::lock_guard<std::mutex> lock(Mutex_);
      Presents_.push_back(us / 1000);
    }
  }

  pid_t Pid_ = 0;
  bool Spawned_ = false;
  int Log_ = -1;
  std::string Pending_;
  std::thread Reader_;
  std::mutex Mutex_;
  std::vector<double> Presents_;
};

// Percent of one core the player spends while its still slide stands;
// negative on failure (Error says why).
double StillSlideCpu(const std::string& Show, std::string& Error) {
  TPlayedShow played(Show);
  if (!played.WaitForFirstFrame()) {
    Error = "the player showed no first frame within 60 s";
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
  const double before = CpuSeconds(played.Pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
  const double after = CpuSeconds(played.Pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (before >= 0 && after >= before) return 100 * (after - before) / wall;
  Error = "the player ended before the measurement did";
  return -1;
}

void BM_StillSlide(benchmark::State& State) {
  static const std::string show = Shows().Error.empty() ? Shows().Publish("still", 60000, "", 0) : "";
  if (show.empty()) {
    State.SkipWithError(Shows().Error.c_str());
    return;
  }
  double percent = 0;
  for (auto _ : State) {
    std::string error;
    percent = StillSlideCpu(show, error);
    if (percent < 0) {
      State.SkipWithError(error.c_str());
      return;
    }
    State.SetIterationTime(kMeasureSeconds);
  }
  State.counters["cpu_percent_of_one_core"] = percent;
  State.SetLabel(percent <= 2 ? "goal met (<= 2 % of one core)" : "goal missed (<= 2 % of one core)");
}

// How a run of presents keeps a 60 Hz schedule from its first.
struct TPacing {
  size_t Presents = 0;
  double PerSecond = 0;
  double MaxGapMs = 0;
  double MaxLateMs = 0;  // past the due time; negative when every present was early
  size_t Late = 0;       // more than one period past the due time
  size_t LongGaps = 0;   // more than two periods after the present before
};

TPacing PacingOf(const std::vector<double>& Times) {
  TPacing pacing;
  pacing.Presents = Times.size();
  if (Times.size() < 2) return pacing;
  pacing.PerSecond = double(Times.size() - 1) * 1000 / (Times.back() - Times.front());
  pacing.MaxLateMs = -1e9;
  for (size_t k = 0; k < Times.size(); ++k) {
    const double late = Times[k] - (Times.front() + double(k) * kPeriodMs);
    pacing.MaxLateMs = std::max(pacing.MaxLateMs, late);
    if (late > kPeriodMs) ++pacing.Late;
    if (!k) continue;
    pacing.MaxGapMs = std::max(pacing.MaxGapMs, Times[k] - Times[k - 1]);
    if (Times[k] - Times[k - 1] > 2 * kPeriodMs) ++pacing.LongGaps;
  }
  return pacing;
}

// The longest run of Times (sorted) without a gap of kRunGapMs.
std::vector<double> LongestRun(const std::vector<double>& Times) {
  size_t best = 0, bestLength = 0;
  for (size_t begin = 0, k = 1; k <= Times.size(); ++k)
    if (k == Times.size() || Times[k] - Times[k - 1] >= kRunGapMs) {
      if (k - begin > bestLength) best = begin, bestLength = k - begin;
      begin = k;
    }
  return {Times.begin() + std::ptrdiff_t(best), Times.begin() + std::ptrdiff_t(best + bestLength)};
}

struct TCpuSample {
  double AtMs, Player, Server;
};

// The player's cross-fade: its presents' pacing, its and the server's CPU
// seconds per present; false on failure (Error says why).
struct TFadeRun {
  TPacing Pacing;
  double PlayerCpu = 0, ServerCpu = 0;  // s per present
};

bool PlayCrossFade(const std::string& Show, TFadeRun& Run, std::string& Error) {
  TPlayedShow played(Show);
  if (!played.WaitForFirstFrame()) {
    Error = "the player showed no first frame within 60 s";
    return false;
  }
  // /proc counts CPU in ticks: samples every 20 ms bracket the run closely.
  std::vector<TCpuSample> samples;
  const double end = SteadyMs() + kFadeStartMs + kFadeMs + 3000;
  while (SteadyMs() < end) {
    samples.push_back({SteadyMs(), CpuSeconds(played.Pid()), CpuSeconds(Shows().Server.Pid())});
    if (samples.back().Player < 0) {
      Error = "the player ended before the fade did";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::vector<double> run = LongestRun(played.Presents());
  if (run.size() < 2) {
    Error = "the player presented no run of frames";
    return false;
  }
  auto before = std::find_if(samples.rbegin(), samples.rend(), [&](const TCpuSample& s) { return s.AtMs <= run.front(); });
  auto after = std::find_if(samples.begin(), samples.end(), [&](const TCpuSample& s) { return s.AtMs >= run.back(); });
  if (before == samples.rend() || after == samples.end()) {
    Error = "the run of presents lies outside the measurement";
    return false;
  }
  Run.Pacing = PacingOf(run);
  Run.PlayerCpu = (after->Player - before->Player) / double(run.size());
  Run.ServerCpu = (after->Server - before->Server) / double(run.size());
  return true;
}

// This process's CPU seconds (all its threads).
double OwnCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One textured quad of the window's size, drawn and swapped Frames times on a
// 60 Hz schedule in a borderless 1920 x 1080 window of the benchmark's server:
// the plain-GL side. The texture is photo 1 as ImageMagick decodes it. With
// ThroughTarget the quad is drawn into a texture of the window's size that a
// second quad then copies into the window (a renderer that draws into a back
// buffer of its own): what that copy costs, for the report.
bool PlainQuad(size_t Frames, bool ThroughTarget, TFadeRun& Run, std::string& Error) {
  constexpr int W = 1920, H = 1080;
  std::vector<unsigned char> pixels(size_t(W) * H * 4);
  {
    const std::string command = "convert " + Quoted(Shows().Photo(1)) + " -depth 8 rgba:-";
    FILE* pipe = popen(command.c_str(), "r");
    const size_t got = pipe ? std::fread(pixels.data(), 1, pixels.size(), pipe) : 0;
    if (pipe) pclose(pipe);
    if (got != pixels.size()) {
      Error = "ImageMagick could not decode the photo";
      return false;
    }
  }
  Display* x = XOpenDisplay(Shows().Server.Display.c_str());
  if (!x) {
    Error = "the plain side could not open the display";
    return false;
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window window = XCreateWindow(x, DefaultRootWindow(x), 0, 0, W, H, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(x, window);
  XSync(x, False);
  EGLDisplay egl = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
  eglInitialize(egl, nullptr, nullptr);
  eglBindAPI(EGL_OPENGL_API);
  const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                           EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig configs[64];
  EGLint count = 0;
  eglChooseConfig(egl, wanted, configs, 64, &count);
  const EGLint visual = EGLint(XVisualIDFromVisual(DefaultVisual(x, DefaultScreen(x))));
  EGLConfig config = nullptr;
  for (EGLint i = 0; i < count && !config; ++i) {
    EGLint id = 0;
    eglGetConfigAttrib(egl, configs[i], EGL_NATIVE_VISUAL_ID, &id);
    if (id == visual) config = configs[i];
  }
  const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = config ? eglCreateContext(egl, config, EGL_NO_CONTEXT, version) : EGL_NO_CONTEXT;
  EGLSurface surface = context != EGL_NO_CONTEXT ? eglCreateWindowSurface(egl, config, window, nullptr) : EGL_NO_SURFACE;
  bool ok = surface != EGL_NO_SURFACE && eglMakeCurrent(egl, surface, surface, context);
  if (!ok) Error = "the plain side could not make its EGL window context";
  std::vector<double> times;
  if (ok) {
    eglSwapInterval(egl, 1);
    const GLuint program = bench::LinkProgram(
        bench::CompileShader(GL_VERTEX_SHADER, "#version 330 core\nout vec2 uv;\nvoid main() {\n"
                                               "  vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
                                               "  uv = vec2(p.x, 1.0 - p.y);\n"
                                               "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n}\n"),
        bench::CompileShader(GL_FRAGMENT_SHADER, "#version 330 core\nin vec2 uv;\nuniform sampler2D picture;\n"
                                                 "out vec4 colour;\nvoid main() { colour = texture(picture, uv); }\n"));
    GLuint vao = 0, texture = 0, target = 0, framebuffer = 0;
    glGenVertexArrays(1, &vao);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    bench::SetSampling(GL_TEXTURE_2D, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (ThroughTarget) {
      glGenTextures(1, &target);
      glBindTexture(GL_TEXTURE_2D, target);
      bench::SetSampling(GL_TEXTURE_2D, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glGenFramebuffers(1, &framebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glViewport(0, 0, W, H);
    glUseProgram(program);
    glBindVertexArray(vao);
    const auto frame = [&] {
      glBindTexture(GL_TEXTURE_2D, texture);
      if (ThroughTarget) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, target);
      }
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      eglSwapBuffers(egl, surface);
    };
    // One frame before the count: the programs' and the textures' first use.
    frame();
    const double cpu = OwnCpuSeconds(), server = CpuSeconds(Shows().Server.Pid());
    const double start = SteadyMs();
    for (size_t k = 0; k < Frames; ++k) {
      const double wait = start + double(k) * kPeriodMs - SteadyMs();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
      frame();
      times.push_back(SteadyMs());
    }
    if (ThroughTarget) {
      glDeleteFramebuffers(1, &framebuffer);
      glDeleteTextures(1, &target);
    }
    Run.PlayerCpu = (OwnCpuSeconds() - cpu) / double(Frames);
    Run.ServerCpu = (CpuSeconds(Shows().Server.Pid()) - server) / double(Frames);
    Run.Pacing = PacingOf(times);
    glDeleteTextures(1, &texture);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
  }
  eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(egl, surface);
  if (context != EGL_NO_CONTEXT) eglDestroyContext(egl, context);
  eglTerminate(egl);
  XDestroyWindow(x, window);
  XCloseDisplay(x);
  return ok;
}

void BM_CrossFade(benchmark::State& State) {
  static const std::string show =
      Shows().Error.empty() ? Shows().Publish("fade", kFadeStartMs, "dissolve", kFadeMs) : "";
  if (show.empty()) {
    State.SkipWithError(Shows().Error.c_str());
    return;
  }
  TFadeRun ours, plain, copied;
  for (auto _ : State) {
    std::string error;
    if (!PlayCrossFade(show, ours, error) || !PlainQuad(ours.Pacing.Presents, false, plain, error) ||
        !PlainQuad(ours.Pacing.Presents, true, copied, error)) {
      State.SkipWithError(error.c_str());
      return;
    }
    State.SetIterationTime(kFadeMs / 1000.0);
  }
  const double ratio = ours.PlayerCpu / plain.PlayerCpu;
  State.counters["presents"] = double(ours.Pacing.Presents);
  State.counters["presents_per_s"] = ours.Pacing.PerSecond;
  State.counters["late"] = double(ours.Pacing.Late);
  State.counters["max_late_ms"] = ours.Pacing.MaxLateMs;
  State.counters["max_gap_ms"] = ours.Pacing.MaxGapMs;
  State.counters["gaps_over_two_periods"] = double(ours.Pacing.LongGaps);
  State.counters["cpu_ms_per_present"] = 1000 * ours.PlayerCpu;
  State.counters["plain_cpu_ms_per_present"] = 1000 * plain.PlayerCpu;
  State.counters["server_cpu_ms_per_present"] = 1000 * ours.ServerCpu;
  State.counters["plain_server_cpu_ms_per_present"] = 1000 * plain.ServerCpu;
  State.counters["plain_presents_per_s"] = plain.Pacing.PerSecond;
  State.counters["plain_through_target_cpu_ms_per_present"] = 1000 * copied.PlayerCpu;
  State.counters["cpu_ratio"] = ratio;
  const bool rate = ours.Pacing.PerSecond >= 59 && ours.Pacing.PerSecond <= 61 && ours.Pacing.Late == 0;
  State.SetLabel(std::string(rate ? "pace met" : "pace missed") + " (60/s, none late), " +
                 (ratio <= 1.5 ? "ratio met" : "ratio missed") + " (<= 1.5)");
}

}  // namespace

BENCHMARK(BM_StillSlide)->Name("PlayerStillSlide/1920x1080")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);
BENCHMARK(BM_CrossFade)->Name("PlayerCrossFade/1920x1080")->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
