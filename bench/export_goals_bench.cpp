// The export goals: a 59-second show of 20 photos 1920 x 1080 (each 2 s, 1 s
// cross-fades, 1770 frames at 30 fps) with a 192 kbit/s MP3 soundtrack,
// exported by "Xylomar -encoder" with x264 medium at 12000k (maxrate
// 12000k, bufsize 7200k, keyint 300, min-keyint 30) and AAC 128k, against in
// the same run:
//   floor   ffmpeg encoding the same frames alone (decoded from our output)
//           with the same settings: the cost of the content itself
//   xfade   ffmpeg's own xfade graph over the same photos
//   melt    the melt program's mix of them, when it is installed (the
//           export-parameters flag of scripts/install-deps.sh)
// Goals: cross-fades <= 1.05 x floor; peak RSS of the export <= 0.9 GB
// (printed after the table, met or missed); exactly 1770 frames and the
// audio within one AAC frame of the video (a failed check is the
// benchmark's error). The zoom variant (each photo from
// 1.0 to 1/0.9 while visible, step s.d. <= 0.06 px) is not measured: the
// project text of a zoom is not written by this tree's export material yet.
// Each benchmark runs once (a run takes about a minute); the material is
// made once into the build tree by bench/make_export_show.sh.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"

namespace {

constexpr int kFrames = 1770;
// The export's peak RSS, for the goal line after the table (a missed goal is
// reported there, not as an error that would hide the times).
double g_XylPeakRssMb = 0;
constexpr double kSeconds = 59.0;
constexpr double kAacFrame = 1024.0 / 44100;
const char* const kX264 = "-preset medium -b:v 12000k -maxrate 12000k -bufsize 7200k -g 300 -keyint_min 30";

std::string Material() { return std::string(XYL_BENCH_BINARY_DIR) + "/export_show"; }
std::string Out(const std::string& Name) { return Material() + "/" + Name; }

bool MakeMaterial() {
  const std::string command = "bash '" XYL_EXPORT_SHOW_SCRIPT "' '" + Material() + "'";
  return std::system(command.c_str()) == 0;
}

struct TRun {
  int ExitCode = -1;
  long PeakRssKb = 0;  // of the child and everything it waited for
};

// Argv run as a child without a shell; its output goes away.
TRun RunProgram(const std::vector<std::string>& Argv) {
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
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

void Report(benchmark::State& State, const TRun& Run) {
  State.counters["peak_rss_MB"] = double(Run.PeakRssKb) / 1024;
  State.SetItemsProcessed(int64_t(State.iterations()) * kFrames);
}

void BM_Xylomar(benchmark::State& State) {
  if (!MakeMaterial()) return State.SkipWithError("the material could not be made");
  const std::string output = Out("xyl.mp4");
  const std::string params = Out("crossfade.xyl") + "|0|" + output + "|0|0|||||1920|1080|aac|libx264|12000|1|30|128|44100|0|0||" +
                             kX264 + "|[bench]";
  TRun run;
  for (auto _ : State) {
    run = RunProgram({XYL_XYLOMAR_PROGRAM, "-encoder", params});
    if (run.ExitCode != 0) return State.SkipWithError("Xylomar -encoder failed");
  }
  Report(State, run);
  const std::string wrong = CheckOutput(output);
  if (!wrong.empty()) return State.SkipWithError(wrong.c_str());
  g_XylPeakRssMb = double(run.PeakRssKb) / 1024;
}

void BM_Floor(benchmark::State& State) {
  const std::string source = Out("xyl.mp4");
  if (!std::filesystem::exists(source)) return State.SkipWithError("no export to take the frames from");
  std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error", "-i", source, "-i", Out("chord.mp3"),
                                   "-map", "0:v", "-map", "1:a", "-t", "59", "-c:v", "libx264"};
  for (const char* a : {"-preset", "medium", "-b:v", "12000k", "-maxrate", "12000k", "-bufsize", "7200k", "-g", "300",
                        "-keyint_min", "30", "-c:a", "aac", "-b:a", "128k"})
    argv.push_back(a);
  argv.push_back(Out("floor.mp4"));
  TRun run;
  for (auto _ : State) {
    run = RunProgram(argv);
    if (run.ExitCode != 0) return State.SkipWithError("ffmpeg failed");
  }
  Report(State, run);
}

// Photo 1 alone for 2 s, each later one fading in over 1 s; input k lasts
// 3 s at the ends and 4 s between (the fades overlap), offsets 2, 5, 8, ...
std::vector<std::string> XfadeArgv() {
  std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error"};
  for (int k = 1; k <= 20; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%02d.jpg", k);
    const int length = (k == 1 || k == 20) ? 3 : 4;
    for (const std::string& a : {std::string("-loop"), std::string("1"), std::string("-framerate"), std::string("30"),
                                 std::string("-t"), std::to_string(length), std::string("-i"), Out(name)})
      argv.push_back(a);
  }
  argv.push_back("-i");
  argv.push_back(Out("chord.mp3"));
  std::string graph;
  std::string last = "[0:v]";
  for (int k = 1; k < 20; ++k) {
    const std::string next = "[v" + std::to_string(k) + "]";
    graph += last + "[" + std::to_string(k) + ":v]xfade=transition=fade:duration=1:offset=" +
             std::to_string(3 * k - 1) + next + ";";
    last = next;
  }
  graph += last + "format=yuv420p[out]";
  for (const std::string& a : {std::string("-filter_complex"), graph, std::string("-map"), std::string("[out]"),
                               std::string("-map"), std::string("20:a"), std::string("-t"), std::string("59"),
                               std::string("-c:v"), std::string("libx264")})
    argv.push_back(a);
  for (const char* a : {"-preset", "medium", "-b:v", "12000k", "-maxrate", "12000k", "-bufsize", "7200k", "-g", "300",
                        "-keyint_min", "30", "-c:a", "aac", "-b:a", "128k"})
    argv.push_back(a);
  argv.push_back(Out("xfade.mp4"));
  return argv;
}

void BM_Xfade(benchmark::State& State) {
  if (!MakeMaterial()) return State.SkipWithError("the material could not be made");
  TRun run;
  for (auto _ : State) {
    run = RunProgram(XfadeArgv());
    if (run.ExitCode != 0) return State.SkipWithError("ffmpeg failed");
  }
  Report(State, run);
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
        std::string("preset=medium"), std::string("vb=12000k"), std::string("maxrate=12000k"),
        std::string("bufsize=7200k"), std::string("g=300"), std::string("keyint_min=30"), std::string("acodec=aac"),
        std::string("ab=128k")})
    argv.push_back(a);
  TRun run;
  for (auto _ : State) {
    run = RunProgram(argv);
    if (run.ExitCode != 0) return State.SkipWithError("melt failed");
  }
  Report(State, run);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Ours first: the floor takes its frames from our export.
  benchmark::RegisterBenchmark("Export_CrossFade_1770/xyl", BM_Xylomar)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RegisterBenchmark("Export_CrossFade_1770/floor", BM_Floor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  benchmark::RegisterBenchmark("Export_CrossFade_1770/xfade", BM_Xfade)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  if (!Output("command -v melt").empty())
    benchmark::RegisterBenchmark("Export_CrossFade_1770/melt", BM_Melt)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
  else
    std::printf("melt is not installed: its reference is left out (scripts/install-deps.sh installs it with the "
                "export-parameters flag)\n");
  bench::TRatioReporter reporter({"floor", "xfade", "melt"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Run once each, the names carry the run settings.
  const std::string suffix = "/iterations:1/real_time";
  for (const char* reference : {"floor", "xfade", "melt"})
    reporter.PrintRatio("Export_CrossFade_1770/xyl" + suffix, std::string("Export_CrossFade_1770/") + reference + suffix,
                        std::string("Export_CrossFade_1770 xyl / ") + reference);
  std::printf("goal: Export_CrossFade_1770 xyl / floor <= 1.05\n");
  std::printf("goal: peak RSS of the export <= 900 MB: %.0f MB, %s\n", g_XylPeakRssMb,
              g_XylPeakRssMb <= 900 ? "met" : "missed");
  benchmark::Shutdown();
  return 0;
}
