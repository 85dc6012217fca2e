// Icon and cursor files (.ico, .cur), the choice of the image that fits a
// size best, and icon locations: a file name, "file,index" or "file,-name",
// where the file may also be a program or library holding icon groups.
//
// Images are PNG streams (decoded by the ".png" image loader, when one is
// registered) or device-independent bitmaps with a transparency mask
// (bmp_reader.h). A TIcoFile is used by one thread at a time; LoadIconFile
// may run on any thread.
//
// The system icon libraries ("%SystemRoot%\system32\imageres.dll" and the
// shell library) exist only where SYSTEMROOT points at a Windows folder that
// holds them; elsewhere locations naming them give nil, as for any file that
// cannot be opened.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/image.h"

namespace raster {

struct TIconDirEntry {
  uint8_t Width = 0;  // 0 means 256
  uint8_t Height = 0;
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 0;    // hot-spot x for cursors
  uint16_t BitCount = 0;  // hot-spot y for cursors
  uint32_t BytesInRes = 0;
  uint32_t ImageOffset = 0;  // from Base
};
using TIconDynArray = std::vector<TIconDirEntry>;

class TIcoFile : public core::TRefObject {
 public:
  // Asserted: Stream assigned. Reads the directory at the stream's position
  // (Base); a directory whose reserved word is not 0, whose type is neither 1
  // (icon) nor 2 (cursor), whose count is 0 or whose entries the stream does
  // not hold gives Count 0. With OwnsStream the file takes over one
  // reference the caller holds.
  TIcoFile(core::TStream* Stream, bool OwnsStream, const core::UString& Name);

  core::UString Name;
  core::TStream* Stream() const { return Stream_; }
  bool OwnsStream() const { return OwnsStream_; }
  int64_t Base() const { return Base_; }
  bool IsCursor() const { return IsCursor_; }
  int32_t Count() const { return int32_t(Entries.size()); }
  TIconDynArray Entries;

  // Image Index (0 .. Count - 1), or nil for another index or an image that
  // does not decode.
  core::TRef<TImage> LoadImage(int32_t Index);
  // The image that fits MaxWidth x MaxHeight best: the smallest of those not
  // below both limits, else the largest below them (entry sizes of 0 count as
  // 255 here). With MakeMips the answer is the first mip level that is less
  // than twice the limits in some side. Nil without entries or when the image
  // does not decode.
  core::TRef<TImage> GetBestImage(int32_t MaxWidth, int32_t MaxHeight, bool MakeMips);

 protected:
  void Dispose() override;

 private:
  void ReadDirectory();

  core::TStream* Stream_;
  bool OwnsStream_;
  int64_t Base_ = 0;
  bool IsCursor_ = false;
};

// The icon file a location names, or nil: "x.ico" (".cur") opens the file;
// any other file without a comma is searched for the icon group "MAINICON";
// "file,N" takes the N-th icon group (a bad or negative N counts as 0),
// "file,-NAME" the group named NAME (the first group when NAME is empty).
// Paths of the comma forms have their path macros expanded and are made
// absolute.
core::TRef<TIcoFile> LoadIconFile(const core::UString& Spec);
// LoadIconFile, then GetBestImage; nil when either gives nothing.
core::TRef<TImage> LoadIconImage(const core::UString& Spec, int32_t MaxWidth, int32_t MaxHeight,
                                 bool MakeMips);
// True for ".ico" and ".cur" in any case.
bool IsIconFileName(const core::UString& Extension);

// The shell library's group number for a system icon library number (its
// table of equivalents; every other number gives 5).
int32_t MapImageresIndex(int32_t Number);

}  // namespace raster
