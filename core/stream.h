// TStream, the byte stream every reader and writer of the system goes
// through, with its memory-backed forms and the two hooks that open files.
//
// Contract shared by every stream
//   - Positions and sizes are 64-bit byte counts. GetSize() = -1 means the
//     stream cannot tell its size (it can only be read forward).
//   - Read/Write move at most Count bytes between the current position and
//     Buffer[Offset ...] and answer how many moved; a short answer is not an
//     error at this level. Every implementation clamps Offset and Count to the
//     buffer it is given, so a bad range transfers nothing rather than
//     touching memory outside the buffer.
//   - The typed readers and writers raise EStreamReadError/EStreamWriteError
//     on any short transfer. Multi-byte values are little-endian unless the
//     name ends in BE.
//   - A stream is used by one thread at a time; nothing here locks.
//   - Streams are TRefObjects: create them with core::New/core::Create.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace core {

XYL_DECLARE_EXCEPTION(EStreamError, TCommonException);
XYL_DECLARE_EXCEPTION(EStreamReadError, EStreamError);
XYL_DECLARE_EXCEPTION(EStreamWriteError, EStreamError);

using TByteSpan = std::span<uint8_t>;
using TConstByteSpan = std::span<const uint8_t>;

class TStream : public TRefObject {
 public:
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t Position) = 0;
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t NewSize) = 0;
  // GetSize() - GetPosition().
  virtual int64_t GetRemaining();
  // Replaces the content with all of Source (from its start). Source's
  // position is restored afterwards, also when the copy raises; this stream
  // ends at position 0. A copy shorter than Source's size raises EStreamError.
  virtual void LoadFromStream(TStream* Source);
  // SetPosition(0), then SetSize(0).
  virtual void Clear();
  // Copies up to Count bytes from Source's position to this one in 32 KiB
  // steps until Source runs dry; a short write raises EStreamWriteError.
  // Answers the bytes written.
  virtual int64_t CopyFrom(TStream* Source, int64_t Count);
  virtual int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) = 0;
  virtual int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) = 0;
  // Write(Buffer, 0, Count) over Count bytes at Buffer.
  virtual int32_t WriteData(const void* Buffer, int32_t Count);

  // Reads up to Count bytes into Buffer; answers the count read.
  int32_t ReadData(void* Buffer, int32_t Count);

  uint8_t ReadByte();
  uint16_t ReadWord();
  uint16_t ReadWordBE();
  int16_t ReadSmallIntBE();
  int32_t ReadInteger();
  int32_t ReadIntegerBE();
  uint32_t ReadCardinal();
  int64_t ReadInt64();
  float ReadSingle();
  // D1 and D2/D3 little-endian, then the 8 bytes of D4 as they lie.
  void ReadGUID(TGuid& G);

  void WriteByte(uint8_t Value);
  void WriteWord(uint16_t Value);
  void WriteInteger(int32_t Value);
  void WriteCardinal(uint32_t Value);
  void WriteInt64(int64_t Value);
  void WriteSingle(float Value);
  void WriteGUID(const TGuid& G);

  // Writes the bytes S[Start .. Start+N-1] (1-based; Start below 1 counts as
  // 1; N clamped to what S holds) in chunks of up to 2048 bytes.
  void WriteAnsiString(const std::string& S, int32_t Start = 1, int32_t Count = INT32_MAX);
  // The same over UTF-16 code units, each written low byte first.
  void WriteUnicodeString(const UString& S, int32_t Start = 1, int32_t Count = INT32_MAX);
  // Fills S[Start ...] (1-based) with up to min(Count, room in S) bytes; S
  // keeps its length. Stops at the first short chunk; answers the bytes read.
  int32_t ReadAnsiChars(std::string& S, int32_t Start, int32_t Count);
  // The same for UTF-16 units read low byte first; an odd trailing byte of a
  // chunk is dropped. Answers the units read.
  int32_t ReadUnicodeChars(UString& S, int32_t Start, int32_t Count);

  // Clamps a transfer request to the buffer: false when nothing can move.
  // Offset below 0 counts as 0; Count is cut to the bytes after Offset.
  static bool ClampTransfer(size_t BufferLength, int32_t& Offset, int32_t& Count);

 private:
  void ReadExact(void* Buffer, int32_t Count);
  void WriteExact(const void* Buffer, int32_t Count);
};

// A growable stream in memory; at most MaxMemoryStreamSize bytes.
class TMemoryStream : public TStream {
 public:
  static constexpr int32_t MaxMemoryStreamSize = 536870910;

  int64_t GetPosition() override { return Position_; }
  // Clamped to 0 .. Size.
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return Size_; }
  // N <= 0 clears; otherwise the capacity grows to at least N, Size becomes N
  // and the position is pulled back to N when it lay beyond. A size beyond
  // the limit or beyond memory raises EStreamError.
  void SetSize(int64_t NewSize) override;
  // Empties data, size and position.
  void Clear() override;
  // One read straight into the memory; a short read raises EStreamReadError.
  int64_t CopyFrom(TStream* Source, int64_t Count) override;
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Answers 0 when the stream would pass the limit or memory runs out.
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;

  // Makes room for NewSize bytes (growing the capacity in steps of 16, 64,
  // then doubling) and raises Size to at least NewSize. False at or beyond
  // the limit, or when memory runs out.
  bool Grow(int64_t NewSize);

  // The bytes: Size() of them are valid, Capacity() are allocated.
  uint8_t* Memory() { return Data_.data(); }
  const uint8_t* Memory() const { return Data_.data(); }
  int32_t Size() const { return Size_; }
  int32_t Capacity() const { return int32_t(Data_.size()); }

 protected:
  void Dispose() override;

 private:
  std::vector<uint8_t> Data_;
  int32_t Size_ = 0;
  int32_t Position_ = 0;
};

// A memory stream held in an 8-bit string: callers read Text() for the
// written bytes (the first GetSize() of them; the string's length is the
// capacity).
class TStringStream : public TStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string Text);

  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return Size_; }
  // Grows the text when N passes the size; never shrinks it.
  void SetSize(int64_t NewSize) override;
  void Clear() override;
  int64_t CopyFrom(TStream* Source, int64_t Count) override;
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
  bool Grow(int64_t NewSize);

  const std::string& Text() const { return Text_; }
  // The valid bytes only.
  std::string DataString() const { return Text_.substr(0, size_t(Size_)); }

 protected:
  void Dispose() override;

 private:
  std::string Text_;
  int32_t Size_ = 0;
  int32_t Position_ = 0;
};

// --- Opening files by name --------------------------------------------------
// Every caller that opens a file by name goes through these. Until the file
// unit (os/file_stream) has installed its hooks they fail an assertion.

// A new stream open for reading, or null when the file cannot be opened.
using TReadFileHook = TRef<TStream> (*)(const UString& FileName);
// A new stream open for reading and writing (recreated empty when Recreate),
// or null when that fails.
using TWriteFileHook = TRef<TStream> (*)(const UString& FileName, bool Recreate);

TRef<TStream> ReadFile(const UString& FileName);
TRef<TStream> WriteFile(const UString& FileName, bool Recreate);
// Installs both hooks; null restores the asserting defaults.
void InstallFileHooks(TReadFileHook Read, TWriteFileHook Write);

}  // namespace core
