// The quick EXIF reader and the IPTC reader on a 16 MiB JPEG file, against
// reading the whole file into memory (what a reader costs that does not stop
// at the metadata it needs): both readers should touch only the file's head.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "graphics/codecs/iptc_data.h"
#include "graphics/codecs/jpeg_exif.h"

namespace {

using TBytes = std::vector<uint8_t>;

void AppendSegment(TBytes& Out, uint8_t Code, const TBytes& Payload) {
  const size_t length = Payload.size() + 2;
  const TBytes head = {0xFF, Code, uint8_t(length >> 8), uint8_t(length)};
  Out.insert(Out.end(), head.begin(), head.end());
  Out.insert(Out.end(), Payload.begin(), Payload.end());
}

// SOI, APP0, an APP1 with IFD0 (Make at an offset, Orientation, the EXIF
// link) and a sub-directory (ISO), an APP13 with IPTC, then SOS and 16 MiB of
// scan data.
TBytes MakeFile() {
  TBytes file = {0xFF, 0xD8};
  AppendSegment(file, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  // The TIFF header; IFD0 at 8 with 3 entries (10 + 36 + 4 = 50: Make's text,
  // then the sub-directory at 56 with ISO 400).
  AppendSegment(file, 0xE1, {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42,   0,    8,   0,   0,    0,    3, 0,
                             0x0F, 0x01, 2,   0,   6, 0, 0,   0,   50,   0,    0,   0,   0x12, 0x01, 3, 0,
                             1,    0,    0,   0,   6, 0, 0,   0,   0x69, 0x87, 4,   0,   1,    0,    0, 0,
                             56,   0,    0,   0,   0, 0, 0,   0,   'C',  'a',  'n', 'o', 'n',  0,    1, 0,
                             0x27, 0x88, 3,   0,   1, 0, 0,   0,   0x90, 1,    0,   0,   0,    0,    0, 0});
  // "Photoshop 3.0", then resource block 0x0404 with 18 bytes of IPTC.
  AppendSegment(file, 0xED, {'P', 'h', 'o', 't', 'o', 's', 'h',  'o', 'p', ' ', '3', '.',  '0', 0,  '8',
                             'B', 'I', 'M', 4,   4,   0,   0,    0,   0,   0,   18,  0x1C, 2,   5,  0,
                             5,   'T', 'i', 't', 'l', 'e', 0x1C, 2,   120, 0,   3,   'C',  'a', 'p'});
  AppendSegment(file, 0xDA, {1, 1, 0, 0, 63, 0});
  file.resize(file.size() + (16u << 20), 0x55);
  file.push_back(0xFF);
  file.push_back(0xD9);
  return file;
}

const std::string& FilePath() {
  static const std::string path = [] {
    // A file of our own (never a fixed name another user could plant a link
    // under), removed when the benchmark ends.
    std::string name = (std::filesystem::temp_directory_path() / "xyl_metadata_bench_XXXXXX.jpg").string();
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return std::string();
    const TBytes bytes = MakeFile();
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    static const std::string removed = name;
    std::atexit([] { ::unlink(removed.c_str()); });
    return written ? name : std::string();
  }();
  return path;
}

void BM_Exif(benchmark::State& State) {
  const core::UString path = core::UTF8ToUTF16(FilePath());
  codecs::TExif exif;
  for (auto _ : State) {
    exif.LoadFromFile(path);
    benchmark::DoNotOptimize(exif.Orientation);
  }
  if (exif.Orientation != 6 || exif.ISO != 400 || exif.Make != u"Canon")
    State.SkipWithError("wrong EXIF values");
}

void BM_Iptc(benchmark::State& State) {
  const core::UString path = core::UTF8ToUTF16(FilePath());
  auto iptc = core::New<codecs::TIPTCData>();
  for (auto _ : State) {
    iptc->LoadFromFile(path);
    benchmark::DoNotOptimize(iptc.Get());
  }
  if (iptc->GetString(5) != u"Title") State.SkipWithError("wrong IPTC values");
}

void BM_WholeFile(benchmark::State& State) {
  std::vector<uint8_t> buffer(1 << 20);
  for (auto _ : State) {
    FILE* f = std::fopen(FilePath().c_str(), "rb");
    size_t total = 0, n;
    while (f && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n;
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_Exif)->Name("ExifRead/xyl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeFile)->Name("ExifRead/whole_file")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Iptc)->Name("IptcRead/xyl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeFile)->Name("IptcRead/whole_file")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  FilePath();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"whole_file"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  std::remove(FilePath().c_str());
  return 0;
}
