// Which way up a picture is shown, from two sources: the turn the user gave
// it in the file browser (a hidden INI file in the picture's folder, one
// section per picture) and the orientation tag of a JPEG's EXIF data. The
// chooser installed into the raster loader registry turns every mip level of
// every picture upright and announces the upright size.
//
// Orientation codes are those of the EXIF tag: 1 upright, 3 half a turn,
// 6 to be turned a quarter clockwise, 8 a quarter counter-clockwise, and the
// mirrored 2, 4, 5 and 7 (mirrored left to right, upside down, across the
// main diagonal, across the other diagonal), which the EXIF path applies too.
//
// Threads: every function may be called from any thread (loaders call the
// chooser on worker threads); one process-wide lock serialises every read
// and write of a folder information file. The switches are set during
// start-up, before pictures load.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/image.h"

namespace ini {
class TIniFile;
}

namespace codecs {

using core::UString;

extern const char16_t kFolderInfoFileName[];     // "KorvaneFolderInfo2.ini"
extern const char16_t kOldFolderInfoFileName[];  // "KorvaneFolderInfo.ini", read only

// The two switches, both on until start-up says otherwise.
void SetUseManualRotations(bool On);
bool UseManualRotations();
void SetUseExifOrientation(bool On);
bool UseExifOrientation();
// Reads "UseManualRotations" and "UseExif" of section "Main" (default on).
void LoadOrientationSwitches(const ini::TIniFile& Settings);

// The orientation code of the picture: its folder entry when there is one,
// else its EXIF orientation when EXIF is on and the name is a JPEG's. Raw is
// the stored number (or the EXIF code), at least 1. An empty name gives 1.
// A file that cannot be read counts as upright.
int32_t GetImageOrientation(const UString& FileName, int32_t& Raw);
// True when the folder information holds an entry for the picture; Raw gets
// the stored number, Code the number when it is 1, 3, 6 or 8 (else Code is
// left as the caller set it).
bool ReadFolderRotation(const UString& FileName, int32_t& Raw, int32_t& Code);
// Writes the picture's entry into the folder's newer information file, when
// manual rotations are on and the picture exists. False when nothing could
// be saved.
bool WriteFolderRotation(const UString& FileName, int32_t Value);
// 2 ... 8 from the JPEG's EXIF orientation; 1 for anything else (no EXIF,
// another value, a file that cannot be read). Code gets the same.
int32_t GetExifOrientation(const UString& FileName, int32_t& Code);

// Exactly ".jpg", ".jpe", ".jpeg" or ".jfif" (the extension with its dot).
bool IsJpegExtension(const UString& Extension);
// The same on the name's extension in lower case.
bool IsJpegFile(const UString& FileName);
// A JPEG, or ".gif", ".bmp", ".dib": the pictures whose folder entry follows
// a copy of the file.
bool IsTurnableFile(const UString& FileName);

// The section name of a picture in a folder information file: the file name
// without folder, in lower case, "[" and "]" written "<" and ">", control
// characters written "?", without spaces at either end.
UString FolderRotationSection(const UString& FileName);

class TRotationCallbackClass {
 public:
  TRotationCallbackClass() = delete;
  // The level fix-up that makes the picture named Params.Name upright, or
  // nil; swaps Params.Size for the quarter turns (codes 5 ... 8).
  static raster::TLevelFixup ChooseUprightTransform(raster::TImageParams& Params);
  // The fix-up for an orientation code (nil for 1 and unknown codes).
  static raster::TLevelFixup UprightTransform(int32_t Code);
};

// Installs the chooser into the loader registry (unit start).
void StartPictureOrientationUnit();
void EndPictureOrientationUnit();

}  // namespace codecs
