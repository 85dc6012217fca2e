// The files of a generated 500-slide project collected by the object files
// scanner, against a bare walk over the same document that reads every key
// of every block (the least any collector has to do).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "project/object_files_scanner.h"

namespace {

constexpr int32_t kSlides = 500;

// Each slide: a root with a picture, a text, a frame holding a picture and
// a video, a keyframe block and a few dozen plain keys.
core::TRef<ini::TIniFile> MakeProject() {
  std::string text;
  for (int32_t s = 1; s <= kSlides; ++s) {
    const std::string n = std::to_string(s);
    text += "[Slide" + n + "]\r\nobject Root:Root\r\n";
    text += "object Image1:Image\r\nGUID={" + n + "}\r\nImageName=C:\\pics\\p" + n + ".jpg\r\nImageIndex=1\r\n";
    for (int k = 0; k < 20; ++k) text += "key" + std::to_string(k) + "=" + std::to_string(k * s) + "\r\n";
    text += "object KeyPoint1:KeyPoint\r\nX=0\r\nY=0\r\nend\r\nend\r\n";
    text += "object T:Text\r\nText=Hello " + n + "\r\nFontName=Sans\r\nRasterize=0\r\nend\r\n";
    text += "object F:Frame\r\nobject I2:Image\r\nImageName=%store%\\b" + n + ".png\r\nend\r\n";
    text += "object V:Video\r\nFileName=C:\\v\\v" + n + ".mp4\r\nend\r\nend\r\nend\r\n";
  }
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(text));
  return doc;
}

void BM_Collect_Xyl(benchmark::State& State) {
  auto doc = MakeProject();
  project::TObjectFilesScanner scanner(nullptr, nullptr);
  scanner.CheckLoadFromDisk = true;
  size_t files = 0;
  for (auto _ : State) {
    for (int32_t s = 1; s <= kSlides; ++s) files += scanner.CollectFiles(doc->GetSection(s - 1)).size();
    benchmark::DoNotOptimize(files);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kSlides);
}
BENCHMARK(BM_Collect_Xyl)->Name("CollectFiles500/xyl");

// Every value of every block read, as a name and its text.
size_t Walk(const ini::TIniList* List) {
  size_t bytes = 0;
  for (const ini::TIniItem* Item : List->Items()) {
    if (Item->IsList())
      bytes += Walk(static_cast<const ini::TIniList*>(Item));
    else
      bytes += Item->GetName().size() + Item->GetValue().size();
  }
  return bytes;
}

void BM_Collect_BareWalk(benchmark::State& State) {
  auto doc = MakeProject();
  size_t bytes = 0;
  for (auto _ : State) {
    for (int32_t s = 1; s <= kSlides; ++s) bytes += Walk(doc->GetSection(s - 1));
    benchmark::DoNotOptimize(bytes);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kSlides);
}
BENCHMARK(BM_Collect_BareWalk)->Name("CollectFiles500/barewalk");

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"barewalk"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("CollectFiles500/xyl", "CollectFiles500/barewalk",
                      "the files of a 500-slide project, vs a walk reading every key (goal <= 2)");
  benchmark::Shutdown();
  return 0;
}
