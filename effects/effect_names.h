// What the effect library's units share: decimal texts, name comparison and
// safe copying of INI contents. Internal to effects/.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/types.h"
#include "ini/ini_document.h"

namespace effects {

// Decimal text of a number.
core::UString DecimalText(int64_t Value);
// Equal under case folding.
bool SameName(const core::UString& A, const core::UString& B);
// Target's children := copies of Source's (name and type of Target stay);
// safe when one contains the other. Nothing happens when they are the same list.
void CopyContents(ini::TIniList* Target, const ini::TIniList* Source);
// The numbered children "<Prefix>1" .. "<Prefix><Count>" of List in number
// order (the last of equal names), found in one pass over List: their count
// comes from the document and may be far above what List holds.
std::vector<std::pair<int32_t, ini::TIniItem*>> NumberedItems(const ini::TIniList* List,
                                                              const core::UString& Prefix, int64_t Count);

}  // namespace effects
