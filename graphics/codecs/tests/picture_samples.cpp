/*
 * Makes sample pictures in memory for the codec tests and reads results back as byte vectors or
 * single pixels. One computed gradient feeds both the BMP and the cached-graphics samples, whose
 * writers' streams are then emptied through BytesOf. The JPEG sample instead passes through a
 * temporary folder and the cjpeg program, so it needs that program on the machine.
 */
#include "graphics/codecs/tests/picture_samples.h"

#include "graphics/codecs/gfx_image.h"
#include "graphics/codecs/tests/jpeg_test_support.h"
#include "graphics/codecs/tests/png_test_support.h"
#include "graphics/raster/bmp_writer.h"

namespace codecs::testing {

core::TRef<raster::TDirectBitmap> GradientBitmap(int32_t Width, int32_t Height,
                                                 raster::TPixelFormat* Format) {
  auto bitmap = core::New<raster::TDirectBitmap>(Width, Height, Format);
  const int32_t bytes = Format->BytesPerPixel();
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = bitmap->Lines8(y);
    for (int32_t x = 0; x < Width; ++x) {
      uint8_t* p = row + x * bytes;
      // Byte 0 ramps from 0 to 255 across the width and byte 1 down the height; std::max keeps a
      // one-pixel side from dividing by zero. Byte 3 cycles through 0, 127 and 254. Format may
      // have at most four bytes per pixel.
      const uint8_t values[4] = {uint8_t(x * 255 / std::max(1, Width - 1)),
                                 uint8_t(y * 255 / std::max(1, Height - 1)), uint8_t((x * 7 + y * 13) & 0xFF),
                                 uint8_t(((x + y) % 3) * 127)};
      for (int32_t c = 0; c < bytes; ++c) p[c] = values[c];
    }
  }
  return bitmap;
}

// Returns an empty vector when cjpeg fails. Options enters the shell command unquoted, so spaces
// separate several switches.
TBytes SampleJpeg(int32_t Width, int32_t Height, const std::string& Options) {
  TTempFolder folder;
  WriteFileBytes(folder / "in.ppm", MakePpm(Width, Height));
  const std::string out = folder / "out.jpg";
  if (std::system(("cjpeg " + Options + " -outfile '" + out + "' '" + (folder / "in.ppm") + "'").c_str()) !=
      0)
    return {};
  return ReadFileBytes(out);
}

TBytes SamplePng(int32_t Width, int32_t Height) {
  png_test::TPngRecipe recipe;
  recipe.Width = Width;
  recipe.Height = Height;
  return png_test::WritePng(recipe);
}

// Reads from the start wherever the position was, and leaves the stream's position changed.
TBytes BytesOf(core::TStream* Stream) {
  TBytes bytes(size_t(Stream->GetSize()));
  Stream->SetPosition(0);
  if (!bytes.empty()) Stream->ReadData(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

// A 24-bit picture stores no alpha, so 0xFF is filled in: R 1, G 2, B 3 gives 0xFF010203.
uint32_t PixelAt(raster::TBitmap* Bitmap, int32_t X, int32_t Y) {
  if (Bitmap->PixelFormat()->BytesPerPixel() == 3) {
    raster::TFColor c{};
    Bitmap->GetPixels24({&c, 1}, 0, X, Y, 1);
    return 0xFF000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  }
  uint32_t pixel = 0;
  Bitmap->GetPixels32({&pixel, 1}, 0, X, Y, 1);
  return pixel;
}

TBytes SampleBmp(int32_t Width, int32_t Height, raster::TPixelFormat* Format) {
  auto stream = core::New<core::TMemoryStream>();
  raster::SaveBitmapAsBmp(GradientBitmap(Width, Height, Format).Get(), stream.Get());
  return BytesOf(stream.Get());
}

TBytes SampleGfx(int32_t Width, int32_t Height, const std::string& Name) {
  auto bitmap = GradientBitmap(Width, Height, raster::pfA8R8G8B8);
  return BytesOf(SaveGfx(bitmap.Get(), core::UString(Name.begin(), Name.end())).Get());
}

}  // namespace codecs::testing
