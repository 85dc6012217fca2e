/*
 * Turns text, indents and line breaks into bytes that end up in one buffer through PutBytes or
 * WriteByte. When the buffer is full, MakeRoom calls the subclass's BufferFull: the stream saver
 * empties it, the bytes saver enlarges it. The escaping saver changes the bytes one step earlier,
 * in its own WriteBytes and WriteLineBreak. Dispose runs Finish unless Finished_ is already set.
 */
#include "ini/text_savers.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"

namespace ini {

namespace {

constexpr int32_t kStreamBufferSize = 32768;
constexpr int32_t kFirstBytesBuffer = 4096;
const char kSpaces[] =
    "                                                                                                ";
constexpr int32_t kSpaceRun = int32_t(sizeof kSpaces - 1);  // 96
static_assert(kSpaceRun == 96);

}  // namespace

// --- TTextSaver --------------------------------------------------------------

void TTextSaver::Dispose() {
  if (!Finished_) {
    Finished_ = true;
    Finish();
  }
  TRefObject::Dispose();
}

void TTextSaver::SetBuffer(int32_t Capacity) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t(Capacity)]);
  // Only the Used_ bytes move over, so Capacity must not be below Used_.
  if (Used_ > 0) std::memcpy(buffer.get(), Buffer_.get(), size_t(Used_));
  Buffer_ = std::move(buffer);
  Capacity_ = Capacity;
}

void TTextSaver::MakeRoom() {
  BufferFull();
  // PutBytes relies on this check: with no byte freed it would copy zero bytes and loop forever.
  XYL_ASSERT(Used_ < Capacity_, "");
}

bool TTextSaver::MakeRoomFor(int32_t Count) {
  // With 4000 of 4096 bytes used and Count 10000, a bytes saver doubles to 8192, then 16384, and
  // stops.
  while (Capacity_ - Used_ < Count) {
    const int32_t capacity = Capacity_;
    MakeRoom();
    // A buffer that only empties (a stream saver's) has room for no more.
    if (Capacity_ == capacity && Capacity_ - Used_ < Count) return false;
  }
  return true;
}

void TTextSaver::PutBytes(const uint8_t* Bytes, int32_t Count) {
  while (Count > 0) {
    if (Used_ == Capacity_) MakeRoom();
    // 40000 bytes into an empty 32768-byte stream buffer go as 32768, a flush, then 7232.
    const int32_t n = std::min(Count, Capacity_ - Used_);
    std::memcpy(Buffer_.get() + Used_, Bytes, size_t(n));
    Used_ += n;
    Bytes += n;
    Count -= n;
  }
}

void TTextSaver::WriteObject(TTextWriter* Item) {
  if (Item) Item->SaveToWriter(this);
}

void TTextSaver::WriteBOM() {
  static const uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
  PutBytes(bom, 3);
}

void TTextSaver::WriteIndent(int32_t N) {
  while (N > 0) {
    // An indent of 200 goes out as 96, 96 and 8.
    const int32_t n = std::min(N, kSpaceRun);
    WriteBytes(reinterpret_cast<const uint8_t*>(kSpaces), n);
    N -= n;
  }
}

void TTextSaver::WriteText(const core::UString& Text, int32_t Start, int32_t Count) {
  const std::string utf8 = core::UTF16ToUTF8Range(Text, Start, Count);
  WriteBytes(reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size()));
}

void TTextSaver::WriteLn(const core::UString& Text) {
  WriteText(Text, 1, int32_t(Text.size()));
  WriteLineBreak();
}

void TTextSaver::WriteLineBreak() {
  static const uint8_t crlf[2] = {'\r', '\n'};
  PutBytes(crlf, 2);
}

void TTextSaver::WriteBytes(const uint8_t* Bytes, int32_t Count) { PutBytes(Bytes, Count); }

// --- TStreamTextSaver ----------------------------------------------------------

TStreamTextSaver::TStreamTextSaver(core::TStream* Stream, bool OwnsStream)
    : Stream_(Stream), OwnsStream_(Stream && OwnsStream) {
  SetBuffer(kStreamBufferSize);
}

void TStreamTextSaver::Flush() {
  const int32_t used = Used_;
  // Emptied first: a write that raises (a full disk) passes on to the
  // caller, and the saver's disposal must not write the same bytes again.
  Used_ = 0;
  if (used > 0 && Stream_ && !Failed_) {
    // Once Failed_ is set, later flushes just drop their bytes, yet the buffer still empties, so
    // writers can run on to the end.
    if (Stream_->WriteData(Buffer_.get(), used) != used) Failed_ = true;
  }
}

void TStreamTextSaver::BufferFull() { Flush(); }

void TStreamTextSaver::Finish() {
  // Set before the flush, so that Dispose does not finish again even if the flush raises.
  Finished_ = true;
  Flush();
}

void TStreamTextSaver::Dispose() {
  // Must come before the detach, since the Finish it may run still writes to Stream_.
  TTextSaver::Dispose();
  // The handle's own reference goes in any case; an owned stream also loses
  // the reference the creator handed over.
  core::TStream* stream = Stream_.Detach();
  if (stream) {
    if (OwnsStream_) stream->Free();
    stream->Free();
  }
}

// --- TBytesTextSaver -----------------------------------------------------------

void TBytesTextSaver::BufferFull() {
  // Computed in 64 bits: doubling 2^30 gives 2^31, which the check refuses instead of overflowing.
  const int64_t grown = Capacity_ == 0 ? kFirstBytesBuffer : int64_t(Capacity_) * 2;
  XYL_ASSERT(grown <= INT32_MAX, "");
  SetBuffer(int32_t(grown));
}

void TBytesTextSaver::Finish() {
  Result_ = BytesOf(Buffer_.get(), Used_);
  Used_ = 0;
}

void TBytesTextSaver::Restart() {
  Used_ = 0;
  Finished_ = false;
  Failed_ = false;
}

// --- TValueTextSaver -----------------------------------------------------------

void TValueTextSaver::WriteBytes(const uint8_t* Bytes, int32_t Count) {
  int32_t run = 0;
  for (int32_t i = 0; i < Count; ++i) {
    if (Bytes[i] != '\\') continue;
    PutBytes(Bytes + run, i + 1 - run);  // up to and with the backslash
    WriteByte('\\');
    run = i + 1;
  }
  PutBytes(Bytes + run, Count - run);
}

void TValueTextSaver::WriteText(const core::UString& Text, int32_t Start, int32_t Count) {
  TTextSaver::WriteText(Text, Start, Count);  // lands in the escaping WriteBytes
}

void TValueTextSaver::WriteLineBreak() {
  static const uint8_t escaped[2] = {'\\', 'n'};
  // Bypasses WriteBytes, which would double this backslash.
  PutBytes(escaped, 2);
}

}  // namespace ini
