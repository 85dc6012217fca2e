// Decoding 20 photo-sized PNG files (1920 x 1080 truecolour, libpng's
// default filters and compression) into 24-bit rows: our reader and
// conversion against libpng and libspng, as ratios in the same run.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "core/stream.h"
#include "graphics/codecs/png_convert.h"
#include "graphics/codecs/png_image.h"
#include "graphics/raster/bitmap.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The smoke run encodes and decodes 4 files instead of 20: every reader still
// runs, without the seconds of encoding; the names carry the count used.
const int kFiles = bench::SmokeRun() ? 4 : 20;
const std::string kName = "PngDecode" + std::to_string(kFiles);
using TBytes = std::vector<uint8_t>;

void Append(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* out = static_cast<TBytes*>(png_get_io_ptr(Png));
  out->insert(out->end(), Data, Data + Length);
}
void NoFlush(png_structp) {}

// Smooth gradients with texture and noise, as photographs have.
TBytes PhotoPng(int Seed) {
  TBytes rows(size_t(kWidth) * kHeight * 3);
  uint32_t x = uint32_t(Seed) * 2654435761u + 1;
  for (int y = 0; y < kHeight; ++y)
    for (int i = 0; i < kWidth; ++i) {
      x = x * 1103515245u + 12345;
      const double v = 128 + 60 * std::sin((i + Seed * 37) * 0.01) * std::cos(y * 0.013 + Seed);
      uint8_t* p = &rows[(size_t(y) * kWidth + i) * 3];
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(v + c * 20 + i * 0.02 + int(x >> 29)) & 255);
    }
  TBytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, &rows[size_t(y) * kWidth * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

const std::vector<TBytes>& Files() {
  static const std::vector<TBytes> files = [] {
    std::vector<TBytes> f;
    for (int i = 0; i < kFiles; ++i) f.push_back(PhotoPng(i));
    return f;
  }();
  return files;
}

void DecodeXyl(benchmark::State& State) {
  // Each file in a memory stream made once, as libpng below reads each from
  // the bytes where they lie: both read from memory, neither pays for copying
  // the file in.
  std::vector<core::TRef<core::TMemoryStream>> streams;
  for (const TBytes& file : Files()) {
    streams.push_back(core::New<core::TMemoryStream>());
    streams.back()->WriteData(file.data(), int32_t(file.size()));
  }
  for (auto _ : State)
    for (const auto& stream : streams) {
      stream->SetPosition(0);
      codecs::TPNGObject png;
      png.LoadFromStream(stream.Get());
      // As the picture store makes it: the conversion writes every pixel.
      auto bitmap = raster::TDirectBitmap::TryCreateUncleared(png.GetWidth(), png.GetHeight(),
                                                              codecs::GetPngPixelFormat(png, false));
      if (!bitmap || !codecs::ConvertPngToBitmap(png, bitmap.Get())) State.SkipWithError("conversion failed");
      benchmark::DoNotOptimize(bitmap->Lines8(0));
    }
}

struct TReader {
  const TBytes* Data;
  size_t Pos;
};
void ReadBytes(png_structp Png, png_bytep Out, png_size_t Length) {
  auto* r = static_cast<TReader*>(png_get_io_ptr(Png));
  std::memcpy(Out, r->Data->data() + r->Pos, Length);
  r->Pos += Length;
}

void DecodeLibpng(benchmark::State& State) {
  const auto& files = Files();
  TBytes pixels(size_t(kWidth) * kHeight * 3);
  for (auto _ : State)
    for (const TBytes& file : files) {
      TReader reader{&file, 0};
      png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_set_read_fn(png, &reader, ReadBytes);
      png_read_info(png, info);
      png_set_bgr(png);
      for (int y = 0; y < kHeight; ++y) png_read_row(png, &pixels[size_t(y) * kWidth * 3], nullptr);
      png_read_end(png, nullptr);
      png_destroy_read_struct(&png, &info, nullptr);
      benchmark::DoNotOptimize(pixels.data());
    }
}

void DecodeSpng(benchmark::State& State) {
  const auto& files = Files();
  TBytes pixels(size_t(kWidth) * kHeight * 3);
  for (auto _ : State)
    for (const TBytes& file : files) {
      spng_ctx* ctx = spng_ctx_new(0);
      spng_set_png_buffer(ctx, file.data(), file.size());
      if (spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RGB8, 0) != 0)
        State.SkipWithError("spng failed");
      spng_ctx_free(ctx);
      benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(DecodeXyl)->Name(kName + "/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeLibpng)->Name(kName + "/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeSpng)->Name(kName + "/libspng")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  Files();
  bench::TRatioReporter reporter({"libpng", "libspng"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
