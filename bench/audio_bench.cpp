// Decoding a 10-minute MP3 against the mpg123 tool, and resampling 48 kHz to
// 44.1 kHz against libswresample, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "media/decoder_factory.h"
#include "media/media_headers.h"
#include "media/pcm_resampler.h"
#include "media/stream_wrapper.h"
#include "os/file_api.h"

namespace {

// The smoke run encodes and decodes 30 s of MP3 instead of 10 minutes: it shows
// both decoders still run, without the minute of encoding.
const int kMp3Seconds = bench::SmokeRun() ? 30 : 600;
// The length in the names and lines printed: "10min" / "10 minutes", "30s" / "30 seconds".
const bool kMp3WholeMinutes = kMp3Seconds % 60 == 0;
// 600 seconds give "Mp3Decode10min" and the smoke run's 30 give "Mp3Decode30s". The benchmark
// registrations and main's ratio lookup both build on this string, so a new length changes them
// together. It has to stay above the registrations: objects at namespace scope in one file are
// initialised in order, and the registrations read it before main starts.
const std::string kMp3Name = "Mp3Decode" +
                             std::to_string(kMp3WholeMinutes ? kMp3Seconds / 60 : kMp3Seconds) +
                             (kMp3WholeMinutes ? "min" : "s");
const std::string kMp3LengthWords = std::to_string(kMp3WholeMinutes ? kMp3Seconds / 60 : kMp3Seconds) +
                                    (kMp3WholeMinutes ? " minutes" : " seconds");

// Made once per run with sox and lame: kMp3Seconds of stereo tones at 128 kbit/s.
const std::string& SourceMp3() {
  // The lambda runs on the first call only, and both decoders fetch the path before their timed
  // loops, so the encoding isn't measured.
  static const std::string path = [] {
    // The process id keeps two runs at the same time from writing to one file.
    std::string p = "/tmp/xyl_audio_bench_" + std::to_string(getpid()) + ".mp3";
    // sox writes WAV to its standard output and lame reads it from standard input. The two sine
    // terms give the channels different tones, 300 Hz and 470 Hz, so the stereo is real.
    std::string make =
        "sox -n -r 44100 -c 2 -b 16 -t wav - synth " + std::to_string(kMp3Seconds) +
        " sine 300 sine 470 vol 0.5 2>/dev/null | "
        "lame --quiet -b 128 - '" +
        p + "'";
    if (std::system(make.c_str()) != 0) std::fprintf(stderr, "could not make the MP3\n");
    return p;
  }();
  return path;
}

void Mp3Decode_xyl(benchmark::State& State) {
  const std::string& file = SourceMp3();
  for (auto _ : State) {
    // Opening the file, reading its format and making the converter are timed too, because the
    // reference starts from the file name again in each iteration.
    core::TRef<core::TStream> stream = media::StreamWrapper::Open(os::FromNativePath(file));
    media::TWaveInfo info;
    // The order matters: GetInfo fills info from the stream, and both CreateConverter and Open
    // then take it.
    media::TMediaInfoExtractor::GetInfo(stream.Get(), u".mp3", info);
    auto converter = media::CreateConverter(stream.Get(), os::FromNativePath(file), info);
    converter->SetSource(stream.Get());
    if (!converter->Open(info)) State.SkipWithError("open failed");
    size_t bytes = 0;
    // A block is consumed as soon as GetData reports it, so the decoded song doesn't pile up in
    // memory. The total grows in whole 65536-byte blocks; what is left when GetData returns false
    // isn't counted.
    while (converter->GetData(65536)) {
      converter->OutBuffer().Consume(65536);
      bytes += 65536;
    }
    benchmark::DoNotOptimize(bytes);
  }
}

void Mp3Decode_mpg123(benchmark::State& State) {
  // With -s the tool writes samples to standard output, and /dev/null takes them, so neither a
  // sound device nor the disk adds to the time. Starting the shell and the process is part of it.
  const std::string command = "mpg123 -q -s '" + SourceMp3() + "' > /dev/null";
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) State.SkipWithError("mpg123 failed");
}

constexpr int kSeconds = 60;

std::vector<int16_t> Source48k() {
  // Interleaved stereo: 48000 * 60 * 2 = 5,760,000 samples, with frame i at 2i (left) and 2i + 1
  // (right).
  std::vector<int16_t> s(size_t(48000) * kSeconds * 2);
  for (size_t i = 0; i < s.size() / 2; ++i) {
    // The factor is radians per frame: 0.0391 * 48000 / 2π is about 299 Hz, and 0.0613 gives about
    // 468 Hz. The peaks of 12000 and 9000 stay well inside 16 bits.
    s[2 * i] = int16_t(12000 * std::sin(double(i) * 0.0391));
    s[2 * i + 1] = int16_t(9000 * std::sin(double(i) * 0.0613));
  }
  return s;
}

void Resample48to44_xyl(benchmark::State& State) {
  const std::vector<int16_t> in = Source48k();
  const media::TWaveFormatEx source = media::Pcm16Format(2, 48000);
  // Counted in bytes: 44100 * 60 * 4 = 10,584,000 for the expected output, plus 4096 spare.
  std::vector<uint8_t> out(size_t(44100) * kSeconds * 4 + 4096);
  const uint32_t block = 4096;
  for (auto _ : State) {
    // A new resampler for each iteration, so no position or history carries over from the last
    // pass.
    media::TPcmResampler resampler;
    size_t written = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
    // at counts bytes while in.size() counts 16-bit samples, hence the * 2. The 11,520,000 bytes
    // make 2812 full blocks and a last one of 2048, which the std::min below cuts to size.
    for (size_t at = 0; at < in.size() * 2; at += block) {
      // Prepare has to come before Convert: it is the call that receives the block's length, and
      // the size it returns moves written to where the next block goes.
      uint32_t n = resampler.Prepare(source, media::AudioOutputFormat,
                                     uint32_t(std::min<size_t>(block, in.size() * 2 - at)));
      resampler.Convert(bytes + at, out.data() + written);
      written += n;
    }
    benchmark::DoNotOptimize(written);
  }
}

void Resample48to44_swresample(benchmark::State& State) {
  const std::vector<int16_t> in = Source48k();
  // Counted in 16-bit samples, not bytes: 5,292,000 for the expected output plus 8192 spare.
  std::vector<int16_t> out(size_t(44100) * kSeconds * 2 + 8192);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  for (auto _ : State) {
    SwrContext* swr = nullptr;
    // The output layout, format and rate come first and the input's after them, so this converts
    // 48000 to 44100.
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &stereo, AV_SAMPLE_FMT_S16, 48000, 0,
                        nullptr);
    swr_init(swr);
    size_t written = 0;
    const int frames = 1024;  // the same 4096-byte blocks
    for (size_t at = 0; at < in.size() / 2; at += frames) {
      const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data() + at * 2);
      uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + written * 2);
      // Both counts are frames per channel: the room left in out, then the input, at most 1024.
      // The result varies around 1024 * 44100 / 48000, about 941, since the library holds some
      // samples back between calls.
      int got = swr_convert(swr, &dst, int(out.size() / 2 - written), &src,
                            int(std::min<size_t>(frames, in.size() / 2 - at)));
      // An error comes back as a negative number; counting it as 0 keeps written from moving
      // backwards.
      written += size_t(std::max(got, 0));
    }
    swr_free(&swr);
    benchmark::DoNotOptimize(written);
  }
}

}  // namespace

// Iterations(3) and UseRealTime become part of the reported name, so a change here must also be
// made in the names main passes to PrintRatio.
BENCHMARK(Mp3Decode_xyl)
    ->Name(kMp3Name + "/xyl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// Real time is needed because the decoding happens in a child process, which this process's own
// CPU time leaves out.
BENCHMARK(Mp3Decode_mpg123)
    ->Name(kMp3Name + "/mpg123")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(Resample48to44_xyl)->Name("Resample48to44/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(Resample48to44_swresample)->Name("Resample48to44/swresample")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"mpg123", "swresample"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  // Fixed iteration counts and real time (the tool runs in a child process) lengthen the names.
  reporter.PrintRatio(kMp3Name + "/xyl/iterations:3/real_time", kMp3Name + "/mpg123/iterations:3/real_time",
                      kMp3Name + " (mpg123 -s)");
  std::printf(
      "(MP3: %s, 44.1 kHz stereo, 128 kbit/s; resampling: %d s of 48 kHz stereo 16-bit, 4096-byte "
      "blocks)\n",
      kMp3LengthWords.c_str(), kSeconds);
  // Both decoders read this file, so it can go only after the benchmarks have run.
  unlink(SourceMp3().c_str());
  return 0;
}
