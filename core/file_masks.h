// File-name masks such as "*.jpg,*.jpeg;*.png|thumb*": wildcards, a list of
// alternatives and an exclusion list after "|".
//
// Syntax of one mask: "*" any run of characters (runs collapse), "?" one
// character, "." a dot (a mask's first dot also matches the end of a name that
// has no dot, so "*.*" matches "readme"), a double quote toggles quoting (a
// wildcard inside quotes is an error) and everything else is literal. Masks are
// separated by "," or ";"; spaces around them are dropped.
//
// Names are lower-cased before their literals are compared, the mask's text is
// compared as written: masks written in lower case match without case.
//
// Parsing raises EFileMaskParsing with the position (1-based) of the fault.
// Matching never raises; its time is bounded by (stars x name length) whatever
// the mask, since a star that failed from one position is not retried from a
// later one.
//
// Ownership: a part owns the rest of its chain, a single mask owns its parts and
// the masks after it in its list, a compound mask owns both lists.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace core {

XYL_DECLARE_EXCEPTION(EFileMaskParsing, TCommonException);

// The state of one test of a name.
struct TMaskMatchState {
  std::u16string_view Name;
  bool LowerDone = false;
  UString LowerName;  // Name lower-cased, made on first need
  int32_t LowerLength = 0;
  int32_t NameLength = 0;
  // Per star of the mask being tested: the lowest position it failed from.
  int32_t* StarFailedFrom = nullptr;

  explicit TMaskMatchState(std::u16string_view N) : Name(N), NameLength(int32_t(N.size())) {}
  const UString& Lower();
};

class TMaskPart : public TRefObject {
 public:
  // The following part; owned.
  TMaskPart* Next = nullptr;
  // Whether the part and those after it match Name from the 1-based Index on;
  // Dots counts the dots of the name consumed before Index.
  virtual bool Match(TMaskMatchState& State, int32_t Index, int32_t Dots) = 0;

 protected:
  void Dispose() override;
  // The next part from Index, or, for the last part, whether Index is just past
  // the end of the name.
  bool MatchRest(TMaskMatchState& State, int32_t Index, int32_t Dots);
};

class TEqualPart : public TMaskPart {
 public:
  explicit TEqualPart(UString T) : Text(std::move(T)), TextLength(int32_t(Text.size())) {}
  bool Match(TMaskMatchState& State, int32_t Index, int32_t Dots) override;
  UString Text;
  int32_t TextLength;
};

class TAnyChars : public TMaskPart {
 public:
  explicit TAnyChars(int32_t Star) : StarIndex(Star) {}
  bool Match(TMaskMatchState& State, int32_t Index, int32_t Dots) override;
  // Which star of its mask this is (0, 1, ...).
  int32_t StarIndex;
};

class TSingleChar : public TMaskPart {
 public:
  bool Match(TMaskMatchState& State, int32_t Index, int32_t Dots) override;
};

class TDotChar : public TMaskPart {
 public:
  explicit TDotChar(int32_t D) : DotIndex(D) {}
  bool Match(TMaskMatchState& State, int32_t Index, int32_t Dots) override;
  // The number of dot parts before this one in the same mask.
  int32_t DotIndex;
};

class TSingleFileMask : public TRefObject {
 public:
  // The next mask of the same list; owned.
  TSingleFileMask* Next = nullptr;
  // The first part; owned. Null for a mask without parts.
  TMaskPart* Parts = nullptr;
  UString Text;
  int32_t StarCount = 0;

  // Parses one mask; a separator in Text raises "Incorrect Single File Mask
  // Format at pos: N".
  void SetMask(const UString& Mask);
  // False when the mask has no parts.
  bool Matches(std::u16string_view Name);
  bool Matches(TMaskMatchState& State);

  // Parses from the 1-based Pos to the next "," ";" "|" or the end and answers
  // that position. Used by the compound parser.
  int32_t Parse(std::u16string_view Source, int32_t Pos);

 protected:
  void Dispose() override;

 private:
  void ClearParts();
};

class TCompoundFileMask : public TRefObject {
 public:
  UString Text;
  TSingleFileMask* Includes = nullptr;  // owned chain
  TSingleFileMask* Excludes = nullptr;  // owned chain

  // Parses a compound mask; the same text again does nothing. On a syntax error
  // the object keeps the masks parsed before it and forgets the text, so the
  // same text is parsed (and fails) again.
  void SetMask(const UString& Mask);
  // False when an exclusion matches; else true when there are no inclusions or
  // one of them matches.
  bool Matches(std::u16string_view Name);
  void Clear();

 protected:
  void Dispose() override;
};

}  // namespace core
