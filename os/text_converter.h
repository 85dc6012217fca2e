// Byte-to-UTF-16 converters for the text readers (os/text_reader.h), the
// registry of converter classes tried by content, and the encoding detection.
//
// Only three encodings are decoded: UTF-16 little-endian, UTF-16 big-endian
// and UTF-8. A byte-order mark is not removed: it arrives as U+FEFF.
//
// Contract
//   - Converters pull bytes through OnReadBytes; without it they deliver
//     nothing. Read decodes into Dest[Count .. Max-1] (Max is clamped to
//     High + 1), advances Count and the text position, and answers false only
//     on an invalid sequence, leaving the position at the first byte not
//     decoded.
//   - SelectConverter answers an instance of a class of the calling thread
//     that no reader is bound to (Reset unbinds it): threads read texts at
//     once, each with its own converter state, and one thread may hold
//     several readers at once (one opened from a callback of another).
//   - The registry is process-wide and locked; classes excluded through it
//     are excluded for the calling thread only (a reader excludes the
//     converter that failed it while it picks another).
//   - A sample that is valid UTF-8 and holds no zero byte is never taken for
//     UTF-16, whatever the statistics of its byte pairs.
//   - Detection never reads outside the sample range it is given.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/method.h"
#include "core/ref_object.h"

namespace os {

// Where a reader or converter stands in its text.
struct TTextPosition {
  int64_t CharIndex = 0;   // characters delivered since the start of the text
  int64_t ByteOffset = 0;  // bytes consumed from the start of the stream
  int32_t Pending = 0;     // 1 while the low half of a surrogate pair is still owed
};

// Places up to Count bytes into Buffer[Offset ...] (High is the buffer's
// last index) and answers how many arrived; 0 at the end.
using TReadBytesEvent = core::TMethod<int32_t(uint8_t* Buffer, int32_t High, int32_t Offset, int32_t Count)>;

class TCommonConverter;

// A converter class: what the registry keeps and tries by content.
// Detect answers 0 (not this encoding), 1 (possible) or 2 (sure) for
// Sample[Start .. End-1].
struct TConverterClass {
  const char* Name;
  int32_t (*Detect)(const uint8_t* Sample, int32_t High, int32_t Start, int32_t End);
  core::TRef<TCommonConverter> (*Create)();
};

class TCommonConverter : public core::TRefObject {
 public:
  TTextPosition Position;
  TReadBytesEvent OnReadBytes;

  virtual const TConverterClass* Class() const = 0;
  // Clears the position and the buffered bytes and unbinds OnReadBytes.
  virtual void Reset();
  // Moves to Position; buffered bytes are dropped (the caller repositions the
  // byte source to Position.ByteOffset).
  virtual void SetTextPosition(const TTextPosition& NewPosition);
  // Called once with the detection sample; answers Count.
  virtual int32_t Prepare(const uint8_t* Sample, int32_t High, int32_t Start, int32_t Count);
  virtual bool Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) = 0;
};

// A converter with its own 32 KiB byte buffer.
class TCustomConverter : public TCommonConverter {
 public:
  static constexpr int32_t BufferSize = 32768;

  TCustomConverter();
  void Reset() override;
  void SetTextPosition(const TTextPosition& NewPosition) override;
  // Moves the unread bytes to the front and fills the rest through
  // OnReadBytes; answers the bytes that arrived (0 without OnReadBytes).
  int32_t FillBuffer();

 protected:
  void Dispose() override;

  std::vector<uint8_t> Buffer;
  int32_t BufPos = 0;    // next unread byte
  int32_t BufCount = 0;  // valid bytes
};

class TUnicodeConverter : public TCustomConverter {
 public:
  static const TConverterClass* StaticClass();
  const TConverterClass* Class() const override { return StaticClass(); }
  bool Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) override;
};

class TBEConverter : public TCustomConverter {
 public:
  static const TConverterClass* StaticClass();
  const TConverterClass* Class() const override { return StaticClass(); }
  bool Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) override;
};

class TUTF8Converter : public TCustomConverter {
 public:
  static const TConverterClass* StaticClass();
  const TConverterClass* Class() const override { return StaticClass(); }
  bool Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) override;

 private:
  // Decodes the sequence at BufPos; false when it is invalid. Len is the
  // bytes it takes (a sequence cut off by the end of the input takes what is
  // there).
  bool DecodeAt(uint32_t& CodePoint, int32_t& Len);
};

// The classes tried by content, in registration order.
class TRegisterConverter : public core::TRefObject {
 public:
  // Marks Class excluded / included; its index or -1.
  virtual int32_t Exclude(const TConverterClass* Class);
  virtual int32_t Include(const TConverterClass* Class);
  virtual void IncludeAll();
  // -1 when absent or excluded.
  int32_t IndexOf(const TConverterClass* Class) const;
  // Appends Class (not excluded); -1 when it is there already.
  int32_t Add(const TConverterClass* Class);
  int32_t Count() const;
  const TConverterClass* ClassAt(int32_t I) const;
  // For the calling thread.
  bool IsExcluded(int32_t I) const;

 private:
  int32_t Find(const TConverterClass* Class) const;
  mutable std::mutex Lock_;
  std::vector<const TConverterClass*> Classes;
};

// The process's registry, made on first use; TUTF8Converter is registered in
// it from the start.
TRegisterConverter* ConverterRegistry();
void RegisterConverter(const TConverterClass* Class);

// The calling thread's instance of the converter class that fits Sample[Start ..
// Start+Count-1] (Prepare already called on it), or null when none fits.
TCommonConverter* SelectConverter(const uint8_t* Sample, int32_t High, int32_t Start, int32_t Count);

// UTF-16 evidence flags of a sample (the values of the Windows text-analysis
// flags: 0x0001 ASCII16, 0x0002 statistics, 0x0004 controls, 0x0008
// signature, 0x0010-0x0080 the same reversed, 0x0100 illegal characters,
// 0x0200 odd length, 0x0400 DBCS lead bytes, 0x1000 null bytes). A mask with
// a non-zero low byte filters the result.
uint32_t DetectUTF16(const uint8_t* Data, int32_t Start, int32_t Length, uint32_t Mask);

}  // namespace os
