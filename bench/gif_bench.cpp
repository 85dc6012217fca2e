// Decoding a 200-frame 800 x 600 animated GIF into 32-bit frames: our reader
// against giflib (DGifSlurp, then each frame's indexes through its colour
// table), both from the same bytes in memory. The file is written by giflib's
// encoder at start: moving bands and noise over a 256-colour table, a
// transparent index in every frame.
// Ratios are printed by the shared reporter after the table.
#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/gif_reader.h"

namespace {

// Encodes one animation in memory and times two decoders turning its bytes into 32-bit pixels.
// Animation builds the file on first use and keeps it, so both benchmarks read identical data and
// the encoding stays outside the timed loops. BM_Ours pulls frames one after another from a
// stream, while BM_Giflib decodes the whole file first and then maps each frame's indexes through
// a colour table. WriteToVector and ReadFromMemory are the callbacks that connect giflib to
// memory.
constexpr int kWidth = 800, kHeight = 600, kFrames = 200;

// UserData is the vector passed to EGifOpen. giflib takes any result other than Count as a write
// error, so the full count is returned.
int WriteToVector(GifFileType* File, const GifByteType* Bytes, int Count) {
  auto* out = static_cast<std::vector<uint8_t>*>(File->UserData);
  out->insert(out->end(), Bytes, Bytes + Count);
  return Count;
}

std::vector<uint8_t> MakeAnimation() {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType* file = EGifOpen(&bytes, WriteToVector, &error);
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i)
    colors[i] = {GifByteType(i), GifByteType(255 - i), GifByteType((i * 7) & 255)};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  // Has to come before the screen descriptor, which writes the file header; the extensions below
  // need the 89a version.
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, kWidth, kHeight, 8, 0, map);
  // Sub-block id 1, then a 16-bit little-endian loop count, where 0 means repeat forever.
  const uint8_t loop[3] = {1, 0, 0};
  EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(file, 11, "NETSCAPE2.0");
  EGifPutExtensionBlock(file, 3, loop);
  EGifPutExtensionTrailer(file);
  std::vector<GifPixelType> row(kWidth);
  uint32_t noise = 12345;
  for (int f = 0; f < kFrames; ++f) {
    // The frame is kept after display, shown for 4 hundredths of a second, and uses index 0 as
    // transparent.
    GraphicsControlBlock control{DISPOSE_DO_NOT, false, 4, 0};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    // A graphics control extension applies to the image that follows it, so it is written before
    // the image descriptor.
    EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    EGifPutImageDesc(file, 0, 0, kWidth, kHeight, false, nullptr);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // A fixed seed and wrapping unsigned arithmetic give the same noise, and so the same file,
        // in each run.
        noise = noise * 1103515245u + 12345u;
        // For x = 100, y = 50, f = 3 this is 112 / 16 + 50 / 24 = 7 + 2 = 9, giving an index from
        // 72 to 75. The largest index is 31 * 8 + 3 = 251, which fits a byte.
        const int band = ((x + f * 4) / 16 + y / 24) & 31;
        row[size_t(x)] = GifPixelType(band * 8 + ((noise >> 28) & 3));
      }
      EGifPutLine(file, row.data(), kWidth);
    }
  }
  // Closing writes the GIF trailer, so it must happen before the bytes are returned.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return bytes;
}

const std::vector<uint8_t>& Animation() {
  static const std::vector<uint8_t> bytes = MakeAnimation();
  return bytes;
}

void BM_Ours(benchmark::State& State) {
  const auto& bytes = Animation();
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(bytes.data(), int32_t(bytes.size()));
  for (auto _ : State) {
    // Nothing here rewinds the stream, so each round depends on ReadFirstFrame to find the start
    // of the file.
    auto reader = core::New<codecs::TFPReaderGif>();
    int frames = 0;
    for (auto frame = reader->ReadFirstFrame(stream.Get()); frame;
         frame = reader->ReadNextFrame(stream.Get())) {
      benchmark::DoNotOptimize(frame->Lines32(kHeight - 1)[0]);
      ++frames;
    }
    if (frames != kFrames) State.SkipWithError("frame count");
  }
  State.SetItemsProcessed(State.iterations() * kFrames);
}

struct TMemoryReader {
  const std::vector<uint8_t>* Bytes;
  size_t Position;
};

int ReadFromMemory(GifFileType* File, GifByteType* Buffer, int Count) {
  auto* in = static_cast<TMemoryReader*>(File->UserData);
  // Clamped to what is left, so a read at the end returns 0 and giflib sees a short read instead
  // of running past the vector.
  const size_t n = std::min(size_t(Count), in->Bytes->size() - in->Position);
  std::memcpy(Buffer, in->Bytes->data() + in->Position, n);
  in->Position += n;
  return int(n);
}

void BM_Giflib(benchmark::State& State) {
  const auto& bytes = Animation();
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (auto _ : State) {
    TMemoryReader in{&bytes, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&in, ReadFromMemory, &error);
    if (!file || DGifSlurp(file) != GIF_OK) {
      State.SkipWithError("giflib");
      break;
    }
    for (int f = 0; f < file->ImageCount; ++f) {
      const SavedImage& image = file->SavedImages[f];
      // A frame's own table wins over the global one; the frames written above have none and use
      // SColorMap.
      const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(file, f, &control);
      uint32_t table[256] = {};
      for (int i = 0; i < map->ColorCount; ++i)
        table[i] = 0xFF000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
                   map->Colors[i].Blue;
      // giflib reports -1 when a frame has no transparent index, hence the sign check before
      // indexing. This must follow the loop above, which would otherwise overwrite the cleared
      // entry.
      if (control.TransparentColor >= 0) table[control.TransparentColor] = 0;
      const size_t count = size_t(image.ImageDesc.Width) * size_t(image.ImageDesc.Height);
      for (size_t i = 0; i < count; ++i) pixels[i] = table[image.RasterBits[i]];
      benchmark::DoNotOptimize(pixels.data());
    }
    DGifCloseFile(file, &error);
  }
  State.SetItemsProcessed(State.iterations() * kFrames);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("Gif200x800x600/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib)->Name("Gif200x800x600/giflib")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  codecs::EnsureCodecUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"giflib"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d frames of %dx%d, %zu bytes)\n", kFrames, kWidth, kHeight, Animation().size());
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
