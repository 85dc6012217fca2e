// Building the music source of a 1000-slide show (a 200-item soundtrack, a
// sound comment on every slide) against loading the same project text into
// an INI document, in the same run. After the table the ratio (our time /
// theirs; below 1 is faster) follows.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "effects/show_source.h"
#include "engine/music_source.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

namespace {

constexpr int32_t kSlides = 1000;
constexpr int32_t kItems = 200;

std::string ProjectText() {
  std::string T = "[Main]\nobject Music:Music\n  object Track1:TMusicTrack\n";
  for (int32_t I = 0; I < kItems; ++I)
    T += "    object Item" + std::to_string(I) + ":TMusicItem\n      FileName=/music/track" +
         std::to_string(I) + ".mp3\n      StartTime=0\n      Duration=" + std::to_string(150000 + I) +
         "\n      CrossMode=0\n      Cross=2000\n      FadeIn=500\n      FadeOut=1500\n      Volume=90\n"
         "      GUID={00000000-0000-0000-0000-" +
         std::to_string(100000000000 + I) + "}\n    end\n";
  T += "  end\n  object Options:TMusicOptions\n    IsRepeat=1\n  end\nend\n[Times]\nopt_slidescount=" +
       std::to_string(kSlides) + "\n";
  for (int32_t I = 1; I <= kSlides; ++I)
    T += "opt_synchpos" + std::to_string(I) + "=" + std::to_string(5000 * I) + "\n";
  for (int32_t I = 1; I <= kSlides; ++I)
    T += "[Slide" + std::to_string(I) +
         "]\nobject Root:Root\nend\nobject Music:Music\n  object Comment:TSoundComment\n"
         "    FileName=/voice/comment" +
         std::to_string(I) +
         ".wav\n    StartTime=0\n    Duration=4000\n"
         "    FadeIn=100\n    FadeOut=200\n  end\nend\n";
  return T;
}

const std::string& Text() {
  static const std::string text = ProjectText();
  return text;
}

void BM_MusicSource_xyl(benchmark::State& State) {
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(Text()));
  auto Accessor = scene::CreateRealFileAccessor();
  auto Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
  for (auto _ : State) {
    auto Music = core::New<engine::TXylMusicSource>(Source.Get());
    if (Music->SlideCount() != kSlides || Music->PlayList()->Count() != 1 ||
        Music->SlideInfo(kSlides - 1)->CommentDuration != 4000)
      State.SkipWithError("wrong music source");
    benchmark::DoNotOptimize(Music.Get());
  }
}
BENCHMARK(BM_MusicSource_xyl)->Unit(benchmark::kMillisecond);

void BM_MusicSource_load_ini(benchmark::State& State) {
  const core::TByteString Bytes = core::TByteString::FromString(Text());
  for (auto _ : State) {
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(Bytes);
    benchmark::DoNotOptimize(Doc.Get());
  }
}
BENCHMARK(BM_MusicSource_load_ini)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  // Both sides reuse their memory from one iteration to the next. By default
  // the C library hands memory freed at the top of its heap back to the
  // system once more than 128 KB lie there, and takes it back page by page
  // at the next use. The INI load's many small blocks stay in the library's
  // bins and never reach that; the music source's comment texts and slide
  // records (several hundred KB in blocks of some hundred bytes) merge when
  // freed, so each of its iterations paid close to 300 page faults again, a
  // first-touch cost that a player pays once. Kept, both sides time their work and not the
  // system's paging. (The limits apply to both sides alike.)
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.0 or below)\n");
  reporter.PrintRatio("BM_MusicSource_xyl", "BM_MusicSource_load_ini");
  benchmark::Shutdown();
  return 0;
}
