// Outside bytes as an ICC profile, through everything that reads one: the
// header checks, the sRGB test, the checked load's transform test, the
// description, and, for a profile that passes, a picture transform and the
// single-colour lattice. None may crash, read outside its buffers, reach an
// assertion or loop without end; bad data only gives nil, false or empty.
#include <cstddef>
#include <cstdint>
#include <span>

#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/color_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  codecs::EnsureCodecUnits();
  const std::span<const uint8_t> bytes(Data, Size);
  raster::IsWellFormedProfileData(bytes);
  const core::TByteDynArray array(Data, int32_t(Size));
  core::TRef<raster::TColorProfile> profile = raster::CreateColorProfile(array, u"fuzz.icc");
  raster::GetProfileDescription(array);
  if (!profile || !raster::IsUsableProfileData(bytes)) return 0;
  core::TRef<raster::TDirectBitmap> picture = core::New<raster::TDirectBitmap>(7, 3, raster::pfA8R8G8B8);
  codecs::CreateICCColorTransform(profile.Get(), raster::SRGBColorProfile())->TransformBitmap(picture.Get());
  raster::TFColor out;
  raster::TColorProfile::ConvertColor(profile.Get(), out, raster::TFColor{10, 200, 30});
  return 0;
}
