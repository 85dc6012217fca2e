/*
 * Converts bitmap pixels from one ICC profile to another with Little CMS and finds profile files
 * on disk. TICCColorTransform and direct callers both end in TransformBitmapICC, which checks its
 * arguments, clips the rectangle, builds a transform for that one call and runs it row by row.
 * Profile names pass through ResolveProfilePath, which tries the name as given and then the colour
 * folder. StartIccColorProfileUnit has to run before the raster layer can reach the factory or the
 * display lookup through its hooks.
 */
#include "graphics/codecs/icc_color_profile.h"

#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/window/display_profile.h"

namespace codecs {
namespace {

// Row Y of a bitmap whose rows this unit can reach, else nil.
uint8_t* BitmapRowOf(raster::TBitmap* Bitmap, int32_t Y) {
  // The run-time class is tested before each cast because the two classes reach their rows through
  // different methods.
  const raster::TBitmapClass* type = Bitmap->ClassType();
  if (type->InheritsFrom(raster::TDirectBitmap::StaticClass()))
    return static_cast<raster::TDirectBitmap*>(Bitmap)->Lines8(Y);
  if (type->InheritsFrom(raster::TSysBitmap::StaticClass()))
    return static_cast<raster::TSysBitmap*>(Bitmap)->ScanLines8(Y);
  return nullptr;
}

// Must accept the same classes as BitmapRowOf: the row loop of TransformBitmapICC adds offsets to
// that pointer without testing it for nil.
bool HasRows(raster::TBitmap* Bitmap) {
  const raster::TBitmapClass* type = Bitmap->ClassType();
  return type->InheritsFrom(raster::TDirectBitmap::StaticClass()) ||
         type->InheritsFrom(raster::TSysBitmap::StaticClass());
}

// The library's pixel type of a format this unit converts, or 0.
uint32_t LcmsPixelType(raster::TPixelFormat* Format) {
  // Formats are matched by object identity. Their names run from the high byte down while the
  // library names the order in memory, so R8G8B8 pairs with BGR.
  if (Format == raster::pfR8G8B8.Get()) return TYPE_BGR_8;
  if (Format == raster::pfA8R8G8B8.Get()) return TYPE_BGRA_8;
  return 0;
}

core::UString FindColorDirectory() {
  core::UString user;
  // Only an absolute path counts, so an unset, empty or relative XDG_DATA_HOME falls through to
  // HOME. An absolute one settles the choice: if its icc folder does not exist, the system folder
  // is next, not HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    user = core::UTF8ToUTF16(data) + u"/icc/";
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    user = core::UTF8ToUTF16(home) + u"/.local/share/icc/";
  if (!user.empty() && os::DirectoryExists(user)) return user;
  return u"/usr/share/color/icc/";
}

}  // namespace

bool TransformBitmapICC(raster::TBitmap* Dest, raster::TBitmap* Source, const core::TRect& Rect,
                        core::TPoint SourcePos, const core::TByteDynArray& TargetICC,
                        const core::TByteDynArray& SourceICC, uint32_t Flags) {
  if (!Dest || !Source || TargetICC.Length() == 0 || SourceICC.Length() == 0) return false;
  const uint32_t type = LcmsPixelType(Source->PixelFormat());
  // Equal formats let the one library type describe both the input and the output rows.
  if (type == 0 || Dest->PixelFormat() != Source->PixelFormat() || !HasRows(Dest) || !HasRows(Source))
    return false;
  int32_t dx = Rect.Left, dy = Rect.Top, w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  int32_t sx = SourcePos.X, sy = SourcePos.Y;
  // Cuts position, size and source offset together, so the row loop below needs no bounds tests.
  if (!raster::ClipBlitRect(dx, dy, w, h, sx, sy, Dest->Size(), Source->Size())) return false;

  cmsHPROFILE input = cmsOpenProfileFromMem(SourceICC.Data(), uint32_t(SourceICC.Length()));
  cmsHPROFILE output = cmsOpenProfileFromMem(TargetICC.Data(), uint32_t(TargetICC.Length()));
  // The alpha of 32-bit pixels goes along unchanged.
  const uint32_t flags = type == TYPE_BGRA_8 ? Flags | cmsFLAGS_COPY_ALPHA : Flags;
  cmsHTRANSFORM transform =
      input && output ? cmsCreateTransform(input, type, output, type, INTENT_PERCEPTUAL, flags) : nullptr;
  // A finished transform no longer needs its profiles. Closing them before the test below also
  // releases the one that did open when the other failed.
  if (input) cmsCloseProfile(input);
  if (output) cmsCloseProfile(output);
  if (!transform) return false;
  const int32_t bytes = Source->PixelFormat()->BytesPerPixel();
  // A rectangle moved within one bitmap: each row goes through a buffer (the
  // row may overlap itself), and the rows run from the end the copy moves
  // towards, so that no source row is read after it was written.
  const bool moved = Dest == Source && (dx != sx || dy != sy);
  std::vector<uint8_t> row(moved ? size_t(w) * size_t(bytes) : 0);
  for (int32_t i = 0; i < h; ++i) {
    // With sy = 0, dy = 1 and h = 3, y runs 2, 1, 0: source row 2 is read before row 1 is written
    // over it.
    const int32_t y = moved && sy < dy ? h - 1 - i : i;
    uint8_t* target = BitmapRowOf(Dest, dy + y) + size_t(dx) * bytes;
    cmsDoTransform(transform, BitmapRowOf(Source, sy + y) + size_t(sx) * bytes, moved ? row.data() : target,
                   uint32_t(w));
    if (moved) std::memcpy(target, row.data(), row.size());
  }
  cmsDeleteTransform(transform);
  return true;
}

bool TICCColorTransform::TransformBitmap(raster::TBitmap* Bitmap) {
  if (!Bitmap) return false;
  // Source and destination are the same bitmap at the same position, so nothing counts as moved
  // and each row is converted directly onto itself.
  return TransformBitmapICC(Bitmap, Bitmap, core::TRect{0, 0, Bitmap->Width(), Bitmap->Height()}, {},
                            Target()->Data, Source()->Data, 0);
}

core::TRef<raster::TColorTransform> CreateICCColorTransform(raster::TColorProfile* Source,
                                                            raster::TColorProfile* Target) {
  XYL_ASSERT(Source && Target, "TICCColorTransform - Profile is nil");
  return core::New<TICCColorTransform>(Source, Target);
}

core::UString GetColorDirectory() {
  // Initialised by the first call, even if several threads arrive together. A user folder created
  // later is not noticed until the process restarts.
  static const core::UString folder = FindColorDirectory();
  return folder;
}

bool ResolveProfilePath(core::UString& Path) {
  if (Path.empty()) return false;
  // The name as given wins, so a relative one found from the working directory hides a file of
  // that name in the colour folder.
  if (os::FileExists(Path)) return true;
  // Only a relative name is looked for in the colour folder.
  if (Path[0] == u'/' || Path[0] == u'\\') return false;
  const core::UString joined = os::JoinPath(GetColorDirectory(), Path);
  if (!os::FileExists(joined)) return false;
  Path = joined;
  return true;
}

bool GetStandardProfilePath(int32_t, core::UString&) { return false; }

bool DisplayProfilePath(core::UString& Path, int32_t Kind) {
  if (Kind == 0) {
    // Resolved in a local, so the caller's Path changes only on success. An empty name from the
    // display is refused by ResolveProfilePath and falls through to the standard profile.
    core::UString display = core::UTF8ToUTF16(platform::DisplayProfileFile());
    if (ResolveProfilePath(display)) {
      Path = display;
      return true;
    }
  }
  core::UString standard;
  if (GetStandardProfilePath(Kind, standard) && ResolveProfilePath(standard)) {
    Path = standard;
    return true;
  }
  return false;
}

void StartIccColorProfileUnit() {
  raster::SetColorTransformHook(&CreateICCColorTransform);
  raster::SetDisplayProfileHook(&DisplayProfilePath);
}

}  // namespace codecs
