/*
 * Turns icon locations, meaning a file with an optional ",index", into images, and asks a
 * replaceable process-wide TIconUtils object for the icons of files and folders.
 * LoadIconAtLocation reads the file where it exists; for the two system libraries it falls back on
 * BuiltInIconImage, which uses a theme image or draws a shape itself. The image functions answer
 * null when they have nothing, and callers use that to try the next source. Images can come back
 * in another size than asked; ResampleIconImage makes the size exact.
 */
#include "gui/core/icon_utils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

#include "core/case_folding.h"
#include "core/hook_registry.h"
#include "graphics/codecs/picture_loaders.h"
#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/ico_file.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/icon_theme.h"
#include "gui/core/screen.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"

namespace gui {

// Where the library is missing, LoadIconAtLocation takes this as id 4, which the table below maps
// to the theme's "folder".
const char16_t* const kStandardFolderIconLocation = u"%SystemRoot%\\system32\\imageres.dll,-4";

namespace {

// Both are compared with the location as written, before the variable is expanded, and letter for
// letter.
constexpr char16_t kImageres[] = u"%SystemRoot%\\system32\\imageres.dll";
constexpr char16_t kShell32[] = u"%SystemRoot%\\system32\\shell32.dll";
constexpr int64_t kMaxIconFileBytes = 8 << 20;
constexpr int32_t kMaxPictureSide = 1024;

// --- Built-in images ---------------------------------------------------------------

// Theme icons standing for the system library's icons (by resource id).
struct TBuiltInName {
  int32_t Id;
  const char* Name;
};
// The order matters for ImageresIdOfShellId, which answers the first entry that fits.
constexpr TBuiltInName kImageresNames[] = {
    {2, "text-x-generic"},          {3, "folder"},          {4, "folder"},
    {15, "application-x-executable"}, {30, "drive-optical"}, {32, "drive-harddisk"},
    {33, "folder-remote"},          {34, "drive-harddisk"}, {35, "drive-removable-media"},
    {36, "drive-harddisk"},         {75, "drive-harddisk"}, {143, "folder-remote"},
};

const char* ImageresThemeName(int32_t Id) {
  for (const auto& entry : kImageresNames)
    if (entry.Id == Id) return entry.Name;
  return nullptr;
}

// The shell library's ids through the same table: an id stands for the first
// system-library id mapped onto it; 0 for none.
int32_t ImageresIdOfShellId(int32_t Id) {
  for (const auto& entry : kImageresNames)
    if (raster::MapImageresIndex(entry.Id) == Id) return entry.Id;
  return 0;
}

// The message icons, drawn: 98 error, 84 warning, 99 question, 81 information;
// and the plain file, folder and drive drawn where the icon theme lacks its
// image, so that files, folders and drives keep an icon without a theme.
enum class TDialogShape { Error, Warning, Question, Information, Document, Folder, Drive };

// The drawn stand-in of a theme icon of kImageresNames.
TDialogShape FallbackShapeOf(const char* ThemeName) {
  // "folder-remote" gives a folder and "drive-optical" a drive; the remaining names, programs
  // included, give the plain page.
  const std::string_view name = ThemeName;
  if (name.starts_with("folder")) return TDialogShape::Folder;
  if (name.starts_with("drive")) return TDialogShape::Drive;
  return TDialogShape::Document;
}

// Shape is set only when the answer is true.
bool DialogShapeOf(int32_t Id, TDialogShape& Shape) {
  switch (Id) {
    case 98:
      Shape = TDialogShape::Error;
      return true;
    case 84:
      Shape = TDialogShape::Warning;
      return true;
    case 99:
      Shape = TDialogShape::Question;
      return true;
    case 81:
      Shape = TDialogShape::Information;
      return true;
    default:
      return false;
  }
}

// Distance from (X, Y) to the segment from A to B: the point is projected on the line and t is
// clamped to the ends. With A equal to B the length is 0 and t stays 0, giving the distance to a
// point; ShapeAt draws its round dots that way.
float SegmentDistance(float X, float Y, float AX, float AY, float BX, float BY) {
  const float dx = BX - AX, dy = BY - AY;
  const float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? ((X - AX) * dx + (Y - AY) * dy) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  const float px = AX + t * dx - X, py = AY + t * dy - Y;
  return std::sqrt(px * px + py * py);
}

// Background (0) or the sign on it (1) or outside (-1) at a point of the unit square.
int ShapeAt(TDialogShape Shape, float X, float Y) {
  // Y grows downwards, as the rows of the bitmap do. cx and cy are measured from the centre.
  const float cx = X - 0.5f, cy = Y - 0.5f;
  auto within = [&](float X0, float Y0, float X1, float Y1) { return X >= X0 && X <= X1 && Y >= Y0 && Y <= Y1; };
  switch (Shape) {
    case TDialogShape::Document: {
      // A page with its top right corner folded, a border and lines of text.
      if (!within(0.2f, 0.08f, 0.8f, 0.92f) || (X - 0.62f) > (Y - 0.08f)) return -1;
      // The corner is cut along the line from (0.62, 0.08) to (0.8, 0.26): at (0.75, 0.1) 0.13
      // exceeds 0.02, so the point is outside. The border follows the page's edges, that line and
      // the two sides of the fold.
      const bool border = !within(0.24f, 0.12f, 0.76f, 0.88f) || std::fabs((X - 0.62f) - (Y - 0.08f)) < 0.04f ||
                          (within(0.62f, 0.08f, 0.66f, 0.30f) || within(0.62f, 0.26f, 0.8f, 0.30f));
      // Stripes 0.04 high, repeated every 0.1 from 0.4 downwards.
      const bool text = within(0.3f, 0.4f, 0.7f, 0.8f) && std::fmod(Y - 0.4f, 0.1f) < 0.04f;
      return border || text ? 1 : 0;
    }
    case TDialogShape::Folder: {
      // A tab on the left above the body; the body's top edge darker.
      if (!within(0.08f, 0.28f, 0.92f, 0.86f) && !within(0.08f, 0.16f, 0.46f, 0.3f)) return -1;
      return within(0.08f, 0.28f, 0.92f, 0.34f) ? 1 : 0;
    }
    case TDialogShape::Drive:
      // A flat box with a light at the front.
      if (!within(0.1f, 0.34f, 0.9f, 0.72f)) return -1;
      return SegmentDistance(X, Y, 0.76f, 0.6f, 0.76f, 0.6f) < 0.045f ? 1 : 0;
    default:
      break;
  }
  bool inside;
  // The warning's half width grows by 0.55 per unit of height, to about 0.46 at the base; the
  // other signs stand on a disc of radius 0.46, so both fill about the same width.
  if (Shape == TDialogShape::Warning) {
    // A triangle with its apex at the top.
    inside = Y <= 0.92f && Y >= 0.08f && std::fabs(cx) <= (Y - 0.08f) * 0.55f;
  } else {
    inside = cx * cx + cy * cy <= 0.46f * 0.46f;
  }
  if (!inside) return -1;
  // Reached only by points on the background, so a sign cannot stick out of its disc or triangle.
  bool sign = false;
  switch (Shape) {
    case TDialogShape::Error:
      sign = SegmentDistance(X, Y, 0.32f, 0.32f, 0.68f, 0.68f) < 0.065f ||
             SegmentDistance(X, Y, 0.68f, 0.32f, 0.32f, 0.68f) < 0.065f;
      break;
    case TDialogShape::Warning:
      sign = SegmentDistance(X, Y, 0.5f, 0.38f, 0.5f, 0.66f) < 0.055f ||
             SegmentDistance(X, Y, 0.5f, 0.78f, 0.5f, 0.78f) < 0.06f;
      break;
    case TDialogShape::Information:
      sign = SegmentDistance(X, Y, 0.5f, 0.45f, 0.5f, 0.74f) < 0.06f ||
             SegmentDistance(X, Y, 0.5f, 0.29f, 0.5f, 0.29f) < 0.065f;
      break;
    case TDialogShape::Question: {
      // The hook of the question mark is a ring of radius 0.14 around (0.5, 0.38) with its lower
      // left quarter left open; a short slanted stroke and a dot complete it.
      const float ax = X - 0.5f, ay = Y - 0.38f;
      const float r = std::sqrt(ax * ax + ay * ay);
      const bool arc = std::fabs(r - 0.14f) < 0.055f && (ay < 0 || ax > 0.02f);
      sign = arc || SegmentDistance(X, Y, 0.56f, 0.50f, 0.5f, 0.6f) < 0.055f ||
             SegmentDistance(X, Y, 0.5f, 0.75f, 0.5f, 0.75f) < 0.06f;
      break;
    }
    default:
      break;
  }
  return sign ? 1 : 0;
}

// Draws at exactly Size by Size, testing 16 points in each pixel with ShapeAt so that the edges
// come out smooth. Null when the bitmap cannot be made.
core::TRef<raster::TImage> DrawDialogIcon(TDialogShape Shape, int32_t Size) {
  core::TRef<raster::TDirectBitmap> bitmap =
      raster::TDirectBitmap::TryCreate(Size, Size, raster::pfA8R8G8B8.Get());
  if (!bitmap) return nullptr;
  // The error icon's colours; the other shapes replace one or both.
  uint32_t background = 0xD32F2F, sign = 0xFFFFFF;
  switch (Shape) {
    case TDialogShape::Error:
      break;
    case TDialogShape::Warning:
      background = 0xF5B800;
      sign = 0x202020;
      break;
    case TDialogShape::Document:
      background = 0xF7F7F7;
      sign = 0x8A8A8A;
      break;
    case TDialogShape::Folder:
      background = 0xE9B54E;
      sign = 0xB8842A;
      break;
    case TDialogShape::Drive:
      background = 0x9A9EA3;
      sign = 0x4CAF50;
      break;
    default:
      background = 0x2F6FD3;
      break;
  }
  constexpr int kSub = 4;  // samples per side of a pixel
  for (int32_t y = 0; y < Size; ++y) {
    uint32_t* row = bitmap->Lines32(y);
    for (int32_t x = 0; x < Size; ++x) {
      int back = 0, front = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          // The middle of the sample's cell, scaled to the unit square: at Size 16 the first
          // sample lies at 0.125 / 16.
          const int at = ShapeAt(Shape, (float(x) + (float(sx) + 0.5f) / kSub) / float(Size),
                                 (float(y) + (float(sy) + 0.5f) / kSub) / float(Size));
          back += at == 0;
          front += at == 1;
        }
      const int covered = back + front;
      if (!covered) {
        row[x] = 0;
        continue;
      }
      uint32_t pixel = 0;
      // Each colour channel is averaged over the covered samples only, with half the divisor added
      // to round. Counting the uncovered ones would darken the edge, whose fading is left to
      // alpha.
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t b = (background >> shift) & 255, f = (sign >> shift) & 255;
        pixel |= ((b * uint32_t(back) + f * uint32_t(front) + uint32_t(covered) / 2) / uint32_t(covered)) << shift;
      }
      // The covered share of the 16 samples, rounded: 8 covered give (2040 + 8) / 16 = 128.
      const uint32_t alpha = (255u * uint32_t(covered) + kSub * kSub / 2) / (kSub * kSub);
      row[x] = pixel | (alpha << 24);
    }
  }
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"dialog icon");
}

// --- Loading ------------------------------------------------------------------------

bool SmallEnoughFile(const core::UString& Path) {
  // False as well for a missing file and for anything that is not a regular file; a file of
  // exactly the cap passes.
  struct stat st {};
  return ::stat(os::ToNativePath(Path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxIconFileBytes;
}

// A picture file, refused when its header claims more than the cap.
core::TRef<raster::TImage> LoadPicture(const core::UString& Path) {
  if (!SmallEnoughFile(Path)) return nullptr;
  // The header is asked first so that an oversized picture is not decoded at all; the decoded
  // bitmap is then measured again, as it need not agree with the header.
  uint16_t width = 0, height = 0;
  codecs::GetImageFileSize(Path, width, height);
  if (width > kMaxPictureSide || height > kMaxPictureSide) return nullptr;
  core::TRef<raster::TImage> image = raster::LoadImageFile(Path);
  if (!image) return nullptr;
  const raster::TBitmap* bitmap = image->GetBitmap();
  if (!bitmap || bitmap->Width() > kMaxPictureSide || bitmap->Height() > kMaxPictureSide) return nullptr;
  return image;
}

// Reads an optional minus and one to nine digits, so the value always fits 32 bits. "-4" gives -4;
// an empty text, a lone minus or any other character gives 0 with IsNumber false, which tells it
// from a real 0.
int32_t ParseIndex(const core::UString& Text, bool& IsNumber) {
  IsNumber = false;
  size_t i = 0;
  const bool negative = !Text.empty() && Text[0] == u'-';
  if (negative) i = 1;
  if (i >= Text.size() || Text.size() - i > 9) return 0;
  int32_t n = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') return 0;
    n = n * 10 + (Text[i] - u'0');
  }
  IsNumber = true;
  return negative ? -n : n;
}

// Null both when no theme has the name and when its file does not load; BuiltInIconImage then
// draws instead.
core::TRef<raster::TImage> ThemeImage(const char* Name, int32_t Size) {
  const core::UString path = FindThemeIcon(Name, Size);
  return path.empty() ? nullptr : LoadPicture(path);
}

}  // namespace

// The message icons are always drawn and never looked up in the theme. Drawn images have exactly
// Size, while a theme image has whatever size was nearest.
core::TRef<raster::TImage> BuiltInIconImage(int32_t ResourceId, int32_t Size) {
  if (Size < 1 || Size > kMaxPictureSide) return nullptr;
  TDialogShape shape;
  if (DialogShapeOf(ResourceId, shape)) return DrawDialogIcon(shape, Size);
  const char* name = ImageresThemeName(ResourceId);
  if (!name) return nullptr;
  if (core::TRef<raster::TImage> image = ThemeImage(name, Size)) return image;
  return DrawDialogIcon(FallbackShapeOf(name), Size);
}

// The image may differ from Width and Height, and theme and built-in images are chosen by the
// larger of the two.
core::TRef<raster::TImage> LoadIconAtLocation(const core::UString& Location, int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1 || Location.empty() || Location.find(u'\0') != core::UString::npos) return nullptr;
  const int32_t size = std::max(Width, Height);
  core::UString file = Location;
  int32_t index = 0;
  bool hasIndex = false;
  // Only a number after the last comma is an index. In "a,b.png" the text after the comma is no
  // number, so the whole location stays the file name.
  if (const size_t comma = Location.rfind(u','); comma != core::UString::npos) {
    bool isNumber = false;
    const int32_t n = ParseIndex(Location.substr(comma + 1), isNumber);
    if (isNumber) {
      file = Location.substr(0, comma);
      index = n;
      hasIndex = true;
    }
  }
  const core::UString expanded = os::ExpandPath(file);
  if (expanded.empty() || !os::FileExists(expanded)) {
    // The system library's icons where it is missing: built in, else the
    // shell library's equivalent.
    if (file == kImageres) {
      // The sign is dropped: ",-4" and ",4" mean the same id here.
      const int32_t id = index < 0 ? -index : index;
      if (core::TRef<raster::TImage> image = BuiltInIconImage(id, size)) return image;
      // This goes one level deep at most: the shell library is either read from its file or
      // handled by the branch below, which does not call back.
      return LoadIconAtLocation(core::UString(kShell32) + u",-" +
                                    core::UTF8ToUTF16(std::to_string(raster::MapImageresIndex(id))),
                                Width, Height);
    }
    if (file == kShell32) {
      const int32_t id = ImageresIdOfShellId(index < 0 ? -index : index);
      return id ? BuiltInIconImage(id, size) : nullptr;
    }
    return nullptr;
  }
  if (!SmallEnoughFile(expanded)) return nullptr;
  const core::UString ext = os::ExtractFileExt(expanded);
  // An icon file named with an index is left to the next branch, which passes the index on.
  if (raster::IsIconFileName(ext) && !hasIndex) return raster::LoadIconImage(expanded, Width, Height, false);
  if (hasIndex || IsExecutableName(expanded) || IsLibraryName(expanded)) {
    // A program named alone shows its main icon, else its first icon group.
    if (!hasIndex)
      if (core::TRef<raster::TImage> image = raster::LoadIconImage(expanded, Width, Height, false)) return image;
    // The index is put back behind the expanded path; without one in the location it is 0, the
    // first group.
    return raster::LoadIconImage(expanded + u"," + core::UTF8ToUTF16(std::to_string(index)), Width, Height, false);
  }
  // A theme image is taken at the theme's size nearest to the one asked.
  const std::string themeName = ThemeIconNameOf(expanded);
  // A location naming a theme's 16 pixel "folder.png" thus gives the 48 pixel one when 48 is
  // asked. If that does not load, the named file itself is used.
  if (!themeName.empty()) {
    const core::UString sized = FindThemeIcon(themeName, size);
    if (!sized.empty())
      if (core::TRef<raster::TImage> image = LoadPicture(sized)) return image;
  }
  return LoadPicture(expanded);
}

// Image must not be null. When the size already fits, the result is Image itself with another
// reference and not a copy, so changing one changes both.
core::TRef<raster::TImage> ResampleIconImage(raster::TImage* Image, int32_t Width, int32_t Height) {
  raster::TDirectBitmap* source = Image->GetDirectBitmap();
  if (!source) return nullptr;
  if (source->Width() == Width && source->Height() == Height) return core::TRef<raster::TImage>(Image);
  core::TRef<raster::TDirectBitmap> dest = raster::TDirectBitmap::TryCreate(Width, Height, source->PixelFormat());
  if (!dest || !raster::ResampleBitmap(dest.Get(), source)) return nullptr;
  return raster::CreateImageFromBitmap(dest.Detach(), true, u"icon");
}

core::TRef<raster::TImage> LoadIconBitmap(const core::UString& Location, bool Large) {
  const int32_t size = Large ? 32 : 16;
  core::TRef<raster::TImage> image = LoadIconAtLocation(Location, size, size);
  return image ? ResampleIconImage(image.Get(), size, size) : nullptr;
}

// --- The icon utilities object ----------------------------------------------------------

void TIconUtils::GetDialogIconLocation(core::UString& Location, TDlgIconType) { Location.clear(); }

void TIconUtils::GetPathIconLocation(core::UString& Location, const core::UString& Path) {
  GetFileIconLocation(Location, Path);
}

// Asks GetFolderInfo and drops the display name.
bool TIconUtils::GetFolderIconLocation(const core::UString& Path, core::UString& Location) {
  core::UString scratch;
  return GetFolderInfo(Path, Location, scratch);
}

// The plain object knows no folder: it clears both results, so that no earlier text is left in
// them, and answers false.
bool TIconUtils::GetFolderInfo(const core::UString&, core::UString& Location, core::UString& DisplayName) {
  Location.clear();
  DisplayName.clear();
  return false;
}

void TIconUtils::GetFileIconLocation(core::UString& Location, const core::UString&) { Location.clear(); }

core::TRef<raster::TImage> TIconUtils::GetIconImage(const core::UString&, int32_t, int32_t) { return nullptr; }

namespace {

struct TIconUtilsSlot {
  std::mutex Lock;
  core::TRef<TIconUtils> Utils;
  // Used only when Utils is empty at the time GetIconUtils is called.
  TIconUtilsFactory Factory = nullptr;
};

TIconUtilsSlot& Slot() {
  static TIconUtilsSlot* slot = new TIconUtilsSlot;  // never freed: asked until the very end
  return *slot;
}

}  // namespace

// The pointer is borrowed: the slot holds the reference, and SetIconUtils may release the object.
TIconUtils* GetIconUtils() {
  TIconUtilsSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.Lock);
  // The factory runs under the slot's lock, which is not recursive, so it must not call
  // GetIconUtils, SetIconUtils or SetIconUtilsFactory.
  if (!slot.Utils) slot.Utils = slot.Factory ? slot.Factory() : core::New<TIconUtils>();
  return slot.Utils.Get();
}

XYL_DECLARE_HOOK(g_IconUtilsFactoryHook, "gui::SetIconUtilsFactory");
// An object already made stays in use. For a new factory to take effect after that, SetIconUtils
// has to clear the slot with null.
void SetIconUtilsFactory(TIconUtilsFactory Factory) {
  if (Factory) g_IconUtilsFactoryHook.MarkInstalled();
  TIconUtilsSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.Lock);
  slot.Factory = Factory;
}

void SetIconUtils(core::TRef<TIconUtils> Utils) {
  // Declared outside the locked block so that the old object is released after the lock is let go;
  // its destruction may then use the slot without blocking on itself.
  core::TRef<TIconUtils> old;
  {
    TIconUtilsSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.Lock);
    old = std::move(slot.Utils);
    slot.Utils = std::move(Utils);
  }
}

bool GetShellFileInfo(core::UString& Location, const core::UString& Path) {
  return GetIconUtils()->GetFolderIconLocation(Path, Location);
}

core::TRef<raster::TImage> GetFileIconBitmap(const core::UString& Path, bool ExactSize, int32_t Width,
                                             int32_t Height) {
  if (Path.empty()) return nullptr;
  // 32 pixels at 96 dots per inch, scaled to the screen: at 144 it is 32 * 144 / 96 = 48. A height
  // not given follows the width.
  if (Width <= 0) Width = 32 * GetScreen()->GetPixelsPerInch().X / 96;
  if (Height <= 0) Height = Width;
  if (Width <= 0 || Height <= 0 || Width > kMaxPictureSide || Height > kMaxPictureSide) return nullptr;
  core::TRef<raster::TImage> image = GetIconUtils()->GetIconImage(Path, Width, Height);
  // Without ExactSize the image is passed on in the size the icon object chose.
  if (!image || !ExactSize) return image;
  return ResampleIconImage(image.Get(), Width, Height);
}

bool IsExecutableName(const core::UString& Name) {
  const core::UString ext = os::ExtractFileExt(Name);
  return core::SameText(ext, u".exe") || core::SameText(ext, u".scr");
}

bool IsLibraryName(const core::UString& Name) { return core::SameText(os::ExtractFileExt(Name), u".dll"); }

// A program is taken to have icons by its extension alone, without opening it. For other names,
// libraries included, the answer is whether the icon object finds a location, which the plain one
// never does.
bool HasIconResources(const core::UString& Name) {
  if (IsExecutableName(Name)) return true;
  core::UString location;
  return GetShellFileInfo(location, Name);
}

}  // namespace gui
