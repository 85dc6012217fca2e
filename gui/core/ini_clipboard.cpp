#include "gui/core/ini_clipboard.h"

#include <algorithm>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "gui/core/clipboard.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"
#include "ini/ini_text.h"
#include "os/file_api.h"

namespace gui {

namespace {

constexpr int32_t kMarkLength = 3;  // EF BB BF
constexpr char16_t kTextMark[] = u"\uFEFF";
constexpr char kTextMarkUtf8[] = "\xEF\xBB\xBF";

// Document saved as a file with the mark, which the clipboard text leaves
// out: the same bytes a file of the document holds after its mark. A
// document whose text begins with a mark of its own keeps the file's in
// front of it, as the paste drops one mark behind the marker line.
struct TSavedBody {
  core::TByteString Bytes;
  int32_t From = 0;
  std::string_view View() const { return Bytes.View().substr(std::min(size_t(From), size_t(Bytes.Length()))); }
};
TSavedBody SaveBody(ini::TIniFile* Document) {
  return {Document->SaveToBytes(true), Document->TextNeedsMark() ? 0 : kMarkLength};
}

// A document keeps malformed UTF-8 it read; its copy must not fail on it.
// Such bytes go as the document reads them (U+FFFD), line by line. Both
// readings take an overlong form for the character it stands for; a NUL, CR
// or LF made so would end the pasted text early or split a line where the
// document has none, so those read as U+FFFD too. (A copy sends bytes that
// are their text's as they stand, see IniClipboardUtf8.)
core::UString TextOfSavedBytes(const uint8_t* Bytes, int32_t Count) {
  core::UString text;
  text.reserve(size_t(Count));
  const auto isBreak = [](auto c) { return c == 0 || c == '\r' || c == '\n'; };
  int32_t from = 0;
  while (from < Count) {
    int32_t to = from;
    while (to < Count && !isBreak(Bytes[to])) ++to;
    core::UString piece = ini::DecodeIniBytes(Bytes + from, to - from);
    for (char16_t& c : piece)
      if (isBreak(c)) c = u'\uFFFD';
    text += piece;
    if (to < Count) text += char16_t(Bytes[to++]);
    from = to;
  }
  return text;
}

template <class C>
size_t BodyStart(std::basic_string_view<C> Text, std::basic_string_view<C> Marker, std::basic_string_view<C> Mark) {
  const auto behindMark = [&](size_t At) { return At + (Text.substr(At, Mark.size()) == Mark ? Mark.size() : 0); };
  if (Marker.empty()) return behindMark(0);
  if (Text.substr(0, Marker.size()) != Marker) return std::u16string_view::npos;
  const size_t at = Marker.size();
  if (at == Text.size()) return at;
  const C first = Text[at];
  if (first != C('\r') && first != C('\n')) return std::u16string_view::npos;
  const C pair = first == C('\r') ? C('\n') : C('\r');
  return behindMark(at + (at + 1 < Text.size() && Text[at + 1] == pair ? 2 : 1));
}

}  // namespace

core::UString IniClipboardText(ini::TIniFile* Document, const core::UString& Marker) {
  core::UString text = Marker + u"\r\n";
  if (!Document) return text;
  const TSavedBody body = SaveBody(Document);
  if (body.Bytes.Length() > body.From)
    text += TextOfSavedBytes(body.Bytes.Data() + body.From, body.Bytes.Length() - body.From);
  return text;
}

std::string IniClipboardUtf8(ini::TIniFile* Document, const core::UString& Marker) {
  std::string text = os::ToUtf8(Marker + u"\r\n");
  if (!Document) return text;
  const TSavedBody body = SaveBody(Document);
  // Other bytes take the way through the text, which is what they stand for there.
  if (!core::IsRoundTripUTF8(body.View())) return os::ToUtf8(IniClipboardText(Document, Marker));
  text += body.View();
  return text;
}

void CopyIniToClipboard(ini::TIniFile* Document, const core::UString& Marker) {
  GlobalClipboard()->SetAsUtf8Text(IniClipboardUtf8(Document, Marker));
}

size_t IniClipboardBodyStart(std::u16string_view Text, std::u16string_view Marker) {
  return BodyStart(Text, Marker, std::u16string_view(kTextMark));
}

size_t IniClipboardBodyStart(std::string_view Utf8, std::u16string_view Marker) {
  const std::string marker = core::UTF16ToUTF8(Marker);
  return BodyStart(Utf8, std::string_view(marker), std::string_view(kTextMarkUtf8));
}

bool LoadIniFromClipboardText(ini::TIniFile* Document, const core::UString& Text, const core::UString& Marker) {
  if (!Document) return false;
  const size_t cut = IniClipboardBodyStart(Text, Marker);
  if (cut == std::u16string_view::npos) return false;
  // Every UTF-16 unit is one UTF-8 byte at least: a text this long cannot
  // load, and converting it first would cost its whole size again.
  if (int64_t(Text.size() - cut) + kMarkLength >= ini::kMaxIniTextSize) return false;
  const core::TByteString body = core::StrToByteString(std::u16string_view(Text).substr(cut));
  if (int64_t(body.Length()) + kMarkLength >= ini::kMaxIniTextSize) return false;
  // As loading the text behind a mark: every byte of it is text (a leading
  // U+FEFF of the rest stays the first line's), without copying it once more.
  return ini::LoadIniText(Document, body, 0);
}

bool LoadIniFromClipboardText(ini::TIniFile* Document, std::string_view Utf8, const core::UString& Marker) {
  if (!Document) return false;
  const size_t cut = IniClipboardBodyStart(Utf8, Marker);
  if (cut == std::string_view::npos) return false;
  // The bytes bound the text as its UTF-8 does: no unit is shorter.
  const std::string_view body = Utf8.substr(cut);
  if (int64_t(body.size()) + kMarkLength >= ini::kMaxIniTextSize) return false;
  return ini::LoadIniText(Document, core::TByteString::FromString(body), 0);
}

TIniClipboardText ReadIniClipboardText(const core::UString& Marker) {
  TIniClipboardText read;
  std::string bytes;
  // The cheap test first: a foreign text is never decoded in full.
  if (!GlobalClipboard()->GetUtf8Text(bytes) || !Utf8TextBeginsWith(bytes, Marker, false)) return read;
  read.Found = true;
  const size_t end = std::min(bytes.find('\0'), bytes.size());
  if (core::IsRoundTripUTF8(std::string_view(bytes).substr(0, end))) {
    bytes.resize(end);
    read.Utf8 = std::move(bytes);
    read.IsUtf8 = true;
  } else {
    read.Text = ClipboardTextOfUtf8(bytes);
  }
  return read;
}

bool PasteIniFromClipboard(ini::TIniFile* Document, const core::UString& Marker) {
  if (!Document) return false;
  const TIniClipboardText read = ReadIniClipboardText(Marker);
  if (!read.Found) return false;
  return read.IsUtf8 ? LoadIniFromClipboardText(Document, std::string_view(read.Utf8), Marker)
                     : LoadIniFromClipboardText(Document, read.Text, Marker);
}

}  // namespace gui
