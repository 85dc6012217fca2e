// Any bytes given as a program or library end in a resource list or False,
// and every icon group rebuilt from it is an icon file the icon reader
// accepts or refuses; never a crash, a hang or a read out of bounds.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "graphics/raster/ico_file.h"
#include "graphics/raster/pe_resources.h"
#include "graphics/raster/raster_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  auto stream = core::New<core::TMemoryStream>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  auto list = core::New<raster::TPEResourceList>();
  if (!list->Load(stream.Get())) return 0;
  for (int32_t i = 0; i < list->Count(); ++i) {
    raster::TPEResourceItem* item = list->Items(i);
    if (item->Type != raster::kResourceTypeGroupIcon) continue;
    auto icon = core::New<core::TMemoryStream>();
    try {
      if (!raster::ExtractIconGroup(stream.Get(), icon.Get(), item)) continue;
    } catch (const core::EStreamError&) {
      continue;  // a rebuilt file beyond what memory streams hold
    }
    icon->SetPosition(0);
    auto file = core::New<raster::TIcoFile>(icon.Get(), false, u"group.ico");
    file->GetBestImage(32, 32, false);
  }
  return 0;
}
