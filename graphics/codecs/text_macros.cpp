/*
 * Replaces macros in a text and works out the values that come from a path, a date text or a
 * picture's metadata. Parse walks over a lower-cased copy of the text, MacroAt finds the table
 * row, and MacroValue asks the provider or derives the value from the provider's answer.
 * MetadataMacroValue is the other side: a provider can use it to answer the EXIF and IPTC rows.
 * Both depend on the row order of kTextMacros, which the row constants and the dataset table
 * follow.
 */
#include "graphics/codecs/text_macros.h"

#include <string_view>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_utils.h"
#include "graphics/codecs/iptc_data.h"
#include "graphics/codecs/jpeg_exif.h"
#include "os/path_strings.h"

namespace codecs {

// The row is the macro's identity in this code. Moving or inserting one means changing the
// constants below, the cases in MacroValue, the two literal rows in MetadataMacroValue and
// kIptcDatasets along with it.
const char16_t* const kTextMacros[kTextMacroCount] = {
    u"<%SlideIndex%>",
    u"<%SlidesCount%>",
    u"<%MainImg.Width%>",
    u"<%MainImg.Height%>",
    u"<%MainImg.Exif.Comment%>",
    u"<%MainImg.Exif.Description%>",
    u"<%MainImg.PathNameExt%>",
    u"<%MainImg.IPTC.DocumentTitle%>",
    u"<%MainImg.IPTC.SpecialInstructions%>",
    u"<%MainImg.IPTC.AuthorByline%>",
    u"<%MainImg.IPTC.AuthorTitle%>",
    u"<%MainImg.IPTC.City%>",
    u"<%MainImg.IPTC.Sublocation%>",
    u"<%MainImg.IPTC.ProvinceState%>",
    u"<%MainImg.IPTC.Country%>",
    u"<%MainImg.IPTC.OTR%>",
    u"<%MainImg.IPTC.Headline%>",
    u"<%MainImg.IPTC.Credits%>",
    u"<%MainImg.IPTC.Source%>",
    u"<%MainImg.IPTC.Copyright%>",
    u"<%MainImg.IPTC.CaptionDescription%>",
    u"<%MainImg.IPTC.CaptionWriter%>",
    u"<%MainImg.FileName%>",
    u"<%MainImg.PathName%>",
    u"<%MainImg.FileNameExt%>",
    u"<%MainImg.FolderPath%>",
    u"<%MainImg.FolderName%>",
    u"<%MainImg.Exif.Date%>",
    u"<%MainImg.Exif.Time%>",
};

namespace {

constexpr int32_t kFirstDerived = 22;
constexpr int32_t kPathNameExt = 6;
constexpr int32_t kExifDate = 27;
constexpr int32_t kExifTime = 28;

// The length of Path without one separator at its end.
size_t LengthWithoutTrailingSeparator(std::u16string_view Path) {
  return !Path.empty() && os::IsPathSeparator(Path.back()) ? Path.size() - 1 : Path.size();
}

// The position of the last separator before End, or npos.
size_t LastSeparatorBefore(std::u16string_view Path, size_t End) {
  // Testing i before lowering it lets the unsigned index stop at 0 without wrapping. End itself is
  // not looked at.
  for (size_t i = End; i-- > 0;)
    if (os::IsPathSeparator(Path[i])) return i;
  return std::u16string_view::npos;
}

// A dot counts only after the last separator: "D:\my.pics\photo" stays whole. A name that starts
// with its only dot, such as ".profile", becomes empty.
UString WithoutExtension(std::u16string_view Path) {
  const size_t dot = Path.rfind(u'.');
  const size_t separator = LastSeparatorBefore(Path, Path.size());
  if (dot == std::u16string_view::npos || (separator != std::u16string_view::npos && dot < separator))
    return UString(Path);
  return UString(Path.substr(0, dot));
}

// The macro's value: asked of the provider, or derived from its source.
UString MacroValue(TMTParser* Parser, int32_t Row) {
  if (Row < kFirstDerived) return Parser->OnGetValue(Parser, kTextMacros[Row]);
  // The date macros are asked under their own names and then cut; the five path macros share the
  // one full path.
  const int32_t source = Row == kExifDate || Row == kExifTime ? Row : kPathNameExt;
  const UString value = Parser->OnGetValue(Parser, kTextMacros[source]);
  switch (Row - kFirstDerived) {
    case 0:
      return MacroFileName(value);
    case 1:
      return MacroPathName(value);
    case 2:
      return MacroFileNameExt(value);
    case 3:
      return MacroFolderPath(value);
    case 4:
      return MacroFolderName(value);
    case 5:
      return MacroDatePart(value);
    default:
      return MacroTimePart(value);
  }
}

struct TLoweredMacros {
  UString Texts[kTextMacroCount];
  TLoweredMacros() {
    for (int32_t i = 0; i < kTextMacroCount; ++i) Texts[i] = core::UnicodeLowerCase(kTextMacros[i]);
  }
};

// The row of the macro that starts at Position of the lower-cased text, or -1.
// No macro text holds "%>" before its end, so at most one matches.
int32_t MacroAt(std::u16string_view Lowered, size_t Position) {
  // Built on the first call and then only read; the language makes this first initialisation safe
  // between threads.
  static const TLoweredMacros macros;
  // Most positions fail here, before the 29 comparisons. Position must not be past the end, or
  // compare throws; Parse's loop keeps to that.
  if (Lowered.compare(Position, 2, u"<%") != 0) return -1;
  for (int32_t i = 0; i < kTextMacroCount; ++i) {
    const UString& macro = macros.Texts[i];
    if (Lowered.compare(Position, macro.size(), macro) == 0) return i;
  }
  return -1;
}

// The IPTC dataset of rows 7 ... 21 (0 for the rows before).
constexpr uint8_t kIptcDatasets[kFirstDerived] = {0,  0,  0,  0,   0,   0,   0,   5,   40,  80,  85,
                                                  90, 92, 95, 101, 103, 105, 110, 115, 116, 120, 122};

// These datasets are read as lists, of which MetadataMacroValue takes the first entry.
bool IsIptcList(uint8_t Dataset) { return Dataset == 80 || Dataset == 85 || Dataset == 122; }

// Without characters up to U+0020 at both ends.
UString TrimControls(const UString& S) {
  size_t start = 0;
  while (start < S.size() && S[start] <= u' ') ++start;
  return core::TrimRight(std::u16string_view(S).substr(start));
}

// The comparison is exact, unlike the search in Parse: the provider is given the table's own
// spelling.
int32_t MacroRowOf(const UString& Macro) {
  for (int32_t i = 0; i < kTextMacroCount; ++i)
    if (Macro == kTextMacros[i]) return i;
  return -1;
}

}  // namespace

UString MetadataMacroValue(const UString& Macro, const TExif& Exif, const TIPTCData& Iptc) {
  const int32_t row = MacroRowOf(Macro);
  if (row == 4) return core::TrimSpaces(Exif.Comment);
  if (row == 5) return core::TrimSpaces(Exif.Description);
  if (row == kExifDate || row == kExifTime) {
    if (!Exif.DateTimeOriginal.empty()) return Exif.DateTimeOriginal;
    if (!Exif.DateTimeDigitized.empty()) return Exif.DateTimeDigitized;
    return Exif.DateTime;
  }
  // This test must come before the table is indexed: an unknown macro has row -1, and the table
  // ends before the derived rows.
  if (row < 0 || row >= kFirstDerived || kIptcDatasets[row] == 0) return UString();
  const uint8_t dataset = kIptcDatasets[row];
  if (!IsIptcList(dataset)) return core::TrimSpaces(Iptc.GetString(dataset));
  const core::TDynStringArray values = Iptc.GetStrings(dataset);
  return values.empty() ? UString() : TrimControls(values.front());
}

UString MacroFileNameExt(const UString& Path) {
  const std::u16string_view path(Path);
  // For "C:\Photos\2019\" the end is 14 and the separator before it is at 9, so the name is
  // "2019".
  const size_t end = LengthWithoutTrailingSeparator(path);
  const size_t separator = LastSeparatorBefore(path, end);
  const size_t start = separator == std::u16string_view::npos ? 0 : separator + 1;
  return UString(path.substr(start, end - start));
}

UString MacroFileName(const UString& Path) { return WithoutExtension(MacroFileNameExt(Path)); }

UString MacroPathName(const UString& Path) { return WithoutExtension(Path); }

UString MacroFolderPath(const UString& Path) {
  const std::u16string_view path(Path);
  const size_t separator = LastSeparatorBefore(path, LengthWithoutTrailingSeparator(path));
  return separator == std::u16string_view::npos ? UString() : UString(path.substr(0, separator + 1));
}

UString MacroFolderName(const UString& Path) {
  const std::u16string_view path(Path);
  const size_t last = LastSeparatorBefore(path, LengthWithoutTrailingSeparator(path));
  if (last == std::u16string_view::npos) return UString();
  // The search starts below the last separator, so it finds the one before the folder's name. In
  // "C:\Photos\2019\IMG_0042.JPG" they are at 14 and 9, and "2019" lies between. With just one
  // separator there is no name.
  const size_t before = LastSeparatorBefore(path, last);
  if (before == std::u16string_view::npos) return UString();
  return UString(path.substr(before + 1, last - before - 1));
}

// Without a space find gives npos, and the whole text is the date.
UString MacroDatePart(const UString& DateTime) { return DateTime.substr(0, DateTime.find(u' ')); }

UString MacroTimePart(const UString& DateTime) {
  const size_t space = DateTime.find(u' ');
  return space == UString::npos ? UString() : DateTime.substr(space + 1);
}

UString TMTParser::Parse(const UString& Text) {
  XYL_ASSERT(bool(OnGetValue), "Xyl_MacrosToTextParser");
  // One pass over the user's own text: what a value brings in is never
  // searched, so metadata cannot smuggle macros into the line.
  const UString lowered = core::UnicodeLowerCase(Text);
  UString result;
  result.reserve(Text.size());
  size_t copied = 0;
  // Written as i + 1 < size, not with a subtraction, which would wrap for an empty text.
  for (size_t i = 0; i + 1 < lowered.size();) {
    const int32_t row = MacroAt(lowered, i);
    if (row < 0) {
      ++i;
      continue;
    }
    result.append(Text, copied, i - copied);
    result += MacroValue(this, row);
    // Steps over the macro in the template, however long its value. In "a <%SlideIndex%>!" the
    // match is at 2 and 14 long, so copying resumes at 16 with "!".
    i += std::char_traits<char16_t>::length(kTextMacros[row]);
    copied = i;
  }
  result.append(Text, copied, UString::npos);
  if (result.empty()) result.push_back(u' ');
  return result;
}

}  // namespace codecs
