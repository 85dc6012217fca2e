// Mixing 8 channels of 44.1 kHz stereo for 10 minutes of audio through the
// sound output's software mix, against sox's -m mix of the same 8 sources in
// the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "platform/audio/sound_output.h"

namespace {

constexpr int kChannels = 8;
// The smoke run mixes 30 s of each source instead of 10 minutes: it shows both
// sides still run, without making and mixing 80 minutes of audio.
const int kSeconds = bench::SmokeRun() ? 30 : 600;
// The length in the names and lines printed: "10min" / "10 minutes", "30s" / "30 seconds".
const bool kWholeMinutes = kSeconds % 60 == 0;
const std::string kName =
    "Mix8x" + std::to_string(kWholeMinutes ? kSeconds / 60 : kSeconds) + (kWholeMinutes ? "min" : "s");
const std::string kLengthWords =
    std::to_string(kWholeMinutes ? kSeconds / 60 : kSeconds) + (kWholeMinutes ? " minutes" : " seconds");
constexpr uint32_t kPassFrames = 1024;  // one device pass, as SDL asks for it

// Made once per run with sox: 8 files of kSeconds of quiet stereo tones.
const std::vector<std::string>& Sources() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> p;
    for (int i = 0; i < kChannels; ++i) {
      p.push_back("/tmp/xyl_output_bench_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".wav");
      const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + p.back() + "' synth " + std::to_string(kSeconds) +
                               " sine " + std::to_string(200 + 50 * i) + " vol 0.1 2>/dev/null";
      if (std::system(make.c_str()) != 0) std::fprintf(stderr, "could not make %s\n", p.back().c_str());
    }
    return p;
  }();
  return paths;
}

// The PCM of the sources (the 44-byte header dropped), read once.
const std::vector<std::vector<int16_t>>& Pcm() {
  static const std::vector<std::vector<int16_t>> pcm = [] {
    std::vector<std::vector<int16_t>> all;
    for (const std::string& path : Sources()) {
      std::ifstream in(path, std::ios::binary);
      std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
      if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
      all.push_back(std::move(samples));
    }
    return all;
  }();
  return pcm;
}

// Our side: 8 two-second streaming buffers refilled ahead of their play
// cursors each pass, as the notification threads do, and mixed.
void Mix8x10min_xyl(benchmark::State& State) {
  const auto& pcm = Pcm();
  for (auto _ : State) {
    auto device = platform::TSoundDevice::OpenSilent({44100, 2, 16});
    std::vector<std::unique_ptr<platform::TSoundBuffer>> buffers;
    for (int i = 0; i < kChannels; ++i) {
      buffers.push_back(device->CreateBuffer({44100, 2, 16}, 352800));
      buffers.back()->Play(true);
    }
    std::vector<int16_t> out(kPassFrames * 2);
    const size_t frames = pcm[0].size() / 2;
    int64_t checksum = 0;
    for (size_t done = 0; done + kPassFrames <= frames; done += kPassFrames) {
      for (int i = 0; i < kChannels; ++i) {
        uint32_t play, write;
        buffers[size_t(i)]->GetCurrentPosition(play, write);
        uint8_t *p1, *p2;
        uint32_t n1, n2;
        buffers[size_t(i)]->Lock(play, kPassFrames * 4, p1, n1, p2, n2);
        const auto* source = reinterpret_cast<const uint8_t*>(pcm[size_t(i)].data() + done * 2);
        std::memcpy(p1, source, n1);
        if (p2) std::memcpy(p2, source + n1, n2);
        buffers[size_t(i)]->Unlock();
      }
      device->Mix(out.data(), kPassFrames);
      checksum += out[0];
    }
    benchmark::DoNotOptimize(checksum);
  }
  State.SetItemsProcessed(State.iterations() * int64_t(kSeconds) * 44100);
}

// The reference: sox mixing the same files (each at unity gain) to 16-bit PCM.
void Mix8x10min_sox(benchmark::State& State) {
  std::string command = "sox -m";
  for (const std::string& path : Sources()) command += " -v 1 '" + path + "'";
  command += " -t raw -r 44100 -c 2 -b 16 -e signed /dev/null 2>/dev/null";
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) State.SkipWithError("sox failed");
  State.SetItemsProcessed(State.iterations() * int64_t(kSeconds) * 44100);
}

}  // namespace

BENCHMARK(Mix8x10min_xyl)->Name(kName + "/xyl")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Mix8x10min_sox)->Name(kName + "/sox")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  Pcm();  // the sources are made before either side is timed
  bench::TRatioReporter reporter({"sox"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio(kName + "/xyl/iterations:3/real_time", kName + "/sox/iterations:3/real_time",
                      kName + " (sox -m)");
  std::printf("(8 sources of %s, 44.1 kHz stereo 16-bit, 1024-frame passes)\n", kLengthWords.c_str());
  for (const std::string& path : Sources()) unlink(path.c_str());
  return 0;
}
