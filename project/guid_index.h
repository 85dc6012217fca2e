// The GUID index: GUID texts (of tracks and items that slides name) to
// integer positions, and the undo ids that snapshots leave in sections.
#pragma once

#include <cstdint>

#include "core/byte_string.h"
#include "core/hash_list.h"
#include "core/types.h"

namespace ini {
class TIniList;
}

namespace project {

using core::UString;

// Keys are the UTF-8 forms of the texts, compared exactly; storing a key
// again replaces its value.
void InitGuidIndex(core::TIntHashList& Index);
void SetGuidIndex(core::TIntHashList& Index, int32_t Value, const UString& Key);
// Length characters of Text from Start (1-based), clamped to the text.
void SetGuidIndexRange(core::TIntHashList& Index, int32_t Value, const UString& Text, int32_t Start, int32_t Length);
bool DeleteGuidIndex(core::TIntHashList& Index, const UString& Key);
int32_t GetGuidIndex(const core::TIntHashList& Index, const UString& Key, int32_t Default);
// Stores Value under every leading brace group of Text ("{", anything, the
// next "}" or the text's end), braces included. Answers the 1-based position
// after the groups, or 0 when they reach the end (an empty text: 0; a text
// not starting with "{": 1).
int32_t AddBraceGroups(core::TIntHashList& Index, int32_t Value, const UString& Text);

// The section's "undoid" value; empty for none or a nil section.
core::TByteString GetSectionUndoId(const ini::TIniList* Section);
// Sets "undoid", or removes it for an empty Id; nothing for a nil section.
void SetSectionUndoId(ini::TIniList* Section, const core::TByteString& Id);

}  // namespace project
