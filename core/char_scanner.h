// A character-oriented scanner over an abstract character source, with token
// marking across buffer refills. The INI scanner builds on it with its own
// byte-per-character reader.
//
// Positions are 1-based into Buffer. A token begun with BeginToken and ended
// with EndToken may span any number of refills: the part that leaves the
// buffer is kept in Pending.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/string_utils.h"
#include "core/types.h"

namespace core::char_scan {

// A source of characters; implemented by the readers that feed a scanner.
class TTextReader : public TRefObject {
 public:
  // Back to the first character.
  virtual void Rewind() = 0;
  // Fills Buffer[Start ..] (1-based; Buffer keeps its length) with at most
  // Count characters; answers how many came (0 at the end).
  virtual int32_t ReadChars(UString& Buffer, int32_t Start, int32_t Count) = 0;
  virtual void SkipChars(int32_t N) = 0;
  virtual int64_t GetStreamPosition() = 0;
  virtual void SetStreamPosition(int64_t Position) = 0;
  // The character position that a byte position of the stream stands for.
  virtual int64_t StreamToTextPosition(int64_t Position) = 0;
};

class TTextScanner : public TRefObject {
 public:
  // Reader must not be nil (an assertion); it is freed with the scanner when
  // OwnsReader. BufferChars (at least 1) is the buffer's fixed length.
  TTextScanner(TTextReader* Reader, bool OwnsReader, int32_t BufferChars);

  TTextReader* Reader;
  bool OwnsReader;
  bool AtEnd = false;
  UString Buffer;
  int64_t TextBase = 0;  // characters consumed before Buffer[1]
  int32_t Pos = 1;       // current character in Buffer
  int32_t Size = 0;      // characters valid in Buffer
  UString Pending;       // the part of an open token from earlier buffers
  int32_t Mark = 0;      // start of the open token in Buffer; 0 when none

  void Reset();
  // One character forward; false at the end.
  bool Next();
  // The current character, 0 at the end.
  char16_t CurrentChar() const { return Pos <= Size ? Buffer[size_t(Pos) - 1] : 0; }
  // Forward while the character is in the set / until it is; true when they
  // stop on a character, false when the text ends first.
  bool SkipWhile(const TCharSet& Chars);
  bool SkipUntil(const TCharSet& Chars);
  // False at the end or while a token is open; else the token starts here.
  bool BeginToken();
  // The open token up to (not including) the current character; empty when
  // no token is open.
  void EndToken(UString& Text);

 protected:
  void Dispose() override;
  // Refills the buffer once every character is consumed.
  bool Fill();

 private:
  bool SkipChars(const TCharSet& Chars, bool Until);
};

}  // namespace core::char_scan
