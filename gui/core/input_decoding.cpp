/*
 * Turns character, mouse and wheel messages into calls on a sink, with characters as Unicode and
 * wheel turns as whole notches. An Alt-keypad entry builds up in the caller's TKeyDecodeState:
 * AltKeypadKey must have seen the key presses before DecodeChar gets the release of Alt that sends
 * the composed character. Bytes become characters through tables kept per code page, and the pages
 * follow the locale in the environment. Those tables, the page cache and the wheel remainder are
 * shared by all callers and held without a lock.
 */
#include "gui/core/input_decoding.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "core/code_pages.h"
#include "gui/core/input_types.h"
#include "platform/window/input_messages.h"

namespace gui {
namespace {

using namespace platform;

constexpr uint64_t kNumLock = 0x90;

// The glyphs code page 437 shows for the codes 1 to 31.
constexpr char16_t kOemGlyphs[32] = {
    0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// A territory's row overrides its language's: fr_CA has OEM page 863 where fr has 850.
struct TLanguagePages {
  const char* Language;  // the locale's language, or language_TERRITORY
  uint16_t Ansi, Oem;
};
// Looked up with the territory first, then the language.
constexpr TLanguagePages kPages[] = {
    {"en_US", 1252, 437}, {"en_CA", 1252, 850}, {"en", 1252, 850},   {"de", 1252, 850},    {"fr_CA", 1252, 863},
    {"fr", 1252, 850},    {"es", 1252, 850},    {"it", 1252, 850},   {"nl", 1252, 850},    {"pt_BR", 1252, 850},
    {"pt", 1252, 860},    {"da", 1252, 865},    {"nb", 1252, 865},   {"nn", 1252, 865},    {"no", 1252, 865},
    {"sv", 1252, 850},    {"fi", 1252, 850},    {"is", 1252, 861},   {"ca", 1252, 850},    {"eu", 1252, 850},
    {"gl", 1252, 850},    {"af", 1252, 850},    {"id", 1252, 850},   {"ms", 1252, 850},    {"sw", 1252, 437},
    {"pl", 1250, 852},    {"cs", 1250, 852},    {"sk", 1250, 852},   {"hu", 1250, 852},    {"ro", 1250, 852},
    {"hr", 1250, 852},    {"sl", 1250, 852},    {"sq", 1250, 852},   {"bs", 1250, 852},    {"ru", 1251, 866},
    {"uk", 1251, 866},    {"be", 1251, 866},    {"bg", 1251, 866},   {"mk", 1251, 866},    {"sr", 1251, 855},
    {"kk", 1251, 866},    {"el", 1253, 737},    {"tr", 1254, 857},   {"az", 1254, 857},    {"he", 1255, 862},
    {"iw", 1255, 862},    {"ar", 1256, 720},    {"fa", 1256, 720},   {"ur", 1256, 720},    {"et", 1257, 775},
    {"lv", 1257, 775},    {"lt", 1257, 775},    {"vi", 1258, 1258},  {"th", 874, 874},     {"ja", 932, 932},
    {"zh_TW", 950, 950},  {"zh_HK", 950, 950},  {"zh", 936, 936},    {"ko", 949, 949},
};

// The locale the keyboard follows: the first of LC_ALL, LC_CTYPE, LANG that is set.
std::string KeyboardLocale() {
  // A variable that is set but empty counts as unset, so the next one is asked.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "C";
}

// 256 characters of a code page, converted once.
class TCodePageTable {
 public:
  explicit TCodePageTable(uint32_t CodePage) {
    // A page without a known charset leaves the whole table 0, so none of its bytes gives a
    // character.
    if (core::CodePageCharset(CodePage).empty()) return;
    for (uint32_t b = 1; b < 256; ++b) {
      const uint8_t byte = uint8_t(b);
      const core::UString c = core::CodePageToUnicode(&byte, 0, 0, 1, CodePage);
      // An undefined byte, or a lead byte alone, is no character.
      if (c.size() == 1 && c[0] != 0xFFFD) Chars_[b] = c[0];
    }
    // Runs after the loop so that the glyphs replace whatever the conversion gave for these codes.
    if (CodePage == 437)
      for (uint32_t b = 1; b < 32; ++b) Chars_[b] = kOemGlyphs[b];
  }
  // Code must be below 256 and is not checked here; CharFromCodePage handles larger codes itself.
  char16_t Char(uint32_t Code) const { return Chars_[Code]; }

 private:
  // Indexed by the byte; 0 means that the byte has no character.
  char16_t Chars_[256] = {};
};

// Builds the table on first use. The reference stays valid while other pages are added, as each
// table is an allocation of its own and no entry is removed.
const TCodePageTable& TableOf(uint32_t CodePage) {
  // Never destroyed: nothing runs in static teardown.
  static auto* tables = new std::map<uint32_t, std::unique_ptr<TCodePageTable>>;
  auto& t = (*tables)[CodePage];
  if (!t) t = std::make_unique<TCodePageTable>(CodePage);
  return *t;
}

struct TPagesCache {
  std::string Locale = "\\x01";  // nothing read yet
  uint32_t Ansi = 1252, Oem = 437;
};

// The environment is read on each call, but the page list is searched only when the locale differs
// from the last one, so a changed variable takes effect at the next character.
const TPagesCache& CurrentPages() {
  static TPagesCache cache;
  const std::string locale = KeyboardLocale();
  if (locale != cache.Locale) {
    cache.Locale = locale;
    CodePagesOfLocale(locale.c_str(), cache.Ansi, cache.Oem);
  }
  return cache;
}

// The keypad digit of a virtual key (also the keypad's keys without Num Lock); -1 for none.
int32_t KeypadDigit(uint64_t Key) {
  if (Key >= 0x60 && Key <= 0x69) return int32_t(Key - 0x60);
  // The index is the digit: 0x23 (End) stands at 1 and 0x0C (Clear) at 5.
  static const uint8_t kWithoutNumLock[10] = {0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};
  for (int32_t d = 0; d < 10; ++d)
    if (kWithoutNumLock[d] == Key) return d;
  return -1;
}

}  // namespace

// Both results are set on every path. "de_AT.UTF-8" is cut to "de_AT", which has no row, then "de"
// gives 1252 and 850. A language without a row keeps 1252 and 437.
void CodePagesOfLocale(const char* Locale, uint32_t& Ansi, uint32_t& Oem) {
  std::string l = Locale ? Locale : "";
  l = l.substr(0, l.find_first_of(".@"));
  Ansi = 1252;
  Oem = 437;
  if (l.empty() || l == "C" || l == "POSIX") return;
  const std::string language = l.substr(0, l.find('_'));
  for (const std::string& key : {l, language})
    for (const TLanguagePages& p : kPages)
      if (key == p.Language) {
        Ansi = p.Ansi;
        Oem = p.Oem;
        return;
      }
}

uint32_t KeyShiftState(int64_t LParam) { return decoding::KeyShift(LParam); }

uint32_t MouseShiftState(uint32_t KeyFlags) { return decoding::MouseShift(KeyFlags); }

// Mode 2 (the entry began with 0) reads Code in the ANSI page, mode 3 in the OEM page. Under
// en_US, 130 typed without a leading zero is U+00E9 by page 437. Codes 1 to 31 give the glyph in
// both modes; 0 means no character.
uint32_t AltKeypadChar(int32_t Code, int32_t Mode) {
  if (Code <= 0 || Code > 255 || (Mode != 2 && Mode != 3)) return 0;
  if (Code < 32) return kOemGlyphs[Code];
  if (Code == 32) return 0x20;
  return CharFromCodePage(uint32_t(Code), Mode == 2 ? KeyboardCodePage() : KeyboardOemCodePage());
}

static_assert(decoding::kFirstKey == WM_KEYDOWN && decoding::kLastKey == WM_SYSCHAR);
static_assert(decoding::kFirstMouse == WM_MOUSEMOVE && decoding::kLastMouse == WM_MBUTTONDBLCLK);

// Alt starts an entry, and the first digit alone settles its mode. Alt with 0, 2, 3, 3 gives mode
// 2 and the codes 0, 2, 23, 233. Digits outside an entry leave Mode at 0, and the code they gather
// is cleared by the next Alt.
void decoding::AltKeypadKey(uint64_t Key, TKeyDecodeState& State) {
  if (Key == VK_MENU) {
    State.Mode = 1;
    State.Code = 0;
  } else if (const int32_t digit = KeypadDigit(Key); digit >= 0) {
    if (State.Mode == 1) State.Mode = digit != 0 ? 3 : 2;
    // Saturates: more digits only keep it out of range.
    State.Code = std::min(State.Code * 10 + digit, 256);
  } else if (Key != kNumLock) {
    // Num Lock leaves the entry going: tools that type keypad keys press it around each one.
    State.Mode = 0;
  }
}

namespace {

// The two cases of a character message that call out before the sink does,
// apart, so that a plain character's path keeps a small frame.

// The Alt release that ends an Alt-keypad entry: the composed character.
[[gnu::noinline]] bool AltKeypadEnd(int64_t LParam, TInputSink& Sink, TKeyDecodeState& State) {
  // Mode 1, Alt without a digit, sends nothing, nor does a code that has no character.
  if (State.Mode == 2 || State.Mode == 3)
    if (const uint32_t c = AltKeypadChar(State.Code, State.Mode); c > 31)
      decoding::HandOn(Sink, State, LParam, kkChar, c);
  State.Mode = 0;
  return true;
}

// A character of the keyboard's ANSI code page (a window that is not Unicode).
[[gnu::noinline]] bool AnsiChar(uint64_t WParam, int64_t LParam, TInputSink& Sink, TKeyDecodeState& State) {
  decoding::HandOn(Sink, State, LParam, kkChar, CharFromCodePage(uint32_t(WParam & 0xFFFF), KeyboardCodePage()));
  return true;
}

}  // namespace

bool decoding::DecodeChar(uint64_t WParam, int64_t LParam, TInputSink& Sink, TKeyDecodeState& State,
                          bool Unicode) {
  const uint64_t l = uint64_t(LParam);
  // Scan code 0x38 with bit 31 set is the release of Alt. It is tested before the suppression
  // below, so a suppressed key press does not swallow the composed character.
  if (((l >> 16) & 0xFF) == 0x38 && (l & (1ull << 31))) return AltKeypadEnd(LParam, Sink, State);
  // A low word of 0xFF with a non-zero high word carries the character in the high word:
  // 0x20AC00FF is U+20AC. With a high word of 0, 0xFF is the plain character U+00FF.
  const bool marked = Unicode && (WParam & 0xFFFF) == 0xFF && ((WParam >> 16) & 0xFFFF) != 0;
  // The character that follows a suppressed key press is dropped but still counts as handled. A
  // marked one passes.
  if (State.LastKind == kkKeyDown && State.Suppressed && !marked) return true;
  if (!Unicode) return AnsiChar(WParam, LParam, Sink, State);
  HandOn(Sink, State, LParam, kkChar, marked ? uint32_t((WParam >> 16) & 0xFFFF) : uint32_t(WParam & 0xFFFF));
  return true;
}

// The entries stand in the order of the message numbers from WM_MOUSEMOVE: WM_RBUTTONUP, five
// further on, is the sixth entry.
constexpr decoding::TMouseMessageKind decoding::kMouseKinds[] = {
    {mbNone, maMove},   {mbLeft, maDown},   {mbLeft, maUp},   {mbLeft, maDoubleClick},
    {mbRight, maDown},  {mbRight, maUp},    {mbRight, maDoubleClick},
    {mbMiddle, maDown}, {mbMiddle, maUp},   {mbMiddle, maDoubleClick}};

static_assert(std::size(decoding::kMouseKinds) == decoding::kLastMouse - decoding::kFirstMouse + 1);

// Indexed by the low five bits of the key flags: 0x0D (left button, Shift and Ctrl) gives ssLeft,
// ssShift and ssCtrl together.
constexpr std::array<uint8_t, 32> decoding::kMouseFlagShifts = [] {
  std::array<uint8_t, 32> t{};
  for (uint32_t f = 0; f < 32; ++f)
    t[f] = uint8_t((f & MK_LBUTTON ? ssLeft : 0) | (f & MK_RBUTTON ? ssRight : 0) |
                   (f & MK_MBUTTON ? ssMiddle : 0) | (f & MK_SHIFT ? ssShift : 0) |
                   (f & MK_CONTROL ? ssCtrl : 0));
  return t;
}();
// The five flags must fill the low five bits exactly, or the 32 entries would not cover their
// combinations.
static_assert((MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL | MK_MBUTTON) == 0x1F);

// Out of line: the other messages are one call, made last.
void decoding::DoubleClick(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, TInputSink& Sink) {
  // The system sends the double click in place of the second press, so without this the release
  // after it would have no press.
  Sink.MouseMessage(Shift, X, Y, Button, maDown);
  Sink.MouseMessage(Shift, X, Y, Button, maDoubleClick);
}

uint32_t RegisterWheelMessage() {
  static const uint32_t id = WndAPI->RegisterWindowMessage(u"MSWHEEL_ROLLMSG");
  return id;
}

core::TPoint PointFromMessage(int64_t LParam) {
  const TWindowPoint p = PointOfParam(LParam);
  return {p.X, p.Y};
}

namespace {
int32_t g_WheelAccumulator = 0;  // |value| < 120 between messages
}  // namespace

// Drops a part of a notch left over, so that it does not count towards the next turn.
void ResetWheelAccumulator() { g_WheelAccumulator = 0; }

bool DecodeMouseWheel(HWND Window, uint32_t Message, uint64_t WParam, int64_t LParam, TWheelSink& Sink) {
  int32_t delta;
  uint32_t keys;
  if (Message == WM_MOUSEWHEEL) {
    // The cast to 16 bits signed keeps the direction: 0xFF88 is -120.
    delta = int16_t(uint16_t(WParam >> 16));
    keys = uint32_t(WParam & 0xFFFF);
  } else if (Message == RegisterWheelMessage()) {
    delta = int16_t(uint16_t(WParam));
    // This message has no key flags in WParam, so Shift and Ctrl are asked from the keyboard;
    // mouse buttons are not reported.
    keys = (GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0) | (GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0);
  } else {
    return false;
  }
  core::TPoint point = PointFromMessage(LParam);
  // Wheel messages carry screen coordinates. Without a window or its origin the point stays in
  // them.
  if (TWindowPoint origin; Window && ClientOrigin(Window, origin)) {
    point.X -= origin.X;
    point.Y -= origin.Y;
  }
  g_WheelAccumulator += delta;
  if (g_WheelAccumulator >= WHEEL_DELTA || g_WheelAccumulator <= -WHEEL_DELTA) {
    // Division truncates towards zero, so the rest keeps its sign: three turns of 50 make 150, one
    // notch with 30 left; -250 makes -2 with -10 left.
    const int32_t notches = g_WheelAccumulator / WHEEL_DELTA;
    // Taken off before the sink is called, so a wheel message decoded during that call does not
    // count these notches again.
    g_WheelAccumulator -= notches * WHEEL_DELTA;
    Sink.WheelMessage(MouseShiftState(keys), point, notches);
  }
  // True also when no full notch has come together yet: the message was a wheel message and its
  // delta is kept.
  return true;
}

uint32_t KeyboardCodePage() { return CurrentPages().Ansi; }
uint32_t KeyboardOemCodePage() { return CurrentPages().Oem; }

// Codes from 256 up are returned unchanged, without a table; a byte that the page leaves undefined
// gives 0.
uint32_t CharFromCodePage(uint32_t Code, uint32_t CodePage) {
  if (Code >= 256) return Code;
  if (Code == 0) return 0;
  return TableOf(CodePage).Char(Code);
}

}  // namespace gui
