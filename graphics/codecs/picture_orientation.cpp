/*
 * Finds the orientation code of a picture and supplies the function that turns its pixels upright.
 * While a picture loads, ChooseUprightTransform asks GetImageOrientation, which tries the folder's
 * INI file first and the JPEG's EXIF data second, and UprightTransform maps the code to a level
 * fix-up. The fix-ups built here mirror rows in place and borrow the quarter and half turns from
 * the raster layer. Two atomic switches turn the sources on or off, and one mutex guards the INI
 * file. The raster layer uses none of this until StartPictureOrientationUnit has installed the
 * chooser.
 */
#include "graphics/codecs/picture_orientation.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_utils.h"
#include "graphics/codecs/jpeg_exif.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/folder_listing.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"

namespace codecs {

const char16_t kFolderInfoFileName[] = u"KorvaneFolderInfo2.ini";
const char16_t kOldFolderInfoFileName[] = u"KorvaneFolderInfo.ini";

namespace {

constexpr char16_t kRotationKey[] = u"RotationAngle";

std::atomic<bool> g_UseManualRotations{true};
std::atomic<bool> g_UseExif{true};
// Held while a folder information file is open, by readers and writers.
std::mutex g_FolderLock;

UString LowerExtension(const UString& FileName) {
  return core::UnicodeLowerCase(os::ExtractFileExt(FileName));
}

// --- Upright fix-ups ------------------------------------------------------------------

// Makes the level an owned TSysBitmap in "A8R8G8B8" (with alpha) or "R8G8B8",
// the formats the turning fix-ups leave, so it can be changed in place.
raster::TSysBitmap* OwnedUprightLevel(raster::TSysBitmapStore* Store, raster::TMipLevelData& Level) {
  // Formats are compared by pointer. A level that already is an owned bitmap of this very format
  // is returned as it is; anything else is converted and the copy takes its place in the level.
  raster::TPixelFormat* format =
      Level.Bitmap->PixelFormat()->HasAlpha() ? raster::pfA8R8G8B8.Get() : raster::pfR8G8B8.Get();
  auto* sys = dynamic_cast<raster::TSysBitmap*>(Level.Bitmap);
  if (sys && Level.Owned && sys->PixelFormat() == format) return sys;
  core::TRef<raster::TBitmap> copy =
      Level.Bitmap->CreateConverted(format, raster::TSysBitmap::StaticClass(), Store->Progress);
  XYL_ASSERT(copy, "");
  raster::ReplaceLevelBitmap(Store, Level, copy);
  return static_cast<raster::TSysBitmap*>(Level.Bitmap);
}

// Mirrors every row left to right, in place.
void MirrorRows(raster::TSysBitmap* Bitmap) {
  const int32_t w = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    // Only 4 and 3 bytes per pixel can occur, because OwnedUprightLevel leaves no other format.
    // Whole pixels are swapped, so the channel order inside each stays.
    if (Bitmap->BytesPerPixel() == 4) {
      uint32_t* row = Bitmap->ScanLines32(y);
      std::reverse(row, row + w);
    } else {
      raster::TFColor* row = Bitmap->ScanLines24(y);
      std::reverse(row, row + w);
    }
  }
}

void FixupMirror(raster::TSysBitmapStore* Store, raster::TMipLevelData& Level) {
  MirrorRows(OwnedUprightLevel(Store, Level));
}

// A turn of the raster layer followed by a mirror: the turns leave an owned
// bitmap in the upright formats.
template <raster::TLevelFixup raster::TOrientationFixups::*Turn>
void FixupTurnThenMirror(raster::TSysBitmapStore* Store, raster::TMipLevelData& Level) {
  // The turn is looked up when the fix-up runs. It is a template argument because a plain function
  // pointer cannot carry a captured turn.
  const raster::TLevelFixup turn = raster::GetOrientationFixups().*Turn;
  if (turn) turn(Store, Level);
  FixupMirror(Store, Level);
}

}  // namespace

void SetUseManualRotations(bool On) { g_UseManualRotations = On; }
bool UseManualRotations() { return g_UseManualRotations; }
void SetUseExifOrientation(bool On) { g_UseExif = On; }
bool UseExifOrientation() { return g_UseExif; }

void LoadOrientationSwitches(const ini::TIniFile& Settings) {
  SetUseManualRotations(Settings.ReadBool(u"Main", u"UseManualRotations", true));
  SetUseExifOrientation(Settings.ReadBool(u"Main", u"UseExif", true));
}

UString FolderRotationSection(const UString& FileName) {
  UString name = core::UnicodeLowerCase(os::ExtractLastPathElement(FileName));
  // Square brackets delimit section names in an INI file, so they may not appear inside one:
  // "Photo[1].JPG" becomes "photo<1>.jpg". Reader and writer both come through here, so an entry
  // is found under the name it was written with.
  std::replace(name.begin(), name.end(), u'[', u'<');
  std::replace(name.begin(), name.end(), u']', u'>');
  // Names here may hold control characters (a line break would split the
  // section line and write entries for other pictures), and the INI reader
  // drops blanks around a section name: such a name gets the entry that the
  // file can hold and read back.
  std::replace_if(
      name.begin(), name.end(), [](char16_t C) { return C < u' '; }, u'?');
  return core::TrimSpaces(name);
}

int32_t GetImageOrientation(const UString& FileName, int32_t& Raw) {
  int32_t code = 1;
  Raw = 1;
  if (FileName.empty()) return code;
  // An entry ends the search even when its number is not a usable code. A stored 1 overrides an
  // EXIF 6, and a stored 5 gives Raw 5 with the code left at 1.
  if (!ReadFolderRotation(FileName, Raw, code) && UseExifOrientation() && IsJpegFile(FileName)) {
    code = GetExifOrientation(FileName, Raw);
  }
  if (Raw < 1) Raw = 1;
  return code;
}

bool ReadFolderRotation(const UString& FileName, int32_t& Raw, int32_t& Code) {
  if (!UseManualRotations()) return false;
  const UString folder = os::ExtractParentPath(FileName, true);
  UString path = folder + kFolderInfoFileName;
  if (!os::FileExists(path)) {
    // The old file is consulted only when the newer one does not exist, not when the newer one
    // lacks the entry.
    path = folder + kOldFolderInfoFileName;
    if (!os::FileExists(path)) return false;
  }
  int32_t value = -1;
  {
    std::lock_guard<std::mutex> guard(g_FolderLock);
    auto file = core::New<ini::TIniFile>();
    if (!file->LoadFromFile(path)) return false;
    value = file->ReadInteger(FolderRotationSection(FileName), kRotationKey, -1);
  }
  if (value == -1) return false;
  Raw = value;
  if (value == 1 || value == 3 || value == 6 || value == 8) Code = value;
  return true;
}

bool WriteFolderRotation(const UString& FileName, int32_t Value) {
  if (!UseManualRotations() || !os::FileExists(FileName)) return false;
  const UString path = os::ExtractParentPath(FileName, true) + kFolderInfoFileName;
  // The lock spans load, change and save: two writers that both loaded the same state would
  // otherwise drop one of the entries.
  std::lock_guard<std::mutex> guard(g_FolderLock);
  auto file = core::New<ini::TIniFile>();
  file->LoadFromFile(path);  // a missing file is an empty document
  file->WriteInteger(FolderRotationSection(FileName), kRotationKey, Value);
  if (!file->SaveToFile(path)) return false;
  uint16_t attributes = 0;
  if (os::FileGetAttrQuiet(path, attributes) && !(attributes & os::FILE_ATTRIBUTE_HIDDEN))
    os::SetFileAttributesSafe(path, uint16_t(attributes | os::FILE_ATTRIBUTE_HIDDEN));
  return true;
}

int32_t GetExifOrientation(const UString& FileName, int32_t& Code) {
  Code = 1;
  TExif exif;
  try {
    exif.LoadFromFile(FileName);
  } catch (const core::TCommonException&) {
    // A picture whose EXIF data cannot be read is shown as stored.
    return Code;
  }
  if (exif.Orientation >= 2 && exif.Orientation <= 8) Code = exif.Orientation;
  return Code;
}

bool IsJpegExtension(const UString& Extension) {
  return Extension == u".jpg" || Extension == u".jpe" || Extension == u".jpeg" || Extension == u".jfif";
}

bool IsJpegFile(const UString& FileName) { return IsJpegExtension(LowerExtension(FileName)); }

bool IsTurnableFile(const UString& FileName) {
  const UString extension = LowerExtension(FileName);
  return IsJpegExtension(extension) || extension == u".gif" || extension == u".bmp" || extension == u".dib";
}

raster::TLevelFixup TRotationCallbackClass::UprightTransform(int32_t Code) {
  const raster::TOrientationFixups turns = raster::GetOrientationFixups();
  // A 2 by 2 picture with rows ab and cd shows the pairs. For code 5 the clockwise turn gives ca,
  // db and the mirror ac, bd, which is the picture flipped across its main diagonal. For code 4
  // the half turn gives dc, ba and the mirror cd, ab, top and bottom exchanged.
  switch (Code) {
    case 2:
      return &FixupMirror;
    case 3:
      return turns.Rotate180;
    case 4:
      return &FixupTurnThenMirror<&raster::TOrientationFixups::Rotate180>;
    case 5:
      return &FixupTurnThenMirror<&raster::TOrientationFixups::RotateClockwise>;
    case 6:
      return turns.RotateClockwise;
    case 7:
      return &FixupTurnThenMirror<&raster::TOrientationFixups::RotateCounterClockwise>;
    case 8:
      return turns.RotateCounterClockwise;
    default:
      return nullptr;
  }
}

raster::TLevelFixup TRotationCallbackClass::ChooseUprightTransform(raster::TImageParams& Params) {
  int32_t raw = 1;
  const int32_t code = GetImageOrientation(Params.Name, raw);
  const raster::TLevelFixup fixup = UprightTransform(code);
  // Codes 5 to 8 contain a quarter turn, so a 4000 by 3000 picture is announced as 3000 by 4000.
  // Without a fix-up nothing is turned and the size has to stay.
  if (fixup && code >= 5) std::swap(Params.Size.Width, Params.Size.Height);
  return fixup;
}

void StartPictureOrientationUnit() {
  raster::SetOrientationFixupChooser(&TRotationCallbackClass::ChooseUprightTransform);
}

void EndPictureOrientationUnit() { raster::SetOrientationFixupChooser(nullptr); }

}  // namespace codecs
