// Any bytes given to the BMP and icon-image readers end in a bitmap or nil,
// never in a crash, a hang, a read out of bounds or an exception; a bitmap
// is never out of proportion to the bytes it came from (run-length pictures:
// within their own, looser budget).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stream.h"
#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/bmp_writer.h"
#include "graphics/raster/raster_units.h"

namespace {

// Plain rows are bounded by the data behind them; run-length pictures (whose
// data may rightly be far smaller) by a budget of their own.
void CheckBudget(raster::TDirectBitmap* Bitmap, size_t Size, bool RunLength) {
  if (!Bitmap) return;
  const int64_t bytes = int64_t(Bitmap->RowBytes()) * Bitmap->Height();
  if (bytes > raster::kMaxBitmapBytes) std::abort();
  const int64_t floor = RunLength ? raster::kBmpRleMinBudget : raster::kBmpMinBudget;
  const int64_t perByte = RunLength ? raster::kBmpRleBytesPerDataByte : raster::kBmpBytesPerDataByte;
  if (bytes > floor && bytes > int64_t(Size) * perByte) std::abort();
}

// Compression 1 or 2 in the information header of a BMP file.
bool IsRunLength(const uint8_t* Data, size_t Size) { return Size >= 34 && (Data[30] == 1 || Data[30] == 2); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  auto stream = core::New<core::TMemoryStream>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  bool truncated = false;
  core::TRef<raster::TDirectBitmap> bmp = raster::LoadBmpFromStream(stream.Get(), Size & 1, &truncated);
  CheckBudget(bmp.Get(), Size, IsRunLength(Data, Size));
  // What was read can be written again (the 16-, 24- and 32-bit results);
  // not the largest run-length pictures, whose copy would pass the fuzzer's
  // memory limit.
  if (bmp && int64_t(bmp->RowBytes()) * bmp->Height() <= (int64_t(64) << 20)) {
    auto out = core::New<core::TMemoryStream>();
    if (!raster::SaveBitmapAsBmp(bmp.Get(), out.Get())) std::abort();
  }
  stream->SetPosition(Size > 14 ? 14 : 0);
  CheckBudget(raster::LoadIconDib(stream.Get()).Get(), Size, false);
  return 0;
}
