// Any bytes given as an icon or cursor file end in images or nil, never in a
// crash, a hang, a read out of bounds or an exception.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "graphics/raster/ico_file.h"
#include "graphics/raster/raster_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  auto stream = core::New<core::TMemoryStream>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  stream->SetPosition(0);
  core::TRef<raster::TIcoFile> file = core::New<raster::TIcoFile>(stream.Get(), false, u"fuzz.ico");
  // A few images of the directory, then the choice with mip levels.
  for (int32_t i = 0; i < file->Count() && i < 4; ++i) file->LoadImage(i);
  file->GetBestImage(int32_t(Size % 64), int32_t(Size % 48), true);
  return 0;
}
