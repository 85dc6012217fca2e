// The cached-graphics file (".krgfx"): one picture in a form that opens
// fast, written when a show is built and opened again through the picture
// loaders under the name of the picture it replaces.
//
// Layout (little-endian, no padding, no checksum):
//   "KRGF", a 16-bit pair count (4 when written here), that many pairs of a
//   key string and a value string (each a 16-bit byte length and that many
//   bytes of UTF-8), then to the end of the file a raw deflate stream whose
//   inflated bytes are a whole BMP file.
// Keys written, in order: "File" (the name converted, "|" variant kept),
// "Width", "Height" (pixels) and "OriginalSize" (bytes of the inflated BMP),
// numbers as decimal text. Readers accept the keys in any order and ignore
// others; of a repeated key the first value counts.
//
// Everything read is hostile: the header may hold at most kGfxMaxPairs
// pairs in kGfxMaxHeaderBytes, its sizes must make a bitmap the bitmap rules allow,
// the data may inflate to at most what a BMP of that size can take, and a
// payload that does not inflate to a readable BMP of exactly the header's
// size decodes as the opaque green blank of that size. No reader raises.
#pragma once

#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "core/hash_list.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/sys_image.h"

namespace codecs {

// Raised by SaveGfx for a bitmap or a name the format cannot hold.
using core::TCommonException;
XYL_DECLARE_EXCEPTION(EGfxError, TCommonException);

inline constexpr uint8_t kGfxMagic[4] = {'K', 'R', 'G', 'F'};
// The most bytes the pairs of one header may take (the writer's header is a
// few hundred bytes at most; a name of the longest path fits many times).
constexpr int64_t kGfxMaxHeaderBytes = int64_t(1) << 20;
// The most pairs one header may hold (the writer writes 4). Every key goes
// into a hash list of a fixed 251 buckets, so tens of thousands of distinct
// keys would cost seconds before a picture of any size is shown.
constexpr uint16_t kGfxMaxPairs = 1024;

// One value of a header key.
class TFieldValue : public core::TRefObject {
 public:
  explicit TFieldValue(std::string Value) : Value(std::move(Value)) {}
  std::string Value;  // UTF-8
};

// The parsed header and the data of one file. Not thread-safe: its store
// calls GetBitmap under the store's level lock.
class TGfxImage : public core::TRefObject {
 public:
  TGfxImage();

  // Reads a header at the stream's position. With HeaderOnly the stream is
  // left after the pairs and nothing else is kept; otherwise the rest of the
  // stream is copied in as the compressed data. False (stream back where it
  // was) for a missing magic, a short or oversized header, a missing key, a
  // size that is not a decimal integer, a size the bitmap rules refuse, and
  // data that is cut short or could never inflate to a picture that large.
  // Never raises.
  bool ReadHeader(core::TStream* Stream, const core::UString& Name, bool HeaderOnly);

  // The picture, decoded on the first call (the compressed data is dropped
  // then); the image keeps it. Nil only before a successful ReadHeader.
  raster::TBitmap* GetBitmap();
  // Decodes as GetBitmap does but makes no blank: true when the data gives
  // no picture of the header's size, so the picture is the green blank.
  bool DecodesToBlank();

  // The first value stored under Key; false when there is none.
  bool FieldString(const std::string& Key, std::string& Value);
  // The first value of Key as a whole decimal 32-bit integer.
  bool FieldInteger(const std::string& Key, int32_t& Value);

  int32_t Width = 0;
  int32_t Height = 0;
  core::UString File;
  int32_t OriginalSize = 0;
  raster::TPixelFormat* PixelFormat = nullptr;  // "A8R8G8B8" after a successful read
  core::UString Name;                           // the name the picture was requested under
  // A 32-bit payload whose alpha bytes are all 0 becomes opaque.
  bool RepairAlpha = true;

  bool HasCompressedData() const { return bool(Data_); }
  bool HasBitmap() const { return bool(Bitmap_); }

 protected:
  void Dispose() override;

 private:
  bool ReadPairs(core::TStream* Stream);
  bool TakeFields();
  void Decode();

  core::THashList* Fields_;
  core::TRef<core::TMemoryStream> Data_;
  core::TRef<raster::TDirectBitmap> Bitmap_;
  bool Blank_ = false;
};

// A profile without ICC data: a colour transform from it converts nothing.
class TDumpColorProfile : public raster::TColorProfile {
 public:
  explicit TDumpColorProfile(core::UString Name) : raster::TColorProfile(std::move(Name), {}) {}
};

// The opaque green picture that stands in for data that cannot be read.
core::TRef<raster::TDirectBitmap> GreenBlank(int32_t Width, int32_t Height);

// A store over one image, which it owns: level 0 is the image's bitmap, the
// smaller levels are halved by the base store; those of a blank are made at
// their own size without level 0.
class TGfxBitmapStore : public raster::TSysBitmapStore {
 public:
  // Asserted: Image given; the store takes a reference of its own.
  TGfxBitmapStore(const core::UString& Name, TGfxImage* Image, const raster::TFixupChooser& Chooser);
  TGfxImage* Image() const { return Image_.Get(); }

 protected:
  void Dispose() override;
  raster::TMipLevelData LoadLevel(int32_t Index) override;

 private:
  core::TRef<TGfxImage> Image_;
};

// The loader of the registry: a store for a stream that begins with the
// magic and holds a readable header, else nil with the stream where it was.
// The compressed data is copied, so the stream may be closed at once. Under a
// ".png" name an all-transparent payload stays transparent.
core::TRef<raster::TBitmapStore> LoadGfxStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser);

// A whole cached-graphics file of Bitmap under Name, positioned at its end;
// the caller owns it. A bitmap with alpha has the colour of its transparent
// pixels bled from their neighbours first (Bitmap itself changes). Raises
// EGfxError for a bitmap the BMP writer cannot store (bits per pixel other
// than 16, 24 or 32) and a name longer than 65535 bytes of UTF-8.
core::TRef<core::TMemoryStream> SaveGfx(raster::TBitmap* Bitmap, const core::UString& Name);

// Width and height of a cached-graphics file from its header alone; 0 and 0
// when it cannot be read.
void GetGfxFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height);

}  // namespace codecs
