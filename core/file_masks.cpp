/*
 * Compiles mask text into linked parts and tests names against them. Parsing cuts a mask into
 * literals, stars, single characters and dots; matching starts at the first part, and each part
 * consumes its piece of the name and asks the next one about the rest, so backtracking happens in
 * the star. A compound mask parses its alternatives into an include and an exclude list and runs
 * them all on one TMaskMatchState, which carries the lower-cased name and the star table from call
 * to call.
 */
#include "core/file_masks.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/utf8.h"

namespace core {

namespace {

// Frees an owned chain without recursing once per link, so a mask of any
// length is freed in constant stack.
template <class T>
void FreeChain(T*& Head) {
  // The head is detached first and each Next is cleared before Free. Dispose of an item also frees
  // its Next chain, so a link left in place would bring back one level of recursion per item.
  T* item = std::exchange(Head, nullptr);
  while (item) {
    T* next = std::exchange(item->Next, nullptr);
    item->Free();
    item = next;
  }
}

[[noreturn]] void RaiseAt(const std::string& Text, char16_t C, size_t Index) {
  throw EFileMaskParsing(Text + "\"" + UTF16ToUTF8(std::u16string_view(&C, 1)) +
                         "\" at pos: " + std::to_string(Index + 1));
}

bool IsSeparator(char16_t C) { return C == u',' || C == u';'; }

}  // namespace

const UString& TMaskMatchState::Lower() {
  // Lower-casing may change the number of characters, so LowerLength is kept apart from
  // NameLength.
  if (!LowerDone) {
    LowerName = UnicodeLowerCase(Name);
    LowerLength = int32_t(LowerName.size());
    LowerDone = true;
  }
  return LowerName;
}

// --- parts ---

void TMaskPart::Dispose() {
  FreeChain(Next);
  TRefObject::Dispose();
}

bool TMaskPart::MatchRest(TMaskMatchState& State, int32_t Index, int32_t Dots) {
  if (Next) return Next->Match(State, Index, Dots);
  return Index == State.NameLength + 1;
}

bool TEqualPart::Match(TMaskMatchState& State, int32_t Index, int32_t Dots) {
  // Computed in 64 bits so that the sums cannot overflow. An Index of NameLength + 2, left by a
  // dot that matched past the end, gives -1 here and fails.
  if (int64_t(State.NameLength) + 1 - Index < TextLength) return false;
  const UString& lower = State.Lower();
  if (int64_t(Index) - 1 + TextLength > State.LowerLength) return false;
  for (int32_t k = 0; k < TextLength; ++k) {
    const char16_t c = lower[Index - 1 + k];
    if (c != Text[k]) return false;
    if (c == u'.') ++Dots;
  }
  return MatchRest(State, Index + TextLength, Dots);
}

bool TAnyChars::Match(TMaskMatchState& State, int32_t Index, int32_t Dots) {
  // A final star accepts any position, including the one beyond the end that TDotChar passes on
  // for "*.*".
  if (!Next) return true;
  // What follows a star depends only on the position it is tried at (the dots
  // before a position are fixed by the name), so a star that failed from one
  // position fails from every later one. Remembering that keeps masks like
  // "*a*a*a*b" from trying every split of a long name.
  int32_t* failedFrom = State.StarFailedFrom ? &State.StarFailedFrom[StarIndex] : nullptr;
  const int32_t n = State.NameLength;
  // Tries the shortest run first; n + 1 is included so that the star can swallow the whole rest of
  // the name.
  for (int32_t i = Index; i <= n + 1; ++i) {
    // With "*a*b" on "aaa", the second star fails from 2 and records it; when the first star moves
    // on, the second is entered at 3 and stops at once.
    if (failedFrom && i >= *failedFrom) break;
    if (Next->Match(State, i, Dots)) return true;
    if (i <= n && State.Name[i - 1] == u'.') ++Dots;
  }
  if (failedFrom) *failedFrom = std::min(*failedFrom, Index);
  return false;
}

bool TSingleChar::Match(TMaskMatchState& State, int32_t Index, int32_t Dots) {
  const int32_t n = State.NameLength;
  if (Index < 1 || Index > n) return false;
  if (!Next) return Index == n;
  return Next->Match(State, Index + 1, Dots + (State.Name[Index - 1] == u'.'));
}

bool TDotChar::Match(TMaskMatchState& State, int32_t Index, int32_t Dots) {
  const int32_t n = State.NameLength;
  if (Index >= 1 && Index <= n) {
    if (State.Name[Index - 1] != u'.') return false;
    if (!Next) return Index == n;
    return Next->Match(State, Index + 1, Dots + 1);
  }
  if (Index != n + 1) return false;
  // At the end of the name the mask's first dot stands for a missing
  // extension, unless the name already had a dot.
  if (DotIndex == 0 && Dots > 0) return false;
  // A closing dot may match the end: "a.b." accepts "a.b". With more parts after it, a later dot
  // fails there, so "a.b.*" rejects "a.b".
  if (!Next) return true;
  if (DotIndex > 0) return false;
  // Position n + 2 marks the end as used up by the dot; literals, "?", further dots and the end
  // test all refuse it, leaving a final star as the one part that accepts it.
  return Next->Match(State, n + 2, Dots + 1);
}

// --- single mask ---

void TSingleFileMask::ClearParts() {
  FreeChain(Parts);
  StarCount = 0;
}

void TSingleFileMask::Dispose() {
  ClearParts();
  FreeChain(Next);
  TRefObject::Dispose();
}

int32_t TSingleFileMask::Parse(std::u16string_view Source, int32_t Pos) {
  ClearParts();
  TMaskPart** tail = &Parts;
  TMaskPart* last = nullptr;
  auto append = [&](TMaskPart* Part) {
    *tail = Part;
    tail = &Part->Next;
    last = Part;
  };
  UString literal;
  auto flushLiteral = [&](bool TrimTrailing) {
    // For a literal of nothing but spaces, find_last_not_of gives npos, and npos + 1 wraps to 0,
    // erasing it all. Spaces before a closing quote survive, because the quote flushes without
    // trimming.
    if (TrimTrailing) literal.erase(literal.find_last_not_of(u' ') + 1);
    if (!literal.empty()) append(core::Create<TEqualPart>(std::move(literal)));
    literal.clear();
  };
  bool quoted = false;
  int32_t dots = 0;
  const size_t start = size_t(std::max(Pos, 1)) - 1;
  size_t i = start;
  for (; i < Source.size(); ++i) {
    const char16_t c = Source[i];
    if (IsSeparator(c) || c == u'|') break;
    if (c == u'"') {
      flushLiteral(false);
      quoted = !quoted;
      continue;
    }
    if (c != u'*' && c != u'?' && c != u'.') {
      literal += c;
      continue;
    }
    if (quoted) throw EFileMaskParsing(" Incorrect File Mask: Brace hasn't been closed ");
    flushLiteral(false);
    if (c == u'*') {
      // The counter advances only when a star is appended, so StarIndex stays below StarCount, the
      // size of the scratch table.
      if (!dynamic_cast<TAnyChars*>(last)) append(core::Create<TAnyChars>(StarCount++));
    } else if (c == u'?') {
      append(core::Create<TSingleChar>());
    } else {
      append(core::Create<TDotChar>(dots++));
    }
  }
  flushLiteral(true);
  // Keeps the source as written, quotes and trailing spaces included. The min keeps substr from
  // throwing when Pos lies beyond the end.
  Text = UString(Source.substr(std::min(start, Source.size()), i - std::min(start, Source.size())));
  return int32_t(i) + 1;
}

void TSingleFileMask::SetMask(const UString& Mask) {
  const int32_t end = Parse(Mask, 1);
  // Parse answers size + 1 when it used everything. For "*.a,b" it stops at the comma and answers
  // 4, which is reported.
  if (size_t(end) <= Mask.size())
    throw EFileMaskParsing("Incorrect Single File Mask Format at pos: " + std::to_string(end));
}

bool TSingleFileMask::Matches(TMaskMatchState& State) {
  if (!Parts) return false;
  // One scratch table per thread (matching never nests), so matching a long
  // file list allocates nothing once it has grown.
  thread_local std::vector<int32_t> failedFrom;
  // INT32_MAX means no failure yet. The table is reset for each mask because recorded positions
  // hold for that mask's stars alone.
  failedFrom.assign(size_t(StarCount), INT32_MAX);
  State.StarFailedFrom = failedFrom.data();
  const bool result = Parts->Match(State, 1, 0);
  State.StarFailedFrom = nullptr;
  return result;
}

bool TSingleFileMask::Matches(std::u16string_view Name) {
  TMaskMatchState state(Name);
  return Matches(state);
}

// --- compound mask ---

void TCompoundFileMask::Clear() {
  FreeChain(Includes);
  FreeChain(Excludes);
}

void TCompoundFileMask::Dispose() {
  Clear();
  TRefObject::Dispose();
}

void TCompoundFileMask::SetMask(const UString& Mask) {
  if (Mask == Text) return;
  Clear();
  Text = Mask;
  enum : uint8_t { allowMask = 1, allowSeparator = 2, allowBar = 4 };
  // Holds what may come next. A leading "|" is accepted, giving exclusions without inclusions,
  // while a leading separator is refused.
  uint8_t allowed = allowMask | allowBar;
  bool excluding = false, spaces = false;
  TSingleFileMask** tail = &Includes;
  try {
    size_t i = 0;
    while (i < Mask.size()) {
      const char16_t c = Mask[i];
      if (c == u' ') {
        spaces = true;
        ++i;
      } else if (IsSeparator(c)) {
        if (!(allowed & allowSeparator)) RaiseAt("Incorrect separator ", c, i);
        while (i < Mask.size() && IsSeparator(Mask[i])) ++i;
        allowed = allowMask;
        spaces = false;
      } else if (c == u'|') {
        if (!(allowed & allowBar)) RaiseAt("Incorrect Exclude File Mask Prefix ", c, i);
        if (excluding) RaiseAt("Duplicate Exclude File Mask Prefix ", c, i);
        excluding = true;
        tail = &Excludes;
        allowed = allowMask;
        spaces = false;
        ++i;
      } else {
        if (!(allowed & allowMask)) RaiseAt("Incorrect char ", c, i);
        // Linked into the list before it is parsed, so if Parse throws, the list already owns it
        // and Clear frees it.
        TSingleFileMask* mask = core::Create<TSingleFileMask>();
        *tail = mask;
        tail = &mask->Next;
        i = size_t(mask->Parse(Mask, int32_t(i) + 1)) - 1;
        allowed = allowSeparator | allowBar;
        spaces = false;
      }
    }
    // Spaces alone where a mask could start are an error: "a, " raises, "a," does not.
    if ((allowed & allowMask) && spaces) throw EFileMaskParsing("File Mask Expected");
  } catch (...) {
    Text.clear();
    throw;
  }
}

bool TCompoundFileMask::Matches(std::u16string_view Name) {
  TMaskMatchState state(Name);
  // Exclusions win over inclusions, so they are tested first.
  for (TSingleFileMask* m = Excludes; m; m = m->Next)
    if (m->Matches(state)) return false;
  if (!Includes) return true;
  for (TSingleFileMask* m = Includes; m; m = m->Next)
    if (m->Matches(state)) return true;
  return false;
}

}  // namespace core
