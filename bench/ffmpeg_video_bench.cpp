// Decoding a 1080p H.264 clip and converting every frame to B, G, R, A
// through the FFmpeg video source, against ffmpeg itself doing the same
// (decoder threads alike, bicubic conversion to bgra, output discarded).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/h264_clip.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/sys_lock.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/pixel_format.h"
#include "media/ffmpeg_video_source.h"

namespace {

constexpr int kFrames = 50;

const bench_support::TH264Clip& Clip() {
  static bench_support::TH264Clip clip("xyl_bench_1080p", kFrames);
  return clip;
}

using bench_support::DecoderThreads;

void BM_Ours(benchmark::State& State) {
  if (Clip().Bytes.empty()) return State.SkipWithError("ffmpeg could not make the clip");
  auto bitmap = core::New<raster::TDirectBitmap>(1920, 1080, raster::pfA8R8G8B8.Get());
  for (auto _ : State) {
    auto stream = core::New<core::TMemoryStream>();
    stream->WriteData(Clip().Bytes.data(), int32_t(Clip().Bytes.size()));
    stream->SetPosition(0);
    auto source = media::CreateFFmpegVideoSource(stream.Get(), false, u"clip.mp4", false, true);
    if (!source) return State.SkipWithError("the source did not open");
    for (int i = 0; i < kFrames; ++i)
      if (!source->SeekFrame(i) || !source->ReadFrameBitmap(bitmap.Get()))
        return State.SkipWithError("a frame failed");
    benchmark::DoNotOptimize(bitmap->Lines8(0));
  }
  State.SetItemsProcessed(State.iterations() * kFrames);
}

void BM_Ffmpeg(benchmark::State& State) {
  if (Clip().Bytes.empty()) return State.SkipWithError("ffmpeg could not make the clip");
  const std::string command = "ffmpeg -nostdin -v error -threads " + std::to_string(DecoderThreads()) +
                              " -i '" + Clip().Path + "' -sws_flags bicubic -pix_fmt bgra -f null -";
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) return State.SkipWithError("ffmpeg failed");
  State.SetItemsProcessed(State.iterations() * kFrames);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("H264_1080p_to_BGRA/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg)->Name("H264_1080p_to_BGRA/ffmpeg")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  codecs::EnsureCodecUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"ffmpeg"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d frames of 1920x1080, %d decoder threads)\n", kFrames, DecoderThreads());
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
