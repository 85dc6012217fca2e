#include "gui/core/input_types.h"

#include <string>

#include "core/exceptions.h"

namespace gui {
namespace {

constexpr uint32_t kBuckets = 127;

char16_t Folded(char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }

// ASCII letters only: the same answer in every locale.
uint32_t FoldedHash(const core::UString& Text) {
  uint32_t h = 0;
  for (const char16_t c : Text) h = h * 31 + Folded(c);
  return h % kBuckets;
}

bool SameFolded(const core::UString& A, const core::UString& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (Folded(A[i]) != Folded(B[i])) return false;
  return true;
}

// A defining constant in display form: the first letter, the rest in lower
// case, an underscore dropped and the letter after it kept ("PAGE_UP" PageUp).
core::UString DisplayName(const char* Constant) {
  core::UString name;
  bool upper = true;
  for (const char* p = Constant; *p; ++p) {
    if (*p == '_') {
      upper = true;
      continue;
    }
    char c = *p;
    if (!upper && c >= 'A' && c <= 'Z') c = char(c + 32);
    name += char16_t(c);
    upper = false;
  }
  return name;
}

core::UString Ascii(const char* Text) { return core::UString(Text, Text + std::char_traits<char>::length(Text)); }

// Prefix and a decimal number ("F12"), appended in place (GCC 12's release
// build warns of an overlapping copy for a literal plus a temporary).
core::UString Numbered(const char* Prefix, int Number) {
  core::UString text = Ascii(Prefix);
  for (const char c : std::to_string(Number)) text += char16_t(c);
  return text;
}

struct TKeyEntry {
  core::UString Name, Short;
  uint8_t NextName = 0, NextShort = 0;  // next entry of the bucket; 0 ends
};

class TKeyNames {
 public:
  TKeyNames() {
    static const struct {
      uint8_t Code;
      const char* Constant;
      const char* Short;
    } kNames[] = {
        {3, "BREAK", nullptr},          {8, "BACK_SPACE", "BkSpc"},     {9, "TAB", nullptr},
        {12, "CLEAR", nullptr},         {13, "ENTER", nullptr},         {16, "SHIFT", nullptr},
        {17, "CONTROL", "Ctrl"},        {18, "MENU", "Alt"},            {19, "PAUSE", nullptr},
        {20, "CAPS_LOCK", "Caps"},      {21, "KANA", nullptr},          {21, "HANGUL", nullptr},
        {23, "JUNJA", nullptr},         {24, "FINAL", nullptr},         {25, "HANJA", nullptr},
        {25, "KANJI", nullptr},         {28, "CONVERT", nullptr},       {29, "NONCONVERT", nullptr},
        {30, "ACCEPT", nullptr},        {31, "MODECHANGE", nullptr},    {27, "ESCAPE", "Esc"},
        {32, "SPACE", nullptr},         {33, "PAGE_UP", "PgUp"},        {34, "PAGE_DOWN", "PgDn"},
        {35, "END", nullptr},           {36, "HOME", nullptr},          {37, "LEFT", nullptr},
        {38, "UP", nullptr},            {39, "RIGHT", nullptr},         {40, "DOWN", nullptr},
        {41, "SELECT", nullptr},        {42, "PRINT", nullptr},         {43, "EXECUTE", nullptr},
        {44, "SNAPSHOT", "PrnScr"},     {45, "INSERT", "Ins"},          {46, "DELETE", "Del"},
        {47, "HELP", nullptr},          {106, "MULTIPLY", "Mul"},       {107, "ADD", nullptr},
        {108, "SEPARATOR", nullptr},    {109, "SUBTRACT", "Sub"},       {110, "DECIMAL", nullptr},
        {111, "DIVIDE", "Div"},         {144, "NUM_LOCK", "Num"},       {145, "SCROLL_LOCK", "Scroll"},
        {91, "L_WIN", nullptr},         {92, "R_WIN", nullptr},         {93, "APPS", "Mnu"},
        {186, "SEMICOLON", nullptr},    {187, "PLUS", nullptr},         {188, "COMMA", nullptr},
        {189, "MINUS", nullptr},        {190, "PERIOD", nullptr},       {191, "QUESTION_MARK", "Question"},
        {192, "TILDE", nullptr},        {219, "LEFT_BRACKET", nullptr}, {220, "BACK_SLASH", nullptr},
        {221, "RIGHT_BRACKET", nullptr}, {222, "QUOTES", nullptr},
    };
    for (const auto& k : kNames) {
      if (k.Code == 106) AddNumpad();  // the keypad digits come before the operators
      Enter(k.Code, DisplayName(k.Constant), k.Short ? Ascii(k.Short) : core::UString());
    }
    for (char c = '0'; c <= '9'; ++c) Enter(uint8_t(c), core::UString(1, char16_t(c)), {});
    for (char c = 'A'; c <= 'Z'; ++c) Enter(uint8_t(c), core::UString(1, char16_t(c)), {});
    for (int i = 1; i <= 24; ++i) Enter(uint8_t(111 + i), Numbered("F", i), {});
  }

  const TKeyEntry& Entry(uint32_t Code) const { return Entries_[Code]; }

  uint16_t Find(const core::UString& Text) const {
    for (uint8_t k = NameHeads_[FoldedHash(Text)]; k; k = Entries_[k].NextName)
      if (SameFolded(Entries_[k].Name, Text)) return k;
    for (uint8_t k = ShortHeads_[FoldedHash(Text)]; k; k = Entries_[k].NextShort)
      if (SameFolded(Entries_[k].Short, Text)) return k;
    return 0;
  }

 private:
  void AddNumpad() {
    for (int i = 0; i <= 9; ++i)
      Enter(uint8_t(96 + i), Numbered("Numpad", i), Numbered("Num", i));
  }

  // A second name for a code replaces the first; the entry leaves the
  // chains of its old names first, so that no other entry is cut off.
  void Enter(uint32_t Code, const core::UString& Name, const core::UString& Short) {
    XYL_ASSERT(Code >= 1 && Code <= 255 && !Name.empty(), "krInputTypes: key entry out of range");
    TKeyEntry& e = Entries_[Code];
    if (!e.Name.empty()) Unlink(NameHeads_[FoldedHash(e.Name)], Code, &TKeyEntry::NextName);
    if (!e.Short.empty()) Unlink(ShortHeads_[FoldedHash(e.Short)], Code, &TKeyEntry::NextShort);
    e.Short = Short;
    if (!Short.empty()) {
      uint8_t& head = ShortHeads_[FoldedHash(Short)];
      e.NextShort = head;
      head = uint8_t(Code);
    }
    e.Name = Name;
    uint8_t& head = NameHeads_[FoldedHash(Name)];
    e.NextName = head;
    head = uint8_t(Code);
  }

  void Unlink(uint8_t& Head, uint32_t Code, uint8_t TKeyEntry::*Next) {
    for (uint8_t* link = &Head; *link; link = &(Entries_[*link].*Next))
      if (*link == Code) {
        *link = Entries_[Code].*Next;
        Entries_[Code].*Next = 0;
        return;
      }
  }

  TKeyEntry Entries_[256];
  uint8_t NameHeads_[kBuckets] = {};
  uint8_t ShortHeads_[kBuckets] = {};
};

// Never destroyed: nothing runs in static teardown.
const TKeyNames& KeyNames() {
  static const TKeyNames* names = new TKeyNames;
  return *names;
}

int32_t HexValueOfChar16(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

int32_t NoCursor(const core::UString&) { return 0; }
int32_t NoBitmapCursor(raster::TBitmap*, core::TPoint) { return 0; }

}  // namespace

TRegisterCursorProc RegisterCursorHook = &NoCursor;
XYL_DEFINE_SHARED_HOOK(RegisterCursorHookEntry, "gui::RegisterCursorHook");
TCreateCursorFromBitmapProc CreateCursorFromBitmapHook = &NoBitmapCursor;
XYL_DEFINE_SHARED_HOOK(CreateCursorFromBitmapHookEntry, "gui::CreateCursorFromBitmapHook");

core::UString KeyToText(uint32_t Key, bool PreferShort) {
  if (Key >= 1 && Key <= 255) {
    const TKeyEntry& e = KeyNames().Entry(Key);
    if (PreferShort && !e.Short.empty()) return e.Short;
    if (!e.Name.empty()) return e.Name;
  }
  static const char16_t kHex[] = u"0123456789ABCDEF";
  core::UString digits;
  for (uint32_t v = Key; v != 0 || digits.size() < 2; v >>= 4) digits += kHex[v & 15];
  core::UString text(1, u'#');
  text.append(digits.rbegin(), digits.rend());
  return text;
}

uint16_t KeyFromText(const core::UString& Text) {
  if (Text.empty()) return 0;
  if (Text[0] == u'#') {
    uint32_t value = 0;
    for (size_t i = 1; i < Text.size(); ++i) {
      const int32_t d = HexValueOfChar16(Text[i]);
      if (d < 0) return 0;
      value = value << 4 | uint32_t(d);
    }
    return uint16_t(value);
  }
  return KeyNames().Find(Text);
}

TKeyShortcut MakeKeyShortcut(uint16_t Key, uint32_t Shift, uint32_t ShiftMask) {
  return {Key, Shift & kShiftKeysMask, ShiftMask & kShiftKeysMask};
}

bool KeyShortcutMatches(const TKeyShortcut& Shortcut, uint16_t Key, uint32_t ShiftState) {
  return Shortcut.Key != 0 && Shortcut.Key == Key && (ShiftState & Shortcut.ShiftMask) == Shortcut.Shift;
}

core::UString StripAmpersands(const core::UString& Text) {
  core::UString out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != u'&') {
      out += Text[i];
    } else if (i + 1 < Text.size() && Text[i + 1] == u'&') {
      out += u'&';  // "&&": the mark is the first, the second is shown
      ++i;
    }
  }
  return out;
}

core::UString ShortCutToText(const TKeyShortcut& ShortCut) {
  if (ShortCut.Key == 0) return {};
  core::UString text;
  static const struct {
    uint32_t Bit;
    const char16_t* Name;
  } kModifiers[] = {{ssCmd, u"Cmd"}, {ssShift, u"Shift"}, {ssAlt, u"Alt"}, {ssCtrl, u"Ctrl"}};
  for (const auto& m : kModifiers)
    if (ShortCut.Shift & m.Bit) (text += m.Name) += u'+';
  text += KeyToText(ShortCut.Key, true);
  return text;
}

bool TextToShortCut(const core::UString& Text, TKeyShortcut& ShortCut) {
  ShortCut = {};
  if (Text.empty()) return false;
  size_t start = 0;
  for (size_t plus = Text.find(u'+'); plus != core::UString::npos; plus = Text.find(u'+', start)) {
    const core::UString part = Text.substr(start, plus - start);
    if (part == u"Ctrl") {
      ShortCut.Shift |= ssCtrl;
    } else if (part == u"Alt") {
      ShortCut.Shift |= ssAlt;
    } else if (part == u"Shift") {
      ShortCut.Shift |= ssShift;
    } else if (part == u"Cmd") {
      ShortCut.Shift |= ssCmd;
    } else {
      ShortCut = {};
      return false;
    }
    start = plus + 1;
  }
  ShortCut.Key = KeyFromText(Text.substr(start));
  if (ShortCut.Key == 0) ShortCut = {};
  return ShortCut.Key != 0;
}

}  // namespace gui
