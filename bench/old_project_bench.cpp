// The whole conversion of a 200-slide revision-5 project (each slide with
// comment lines, a picture, two texts and a button as numbered keys),
// loaded from its text, converted to revision 33 and saved, against loading
// and saving with TIniFile alone a revision-33 project of the same size
// (that conversion's own result), in the same run. After the table the
// ratio (ours / theirs) follows; goal 5 or below.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/stream.h"
#include "ini/ini_document.h"
#include "project/convert/project_converter.h"
#include "text/win_vectorizer.h"

namespace {

// Used both for opt_slidescount and for the number of [Slide] sections, so the two agree.
constexpr int32_t kSlides = 200;

// Comments, objects and text lines are numbered from 1, and their counts are written out by hand:
// a fifth object, for example, also needs ObjectsCount=5.
std::string OldProjectText() {
  std::string t =
      "[main]\r\nMinorVersion=5\r\nopt_scr_width=1024\r\nopt_scr_height=768\r\nopt_timerint=4\r\n"
      "opt_slidescount=" + std::to_string(kSlides) + "\r\n";
  for (int32_t i = 1; i <= kSlides; ++i) {
    const std::string n = std::to_string(i);
    t += "[Slide" + n + "]\r\nPicture=C:\\Shows\\pic" + n + ".jpg\r\nCommentsCount=2\r\nComment1=Slide " + n +
         "\r\nComment2=second line\r\nObjectsCount=4\r\n"
         "Object1_Style=Picture\r\nobject1_Left=10\r\nobject1_Top=20\r\nobject1_Width=300\r\nobject1_Height=200\r\n"
         "object1_PictureFN=C:\\Shows\\logo.png\r\n"
         "Object2_Style=Text\r\nobject2_Left=100\r\nobject2_Top=300\r\nobject2_TextCount=2\r\nobject2_Text1=A\r\n"
         "object2_Text2=B\r\nobject2_Font_Size=20\r\n"
         "Object3_Style=Hyperlink\r\nobject3_Left=400\r\nobject3_Top=500\r\nobject3_Caption=Site\r\n"
         "object3_action=8\r\nobject3_action_dop=http://example.com/\r\n"
         "Object4_Style=Button\r\nobject4_Left=600\r\nobject4_Top=540\r\nobject4_Width=120\r\nobject4_Height=30\r\n"
         "object4_Caption=Go\r\nobject4_action=2\r\n\r\n";
  }
  return t;
}

// Answers the converter's questions with fixed values, a folder for kind 0 and "0" for any other,
// so the conversion does not depend on a user's settings.
core::UString Params(uint8_t Kind) { return Kind == 0 ? u"/nowhere/Buttons/" : u"0"; }

// Runs one conversion from memory to memory. An empty string means that no converter was found or
// that the conversion failed.
std::string Convert(const core::TByteString& Bytes) {
  auto source = core::New<core::TMemoryStream>();
  source->WriteData(Bytes.Data(), Bytes.Length());
  // Writing leaves the position at the end of the stream, so it is set back for the converter to
  // read from the first byte.
  source->SetPosition(0);
  core::TRef<project::TXylConverter> converter = project::TConvertServices::FindConverter(
      source.Get(), project::kCurrentProjectVersion, u"/nowhere/show.xyl", project::TConverterParams(&Params));
  auto out = core::New<core::TMemoryStream>();
  if (!converter || !converter->Convert(out.Get())) return {};
  // The text is copied out because the stream's memory goes away with the stream on return.
  return std::string(reinterpret_cast<const char*>(out->Memory()), size_t(out->GetSize()));
}

// The text is generated on the first call and kept, so every conversion gets the same bytes.
const core::TByteString& OldBytes() {
  static const core::TByteString b = core::TByteString::FromString(OldProjectText());
  return b;
}

// Each iteration starts from the old bytes with new streams and a newly found converter, so
// nothing of this function's own carries over from one conversion to the next.
void BM_OldProject_xyl(benchmark::State& State) {
  text::InstallWinVectorizer();
  for (auto _ : State) {
    std::string text = Convert(OldBytes());
    // Without this check a conversion that gives up early would show as a very fast one.
    if (text.empty()) State.SkipWithError("the project did not convert");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_OldProject_xyl)->Unit(benchmark::kMillisecond);

void BM_OldProject_ini_load_save(benchmark::State& State) {
  text::InstallWinVectorizer();
  // Converted once before the timed loop, so only loading and saving are measured here.
  const core::TByteString current = core::TByteString::FromString(Convert(OldBytes()));
  for (auto _ : State) {
    // A new document each time means that every load starts empty, as a real one would.
    auto doc = core::New<ini::TIniFile>();
    doc->LoadFromBytes(current);
    // The save happens inside the argument, and handing its result over keeps the compiler from
    // treating it as unused.
    benchmark::DoNotOptimize(doc->SaveToBytes(true));
  }
}
BENCHMARK(BM_OldProject_ini_load_save)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 5 or below)\n");
  // These benchmarks are registered without a name of their own, so the strings are the function
  // names and must follow any renaming.
  reporter.PrintRatio("BM_OldProject_xyl", "BM_OldProject_ini_load_save");
  benchmark::Shutdown();
  return 0;
}
