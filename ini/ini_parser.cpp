#include "ini/ini_parser.h"

#include <cstring>

#include "ini/ini_bytes.h"
#include "ini/ini_document.h"
#include "ini/text_savers.h"

namespace ini {

namespace {

// One table instead of several 256-bit sets: a single load answers every
// question the parser asks about a byte.
enum : uint8_t { ccBlank = 1, ccBreak = 2, ccWord = 4 };

struct TCharClasses {
  uint8_t Of[256] = {};
  constexpr TCharClasses() {
    for (int b = 0; b <= 32; ++b) Of[b] = ccBlank;
    Of[13] = Of[10] = ccBreak;
    for (int b = '0'; b <= '9'; ++b) Of[b] = ccWord;
    for (int b = 'A'; b <= 'Z'; ++b) Of[b] = Of[b + 32] = ccWord;
    Of[uint8_t('_')] = ccWord;
  }
};
constexpr TCharClasses kClasses;

inline bool IsBlank(uint8_t b) { return kClasses.Of[b] & ccBlank; }

int32_t FindByte(const uint8_t* Data, int32_t From, int32_t End, uint8_t Byte) {
  if (From >= End) return End;
  const void* hit = std::memchr(Data + From, Byte, size_t(End - From));
  return hit ? int32_t(static_cast<const uint8_t*>(hit) - Data) : End;
}

// The first CR or LF at or after From. The cached positions are refreshed only
// once the reader has passed them, so every byte is searched at most once per
// break kind.
int32_t LineEnd(TIniParser& P, int32_t From) {
  if (P.NextCR < From) P.NextCR = FindByte(P.Data, From, P.EndPos, '\r');
  if (P.NextLF < From) P.NextLF = FindByte(P.Data, From, P.EndPos, '\n');
  return P.NextCR < P.NextLF ? P.NextCR : P.NextLF;
}

int32_t SkipBlanks(const uint8_t* Data, int32_t From, int32_t End) {
  while (From < End && IsBlank(Data[From])) ++From;
  return From;
}

void ConsumeLineBreak(TIniParser& P, int32_t Eol) {
  P.Position = Eol;
  P.LineEnd = Eol;
  if (Eol >= P.EndPos) {
    P.LineBreak = ilbNone;
    return;
  }
  const uint8_t first = P.Data[Eol];
  const bool hasNext = Eol + 1 < P.EndPos;
  if (first == '\r') {
    P.LineBreak = hasNext && P.Data[Eol + 1] == '\n' ? ilbCRLF : ilbCR;
  } else {
    P.LineBreak = hasNext && P.Data[Eol + 1] == '\r' ? ilbLFCR : ilbLF;
  }
  P.Position = Eol + (P.LineBreak == ilbCRLF || P.LineBreak == ilbLFCR ? 2 : 1);
}

void SetName(TIniParser& P, int32_t Start, int32_t End) {
  P.NameStart = Start;
  P.NameLength = End > Start ? End - Start : 0;
}
void SetValue(TIniParser& P, int32_t Start, int32_t End) {
  P.ValueStart = Start;
  P.ValueLength = End > Start ? End - Start : 0;
}

// A text line: the value from Start to the last non-blank byte before Eol.
TIniLineKind TextLine(TIniParser& P, int32_t Start, int32_t Eol) {
  SetValue(P, Start, IniParserTrimRight(P.Data, Eol, Start));
  ConsumeLineBreak(P, Eol);
  return ilkText;
}

TIniLineKind SectionLine(TIniParser& P, int32_t Start, int32_t Eol) {
  const int32_t nameStart = SkipBlanks(P.Data, Start + 1, Eol);
  const int32_t close = nameStart < Eol ? FindByte(P.Data, nameStart, Eol, ']') : Eol;
  if (close >= Eol) return TextLine(P, Start, Eol);
  SetName(P, nameStart, IniParserTrimRight(P.Data, close, nameStart));
  ConsumeLineBreak(P, Eol);
  return ilkSection;
}

TIniLineKind ObjectLine(TIniParser& P, int32_t After, int32_t Eol) {
  const void* colon = After < Eol ? memrchr(P.Data + After, ':', size_t(Eol - After)) : nullptr;
  if (colon) {
    const int32_t c = int32_t(static_cast<const uint8_t*>(colon) - P.Data);
    SetName(P, After, IniParserTrimRight(P.Data, c, After));
    const int32_t typeStart = SkipBlanks(P.Data, c + 1, Eol);
    SetValue(P, typeStart, IniParserTrimRight(P.Data, Eol, typeStart));
  } else {
    SetName(P, After, IniParserTrimRight(P.Data, Eol, After));
    SetValue(P, Eol, Eol);
  }
  ConsumeLineBreak(P, Eol);
  return ilkObject;
}

TIniLineKind KeyOrTextLine(TIniParser& P, int32_t Start, int32_t Eol) {
  const int32_t eq = FindByte(P.Data, Start, Eol, '=');
  if (eq >= Eol) return TextLine(P, Start, Eol);
  SetName(P, Start, IniParserTrimRight(P.Data, eq, Start));
  const int32_t valueStart = SkipBlanks(P.Data, eq + 1, Eol);
  SetValue(P, valueStart, IniParserTrimRight(P.Data, Eol, valueStart));
  ConsumeLineBreak(P, Eol);
  return ilkKey;
}

core::TByteString Part(const TIniParser& P, int32_t Start, int32_t Length) {
  return P.Text.Copy(Start, Length, false);
}

}  // namespace

bool IsIniBlank(uint8_t Byte) { return IsBlank(Byte); }

void IniParserInit(TIniParser& Parser, const core::TByteString& Text) {
  Parser = TIniParser{};
  Parser.Text = Text;
  Parser.Data = Text.Data();
  Parser.EndPos = Text.Length();
}

void IniParserInitFromItem(TIniParser& Parser, TIniItem* Item) {
  auto saver = core::New<TBytesTextSaver>();
  saver->WriteObject(Item);
  saver->Finish();
  IniParserInit(Parser, saver->GetBytes());
}

int32_t IniParserTrimRight(const uint8_t* Text, int32_t Position, int32_t Low) {
  while (Position > Low && IsBlank(Text[Position - 1])) --Position;
  return Position;
}

bool IniParserMatchKeyword(const uint8_t* Text, int32_t& Position, int32_t End, const char* Keyword) {
  const int32_t length = int32_t(std::strlen(Keyword));
  if (End - Position < length) return false;
  for (int32_t i = 0; i < length; ++i) {
    uint8_t b = Text[Position + i];
    if (b >= 'A' && b <= 'Z') b += 32;
    if (b != uint8_t(Keyword[i])) return false;
  }
  const int32_t after = Position + length;
  if (after < End && (kClasses.Of[Text[after]] & ccWord)) return false;
  const int32_t next = SkipBlanks(Text, after, End);
  if (next < End && Text[next] == '=') return false;
  Position = next;
  return true;
}

TIniLineKind IniParserNext(TIniParser& P) {
  P.LineStart = P.Position;
  P.NameStart = P.ValueStart = P.Position;
  P.NameLength = P.ValueLength = 0;
  const int32_t start = SkipBlanks(P.Data, P.Position, P.EndPos);
  P.Indent = start - P.Position;
  P.NameStart = P.ValueStart = start;
  if (start >= P.EndPos) {
    P.Position = P.LineEnd = start;
    P.LineBreak = ilbNone;
    return ilkText;
  }
  const int32_t eol = LineEnd(P, start);
  const uint8_t first = P.Data[start];
  if (start == eol) {
    ConsumeLineBreak(P, eol);
    return ilkText;
  }
  if (first == ';' || first == '=') return TextLine(P, start, eol);
  if (first == '[') return SectionLine(P, start, eol);
  if (first == 'o' || first == 'O' || first == 'e' || first == 'E') {
    int32_t after = start;
    if (IniParserMatchKeyword(P.Data, after, eol, "object")) return ObjectLine(P, after, eol);
    if (IniParserMatchKeyword(P.Data, after, eol, "end")) {
      ConsumeLineBreak(P, eol);
      return ilkEnd;
    }
  }
  return KeyOrTextLine(P, start, eol);
}

core::TByteString IniParserGetName(const TIniParser& Parser) {
  return Part(Parser, Parser.NameStart, Parser.NameLength);
}

core::TByteString IniParserGetValue(const TIniParser& Parser) {
  return Part(Parser, Parser.ValueStart, Parser.ValueLength);
}

core::UString IniParserGetNameText(const TIniParser& Parser) {
  return DecodeIniBytes(Parser.Data + Parser.NameStart, Parser.NameLength);
}

}  // namespace ini
