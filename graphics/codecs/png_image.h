// The PNG reader: TPNGObject turns a PNG file read from a TStream into an
// ordered list of chunk objects. Item 0 is the header chunk (TChunkIHDR),
// which owns the decoded pixels in a device-independent layout: bottom-up
// rows padded to 32 bits holding packed palette/grey samples (1, 2, 4 or 8
// bits) or blue-green-red triples, plus a separate top-down alpha plane of
// Width bytes per row for images with an alpha channel or a colour key.
//
// The reader only reads. Every failure raises one of the EPNG* exceptions
// below (or the stream's EStreamReadError when the file ends inside a
// chunk's CRC); afterwards the object holds the chunks read so far and can be
// freed normally. CRC fields are read and ignored.
//
// Hostile input: chunk lengths of 2^31 or more, header combinations of colour
// type and bit depth that PNG does not allow, and images whose buffers would
// pass MaxPngImageBytes are refused before anything is allocated; a chunk is
// held only as its bytes arrive (a length past the file's end costs nothing);
// a repeated header chunk is skipped; compressed text and profiles inflate to
// at most MaxInflatedSize bytes, all compressed text chunks of one image
// together too, failed inflations counted with what they inflated (past
// that, a chunk's text stays empty).
//
// A TPNGObject is used by one thread at a time; separate objects are
// independent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "core/zeroed_bytes.h"

namespace codecs {

using core::TCommonException;

XYL_DECLARE_EXCEPTION(EPngError, TCommonException);
XYL_DECLARE_EXCEPTION(EPngUnexpectedEnd, TCommonException);
XYL_DECLARE_EXCEPTION(EPngInvalidIHDR, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGMissingMultipleIDAT, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGZLIBError, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGInvalidPalette, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGInvalidFileHeader, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGIHDRNotFirst, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGSizeExceeds, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGUnknownCriticalChunk, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGUnknownCompression, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGUnknownInterlace, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGNoImageData, TCommonException);
XYL_DECLARE_EXCEPTION(EPNGHeaderNotPresent, TCommonException);

// The exception texts.
extern const char* const kPngInvalidFileHeaderText;
extern const char* const kPngIHDRNotFirstText;
extern const char* const kPngUnexpectedEndText;
extern const char* const kPngUnknownCriticalChunkText;
extern const char* const kPngNoImageDataText;
extern const char* const kPngInvalidIHDRText;
extern const char* const kPngSizeExceedsText;
extern const char* const kPngUnknownCompressionText;
extern const char* const kPngUnknownInterlaceText;
extern const char* const kPngInvalidPaletteText;
extern const char* const kPngNoSuchPaletteEntryText;
extern const char* const kPngHeaderNotPresentText;
extern const char* const kPngMissingMultipleIDATText;
// Followed by zlib's message for the result code ("data error", ...).
extern const char* const kPngZLibErrorText;

// The most bytes the decoded rows and the alpha plane of one image may take
// together (the bitmap layer's own limit, so every photo a bitmap can hold
// loads): a file that claims more is refused with EPNGSizeExceeds before its
// buffers are allocated.
constexpr int64_t MaxPngImageBytes = int64_t(1) << 30;
// The most bytes InflateBuffer produces; more counts as a failure.
constexpr int32_t MaxInflatedSize = 16 << 20;

using core::TZeroedBytes;

enum TTransparencyKind { tkNone = 0, tkBinary = 1, tkPartial = 2 };

class TPNGObject;

// One chunk of the file. An unregistered ancillary type stays a plain TChunk
// holding its raw data.
class TChunk {
 public:
  explicit TChunk(TPNGObject* Owner);
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = delete;
  TChunk& operator=(const TChunk&) = delete;

  // Reads Size data bytes and the CRC (which raises EStreamReadError at the
  // end of the stream); answers false to end the chunk loop.
  virtual bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size);

  // Data() holds DataSize() bytes (the buffer is one byte longer).
  const uint8_t* Data() const { return Data_.data(); }
  int32_t DataSize() const { return DataSize_; }
  const std::string& Name() const { return Name_; }
  TPNGObject* Owner() const { return Owner_; }
  // True for the plain class (no registered type).
  virtual bool IsPlain() const { return true; }

 protected:
  friend class TPNGObject;
  friend std::unique_ptr<TChunk> CreateChunkForName(TPNGObject* Owner, const std::string& Type);
  void ResizeData(int32_t Size);
  uint8_t* MutableData() { return Data_.data(); }
  TPNGObject* Owner_;
  std::string Name_;
  std::vector<uint8_t> Data_;
  int32_t DataSize_ = 0;
};

// A chunk type with its own class.
class TRegisteredChunk : public TChunk {
 public:
  using TChunk::TChunk;
  bool IsPlain() const override { return false; }
};

class TChunkIHDR : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;

  uint32_t Width = 0, Height = 0;
  uint8_t BitDepth = 0, ColorType = 0, CompressionMethod = 0, FilterMethod = 0, InterlaceMethod = 0;
  bool HasPalette = false;
  // Bits per pixel of the image buffer (1, 2, 4, 8 or 24).
  int32_t BitCount = 0;
  // The colour table: blue in the low byte, then green, red, reserved 0.
  std::array<uint32_t, 256> Colors{};
  int64_t BytesPerRow = 0;
  // The rows, bottom-up, zero-filled; the alpha plane, top-down (empty when
  // the image has neither an alpha channel nor a colour key).
  TZeroedBytes ImageData;
  TZeroedBytes ImageAlpha;

  // Adds a zero alpha plane when there is none (a colour key, known only
  // once the tRNS chunk before the image data was read, needs one).
  void EnsureAlphaPlane();

  // The bytes the rows and a full alpha plane of such an image would take.
  static int64_t ImageBytesFor(uint8_t ColorType, uint8_t BitDepth, uint32_t Width, uint32_t Height);

 private:
  void AllocateImage();
};

class TChunkPLTE : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;
  int32_t Count = 0;
  // Colour entry I packed as blue | green << 8 | red << 16; EPngError "There
  // is no such palette entry." for I outside 0 .. Count - 1.
  uint32_t GetPaletteItem(int32_t I) const;
};

class TChunktRNS : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;
  bool BitTransparency = false;
  std::array<uint8_t, 256> PaletteValues{};
  // The colour key of a grey (one sample) or truecolour (red, green, blue)
  // image, as the file gives it (16-bit samples at the image's depth).
  bool ColorKey(uint16_t (&Key)[3]) const;
};

class TChunkgAMA : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;
};

class TChunktIME : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

class TChunktEXt : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;
  std::string Keyword, Text;
};

class TChunkzTXt : public TChunktEXt {
 public:
  using TChunktEXt::TChunktEXt;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;
};

class TChunkIEND : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
};

// The image data: decodes the run of consecutive IDAT chunks straight from
// the stream into the header's buffers (see png_image_data.cpp).
class TChunkIDAT : public TRegisteredChunk {
 public:
  using TRegisteredChunk::TRegisteredChunk;
  bool LoadFromStream(core::TStream* Stream, const std::string& Type, int32_t Size) override;
};

class TPNGObject {
 public:
  TPNGObject();
  ~TPNGObject();
  TPNGObject(const TPNGObject&) = delete;
  TPNGObject& operator=(const TPNGObject&) = delete;

  // Reads one image from the stream's position (clears earlier chunks).
  void LoadFromStream(core::TStream* Stream);
  void ClearChunks();

  int32_t Count() const { return int32_t(Chunks_.size()); }
  TChunk* Chunk(int32_t I) const { return I >= 0 && I < Count() ? Chunks_[size_t(I)].get() : nullptr; }
  // The first chunk of class T (or a descendant), or nullptr.
  template <class T>
  T* FindChunk() const {
    for (const auto& c : Chunks_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

  bool HeaderPresent() const;
  // EPNGHeaderNotPresent without a header.
  TChunkIHDR* GetHeader() const;
  int32_t GetWidth() const;   // 0 without a header
  int32_t GetHeight() const;  // 0 without a header
  TTransparencyKind GetTransparencyKind() const;
  // Image row Y (0 = top) and its alpha row (nullptr without an alpha plane).
  uint8_t* GetRow(int32_t Y) const;
  uint8_t* GetAlphaRow(int32_t Y) const;

  uint8_t InterlaceMethod = 0;
  // Sample value -> gamma-corrected value; identity until a gAMA chunk.
  std::array<uint8_t, 256> GammaTable;

 private:
  friend class TChunkzTXt;
  std::vector<std::unique_ptr<TChunk>> Chunks_;
  // Text bytes the compressed text chunks read so far inflated to.
  int64_t InflatedTextBytes_ = 0;
};

// Creates the chunk object for a type (a plain TChunk for unregistered ones).
std::unique_ptr<TChunk> CreateChunkForName(TPNGObject* Owner, const std::string& Type);

// Inflates a whole zlib-wrapped buffer. False with zlib's message in
// ErrorText on corrupt data, and with "data expands past <Limit> bytes"
// when the output would pass Limit bytes. Inflated, when given, receives the
// bytes inflated before it stopped (Limit when it stopped there), also on
// failure, when Output is left empty.
bool InflateBuffer(const uint8_t* Input, int32_t InputSize, std::vector<uint8_t>& Output,
                   std::string& ErrorText, int32_t Limit = MaxInflatedSize, size_t* Inflated = nullptr);

}  // namespace codecs
