/*
 * Turns a box type into its row of buttons, picks the answers for Return and Escape from that row,
 * and shows the box. MessageBox normalises the text first, offers it to the window backend, and
 * falls back to stderr and the default answer when the backend gives none. Nothing here keeps
 * state between calls.
 */
#include "platform/window/message_box.h"

#include <cstdio>

#include "platform/kernel/utf8_text.h"

namespace platform {

// Never returns an empty row: the default and escape lookups below take its last button without
// checking.
std::vector<int32_t> MessageBoxButtons(uint32_t Type) {
  switch (Type & 0xF) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

int32_t MessageBoxDefault(uint32_t Type) {
  const std::vector<int32_t> buttons = MessageBoxButtons(Type);
  const size_t index = (Type & 0xF00) == MB_DEFBUTTON3 ? 2 : (Type & 0xF00) == MB_DEFBUTTON2 ? 1 : 0;
  // MB_YESNO with MB_DEFBUTTON3 asks for index 2 in a row of two, so index 1 (IDNO) is taken.
  return buttons[index < buttons.size() ? index : buttons.size() - 1];
}

int32_t MessageBoxEscape(uint32_t Type) {
  const std::vector<int32_t> buttons = MessageBoxButtons(Type);
  for (const int32_t wanted : {IDCANCEL, IDNO})
    for (const int32_t b : buttons)
      if (b == wanted) return b;
  // Reached by a lone OK (IDOK) and by Abort, Retry, Ignore (IDIGNORE).
  return buttons.back();
}

const char* MessageBoxLabel(int32_t Answer) {
  switch (Answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    default:
      return "";
  }
}

std::u16string MessageBoxText(const std::u16string& Text) {
  std::u16string lines;
  lines.reserve(Text.size());
  size_t count = 1;
  for (size_t i = 0; i < Text.size(); ++i) {
    char16_t c = Text[i];
    if (c == u'\r') {
      c = u'\n';
      if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    }
    // The count includes the line this break would open: 29 breaks pass, the 30th makes it 31 and
    // cuts, even when no text follows it.
    if (c == u'\n' && ++count > kMessageBoxMaxLines) {
      // A box taller than the screen would hide its buttons, and the box's
      // drawing wraps its rows over one another past 16-bit coordinates.
      lines += u"\n\u2026";
      break;
    }
    lines += c;
  }
  return lines;
}

int32_t MessageBox(TWindowHandle Owner, const std::u16string& Message, const std::u16string& Caption,
                   uint32_t Type) {
  const std::u16string Text = MessageBoxText(Message);
  const TWindowBackend backend = GetWindowBackend();
  // The button answers start at 1, so 0 from the backend means no answer and the fallback below
  // runs.
  if (backend.MessageBox)
    if (const int32_t answer = backend.MessageBox(Owner, Text, Caption, Type)) return answer;
  const int32_t answer = MessageBoxDefault(Type);
  std::fprintf(stderr, "%s: %s [%s]\n", Utf16ToUtf8(Caption).c_str(), Utf16ToUtf8(Text).c_str(),
               MessageBoxLabel(answer));
  return answer;
}

}  // namespace platform
