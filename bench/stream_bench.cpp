// Our zlib and file streams against plain zlib calls and plain read/write on
// the same data in the same run; the ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/deflate_stream.h"
#include "core/linked_units.h"
#include "core/zlib_stream.h"
#include "os/file_api.h"
#include "os/file_stream.h"

namespace {

// Times raw inflate, raw deflate, and file writing and reading, each once through the project's
// streams and once through direct zlib or POSIX calls. The compression pairs work on one generated
// text of 8 MiB; the inflate pair unpacks a copy of it that plain zlib packed. The file pairs move
// 256 MiB in blocks of 1 MiB through one temporary file, so a write has to run before the reads.
// Inputs are made on first use and kept, and main removes the file at the end.
constexpr size_t TextSize = 8 << 20;
constexpr size_t ChunkSize = 1 << 20;
constexpr int64_t FileSize = int64_t(256) << 20;

// Log-like text that compresses about as well as project documents do.
const std::string& Text() {
  // The text comes from a fixed seed and 32-bit arithmetic that wraps around, so every run gets
  // the same bytes. The first line is "Key696=Value 247941". Keys repeat among 977 numbers, which
  // gives the compressor matches to find.
  static const std::string text = [] {
    std::string s;
    s.reserve(TextSize);
    uint32_t x = 1;
    while (s.size() < TextSize) {
      x = x * 1664525 + 1013904223;
      s += "Key" + std::to_string(x % 977) + "=Value " + std::to_string(x >> 12) + "\r\n";
    }
    // The last line usually runs past the limit; this cuts the text to exactly 8 MiB.
    s.resize(TextSize);
    return s;
  }();
  return text;
}

const std::string& RawDeflated() {
  static const std::string packed = [] {
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum. The inflating side
    // has to use -15 as well.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this stream, so the single Z_FINISH call below
    // can finish without a second buffer. The string is then cut to the bytes really produced.
    std::string out(deflateBound(&z, uLong(Text().size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text().data()));
    z.avail_in = uInt(Text().size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }();
  return packed;
}

// A destination that takes every byte and keeps none, so both sides pay
// only for compression and the stream layer.
class TSink : public core::TStream {
 public:
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t P) override { Position_ = P; }
  // Nothing is stored, so the size is simply the position reached.
  int64_t GetSize() override { return Position_; }
  void SetSize(int64_t) override {}
  int32_t Read(core::TByteSpan, int32_t, int32_t) override { return 0; }
  // Reports the whole transfer as written, so the compressor never sees a short write. Only the
  // first byte is handed to DoNotOptimize; nothing is copied.
  int32_t Write(core::TConstByteSpan B, int32_t O, int32_t C) override {
    if (!ClampTransfer(B.size(), O, C)) return 0;
    benchmark::DoNotOptimize(B.data()[O]);
    Position_ += C;
    return C;
  }

 private:
  int64_t Position_ = 0;
};

void InflateXyl(benchmark::State& State) {
  auto source = core::New<core::TMemoryStream>();
  source->WriteData(RawDeflated().data(), int32_t(RawDeflated().size()));
  std::vector<uint8_t> out(65536);
  for (auto _ : State) {
    // The packed bytes are written once. Each iteration rewinds them and reads through a new
    // inflate stream, since the previous one has used up its input.
    source->SetPosition(0);
    auto inflate = core::New<core::TInflateStream>(source.Get(), int64_t(Text().size()));
    while (inflate->ReadData(out.data(), int32_t(out.size())) > 0) {
    }
  }
  // Counts unpacked bytes, 8 MiB per iteration. All four compression benchmarks do so, which makes
  // their rates comparable.
  State.SetBytesProcessed(int64_t(State.iterations() * Text().size()));
}

void InflateZlib(benchmark::State& State) {
  std::vector<uint8_t> out(65536);
  for (auto _ : State) {
    z_stream z{};
    inflateInit2(&z, -15);
    // Fed in 64 KiB blocks, as the stream reads its source.
    size_t fed = 0;
    int code = Z_OK;
    while (code != Z_STREAM_END) {
      // Refills only when zlib has consumed the whole block; the last block is whatever remains.
      if (z.avail_in == 0) {
        const size_t n = std::min<size_t>(65536, RawDeflated().size() - fed);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(RawDeflated().data() + fed));
        z.avail_in = uInt(n);
        fed += n;
      }
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      code = inflate(&z, Z_NO_FLUSH);
      // Ends the loop on a zlib error. Input that runs out before the stream's end also lands
      // here, as inflate then returns Z_BUF_ERROR, which is negative.
      if (code < 0) break;
    }
    inflateEnd(&z);
  }
  State.SetBytesProcessed(int64_t(State.iterations() * Text().size()));
}

void DeflateXyl(benchmark::State& State) {
  for (auto _ : State) {
    auto sink = core::New<TSink>();
    auto d = core::New<core::TDeflateStream>(sink.Get(), 3);
    for (size_t at = 0; at < Text().size(); at += ChunkSize)
      d->WriteData(Text().data() + at, int32_t(std::min(ChunkSize, Text().size() - at)));
    // Finishing belongs to the timed work, as the reference also runs its stream to the end with
    // Z_FINISH.
    d->Finish();
  }
  State.SetBytesProcessed(int64_t(State.iterations() * Text().size()));
}

void DeflateZlib(benchmark::State& State) {
  std::vector<uint8_t> out(1 << 20);
  for (auto _ : State) {
    z_stream z{};
    deflateInit2(&z, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    for (size_t at = 0; at <= Text().size(); at += ChunkSize) {
      // With 8 MiB of text the chunk at 7 MiB is the last one. It goes in with Z_FINISH, and the
      // break below leaves the loop before an empty chunk could follow.
      const bool last = at + ChunkSize >= Text().size();
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text().data() + at));
      z.avail_in = uInt(std::min(ChunkSize, Text().size() - at));
      int code;
      // A full output buffer means zlib may hold more for this chunk, so it is called again. The
      // last chunk goes on until Z_STREAM_END. The output is overwritten each time, as the sink on
      // the other side keeps nothing either.
      do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        code = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        benchmark::DoNotOptimize(out[0]);
      } while (z.avail_out == 0 || (last && code != Z_STREAM_END));
      if (last) break;
    }
    deflateEnd(&z);
  }
  State.SetBytesProcessed(int64_t(State.iterations() * Text().size()));
}

// The process id keeps runs at the same time apart, while every call within one process gives the
// same path. An unset or empty TMPDIR falls back to /tmp.
std::string BenchFile() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/xyl_stream_bench_" + std::to_string(::getpid()) + ".bin";
}

const std::vector<uint8_t>& Chunk() {
  static const std::vector<uint8_t> chunk(ChunkSize, 0x5A);
  return chunk;
}

void FileWriteXyl(benchmark::State& State) {
  for (auto _ : State) {
    auto f = os::OpenFileStreamReadWrite(os::FromNativePath(BenchFile()), true);
    // 256 writes of 1 MiB each, the same block size as on the POSIX side.
    for (int64_t done = 0; done < FileSize; done += int64_t(ChunkSize))
      f->WriteData(Chunk().data(), int32_t(ChunkSize));
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}

void FileWritePosix(benchmark::State& State) {
  for (auto _ : State) {
    // O_TRUNC empties the file, so each iteration writes it from the start and leaves exactly 256
    // MiB.
    const int fd = ::open(BenchFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int64_t done = 0; done < FileSize; done += int64_t(ChunkSize))
      benchmark::DoNotOptimize(::write(fd, Chunk().data(), ChunkSize));
    ::close(fd);
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}

void FileReadXyl(benchmark::State& State) {
  std::vector<uint8_t> buffer(ChunkSize);
  for (auto _ : State) {
    auto f = os::OpenFileStreamRead(os::FromNativePath(BenchFile()));
    // Reads until nothing more comes. The rate below assumes the full 256 MiB, as the write
    // benchmarks leave them.
    while (f->ReadData(buffer.data(), int32_t(buffer.size())) > 0) {
    }
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}

void FileReadPosix(benchmark::State& State) {
  std::vector<uint8_t> buffer(ChunkSize);
  for (auto _ : State) {
    const int fd = ::open(BenchFile().c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  State.SetBytesProcessed(State.iterations() * FileSize);
}

}  // namespace

BENCHMARK(InflateXyl)->Name("Inflate/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(InflateZlib)->Name("Inflate/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK(DeflateXyl)->Name("Deflate/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(DeflateZlib)->Name("Deflate/zlib")->Unit(benchmark::kMillisecond);
// The write benchmarks leave the file the read benchmarks use.
BENCHMARK(FileWriteXyl)->Name("FileWrite256MiB/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(FileWritePosix)->Name("FileWrite256MiB/posix")->Unit(benchmark::kMillisecond);
// Needs a write benchmark earlier in the same process: the path holds the process id, so a file
// from another run does not serve.
BENCHMARK(FileReadXyl)->Name("FileRead256MiB/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(FileReadPosix)->Name("FileRead256MiB/posix")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  // These are the name endings of the two kinds of reference, zlib for the compression pairs and
  // posix for the file pairs.
  bench::TRatioReporter reporter({"zlib", "posix"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  ::unlink(BenchFile().c_str());
  return 0;
}
