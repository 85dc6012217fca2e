// Any bytes given as a folder's desktop.ini end in an icon location and a
// display name, and any bytes given as a program end in its strings or
// False; never a crash, a hang or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/stream.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/win_icon_utils.h"
#include "ini/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  auto stream = core::New<core::TStringStream>(std::string(reinterpret_cast<const char*>(Data), Size));
  core::UString text;
  for (uint32_t id : {0u, 1u, 5u, 15u, 16u, 21790u, 65535u}) gui::ReadPEStringResource(stream.Get(), id, text);
  if (Size <= size_t(gui::kMaxFolderInfoFile)) {
    // Loaded as folder description files are, by their encoding mark.
    auto text = core::New<core::TStringStream>(std::string(reinterpret_cast<const char*>(Data), Size));
    auto ini = core::New<ini::TIniFile>();
    if (ini->LoadFromStream(text.Get())) {
      gui::IconFromDesktopIni(ini.Get());
      gui::GetLocalizedFolderName(ini.Get());
    }
  }
  return 0;
}
