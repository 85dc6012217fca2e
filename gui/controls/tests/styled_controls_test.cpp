// The shared theme and style objects of the style items, the button style's
// metrics, and the styled push button on a control tree without a window:
// its size rules, its looks and its clicks by mouse and keyboard.
#include "gui/controls/styled_button.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/list.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/control_theme.h"
#include "gui/controls/styled_controls.h"
#include "gui/core/button_style.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"
#include "text/tests/run_command.h"

namespace controls {
namespace {

using gui::fixture::TTextDevice;

// A styles document whose button states each have their own fill, so that
// the look a button picks can be read off its state.
constexpr char kButtonStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n3DShadow=#969696\n"
    "[default]\nobject def\n  fone=#F0F0F0\n  color=#101010\nend\n"
    "[btn]\ndef_w=85\ncontent_marg=5,5,5,5\n"
    "object def\n  fone=#FFFFFF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hot\n  fone=#FFEE00\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object down\n  fone=#0000FF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object focused\n  fone=#00FF00\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object disabled\n  fone=#808080\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n"
    "[other]\ndef_w=120\ncontent_marg=1,2,3,4\n";

core::TRef<gui::TStylesStore> StoreOf(const std::string& Text) {
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(Text);
  return core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
}

// A root control that answers its own style set.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// --- Colour sets of hand-written documents --------------------------------------------

// The colour set's shades, mixed font colours and shadow colour as Python
// computes them from the document's colours by the set's formulas: the
// ramp per channel c0 + round-half-even((c1 - c0) * t) with t a 32-bit
// float, clamped; the 96-weight mixture a + trunc((b - a) * 96 / 256); dark
// when the ramp's start averages below 128; a missing "3DShadow" is the
// default text colour. Answers "shade1 shade2 mixed shadow" as hex.
std::string PythonColorSet(uint32_t Min, uint32_t Max, uint32_t SelBack, uint32_t DefBack, uint32_t DefColor,
                           int64_t Shadow) {
  const std::string script =
      "import struct, sys\n"
      "lo, hi, sel, back, color, shadow = (int(a, 16) for a in sys.argv[1:7])\n"
      "def f32(t): return struct.unpack('f', struct.pack('f', t))[0]\n"
      "def ramp(t):\n"
      "    out = 0\n"
      "    for s in (24, 16, 8, 0):\n"
      "        c0, c1 = (lo >> s) & 255, (hi >> s) & 255\n"
      "        out |= min(max(c0 + round((c1 - c0) * f32(t)), 0), 255) << s\n"
      "    return out\n"
      "def mix(a, b, shifts):\n"
      "    out = 0\n"
      "    for s in shifts:\n"
      "        x, y = (a >> s) & 255, (b >> s) & 255\n"
      "        d = (y - x) * 96\n"
      "        out |= (x + (abs(d) // 256) * (1 if d >= 0 else -1)) << s\n"
      "    return out\n"
      "dark = (((lo >> 16) & 255) + ((lo >> 8) & 255) + (lo & 255)) // 3 < 128\n"
      "s1 = ramp(-0.2) if dark else ramp(0.2)\n"
      "s2 = ramp(0.5) if dark else mix(sel, back, (24, 16, 8, 0))\n"
      "mixed = mix(sel, color, (16, 8, 0))\n"
      "print('%08X %08X %06X %08X' % (s1, s2, mixed, color if shadow < 0 else shadow))\n";
  char args[128];
  std::snprintf(args, sizeof args, " %X %X %X %X %X %llX", Min, Max, SelBack, DefBack, DefColor,
                (unsigned long long)(Shadow < 0 ? 0 : Shadow));
  if (Shadow < 0) std::snprintf(args, sizeof args, " %X %X %X %X %X -1", Min, Max, SelBack, DefBack, DefColor);
  std::string out = text::test_support::RunCommand("python3 -c \"" + script + "\"" + args);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ColorSetDocuments, ShadesMixedFontAndShadowEqualPython) {
  struct TCase {
    const char* Name;
    uint32_t Min, Max;
    int64_t Shadow;  // -1: the document has no "3DShadow"
  };
  const TCase cases[] = {
      {"light", 0xFFF0F0F0u, 0xFF101010u, 0xFF969696},
      {"dark", 0xFF383838u, 0xFFF0F0F0u, 0xFF5A5A5A},
      {"without 3DShadow", 0xFFF4F0E8u, 0xFF202830u, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    char doc[512];
    std::snprintf(doc, sizeof doc,
                  "[lightcolors]\nmin=#%06X\nmax=#%06X\n%s\n"
                  "[default]\nobject def\n  fone=#E8E4DC\n  color=#181C24\nend\n"
                  "object dlg\n  fone=#FBFBFB\nend\n"
                  "[txt]\nobject sel\n  fone=#1080C0\n  color=#F0F0F0\nend\n",
                  c.Min & 0xFFFFFF, c.Max & 0xFFFFFF,
                  c.Shadow < 0 ? "" : ("3DShadow=#" + [&] {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "%06X", unsigned(c.Shadow) & 0xFFFFFF);
                    return std::string(hex);
                  }()).c_str());
    core::TRef<gui::TStylesStore> store = StoreOf(doc);
    core::TRef<gui::TControlStyles> styles = core::New<gui::TControlStyles>(store.Get(), nullptr);
    ASSERT_EQ(styles->DefaultBack, 0xFFE8E4DCu);
    ASSERT_EQ(styles->SelTextBack, 0xFF1080C0u);
    char ours[64];
    std::snprintf(ours, sizeof ours, "%08X %08X %06X %08X", styles->ShadeColor1, styles->ShadeColor2,
                  raster::FColorToFColorA(styles->MixedFont.Color, 0) & 0xFFFFFF, styles->Shadow3D);
    EXPECT_EQ(ours, PythonColorSet(c.Min, c.Max, styles->SelTextBack, styles->DefaultBack, styles->DefaultColor,
                                   c.Shadow));
    EXPECT_EQ(raster::FColorToFColorA(styles->MixedFont2.Color, 0), raster::FColorToFColorA(styles->MixedFont.Color, 0));
    EXPECT_EQ(raster::FColorToFColorA(styles->MixedFont.BkColor, 0) & 0xFFFFFF, 0xFBFBFBu);
    EXPECT_EQ(gui::IsDarkScheme(styles.Get()), std::string(c.Name) == "dark");
    if (c.Shadow < 0) {
      EXPECT_EQ(styles->Shadow3D, styles->DefaultColor);
      EXPECT_EQ(styles->Light3D, styles->DefaultColor);
    }
  }
}

// --- Themes and custom styles ----------------------------------------------------

class TPlainTheme : public TFrameControlTheme {
 public:
  static const TObjectClass& ClassInfo() {
    return DescribeClass<TPlainTheme>("TPlainTheme", &TFrameControlTheme::ClassInfo());
  }
  int32_t Inits = 0;
  raster::TColor32 Back = 0;
  void Init(gui::TControlStyles* S, gui::TStyleItem* I) override {
    TFrameControlTheme::Init(S, I);
    ++Inits;
    Back = S->DefaultBack;
  }
};

class TScaledTheme : public TFrameControlTheme {
 public:
  static const TObjectClass& ClassInfo() {
    return DescribeClass<TScaledTheme>("TScaledTheme", &TFrameControlTheme::ClassInfo());
  }
  bool ScaleDependent() const override { return true; }
};

class TTestStyle : public TCustomStyle {
 public:
  static const TObjectClass& ClassInfo() { return DescribeClass<TTestStyle>("TTestStyle", &TCustomStyle::ClassInfo()); }
  int32_t Width = 0;
  void Init() override { Width = int32_t(85 * Scale); }
};

core::TRef<gui::TControlStyles> StylesAt(gui::TStylesStore* Store, float PixelsPerInch) {
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>(PixelsPerInch);
  return core::New<gui::TControlStyles>(Store, device.Get());
}

// A theme asked for by two style sets is one object, and it keeps the set it
// was made for: that set stays valid after the form that made it lets go.
TEST(ControlTheme, OneThemePerItemAndClassHoldingTheFirstStyles) {
  core::TRef<gui::TStylesStore> store = StoreOf(kButtonStyles);
  core::TRef<gui::TControlStyles> first = StylesAt(store.Get(), 96);
  core::TRef<gui::TControlStyles> second = StylesAt(store.Get(), 96);
  auto* theme = GetControlTheme<TPlainTheme>(first.Get(), u"list2");
  ASSERT_TRUE(theme);
  EXPECT_EQ(GetControlTheme<TPlainTheme>(second.Get(), u"list2"), theme);
  EXPECT_EQ(theme->Inits, 1);
  EXPECT_EQ(theme->Item, store->GetStyleItem(u"list2"));
  EXPECT_EQ(theme->Styles, first.Get());
  first.Reset();  // the first form goes
  ASSERT_TRUE(theme->Styles);
  EXPECT_EQ(theme->Styles->DefaultBack, theme->Back);  // still readable (ASan)
  EXPECT_EQ(theme->Styles->Store, store.Get());
  // Another class on the same item is another object.
  auto* scaled = GetControlTheme<TScaledTheme>(second.Get(), u"list2");
  EXPECT_NE(static_cast<TFrameControlTheme*>(scaled), static_cast<TFrameControlTheme*>(theme));
  EXPECT_FALSE(GetControlTheme<TPlainTheme>(nullptr, u"list2"));
}

TEST(ControlTheme, AScaleDependentThemeIsFoundByClassAndScale) {
  core::TRef<gui::TStylesStore> store = StoreOf(kButtonStyles);
  core::TRef<gui::TControlStyles> at96 = StylesAt(store.Get(), 96);
  core::TRef<gui::TControlStyles> also96 = StylesAt(store.Get(), 96);
  core::TRef<gui::TControlStyles> at144 = StylesAt(store.Get(), 144);
  auto* small = GetControlTheme<TScaledTheme>(at96.Get(), u"tab");
  auto* large = GetControlTheme<TScaledTheme>(at144.Get(), u"tab");
  EXPECT_NE(small, large);
  EXPECT_EQ(large->Styles->ScaleFactorX, 1.5);
  EXPECT_EQ(GetControlTheme<TScaledTheme>(also96.Get(), u"tab"), small);
  // A plain theme stays one for every scale.
  EXPECT_EQ(GetControlTheme<TPlainTheme>(at96.Get(), u"tab"), GetControlTheme<TPlainTheme>(at144.Get(), u"tab"));
}

// A lookup with a class of the wrong kind is a failed check, an exception
// that the message loop reports like any other, never an abort; nothing is
// added to the list.
TEST(ControlTheme, WrongClassesFailTheirChecks) {
  core::TRef<gui::TStylesStore> store = StoreOf(kButtonStyles);
  core::TRef<gui::TControlStyles> styles = StylesAt(store.Get(), 96);
  gui::TStyleItem* item = store->GetStyleItem(u"scroll");
  const struct {
    std::function<void()> Call;
    const char* Text;
  } cases[] = {
      {[&] { FindCustomStyle(item, 1, TPlainTheme::ClassInfo()); }, "Invalid CustomStyle Class"},
      {[&] { GetControlTheme(styles.Get(), u"scroll", TTestStyle::ClassInfo()); }, "Invalid ControlTheme Class"},
      {[&] { GetControlTheme(styles.Get(), u"scroll", TFrameControlTheme::ClassInfo()); }, nullptr},
  };
  for (const auto& c : cases) {
    if (!c.Text) {
      EXPECT_NO_THROW(c.Call());
      continue;
    }
    try {
      c.Call();
      ADD_FAILURE() << "no failure for " << c.Text;
    } catch (const core::EAssertionFailed& e) {
      EXPECT_EQ(e.Text(), c.Text);
    }
  }
  EXPECT_EQ(item->GetThemeList()->Count(), 1);  // the base theme only
}

TEST(CustomStyle, FoundByClassAndExactScale) {
  core::TRef<gui::TStylesStore> store = StoreOf(kButtonStyles);
  core::TRef<TTextDevice> device = core::New<TTextDevice>(144);
  core::TRef<gui::TControlStyles> styles = core::New<gui::TControlStyles>(store.Get(), device.Get());
  TStyledRoot* root = core::Create<TStyledRoot>(device->CreateRootFrame().Detach(), styles.Get());
  auto* style = GetCustomStyle<TTestStyle>(root, u"scroll");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->Scale, 1.5f);
  EXPECT_EQ(style->Width, 127);
  EXPECT_EQ(style->Store, store.Get());
  EXPECT_EQ(GetCustomStyle<TTestStyle>(root, u"scroll"), style);
  gui::TStyleItem* item = store->GetStyleItem(u"scroll");
  EXPECT_EQ(FindCustomStyle(item, 1.5f, TTestStyle::ClassInfo()), style);
  EXPECT_EQ(FindCustomStyle(item, 1.5f, TCustomStyle::ClassInfo()), style);  // a descendant counts
  EXPECT_FALSE(FindCustomStyle(item, 1.25f, TTestStyle::ClassInfo()));
  EXPECT_EQ(style->GetStyleState(u"def"), item->GetState(u"def", 1.5f));
  gui::THandlerScope scope;
  root->Free();
}

// Themes held at the end: the style sets go first, then the stores, whose
// items free the themes (and the themes' references to the sets). ASan
// finds any use of a freed set or store on the way.
TEST(ControlTheme, EndingInReverseOrderWithThemesHeldIsClean) {
  core::TRef<gui::TStylesStore> store = StoreOf(kButtonStyles);
  core::TRef<gui::TControlStyles> styles = StylesAt(store.Get(), 96);
  core::TRef<core::TRefObject> attachment = core::New<core::TRefObject>();
  styles->Attachment = attachment.Get();
  core::AddRef(attachment.Get());
  auto* theme = GetControlTheme<TPlainTheme>(styles.Get(), u"list2");
  ASSERT_TRUE(theme);
  styles.Reset();  // the set lives on in the theme
  EXPECT_EQ(attachment->RefCount(), 2);
  store.Reset();  // the item frees the theme, the theme the set, the set its attachment
  EXPECT_EQ(attachment->RefCount(), 1);
}

// Forms of one scale share their style set and the button style; a form of
// another scale has a set of its own (and still the one button style).
TEST(SharedStyles, FormsOfOneScaleShareTheirSetAndButtonStyle) {
  StartStyledButtonUnit();
  std::vector<core::TRef<TTextDevice>> devices = {core::New<TTextDevice>(96), core::New<TTextDevice>(96),
                                                  core::New<TTextDevice>(144)};
  std::vector<gui::TFrameControl*> roots;
  std::vector<TStyledButton*> buttons;
  {
    gui::THandlerScope scope;
    for (auto& device : devices) {
      roots.push_back(core::Create<gui::TFrameControl>(device->CreateRootFrame().Detach()));
      buttons.push_back(dynamic_cast<TStyledButton*>(CreatePushButton(roots.back(), u"b")));
    }
    EXPECT_EQ(roots[0]->GetControlStyles(), roots[1]->GetControlStyles());
    EXPECT_NE(roots[0]->GetControlStyles(), roots[2]->GetControlStyles());
    EXPECT_EQ(roots[2]->GetControlStyles()->ScaleFactorX, 1.5);
    EXPECT_EQ(buttons[0]->Style, buttons[1]->Style);
    EXPECT_EQ(buttons[0]->Style, buttons[2]->Style);
    EXPECT_EQ(buttons[2]->Width, 128);
    EXPECT_EQ(buttons[0]->Width, 85);
    for (gui::TFrameControl* root : roots) root->Free();
  }
  gui::ReleaseSharedControlStyles();
}

// A process that ends holding themes over the shared sets of two densities
// and a button style: its exit handlers end the sets, then the stores, whose
// items free the themes and their sets last. The child's exit status is 0
// only when ASan saw nothing on the way.
TEST(SharedStyles, AProcessEndingWithThemesHeldEndsCleanly) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    gui::ReleaseSharedControlStyles();
    gui::ReleaseStylesStores();
    StartStyledButtonUnit();
    core::TRef<gui::fixture::TRecordingDevice> dense = core::New<gui::fixture::TRecordingDevice>(144);
    gui::TControlStyles* plain = gui::SharedControlStyles(0, nullptr);
    gui::TControlStyles* scaled = gui::SharedControlStyles(0, dense.Get());
    const bool made = GetControlTheme<TPlainTheme>(plain, u"list2") && GetControlTheme<TScaledTheme>(scaled, u"tab") &&
                      GetControlTheme<TScaledTheme>(plain, u"tab") && plain != scaled;
    std::exit(made ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// --- The button style -----------------------------------------------------------------

// A style loaded from one item and then another stands in the second item's
// list only, and is still alive there.
TEST(ButtonStyleItems, ALoadedStyleIsOnlyInTheListOfItsItem) {
  core::TRef<gui::TStylesStore> store = StoreOf(kButtonStyles);
  gui::TStyleItem* first = store->GetStyleItem(u"btn");
  gui::TStyleItem* second = store->GetStyleItem(u"other");
  core::TRef<gui::TButtonStyle> style = core::New<gui::TButtonStyle>();
  style->Load(first);
  style->Load(second);
  auto listed = [&](gui::TStyleItem* Item) {
    return Item->GetThemeList()->IndexOf(static_cast<core::TRefObject*>(style.Get())) >= 0;
  };
  EXPECT_FALSE(listed(first));
  EXPECT_TRUE(listed(second));
  EXPECT_EQ(style->StyleItem, second);
  EXPECT_EQ(style->DefaultWidth, 120);
  EXPECT_EQ(style->RefCount(), 2);  // ours and the second list's
  // Only the list holds it now: it survives, and leaves with the store.
  gui::TButtonStyle* raw = style.Detach();
  core::Free(raw);
  EXPECT_EQ(second->GetThemeList()->Count(), 1);
  EXPECT_EQ(static_cast<gui::TButtonStyle*>(static_cast<core::TRefObject*>(second->GetThemeList()->GetItem(0)))
                ->DefaultWidth,
            120);
  raw = core::Create<gui::TButtonStyle>();
  raw->Load(first);
  raw->Load(nullptr);  // unbound: in no list
  EXPECT_FALSE(first->GetThemeList()->IndexOf(static_cast<core::TRefObject*>(raw)) >= 0);
  EXPECT_EQ(raw->RefCount(), 1);
  core::Free(raw);
}

// --- The styled push button --------------------------------------------------------------

text::TFontParams Liberation() {
  return text::MakeFontParams(u"Liberation Sans", 12, 0, raster::MakeFColor(0, 0, 0),
                              raster::MakeFColor(255, 255, 255), true);
}

// The sum of the advances hb-shape reports for Text in Liberation Sans at an
// em of Pixels.
int32_t HbWidth(const core::UString& Text, int32_t Pixels) {
  const std::string file = text::test_support::RunCommand("fc-match -f '%{file}' 'Liberation Sans'");
  const std::string out = text::test_support::RunCommand("hb-shape --output-format=json --font-size=" +
                                                         std::to_string(Pixels) + " '" + file + "' '" +
                                                         core::UTF16ToUTF8(Text) + "'");
  int32_t width = 0;
  for (size_t p = out.find("\"ax\":"); p != std::string::npos; p = out.find("\"ax\":", p + 1))
    width += std::stoi(out.substr(p + 5));
  return width;
}

class StyledButton : public ::testing::Test {
 protected:
  void Make(float PixelsPerInch) {
    StartStyledButtonUnit();
    Store = StoreOf(kButtonStyles);
    Device = core::New<TTextDevice>(PixelsPerInch);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(600, 300);
  }
  void TearDown() override {
    core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
  }
  TStyledButton* Button(const core::UString& Name, int32_t X = 0, int32_t Y = 0) {
    auto* b = dynamic_cast<TStyledButton*>(CreatePushButton(Root, Name));
    EXPECT_TRUE(b);
    b->SetPosition(X, Y);
    b->GetEvents()->Add(gui::ceClick, Clicks.Get());
    return b;
  }
  // The state name of a button's look.
  std::string Look(TStyledButton* B) {
    for (const char16_t* name : {u"def", u"hot", u"down", u"focused", u"disabled"})
      if (B->LookState == B->Style->GetButtonState(B, name)) return core::UTF16ToUTF8(name);
    return "?";
  }
  void Mouse(TStyledButton* B, int32_t Kind, int32_t X, int32_t Y) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Kind == 0 ? 0 : 1;
    m->Pos = {X, Y};
    B->MouseEvent(m.Get());
  }
  void Key(uint16_t Code, int32_t Kind) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = Kind;
    Root->DispatchKeyboard(key.Get());
  }
  class TClicks : public os::TEventHandler {
   public:
    std::vector<core::TRefObject*> Seen;
    void HandleEvent(core::TRefObject* Sender, int32_t, void*) override { Seen.push_back(Sender); }
  };
  core::TRef<gui::TStylesStore> Store;
  core::TRef<TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  core::TRef<TClicks> Clicks = core::New<TClicks>();
};

TEST_F(StyledButton, DefaultSizeAtOneAndAHalf) {
  Make(144);
  TStyledButton* b = Button(u"ok");
  EXPECT_EQ(b->GetName(), u"ok");
  EXPECT_EQ(b->Width, 128);  // nearest(127.5), halves to even
  const core::TPoint d = b->Style->DefaultSize(b);
  EXPECT_EQ(d.X, 128);
  EXPECT_GT(b->Style->TextHeight, 0);
  EXPECT_EQ(d.Y, 15 + int32_t(std::nearbyint(b->Style->TextHeight * 1.5)));
  EXPECT_EQ(b->Height, d.Y);
  // Two forms of one scale share the style.
  TStyledButton* other = Button(u"other");
  EXPECT_EQ(other->Style, b->Style);
  const core::TRect content = b->Style->ContentRect(b, b->Width, b->Height);
  EXPECT_EQ(content, (core::TRect{8, 8, 128 - 15 + 8, d.Y - 15 + 8}));
}

TEST_F(StyledButton, ModeFiveGrowsToTheCaptionButNeverBelowTheDefault) {
  Make(96);
  TStyledButton* b = Button(u"long");
  b->GetCaption()->SetFontOwn(Liberation(), gui::fgAll);
  const core::UString text = u"A caption much longer than the button";
  b->SetCaptionText(text);
  EXPECT_EQ(b->Width, 85);  // modes 3: the default size
  b->SetWidthMode(5);
  const int32_t hb = HbWidth(text, 16);
  EXPECT_EQ(b->GetCaption()->GetWidth(), hb);
  EXPECT_EQ(b->Width, hb + 10);
  EXPECT_EQ(b->GetWidth(), hb + 10);
  b->SetCaptionText(u"OK");
  EXPECT_EQ(b->Width, 85);  // never narrower than the default
}

// Code that knows only the plain button (the creator table answers one)
// sets and reads the same size modes the styled button sizes itself by.
TEST_F(StyledButton, SizeModesSetThroughThePlainButtonResizeIt) {
  Make(96);
  TStyledButton* b = Button(u"plain");
  b->GetCaption()->SetFontOwn(Liberation(), gui::fgAll);
  const core::UString text = u"A caption much longer than the button";
  b->SetCaptionText(text);
  TFrameButton* plain = b;
  plain->SetWidthMode(AutoSizeMode);
  EXPECT_EQ(plain->WidthMode, AutoSizeMode);
  EXPECT_EQ(b->Width, HbWidth(text, 16) + 10);
  plain->SetWidthMode(FreeSizeMode);
  b->SetSize(40, b->Height);
  EXPECT_EQ(b->Width, 40);
  EXPECT_EQ(plain->WidthMode, FreeSizeMode);
  plain->SetHeightMode(FreeSizeMode);
  b->SetSize(40, 7);
  EXPECT_EQ(b->Height, 7);
  EXPECT_EQ(plain->HeightMode, FreeSizeMode);
}

TEST_F(StyledButton, PressLeaveAndReleaseDoesNotClickComingBackDoes) {
  Make(96);
  TStyledButton* b = Button(u"b");
  EXPECT_EQ(Look(b), "def");
  Mouse(b, 0, 10, 10);
  EXPECT_EQ(Look(b), "hot");
  Mouse(b, 1, 10, 10);
  EXPECT_EQ(Look(b), "down");
  Mouse(b, 0, 200, 10);  // off the button, still pressed
  EXPECT_EQ(Look(b), "hot");
  Mouse(b, 2, 200, 10);
  EXPECT_TRUE(Clicks->Seen.empty());
  EXPECT_EQ(Look(b), "focused");  // the press gave it the focus
  Mouse(b, 0, 10, 10);
  Mouse(b, 1, 10, 10);
  Mouse(b, 0, 200, 10);
  Mouse(b, 0, 12, 12);  // back before the release
  EXPECT_EQ(Look(b), "down");
  Mouse(b, 2, 12, 12);
  EXPECT_EQ(Clicks->Seen, std::vector<core::TRefObject*>{b});
  b->MouseLeave();
  EXPECT_EQ(Look(b), "focused");
  b->SetEnabled(false);
  b->SetDown(true);
  EXPECT_EQ(Look(b), "disabled");
}

TEST_F(StyledButton, SpaceThenTabAbandonsThePress) {
  Make(96);
  TStyledButton* first = Button(u"first");
  TStyledButton* second = Button(u"second", 100);
  first->SetFocus();
  Key(32, 1);
  EXPECT_EQ(Look(first), "down");
  Key(32, 1);  // auto-repeat changes nothing
  Key(9, 2);   // Tab moves the focus
  EXPECT_TRUE(second->Focused);
  Key(32, 0);
  EXPECT_TRUE(Clicks->Seen.empty());
  EXPECT_EQ(Look(first), "def");
  // Space down and up on the focused button clicks once, on the release.
  Key(32, 1);
  EXPECT_TRUE(Clicks->Seen.empty());
  Key(32, 0);
  EXPECT_EQ(Clicks->Seen, std::vector<core::TRefObject*>{second});
}

TEST_F(StyledButton, TheDefaultButtonShowsFocusedUntilAnotherTakesTheFocus) {
  Make(96);
  TStyledButton* ok = Button(u"ok");
  TStyledButton* other = Button(u"other", 100);
  ok->SetDefault(true);
  EXPECT_EQ(Look(ok), "focused");
  EXPECT_EQ(Look(other), "def");
  other->SetFocus();
  EXPECT_EQ(Look(other), "focused");
  EXPECT_EQ(Look(ok), "def");
}

// A "hittest" state that makes no image (both colours clear, round corners)
// still gives a view; the button is never hot and a press does nothing.
TEST_F(StyledButton, AClearHitStateIsNeverHot) {
  StartStyledButtonUnit();
  std::string doc = kButtonStyles;
  doc.replace(doc.find("object hittest\n  fone=#000000\n  frame=0\n  round=0"),
              std::string("object hittest\n  fone=#000000\n  frame=0\n  round=0").size(),
              "object hittest\n  fone=#000000,0\n  framecolor=#000000,0\n  frame=0\n  round=4");
  Store = StoreOf(doc);
  Device = core::New<TTextDevice>(96);
  Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
  Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
  TStyledButton* b = Button(u"clear");
  ASSERT_TRUE(b->HitView);
  EXPECT_FALSE(b->HitView->GetImage());
  Mouse(b, 0, 10, 10);
  Mouse(b, 1, 10, 10);
  Mouse(b, 2, 10, 10);
  EXPECT_FALSE(b->Hot);
  EXPECT_FALSE(b->ContainsPoint(10, 10));
  EXPECT_TRUE(Clicks->Seen.empty());
  EXPECT_EQ(Look(b), "def");
}

// Counts what reaches the button from its tree's focus helper.
class TCountingStyledButton : public TStyledButton {
 public:
  using TStyledButton::TStyledButton;
  int32_t FromRoot = 0, LookChanges = 0;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    if (Sender == GetRootControl()) ++FromRoot;
    TStyledButton::HandleEvent(Sender, Tag, Param);
  }
  void FocusLookChanged() override {
    ++LookChanges;
    TStyledButton::FocusLookChanged();
  }
};

// The focus helper's notice reaches a styled button once, through the
// plain control's subscription, and the button picks its look again.
TEST_F(StyledButton, TheFocusHelperNoticeArrivesOnce) {
  Make(96);
  auto* b = core::Create<TCountingStyledButton>(Root->CreateChildFrame());
  b->SetBoundsRect({0, 0, 85, 23});
  ASSERT_EQ(gui::FocusHelperOf(b), b->FocusHelper);
  gui::FocusHelperOf(b)->Notify(gui::ceChanged, nullptr);
  EXPECT_EQ(b->FromRoot, 1);
  EXPECT_EQ(b->LookChanges, 1);
  EXPECT_EQ(Look(b), "def");
}

// A button someone still holds when its tree goes (the focus helper with
// it) is freed afterwards without reaching the helper.
TEST_F(StyledButton, AButtonHeldPastItsTreeGoesCleanly) {
  Make(96);
  TStyledButton* b = Button(u"held");
  ASSERT_TRUE(b->FocusHelper);
  core::AddRef(b);
  core::Free(std::exchange(Root, nullptr));
  core::Free(b);  // ASan: no use of the freed helper
}

}  // namespace
}  // namespace controls
