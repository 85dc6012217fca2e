/*
 * Reads a PNG stream chunk by chunk into typed objects and holds the image they describe.
 * TPNGObject::LoadFromStream checks the signature, creates chunks by type through
 * CreateChunkForName and lets them load themselves. The IHDR chunk is the first in the list, and
 * the others reach it through their owner: it carries the pixel buffer, the alpha plane and the
 * palette colours. The gamma table lives in the owner and is applied to the palette as it is read,
 * so chunk order matters. InflateBuffer unpacks the compressed texts under a size limit.
 */
#include "graphics/codecs/png_image.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/zlib_state.h"
#include "core/zlib_stream.h"
#include "graphics/raster/file_bytes.h"

namespace codecs {

const char* const kPngInvalidFileHeaderText =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";
const char* const kPngIHDRNotFirstText =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n(IHDR chunk is not "
    "the "
    "first)";
const char* const kPngUnexpectedEndText =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the "
    "file.";
const char* const kPngUnknownCriticalChunkText =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
const char* const kPngNoImageDataText = "This \"Portable Network Graphics\" image contains no data.";
const char* const kPngInvalidIHDRText =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data "
    "(ihdr) "
    "might be corrupted";
const char* const kPngSizeExceedsText =
    "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds "
    "the "
    "maximum size, which is 65535 pixels length.";
const char* const kPngUnknownCompressionText =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not "
    "be "
    "decoded.";
const char* const kPngUnknownInterlaceText =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
const char* const kPngInvalidPaletteText =
    "The \"Portable Network Graphics\" image contains an invalid palette.";
const char* const kPngNoSuchPaletteEntryText = "There is no such palette entry.";
const char* const kPngHeaderNotPresentText =
    "This operation is not valid because the current image contains no valid header.";
const char* const kPngMissingMultipleIDATText =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
const char* const kPngZLibErrorText =
    "Could not decompress the image because it contains invalid compressed data.\r\n Description: ";

namespace {

uint32_t BigEndian32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

void SetIdentity(std::array<uint8_t, 256>& Table) {
  for (int i = 0; i < 256; ++i) Table[size_t(i)] = uint8_t(i);
}

// PNG's table of allowed bit depths per colour type.
bool DepthAllowed(uint8_t ColorType, uint8_t Depth) {
  switch (ColorType) {
    case 0:
      return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16;
    case 3:
      return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8;
    case 2:
    case 4:
    case 6:
      return Depth == 8 || Depth == 16;
    default:
      return false;
  }
}

// Reads Count bytes; answers false when the stream ends first.
bool ReadFully(core::TStream* Stream, uint8_t* Buffer, int32_t Count) {
  return Stream->ReadData(Buffer, Count) == Count;
}

void Skip(core::TStream* Stream, int64_t Count) { Stream->SetPosition(Stream->GetPosition() + Count); }

using TChunkFactory = std::unique_ptr<TChunk> (*)(TPNGObject*);
template <class T>
std::unique_ptr<TChunk> Make(TPNGObject* Owner) {
  return std::make_unique<T>(Owner);
}
struct TChunkClass {
  const char* Name;
  TChunkFactory Create;
};
// The registered chunk classes, in the order they are looked up.
const TChunkClass kChunkClasses[] = {
    {"IEND", Make<TChunkIEND>}, {"IHDR", Make<TChunkIHDR>}, {"IDAT", Make<TChunkIDAT>},
    {"PLTE", Make<TChunkPLTE>}, {"gAMA", Make<TChunkgAMA>}, {"tRNS", Make<TChunktRNS>},
    {"tIME", Make<TChunktIME>}, {"tEXt", Make<TChunktEXt>}, {"zTXt", Make<TChunkzTXt>},
};

}  // namespace

// ---- TChunk ----

TChunk::TChunk(TPNGObject* Owner) : Owner_(Owner), Data_(1, 0) {}

// One spare zero byte follows the data, so Data_ is not empty and a pointer to its start is valid
// even for a chunk of length 0.
void TChunk::ResizeData(int32_t Size) {
  DataSize_ = Size;
  Data_.assign(size_t(Size) + 1, 0);
}

bool TChunk::LoadFromStream(core::TStream* Stream, const std::string&, int32_t Size) {
  // A length past the end of the file would otherwise cost its whole size in
  // memory before the short read shows: it fails as the CRC read would.
  const int64_t streamSize = Stream->GetSize();
  if (streamSize >= 0 && Size > streamSize - Stream->GetPosition()) throw core::EStreamReadError();
  if (streamSize >= 0) {
    ResizeData(Size);
    if (Size > 0) Stream->ReadData(Data_.data(), Size);  // a short read shows at the CRC
  } else {
    // A stream of unknown size: hold the bytes only as they arrive, so a
    // claimed length costs no more than the data that is really there.
    constexpr int32_t kStep = 1 << 16;
    // A claimed length of 150000 is read in steps of 65536, 65536 and 18928 bytes, and DataSize_
    // counts only what has arrived.
    Data_.assign(1, 0);
    DataSize_ = 0;
    while (DataSize_ < Size) {
      const int32_t want = Size - DataSize_ < kStep ? Size - DataSize_ : kStep;
      Data_.resize(size_t(DataSize_) + size_t(want) + 1, 0);
      const int32_t got = Stream->ReadData(Data_.data() + DataSize_, want);
      DataSize_ += got > 0 ? got : 0;
      if (got < want) {
        Data_.resize(size_t(DataSize_) + 1);
        throw core::EStreamReadError();  // as the CRC read at the end would
      }
    }
  }
  // Takes the four CRC bytes off the stream, so that it stands at the length of the next chunk.
  Stream->ReadIntegerBE();
  return true;
}

std::unique_ptr<TChunk> CreateChunkForName(TPNGObject* Owner, const std::string& Type) {
  std::unique_ptr<TChunk> chunk;
  for (const auto& c : kChunkClasses)
    if (Type == c.Name) {
      chunk = c.Create(Owner);
      break;
    }
  // An unregistered type becomes a plain TChunk that just keeps its bytes; the image's
  // LoadFromStream refuses it when the type is critical.
  if (!chunk) chunk = std::make_unique<TChunk>(Owner);
  chunk->Name_ = Type;
  return chunk;
}

// ---- TChunkIHDR ----

bool TChunkIHDR::LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) {
  TChunk::LoadFromStream(Stream, Type, Size);
  if (DataSize_ < 13) throw EPngInvalidIHDR(kPngInvalidIHDRText);
  const uint8_t* d = Data_.data();
  Width = BigEndian32(d);
  Height = BigEndian32(d + 4);
  BitDepth = d[8];
  ColorType = d[9];
  CompressionMethod = d[10];
  FilterMethod = d[11];
  InterlaceMethod = d[12];
  // The sides are limited before any product is formed from them, so the byte counts below stay
  // well inside 64 bits, even with a depth that DepthAllowed has yet to refuse. Memory is taken
  // only after all the checks.
  if (Width > 65535 || Height > 65535) throw EPNGSizeExceeds(kPngSizeExceedsText);
  // An empty image or one past the pixel cap would cost nothing to claim and
  // everything to hold.
  if (Width == 0 || Height == 0) throw EPngInvalidIHDR(kPngInvalidIHDRText);
  if (ImageBytesFor(ColorType, BitDepth, Width, Height) > MaxPngImageBytes)
    throw EPNGSizeExceeds(kPngSizeExceedsText);
  if (CompressionMethod != 0) throw EPNGUnknownCompression(kPngUnknownCompressionText);
  if (InterlaceMethod > 1) throw EPNGUnknownInterlace(kPngUnknownInterlaceText);
  Owner_->InterlaceMethod = InterlaceMethod;
  // Only the combinations PNG allows have a row decoder.
  if (!DepthAllowed(ColorType, BitDepth)) throw EPngInvalidIHDR(kPngInvalidIHDRText);
  AllocateImage();
  return true;
}

namespace {
// Bits per pixel in the decoded buffer, not in the file: 16-bit samples keep one byte, and colour
// types 2 and 6 take 24 whatever their depth, with alpha held in its own plane.
int32_t BufferBitCount(uint8_t ColorType, uint8_t BitDepth) {
  const bool palette = ColorType == 0 || ColorType == 3 || ColorType == 4;
  return palette ? (BitDepth == 16 ? 8 : BitDepth) : 24;
}
// Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, rounded up to 96, which
// makes 12 bytes.
int64_t BufferRowBytes(int32_t BitCount, uint32_t Width) {
  return ((int64_t(BitCount) * Width + 31) & ~int64_t(31)) / 8;
}
}  // namespace

int64_t TChunkIHDR::ImageBytesFor(uint8_t ColorType, uint8_t BitDepth, uint32_t Width, uint32_t Height) {
  const int64_t rows = BufferRowBytes(BufferBitCount(ColorType, BitDepth), Width) * Height;
  // Any image may need an alpha plane (a colour key adds one).
  return rows + int64_t(Width) * Height;
}

void TChunkIHDR::AllocateImage() {
  Colors.fill(0);
  HasPalette = ColorType == 0 || ColorType == 3 || ColorType == 4;
  BitCount = BufferBitCount(ColorType, BitDepth);
  BytesPerRow = BufferRowBytes(BitCount, Width);
  ImageData.Reset(size_t(BytesPerRow * Height));
  ImageAlpha.clear();
  // Colour types 4 and 6 carry alpha in the file. For the others the plane stays empty, and
  // GetAlphaRow answers nullptr, until EnsureAlphaPlane is called.
  if (ColorType == 4 || ColorType == 6) EnsureAlphaPlane();
}

void TChunkIHDR::EnsureAlphaPlane() {
  if (ImageAlpha.empty()) ImageAlpha.Reset(size_t(Width) * Height);
}

// ---- TChunkPLTE ----

bool TChunkPLTE::LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) {
  TChunk::LoadFromStream(Stream, Type, Size);
  // 768 bytes, or 256 colours, is the most that is accepted. An empty palette passes with Count 0,
  // and then every index is outside it.
  if (DataSize_ % 3 != 0 || DataSize_ / 3 > 256) throw EPNGInvalidPalette(kPngInvalidPaletteText);
  Count = DataSize_ / 3;
  TChunkIHDR* header = Owner_->GetHeader();
  const auto& g = Owner_->GammaTable;
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t* p = Data_.data() + 3 * i;
    // The file holds red, green, blue; the value is packed with blue in the low byte, so 255, 128,
    // 0 becomes 0xFF8000 under the identity table. The samples go through the gamma table as it is
    // now: a gAMA chunk read later does not change the palette.
    header->Colors[size_t(i)] = uint32_t(g[p[2]]) | uint32_t(g[p[1]]) << 8 | uint32_t(g[p[0]]) << 16;
  }
  return true;
}

uint32_t TChunkPLTE::GetPaletteItem(int32_t I) const {
  if (I < 0 || I >= Count) throw EPngError(kPngNoSuchPaletteEntryText);
  return Owner_->GetHeader()->Colors[size_t(I)];
}

// ---- TChunktRNS ----

bool TChunktRNS::LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) {
  TChunk::LoadFromStream(Stream, Type, Size);
  if (DataSize_ > 256) throw EPNGInvalidPalette(kPngInvalidPaletteText);
  // Entries the chunk does not reach stay at 255, which is opaque.
  PaletteValues.fill(255);
  std::memcpy(PaletteValues.data(), Data_.data(), size_t(DataSize_));
  const uint8_t colorType = Owner_->GetHeader()->ColorType;
  if (colorType == 0 || colorType == 2) {
    BitTransparency = true;
  } else if (colorType == 3) {
    // Exactly one entry different from 255 counts as binary transparency, whatever its value: 0,
    // 255, 255 sets the flag, while 0, 128, 255 has two and leaves the kind partial.
    int32_t differing = 0;
    for (int32_t i = 0; i < DataSize_; ++i) differing += PaletteValues[size_t(i)] != 255;
    BitTransparency = differing == 1;
  }
  return true;
}

bool TChunktRNS::ColorKey(uint16_t (&Key)[3]) const {
  const uint8_t colorType = Owner_->GetHeader()->ColorType;
  const int32_t samples = colorType == 0 ? 1 : colorType == 2 ? 3 : 0;
  // A grey key needs 2 bytes and a truecolour key 6; other colour types have no key. The samples
  // are read from the raw data as big-endian 16-bit numbers: bytes 0x01 0x02 give 258.
  if (samples == 0 || DataSize_ < 2 * samples) return false;
  for (int32_t i = 0; i < samples; ++i)
    Key[i] = uint16_t(Data_[size_t(2 * i)] << 8 | Data_[size_t(2 * i + 1)]);
  return true;
}

// ---- TChunkgAMA ----

bool TChunkgAMA::LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) {
  TChunk::LoadFromStream(Stream, Type, Size);
  uint32_t value = 1;
  if (DataSize_ == 4)
    value = BigEndian32(Data_.data());
  else
    ResizeData(4);  // counts as value 1
  if (value == 0) return true;
  // A value of 45455 gives an exponent very close to 1 and a practically unchanged table. A value
  // of 100000 gives about 0.4545, which lifts sample 128 to 186. Zero was turned away above
  // because it would divide by zero.
  const double e = 1.0 / ((double(value) / 100000.0) * 2.2);
  for (int i = 0; i < 256; ++i) {
    const double base = i / 255.0;
    const double power = e == 0 ? 1.0 : base == 0 ? 0.0 : std::exp(e * std::log(base));
    Owner_->GammaTable[size_t(i)] = uint8_t(std::nearbyint(255.0 * power));  // ties to even
  }
  return true;
}

// ---- tIME, tEXt, zTXt ----

bool TChunktIME::LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) {
  TChunk::LoadFromStream(Stream, Type, Size);
  // Any other length leaves the fields as they were. The year is big-endian: bytes 0x07 0xE8 are
  // 2024.
  if (DataSize_ == 7) {
    const uint8_t* d = Data_.data();
    Year = uint16_t(d[0] << 8 | d[1]);
    Month = d[2];
    Day = d[3];
    Hour = d[4];
    Minute = d[5];
    Second = d[6];
  }
  return true;
}

namespace {
// The keyword (bytes up to the first zero or the end); answers the index of
// the byte after the zero (DataSize when there is none).
int32_t SplitKeyword(const uint8_t* Data, int32_t Size, std::string& Keyword) {
  // For the 11 bytes of "Title", a zero and "Hello", the keyword is 5 long and the answer is 6,
  // where the text starts.
  const void* zero = std::memchr(Data, 0, size_t(Size));
  const int32_t end = zero ? int32_t(static_cast<const uint8_t*>(zero) - Data) : Size;
  Keyword.assign(reinterpret_cast<const char*>(Data), size_t(end));
  return zero ? end + 1 : Size;
}
}  // namespace

bool TChunktEXt::LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) {
  TChunk::LoadFromStream(Stream, Type, Size);
  if (DataSize_ > 2) {
    const int32_t next = SplitKeyword(Data_.data(), DataSize_, Keyword);
    Text.assign(reinterpret_cast<const char*>(Data_.data()) + next, size_t(DataSize_ - next));
  }
  return true;
}

bool TChunkzTXt::LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) {
  TChunktEXt::LoadFromStream(Stream, Type, Size);
  if (DataSize_ > 3) {
    // The split is done again because the tEXt loader does not hand on the index. That call has
    // also put the packed bytes into Text, which is why Text is cleared. Without a zero in the
    // data, next is one past DataSize_ and nothing is inflated.
    const int32_t next = SplitKeyword(Data_.data(), DataSize_, Keyword) + 1;  // skip the method byte
    Text.clear();
    std::vector<uint8_t> out;
    std::string error;
    // One budget for every such chunk of the image: a file of many small
    // ones each inflating to the cap would otherwise hold gigabytes.
    // The work of a failed inflation counts too: many chunks each failing
    // just past the cap would otherwise cost seconds.
    const int64_t budget = MaxInflatedSize - Owner_->InflatedTextBytes_;
    if (next < DataSize_ && budget > 0) {
      size_t inflated = 0;
      if (InflateBuffer(Data_.data() + next, DataSize_ - next, out, error, int32_t(budget), &inflated))
        Text.assign(out.begin(), out.end());
      // A run that hits the limit reports the whole limit, so the budget is then used up and later
      // chunks are no longer inflated.
      Owner_->InflatedTextBytes_ += int64_t(inflated);
    }
  }
  return true;
}

// ---- TPNGObject ----

TPNGObject::TPNGObject() { SetIdentity(GammaTable); }

TPNGObject::~TPNGObject() { ClearChunks(); }

void TPNGObject::ClearChunks() {
  // A table changed by the last image's gAMA chunk must not colour the next one, and the text
  // budget starts anew with each image.
  SetIdentity(GammaTable);
  Chunks_.clear();
  InflatedTextBytes_ = 0;
}

bool TPNGObject::HeaderPresent() const {
  // LoadFromStream lets nothing but IHDR in first, so only the front of the list is looked at.
  return !Chunks_.empty() && dynamic_cast<TChunkIHDR*>(Chunks_[0].get()) != nullptr;
}

TChunkIHDR* TPNGObject::GetHeader() const {
  if (!HeaderPresent()) throw EPNGHeaderNotPresent(kPngHeaderNotPresentText);
  return static_cast<TChunkIHDR*>(Chunks_[0].get());
}

int32_t TPNGObject::GetWidth() const { return HeaderPresent() ? int32_t(GetHeader()->Width) : 0; }
int32_t TPNGObject::GetHeight() const { return HeaderPresent() ? int32_t(GetHeader()->Height) : 0; }

TTransparencyKind TPNGObject::GetTransparencyKind() const {
  const TChunkIHDR* header = GetHeader();
  const TChunktRNS* trns = FindChunk<TChunktRNS>();
  switch (header->ColorType) {
    case 0:
    case 2:
      // For greys and truecolours a tRNS chunk names a single key colour, so a pixel is either
      // clear or opaque. Types 4 and 6 count as partial without a look at their alpha values.
      return trns ? tkBinary : tkNone;
    case 3:
      return !trns ? tkNone : trns->BitTransparency ? tkBinary : tkPartial;
    case 4:
    case 6:
      return tkPartial;
    default:
      return tkNone;
  }
}

uint8_t* TPNGObject::GetRow(int32_t Y) const {
  TChunkIHDR* h = GetHeader();
  // Pixel rows are stored bottom-up and alpha rows top-down. For a height of 10, row 0 starts at 9
  // * BytesPerRow here, while GetAlphaRow puts row 0 at the start of its plane. Y has to lie
  // within 0 to Height - 1.
  return h->ImageData.data() + h->BytesPerRow * (int64_t(h->Height) - Y - 1);
}

uint8_t* TPNGObject::GetAlphaRow(int32_t Y) const {
  TChunkIHDR* h = GetHeader();
  if (h->ImageAlpha.empty()) return nullptr;
  return h->ImageAlpha.data() + int64_t(Y) * h->Width;
}

void TPNGObject::LoadFromStream(core::TStream* Stream) {
  ClearChunks();
  uint8_t signature[8];
  if (!ReadFully(Stream, signature, 8) || std::memcmp(signature, raster::kPngSignature.data(), 8) != 0)
    throw EPNGInvalidFileHeader(kPngInvalidFileHeaderText);
  bool imageSeen = false;
  for (;;) {
    uint8_t head[8];
    if (!ReadFully(Stream, head, 4)) throw EPngUnexpectedEnd(kPngUnexpectedEndText);
    const uint32_t length = BigEndian32(head);
    ReadFully(Stream, head + 4, 4);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (Chunks_.empty() && type != "IHDR") throw EPNGIHDRNotFirst(kPngIHDRNotFirstText);
    // PNG limits chunk lengths to 2^31 - 1; a longer one cannot be handed on
    // as a signed length.
    if (length > 0x7FFFFFFFu) throw EPngUnexpectedEnd(kPngUnexpectedEndText);
    // A second header would allocate a second image that nothing uses.
    if ((type == "IDAT" && imageSeen) || type == "cHRM" || (type == "IHDR" && !Chunks_.empty())) {
      // The length leaves out the CRC, hence the 4 more bytes. Only the first IDAT gets a chunk
      // object here.
      Skip(Stream, int64_t(length) + 4);
      continue;
    }
    if (type == "IDAT") imageSeen = true;
    Chunks_.push_back(CreateChunkForName(this, type));
    TChunk* chunk = Chunks_.back().get();
    // Bit 0x20 makes a letter lower case, and PNG marks the chunks a decoder may ignore by a
    // lower-case first letter: 't' (0x74) has the bit, 'P' (0x50) does not.
    if (chunk->IsPlain() && !(uint8_t(type[0]) & 0x20))
      throw EPNGUnknownCriticalChunk(kPngUnknownCriticalChunkText);
    if (!chunk->LoadFromStream(Stream, type, int32_t(length))) break;
    if (type == "IEND") break;
  }
  if (!imageSeen) throw EPNGNoImageData(kPngNoImageDataText);
}

// ---- InflateBuffer ----

bool InflateBuffer(const uint8_t* Input, int32_t InputSize, std::vector<uint8_t>& Output,
                   std::string& ErrorText, int32_t Limit, size_t* Inflated) {
  Output.clear();
  if (Inflated) *Inflated = 0;
  ErrorText.clear();
  z_stream z;
  core::InitZState(z);
  if (inflateInit(&z) != Z_OK) {
    ErrorText = zError(Z_MEM_ERROR);
    return false;
  }
  z.next_in = const_cast<Bytef*>(Input);
  z.avail_in = uInt(InputSize > 0 ? InputSize : 0);
  uint8_t work[256];
  bool ok = false;
  for (;;) {
    z.next_out = work;
    z.avail_out = sizeof work;
    int code = inflate(&z, Z_NO_FLUSH);
    if (code == Z_NEED_DICT) code = Z_DATA_ERROR;  // no dictionary to give: it would never go on
    if (code < 0) {
      ErrorText = z.msg ? z.msg : zError(code);
      break;
    }
    const size_t produced = sizeof work - z.avail_out;
    // The limit is tested before the bytes are added, so Output never grows past it. With Limit
    // 1000 and full blocks, the fourth block of 256 would make 1024: the call fails with 768 bytes
    // held and reports 1000 as inflated.
    if (Output.size() + produced > size_t(Limit)) {
      if (Inflated) *Inflated = size_t(Limit);
      ErrorText = core::ExpandLimitMessage(Limit);
      break;
    }
    Output.insert(Output.end(), work, work + produced);
    if (code == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Input used up with nothing more to give: the data is cut short.
    if (produced == 0 && z.avail_in == 0) {
      ErrorText = zError(Z_BUF_ERROR);
      break;
    }
  }
  inflateEnd(&z);
  // Has to come before the clear: a failed run still reports the work it did, which the zTXt
  // budget charges. Taking the larger value keeps the limit set above from being replaced by the
  // smaller size of Output.
  if (Inflated) *Inflated = std::max(*Inflated, Output.size());
  if (!ok) Output.clear();
  return ok;
}

}  // namespace codecs
