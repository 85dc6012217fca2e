// Pixel layouts and the converters between them, as the bitmap code sees them.
//
// A TPixelFormat is named by a text such as "A8R8G8B8": components from the
// most to the least significant bit of the pixel value, each a letter and a bit
// count; lower-case colour letters mean premultiplied colour. One shared object
// exists per name (two bitmaps have the same format exactly when they point at
// the same object); formats live until process end and nobody frees them.
//
// Converters turn rows of one format into rows of another. A converter belongs
// to its source format, holds no per-call state (any number of threads may use
// one at once) and is never freed by its callers.
//
// Both are reached through the hooks below, installed by the registry unit
// (sys_pixel_format.h) the first time any of them is used; an empty hook
// answers nil.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"

namespace raster {

class TPixelFormat : public core::TRefObject {
 public:
  // The name as given to the registry (UTF-8, case-sensitive).
  const core::TByteString& Name() const { return Name_; }
  bool HasColor() const { return HasColor_; }               // some component is R, G or B
  bool HasLuma() const { return HasLuma_; }                 // some kind-4 component is written Y or y
  bool HasAlpha() const { return HasAlpha_; }               // some kind-4 component is written A
  bool Premultiplied() const { return Premultiplied_; }     // some component is r, g, b or y
  bool BitPacked() const { return BitPacked_; }             // some bit count is not a multiple of 8
  int32_t BytesPerPixel() const { return BytesPerPixel_; }  // (BitsPerPixel - 1) div 8 + 1
  int32_t BitsPerPixel() const { return BitsPerPixel_; }

 protected:
  explicit TPixelFormat(core::TByteString Name) : Name_(std::move(Name)) {}

  core::TByteString Name_;
  bool HasColor_ = false, HasLuma_ = false, HasAlpha_ = false;
  bool Premultiplied_ = false, BitPacked_ = false;
  int32_t BytesPerPixel_ = 0, BitsPerPixel_ = 0;
};

// Converts rows of pixels. Every row operation takes the destination array and
// its start as an element index, the source array and its start as a byte
// offset, and a pixel count; the caller guarantees that both ranges exist.
class TPixelConverter : public core::TRefObject {
 public:
  virtual void ConvertBytes(uint8_t* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                            int32_t Count) const = 0;
  virtual void ConvertWords(uint16_t* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                            int32_t Count) const = 0;
  virtual void ConvertColors24(TFColor* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                               int32_t Count) const = 0;
  virtual void ConvertColors32(uint32_t* Dest, const uint8_t* Source, int32_t DestIndex, int32_t SourceOffset,
                               int32_t Count) const = 0;
};

using TGetPixelFormatFunc = TPixelFormat* (*)(std::string_view Name);
using TGetPixelConverterFunc = TPixelConverter* (*)(TPixelFormat* DestFormat, TPixelFormat* SourceFormat);

// The format of that name (UTF-8 or UTF-16 text), created on first use. Never
// nil for a name that parses; a name without any component fails an assertion.
TPixelFormat* GetPixelFormat(std::string_view Name);
TPixelFormat* GetPixelFormat(const core::UString& Name);
// The converter from SourceFormat to DestFormat (note: destination first);
// nil when either is nil. The converter belongs to the source format.
TPixelConverter* GetPixelConverter(TPixelFormat* DestFormat, TPixelFormat* SourceFormat);

// The hooks themselves; Set* answers the previous value.
TGetPixelFormatFunc SetGetPixelFormatHook(TGetPixelFormatFunc Hook);
TGetPixelConverterFunc SetGetPixelConverterHook(TGetPixelConverterFunc Hook);

// The standard formats, made at start-up by the registry. Each global reads
// as the TPixelFormat* of its name ("A8R8G8B8" for pfA8R8G8B8) and starts the
// raster units when nothing did yet.
class TStandardFormat {
 public:
  explicit constexpr TStandardFormat(int32_t Index) : Index_(Index) {}
  operator TPixelFormat*() const;  // NOLINT(google-explicit-constructor): the global reads as the format
  TPixelFormat* operator->() const { return *this; }
  TPixelFormat* Get() const { return *this; }

 private:
  int32_t Index_;
};
constexpr int32_t kStandardFormatCount = 12;
// The names, in the order of the globals below.
extern const char* const kStandardFormatNames[kStandardFormatCount];
// Set by the registry's start-up (nil at its end).
void SetStandardPixelFormat(int32_t Index, TPixelFormat* Format);

inline constexpr TStandardFormat pfY8{0};
inline constexpr TStandardFormat pfA8{1};
inline constexpr TStandardFormat pfR8G8B8{2};
inline constexpr TStandardFormat pfA8R8G8B8{3};
inline constexpr TStandardFormat pfA16R16G16B16{4};
inline constexpr TStandardFormat pfB8G8R8{5};
inline constexpr TStandardFormat pfA8B8G8R8{6};
inline constexpr TStandardFormat pfR5G6B5{7};
inline constexpr TStandardFormat pfX1R5G5B5{8};
inline constexpr TStandardFormat pfX8B8G8R8{9};
inline constexpr TStandardFormat pfA8r8g8b8{10};
inline constexpr TStandardFormat pfA8b8g8r8{11};

}  // namespace raster
