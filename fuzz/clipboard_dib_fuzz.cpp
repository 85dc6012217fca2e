// Any bytes offered on the clipboard as a picture (a BMP file, or the bitmap
// without its file header) end in a bitmap or nil, never in a crash, a read
// out of bounds or an exception; a bitmap of plain rows never holds more row
// bytes than the data had, a run-length one stays within the run-length
// budget of the BMP reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/clipboard.h"

namespace {

// Header: the information header's first byte in the data.
void Check(const core::TRef<raster::TFastDIB>& Dib, std::span<const uint8_t> Data, size_t Header) {
  if (!Dib) return;
  const bool runLength = Data.size() > Header + 16 && (Data[Header + 16] == 1 || Data[Header + 16] == 2);
  const int64_t bytes = int64_t(Dib->Stride()) * Dib->AbsHeight();
  if (int64_t(Dib->Width()) * Dib->AbsHeight() > gui::kMaxClipboardPixels) std::abort();
  const int64_t size = int64_t(Data.size());
  if (!runLength && bytes > size) std::abort();
  if (runLength && bytes > std::max<int64_t>(raster::kBmpRleMinBudget, size * raster::kBmpRleBytesPerDataByte))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  const std::span<const uint8_t> bytes(Data, Size);
  Check(gui::DecodeClipboardBmp(bytes), bytes, 14);
  Check(gui::DecodeClipboardDib(bytes), bytes, 0);
  if (Size > 14) Check(gui::DecodeClipboardDib(bytes.subspan(14)), bytes.subspan(14), 0);
  return 0;
}
