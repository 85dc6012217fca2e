#include "ini/ini_stream_value.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/case_folding.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"
#include "ini/ini_parser.h"

namespace ini {

namespace {

// The lines of a stream, each cut to kMaxScannedLine bytes (a longer one is
// marked and its rest skipped).
class TLineReader {
 public:
  explicit TLineReader(core::TStream* Stream) : Stream_(Stream), Buffer_(16384) {}

  // False at the end of the stream.
  bool Next(std::string& Line, bool& TooLong) {
    Line.clear();
    TooLong = false;
    bool Any = false;
    for (;;) {
      if (Pos_ == Filled_ && !Fill()) return Any;
      Any = true;
      const uint8_t C = Buffer_[Pos_++];
      if (C == '\n') return true;
      if (Line.size() < size_t(kMaxScannedLine)) {
        Line.push_back(char(C));
      } else {
        TooLong = true;
      }
    }
  }

 private:
  bool Fill() {
    Filled_ = Stream_->ReadData(Buffer_.data(), int32_t(Buffer_.size()));
    Pos_ = 0;
    return Filled_ > 0;
  }
  core::TStream* Stream_;
  std::vector<uint8_t> Buffer_;
  int32_t Pos_ = 0;
  int32_t Filled_ = 0;
};

// A key line's value with trailing characters below 33 removed.
core::UString ValueText(const TIniParser& Parser) {
  const core::TByteString Value = IniParserGetValue(Parser);
  std::string_view V = Value.View();
  while (!V.empty() && uint8_t(V.back()) < 33) V.remove_suffix(1);
  // A damaged file's bytes read as U+FFFD (the text is outside input).
  return DecodeIniBytes(reinterpret_cast<const uint8_t*>(V.data()), int32_t(V.size()));
}

}  // namespace

void ScanIniStream(core::TStream* Stream, const std::function<bool(TIniLineKind Kind, const TIniParser& Line)>& Visit) {
  if (!Stream) return;
  TLineReader Reader(Stream);
  std::string Line;
  bool TooLong = false;
  bool First = true;
  TIniParser Parser;
  while (Reader.Next(Line, TooLong)) {
    std::string_view S = Line;
    if (First && S.substr(0, 3) == "\xEF\xBB\xBF") S.remove_prefix(3);
    First = false;
    if (TooLong) continue;
    // The text form's own line parser: a "line" cut at LF may still hold
    // lines ended by a lone CR.
    IniParserInit(Parser, core::TByteString::FromString(S));
    while (Parser.Position < Parser.EndPos) {
      const TIniLineKind Kind = IniParserNext(Parser);
      if (!Visit(Kind, Parser)) return;
    }
  }
}

core::UString ReadIniStreamValue(core::TStream* Stream, const core::UString& Section, const core::UString& Key,
                                 const core::UString& Default) {
  bool InSection = false;
  int32_t Depth = 0;
  core::UString Answer = Default;
  ScanIniStream(Stream, [&](TIniLineKind Kind, const TIniParser& Parser) {
    switch (Kind) {
      case ilkSection:
        if (InSection) return false;
        InSection = core::SameText(IniParserGetNameText(Parser), Section);
        Depth = 0;
        return true;
      case ilkObject:
        if (InSection) ++Depth;
        return true;
      case ilkEnd:
        if (Depth > 0) --Depth;
        return true;
      case ilkKey:
        if (!InSection || Depth > 0 || !core::SameText(IniParserGetNameText(Parser), Key)) return true;
        Answer = ValueText(Parser);
        return false;
      default:
        return true;
    }
  });
  return Answer;
}

}  // namespace ini
