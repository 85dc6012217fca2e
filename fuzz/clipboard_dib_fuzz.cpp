// Any bytes offered on the clipboard as a picture (a BMP file, or the bitmap
// without its file header) end in a bitmap or nil, never in a crash, a read
// out of bounds or an exception; a bitmap of plain rows never holds more row
// bytes than the data had.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "graphics/raster/raster_units.h"
#include "gui/core/clipboard.h"

namespace {

void Check(const core::TRef<raster::TFastDIB>& Dib, size_t Size) {
  if (!Dib) return;
  const uint32_t compression = Dib->Info.Header.Compression;
  const bool runLength = compression == platform::kBiRle8 || compression == platform::kBiRle4;
  if (int64_t(Dib->Width()) * Dib->AbsHeight() > gui::kMaxClipboardPixels) std::abort();
  if (!runLength && int64_t(Dib->Stride()) * Dib->AbsHeight() > int64_t(Size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  const std::span<const uint8_t> bytes(Data, Size);
  Check(gui::DecodeClipboardBmp(bytes), Size);
  Check(gui::DecodeClipboardDib(bytes), Size);
  if (Size > 14) Check(gui::DecodeClipboardDib(bytes.subspan(14)), Size);
  return 0;
}
