// 300 frames of a 1080p H.264 clip in play order through the video frame
// extractor (request, take, return; decoded on its worker into a pool of YUV
// buffers) against libavcodec decoding the same frames straight into the same
// kind of buffers on the calling thread, decoder threads alike.
#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/h264_clip.h"
#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/sys_lock.h"
#include "engine/video_extractor.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "media/ffmpeg_video_source.h"

namespace {

// The smoke run of CI (XYL_BENCH_SMOKE set by ./bench.sh --smoke) takes two
// seconds of the clip (two key frames): it shows that every side still runs and
// checks out without encoding and decoding the whole clip; its numbers mean nothing.
const int kFrames = bench::SmokeRun() ? 50 : 300;
constexpr int kW = 1920, kH = 1080;

const bench_support::TH264Clip& Clip() {
  static bench_support::TH264Clip clip("xyl_bench_extract", kFrames);
  return clip;
}

using bench_support::DecoderThreads;

// Y, U and V planes in memory, the buffers of both sides.
class TPlanes : public codecs::TYUVImage {
 public:
  TPlanes() : TYUVImage(kW, kH) {
    const int32_t sizes[3][2] = {{kW, kH}, {kW / 2, kH / 2}, {kW / 2, kH / 2}};
    for (int i = 0; i < 3; ++i) {
      const int32_t w = sizes[i][0], h = sizes[i][1];
      Memory[i].assign(size_t(w) * size_t(h), 0);
      raster::TScanLines rows;
      for (int32_t y = 0; y < h; ++y) rows.push_back(Memory[i].data() + size_t(y) * size_t(w));
      Planes_[i] = core::New<raster::TSysBitmap>(raster::TSize{w, h}, raster::pfY8.Get(), rows, w);
    }
  }
  raster::TSysBitmap* GetPlane(int32_t I) override { return I >= 0 && I < 3 ? Planes_[I].Get() : nullptr; }
  bool IsPlaneBitmap(int32_t I, raster::TSysBitmap* B) override {
    return I >= 0 && I < 3 && B == Planes_[I].Get();
  }
  void FrameUpdated() override {}
  std::vector<uint8_t> Memory[3];

 private:
  core::TRef<raster::TSysBitmap> Planes_[3];
};

void BM_Extractor(benchmark::State& State) {
  if (Clip().Bytes.empty()) return State.SkipWithError("ffmpeg could not make the clip");
  std::vector<core::TRef<TPlanes>> buffers;
  for (int i = 0; i < 3; ++i) buffers.push_back(core::New<TPlanes>());
  for (auto _ : State) {
    auto stream = core::New<core::TMemoryStream>();
    stream->WriteData(Clip().Bytes.data(), int32_t(Clip().Bytes.size()));
    stream->SetPosition(0);
    auto source = media::CreateFFmpegVideoSource(stream.Get(), false, u"clip.mp4", false, true);
    if (!source) return State.SkipWithError("the source did not open");
    auto e = core::New<engine::TXylVideoExtractor>(source.Get(), true);
    for (auto& b : buffers) e->AddBuffer(b.Get());
    for (int k = 0; k < kFrames; ++k) {
      const double t = k * 40.0;
      engine::TExtractorItem item;
      if (!e->TakeFrame(item, t, 25)) {
        e->ReturnFrame(item);
        e->RequestFrame(t, true);
        if (!e->TakeFrame(item, t, 25)) return State.SkipWithError("a frame was not decoded");
      }
      benchmark::DoNotOptimize(item.Image.Get());
      e->ReturnFrame(item);
    }
    e->StopAndClear();
    e->WaitFor();
  }
  State.SetItemsProcessed(State.iterations() * kFrames);
}

// The frame source alone on the calling thread (seek, decode into the planes):
// what the extractor's worker does, without the hand-over.
void BM_Source(benchmark::State& State) {
  if (Clip().Bytes.empty()) return State.SkipWithError("ffmpeg could not make the clip");
  auto planes = core::New<TPlanes>();
  for (auto _ : State) {
    auto stream = core::New<core::TMemoryStream>();
    stream->WriteData(Clip().Bytes.data(), int32_t(Clip().Bytes.size()));
    stream->SetPosition(0);
    auto source = media::CreateFFmpegVideoSource(stream.Get(), false, u"clip.mp4", false, true);
    if (!source) return State.SkipWithError("the source did not open");
    for (int k = 0; k < kFrames; ++k)
      if (!source->SeekFrame(k) || !source->ReadFrame(planes.Get())) return State.SkipWithError("a frame failed");
    benchmark::DoNotOptimize(planes->Memory[0].data());
  }
  State.SetItemsProcessed(State.iterations() * kFrames);
}

// The reference: demux and decode in order, each picture copied into the planes.
void BM_Libavcodec(benchmark::State& State) {
  if (Clip().Bytes.empty()) return State.SkipWithError("ffmpeg could not make the clip");
  auto planes = core::New<TPlanes>();
  for (auto _ : State) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, Clip().Path.c_str(), nullptr, nullptr) < 0)
      return State.SkipWithError("open failed");
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    context->thread_count = DecoderThreads();
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int decoded = 0;
    const auto take = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        for (int p = 0; p < 3; ++p) {
          const int w = p ? kW / 2 : kW, h = p ? kH / 2 : kH;
          for (int y = 0; y < h; ++y)
            std::memcpy(planes->Memory[p].data() + size_t(y) * size_t(w),
                        frame->data[p] + ptrdiff_t(y) * frame->linesize[p], size_t(w));
        }
        ++decoded;
        benchmark::DoNotOptimize(planes->Memory[0].data());
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) {
        avcodec_send_packet(context, packet);
        take();
      }
      av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    if (decoded != kFrames) return State.SkipWithError("the reference decoded another frame count");
  }
  State.SetItemsProcessed(State.iterations() * kFrames);
}

}  // namespace

BENCHMARK(BM_Extractor)->Name("H264_1080p_play_order/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Source)->Name("H264_1080p_play_order/source")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libavcodec)->Name("H264_1080p_play_order/libavcodec")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  codecs::EnsureCodecUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"libavcodec"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d frames of 1920x1080 in play order, %d decoder threads)\n", kFrames, DecoderThreads());
  reporter.PrintRatios();
  reporter.PrintRatio("H264_1080p_play_order/source", "H264_1080p_play_order/libavcodec",
                      "frame source alone");
  benchmark::Shutdown();
  return 0;
}
