// The pixel-format registry, the concrete format and the converters.
//
// Registry: 16 hash buckets of formats linked newest first. Lookups read the
// chains without a lock; a new format is added under the registry lock after a
// second scan of what was added meanwhile, so each name yields exactly one
// object. Formats are freed only at process end.
//
// Converters: each source format keeps a list of converters keyed by the
// destination format. Hand-written converters for the common pairs are
// registered at start-up; any other pair gets a generic one made on first use
// (direct copy for the same format, bit-field rescaling when either format is
// bit-packed, byte shuffle otherwise). The generic converters handle
// components of at most 8 bits and pixels of at most 4 bytes; a pair outside
// that (any format with 16-bit components) converts through the 16-bit path
// of TWideConvertor.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/threads.h"
#include "graphics/raster/pixel_format.h"

namespace raster {

enum TPixelKind : uint8_t { pkFiller = 0, pkRed = 1, pkGreen = 2, pkBlue = 3, pkAlpha = 4 };

struct TPixelPart {
  uint8_t Kind = pkFiller;
  int32_t Bits = 0;
  bool Premultiplied = false;
  char Letter = 0;  // the character as written
};
// Least significant component first: "A8R8G8B8" is B8, G8, R8, A8.
using TPartList = std::vector<TPixelPart>;

// Parses a format name; false when it yields no component (Parts then empty).
bool ParsePixelFormatName(std::string_view Name, TPartList& Parts);

class TConvertOperator;

class TCommonPixelFormat : public TPixelFormat {
 public:
  // A name without any component fails an assertion.
  explicit TCommonPixelFormat(core::TByteString Name);

  const TPartList& Parts() const { return Parts_; }
  int32_t PartCount() const { return int32_t(Parts_.size()); }
  TCommonPixelFormat* Next() const { return Next_; }

 protected:
  void Dispose() override;

 private:
  friend class TPixelFormatRegistry;
  friend void RegisterPixelConverter(TPixelFormat*, TPixelFormat*, TConvertOperator*);
  TCommonPixelFormat* Next_ = nullptr;  // set once, before the format is published
  TPartList Parts_;
  core::TCriticalSection* Lock_;  // guards adding to Converters_
  std::atomic<TConvertOperator*> Converters_{nullptr};
};

// The registry's format object for Format (itself when it is one); nil for nil.
TCommonPixelFormat* AsCommonPixelFormat(TPixelFormat* Format);

// Puts Converter (ownership passes to the source format) at the head of the
// source format's list. Asserted: Converter assigned and not yet registered,
// both formats assigned.
void RegisterPixelConverter(TPixelFormat* DestFormat, TPixelFormat* SourceFormat,
                            TConvertOperator* Converter);

// Turns the arrays and starts into two addresses and calls Convert.
class TConvertOperator : public TPixelConverter {
 public:
  void ConvertBytes(uint8_t* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                    int32_t Count) const override;
  void ConvertWords(uint16_t* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                    int32_t Count) const override;
  void ConvertColors24(TFColor* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                       int32_t Count) const override;
  void ConvertColors32(uint32_t* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                       int32_t Count) const override;
  // Converts Count pixels from Source to Dest; the ranges must not overlap
  // unless the converter says so.
  virtual void Convert(void* Dest, const void* Source, int32_t Count) const = 0;

  TPixelFormat* DestFormat() const { return DestFormat_; }

 protected:
  // Writes Count pixels of DestBytes bytes: the row operations need it.
  explicit TConvertOperator(int32_t DestBytes) : DestBytes_(DestBytes) {}
  int32_t DestBytes() const { return DestBytes_; }

 private:
  friend class TPixelFormatRegistry;
  friend void RegisterPixelConverter(TPixelFormat*, TPixelFormat*, TConvertOperator*);
  friend class TCommonPixelFormat;
  int32_t DestBytes_;
  TPixelFormat* DestFormat_ = nullptr;
  TConvertOperator* Next_ = nullptr;
};

class TDirectConvertor : public TConvertOperator {
 public:
  explicit TDirectConvertor(int32_t BytesPerPixel) : TConvertOperator(BytesPerPixel), Bytes_(BytesPerPixel) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;

 private:
  int32_t Bytes_;
};

// The byte plan of a shuffle: which source byte goes to which destination
// byte, and which destination bytes get a fixed value.
struct TConvertByte {
  uint8_t MapSource[4] = {}, MapDest[4] = {};
  int32_t MapCount = 0;
  uint8_t FillDest[4] = {}, FillValue[4] = {};
  int32_t FillCount = 0;
  int32_t SourceStride = 0, DestStride = 0;
};

// Builds the plan for formats whose components are whole bytes (at most 4).
TConvertByte MakeByteShuffle(const TPartList& Source, const TPartList& Dest);

class TByteConvertor : public TConvertOperator {
 public:
  explicit TByteConvertor(const TConvertByte& Plan);
  TByteConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest);
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
  const TConvertByte& Plan() const { return Plan_; }

 private:
  TConvertByte Plan_;
};

// Bit-field extraction and rescaling for pixels of at most 4 bytes.
struct TBitConvert {
  TPartList Source, Dest;
  int32_t SourceBytes = 0, DestBytes = 0;
  int32_t TableStart[5] = {-1, -1, -1, -1, -1};  // per kind 1..4; -1: no table
  uint32_t Fill[5] = {};                         // per kind 0..4
  std::vector<uint32_t> Tables;
};

TBitConvert MakeBitConvert(const TPartList& Source, const TPartList& Dest);

class TBitConvertor : public TConvertOperator {
 public:
  TBitConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest);
  void Convert(void* Dest, const void* Source, int32_t Count) const override;

 private:
  TBitConvert Plan_;
};

// Formats with components wider than 8 bits ("A16R16G16B16"): every component
// is rescaled to and from 16 bits, so 8-bit v becomes v * 257 and 16-bit v
// becomes v >> 8. Missing colour reads as 0, missing alpha as opaque.
class TWideConvertor : public TConvertOperator {
 public:
  TWideConvertor(TCommonPixelFormat* Source, TCommonPixelFormat* Dest);
  void Convert(void* Dest, const void* Source, int32_t Count) const override;

 private:
  TPartList Source_, Dest_;
  int32_t SourceBytes_, DestBytes_;
};

// One grey byte to a 3-byte grey pixel.
class TAYtoRGBConvertor : public TConvertOperator {
 public:
  TAYtoRGBConvertor() : TConvertOperator(3) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
};
// One grey byte to a 16-bit grey pixel of the 565 or 555 layout.
class TAYtoRGB16Convertor : public TConvertOperator {
 public:
  explicit TAYtoRGB16Convertor(bool Is565) : TConvertOperator(2), Is565_(Is565) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;

 private:
  bool Is565_;
};
// 3-byte pixel to the 4-byte pixel of the same bytes and alpha 255.
class TRGBToRGBA : public TConvertOperator {
 public:
  TRGBToRGBA() : TConvertOperator(4) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
};
// 4-byte pixel without its fourth byte.
class TRGBAToRGB : public TConvertOperator {
 public:
  TRGBAToRGB() : TConvertOperator(3) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
};
class TR5G6B5ToBGR8 : public TConvertOperator {
 public:
  TR5G6B5ToBGR8() : TConvertOperator(3) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
};
class TX1R5G5B5ToBGR8 : public TConvertOperator {
 public:
  TX1R5G5B5ToBGR8() : TConvertOperator(3) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
};
// Colour bytes times alpha shr 8; alpha 255 unchanged, alpha 0 all zero.
class TBGRAToPremulBGRA : public TConvertOperator {
 public:
  TBGRAToPremulBGRA() : TConvertOperator(4) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
};
// (65280 div alpha) times colour shr 8, clamped to 255; alpha 0 and 255 unchanged.
class TPremulBGRAToBGRA : public TConvertOperator {
 public:
  TPremulBGRAToBGRA() : TConvertOperator(4) {}
  void Convert(void* Dest, const void* Source, int32_t Count) const override;
};

// One alpha rule for every pair of formats: a straight pixel entering a
// premultiplied format is premultiplied as TBGRAToPremulBGRA does, and a
// premultiplied pixel entering a straight format with alpha is un-premultiplied
// as TPremulBGRAToBGRA does, whatever the channel order or the converter that
// moves the components. Wraps Inner (owned), which converts without the rule.
// The premultiplied side must have 8-bit whole-byte components.
class TAlphaRuleConvertor : public TConvertOperator {
 public:
  enum TMode : uint8_t { Premultiply, Unpremultiply };
  // AlphaByte and Stride describe the premultiplied side's pixels.
  TAlphaRuleConvertor(TConvertOperator* Inner, int32_t DestBytes, TMode Mode, int32_t Stride,
                      int32_t AlphaByte);
  void Convert(void* Dest, const void* Source, int32_t Count) const override;

 protected:
  void Dispose() override;

 private:
  TConvertOperator* Inner_;
  TMode Mode_;
  int32_t Stride_, AlphaByte_;
};

// Premultiplies (un-premultiplies) Count pixels of Stride bytes in place by
// the rule of the 4-byte row loops; AlphaByte is the alpha's byte.
void PremultiplyBytePixels(uint8_t* Pixels, int32_t Count, int32_t Stride, int32_t AlphaByte);
void UnpremultiplyBytePixels(uint8_t* Pixels, int32_t Count, int32_t Stride, int32_t AlphaByte);

// Makes the standard formats and sets their globals (pixel_format.h).
void InitStandardPixelFormats();

// Unit start and end: install the hooks, make the standard formats, register
// the converters; at the end free every format and converter.
void StartPixelFormatUnit();
void EndPixelFormatUnit();

}  // namespace raster
