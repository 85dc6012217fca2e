// Any bytes given to the PNG reader end in a loaded image or one of its
// exceptions, never in a crash, a hang or a read out of bounds; a loaded
// image converts to a bitmap and its profile can be extracted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "graphics/codecs/png_convert.h"
#include "graphics/codecs/png_image.h"
#include "graphics/raster/raster_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  auto stream = core::New<core::TMemoryStream>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  codecs::TPNGObject png;
  bool loaded = false;
  try {
    png.LoadFromStream(stream.Get());
    loaded = true;
  } catch (const core::TCommonException&) {
  }
  // A header may claim up to the reader's byte cap; converting such a
  // mostly empty picture only spends the fuzzer's memory limit.
  const bool modest = int64_t(png.GetWidth()) * png.GetHeight() <= (int64_t(1) << 24);
  if (loaded && modest && png.GetWidth() > 0 && png.GetHeight() > 0) {
    raster::TPixelFormat* format = codecs::GetPngPixelFormat(png, Size & 1);
    if (format) {
      auto bitmap = core::New<raster::TDirectBitmap>(png.GetWidth(), png.GetHeight(), format);
      codecs::ConvertPngToBitmap(png, bitmap.Get());
    }
  }
  stream->SetPosition(0);
  std::vector<uint8_t> profile;
  try {
    codecs::ExtractPngICCProfile(profile, stream.Get());
  } catch (const core::TCommonException&) {
  }
  return 0;
}
