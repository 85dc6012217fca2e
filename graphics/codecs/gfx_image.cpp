/*
 * Reads and writes pictures kept as a magic number, a table of text pairs and a zlib-packed BMP.
 * LoadGfxStore checks the magic, parses the pairs into a TGfxImage and copies the packed bytes, so
 * the source stream is not needed afterwards. Unpacking waits until a level is asked for and
 * happens once. Data that cannot be unpacked to the announced size shows as opaque green instead
 * of an error. SaveGfx builds the same layout in the other direction, writing the four fields that
 * TakeFields insists on.
 */
#include "graphics/codecs/gfx_image.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/case_folding.h"
#include "core/deflate_stream.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "core/zlib_stream.h"
#include "graphics/codecs/store_profile.h"
#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/bmp_writer.h"
#include "graphics/raster/nine_patch.h"
#include "graphics/raster/sys_bitmap.h"
#include "os/path_strings.h"

namespace codecs {
namespace {

constexpr int32_t kHeaderBuckets = 251;
// Serves both as the count written to the header and as the size of the array in SaveGfx. A larger
// number without a further pair there would leave a null key.
constexpr uint16_t kWrittenPairs = 4;
// The writer's compression: zlib level 5 (the pack method's level 3).
constexpr int8_t kPackLevel = 3;
// Deflate expands at most about 1032:1 and the most compact BMP rows (runs
// of 255 pixels in two bytes) hold about 127 pixels a byte, so data that
// could fill a picture has at least one byte per 2^17 pixels of it.
constexpr int64_t kMaxPixelsPerDataByte = int64_t(1) << 17;
// The largest BMP of a picture: file and version-5 information header, bit
// masks and a full palette before rows of 4 bytes a pixel.
constexpr int64_t kBmpOverhead = 14 + 124 + 16 + 1024;
constexpr raster::TColor32 kOpaqueGreen = 0xFF00FF00u;

// Keys are kept byte for byte, so that any bytes compare exactly.
core::UString KeyOf(const std::string& Bytes) {
  core::UString key(Bytes.size(), u'\0');
  // The step through uint8_t prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < Bytes.size(); ++i) key[i] = char16_t(uint8_t(Bytes[i]));
  return key;
}

// Puts the position back even after a short read, because ReadPairs reads the same four bytes
// again.
bool HasMagicAt(core::TStream* Stream) {
  uint8_t magic[4] = {};
  const int64_t start = Stream->GetPosition();
  const int32_t got = Stream->ReadData(magic, 4);
  Stream->SetPosition(start);
  return got == 4 && std::memcmp(magic, kGfxMagic, 4) == 0;
}

// A header string; false when the stream or the header budget ends first.
bool ReadString(core::TStream* Stream, int64_t& Budget, std::string& Text) {
  uint8_t length[2];
  if (Stream->ReadData(length, 2) != 2) return false;
  // Low byte first: the bytes 0x2C 0x01 give 300.
  const int32_t count = length[0] | (length[1] << 8);
  // The budget is shared by all strings of one header and pays for the length bytes too, so even
  // an empty string costs 2.
  Budget -= 2 + count;
  if (Budget < 0) return false;
  // A stream that knows its size is refused before the text is allocated; a negative size skips
  // this test and leaves the short read below to tell.
  const int64_t size = Stream->GetSize();
  if (size >= 0 && size - Stream->GetPosition() < count) return false;
  Text.assign(size_t(count), '\0');
  return count == 0 || Stream->ReadData(Text.data(), count) == count;
}

// The length prefix has 16 bits, so the text may hold at most 65535 bytes. SaveGfx checks the name
// for this; its other strings are short.
void WriteString(core::TStream* Stream, const std::string& Text) {
  Stream->WriteWord(uint16_t(Text.size()));
  if (!Text.empty() && Stream->WriteData(Text.data(), int32_t(Text.size())) != int32_t(Text.size()))
    throw core::EStreamWriteError("Stream write error");
}

// The rest of Stream, or nil when fewer bytes arrive than it announced.
core::TRef<core::TMemoryStream> CopyRest(core::TStream* Stream) {
  auto copy = core::New<core::TMemoryStream>();
  const int64_t size = Stream->GetSize();
  if (size >= 0) {
    const int64_t rest = std::max<int64_t>(0, size - Stream->GetPosition());
    if (rest > core::MaxMemoryStreamSize) return nullptr;
    copy->SetSize(rest);
    if (rest > 0 && Stream->ReadData(copy->Memory(), int32_t(rest)) != int32_t(rest)) return nullptr;
  } else {
    // With no size to go by, blocks are read until one brings nothing, so a truncated source
    // cannot be noticed here.
    std::vector<uint8_t> block(65536);
    for (int32_t got; (got = Stream->ReadData(block.data(), int32_t(block.size()))) > 0;)
      if (copy->Write(block, 0, got) != got) return nullptr;
  }
  copy->SetPosition(0);
  return copy;
}

}  // namespace

core::TRef<raster::TDirectBitmap> GreenBlank(int32_t Width, int32_t Height) {
  auto blank = raster::TDirectBitmap::TryCreate(Width, Height, raster::pfA8R8G8B8);
  if (!blank) return nullptr;
  for (int32_t y = 0; y < Height; ++y) std::fill_n(blank->Lines32(y), Width, kOpaqueGreen);
  return blank;
}

// --- TGfxImage ----------------------------------------------------------------------

TGfxImage::TGfxImage() : Fields_(core::Create<core::THashList>(kHeaderBuckets)) {}

void TGfxImage::Dispose() {
  if (Fields_) Fields_->Clear(true);
  core::Free(Fields_);
  Fields_ = nullptr;
  Data_ = nullptr;
  Bitmap_ = nullptr;
  core::TRefObject::Dispose();
}

// Pairs that repeat a key are gathered under one item, and the entry at index 0 answers. Value
// stays untouched when the key is absent.
bool TGfxImage::FieldString(const std::string& Key, std::string& Value) {
  core::TKeyItem* item = nullptr;
  if (!Fields_->Find(KeyOf(Key), item) || item->Count() == 0) return false;
  Value = static_cast<TFieldValue*>(static_cast<core::TRefObject*>((*item)[0]))->Value;
  return true;
}

bool TGfxImage::FieldInteger(const std::string& Key, int32_t& Value) {
  std::string text;
  if (!FieldString(Key, text)) return false;
  int64_t value = 0;
  // The limits passed here make the narrowing below lossless; a number outside 32 bits counts as
  // unreadable, like text that is no number.
  if (!core::TryStrToInt64(KeyOf(text), value, INT32_MIN, INT32_MAX)) return false;
  Value = int32_t(value);
  return true;
}

bool TGfxImage::ReadPairs(core::TStream* Stream) {
  uint8_t magic[4] = {};
  if (Stream->ReadData(magic, 4) != 4 || std::memcmp(magic, kGfxMagic, 4) != 0) return false;
  const uint16_t pairs = Stream->ReadWord();
  if (pairs > kGfxMaxPairs) return false;
  int64_t budget = kGfxMaxHeaderBytes;
  std::string key, value;
  for (uint16_t i = 0; i < pairs; ++i) {
    if (!ReadString(Stream, budget, key) || !ReadString(Stream, budget, value)) return false;
    core::TKeyItem* item = Fields_->GetOrAdd(KeyOf(key));
    item->Add(static_cast<core::TRefObject*>(core::Create<TFieldValue>(value)));
  }
  return true;
}

// All four fields are required and other keys are ignored. OriginalSize is only checked for its
// sign; Decode takes its limit from Width and Height.
bool TGfxImage::TakeFields() {
  std::string file;
  if (!FieldString("File", file) || !FieldInteger("Width", Width) || !FieldInteger("Height", Height) ||
      !FieldInteger("OriginalSize", OriginalSize))
    return false;
  if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size()), 0,
                            int32_t(file.size()), File))
    return false;
  // The store answers a bitmap of this size whatever the data holds.
  return Width >= 1 && Height >= 1 && OriginalSize >= 0 &&
         raster::BitmapSizeAllowed(Width, Height, raster::pfA8R8G8B8);
}

// On success a full read has taken its own copy of the packed data, while HeaderOnly stops right
// after the pairs and leaves nothing to decode. On failure the stream goes back to where it
// started, so the caller can try it as something else.
bool TGfxImage::ReadHeader(core::TStream* Stream, const core::UString& RequestedName, bool HeaderOnly) {
  if (!Stream) return false;
  int64_t start = 0;
  try {
    start = Stream->GetPosition();
    if (ReadPairs(Stream) && TakeFields()) {
      if (HeaderOnly) {
        Name = RequestedName;
        PixelFormat = raster::pfA8R8G8B8;
        return true;
      }
      core::TRef<core::TMemoryStream> data = CopyRest(Stream);
      // For 20000 x 20000 pixels at least 3051 bytes must follow the header. The added 1 lets
      // empty data pass up to 131072 pixels, and such a picture then shows as the blank.
      if (data && int64_t(Width) * Height <= (data->GetSize() + 1) * kMaxPixelsPerDataByte) {
        Data_ = std::move(data);
        Bitmap_ = nullptr;
        Name = RequestedName;
        PixelFormat = raster::pfA8R8G8B8;
        return true;
      }
    }
  } catch (const std::exception&) {
    // A stream that fails while the header is read is a header that cannot be read.
  }
  // Pairs read before the failure must not answer later field lookups.
  Fields_->Clear(true);
  try {
    Stream->SetPosition(start);
  } catch (const std::exception&) {
  }
  return false;
}

// Needs Data_ to be set. The packed bytes are dropped whether or not decoding worked, so bad data
// is not unpacked again on each request.
void TGfxImage::Decode() {
  try {
    auto bmp = core::New<core::TMemoryStream>();
    auto inflator = core::New<core::TInflator>();
    // Bounds the memory that a small but highly packed input can claim: 100 x 50 pixels allow 1178
    // + 20000 = 21178 bytes.
    inflator->ExpandLimit =
        std::min<int64_t>(core::MaxMemoryStreamSize, kBmpOverhead + int64_t(Width) * Height * 4);
    Data_->SetPosition(0);
    inflator->Inflate(Data_.Get(), bmp.Get());
    bmp->SetPosition(0);
    core::TRef<raster::TDirectBitmap> bitmap = raster::LoadBmpFromStream(bmp.Get(), RepairAlpha);
    // Callers rely on level 0 having the size the header announced.
    if (bitmap && bitmap->Width() == Width && bitmap->Height() == Height) Bitmap_ = std::move(bitmap);
  } catch (const std::exception&) {
    // Unreadable data shows as the blank.
  }
  Blank_ = !Bitmap_;
  Data_ = nullptr;
}

bool TGfxImage::DecodesToBlank() {
  if (!Bitmap_ && Data_) Decode();
  return Blank_;
}

raster::TBitmap* TGfxImage::GetBitmap() {
  // Blank_ stays true after the green bitmap is made, so Bitmap_ is tested too, or each call would
  // build another one. The result is borrowed from the image and is nil if the blank cannot be
  // created.
  if (DecodesToBlank() && !Bitmap_) Bitmap_ = GreenBlank(Width, Height);
  return Bitmap_.Get();
}

// --- TGfxBitmapStore -----------------------------------------------------------------

TGfxBitmapStore::TGfxBitmapStore(const core::UString& Name, TGfxImage* Image,
                                 const raster::TFixupChooser& Chooser)
    : raster::TSysBitmapStore(Name, {Image ? Image->Width : 0, Image ? Image->Height : 0}, raster::pfA8R8G8B8,
                              Chooser),
      Image_(Image) {
  // The base is constructed before this check runs, which is why the initialisers above test Image
  // for nil themselves.
  XYL_ASSERT(Image, "TGfxBitmapStore.Create - Image Not Assigned");
}

void TGfxBitmapStore::Dispose() {
  Image_ = nullptr;
  raster::TSysBitmapStore::Dispose();
}

raster::TMipLevelData TGfxBitmapStore::LoadLevel(int32_t Index) {
  // Level 0 stays owned by the image and is passed with false; the blanks below are detached and
  // passed with true.
  if (Index == 0) return {Image_->GetBitmap(), false, 0};
  if (!Image_->DecodesToBlank()) return {nullptr, false, Index};
  // A blank's smaller level is made at its own size: a header claiming a huge
  // picture over data that holds none costs nothing until level 0 is asked for.
  // Halving rounds up at every step, which is rounding up once.
  const int32_t shift = std::min(Index, 31);
  // Width 5 at level 2 gives (5 + 3) >> 2 = 2, the same as 5, 3, 2 step by step. The sum is taken
  // in 64 bits, and no side falls below 1.
  const int64_t round = (int64_t(1) << shift) - 1;
  core::TRef<raster::TDirectBitmap> blank = GreenBlank(int32_t((Params_.Size.Width + round) >> shift),
                                                       int32_t((Params_.Size.Height + round) >> shift));
  if (!blank) return {nullptr, false, Index};
  return {blank.Detach(), true, Index};
}

// --- Loader, writer, size -------------------------------------------------------------

core::TRef<raster::TBitmapStore> LoadGfxStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser) {
  if (!Stream) return nullptr;
  try {
    if (!HasMagicAt(Stream)) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  auto image = core::New<TGfxImage>();
  // The requested name decides, not the "File" field. The flag has to be set before the first
  // decode, which hands it to the BMP loader.
  if (core::SameText(os::ExtractFileExt(Name), u".png")) image->RepairAlpha = false;
  if (!image->ReadHeader(Stream, Name, false)) return nullptr;
  auto store = core::New<TGfxBitmapStore>(Name, image.Get(), Chooser);
  SetStoreColorProfile(store.Get(), core::New<TDumpColorProfile>(Name).Get());
  // Freed only once the store is complete: on every nil answer the stream still belongs to the
  // caller, even with OwnsStream.
  if (OwnsStream) Stream->Free();
  return store;
}

// The stream comes back positioned after its last byte, so a reader has to seek to the start
// first.
core::TRef<core::TMemoryStream> SaveGfx(raster::TBitmap* Bitmap, const core::UString& Name) {
  if (!Bitmap) throw EGfxError("SaveGfx: no bitmap");
  const std::string name = core::UTF16ToUTF8(Name);
  // Counted in UTF-8 bytes, not characters: 30000 characters of three bytes each are refused.
  if (name.size() > 0xFFFF) throw EGfxError("SaveGfx: the name is longer than 65535 bytes");
  // A bitmap without a pixel format counts as 0 bits and is refused below, so the format can be
  // used unchecked after that.
  const int32_t bits = Bitmap->PixelFormat() ? Bitmap->PixelFormat()->BitsPerPixel() : 0;
  if (bits != 16 && bits != 24 && bits != 32)
    throw EGfxError("SaveGfx: cannot store a bitmap of " + std::to_string(bits) + " bits per pixel");

  // This works on the caller's bitmap itself, not on a copy, and must come before the BMP is
  // written.
  if (Bitmap->PixelFormat()->HasAlpha()) {
    // The colours under transparent pixels show once the picture is filtered.
    if (auto* direct = dynamic_cast<raster::TDirectBitmap*>(Bitmap))
      raster::AlphaBleedDirect(direct);
    else if (auto* sys = dynamic_cast<raster::TSysBitmap*>(Bitmap))
      raster::AlphaBleed(sys);
  }
  auto bmp = core::New<core::TMemoryStream>();
  if (!raster::SaveBitmapAsBmp(Bitmap, bmp.Get()))
    throw EGfxError("SaveGfx: the bitmap cannot be written as a BMP file");

  auto result = core::New<core::TMemoryStream>();
  result->WriteData(kGfxMagic, 4);
  result->WriteWord(kWrittenPairs);
  const std::pair<const char*, std::string> pairs[kWrittenPairs] = {
      {"File", name},
      {"Width", std::to_string(Bitmap->Width())},
      {"Height", std::to_string(Bitmap->Height())},
      {"OriginalSize", std::to_string(bmp->GetSize())}};
  for (const auto& [key, value] : pairs) {
    WriteString(result.Get(), key);
    WriteString(result.Get(), value);
  }
  auto packed = core::New<core::TMemoryStream>();
  {
    auto deflate = core::New<core::TDeflateStream>(packed.Get(), kPackLevel);
    deflate->LoadFromStream(bmp.Get());
    // The packed data is complete only after this call, so it must precede the copy into the
    // result.
    deflate->Finish();
  }
  packed->SetPosition(0);
  result->CopyFrom(packed.Get(), packed->GetSize());
  return result;
}

// Reads just the header, so nothing is unpacked. Both sizes are 0 when the file cannot be read or
// its header is refused.
void GetGfxFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height) {
  Width = Height = 0;
  try {
    core::TRef<core::TStream> stream = core::ReadFile(FileName);
    if (!stream) return;
    auto image = core::New<TGfxImage>();
    if (!image->ReadHeader(stream.Get(), FileName, true)) return;
    Width = uint32_t(image->Width);
    Height = uint32_t(image->Height);
  } catch (const std::exception&) {
    Width = Height = 0;
  }
}

}  // namespace codecs
