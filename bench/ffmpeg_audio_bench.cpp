// Decoding a minute of sound to 44100 Hz stereo 16-bit through the FFmpeg
// audio converter, against ffmpeg itself doing the same ("-f s16le", output
// discarded, its process start-up taken out): an AAC file at 48000 Hz (resampled) and a Vorbis file at 44100
// Hz.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "media/decoder_factory.h"
#include "media/media_headers.h"
#include "media/media_units.h"

namespace {

struct TSound {
  std::string Path;
  std::vector<uint8_t> Bytes;
  TSound(const std::string& Name, const std::string& Encode) {
    Path = (std::filesystem::temp_directory_path() / ("xyl_bench_" + std::to_string(getpid()) + "_" + Name))
               .string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i "
        "'aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*554*t):s=48000:d=60' " +
        Encode + " '" + Path + "'";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(Path, std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ~TSound() { std::filesystem::remove(Path); }
};

const TSound& Aac() {
  static TSound sound("a.m4a", "-c:a aac -b:a 160k");
  return sound;
}
const TSound& Vorbis() {
  static TSound sound("v.ogg", "-ar 44100 -c:a libvorbis -q:a 5");
  return sound;
}

void Ours(benchmark::State& State, const TSound& Sound, const char16_t* Extension) {
  if (Sound.Bytes.empty()) return State.SkipWithError("ffmpeg could not make the sound");
  int64_t bytes = 0;
  for (auto _ : State) {
    auto stream = core::New<core::TMemoryStream>();
    stream->WriteData(Sound.Bytes.data(), int32_t(Sound.Bytes.size()));
    stream->SetPosition(0);
    media::TWaveInfo info;
    if (!media::TMediaInfoExtractor::GetInfo(stream.Get(), Extension, info))
      return State.SkipWithError("not described");
    auto converter = media::CreateConverter(stream.Get(), u"sound", info);
    if (!converter) return State.SkipWithError("no converter");
    converter->SetSource(stream.Get());
    if (!converter->Open(info)) return State.SkipWithError("not opened");
    while (converter->GetData(16384)) {
      bytes += 16384;
      converter->OutBuffer().Consume(16384);
    }
  }
  State.SetBytesProcessed(bytes);
}

// Seconds one ffmpeg process takes to decode Sound Times over in a row.
double FfmpegSeconds(const TSound& Sound, int32_t Times) {
  const std::string command = "ffmpeg -nostdin -v error -stream_loop " + std::to_string(Times - 1) + " -i '" +
                              Sound.Path + "' -f s16le -ac 2 -ar 44100 -y /dev/null";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ffmpeg's decoding alone: a process decoding the file five times less one
// decoding it once, over four, so its start-up and probing cancel out.
void Ffmpeg(benchmark::State& State, const TSound& Sound) {
  if (Sound.Bytes.empty()) return State.SkipWithError("ffmpeg could not make the sound");
  for (auto _ : State) {
    const double once = FfmpegSeconds(Sound, 1), five = FfmpegSeconds(Sound, 5);
    if (once < 0 || five < 0) return State.SkipWithError("ffmpeg failed");
    State.SetIterationTime(std::max(1e-6, (five - once) / 4));
  }
  State.SetBytesProcessed(State.iterations() * int64_t(60) * 176400);
}

void BM_AacOurs(benchmark::State& State) { Ours(State, Aac(), u".m4a"); }
void BM_AacFfmpeg(benchmark::State& State) { Ffmpeg(State, Aac()); }
void BM_VorbisOurs(benchmark::State& State) { Ours(State, Vorbis(), u".ogg"); }
void BM_VorbisFfmpeg(benchmark::State& State) { Ffmpeg(State, Vorbis()); }

}  // namespace

BENCHMARK(BM_AacOurs)->Name("AAC_48k_60s_to_PCM/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AacFfmpeg)->Name("AAC_48k_60s_to_PCM/ffmpeg")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VorbisOurs)->Name("Vorbis_60s_to_PCM/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VorbisFfmpeg)->Name("Vorbis_60s_to_PCM/ffmpeg")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  media::EnsureMediaUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The references keep their own time (UseManualTime names them ".../manual_time").
  for (const char* base : {"AAC_48k_60s_to_PCM", "Vorbis_60s_to_PCM"})
    reporter.PrintRatio(std::string(base) + "/xyl", std::string(base) + "/ffmpeg/manual_time", base);
  benchmark::Shutdown();
  return 0;
}
