// The readers of vector art and effect descriptions on untrusted text: SVG
// path data (style files), "PresetedMask:" names (project files), contour
// point lists (streams) and icon descriptions (INI). Parsing must stay in
// bounds and never raise; a parsed path is painted into a small bitmap, and a
// parsed mask name must ask for a bounded size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/stream.h"
#include "graphics/raster/mask_generator.h"
#include "graphics/raster/svg_path.h"
#include "graphics/raster/tone_curves.h"
#include "graphics/raster/vector_icon.h"
#include "ini/ini_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  const core::UString text(bytes.begin(), bytes.end());

  for (bool chained : {false, true}) {
    raster::TPath path;
    const int32_t stop = raster::ParseSvgPath(text, path, chained);
    if (stop < 0 || size_t(stop) > text.size() + 1 || path.Count > int32_t(text.size())) std::abort();
  }
  core::TRef<raster::TDirectBitmap> canvas =
      core::New<raster::TDirectBitmap>(24, 16, raster::pfA8R8G8B8.Get());
  raster::DrawPathTextFit(canvas.Get(), text, {2, 1, 22, 15}, 0xFF808080, true);

  raster::TMaskParams mask{};
  raster::NameToMaskParams(text, mask);
  if (mask.Width > raster::kMaxMaskSide || mask.Height > raster::kMaxMaskSide) std::abort();

  raster::TCurvesData curve;
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(bytes);
  curve.LoadFromStream(stream.Get());

  core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  ini->LoadFromBytes(core::TByteString::FromString(bytes));
  curve.LoadFromIni(ini.Get(), u"");
  core::TRef<raster::TVectorIcon> icon = core::New<raster::TVectorIcon>();
  if (ini->SectionCount() > 0 && ini->GetSection(0)->GetFirstObject()) {
    if (icon->LoadFromIni(ini->GetSection(0)->GetFirstObject())) icon->Draw(16, 16, 0xFF000000, 90);
  }
  return 0;
}
