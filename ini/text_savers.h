// Text savers: buffered UTF-8 output for anything that writes itself as text.
//
// A saver lives for one write: create, write, Finish (also run by Dispose),
// free. Bytes go into a buffer; BufferFull makes room (the stream saver writes
// the buffer out, the bytes saver grows it). Write failures of a stream are
// remembered in Failed() rather than thrown mid-line, so that a caller can
// report a failed save once, after the whole text.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"

namespace ini {

class TTextSaver;
class TIniItem;

// Anything that can write itself as text through a saver.
class TTextWriter : public core::TRefObject {
 public:
  virtual void SaveToWriter(TTextSaver* Saver) = 0;
};

class TTextSaver : public core::TRefObject {
 public:
  // Makes room when Used reached Capacity; afterwards Capacity > Used.
  virtual void BufferFull() = 0;
  // Completes the output; the base does nothing.
  virtual void Finish() {}
  // Lets the item write itself (SaveToWriter); nil writes nothing.
  virtual void WriteObject(TTextWriter* Item);
  virtual void WriteBOM();
  // N spaces (nothing for N <= 0).
  virtual void WriteIndent(int32_t N);
  // A range of UTF-16 text (Start 1-based, clamped) as UTF-8.
  virtual void WriteText(const core::UString& Text, int32_t Start, int32_t Count);
  virtual void WriteLn(const core::UString& Text);
  virtual void WriteLineBreak();
  // Count bytes at Bytes (Count <= 0 writes nothing).
  virtual void WriteBytes(const uint8_t* Bytes, int32_t Count);
  void WriteByteString(const core::TByteString& Bytes) { WriteBytes(Bytes.Data(), Bytes.Length()); }
  void WriteByte(uint8_t Byte) {
    if (Used_ == Capacity_) MakeRoom();
    Buffer_[size_t(Used_++)] = Byte;
  }

  // Room for Count bytes at the end of the output, for the caller to fill
  // with exactly that many: the plain copy WriteBytes makes, without a call
  // per piece. Nil when this saver changes what it writes (the writers must
  // take it then) or cannot hold Count bytes at once; nothing is written.
  uint8_t* Room(int32_t Count) {
    if (!Plain_ || Count < 0) return nullptr;
    if (Capacity_ - Used_ < Count && !MakeRoomFor(Count)) return nullptr;
    uint8_t* at = Buffer_.get() + Used_;
    Used_ += Count;
    return at;
  }

  // Items the INI writers leave out of the text, with all they hold (nil:
  // none); set before the write.
  using TSkipItem = bool (*)(const TIniItem* Item);
  TSkipItem SkipItem = nullptr;

  int32_t Used() const { return Used_; }
  int32_t Capacity() const { return Capacity_; }
  // True once a write of the output failed (stream savers only).
  bool Failed() const { return Failed_; }
  // A name or value held a line break: one line of the text cannot hold
  // it, so the text would not read back as the document it was written from.
  void MarkLineBreakInPart() { LineBreakInPart_ = true; }
  bool LineBreakInPart() const { return LineBreakInPart_; }

 protected:
  void Dispose() override;
  void MakeRoom();
  // Makes room until Count bytes fit; false when the buffer cannot grow to
  // hold them (a stream saver's stays at its size).
  bool MakeRoomFor(int32_t Count);
  // Plain copy into the buffer, calling BufferFull as it fills.
  void PutBytes(const uint8_t* Bytes, int32_t Count);
  void SetBuffer(int32_t Capacity);

  // Not zero-filled: a growing bytes saver only ever reads what it wrote.
  std::unique_ptr<uint8_t[]> Buffer_;
  int32_t Used_ = 0;
  int32_t Capacity_ = 0;
  bool Failed_ = false;
  bool Finished_ = false;
  bool LineBreakInPart_ = false;
  // WriteIndent, WriteBytes and WriteLineBreak write spaces, the bytes and
  // CR LF as they stand: a saver that changes them clears it (Room then
  // hands out nothing).
  bool Plain_ = true;
};

// Writes through a 32768-byte buffer into a stream.
class TStreamTextSaver : public TTextSaver {
 public:
  // Stream may be nil (everything is then dropped); OwnsStream only counts
  // when a stream is given. The saver holds a reference of its own either way.
  TStreamTextSaver(core::TStream* Stream, bool OwnsStream);
  void BufferFull() override;
  // Flushes the buffer; a short write sets Failed().
  void Finish() override;

 protected:
  void Dispose() override;

 private:
  void Flush();
  core::TRef<core::TStream> Stream_;
  bool OwnsStream_ = false;
};

// Collects the output in memory: 4096 bytes first, then doubling.
class TBytesTextSaver : public TTextSaver {
 public:
  TBytesTextSaver() = default;
  void BufferFull() override;
  // Cuts the buffer to the bytes written (the result) and resets the counters.
  void Finish() override;
  // The result of the last Finish (empty before).
  const core::TByteString& GetBytes() const { return Result_; }
  // What was written since the last Restart or Finish, without a copy
  // (valid until the next write).
  std::string_view Written() const { return {reinterpret_cast<const char*>(Buffer_.get()), size_t(Used_)}; }
  // Empties the saver for another write, keeping its buffer.
  void Restart();

 private:
  core::TByteString Result_;
};

// Whatever is written comes out as one escaped single-line value: backslashes
// doubled, every line break as backslash "n".
class TValueTextSaver : public TBytesTextSaver {
 public:
  TValueTextSaver() { Plain_ = false; }
  void WriteBytes(const uint8_t* Bytes, int32_t Count) override;
  void WriteText(const core::UString& Text, int32_t Start, int32_t Count) override;
  void WriteLineBreak() override;
};

}  // namespace ini
