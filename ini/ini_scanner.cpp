#include "ini/ini_scanner.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"

namespace ini {

namespace {

constexpr int32_t kScannerBufferChars = 1024;

using core::char_scan::TTextScanner;

bool IsLineBreak(char16_t C) { return C == u'\r' || C == u'\n'; }
// Blanks of the single-key reader: controls other than CR, LF and VT, and the space.
bool IsScanBlank(char16_t C) { return C <= 32 && !IsLineBreak(C) && C != 11; }

char16_t FoldAsciiChar16(char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; }

// Token chars are bytes; Name is compared in its UTF-8 form.
bool SameFolded(const core::UString& Token, const std::string& Name) {
  if (Token.size() != Name.size()) return false;
  for (size_t i = 0; i < Token.size(); ++i) {
    if (FoldAsciiChar16(Token[i]) != FoldAsciiChar16(char16_t(uint8_t(Name[i])))) return false;
  }
  return true;
}

// Moves to the first character for which Stop answers true; false at the end.
template <class Pred>
bool SkipTo(TTextScanner& S, Pred&& Stop) {
  while (S.Pos <= S.Size) {
    if (Stop(S.CurrentChar())) return true;
    if (!S.Next()) return false;
  }
  return false;
}

// The characters from here up to the first one for which Stop answers true.
template <class Pred>
core::UString TokenTo(TTextScanner& S, Pred&& Stop) {
  core::UString token;
  while (S.Pos <= S.Size && !Stop(S.CurrentChar())) {
    token.push_back(S.CurrentChar());
    S.Next();
  }
  return token;
}

bool NextLine(TTextScanner& S) {
  if (!SkipTo(S, IsLineBreak)) return false;
  return SkipTo(S, [](char16_t c) { return !IsLineBreak(c) && !IsScanBlank(c); });
}

}  // namespace

// --- TAsciiTextReader ---------------------------------------------------------------

TAsciiTextReader::TAsciiTextReader(core::TStream* Stream, bool OwnsStream, int32_t BufferSize) {
  XYL_ASSERT(Stream, "");
  Stream_ = Stream;
  if (!OwnsStream) Stream_->_AddRef();
  StartOffset_ = Stream->GetPosition();
  Buffer_.resize(size_t(std::max(BufferSize, 1)));
  Rewind();
}

void TAsciiTextReader::Dispose() {
  core::FreeAndNilObj(Stream_);
  TTextReader::Dispose();
}

void TAsciiTextReader::Rewind() {
  Stream_->SetPosition(StartOffset_);
  BufferBase_ = 0;
  BufferPos_ = BufferFill_ = 0;
  AtEnd_ = Stream_->GetPosition() >= Stream_->GetSize();
}

bool TAsciiTextReader::Refill() {
  BufferBase_ += BufferFill_;
  BufferPos_ = 0;
  BufferFill_ = Stream_->ReadData(Buffer_.data(), int32_t(Buffer_.size()));
  if (BufferFill_ <= 0) {
    BufferFill_ = 0;
    AtEnd_ = true;
  }
  return BufferFill_ > 0;
}

int32_t TAsciiTextReader::ReadChars(core::UString& Buffer, int32_t Start, int32_t Count) {
  XYL_ASSERT(Start >= 1 && Count >= 0 && int64_t(Start) - 1 + Count <= int64_t(Buffer.size()), "");
  int32_t done = 0;
  while (done < Count) {
    if (BufferPos_ >= BufferFill_ && !Refill()) break;
    const int32_t n = std::min(Count - done, BufferFill_ - BufferPos_);
    for (int32_t i = 0; i < n; ++i)
      Buffer[size_t(Start - 1 + done + i)] = char16_t(Buffer_[size_t(BufferPos_ + i)]);
    BufferPos_ += n;
    done += n;
  }
  return done;
}

void TAsciiTextReader::SkipChars(int32_t N) {
  while (N > 0) {
    if (BufferPos_ >= BufferFill_ && !Refill()) return;
    const int32_t n = std::min(N, BufferFill_ - BufferPos_);
    BufferPos_ += n;
    N -= n;
  }
}

int64_t TAsciiTextReader::GetStreamPosition() { return Stream_->GetPosition() + BufferPos_ - BufferFill_; }

void TAsciiTextReader::SetStreamPosition(int64_t Position) {
  Stream_->SetPosition(Position);
  BufferBase_ = Position - StartOffset_;
  BufferPos_ = BufferFill_ = 0;
  AtEnd_ = Stream_->GetPosition() >= Stream_->GetSize();
}

int64_t TAsciiTextReader::StreamToTextPosition(int64_t Position) { return Position - StartOffset_; }

// --- The single-key reader ---------------------------------------------------------------

core::TRef<TTextScanner> OpenAsciiScanner(core::TStream* Stream, bool OwnsStream) {
  const int64_t start = Stream->GetPosition();
  uint8_t mark[3] = {};
  if (Stream->ReadData(mark, 3) != 3 || std::memcmp(mark, "\xEF\xBB\xBF", 3) != 0) Stream->SetPosition(start);
  auto* reader = core::Create<TAsciiTextReader>(Stream, OwnsStream, kScannerBufferChars);
  return core::New<TTextScanner>(reader, true, kScannerBufferChars);
}

core::UString ReadIniValueFast(core::TStream* Stream, const core::UString& Section, const core::UString& Key,
                               const core::UString& Default) {
  if (!Stream) return Default;
  const std::string section = core::UTF16ToUTF8(Section), key = core::UTF16ToUTF8(Key);
  core::TRef<TTextScanner> scanner = OpenAsciiScanner(Stream, false);
  TTextScanner& s = *scanner;
  // 1. The section.
  for (;;) {
    if (!SkipTo(s, [](char16_t c) { return c == u'['; })) return Default;
    s.Next();
    if (SameFolded(TokenTo(s, [](char16_t c) { return c == u']'; }), section)) break;
  }
  // 2. Its keys, line by line.
  while (NextLine(s)) {
    if (s.CurrentChar() == u'[') return Default;
    const core::UString name = TokenTo(s, [](char16_t c) { return c <= 32 || c == u'='; });
    if (!SameFolded(name, key)) continue;
    // 3. The value.
    if (!SkipTo(s, [](char16_t c) { return c == u'=' || IsLineBreak(c); }) || IsLineBreak(s.CurrentChar())) {
      return {};
    }
    s.Next();
    SkipTo(s, [](char16_t c) { return !IsScanBlank(c); });
    core::UString value = TokenTo(s, IsLineBreak);
    while (!value.empty() && value.back() <= 32) value.pop_back();
    std::string bytes(value.begin(), value.end());
    return DecodeIniBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
  }
  return Default;
}

}  // namespace ini
