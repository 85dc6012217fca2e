// A recovery write of a 2000-slide project (the copy with its recovery data,
// the new file beside the old one, fsync, rename) against the atomic save of
// the same text with os::SaveStreamToFile, in the same run. After the table
// the ratio (our time / theirs) follows.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "os/file_stream.h"
#include "project/auto_recovery.h"
#include "project/program_services.h"
#include "project/xyl_project.h"

namespace {

// Generates the text of one large project and saves it to disk repeatedly by two routes. Both
// benchmarks take their content from ProjectText and write below Folder, so they handle nearly the
// same bytes on the same file system. Building and parsing the text come before the timed loops,
// which leaves only the saving in the measurement. main then looks the two results up by name for
// the ratio.
constexpr int32_t kSlides = 2000;

std::string ProjectText() {
  std::string T = "[Main]\r\nMinorVersion=33\r\nopt_scr_width=1920\r\n\r\n";
  // Slides count from 1 and their images from 0, so 2000 slides hold 8000 images. opt_slidescount
  // at the end comes from the same constant and has to match the sections written here.
  for (int32_t I = 1; I <= kSlides; ++I) {
    T += "[Slide" + std::to_string(I) + "]\r\nduration=5000\r\nobject Root:Root\r\n";
    for (int32_t O = 0; O < 4; ++O)
      T += "  object Img" + std::to_string(O) + ":Image\r\n    flnm=/p/s" + std::to_string(I) + "_" +
           std::to_string(O) + ".jpg\r\n    x=0.25\r\n    y=0.75\r\n  end\r\n";
    T += "end\r\n\r\n";
  }
  return T + "[Times]\r\nopt_slidescount=" + std::to_string(kSlides) + "\r\n\r\n";
}

const std::string& Folder() {
  static const std::string Path = [] {
    std::string Templ = "/tmp/xyl-recoverybench-XXXXXX";
    if (!::mkdtemp(Templ.data())) return std::string("/tmp");
    std::filesystem::create_directories(Templ + "/RecoveredProjects");
    return Templ;
  }();
  return Path;
}

void BM_Recovery_xyl(benchmark::State& State) {
  auto Project = core::New<project::TXylProject>();
  Project->GetDocument()->LoadFromBytes(core::TByteString::FromString(ProjectText()));
  // The reference writes the same path as OriginalFN, which keeps the two texts alike.
  Project->SetFileName(u"/p/show.xyl");
  auto Recovery = core::New<project::TXylRecoveryProject>(core::UTF8ToUTF16(Folder()));
  for (auto _ : State) Recovery->SaveRecovery(Project.Get(), true);
}
BENCHMARK(BM_Recovery_xyl)->Unit(benchmark::kMillisecond);

void BM_Recovery_save_stream(benchmark::State& State) {
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(ProjectText()));
  // These two values give the plain text a recovery section of its own, so the reference doesn't
  // save less than a recovery write does.
  Doc->WriteBool(u"RecoveryData", u"IsRecoveredProject", true);
  Doc->WriteString(u"RecoveryData", u"OriginalFN", u"/p/show.xyl");
  const std::string Text(Doc->SaveToBytes(true).View());
  auto Stream = core::New<core::TMemoryStream>();
  Stream->WriteData(Text.data(), int32_t(Text.size()));
  const core::UString Target = core::UTF8ToUTF16(Folder() + "/plain.xyl");
  for (auto _ : State) {
    // The one stream serves every iteration; going back to 0 makes each save start at the
    // beginning of the text, wherever the write or the save before left the position.
    Stream->SetPosition(0);
    if (!os::SaveStreamToFile(Stream.Get(), Target)) State.SkipWithError("save failed");
  }
}
BENCHMARK(BM_Recovery_save_stream)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.1 or below)\n");
  // Neither benchmark sets a Name, so these strings are the function names; renaming a function
  // means changing them here too.
  reporter.PrintRatio("BM_Recovery_xyl", "BM_Recovery_save_stream");
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
