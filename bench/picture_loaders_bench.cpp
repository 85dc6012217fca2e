// Opening 100 mixed photos (75 JPEGs of 1600 x 1200, 4:2:0, quality 90, and
// 25 RGB PNGs of 800 x 600, made at start by libjpeg and libpng) for a
// 400 x 300 box: through the loader registry (the mip level MipLevelForSize
// picks, which the JPEG store decodes at reduced scale), against the same
// decoding written straight against libjpeg (scale_denom of that level, fast
// integer DCT, blue-green-red rows) and libpng's simplified reader (blue,
// green, red rows). Both sides start from the file bytes in memory and end
// with a new picture of each file. The ratio is printed after the table.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/image.h"

namespace {

constexpr int kBoxWidth = 400, kBoxHeight = 300;
// The smoke run makes and opens 20 photos (15 JPEGs, 5 PNGs) instead of 100:
// both kinds and every path still run, in a fifth of the time.
const uint32_t kPhotos = bench::SmokeRun() ? 20 : 100;

struct TPhoto {
  std::string Bytes;
  bool Jpeg = false;
  int Width = 0, Height = 0;
};

// A photo-like picture: gradients, blocks and noise.
std::vector<uint8_t> MakeRgb(int Width, int Height, uint32_t Seed) {
  std::vector<uint8_t> rgb(size_t(Width) * Height * 3);
  std::mt19937 random(Seed);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      uint8_t* p = &rgb[(size_t(y) * Width + x) * 3];
      const int noise = int(random() % 16);
      p[0] = uint8_t((x * 255 / Width + noise + int(Seed)) & 0xFF);
      p[1] = uint8_t((y * 255 / Height + noise / 2) & 0xFF);
      p[2] = uint8_t(((x / 40 + y / 30) % 2) ? 200 - noise : 60 + noise);
    }
  return rgb;
}

std::string EncodeJpeg(const std::vector<uint8_t>& Rgb, int Width, int Height) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = JDIMENSION(Width);
  info.image_height = JDIMENSION(Height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {const_cast<uint8_t*>(&Rgb[size_t(info.next_scanline) * Width * 3])};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), outSize);
  std::free(out);
  return bytes;
}

std::string EncodePng(const std::vector<uint8_t>& Rgb, int Width, int Height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(Width);
  image.height = png_uint_32(Height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, Rgb.data(), 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, Rgb.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

const std::vector<TPhoto>& Photos() {
  static const std::vector<TPhoto> photos = [] {
    std::vector<TPhoto> all;
    for (uint32_t i = 0; i < kPhotos; ++i) {
      TPhoto photo;
      photo.Jpeg = i % 4 != 3;
      photo.Width = photo.Jpeg ? 1600 : 800;
      photo.Height = photo.Jpeg ? 1200 : 600;
      const auto rgb = MakeRgb(photo.Width, photo.Height, i);
      photo.Bytes =
          photo.Jpeg ? EncodeJpeg(rgb, photo.Width, photo.Height) : EncodePng(rgb, photo.Width, photo.Height);
      all.push_back(std::move(photo));
    }
    return all;
  }();
  return photos;
}

int32_t LevelFor(const TPhoto& Photo) {
  return raster::MipLevelForSize({Photo.Width, Photo.Height}, kBoxWidth, kBoxHeight);
}

// Which photos a run opens: all, the JPEGs or the PNGs.
enum TMix { kAll, kJpegOnly, kPngOnly };
bool Takes(TMix Mix, const TPhoto& Photo) { return Mix == kAll || (Mix == kJpegOnly) == Photo.Jpeg; }

void BM_Registry(benchmark::State& State, TMix Mix) {
  for (auto _ : State) {
    for (const TPhoto& photo : Photos()) {
      if (!Takes(Mix, photo)) continue;
      core::TRef<raster::TImage> image = raster::LoadImageData(photo.Bytes, photo.Jpeg ? u"p.jpg" : u"p.png");
      raster::TBitmap* level = image->Store()->GetMipLevel(LevelFor(photo));
      benchmark::DoNotOptimize(level);
    }
  }
}

void DecodeJpeg(const TPhoto& Photo) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(Photo.Bytes.data()), Photo.Bytes.size());
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 1u << LevelFor(Photo);
  info.dct_method = JDCT_IFAST;
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  const size_t stride = (size_t(info.output_width) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> pixels(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {pixels.data() + stride * (info.output_height - 1 - info.output_scanline)};
    jpeg_read_scanlines(&info, rows, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  benchmark::DoNotOptimize(pixels.data());
}

void DecodePng(const TPhoto& Photo) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, Photo.Bytes.data(), Photo.Bytes.size());
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  benchmark::DoNotOptimize(pixels.data());
}

void BM_Libraries(benchmark::State& State, TMix Mix) {
  for (auto _ : State)
    for (const TPhoto& photo : Photos())
      if (Takes(Mix, photo)) photo.Jpeg ? DecodeJpeg(photo) : DecodePng(photo);
}

// The mixed set is the goal; the two halves show where a difference comes from.
BENCHMARK_CAPTURE(BM_Registry, all, kAll)->Name("MixedPhotos/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libraries, all, kAll)->Name("MixedPhotos/libjpeg+libpng")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Registry, jpeg, kJpegOnly)->Name("Jpegs/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libraries, jpeg, kJpegOnly)->Name("Jpegs/libjpeg+libpng")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Registry, png, kPngOnly)->Name("Pngs/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libraries, png, kPngOnly)->Name("Pngs/libjpeg+libpng")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  codecs::EnsureCodecUnits();
  Photos();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"libjpeg+libpng"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
