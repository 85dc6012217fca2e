// Opening a 500-slide project of the current format through the opener
// (revision scan, converter chain, music GUIDs, the check of custom slide
// transitions) against loading the same bytes into an INI document alone, in
// the same run. After the table the ratio (our time / theirs) follows.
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
#include "project/open_project.h"
#include "project/version_text.h"

namespace {

constexpr int32_t kSlides = 500;

// The text has one [Main], kSlides numbered slides and one [Times], so 502 sections for 500
// slides; the open benchmark checks that count, and a section added here must be added there too.
std::string ProjectText() {
  std::string T = "[Main]\r\nMinorVersion=33\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n"
                  "object TheEffect:AnEffect\r\n  time=2000\r\n  object fx:custom\r\n    revision=2\r\n"
                  "  end\r\nend\r\nobject Music:Music\r\n  object Track1:TMusicTrack\r\n";
  // The base number already has 12 digits, so adding I (up to 100000000049) keeps the last GUID
  // group at its full width without padding.
  for (int32_t I = 0; I < 50; ++I)
    T += "    object Item" + std::to_string(I) + ":TMusicItem\r\n      GUID={00000000-0000-4000-8000-" +
         std::to_string(100000000000 + I) + "}\r\n      FileName=/m/t" + std::to_string(I) +
         ".mp3\r\n      Duration=150000\r\n    end\r\n";
  T += "  end\r\nend\r\n\r\n";
  for (int32_t I = 1; I <= kSlides; ++I) {
    // Odd slides refer to "fx", the custom effect declared under [Main], and even ones to
    // "default", which gives 250 slides of each kind.
    T += "[Slide" + std::to_string(I) + "]\r\nduration=5000\r\nobject TheEffect:AnEffect\r\n  ref=" +
         std::string(I % 2 ? "fx" : "default") + "\r\n  revision=2\r\nend\r\nobject Root:Root\r\n";
    // The GUID depends on O alone, so the same six image GUIDs come back in every slide, while the
    // file names differ by slide and image.
    for (int32_t O = 0; O < 6; ++O)
      T += "  object Img" + std::to_string(O) + ":Image\r\n    flnm=/p/s" + std::to_string(I) + "_" +
           std::to_string(O) + ".jpg\r\n    GUID={00000000-0000-4000-8000-" + std::to_string(200000000000 + O) +
           "}\r\n    object KeyPoint1:KeyPoint\r\n      Time=0\r\n      x=0.5\r\n      y=0.5\r\n    end\r\n  end\r\n";
    T += "end\r\n\r\n";
  }
  T += "[Times]\r\nopt_slidescount=" + std::to_string(kSlides) + "\r\n\r\n";
  return T;
}

// The text is built on the first call only, and each caller gets a stream of its own holding the
// same bytes.
core::TRef<core::TMemoryStream> Stream() {
  static const std::string Text = ProjectText();
  auto S = core::New<core::TMemoryStream>();
  S->WriteData(Text.data(), int32_t(Text.size()));
  return S;
}

std::string ButtonsFolder() {
  static const std::string Folder = [] {
    std::string Templ = "/tmp/xyl-openbench-XXXXXX";
    if (!::mkdtemp(Templ.data())) return std::string("/tmp/");
    return Templ + "/";
  }();
  return Folder;
}

void BM_OpenProject_xyl(benchmark::State& State) {
  auto S = Stream();
  const core::UString Buttons = core::UTF8ToUTF16(ButtonsFolder());
  for (auto _ : State) {
    // Both benchmarks reuse one stream for all passes, so each pass must rewind it before reading.
    S->SetPosition(0);
    project::TOpenProjectFlags Flags;
    auto Doc = project::OpenXylProjectFile(S.Get(), u"/p/show.xyl", Buttons, project::kProgramVersionText, false,
                                           Flags, false);
    // The 2 stands for [Main] and [Times] beside the slides.
    if (!Doc || Doc->SectionCount() != kSlides + 2) State.SkipWithError("the project did not open");
    benchmark::DoNotOptimize(Doc.Get());
  }
}
BENCHMARK(BM_OpenProject_xyl)->Unit(benchmark::kMillisecond);

void BM_OpenProject_load_ini(benchmark::State& State) {
  auto S = Stream();
  for (auto _ : State) {
    S->SetPosition(0);
    // The document is local to the pass, so making and releasing it is timed here as on the
    // opener's side.
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromStream(S.Get());
    benchmark::DoNotOptimize(Doc.Get());
  }
}
BENCHMARK(BM_OpenProject_load_ini)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.15 or below)\n");
  // The names must match the registered functions, and the ratio needs the results the reporter
  // received during the run above.
  reporter.PrintRatio("BM_OpenProject_xyl", "BM_OpenProject_load_ini");
  benchmark::Shutdown();
  std::filesystem::remove_all(ButtonsFolder());
  return 0;
}
