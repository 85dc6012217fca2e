// The text macros users write into the texts of slides ("<%SlideIndex%>",
// "<%MainImg.FileName%>" ...): TMTParser replaces each with its value. The
// values of the 24 basic macros come from the owner's provider; the parser
// derives the file-name and date parts from them.
//
// A value is inserted as it is and never scanned for macros again: text from
// a picture's metadata cannot call up other macros (the folder path, say).
// Macros match in any letter case. The parser keeps nothing between calls but
// the provider, so one parser serves one thread at a time.
#pragma once

#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace codecs {

using core::UString;

class TExif;
class TIPTCData;
class TMTParser;

// Called with the parser and the macro text as the vocabulary spells it;
// answers the value ("" when there is none). May raise; the error passes out
// of Parse.
using TMTGetValue = core::TKeptMethod<UString(TMTParser* Parser, const UString& Macro)>;

class TMTParser : public core::TRefObject {
 public:
  // Set by the owner right after creation (asserted set when Parse runs).
  TMTGetValue OnGetValue;

  // Text with every macro of the vocabulary replaced; " " instead of an
  // empty result. Each occurrence asks the provider once.
  UString Parse(const UString& Text);
};

// The 29 macro texts in the order of the vocabulary: rows 0 ... 21 are
// answered by the provider, 22 ... 28 derived.
constexpr int32_t kTextMacroCount = 29;
extern const char16_t* const kTextMacros[kTextMacroCount];

// The derived parts of a path (both "\" and "/" separate): the last element
// (a separator at the end ignored) with and without extension, the path
// without extension, the folder path with its closing separator, the name of
// the holding folder.
UString MacroFileNameExt(const UString& Path);
UString MacroFileName(const UString& Path);
UString MacroPathName(const UString& Path);
UString MacroFolderPath(const UString& Path);
UString MacroFolderName(const UString& Path);
// The parts of a date text before and after its first space.
UString MacroDatePart(const UString& DateTime);
UString MacroTimePart(const UString& DateTime);

// What a provider answers for the EXIF and IPTC macros of a picture, from
// what Exif and Iptc read of its file: the comment and description with
// spaces trimmed, the date text (original, else digitized, else the file's
// date) for both date macros, the IPTC values trimmed. Other macros, and
// absent data, give "".
UString MetadataMacroValue(const UString& Macro, const TExif& Exif, const TIPTCData& Iptc);

}  // namespace codecs
