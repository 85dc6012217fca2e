/*
 * Cuts buffered UTF-16 into tokens. NextToken chooses a Read method by the character at Pos and by
 * InTag, which is true between a tag's name and its closing '>'. These methods look ahead with Has
 * and At at offsets counted from Pos, and move Pos only through Token once the end is known, so a
 * refill may shift or grow the buffer meanwhile. ParseXML joins stream, reader and analyzer for
 * one parse.
 */
#include "os/xml_analyzer.h"

#include <algorithm>

#include "core/exceptions.h"
#include "os/text_reader.h"

// Every syntax violation raises at the line that found it.
#define XML_SYNTAX_ERROR(Text) ::core::AssertionFailure((Text), __FILE_NAME__, __LINE__)

namespace os {

namespace {

constexpr const char* kAnalyzerError = "Analyzer Error";

// Codes below 256 follow these sets; every code from 256 up is a name
// character.
bool IsNameStart8(char16_t C) {
  return C == ':' || (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') ||
         (C >= 0xC0 && C <= 0xD6) || (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0xFF);
}

bool IsAnalyzerNameChar(char16_t C) {
  return C >= 256 || IsNameStart8(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7;
}

// Where an attribute (or an attribute after a tag name) may begin.
bool IsAttributeStart(char16_t C) { return IsNameStart8(C) || (C >= 0x100 && C <= 0xD7A3); }

// The white space of XML: tab, line feed, carriage return and space.
bool IsXmlSpace(char16_t C) { return C == 9 || C == 10 || C == 13 || C == 32; }

}  // namespace

void TXMLAnalyzer::Dispose() {
  Buffer = std::vector<char16_t>();
  TAnalyzer::Dispose();
}

bool TXMLAnalyzer::Refill() {
  // The characters before Pos are about to be dropped; counting them here keeps BaseOffset plus an
  // index equal to the offset in the whole text.
  BaseOffset += Pos;
  if (Buffer.empty()) Buffer.resize(size_t(InitialBufferLength));
  int32_t unread = Count - Pos;
  if (unread == int32_t(Buffer.size())) {
    // One token fills the buffer: it must grow, within what an index can reach.
    if (Buffer.size() >= size_t(1) << 30) return false;
    Buffer.resize(Buffer.size() * 2);
  }
  if (Pos > 0 && unread > 0) std::copy(Buffer.begin() + Pos, Buffer.begin() + Count, Buffer.begin());
  Count = unread;
  Pos = 0;
  if (!OnRead) return false;
  int32_t before = Count, capacity = int32_t(Buffer.size());
  bool ok = OnRead(Buffer.data(), capacity - 1, Count, capacity);
  // Count comes back from a callback: below this range unread characters would be lost, above it
  // At would index past the buffer.
  Count = std::clamp(Count, before, capacity);
  return ok && Count > before;
}

bool TXMLAnalyzer::Fill(int32_t K) {
  while (Pos + K >= Count)
    if (!Refill()) return false;
  return true;
}

int32_t TXMLAnalyzer::SkipSpace(int32_t K) {
  while (Has(K) && IsXmlSpace(At(K))) ++K;
  return K;
}

int32_t TXMLAnalyzer::ScanName(int32_t K) {
  while (Has(K) && IsAnalyzerNameChar(At(K))) ++K;
  return K;
}

TTokenKind TXMLAnalyzer::Token(int32_t Length, TTokenKind Kind) {
  // Pos is taken only now, since a refill during the scan may have set it to 0.
  TokenStart = Pos;
  TokenLength = Length;
  Pos += Length;
  return Kind;
}

void TXMLAnalyzer::TokenText(UString& Text) const {
  Text.assign(Buffer.data() + TokenStart, size_t(TokenLength));
}

TTokenKind TXMLAnalyzer::NextToken() {
  EndOfInput = false;
  // SkipSpace may refill and set Pos to 0, so the addition relies on the right side being
  // evaluated first, as C++17 guarantees.
  if (InTag) Pos += SkipSpace(0);
  if (!Has(0)) {
    EndOfInput = true;
    return tkEnd;  // the last token's kind stays
  }
  TTokenKind kind;
  char16_t c = At(0);
  if (!InTag) {
    if (c == '<') {
      kind = ReadMarkup();
    } else {
      // Text runs to the next '<' or the end of what is buffered.
      const char16_t* p = Buffer.data() + Pos;
      int32_t n = Count - Pos;
      // A long text can therefore arrive as several tkText tokens. None is empty, since c is not
      // '<'.
      kind = Token(int32_t(std::find(p, p + n, u'<') - p), tkText);
    }
  } else if (c == '/') {
    if (!Has(1) || At(1) != '>') XML_SYNTAX_ERROR(kAnalyzerError);
    Pos += 2;
    InTag = false;
    // "<a x="1"/>" gives tkStartTag, tkAttribute and this tkEnd, while "<a/>" is a single
    // tkEmptyTag. TagName_ still holds "a", so IsEndOf matches either way.
    kind = tkEnd;
  } else if (c == '>') {
    ++Pos;
    InTag = false;
    // With InTag now false a '>' counts as text, so this recurses once at most.
    return NextToken();
  } else if (IsAttributeStart(c)) {
    if (!ReadAttribute()) XML_SYNTAX_ERROR(kAnalyzerError);
    kind = tkAttribute;
  } else {
    XML_SYNTAX_ERROR(kAnalyzerError);
  }
  LastToken_ = kind;
  return kind;
}

TTokenKind TXMLAnalyzer::ReadMarkup() {
  if (!Has(1)) {
    // A lone '<' at the end does not raise. NextToken records tkEnd for it, and EndOfInput keeps
    // IsEndOf from taking that for an end tag.
    EndOfInput = true;
    return tkEnd;
  }
  char16_t c = At(1);
  if (c == '!') return ReadBang();
  if (c == '/' || IsNameStart8(c)) return ReadTag();
  if (c != '?') XML_SYNTAX_ERROR(kAnalyzerError);
  if (!Has(2)) XML_SYNTAX_ERROR(kAnalyzerError);
  // Starting after "<?" keeps that '?' from closing the token as well: "<?>" is still open.
  int32_t k = 2;
  while (Has(k)) {
    if (At(k) == '?' && Has(k + 1) && At(k + 1) == '>') {
      k += 2;
      break;
    }
    ++k;
  }
  return Token(k, tkProcessing);
}

TTokenKind TXMLAnalyzer::ReadTag() {
  InTag = true;
  EndTag = At(1) == '/';
  int32_t k = EndTag ? 2 : 1;
  int32_t nameEnd = ScanName(k);
  if (nameEnd == k) XML_SYNTAX_ERROR(kAnalyzerError);
  // Copied after ScanName, which may move the buffer, and kept because IsEndOf needs the name once
  // later tokens have replaced this one.
  TagName_.assign(Buffer.data() + Pos + k, size_t(nameEnd - k));
  k = nameEnd;
  if (!Has(k)) XML_SYNTAX_ERROR("Aalyzer Error");
  char16_t c = At(k);
  if (!IsXmlSpace(c) && c != '/' && c != '>') XML_SYNTAX_ERROR("Aalyzer Error");
  k = SkipSpace(k);
  TTokenKind open = EndTag ? tkEnd : tkStartTag;
  if (!Has(k)) return Token(k, open);
  c = At(k);
  if (c == '/') {
    if (EndTag) XML_SYNTAX_ERROR(kAnalyzerError);
    k = SkipSpace(k + 1);
    if (Has(k) && At(k) == '>') ++k;
    InTag = false;
    return Token(k, tkEmptyTag);
  }
  if (IsAttributeStart(c)) {
    if (EndTag) XML_SYNTAX_ERROR(kAnalyzerError);
    return Token(k, tkStartTag);  // attributes follow
  }
  if (c == '>') {
    InTag = false;
    return Token(k + 1, open);
  }
  return Token(k, open);  // the next NextToken fails on what stands here
}

// K starts past "<!--", so the opening dashes do not count and "<!-->" is still open. Two or more
// dashes right before '>' close the comment: for "<!--a-->" the answer is 8.
int32_t TXMLAnalyzer::ReadComment(int32_t K) {
  int32_t dashes = 0;
  while (Has(K)) {
    char16_t c = At(K++);
    if (c == '-')
      ++dashes;
    else if (c == '>' && dashes >= 2)
      return K;
    else
      dashes = 0;
  }
  return K;  // the end of the input ends the comment
}

TTokenKind TXMLAnalyzer::ReadBang() {
  if (!Has(2)) XML_SYNTAX_ERROR(kAnalyzerError);
  char16_t c = At(2);
  if (c == '-') {
    if (!Has(3) || At(3) != '-') XML_SYNTAX_ERROR(kAnalyzerError);
    return Token(ReadComment(4), tkComment);
  }
  if (c == '[') {
    static constexpr char16_t kOpen[] = u"<![CDATA[";
    for (int32_t i = 3; i < 9; ++i)
      if (!Has(i) || At(i) != kOpen[i]) XML_SYNTAX_ERROR(kAnalyzerError);
    int32_t k = 9;
    for (;;) {
      if (!Has(k)) {
        if (k > 9 && At(k - 1) == ']') XML_SYNTAX_ERROR(kAnalyzerError);
        break;
      }
      char16_t d = At(k++);
      // Both brackets must lie in the content, which starts at 9; "<![CDATA[]]>" ends with k at
      // 12.
      if (d == '>' && k - 3 >= 9 && At(k - 2) == ']' && At(k - 3) == ']') break;
    }
    return Token(k, tkCDATA);
  }
  if (IsNameStart8(c)) return Token(ReadDeclaration(2, 0), tkDeclaration);
  XML_SYNTAX_ERROR("Anayzer Error");
}

// Nested declarations and comments are consumed whole, so a '>' inside them does not end the outer
// declaration. In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the inner call starts at 15 and answers 29,
// then ']' and '>' lead to 31.
int32_t TXMLAnalyzer::ReadDeclaration(int32_t K, int32_t Level) {
  // Bounds the recursion, so deep nesting raises instead of using up the stack.
  if (Level > MaxDeclarationDepth) XML_SYNTAX_ERROR(kAnalyzerError);
  if (!Has(K) || !IsNameStart8(At(K))) XML_SYNTAX_ERROR(kAnalyzerError);
  bool subset = false;
  while (Has(K)) {
    char16_t c = At(K);
    if (c == '<') {
      if (!Has(K + 1) || At(K + 1) != '!') XML_SYNTAX_ERROR(kAnalyzerError);
      if (Has(K + 3) && At(K + 2) == '-' && At(K + 3) == '-')
        K = ReadComment(K + 4);
      else if (Has(K + 2) && IsNameStart8(At(K + 2)))
        K = ReadDeclaration(K + 2, Level + 1);
      else
        K += 2;
    } else if (c == '[') {
      if (subset) XML_SYNTAX_ERROR(kAnalyzerError);
      subset = true;
      ++K;
    } else if (c == ']') {
      if (!subset) XML_SYNTAX_ERROR(kAnalyzerError);
      K = SkipSpace(K + 1);
      if (!Has(K) || At(K) != '>') XML_SYNTAX_ERROR(kAnalyzerError);
      return K + 1;
    } else if (c == '>') {
      if (subset) XML_SYNTAX_ERROR(kAnalyzerError);
      return K + 1;
    } else {
      ++K;
    }
  }
  return K;
}

// A malformed attribute, or one cut off by the end of the input, answers false, and NextToken
// raises for it.
bool TXMLAnalyzer::ReadAttribute() {
  int32_t k = ScanName(0);
  if (k == 0) return false;
  k = SkipSpace(k);
  if (!Has(k) || At(k) != '=') return false;
  k = SkipSpace(k + 1);
  if (!Has(k)) return false;
  char16_t quote = At(k);
  if (quote != '"' && quote != '\'') return false;
  // Only the quote that opened the value ends it; the other quote, '<' and '>' are plain
  // characters here.
  for (++k;; ++k) {
    if (!Has(k)) return false;
    if (At(k) == quote) break;
  }
  Token(k + 1, tkAttribute);
  return true;
}

bool TXMLAnalyzer::GetTagName(UString& Name) {
  Name = TagName_;
  return LastToken_ == tkStartTag || LastToken_ == tkEmptyTag;
}

bool TXMLAnalyzer::IsEndOf(const UString& Name) {
  // Running out of input leaves the last kind in place, which must not
  // close an element that is still open.
  return !EndOfInput && (LastToken_ == tkEnd || LastToken_ == tkEmptyTag) && TagName_ == Name;
}

// Splits the current token again. ReadAttribute has checked its form, and nothing here refills, so
// p stays valid. Value comes without its quotes and with references such as "&lt;" still
// undecoded.
bool TXMLAnalyzer::GetAttribute(UString& Name, UString& Value) {
  if (LastToken_ != tkAttribute) return false;
  const char16_t* p = Buffer.data() + TokenStart;
  int32_t i = 0, n = TokenLength;
  while (i < n && IsXmlSpace(p[i])) ++i;
  int32_t start = i;
  while (i < n && IsAnalyzerNameChar(p[i])) ++i;
  Name.assign(p + start, size_t(i - start));
  while (i < n && IsXmlSpace(p[i])) ++i;
  if (i < n && p[i] == '=') ++i;
  while (i < n && IsXmlSpace(p[i])) ++i;
  if (i >= n) XML_SYNTAX_ERROR(" Attribute Error ");
  char16_t quote = p[i++];
  start = i;
  while (i < n && p[i] != quote) ++i;
  Value.assign(p + start, size_t(i - start));
  return true;
}

void TXMLAnalyzer::FillText(TXMLText* Node) { TokenText(Node->RawText); }
void TXMLAnalyzer::FillComment(TXMLComments* Node) { TokenText(Node->RawText); }
// RawText takes the whole token, the "<![CDATA[" and "]]>" included.
void TXMLAnalyzer::FillCDATA(TXMLCDATA* Node) { TokenText(Node->RawText); }

namespace {

// The reader reports the stream as Sender; listeners of the analyzer get the analyzer instead.
void RelayProgress(void* Analyzer, core::TRefObject*, int64_t Position, int64_t Size) {
  auto* a = static_cast<TXMLAnalyzer*>(Analyzer);
  if (a->OnProgress) a->OnProgress(a, Position, Size);
}

}  // namespace

int32_t ParseXML(core::TStream* Stream, TXMLElement* Element) {
  if (!Element) return 3;
  if (!Stream) return 1;
  auto analyzer = core::New<TXMLAnalyzer>();
  auto reader = core::New<TStreamReader>();
  reader->SetStream(Stream);
  reader->OnProgress = TReaderProgressEvent(&RelayProgress, analyzer.Get());
  // The text is read from byte 0, so the encoding is judged from there too.
  Stream->SetPosition(0);
  if (!reader->SetConverter(reader->DetectConverter(), TTextPosition())) return 1;
  // From here Parse pulls text on demand: Refill calls the reader, the reader its converter, and
  // the converter reads the stream through ReadBytes.
  analyzer->OnRead = TAnalyzerReadEvent::Of<&TCustomReader::Read>(static_cast<TCustomReader*>(reader.Get()));
  return analyzer->Parse(Element) ? 0 : 2;
}

}  // namespace os
