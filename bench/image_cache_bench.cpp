// Loading 100 mixed photo files (75 JPEGs of 1600 x 1200, 4:2:0, quality 90,
// and 25 RGB PNGs of 800 x 600, written at start by libjpeg and libpng into a
// temporary folder) through the file accessor and the shared image cache, to
// the full-size picture of each:
//   First:  nothing cached: every picture is opened, decoded and then given
//           back (so the next round is a first load again);
//   Second: the same 100 names loaded again while the first pictures are
//           held: answered from the cache.
// Against reading each file and decoding it once straight with libjpeg (fast
// integer DCT, blue-green-red rows) and libpng's simplified reader (blue,
// green, red rows). The ratios are printed after the table; the goal for the
// first load is 1.05 at most.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/image.h"
#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "scene/scene_units.h"

namespace {

struct TPhoto {
  std::string Path;
  bool Jpeg = false;
};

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

std::string g_Folder;
// The smoke run makes and loads 20 photos (15 JPEGs, 5 PNGs) instead of 100:
// both kinds and every path still run, in a fifth of the time.
const uint32_t kPhotos = bench::SmokeRun() ? 20 : 100;

const std::vector<TPhoto>& Photos() {
  static const std::vector<TPhoto> photos = [] {
    std::vector<TPhoto> all;
    for (uint32_t i = 0; i < kPhotos; ++i) {
      TPhoto photo;
      photo.Jpeg = i % 4 != 3;
      const int w = photo.Jpeg ? 1600 : 800, h = photo.Jpeg ? 1200 : 600;
      const auto rgb = MakeRgb(w, h, i);
      photo.Path = g_Folder + "/photo" + std::to_string(i) + (photo.Jpeg ? ".jpg" : ".png");
      std::ofstream(photo.Path, std::ios::binary) << (photo.Jpeg ? EncodeJpeg(rgb, w, h) : EncodePng(rgb, w, h));
      all.push_back(std::move(photo));
    }
    return all;
  }();
  return photos;
}

core::UString Name(const TPhoto& Photo) { return core::UString(Photo.Path.begin(), Photo.Path.end()); }

std::vector<core::TRef<raster::TImage>> LoadAll(scene::TFileAccessor* Accessor) {
  std::vector<core::TRef<raster::TImage>> images;
  images.reserve(Photos().size());
  for (const TPhoto& photo : Photos()) {
    core::TRef<raster::TImage> image = Accessor->LoadImage(Name(photo));
    benchmark::DoNotOptimize(image->GetBitmap());
    images.push_back(std::move(image));
  }
  return images;
}

void BM_First(benchmark::State& State) {
  core::TRef<scene::TFileAccessor> accessor = scene::CreateRealFileAccessor();
  for (auto _ : State) {
    std::vector<core::TRef<raster::TImage>> images = LoadAll(accessor.Get());
    images.clear();  // given back: the next round decodes again
  }
  if (scene::ImageCacheBytes() != 0) State.SkipWithError("pictures left in the cache");
}

void BM_Second(benchmark::State& State) {
  core::TRef<scene::TFileAccessor> accessor = scene::CreateRealFileAccessor();
  const std::vector<core::TRef<raster::TImage>> held = LoadAll(accessor.Get());
  for (auto _ : State) benchmark::DoNotOptimize(LoadAll(accessor.Get()));
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void DecodeJpeg(const std::string& Bytes) {
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size());
  jpeg_read_header(&info, TRUE);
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

void DecodePng(const std::string& Bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&image, Bytes.data(), Bytes.size());
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
  benchmark::DoNotOptimize(pixels.data());
}

void BM_Libraries(benchmark::State& State) {
  for (auto _ : State)
    for (const TPhoto& photo : Photos()) {
      const std::string bytes = ReadFile(photo.Path);
      photo.Jpeg ? DecodeJpeg(bytes) : DecodePng(bytes);
    }
}

// The picture loaders alone, without the accessor and the cache: where a
// difference of the first load comes from.
void BM_Loaders(benchmark::State& State) {
  for (auto _ : State)
    for (const TPhoto& photo : Photos()) {
      core::TRef<raster::TImage> image = raster::LoadImageData(ReadFile(photo.Path), Name(photo));
      benchmark::DoNotOptimize(image->GetBitmap());
    }
}

BENCHMARK(BM_First)->Name("FirstLoad/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loaders)->Name("FirstLoad/loaders")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Second)->Name("SecondLoad/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libraries)->Name("FirstLoad/libjpeg+libpng")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  codecs::EnsureCodecUnits();
  scene::EnsureSceneUnits();
  std::string pattern = (std::filesystem::temp_directory_path() / "xyl_cache_bench_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  g_Folder = pattern;
  Photos();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"libjpeg+libpng"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  reporter.PrintRatio("SecondLoad/xyl", "FirstLoad/libjpeg+libpng", "SecondLoad");
  reporter.PrintRatio("FirstLoad/loaders", "FirstLoad/libjpeg+libpng", "FirstLoad, loaders alone");
  reporter.PrintRatio("FirstLoad/xyl", "FirstLoad/loaders", "FirstLoad, cache over loaders");
  benchmark::Shutdown();
  std::filesystem::remove_all(g_Folder);
  return 0;
}
