// The export goals: a 59-second show of 20 photos 1920 x 1080 (each 2 s, 1 s
// cross-fades, 1770 frames at 30 fps) with a 192 kbit/s MP3 soundtrack,
// exported by "Xylomar -encoder" with x264 medium at 12000k (3 B-frames,
// maxrate 12000k, bufsize 7200k, keyint 300, min-keyint 30) and AAC 128k, the
// same x264 settings for every tool, each run pinned to the same 8 cores and
// measured in CPU seconds of its process tree besides wall time, against in
// the same run:
//   floor   ffmpeg encoding the same frames alone (decoded from our output)
//           with the same settings: the cost of the content itself
//   xfade   ffmpeg's own xfade graph over the same photos
//   melt    the melt program's mix of them, when it is installed (the
//           export-parameters flag of scripts/install-deps.sh)
// The zoom variant zooms each photo about its middle from 1.0 to 1/0.9
// while it is visible, against its own floor and ffmpeg's zoompan + xfade
// graph; its smoothness is the standard deviation of the per-frame steps of
// a 2-pixel line zoomed the same way over 90 frames (our export and
// ffmpeg's zoompan of it decoded by ffmpeg, each frame's middle band
// registered against the one before by phase correlation in numpy:
// bench/zoom_steps.py).
// Goals (in CPU seconds): cross-fades <= 1.0 x melt and <= 1.05 x floor;
// zoom <= 0.8 x the zoompan graph and <= 1.3 x its floor, with a step s.d.
// <= 0.06 px; peak RSS <= the floor's + 100 MB and <= 0.9 GB (printed after
// the table with the wall time's ratios beside, met or missed); exactly 1770 frames and the audio within one AAC
// frame of the video (a failed check is the benchmark's error).
// Each benchmark runs once (a run takes about a minute); the material is
// made once into the build tree by bench/make_export_show.sh.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "tests/support/test_paths.h"

namespace {

// The smoke run of CI (XYL_BENCH_SMOKE set by ./bench.sh --smoke) exports the
// first three photos at 640 x 360 (8 s, 240 frames) and no reference: it shows
// the export still runs and checks out, in seconds rather than minutes on two
// cores; its numbers mean nothing.
const bool kSmoke = bench::SmokeRun();
const int kFrames = kSmoke ? 240 : 1770;
// The export's peak RSS, for the goal line after the table (a missed goal is
// reported there, not as an error that would hide the times).
double g_XylPeakRssMb = 0;
const double kSeconds = kSmoke ? 8.0 : 59.0;
constexpr double kAacFrame = 1024.0 / 44100;
const char* const kX264 = "-preset medium -bf 3 -b:v 12000k -maxrate 12000k -bufsize 7200k -g 300 -keyint_min 30";
// Every tool runs on the same cores, at most 8 (the first of those this process may use).
constexpr int kCores = 8;

// The smoke run makes and keeps only the three photos it exports, in a folder of
// its own, so a later full run in the same tree still finds (or makes) the whole set.
// Empty (so nothing is made) when the build folder is not found.
std::string Material() {
  return test_support::BuiltFile(std::string(XYL_BENCH_BINARY_DIR) + (kSmoke ? "/export_show_smoke" : "/export_show"));
}
std::string Out(const std::string& Name) { return Material() + "/" + Name; }

bool MakeMaterial() {
  const std::string script = test_support::SourceDir() + "/bench/make_export_show.sh";
  const std::string command = "bash '" + script + "' '" + Material() + "'" + (kSmoke ? " smoke" : "");
  return std::system(command.c_str()) == 0;
}

struct TRun {
  int ExitCode = -1;
  long PeakRssKb = 0;  // of the child and everything it waited for
  double CpuSeconds = 0;  // user + system of the child and everything it waited for
};

// The CPU seconds and peak RSS of each benchmark by its short name ("xyl",
// "zoom/floor" ...), for the ratios after the table.
std::map<std::string, TRun> g_Runs;

// The child's cores: the first kCores of those this process may run on.
void PinCores() {
  cpu_set_t allowed, pinned;
  CPU_ZERO(&pinned);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < kCores; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &pinned);
      ++taken;
    }
  ::sched_setaffinity(0, sizeof pinned, &pinned);
}

// Argv run as a child without a shell; its output goes away.
TRun RunProgram(const std::vector<std::string>& Argv) {
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child would write out what this process still holds unwritten.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    PinCores();
    (void)!std::freopen("/dev/null", "w", stdout);
    (void)!std::freopen("/dev/null", "w", stderr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  TRun run;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) == pid) {
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakRssKb = usage.ru_maxrss;
    run.CpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return run;
}

std::string Output(const std::string& Command) {
  std::string out;
  if (FILE* pipe = ::popen(Command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The frames and the audio's decoded length of File; "" when they hold, else
// what is wrong.
std::string CheckOutput(const std::string& File) {
  const int frames = std::atoi(Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames -of default=nw=1:nk=1 '" + File + "'")
                                   .c_str());
  if (frames != kFrames) return "frames: " + std::to_string(frames);
  const std::string bytes = Output("ffmpeg -v error -i '" + File + "' -map 0:a -ac 2 -ar 44100 -f s16le - | wc -c");
  const double audio = std::atof(bytes.c_str()) / 4 / 44100;
  if (std::abs(audio - kSeconds) > kAacFrame) return "audio ends at " + std::to_string(audio) + " s";
  return {};
}

void Report(benchmark::State& State, const TRun& Run, const std::string& Name) {
  State.counters["peak_rss_MB"] = double(Run.PeakRssKb) / 1024;
  State.counters["cpu_s"] = Run.CpuSeconds;
  g_Runs[Name] = Run;
  State.SetItemsProcessed(int64_t(State.iterations()) * kFrames);
}

// "Xylomar -encoder" of Project (a file of the material) into Output at
// Width x Height with the benchmark's settings.
TRun Export(const std::string& Project, const std::string& Output, const char* Size) {
  const std::string params = Out(Project) + "|0|" + Out(Output) + "|0|0|||||" + Size +
                             "|aac|libx264|12000|1|30|128|44100|0|0||" + kX264 + "|[bench]";
  return RunProgram({test_support::BuiltFile(XYL_XYLOMAR_PROGRAM), "-encoder", params});
}

// Our export of a variant's project into "<Variant>.mp4" (xyl.mp4 for the
// cross-fades), checked, its peak RSS kept in PeakRssMb.
void ExportVariant(benchmark::State& State, const std::string& Project, const std::string& Output,
                   double& PeakRssMb) {
  if (!MakeMaterial()) return State.SkipWithError("the material could not be made");
  TRun run;
  for (auto _ : State) {
    run = Export(Project, Output, kSmoke ? "640|360" : "1920|1080");
    if (run.ExitCode != 0) return State.SkipWithError("Xylomar -encoder failed");
  }
  Report(State, run, Output);
  const std::string wrong = CheckOutput(Out(Output));
  if (!wrong.empty()) return State.SkipWithError(wrong.c_str());
  PeakRssMb = double(run.PeakRssKb) / 1024;
}

void BM_Xylomar(benchmark::State& State) {
  ExportVariant(State, kSmoke ? "smoke.xyl" : "crossfade.xyl", "xyl.mp4", g_XylPeakRssMb);
}

double g_ZoomPeakRssMb = 0;
void BM_XylomarZoom(benchmark::State& State) { ExportVariant(State, "zoom.xyl", "zoom.mp4", g_ZoomPeakRssMb); }

// ffmpeg encoding the frames of our export Source (a file of the material)
// alone, with the soundtrack and the same settings, into Floor.
void FloorOf(benchmark::State& State, const std::string& SourceName, const std::string& FloorName) {
  const std::string source = Out(SourceName);
  if (!std::filesystem::exists(source)) return State.SkipWithError("no export to take the frames from");
  std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error", "-i", source, "-i", Out("chord.mp3"),
                                   "-map", "0:v", "-map", "1:a", "-t", "59", "-c:v", "libx264"};
  for (const char* a : {"-preset", "medium", "-bf", "3", "-b:v", "12000k", "-maxrate", "12000k", "-bufsize", "7200k", "-g", "300",
                        "-keyint_min", "30", "-c:a", "aac", "-b:a", "128k"})
    argv.push_back(a);
  argv.push_back(Out(FloorName));
  TRun run;
  for (auto _ : State) {
    run = RunProgram(argv);
    if (run.ExitCode != 0) return State.SkipWithError("ffmpeg failed");
  }
  Report(State, run, FloorName);
}

void BM_Floor(benchmark::State& State) { FloorOf(State, "xyl.mp4", "floor.mp4"); }
void BM_ZoomFloor(benchmark::State& State) { FloorOf(State, "zoom.mp4", "zoom_floor.mp4"); }

// Photo 1 alone for 2 s, each later one fading in over 1 s; input k lasts
// 3 s at the ends and 4 s between (the fades overlap), offsets 2, 5, 8, ...
// With Zoom each input is zoomed about its middle from 1.0 to 1/0.9 over
// its frames first (zoompan on the still picture).
std::vector<std::string> XfadeArgv(bool Zoom, const std::string& OutputName) {
  std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error"};
  std::string graph;
  for (int k = 1; k <= 20; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%02d.jpg", k);
    const int length = (k == 1 || k == 20) ? 3 : 4;
    if (Zoom) {
      const int frames = 30 * length;
      argv.push_back("-i");
      argv.push_back(Out(name));
      char zoom[256];
      std::snprintf(zoom, sizeof zoom,
                    "[%d:v]zoompan=z='1+on*(1/0.9-1)/%d':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=%d:s=1920x1080:"
                    "fps=30[z%d];",
                    k - 1, frames - 1, frames, k - 1);
      graph += zoom;
    } else {
      for (const std::string& a : {std::string("-loop"), std::string("1"), std::string("-framerate"),
                                   std::string("30"), std::string("-t"), std::to_string(length), std::string("-i"),
                                   Out(name)})
        argv.push_back(a);
    }
  }
  argv.push_back("-i");
  argv.push_back(Out("chord.mp3"));
  auto input = [Zoom](int K) {
    std::string label(Zoom ? "[z" : "[");
    label += std::to_string(K);
    label += Zoom ? "]" : ":v]";
    return label;
  };
  std::string last = input(0);
  for (int k = 1; k < 20; ++k) {
    const std::string next = "[v" + std::to_string(k) + "]";
    graph += last + input(k) + "xfade=transition=fade:duration=1:offset=" +
             std::to_string(3 * k - 1) + next + ";";
    last = next;
  }
  graph += last + "format=yuv420p[out]";
  for (const std::string& a : {std::string("-filter_complex"), graph, std::string("-map"), std::string("[out]"),
                               std::string("-map"), std::string("20:a"), std::string("-t"), std::string("59"),
                               std::string("-c:v"), std::string("libx264")})
    argv.push_back(a);
  for (const char* a : {"-preset", "medium", "-bf", "3", "-b:v", "12000k", "-maxrate", "12000k", "-bufsize", "7200k", "-g", "300",
                        "-keyint_min", "30", "-c:a", "aac", "-b:a", "128k"})
    argv.push_back(a);
  argv.push_back(Out(OutputName));
  return argv;
}

void XfadeOf(benchmark::State& State, bool Zoom) {
  if (!MakeMaterial()) return State.SkipWithError("the material could not be made");
  TRun run;
  for (auto _ : State) {
    run = RunProgram(XfadeArgv(Zoom, Zoom ? "zoompan.mp4" : "xfade.mp4"));
    if (run.ExitCode != 0) return State.SkipWithError("ffmpeg failed");
  }
  Report(State, run, Zoom ? "zoompan.mp4" : "xfade.mp4");
}
void BM_Xfade(benchmark::State& State) { XfadeOf(State, false); }
void BM_Zoompan(benchmark::State& State) { XfadeOf(State, true); }

// The line's per-frame steps in File, by bench/zoom_steps.py (phase correlation of each
// frame's middle band against the one before): "steps=N mean=M sd=S", or "" when it could
// not measure them.
std::string LineSteps(const std::string& File) {
  const std::string script = test_support::SourceDir() + "/bench/zoom_steps.py";
  std::string out = Output("/usr/bin/python3 '" + script + "' '" + File + "' 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out.rfind("steps=", 0) == 0 ? out : std::string();
}

// The s.d. in a LineSteps answer (negative when there is none).
double StepDeviation(const std::string& Steps) {
  const size_t at = Steps.find("sd=");
  return at == std::string::npos ? -1 : std::atof(Steps.c_str() + at + 3);
}

// Our export of line.xyl, and ffmpeg's zoompan of line.png with the zoom of the zoompan
// graph, both with the benchmark's x264 settings: their LineSteps ("" when one failed).
std::pair<std::string, std::string> ZoomSmoothness() {
  std::pair<std::string, std::string> steps;
  if (Export("line.xyl", "line.mp4", "1920|1080").ExitCode == 0) steps.first = LineSteps(Out("line.mp4"));
  std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error", "-i", Out("line.png"), "-filter_complex",
                                   "[0:v]zoompan=z='1+on*(1/0.9-1)/89':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':"
                                   "d=90:s=1920x1080:fps=30[out]",
                                   "-map", "[out]", "-c:v", "libx264"};
  for (const char* a : {"-preset", "medium", "-bf", "3", "-b:v", "12000k", "-maxrate", "12000k", "-bufsize", "7200k",
                        "-g", "300", "-keyint_min", "30"})
    argv.push_back(a);
  argv.push_back(Out("line_zoompan.mp4"));
  if (RunProgram(argv).ExitCode == 0) steps.second = LineSteps(Out("line_zoompan.mp4"));
  return steps;
}

void BM_Melt(benchmark::State& State) {
  if (!MakeMaterial()) return State.SkipWithError("the material could not be made");
  std::vector<std::string> argv = {"melt", "-silent"};
  for (int k = 1; k <= 20; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%02d.jpg", k);
    argv.push_back(Out(name));
    argv.push_back("out=" + std::to_string(k == 1 || k == 20 ? 89 : 119));
    if (k > 1) {
      argv.push_back("-mix");
      argv.push_back("30");
      argv.push_back("-mixer");
      argv.push_back("luma");
    }
  }
  for (const std::string& a :
       {std::string("-audio-track"), Out("chord.mp3"), std::string("out=1769"), std::string("-consumer"),
        "avformat:" + Out("melt.mp4"), std::string("width=1920"), std::string("height=1080"),
        std::string("frame_rate_num=30"), std::string("frame_rate_den=1"), std::string("vcodec=libx264"),
        std::string("preset=medium"), std::string("bf=3"), std::string("vb=12000k"), std::string("maxrate=12000k"),
        std::string("bufsize=7200k"), std::string("g=300"), std::string("keyint_min=30"), std::string("acodec=aac"),
        std::string("ab=128k")})
    argv.push_back(a);
  TRun run;
  for (auto _ : State) {
    run = RunProgram(argv);
    if (run.ExitCode != 0) return State.SkipWithError("melt failed");
  }
  Report(State, run, "melt.mp4");
}

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  // Ours first: the floor takes its frames from our export.
  benchmark::RegisterBenchmark("Export_CrossFade_1770/xyl", BM_Xylomar)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  if (kSmoke) {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  benchmark::RegisterBenchmark("Export_CrossFade_1770/floor", BM_Floor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RegisterBenchmark("Export_CrossFade_1770/xfade", BM_Xfade)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RegisterBenchmark("Export_Zoom_1770/xyl", BM_XylomarZoom)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RegisterBenchmark("Export_Zoom_1770/floor", BM_ZoomFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RegisterBenchmark("Export_Zoom_1770/zoompan", BM_Zoompan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  if (!Output("command -v melt").empty())
    benchmark::RegisterBenchmark("Export_CrossFade_1770/melt", BM_Melt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  else
    std::printf("melt is not installed: its reference is left out (scripts/install-deps.sh installs it with the "
                "export-parameters flag)\n");
  bench::TRatioReporter reporter({"floor", "xfade", "melt"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios and goals in CPU seconds of the process trees (the goals' measure on a shared
  // machine), the wall time's ratio beside them.
  const std::string suffix = "/iterations:1/real_time";
  const auto cpu = [](const char* Name) { return g_Runs.count(Name) ? g_Runs[Name].CpuSeconds : 0.0; };
  const auto wall = [&](const std::string& Name) {
    const auto it = reporter.Times().find(Name + suffix);
    return it == reporter.Times().end() ? 0.0 : it->second;
  };
  const auto cpuRatio = [&](const char* Ours, const char* Reference, const std::string& OursName,
                            const std::string& ReferenceName, double Goal) {
    if (cpu(Ours) <= 0 || cpu(Reference) <= 0) return;
    const double ratio = cpu(Ours) / cpu(Reference);
    std::printf("ratio %s / %s: cpu %.1f s / %.1f s = %.2f (wall %.2f)\n", OursName.c_str(), ReferenceName.c_str(),
                cpu(Ours), cpu(Reference), ratio,
                wall(ReferenceName) > 0 ? wall(OursName) / wall(ReferenceName) : 0.0);
    if (Goal > 0)
      std::printf("goal: cpu %s / %s <= %.2f: %.2f, %s\n", OursName.c_str(), ReferenceName.c_str(), Goal, ratio,
                  ratio <= Goal ? "met" : "missed");
  };
  const std::string fade = "Export_CrossFade_1770/", zoom = "Export_Zoom_1770/";
  cpuRatio("xyl.mp4", "melt.mp4", fade + "xyl", fade + "melt", 1.0);
  cpuRatio("xyl.mp4", "floor.mp4", fade + "xyl", fade + "floor", 1.05);
  cpuRatio("xyl.mp4", "xfade.mp4", fade + "xyl", fade + "xfade", 0);
  cpuRatio("zoom.mp4", "zoompan.mp4", zoom + "xyl", zoom + "zoompan", 0.8);
  cpuRatio("zoom.mp4", "zoom_floor.mp4", zoom + "xyl", zoom + "floor", 1.3);
  const auto [oursSteps, zoompanSteps] = ZoomSmoothness();
  const double deviation = StepDeviation(oursSteps);
  if (deviation < 0)
    std::printf("goal: zoom step s.d. <= 0.06 px: not measured (the line export or its measure failed)\n");
  else
    std::printf("goal: zoom step s.d. <= 0.06 px (phase correlation): %.4f px (%s; zoompan: %s), %s\n", deviation,
                oursSteps.c_str(), zoompanSteps.empty() ? "not measured" : zoompanSteps.c_str(),
                deviation <= 0.06 ? "met" : "missed");
  for (const auto& [ours, floor] : {std::pair{"xyl.mp4", "floor.mp4"}, std::pair{"zoom.mp4", "zoom_floor.mp4"}})
    if (g_Runs.count(ours) && g_Runs.count(floor)) {
      const double a = double(g_Runs[ours].PeakRssKb) / 1024, b = double(g_Runs[floor].PeakRssKb) / 1024;
      std::printf("goal: peak RSS %s <= %s + 100 MB: %.0f MB against %.0f MB, %s\n", ours, floor, a, b,
                  a <= b + 100 ? "met" : "missed");
    }
  for (const auto& [variant, rss] : {std::pair{"cross-fades", g_XylPeakRssMb}, std::pair{"zoom", g_ZoomPeakRssMb}})
    std::printf("goal: peak RSS of the export <= 900 MB: %.0f MB (%s), %s\n", rss, variant,
                rss <= 900 ? "met" : "missed");
  benchmark::Shutdown();
  return 0;
}
