#include "gui/core/ini_clipboard.h"

#include <algorithm>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "gui/core/clipboard.h"
#include "ini/ini_document.h"
#include "ini/ini_text.h"

namespace gui {

namespace {

constexpr int32_t kMarkLength = 3;  // EF BB BF
constexpr char16_t kTextMark = u'\uFEFF';

}  // namespace

core::UString IniClipboardText(ini::TIniFile* Document, const core::UString& Marker) {
  core::UString text = Marker + u"\r\n";
  if (!Document) return text;
  // Saved with the mark, which the clipboard text leaves out: the same
  // bytes a file of the document holds after its mark. A document whose
  // text begins with a mark of its own keeps the file's in front of it, as
  // the paste drops one mark behind the marker line.
  const core::TByteString bytes = Document->SaveToBytes(true);
  const int32_t drop = Document->TextNeedsMark() ? 0 : kMarkLength;
  if (bytes.Length() > drop) text += bytes.ToStr(drop, bytes.Length() - drop);
  return text;
}

void CopyIniToClipboard(ini::TIniFile* Document, const core::UString& Marker) {
  GlobalClipboard()->SetAsText(IniClipboardText(Document, Marker));
}

size_t IniClipboardBodyStart(std::u16string_view Text, std::u16string_view Marker) {
  if (Marker.empty()) return !Text.empty() && Text[0] == kTextMark ? 1 : 0;
  if (Text.substr(0, Marker.size()) != Marker) return std::u16string_view::npos;
  const size_t at = Marker.size();
  if (at == Text.size()) return at;
  const char16_t first = Text[at];
  if (first != u'\r' && first != u'\n') return std::u16string_view::npos;
  const char16_t pair = first == u'\r' ? u'\n' : u'\r';
  const size_t body = at + (at + 1 < Text.size() && Text[at + 1] == pair ? 2 : 1);
  return body + (body < Text.size() && Text[body] == kTextMark ? 1 : 0);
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

bool PasteIniFromClipboard(ini::TIniFile* Document, const core::UString& Marker) {
  if (!Document) return false;
  TClipbrd* clipboard = GlobalClipboard();
  // The cheap test first: a foreign text is never read in full.
  if (!clipboard->TextBeginsWith(Marker, false)) return false;
  core::UString text;
  clipboard->GetText(text);
  return LoadIniFromClipboardText(Document, text, Marker);
}

}  // namespace gui
