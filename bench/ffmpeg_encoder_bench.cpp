// Encoding 300 frames of 1920x1080 with libx264 (preset ultrafast) through
// the FFmpeg encoder driver into an MP4 file, against ffmpeg itself reading
// the same frames as raw video from a pipe with the same settings (GOP 250,
// key-frame minimum 25, no B-frames, BT.709 tags), in the same run.
// Goal: ratio <= 1.05.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "media/ffmpeg_loader.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "publish/audio/ffmpeg_encoder.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 300;
// Distinct pictures, repeated to make the 300 frames (1080p frames take 3 MB each).
constexpr int kPictures = 30;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3 / 2;

// The pictures as raw YUV 4:2:0, made once by ffmpeg.
const std::vector<uint8_t>& Pictures() {
  static const std::vector<uint8_t> pictures = [] {
    std::vector<uint8_t> bytes(kFrameBytes * kPictures);
    FILE* pipe = popen(("ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=size=1920x1080:rate=30000/1001,noise=alls=6:allf=t' "
                        "-frames:v " + std::to_string(kPictures) + " -f rawvideo -pix_fmt yuv420p -")
                           .c_str(),
                       "r");
    if (!pipe || std::fread(bytes.data(), 1, bytes.size(), pipe) != bytes.size()) bytes.clear();
    if (pipe) pclose(pipe);
    return bytes;
  }();
  return pictures;
}

const uint8_t* Picture(int Frame) { return Pictures().data() + kFrameBytes * size_t(Frame % kPictures); }

std::string OutputPath(const char* Name) {
  return (std::filesystem::temp_directory_path() / ("xyl_bench_" + std::to_string(getpid()) + Name)).string();
}

void BM_Driver(benchmark::State& State) {
  if (Pictures().empty()) return State.SkipWithError("ffmpeg could not make the pictures");
  if (!media::LoadFFmpegLibraries()) return State.SkipWithError("no FFmpeg");
  const std::string path = OutputPath("_driver.mp4");
  for (auto _ : State) {
    auto file = os::TFileStream::CreateReadWrite(os::FromNativePath(path));
    file->SetSize(0);
    auto encoder = core::New<publish::TFFEncoder>();
    encoder->VideoCodec = u"libx264";
    encoder->Width = kWidth;
    encoder->Height = kHeight;
    encoder->TimeBaseNum = 1001;
    encoder->TimeBaseDen = 30000;
    encoder->OnGetVideoFrame = [](publish::TFFEncoder&, AVFrame* Frame, int32_t Number) {
      if (Number >= kFrames) return false;
      const uint8_t* from = Picture(Number);
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? kWidth / 2 : kWidth, h = plane ? kHeight / 2 : kHeight;
        for (int y = 0; y < h; ++y, from += w)
          std::memcpy(Frame->data[plane] + ptrdiff_t(y) * Frame->linesize[plane], from, size_t(w));
      }
      return true;
    };
    if (!encoder->CreateFile(file.Get(), u"bench.mp4", u"-preset ultrafast", u"", publish::TFFEncoder::modeVideo,
                             true))
      return State.SkipWithError("the driver did not open");
    while (encoder->Encode()) {
    }
    if (!encoder->CloseFile(true) || encoder->VideoPacketCount() != kFrames)
      return State.SkipWithError("the driver did not encode every frame");
  }
  std::filesystem::remove(path);
  State.SetItemsProcessed(State.iterations() * kFrames);
}

void BM_Ffmpeg(benchmark::State& State) {
  if (Pictures().empty()) return State.SkipWithError("ffmpeg could not make the pictures");
  const std::string path = OutputPath("_ffmpeg.mp4");
  const std::string command =
      "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30000/1001 -i - -c:v libx264 "
      "-preset ultrafast -g 250 -keyint_min 25 -bf 0 -color_range tv -colorspace bt709 -color_primaries bt709 "
      "-color_trc bt709 '" + path + "'";
  for (auto _ : State) {
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe) return State.SkipWithError("ffmpeg did not start");
    bool written = true;
    for (int i = 0; i < kFrames && written; ++i) written = std::fwrite(Picture(i), 1, kFrameBytes, pipe) == kFrameBytes;
    if (pclose(pipe) != 0 || !written) return State.SkipWithError("ffmpeg failed");
  }
  std::filesystem::remove(path);
  State.SetItemsProcessed(State.iterations() * kFrames);
}

}  // namespace

BENCHMARK(BM_Driver)->Name("X264_1080p_300_frames/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ffmpeg)->Name("X264_1080p_300_frames/ffmpeg")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"ffmpeg"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
