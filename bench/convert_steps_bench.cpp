// The object geometry steps of the conversion (geometry, shadow sizes,
// button scales, crops and borders) on a revision-10 project of 200 slides of
// 20 objects each, loaded from its text and saved again, against loading and
// saving the same document with TIniFile alone, in the same run. After the
// table the ratio (ours / theirs) follows; goal 3 or below.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "ini/ini_document.h"
#include "project/convert/object_geometry.h"
#include "project/convert/project_converter.h"
#include "text/win_vectorizer.h"

namespace {

constexpr int32_t kSlides = 200;

// Keys must end with a line break, because the nested key point follows it directly. The first
// "end" closes the key point, the second the object itself.
std::string Object(const std::string& Name, const std::string& Type, const std::string& Keys) {
  return "object " + Name + ":" + Type + "\r\n" + Keys + "object KeyPoint1:KeyPoint\r\nScaleX=80\r\nScaleY=60\r\n" +
         "Position=96,54\r\nend\r\nend\r\n";
}

std::string ProjectText() {
  // The screen size written here is the same 1920 by 1080 that the benchmark passes to the
  // geometry and button steps; change them together.
  std::string T = "[Main]\r\nMinorVersion=10\r\nopt_scr_width=1920\r\nopt_scr_height=1080\r\n\r\n";
  // Each slide gets 8 images, 6 boxes, 4 texts and 2 buttons, so 200 slides hold 4000 objects.
  // Object names repeat from slide to slide, each set within its own section.
  for (int32_t I = 1; I <= kSlides; ++I) {
    T += "[Slide" + std::to_string(I) + "]\r\nduration=5000\r\n";
    for (int32_t O = 0; O < 8; ++O)
      T += Object("Img" + std::to_string(O), "image",
                  "ImageName=C:\\Shows\\pic" + std::to_string(O) + ".jpg\r\nFitMode=None\r\nPosMode=Absolute\r\n"
                  "CropRect=10,10,20,20\r\nBorderWidth=20\r\n");
    for (int32_t O = 0; O < 6; ++O)
      T += Object("Box" + std::to_string(O), "box", "Size=320,200\r\nFitMode=None\r\nPosMode=Absolute\r\n");
    // The font size grows with the index: 18, 24, 30 and 36.
    for (int32_t O = 0; O < 4; ++O)
      T += Object("Text" + std::to_string(O), "text",
                  "BitmapSize=400,100\r\nText=\"Slide " + std::to_string(I) + "^&line two\"\r\nFontSize=" +
                      std::to_string(18 + O * 6) + "\r\nShadowSize=16\r\nPosMode=Absolute\r\n");
    for (int32_t O = 0; O < 2; ++O)
      T += Object("Btn" + std::to_string(O), "button", "Theme=aqua\r\nShadowEnable=1\r\nPosMode=Absolute\r\n");
    T += "\r\n";
  }
  return T;
}

// Generated once and used by both benchmarks, so they load identical bytes.
const std::string& Text() {
  static const std::string T = ProjectText();
  return T;
}

void BM_ConvertSteps_xyl(benchmark::State& State) {
  text::InstallWinVectorizer();
  // One converter serves all iterations and is set up outside the measured time.
  auto Converter = core::New<project::TXylConverter1>();
  Converter->FileName = u"/nowhere/show.xyl";
  Converter->ButtonsPath = u"/nowhere/buttons/";
  const core::TByteString Bytes = core::TByteString::FromString(Text());
  for (auto _ : State) {
    // The steps work on the sections of the document itself, so each iteration loads a new one. A
    // document kept from the previous pass would enter the steps already converted.
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(Bytes);
    for (int32_t I = 0; I < Doc->SectionCount(); ++I) {
      ini::TIniSection* S = Doc->GetSection(I);
      // Leaves out [Main], which holds the project settings and no objects.
      if (!S->GetName().starts_with(u"Slide")) continue;
      project::ConvertGeometry(Converter.Get(), S, {1920, 1080});
      project::ConvertShadowSizes(Converter.Get(), S);
      project::ConvertButtonScale(Converter.Get(), S, {1920, 1080});
      project::ConvertCropAndBorder(Converter.Get(), S);
    }
    // Saving belongs to the measured work, with the same argument as in the reference, so that the
    // two sides differ only in the walk over the sections and the four steps.
    benchmark::DoNotOptimize(Doc->SaveToBytes(true));
  }
}
BENCHMARK(BM_ConvertSteps_xyl)->Unit(benchmark::kMillisecond);

// The floor of the comparison: the same load and save with nothing done in between.
void BM_ConvertSteps_ini_load_save(benchmark::State& State) {
  const core::TByteString Bytes = core::TByteString::FromString(Text());
  for (auto _ : State) {
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(Bytes);
    benchmark::DoNotOptimize(Doc->SaveToBytes(true));
  }
}
BENCHMARK(BM_ConvertSteps_ini_load_save)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 3 or below)\n");
  // Our side contains all the work of the reference, so the ratio shows what the steps add: at 3,
  // they take twice as long as loading and saving together.
  reporter.PrintRatio("BM_ConvertSteps_xyl", "BM_ConvertSteps_ini_load_save");
  benchmark::Shutdown();
  return 0;
}
