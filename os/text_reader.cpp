/*
 * Pulls UTF-16 out of a byte stream through a borrowed converter, which calls back into the
 * reader's ReadBytes for its bytes. The converter buffers ahead of what it has decoded, so
 * SetPosition moves converter and stream together. Read copies the converter's position back after
 * each call, which makes Position the point where a change of converter or a Seek resumes.
 */
#include "os/text_reader.h"

#include <algorithm>
#include <vector>

namespace os {

void TCustomReader::Dispose() {
  Close();
  core::TRefObject::Dispose();
}

void TCustomReader::Close() {
  // Reset unbinds OnReadBytes, which points at this reader; only then can SelectConverter hand the
  // converter out again.
  if (Converter_) Converter_->Reset();
  Converter_ = nullptr;
  Position = TTextPosition();
}

bool TCustomReader::SetConverter(TCommonConverter* NewConverter, const TTextPosition& NewPosition) {
  if (Converter_) Converter_->Reset();
  if (!NewConverter) return false;
  Converter_ = NewConverter;
  Converter_->OnReadBytes = TReadBytesEvent::Of<&TCustomReader::ReadBytes>(this);
  SetPosition(NewPosition);
  return true;
}

bool TCustomReader::Read(char16_t* Dest, int32_t High, int32_t& Count, int32_t Max) {
  if (!Converter_) return false;
  bool ok = Converter_->Read(Dest, High, Count, Max);
  if (!ok) {
    // Back to the first byte not decoded, and on with another converter.
    TCommonConverter* failed = Converter_;
    // The stream stands past the buffered bytes; moving it back makes DetectConverter sample from
    // the bytes that failed.
    SetPosition(failed->Position);
    TRegisterConverter* registry = ConverterRegistry();
    registry->Exclude(failed->Class());
    TTextPosition at = Position;
    if (!SetConverter(DetectConverter(), at)) {
      // Nothing else fits: the failed converter stays current but unbound, so
      // it delivers nothing further.
      failed->SetTextPosition(at);
    }
    // Goes on from the Count the failed call reached, so characters decoded before the bad byte
    // are kept. A second failure within this call is answered as false.
    ok = Converter_->Read(Dest, High, Count, Max);
    registry->Include(failed->Class());
  }
  Position = Converter_->Position;
  return ok;
}

void TStreamReader::SetStream(core::TStream* Stream) {
  Close();
  Stream_ = Stream;
}

void TStreamReader::Close() {
  TCustomReader::Close();
  Stream_ = nullptr;
}

void TStreamReader::SetPosition(const TTextPosition& NewPosition) {
  Position = NewPosition;
  if (Converter_) Converter_->SetTextPosition(NewPosition);
  if (Stream_) Stream_->SetPosition(NewPosition.ByteOffset);
}

bool TStreamReader::Seek(int64_t CharIndex) {
  if (!Converter_) return false;
  const TTextPosition before = Position;
  std::vector<char16_t> work(65536);
  TCommonConverter* c = Converter_;
  c->Reset();
  if (CharIndex < Position.CharIndex + Position.Pending) Position = TTextPosition();
  SetPosition(Position);
  // The Reset above took this binding away; without it each Read would deliver nothing.
  c->OnReadBytes = TReadBytesEvent::Of<&TCustomReader::ReadBytes>(this);
  while (Position.CharIndex + Position.Pending < CharIndex) {
    int32_t count = 0;
    int64_t want = CharIndex - (Position.CharIndex + Position.Pending);
    // From character 100, a Seek to 70100 decodes 65536 characters, then 4464, overwriting work
    // each round.
    int32_t max = int32_t(std::min<int64_t>(want, int64_t(work.size())));
    if (!Read(work.data(), int32_t(work.size()) - 1, count, max) || count == 0) break;
  }
  if (Position.CharIndex + Position.Pending == CharIndex) return true;
  SetPosition(before);
  return false;
}

int32_t TStreamReader::ReadBytes(uint8_t* Buffer, int32_t High, int32_t Offset, int32_t Count) {
  if (!Stream_ || !Buffer) return 0;
  int32_t n = Stream_->Read(core::TByteSpan(Buffer, size_t(High) + 1), Offset, Count);
  if (OnProgress) OnProgress(Stream_, Stream_->GetPosition(), Stream_->GetSize());
  return n;
}

TCommonConverter* TStreamReader::DetectConverter() {
  if (!Stream_) return nullptr;
  uint8_t sample[SampleSize];
  int64_t at = Stream_->GetPosition();
  int32_t n = Stream_->Read(core::TByteSpan(sample, sizeof sample), 0, SampleSize);
  // The converter has to receive the sampled bytes again as text.
  Stream_->SetPosition(at);
  return SelectConverter(sample, SampleSize - 1, 0, n);
}

}  // namespace os
