// The colour transforms of pictures through Little CMS 2, and the display's
// colour profile.
//
// At start (codec_units.h) this unit installs into the raster layer's hooks:
//   - the transform factory: (source, target profile) -> a new
//     TICCColorTransform (both profiles asserted);
//   - the display-profile hook: the file of the display's ICC profile.
//
// Threads: a transform works on the bitmap it is given and holds no shared
// state; any number may run at once. The colour folder is found once, on
// first use (the first use happens on the GUI thread during start-up).
#pragma once

#include <cstdint>

#include "core/byte_dyn_array.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_profile.h"

namespace codecs {

class TICCColorTransform : public raster::TColorTransform {
 public:
  using raster::TColorTransform::TColorTransform;
  // Converts the whole bitmap in place from Source's to Target's ICC bytes
  // (perceptual intent; "R8G8B8" as blue, green, red, "A8R8G8B8" as blue,
  // green, red, alpha with alpha untouched). False when no transform results:
  // no ICC bytes on either side, an unreadable profile, another pixel format
  // or bitmap class.
  bool TransformBitmap(raster::TBitmap* Bitmap) override;
};

// Converts Rect of Dest (right and bottom exclusive, cut to both bitmaps)
// from Source's pixels at SourcePos, from the SourceICC profile to the
// TargetICC profile, with the perceptual intent and the library's Flags (see
// raster::MakeTransformFlags). Both bitmaps must be TDirectBitmap or
// TSysBitmap of one format, "R8G8B8" or "A8R8G8B8" (alpha copied); Dest may
// be Source, also with the rectangle moved (the pixels read are those from
// before the call). False when either profile's bytes are empty or unreadable, the
// formats do not fit, or nothing is left of the rectangle.
bool TransformBitmapICC(raster::TBitmap* Dest, raster::TBitmap* Source, const core::TRect& Rect,
                        core::TPoint SourcePos, const core::TByteDynArray& TargetICC,
                        const core::TByteDynArray& SourceICC, uint32_t Flags);

// The factory installed into the raster layer's transform hook.
core::TRef<raster::TColorTransform> CreateICCColorTransform(raster::TColorProfile* Source,
                                                            raster::TColorProfile* Target);

// The folder of installed colour profiles, ending with '/': the user's
// ($XDG_DATA_HOME/icc, else ~/.local/share/icc) when it exists, else the
// system's /usr/share/color/icc/. Found once and remembered.
core::UString GetColorDirectory();
// True when Path names an existing file as passed, or when the colour folder
// joined with Path does (Path then becomes that file).
bool ResolveProfilePath(core::UString& Path);
// The file of the standard colour-space profile of Kind. This system has no
// such registry: always false (the built-in sRGB stands for it).
bool GetStandardProfilePath(int32_t Kind, core::UString& Path);
// The display-profile hook: kind 0 asks the display itself (the profile the
// desktop publishes, see platform/window/display_profile.h), then, like any
// other kind, the standard profile; false when neither exists.
bool DisplayProfilePath(core::UString& Path, int32_t Kind);

// Installs the factory and the display-profile hook (they stay for the life
// of the process).
void StartIccColorProfileUnit();

}  // namespace codecs
