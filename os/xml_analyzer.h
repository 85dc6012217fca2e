// TXMLAnalyzer: turns UTF-16 characters pulled from a text reader into the
// tokens of the XML model (os/xml_dom.h), and ParseXML, which joins a
// stream, a reader and an analyzer for one parse.
//
// The analyzer checks the syntax as it goes; a violation raises
// core::EAssertionFailed with one of the texts below and abandons the parse:
//   "Analyzer Error"      most violations
//   "Aalyzer Error"       a tag name followed by other than whitespace, '/', '>'
//   "Anayzer Error"       "<!" that starts no comment, CDATA section or declaration
//   " Attribute Error "   an attribute token with no value delimiter
// It does not check for a single root element or read a DOCTYPE's contents.
//
// The buffer holds only unread characters plus the current token: it starts
// at 65536 characters and doubles only when one token does not fit. Token
// characters stay valid until the next NextToken.
#pragma once

#include <cstdint>
#include <vector>

#include "core/method.h"
#include "core/stream.h"
#include "os/xml_dom.h"

namespace os {

// Appends characters to Buffer[Count .. Capacity-1] (High is its last
// index), advancing Count; false when nothing more can be decoded.
using TAnalyzerReadEvent =
    core::TMethod<bool(char16_t* Buffer, int32_t High, int32_t& Count, int32_t Capacity)>;

class TXMLAnalyzer : public TAnalyzer {
 public:
  static constexpr int32_t InitialBufferLength = 65536;
  // Declarations nested deeper than this are a syntax error.
  static constexpr int32_t MaxDeclarationDepth = 256;

  TAnalyzerReadEvent OnRead;

  int64_t GetTokenOffset() override { return BaseOffset + TokenStart; }
  int32_t GetTokenLength() override { return TokenLength; }
  TTokenKind NextToken() override;
  bool GetTagName(UString& Name) override;
  bool IsEndOf(const UString& Name) override;
  bool GetAttribute(UString& Name, UString& Value) override;
  void FillText(TXMLText* Node) override;
  void FillComment(TXMLComments* Node) override;
  void FillCDATA(TXMLCDATA* Node) override;

  const UString& TagName() const { return TagName_; }
  TTokenKind LastToken() const { return LastToken_; }

 protected:
  void Dispose() override;

 private:
  // True when Buffer[Pos + K] exists, refilling as needed.
  bool Has(int32_t K) { return Pos + K < Count || Fill(K); }
  bool Fill(int32_t K);
  bool Refill();
  char16_t At(int32_t K) const { return Buffer[size_t(Pos + K)]; }
  // Skips whitespace from Pos + K on; answers the new K.
  int32_t SkipSpace(int32_t K);
  int32_t ScanName(int32_t K);
  TTokenKind ReadMarkup();
  TTokenKind ReadTag();
  TTokenKind ReadBang();
  // Both answer the offset just past what they read.
  int32_t ReadComment(int32_t K);
  int32_t ReadDeclaration(int32_t K, int32_t Level);
  bool ReadAttribute();
  // Makes Buffer[Pos .. Pos+Length-1] the token and moves past it.
  TTokenKind Token(int32_t Length, TTokenKind Kind);
  void TokenText(UString& Text) const;

  std::vector<char16_t> Buffer;
  int32_t Pos = 0;
  int32_t Count = 0;
  bool InTag = false;
  bool EndOfInput = false;  // the last NextToken ran out of input
  bool EndTag = false;      // the tag being read is an end tag
  UString TagName_;
  int64_t BaseOffset = 0;
  int32_t TokenStart = 0;
  int32_t TokenLength = 0;
  TTokenKind LastToken_ = tkEnd;
};

// Parses the whole of Stream (from byte 0) into Element: 0 on success, 1 when
// no converter fits the first bytes (an empty stream too), 2 when the model
// refuses the document (an end tag that does not match, an element left
// open), 3 when Element is null. Syntax errors raise (see above).
int32_t ParseXML(core::TStream* Stream, TXMLElement* Element);

}  // namespace os
