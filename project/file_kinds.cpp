#include "project/file_kinds.h"

#include <iterator>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/codecs/gif_video_source.h"
#include "graphics/codecs/picture_loaders.h"
#include "ini/localisation.h"
#include "os/path_strings.h"
#include "os/style_template.h"

namespace project {

namespace {

// Characters up to this code separate the words of a list.
constexpr char16_t kLastSeparator = 32;

// The extension of the last path element without its dot; empty when there
// is none or the dot is the last character.
std::u16string_view ExtensionOf(std::u16string_view FileName) {
  for (size_t i = FileName.size(); i-- > 0;) {
    const char16_t c = FileName[i];
    if (c == u'.') return FileName.substr(i + 1);
    if (os::IsPathSeparator(c)) break;
  }
  return {};
}

// The upper-cased extension with its dot is Dotted (".GIF").
bool HasDottedExtension(std::u16string_view FileName, std::u16string_view Dotted) {
  const std::u16string_view ext = ExtensionOf(FileName);
  return ext.size() + 1 == Dotted.size() && core::UnicodeUpperCase(ext) == Dotted.substr(1);
}

// Calls Visit(word) for each word of List in order until it answers true.
template <class F>
void ForEachWord(std::u16string_view List, F&& Visit) {
  size_t i = 0;
  const size_t n = List.size();
  while (i < n) {
    while (i < n && List[i] <= kLastSeparator) ++i;
    const size_t start = i;
    while (i < n && List[i] > kLastSeparator) ++i;
    if (i > start && Visit(List.substr(start, i - start))) return;
  }
}

struct TFilterKind {
  const char16_t* Key;
  const char16_t* Caption;
  // Lists whose masks follow one another.
  std::u16string_view Lists[3];
};

// Index = kind - 1.
const TFilterKind kFilterKinds[] = {
    {u"OpenDialogImages", u"Graphic Files", {kImageExtensions}},
    {u"OpenDialogAudio", u"Audio Files", {kAudioExtensions}},
    {u"OpenDialogVideo", u"Video Files", {kVideoExtensions}},
    {u"OpenDialogAllFormats", u"All Supported", {kImageExtensions, kVideoExtensions}},
    {u"OpenDialogEffects", u"Effect Files", {kEffectFileExtensions}},
    {u"SaveDialogZip", u"Zip archives", {kZipExtensions}},
    {u"OpenDialogEffects", u"Effect Files", {kEffectPackageExtensions}},
    {u"OpenDialogAllFormats",
     u"All Supported",
     {kZipExtensions, kEffectFileExtensions, kEffectPackageExtensions}},
    {u"OpenDialogApplicationFiles", u"Applications", {kApplicationExtensions}},
    {u"SaveDialogXyl", u"Xylorun Projects", {kProjectExtensions}},
    {u"SaveDialogScr", u"ScreenSavers", {kScreenSaverExtensions}},
    {u"OpenDialogColorProfiles", u"Color Profiles", {kColorProfileExtensions}},
};

UString Caption(const char16_t* Key, const char16_t* Default) {
  return ini::GetTranslation(u"Messages", Key, Default);
}

// The program's own lists, each word packed into 64 bits (up to eight
// ASCII characters, the first in the low byte): the kind tests compare one
// integer per word instead of walking the list text.
class TPackedList {
 public:
  explicit TPackedList(std::u16string_view List) : Text_(List) {
    ForEachWord(List, [&](std::u16string_view Word) {
      uint64_t packed = 0;
      XYL_ASSERT(Word.size() <= 8, "A built-in extension is longer than eight characters");
      for (size_t i = 0; i < Word.size(); ++i) {
        XYL_ASSERT(Word[i] < 128 && core::AsciiLower(uint8_t(Word[i])) == Word[i],
                   "A built-in extension is not lower-case ASCII");
        packed |= uint64_t(Word[i]) << (8 * i);
      }
      Words_.push_back(packed);
      return false;
    });
  }
  // The same text object (the constants of the header have one address).
  bool Is(std::u16string_view List) const { return List.data() == Text_.data() && List.size() == Text_.size(); }

  int32_t IndexOf(std::u16string_view Ext) const {
    if (Ext.size() > 8) return -1;
    uint64_t packed = 0;
    for (size_t i = 0; i < Ext.size(); ++i) {
      // Folded as the case-insensitive comparison folds: a character outside
      // ASCII may fold into it (KELVIN SIGN to "k").
      const char16_t c = Ext[i];
      // A separator is in no word; a NUL would also pass for the padding.
      if (c <= kLastSeparator) return -1;
      const uint32_t folded = c < 128 ? core::AsciiLower(uint8_t(c)) : core::FoldChar(c);
      if (folded <= kLastSeparator || folded >= 128) return -1;
      packed |= uint64_t(folded) << (8 * i);
    }
    for (size_t i = 0; i < Words_.size(); ++i)
      if (Words_[i] == packed) return int32_t(i);
    return -1;
  }

 private:
  std::u16string_view Text_;
  std::vector<uint64_t> Words_;
};

// Made on first use and kept to the end of the process (never destroyed:
// a kind test may run while statics are torn down).
const std::vector<TPackedList>& PackedLists() {
  static const std::vector<TPackedList>* lists = new std::vector<TPackedList>{
      TPackedList(kVideoExtensions),     TPackedList(kImageExtensions),          TPackedList(kAudioExtensions),
      TPackedList(kEffectFileExtensions), TPackedList(kZipExtensions),          TPackedList(kEffectPackageExtensions),
      TPackedList(kApplicationExtensions), TPackedList(kProjectExtensions),     TPackedList(kScreenSaverExtensions),
      TPackedList(kColorProfileExtensions)};
  return *lists;
}

}  // namespace

int32_t ExtIndexInList(std::u16string_view FileName, std::u16string_view List) {
  const std::u16string_view ext = ExtensionOf(FileName);
  if (ext.empty()) return -1;
  for (const TPackedList& packed : PackedLists())
    if (packed.Is(List)) return packed.IndexOf(ext);
  int32_t index = 0, found = -1;
  ForEachWord(List, [&](std::u16string_view Word) {
    // Same length first: most words differ there, and SameText needs it anyway.
    if (Word.size() == ext.size() && core::SameText(Word, ext)) {
      found = index;
      return true;
    }
    ++index;
    return false;
  });
  return found;
}

bool IsAudioFileName(std::u16string_view FileName) { return ExtIndexInList(FileName, kAudioExtensions) != -1; }
bool IsImageFileName(std::u16string_view FileName) { return ExtIndexInList(FileName, kImageExtensions) != -1; }
bool IsVideoFileName(std::u16string_view FileName) { return ExtIndexInList(FileName, kVideoExtensions) != -1; }
bool IsEffectFileName(std::u16string_view FileName) {
  return ExtIndexInList(FileName, kEffectFileExtensions) != -1;
}

bool IsVideoOrAnimatedGif(const UString& FileName) {
  return IsVideoFileName(FileName) || (IsGifExtension(FileName) && codecs::IsAnimatedGifFile(FileName));
}

bool IsGifExtension(std::u16string_view FileName) { return HasDottedExtension(FileName, u".GIF"); }
bool IsIcoExtension(std::u16string_view FileName) { return HasDottedExtension(FileName, u".ICO"); }

void GetImageHeaderSize(const UString& FileName, int32_t& Width, int32_t& Height) {
  uint32_t w = 0, h = 0;
  codecs::GetImageFileHeaderSize(FileName, w, h);
  // A side that 16 bits cannot hold is no size (its low bits would be a
  // wrong one): the caller loads the picture instead.
  const bool fits = w <= UINT16_MAX && h <= UINT16_MAX;
  Width = fits ? int32_t(w) : 0;
  Height = fits ? int32_t(h) : 0;
}

void GetVideoFrameSize(const UString& FileName, int32_t& Width, int32_t& Height) {
  const codecs::TVideoParams params = codecs::GetVideoFileParams(FileName);
  Width = params.Width;
  Height = params.Height;
}

namespace {
bool IsImageFileTest(const UString& FileName) { return IsImageFileName(FileName); }
bool IsVideoFileTest(const UString& FileName) { return IsVideoFileName(FileName); }
}  // namespace

void InstallStyleMediaTests() {
  os::SetIsImageFileHook(&IsImageFileTest);
  os::SetIsVideoFileHook(&IsVideoFileTest);
}

TMediaHooks FileKindMediaHooks() {
  return {&IsImageFileName, &IsVideoFileName, &GetImageHeaderSize, &GetVideoFrameSize};
}

UString ExtensionListMasks(std::u16string_view List) {
  UString masks;
  ForEachWord(List, [&](std::u16string_view Word) {
    if (!masks.empty()) masks += u';';
    masks += u"*.";
    masks += Word;
    return false;
  });
  return masks;
}

UString GetFileDialogFilter(int32_t Kind) {
  if (Kind < 1 || Kind > int32_t(std::size(kFilterKinds))) {
    UString filter = Caption(u"OpenDialogAllFiles", u"All Files");
    filter += u"|*.*";
    return filter;
  }
  const TFilterKind& kind = kFilterKinds[Kind - 1];
  UString masks;
  for (std::u16string_view list : kind.Lists) {
    if (list.empty()) continue;
    if (!masks.empty()) masks += u';';
    masks += ExtensionListMasks(list);
  }
  UString filter = Caption(kind.Key, kind.Caption);
  filter += u'|';
  filter += masks;
  return filter;
}

UString GetFileDialogFilters(const std::vector<int32_t>& Kinds) {
  if (Kinds.empty()) return GetFileDialogFilter(kFilterAllFiles);
  UString filters;
  for (int32_t kind : Kinds) {
    if (!filters.empty()) filters += u'|';
    filters += GetFileDialogFilter(kind);
  }
  return filters;
}

}  // namespace project
