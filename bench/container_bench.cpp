// Packing a large file into a show container, stored (method 0) and deflated
// (method 1), against a plain 32 KiB read/write copy and plain zlib raw
// deflate of the same file in the same run; the ratios are printed after the
// table. Every side ends with the output flushed to the device, as a built
// show is. A smoke run (a minimum time below 0.01 s) packs 16 MiB in place
// of 1 GiB. The store cases are I/O-bound and noisy: compare medians of
// interleaved repetitions (--benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "os/file_api.h"
#include "project/container/xyl_pack.h"
#include "project/container/xyl_unpack.h"

namespace {

int64_t FileSize = int64_t(1) << 30;
constexpr size_t CopyChunk = 32768;

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_container_bench_XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  return folder;
}

// Log-like text lines with a share of noise, repeated in 8 MiB blocks (more
// than the deflate window, so the repetition does not help it).
const std::string& Source() {
  static const std::string path = [] {
    const std::string p = Folder() + "/source.bin";
    std::string block;
    uint32_t x = 1;
    while (block.size() < (size_t(8) << 20)) {
      x = x * 1664525 + 1013904223;
      if ((x >> 28) == 0) {
        for (int i = 0; i < 64; ++i) block += char((x = x * 1664525 + 1013904223) >> 24);
      } else {
        block += "Key" + std::to_string(x % 977) + "=Value " + std::to_string(x >> 12) + "\r\n";
      }
    }
    {
      std::ofstream out(p, std::ios::binary);
      for (int64_t done = 0; done < FileSize; done += int64_t(block.size()))
        out.write(block.data(), std::streamsize(std::min<int64_t>(int64_t(block.size()), FileSize - done)));
    }
    // On the device before any case runs: else the first case measured
    // shares the disk with the write-back of this file.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return p;
  }();
  return path;
}

void Pack(benchmark::State& State, int32_t Method) {
  const core::UString source = os::FromNativePath(Source());
  const core::UString show = os::FromNativePath(Folder() + "/show");
  for (auto _ : State) {
    auto pack = core::New<project::TXylPack>(show, u"bench");
    if (!pack->AddFile(source, u"media", Method)) State.SkipWithError("entry not written");
    pack->Finish();
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}

void PackStore_xyl(benchmark::State& State) { Pack(State, project::pmStore); }
BENCHMARK(PackStore_xyl)->Name("PackStore/xyl")->Unit(benchmark::kMillisecond);

void PackDeflate_xyl(benchmark::State& State) { Pack(State, project::pmDeflate); }
BENCHMARK(PackDeflate_xyl)->Name("PackDeflate/xyl")->Unit(benchmark::kMillisecond);

// The reference sides: plain calls, the same chunk size, the output flushed.
template <class TWrite>
bool PlainPass(const std::string& Target, TWrite&& Transform) {
  const int in = ::open(Source().c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(Target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> buffer(CopyChunk);
  ssize_t n;
  while (ok && (n = ::read(in, buffer.data(), buffer.size())) > 0) ok = Transform(out, buffer.data(), size_t(n), false);
  ok = ok && Transform(out, nullptr, 0, true) && ::fsync(out) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

bool WriteAll(int Fd, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::write(Fd, Data, Size);
    if (n <= 0) return false;
    Data += n;
    Size -= size_t(n);
  }
  return true;
}

void PackStore_copy(benchmark::State& State) {
  for (auto _ : State) {
    if (!PlainPass(Folder() + "/copy", [](int Out, const char* Data, size_t Size, bool) { return WriteAll(Out, Data, Size); }))
      State.SkipWithError("copy failed");
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}
BENCHMARK(PackStore_copy)->Name("PackStore/copy")->Unit(benchmark::kMillisecond);

void PackDeflate_zlib(benchmark::State& State) {
  for (auto _ : State) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<char> out(1 << 20);
    const bool ok = PlainPass(Folder() + "/zlib", [&](int Out, const char* Data, size_t Size, bool Last) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data));
      z.avail_in = uInt(Size);
      int code;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        code = deflate(&z, Last ? Z_FINISH : Z_NO_FLUSH);
        if (!WriteAll(Out, out.data(), out.size() - z.avail_out)) return false;
      } while (z.avail_out == 0 || (Last && code != Z_STREAM_END));
      return true;
    });
    deflateEnd(&z);
    if (!ok) State.SkipWithError("deflate failed");
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}
BENCHMARK(PackDeflate_zlib)->Name("PackDeflate/zlib")->Unit(benchmark::kMillisecond);

bool IsSmokeRun(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* flag = "--benchmark_min_time=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0 && std::atof(argv[i] + std::strlen(flag)) < 0.01)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  if (IsSmokeRun(argc, argv)) FileSize = int64_t(16) << 20;
  benchmark::Initialize(&argc, argv);
  Source();
  bench::TRatioReporter reporter({"copy", "zlib"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
