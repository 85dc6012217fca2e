// Keys of the machine's registry store that the desktop's own databases
// answer, so that readers of the classes root and of the code-page database
// find what the desktop knows without a store file naming it:
//
// - "SOFTWARE\Classes\.ext": the default value is the file type's MIME type
//   from the shared MIME database's glob patterns ("image/png").
// - "SOFTWARE\Classes\<media>/<subtype>\DefaultIcon": the default value is the
//   icon theme's image file for that MIME type.
// - "SOFTWARE\Classes\MIME\Database\Codepage\<code page>": one key per code
//   page of a fixed table, with "FixedWidthFont" and "ProportionalFont" the
//   families fontconfig prefers for monospaced and sans-serif text in that
//   code page's language.
//
// Paths are the key names below the machine root, compared ignoring case.
// A key the store file holds is read from the file first; these answer what it
// lacks. Any thread; the code-page fonts are matched once per process.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace gui {

using TRegKeyPath = std::vector<core::UString>;

// The code pages of the table, with the language each stands for.
struct TCodePageLanguage {
  int32_t CodePage;
  const char* Lang;  // fontconfig language tag
};
const std::vector<TCodePageLanguage>& CodePageLanguages();

// Whether the desktop answers Path.
bool SystemKeyExists(const TRegKeyPath& Path);
// The sub-key names the desktop lists below Path (the code pages below the
// database key; none elsewhere: the file types are not listed).
std::vector<core::UString> SystemKeyChildren(const TRegKeyPath& Path);
// The value Name ("" the default) of Path as REG_SZ bytes with their NUL;
// false when the desktop has none.
bool SystemKeyValue(const TRegKeyPath& Path, const core::UString& Name, uint32_t& Type, std::vector<uint8_t>& Data);

}  // namespace gui
