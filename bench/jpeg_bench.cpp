// Decoding a 24-megapixel JPEG (6000 x 4000, 4:2:0, quality 90, made at
// start by libjpeg from a photo-like picture): the loader against the same
// libjpeg decoding written straight against the library (memory source,
// fast integer DCT, blue-green-red rows into a new picture buffer), at full and at
// quarter size. Ratios are printed by the shared reporter after the table.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/stream.h"
#include "graphics/codecs/jpeg_loader.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Encodes one row at a time, so the uncompressed picture is never held whole. The fixed seed gives
// the same pixels on every run.
std::vector<uint8_t> MakePhotoJpeg() {
  std::vector<uint8_t> row(size_t(kWidth) * 3);
  std::mt19937 random(24);
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Starting from a null pointer and size 0, libjpeg allocates the buffer itself and may move it
  // as it grows. `out` and `outSize` are final only after jpeg_finish_compress, and the buffer
  // must then be freed with free.
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space set first; the defaults choose YCbCr with chroma halved both ways, which
  // is the 4:2:0.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    for (int x = 0; x < kWidth; ++x) {
      const int noise = int(random() % 16);
      // The ramp wraps near the right edge: x = 5999 gives 254, and noise 15 makes 269, stored as
      // 13.
      row[size_t(x) * 3] = uint8_t((x * 255 / kWidth + noise) & 0xFF);
      row[size_t(x) * 3 + 1] = uint8_t((y * 255 / kHeight + noise / 2) & 0xFF);
      // Checkerboard of 40 x 30 cells, valued 185 to 200 or 60 to 75.
      row[size_t(x) * 3 + 2] = uint8_t(((x / 40 + y / 30) % 2) ? 200 - noise : 60 + noise);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> photo = MakePhotoJpeg();
  return photo;
}

// The stream is loaded once before the loop, so only Decode is timed. Scale is a power of two: 0
// is full size, 2 a quarter.
void BM_Loader(benchmark::State& State, uint8_t Scale) {
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(Photo().data(), int32_t(Photo().size()));
  stream->SetPosition(0);
  auto loader = core::New<codecs::TJpegLoader>();
  loader->LoadFromStream(stream.Get(), 2147483647);
  for (auto _ : State) {
    auto bitmap = loader->Decode(Scale);
    benchmark::DoNotOptimize(bitmap.Get());
  }
}

void BM_Libjpeg(benchmark::State& State, int Scale) {
  for (auto _ : State) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    // The standard handler exits the process on a fatal error, so no call below checks for
    // failure.
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, Photo().data(), Photo().size());
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    // Scale 2 gives 1/4, so 1500 x 1000. These settings must follow jpeg_read_header, which resets
    // them to defaults, and precede jpeg_start_decompress.
    info.scale_denom = 1u << Scale;
    info.dct_method = JDCT_IFAST;
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    // Rows are padded to 4 bytes: a width of 1501 would take 4503 bytes, rounded to 4504.
    // output_width is final once decompression has started.
    const size_t stride = (size_t(info.output_width) * 3 + 3) & ~size_t(3);
    // A new zero-filled picture per decoding, as the loader hands out a new DIB.
    std::vector<uint8_t> pixels(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
      // Fills the buffer bottom row first: at full size, scanline 0 lands in row 3999.
      JSAMPROW rows[1] = {pixels.data() + stride * (info.output_height - 1 - info.output_scanline)};
      jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void BM_LoaderFull(benchmark::State& State) { BM_Loader(State, 0); }
void BM_LibjpegFull(benchmark::State& State) { BM_Libjpeg(State, 0); }
void BM_LoaderQuarter(benchmark::State& State) { BM_Loader(State, 2); }
void BM_LibjpegQuarter(benchmark::State& State) { BM_Libjpeg(State, 2); }

BENCHMARK(BM_LoaderFull)->Name("Jpeg24MP/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegFull)->Name("Jpeg24MP/libjpeg")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderQuarter)->Name("Jpeg24MPQuarter/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegQuarter)->Name("Jpeg24MPQuarter/libjpeg")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  // Encodes the picture now, because BM_Libjpeg first asks for it inside its timed loop.
  Photo();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"libjpeg"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%dx%d, 4:2:0, %zu bytes)\n", kWidth, kHeight, Photo().size());
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
