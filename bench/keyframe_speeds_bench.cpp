// The keyframe speed step of the conversion (ConvertSpeeds: slide timing,
// keyframes ordered by time, "Speed" blocks from the shipped presets, group
// bits, the colourisation rule) on a project of 200 slides of 30 objects with
// 8 keyframes each (each object with one eased movement range, every fifth
// with an eased zoom as well, and a linear rotation key), loaded from its
// text, against loading the same text with
// TIniFile and std::stable_sort of the same keyframe times, in the same run.
// After the table the ratio (ours / reference) follows; goal 2 or below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/log.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/convert/keyframe_speeds.h"
#include "project/convert/project_converter.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int32_t kSlides = 200, kObjects = 30, kKeyPoints = 8;

const char* const kOrigins[] = {"SlideBegin", "PrevEffectEnd", "NextEffectBegin", "SlideEnd"};

// Keyframe k of object o: mostly in order, every third object with one
// anchored at the slide's end that sorts elsewhere.
int32_t Origin(int32_t O, int32_t K) { return (O % 3 == 0 && K == 1) ? 3 : (K == kKeyPoints - 1 ? 2 : 0); }
int32_t Offset(int32_t O, int32_t K) { return Origin(O, K) == 3 ? -300 : 500 * K + O; }

std::string ProjectText() {
  std::string t = "[main]\r\nMinorVersion=27\r\nobject TheEffect:AnEffect\r\ntime=1000\r\nend\r\n\r\n[times]\r\n";
  for (int32_t i = 1; i <= kSlides; ++i) t += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 6000) + "\r\n";
  for (int32_t i = 1; i <= kSlides; ++i) {
    t += "\r\n[Slide" + std::to_string(i) + "]\r\nobject TheEffect:AnEffect\r\nref=default\r\nend\r\n"
         "object Container:Root\r\n";
    for (int32_t o = 0; o < kObjects; ++o) {
      t += "object Img" + std::to_string(o) + ":Image\r\nImageName=pic" + std::to_string(o) +
           ".jpg\r\nGUID={00000000-0000-0000-0000-000000000000}\r\n";
      // Each object eases its movement over one range; every fifth also its
      // zoom; a linear rotation key (no block) on each.
      t += "PanSpeed=0;1;" + std::to_string(o % 4) + ";" + std::to_string(o % 4 + 3) + ";0.25;0.75\r\n";
      if (o % 5 == 0) t += "ZoomSpeed=0;1;1;5;0;0.5\r\n";
      t += "RotateSpeed=0;1;0;2;0;1\r\n";
      for (int32_t k = 0; k < kKeyPoints; ++k)
        t += "object KeyPoint" + std::to_string(k + 1) + ":KeyPoint\r\nOrigin=" + kOrigins[Origin(o, k)] +
             "\r\nTime=" + std::to_string(Offset(o, k)) + "\r\nPosition=50,50\r\nScaleX=100\r\nScaleY=100\r\nend\r\n";
      t += "end\r\n";
    }
    t += "end\r\n";
  }
  return t;
}

const core::TByteString& Bytes() {
  static const core::TByteString B = core::TByteString::FromString(ProjectText());
  return B;
}

// The shipped modifiers library, as the build copies it beside the programs.
core::UString ModsPath() {
  return core::UTF8ToUTF16(test_support::BuiltFile(XYL_PROGRAM_DATA_DIR) + "/Mods/");
}

void BM_KeyframeSpeeds_xyl(benchmark::State& State) {
  auto Converter = core::New<project::TXylConverter1>();
  Converter->ModsPath = ModsPath();
  for (auto _ : State) {
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(Bytes());
    project::ConvertSpeeds(Converter.Get(), Doc.Get());
    benchmark::DoNotOptimize(Doc.Get());
  }
  // A run that made no modifier measured nothing.
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(Bytes());
  project::ConvertSpeeds(Converter.Get(), Doc.Get());
  if (!Doc->FindValueByPath(u"Slide7:Container:Img0:KeyPoint1:Speed:x1"))
    State.SkipWithError("no Speed block was made (is data/Mods/mods.ini there?)");
}
BENCHMARK(BM_KeyframeSpeeds_xyl)->Unit(benchmark::kMillisecond);

void BM_KeyframeSpeeds_ini_load_stable_sort(benchmark::State& State) {
  // The absolute times of every object's keyframes, as the step computes them.
  std::vector<std::vector<int64_t>> times;
  for (int32_t i = 1; i <= kSlides; ++i)
    for (int32_t o = 0; o < kObjects; ++o) {
      std::vector<int64_t> t;
      for (int32_t k = 0; k < kKeyPoints; ++k) {
        const int64_t anchors[] = {0, 1000, 6000, 7000};
        t.push_back(anchors[Origin(o, k)] + Offset(o, k));
      }
      times.push_back(t);
    }
  std::vector<int64_t> scratch;
  for (auto _ : State) {
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(Bytes());
    for (const std::vector<int64_t>& t : times) {
      scratch.assign(t.begin(), t.end());
      std::stable_sort(scratch.begin(), scratch.end());
      benchmark::DoNotOptimize(scratch.data());
    }
    benchmark::DoNotOptimize(Doc.Get());
  }
}
BENCHMARK(BM_KeyframeSpeeds_ini_load_stable_sort)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 2 or below)\n");
  reporter.PrintRatio("BM_KeyframeSpeeds_xyl", "BM_KeyframeSpeeds_ini_load_stable_sort");
  benchmark::Shutdown();
  return 0;
}
