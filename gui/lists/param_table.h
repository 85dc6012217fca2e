// Parameter tables and parameter strings: how option props that need numeric
// settings (minimum, maximum, decimals, default) take them as one short text,
// "Min: 0; Max: 100; Dec: 1".
//
// A parameter table maps the names a prop understands to numbers. Names are
// kept as UTF-8 and compare without regard to case (the case folding of
// core/case_folding.h). Up to 5 entries are searched linearly; from 6 on a
// look-up first builds a hash index over the case-folded names, which an add
// drops again (the next look-up rebuilds it).
//
// A table is a value whose copies share one body; an add to a table whose body
// is shared copies the body first, so a copy never sees entries added to
// another. Look-ups on a const table may build the shared index in place.
// Threads: a table and its copies belong to one thread (the GUI thread for the
// props' shared tables).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/byte_string.h"
#include "core/method.h"
#include "core/types.h"

namespace lists {

struct TParamInfo {
  core::TByteString Name;  // UTF-8
  int32_t Id = 0;
};

struct TParamTable {
  struct TBody {
    std::vector<TParamInfo> Entries;
    // Entries' reserved length: 4 first, then doubled; always a power of two,
    // and the number of hash buckets.
    int32_t Capacity = 0;
    // Bucket heads (entry index + 1, 0 for none) and a next link per entry, in
    // the same form; both empty while there is no index.
    std::vector<int32_t> Buckets;
    std::vector<int32_t> Next;
  };
  std::shared_ptr<TBody> Body;  // null for a table that was never filled
};

// The number of entries from which look-ups go through the hash index.
constexpr int32_t kParamTableIndexedCount = 6;

// Appends an entry (the name stored as UTF-8). An equal name already present
// stays first: look-ups find the earlier entry.
void ParamTableAdd(TParamTable& Table, std::u16string_view Name, int32_t Id);
// 0 for a table that was never filled.
int32_t ParamTableCount(const TParamTable& Table);
// Builds Source's index (when it has enough entries), then makes Dest share
// Source's body.
void ParamTableAssign(TParamTable& Dest, const TParamTable& Source);
// True while the table holds a built hash index (for tests and diagnostics).
bool ParamTableHasIndex(const TParamTable& Table);

// The index of the entry named like the range, -1 when absent. UTF-16 ranges
// are (Start, Count) with Start 1-based, byte ranges (From, Count) 0-based;
// both are clamped (see core/byte_string.h).
int32_t ParamTableIndexOf(const TParamTable& Table, std::u16string_view Name, int32_t Start = 1,
                          int32_t Count = core::kWholeText);
int32_t ParamTableIndexOfBytes(const TParamTable& Table, const core::TByteString& Name, int32_t From = 0,
                               int32_t Count = core::kWholeText);
// The entry's Id, -1 when absent.
int32_t ParamTableGetId(const TParamTable& Table, std::u16string_view Name);

// Called once per parameter with its Id and its value text (blanks around it
// removed, never empty); answering false stops the parse.
using TParamCallback = core::TMethod<bool(int32_t Id, const core::TByteString& Value)>;

// Parses "name: value; name: value" (a blank is any byte at or below 32):
// blanks around names, colons and values are allowed, a value runs to the next
// ";" and may hold ":" and inner blanks, a trailing ";" is allowed; an empty or
// all-blank text is true without calls. False for an empty name, a name
// without ":", an unknown name, an empty value, or a callback that answers
// false; the pairs before the failing one have been handed over already.
bool ParseParamsBytes(const TParamTable& Table, const core::TByteString& Text, TParamCallback Callback);
// The same over the UTF-8 form of Text.
bool ParseParams(const TParamTable& Table, std::u16string_view Text, TParamCallback Callback);

// The numbered parameters of the track-bar and float-edit props: minimum and
// maximum and the default read as floats (TByteString::ToFloat, "." as the
// point whatever the locale), the number of decimals as an integer.
enum TNumericParam : int32_t { npMin = 0, npMax = 1, npDecimals = 2, npDefault = 3 };
// The track-bar prop's table: "Min", "Max", "Dec", "Decimals". Built on the
// first call and shared by every later caller.
const TParamTable& TrackBarParamTable();
// The float-edit prop's table: the track bar's and "Def", "Default".
const TParamTable& FloatEditParamTable();

}  // namespace lists
