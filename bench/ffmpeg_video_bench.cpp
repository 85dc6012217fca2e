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

#include "bench/ratio_reporter.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/sys_lock.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/pixel_format.h"
#include "media/ffmpeg_video_source.h"

namespace {

constexpr int kFrames = 50;

// The clip, made once with ffmpeg in the temporary folder and removed at exit.
struct TClip {
  std::string Path;
  std::vector<uint8_t> Bytes;
  TClip() {
    Path = (std::filesystem::temp_directory_path() / ("xyl_bench_1080p_" + std::to_string(getpid()) + ".mp4"))
               .string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=size=1920x1080:rate=25,noise=alls=8:allf=t' "
        "-frames:v " +
        std::to_string(kFrames) + " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p '" + Path + "'";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(Path, std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ~TClip() { std::filesystem::remove(Path); }
};

const TClip& Clip() {
  static TClip clip;
  return clip;
}

// The decoder threads the source asks for (the processor count, 8 taken as 6),
// given to ffmpeg too.
int DecoderThreads() {
  int n = int(core::GetProcessorCount());
  if (n == 8) n = 6;
  return std::min(n, 8);
}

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
