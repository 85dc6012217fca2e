// Building a show executable of 100 photos (60 MB) with the show builder
// against "cat" of the player and the same files into one file, in one run;
// the ratio is printed after the table. The build is the worker's whole
// job: the show document, the file list, the container with its enciphered
// media, the directory and the move into place (colour management and the
// password off: they add fixed costs measured elsewhere). With a tiny
// minimum time (./bench.sh --smoke) the photos are 6 MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "project/xyl_project.h"
#include "publish/builder/show_builder.h"

namespace {

constexpr int32_t PhotoCount = 100;
int64_t ShowBytes = int64_t(60) << 20;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_builder_bench_XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  return folder;
}

std::string Quoted(const std::string& S) {
  std::string quoted = "'";
  quoted += S;
  quoted += "'";
  return quoted;
}
std::string Player() { return Folder() + "/XylplayX"; }
std::string Photo(int32_t I) { return Folder() + "/photos/p" + std::to_string(I) + ".jpg"; }

// The photos (bytes that do not compress, as JPEG data), the player (a copy
// of bash, an ELF program of about a megabyte) and the project text.
const std::string& ProjectText() {
  static const std::string text = [] {
    std::filesystem::create_directories(Folder() + "/photos");
    std::filesystem::copy_file("/usr/bin/bash", Player(), std::filesystem::copy_options::overwrite_existing);
    uint32_t x = 101;
    std::string slides, times;
    for (int32_t i = 0; i < PhotoCount; ++i) {
      std::string data(size_t(ShowBytes / PhotoCount), '\0');
      for (char& c : data) c = char((x = x * 1664525 + 1013904223) >> 24);
      std::ofstream(Photo(i), std::ios::binary) << data;
      slides += "[Slide" + std::to_string(i + 1) + "]\nobject C:Root\n  object P:Image\n    ImageName=" + Photo(i) +
                "\n  end\nend\n";
      times += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string((i + 1) * 5000) + "\n";
    }
    return "[Main]\nMinorVersion=33\nglobalversion=1\nProjectFilePath=" + Folder() + "/show.xyl\n" + slides +
           "[Times]\n" + times + "opt_slidescount=" + std::to_string(PhotoCount) + "\n";
  }();
  return text;
}

void Build_xyl(benchmark::State& State) {
  auto document = core::New<ini::TIniFile>();
  document->LoadFromBytes(core::TByteString::FromString(ProjectText()));
  auto project = core::New<project::TXylProject>();
  if (!project->LoadFromIni(document.Get(), os::FromNativePath(Folder() + "/show.xyl"))) {
    State.SkipWithError("the project did not load");
    return;
  }
  publish::TBuilderEnvironment env;
  env.TempFolder = os::FromNativePath(Folder() + "/");
  env.PlayerExecutable = env.PlayerTemplate = os::FromNativePath(Player());
  env.VersionText = u"9.00";
  env.ColorManagementEnabled = false;
  auto* builder = core::Create<publish::TThreadCreateExecutable>(env);
  const core::UString out = os::FromNativePath(Folder() + "/Show.exe");
  for (auto _ : State) {
    core::TRef<ini::TIniFile> show = builder->PrepareShowIni(project.Get(), publish::okExecutable);
    core::UString error;
    if (!builder->BuildExecutable(show.Detach(), publish::okExecutable, out, error))
      State.SkipWithError("the build failed");
  }
  core::TerminateAndFree(builder);
  State.SetBytesProcessed(State.iterations() * ShowBytes);
}
BENCHMARK(Build_xyl)->Name("BuildExecutable/xyl")->Unit(benchmark::kMillisecond);

void Build_cat(benchmark::State& State) {
  ProjectText();
  std::string command = "cat ";
  command += Quoted(Player());
  for (int32_t i = 0; i < PhotoCount; ++i) {
    command += " ";
    command += Quoted(Photo(i));
  }
  command += " > ";
  command += Quoted(Folder() + "/cat.bin");
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) State.SkipWithError("cat failed");
  State.SetBytesProcessed(State.iterations() * ShowBytes);
}
BENCHMARK(Build_cat)->Name("BuildExecutable/cat")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_min_time=0.0", 24) == 0) ShowBytes = int64_t(6) << 20;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"cat"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
