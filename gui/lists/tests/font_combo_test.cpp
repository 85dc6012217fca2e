// The font chooser's favourites and size fitting: the settings text keeps
// the first five names and skips empty ones, a chosen font moves to the
// front, and sizes fit a row height on a measuring table and on the font
// service with an installed face. The combo on a headless form: its rows are
// the families of `fc-list : family`, a chosen favourite moves first and a
// cancel keeps the order, the closed combo's keys step through the full
// list, and a row's "Sample" has hb-view's ink box in the same face.
#include "gui/lists/font_combo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "gui/controls/popup_form.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/screen.h"
#include "gui/core/tests/applying_controller.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/list_box.h"
#include "platform/window/monitors.h"
#include "text/text_element.h"

namespace lists {
namespace font_combo_test {

std::vector<core::UString> Names(core::TStringList* List) {
  std::vector<core::UString> out;
  for (int32_t i = 0; i < List->GetCount(); ++i) out.push_back(List->GetString(i));
  return out;
}

TEST(FontFavourites, TheSettingsTextKeepsTheFirstFiveNamesAndSkipsEmptyOnes) {
  using L = std::vector<core::UString>;
  struct TCase {
    core::UString Text;
    L Names;
  };
  const TCase cases[] = {
      {u"", {}},
      {u",,,", {}},
      {u"Arial", {u"Arial"}},
      {u"A,B,,C", {u"A", u"B", u"C"}},
      {u"A,B,C,D,E,F,G", {u"A", u"B", u"C", u"D", u"E"}},
      {u",A,,B,,,C,D,,E,F", {u"A", u"B", u"C", u"D", u"E"}},
      {u"DejaVu Sans,Liberation Serif", {u"DejaVu Sans", u"Liberation Serif"}},
  };
  core::TRef<TFontFavourites> list = core::New<TFontFavourites>();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    list->Add(u"left over");
    FavouritesFromText(list.Get(), c.Text);
    EXPECT_EQ(Names(list.Get()), c.Names);
  }
  FavouritesFromText(nullptr, u"A");
}

TEST(FontFavourites, AHostileTextStopsAtFiveNames) {
  core::UString text;
  for (int i = 0; i < 200000; ++i) text += u"Face,";
  core::TRef<TFontFavourites> list = core::New<TFontFavourites>();
  FavouritesFromText(list.Get(), text);
  EXPECT_EQ(list->GetCount(), 5);
}

TEST(FontFavourites, OnlyFiveAreSavedAndAChosenOneMovesToTheFront) {
  core::TRef<TFontFavourites> list = core::New<TFontFavourites>();
  for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E", u"F"}) list->Add(name);
  EXPECT_EQ(FavouritesToText(list.Get()), u"A,B,C,D,E");
  EXPECT_EQ(FavouritesToText(nullptr), u"");
  list->Choose(u"D");
  EXPECT_EQ(Names(list.Get()), (std::vector<core::UString>{u"D", u"A", u"B", u"C", u"E", u"F"}));
  list->Choose(u"D");  // already first
  list->Choose(u"");   // nothing chosen
  list->Choose(u"New");
  EXPECT_EQ(FavouritesToText(list.Get()), u"New,D,A,B,C");
  EXPECT_EQ(FontFavourites(), FontFavourites());
}

// A text height proportional to the size (Ratio pixels a point), cut to
// whole pixels; Zero reports no height at all.
struct TTableFont {
  double Ratio = 1.25;
  bool Zero = false;
  int32_t operator()(const text::TFontParams& Font) const {
    return Zero ? 0 : int32_t(std::floor(double(Font.Size) * Ratio + 0.5));
  }
};

TEST(FitFontSize, TheSizeScalesToTheRowHeight) {
  struct TCase {
    float Size;
    int32_t Height;
    TTableFont Font;
    float Expected;
  };
  const TCase cases[] = {
      {8.0f, 20, {}, 16.0f},                             // 10 px -> 20 px: twice the size
      {16.0f, 10, {}, 8.0f},                             // halved
      {9.0f, 0, {}, 9.0f / 11.0f},                       // a height below 1 counts as 1 (11 px at 9 pt)
      {12.0f, 22, {1.25, true}, 12.0f},                  // no height: factor 1
      {10.0f, 13, {1.3}, 10.0f + 13.0f / 13.0f - 1.0f},  // 13 px already
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Height);
    text::TFontParams font;
    font.Size = c.Size;
    FitFontSize(font, c.Height, c.Font);
    EXPECT_NEAR(font.Size, c.Expected, 1e-4);
  }
  // Rounded up past the height, the size shrinks by the overshoot / height.
  text::TFontParams font;
  font.Size = 10.0f;
  const TTableFont wide{1.0};  // 10 px at 10 pt
  auto jumpy = [&](const text::TFontParams& F) { return F.Size > 11.5f ? 13 : wide(F); };
  FitFontSize(font, 12, jumpy);  // 10 -> 12 pt measures 13 px: 12 + (12 - 13) / 12
  EXPECT_NEAR(font.Size, 12.0f - 1.0f / 12.0f, 1e-4);
  for (float bad : {0.0f, -3.0f, NAN, INFINITY}) {
    font.Size = bad;
    FitFontSize(font, 20, TTableFont{});
    if (std::isnan(bad))
      EXPECT_TRUE(std::isnan(font.Size));
    else
      EXPECT_EQ(font.Size, bad);
  }
}

// On the font service with an installed face the fitted text height comes
// within a pixel of the row, never above it.
TEST(FitFontSize, AnInstalledFaceFitsItsRow) {
  for (int32_t height : {16, 22, 33, 48}) {
    SCOPED_TRACE(height);
    text::TFontParams font;
    font.Name = u"DejaVu Sans";
    font.Size = 9.0f;
    ASSERT_GT(FontServiceTextHeight(font), 0) << "no font service";
    FitFontSize(font, height);
    const int32_t fitted = FontServiceTextHeight(font);
    EXPECT_LE(fitted, height);
    EXPECT_GE(fitted, height - 2);
  }
}

class FontRows : public ::testing::Test {
 protected:
  void SetUp() override {
    controls::StartScrollBarUnit();
    Root = core::Create<gui::TRootControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(400, 300);
    Box = CreateFrameListBox(Root, u"fonts");
    Box->List->BeginUpdate();
    for (const char16_t* name :
         {u"Arial", u"Bitstream", u"archivo", u"Arimo", u"Courier", u"ÄÖ Sans", u"Avenir"})
      core::Create<TFontListItem>(Box->List, Box->List->GetCount(), name, 33);
    Box->List->EndUpdate();
  }
  void TearDown() override {
    core::FreeAndNilObj(Root);
    gui::ReleaseSharedControlStyles();
  }
  int32_t Find(const core::UString& Prefix, int32_t Start) {
    int32_t index = -7;
    return FindItemByPrefix(Prefix, Box->List, Start, index) ? index : -1;
  }

  // 144 pixels per inch: scale 1.5.
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>(144.0f);
  gui::TRootControl* Root = nullptr;
  TFrameListBox* Box = nullptr;
};

TEST_F(FontRows, APrefixFindsTheFirstVisibleRowFromTheStartIgnoringCase) {
  struct TCase {
    core::UString Prefix;
    int32_t Start, Index;
  };
  const TCase cases[] = {
      {u"ar", 0, 0}, {u"AR", 1, 2}, {u"ar", 3, 3}, {u"ar", 4, -1},         {u"a", -1, 0},
      {u"a", 4, 6},  {u"äö", 0, 5}, {u"", 2, 2},   {u"Arimo Sans", 0, -1}, {u"z", 0, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Prefix.begin(), c.Prefix.end()) + " from " + std::to_string(c.Start));
    EXPECT_EQ(Find(c.Prefix, c.Start), c.Index);
  }
  // A hidden row is passed over, and so is a divider.
  Box->List->GetItem(2)->SetVisible(false);
  EXPECT_EQ(Find(u"ar", 1), 3);
  Box->List->InsertDivider(0, 1);
  EXPECT_EQ(Find(u"", 0), 1);
  int32_t index = 42;
  EXPECT_FALSE(FindItemByPrefix(u"a", nullptr, 0, index));
  EXPECT_EQ(index, 42);
}

TEST_F(FontRows, ARowIs250ScaledPixelsWideAndItsHeightHigh) {
  TFrameListItem* row = Box->List->GetItem(0);
  EXPECT_EQ(row->GetHeightAt(1000), 33);
  auto* font = static_cast<TFontListItem*>(row);
  EXPECT_EQ(font->GetWidth(), 375);
  EXPECT_FALSE(font->SeparatorBelow);
  font->SetSeparatorBelow(true);
  EXPECT_TRUE(font->SeparatorBelow);
}

TEST(FontFavourites, SixFavouritesShowFiveAboveOneSeparator) {
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  for (const char16_t* n : {u"A", u"B", u"C", u"D", u"E", u"F", u"G"}) names->Add(n);
  core::TRef<TFontFavourites> favourites = core::New<TFontFavourites>();
  for (const char16_t* n : {u"F", u"Gone", u"B", u"D", u"A", u"E", u"C"}) favourites->Add(n);
  // "Gone" is not installed; of the first five, four are.
  EXPECT_EQ(InsertFavourites(names.Get(), favourites.Get()), 5);
  EXPECT_EQ(Names(names.Get()), (std::vector<core::UString>{u"F", u"B", u"D", u"A", u"", u"A", u"B", u"C",
                                                            u"D", u"E", u"F", u"G"}));
  favourites->Delete(1);  // now six installed ones: five show
  core::TRef<core::TStringList> again = core::New<core::TStringList>();
  for (const char16_t* n : {u"A", u"B", u"C", u"D", u"E", u"F"}) again->Add(n);
  EXPECT_EQ(InsertFavourites(again.Get(), favourites.Get()), 6);
  EXPECT_EQ(again->GetString(5), u"");
  core::TRef<TFontFavourites> none = core::New<TFontFavourites>();
  EXPECT_EQ(InsertFavourites(again.Get(), none.Get()), 0);
  EXPECT_EQ(InsertFavourites(nullptr, none.Get()), 0);
}

TEST_F(FontRows, TheSeparatorIsDrawnByTheLastFavourite) {
  Box->List->Clear();
  core::TRef<core::TStringList> names = core::New<core::TStringList>();
  for (const char16_t* n : {u"Arial", u"Courier", u"Times"}) names->Add(n);
  core::TRef<TFontFavourites> favourites = core::New<TFontFavourites>();
  favourites->Add(u"Times");
  favourites->Add(u"Courier");
  ASSERT_EQ(InsertFavourites(names.Get(), favourites.Get()), 3);
  Box->List->BeginUpdate();
  for (int32_t i = 0; i < names->GetCount(); ++i)
    CreateFontListItem(Box->List, Box->List->GetCount(), names->GetString(i), 33);
  Box->List->EndUpdate();
  ASSERT_EQ(Box->List->GetCount(), 6);
  std::vector<bool> below;
  for (int32_t i = 0; i < 6; ++i) {
    auto* row = dynamic_cast<TFontListItem*>(Box->List->GetItem(i));
    below.push_back(row && row->SeparatorBelow);
    if (i == 2) {
      EXPECT_EQ(row, nullptr) << "the divider";
    }
  }
  EXPECT_EQ(below, (std::vector<bool>{false, true, false, false, false, false}));
  EXPECT_FALSE(Box->List->GetItem(2)->GetVisible());
  // Typing finds the favourite first, then the full list's row after it.
  EXPECT_EQ(Find(u"c", 0), 1);
  EXPECT_EQ(Find(u"c", 2), 4);
  EXPECT_EQ(CreateFontListItem(nullptr, 0, u"x", 10), nullptr);
}

uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

// Typing into the list on an injected clock: "ar" within 500 ms selects the
// first "Ar" face; a pause and "a" move to the next "A" face after it.
TEST_F(FontRows, TypedLettersSelectByPrefixAndAPauseStepsOn) {
  g_Now = 10000;
  core::SetTickSource32(&FakeNow);
  core::TRef<TFontSearchHelper> search = core::New<TFontSearchHelper>();
  search->Attach(Box->List, nullptr);
  auto type = [&](uint16_t Key, uint32_t At) {
    g_Now = At;
    core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
    k->Key = Key;
    k->Kind = gui::kkKeyDown;
    Box->List->DoEvent(gui::ceKeyboardEvent, k.Get());
    EXPECT_TRUE(k->Handled);
    return Box->List->GetItemIndex();
  };
  // Rows: Arial, Bitstream, archivo, Arimo, Courier, ÄÖ Sans, Avenir.
  EXPECT_EQ(type('A', 10000), 0);
  EXPECT_EQ(type('R', 10300), 0);  // "ar": Arial
  EXPECT_EQ(type('C', 10600), 2);  // "arc": archivo
  EXPECT_EQ(type('A', 11200), 3);  // a pause: "a" after archivo, Arimo
  EXPECT_EQ(type('A', 11800), 6);  // then Avenir
  EXPECT_EQ(type('A', 12400), 0);  // round again from the top
  EXPECT_EQ(type('Z', 13000), 0);  // no "z" face: the selection stays
  // Enter and key releases are not typing.
  core::TRef<gui::TKeyboardData> enter = core::New<gui::TKeyboardData>();
  enter->Key = 13;
  enter->Kind = gui::kkKeyDown;
  EXPECT_FALSE(search->KeyPressed(enter.Get()));
  enter->Key = 'B';
  enter->Kind = gui::kkKeyUp;
  EXPECT_FALSE(search->KeyPressed(enter.Get()));
  search->Detach();
  core::SetTickSource32(nullptr);
}

// The list going first leaves the helper detached, not dangling.
TEST_F(FontRows, ASearchOutlivesItsList) {
  core::TRef<TFontSearchHelper> search = core::New<TFontSearchHelper>();
  search->Attach(Box->List, nullptr);
  core::FreeAndNilObj(Root);
  EXPECT_EQ(search->List, nullptr);
  core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
  k->Kind = gui::kkKeyDown;
  k->Key = 'A';
  EXPECT_FALSE(search->KeyPressed(k.Get()));
}

}  // namespace font_combo_test
}  // namespace lists

namespace lists {
namespace font_combo_test {

std::string RunCommand(const std::string& Command) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

gui::TFormServices* AllocApplying(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &gui::fixture::MakeApplying);
}

// A font combo on a button of a shown (headless) form, with favourites of
// its own so that no test sees another's choices.
class FontCombo : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    Previous = gui::SetAllocFormFunc(&AllocApplying);
    platform::SetVirtualMonitors({{{0, 0, 1600, 1200}, 60}});
    gui::GetScreen()->Refresh();
    Owner = gui::CreateForm(0, false);
    Owner->SetBoundsRect({100, 100, 700, 500});
    Owner->Show();
    Button = core::Create<controls::TFrameButton>(Owner->RootControl->CreateChildFrame());
    Button->SetBoundsRect({10, 10, 210, 34});
    Helper = AttachFontCombo(Button, true);
    Helper->Favourites = Favourites.Get();
  }
  void TearDown() override {
    Owner.Reset();
    gui::SetAllocFormFunc(Previous);
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
    gui::ReleaseSharedControlStyles();
  }
  core::UString Shown() { return Button->GetCaption()->Caption; }
  // Opens the list (clicks spaced past the reopen guard).
  TFrameList* Open() {
    core::SleepMs(210);
    Button->Click();
    EXPECT_TRUE(Helper->Menu() && Helper->Menu()->IsOpen());
    return Helper->GetList();
  }
  std::vector<core::UString> RowNames(TFrameList* List) {
    std::vector<core::UString> out;
    for (int32_t i = 0; i < List->GetCount(); ++i)
      if (auto* row = dynamic_cast<TFontListItem*>(List->GetItem(i))) out.push_back(row->FontName);
    return out;
  }

  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Owner;
  controls::TFrameButton* Button = nullptr;
  TFontComboHelper* Helper = nullptr;
  core::TRef<TFontFavourites> Favourites = core::New<TFontFavourites>();
};

// The rows are the installed families: the distinct first names of
// `fc-list : family` (cut to 31 characters, a name listed in two letter
// cases once), each once, 22 pixels high at scale 1.
TEST_F(FontCombo, TheRowsAreTheFamiliesOfFcList) {
  EXPECT_EQ(AttachFontCombo(Button, true), Helper) << "one helper per control";
  TFrameList* list = Open();
  ASSERT_TRUE(list);
  std::set<core::UString> expected;
  std::istringstream lines(RunCommand("fc-list : family"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '@') continue;
    const core::UString first = core::UTF8ToUTF16(line.substr(0, line.find(','))).substr(0, 31);
    expected.insert(core::FoldCase(first));
  }
  ASSERT_FALSE(expected.empty()) << "fc-list lists no font";
  const std::vector<core::UString> rows = RowNames(list);
  std::set<core::UString> got;
  for (const core::UString& name : rows) got.insert(core::FoldCase(name));
  EXPECT_EQ(got, expected);
  EXPECT_EQ(rows.size(), expected.size());
  EXPECT_EQ(list->GetItem(0)->GetHeightAt(1000), 22);
  Helper->Menu()->Close();
}

// A choice moves the face to the front of the favourites (shown above the
// separator, which the last of them draws); a cancelled list keeps them.
TEST_F(FontCombo, AChosenFavouriteMovesFirstAndACancelKeepsTheOrder) {
  TFrameList* list = Open();
  const std::vector<core::UString> all = RowNames(list);
  Helper->Menu()->Close();
  ASSERT_GE(all.size(), 3u);
  Favourites->Add(all[2]);
  Favourites->Add(all[0]);
  Favourites->Add(u"No Such Face");
  list = Open();
  ASSERT_EQ(Helper->ShownFavourites, 3);
  std::vector<core::UString> rows = RowNames(list);
  ASSERT_EQ(rows.size(), all.size() + 2);
  EXPECT_EQ(rows[0], all[2]);
  EXPECT_EQ(rows[1], all[0]);
  EXPECT_TRUE(static_cast<TFontListItem*>(list->GetItem(1))->SeparatorBelow);
  EXPECT_FALSE(static_cast<TFontListItem*>(list->GetItem(0))->SeparatorBelow);
  // Choose the second favourite.
  list->SetActiveControl(list->GetItem(1));
  list->GetItem(1)->Click();
  EXPECT_FALSE(Helper->Menu()->IsOpen());
  EXPECT_EQ(Shown(), all[0]);
  EXPECT_EQ(Names(Favourites.Get()), (std::vector<core::UString>{all[0], all[2], u"No Such Face"}));
  // Open, move to another face and cancel: nothing changes.
  list = Open();
  list->SetActiveControl(list->GetItem(1));
  Helper->Menu()->Close();
  EXPECT_TRUE(Helper->Menu()->Cancelled);
  EXPECT_EQ(Shown(), all[0]);
  EXPECT_EQ(Names(Favourites.Get()), (std::vector<core::UString>{all[0], all[2], u"No Such Face"}));
  EXPECT_EQ(Helper->Search->List, nullptr) << "the search lets the closed list go";
}

// Letters typed into the open list select the first row beginning with
// them (the search helper hears the popup's list), and a choice then shows
// that face.
TEST_F(FontCombo, TypingIntoTheOpenListSelectsByPrefix) {
  TFrameList* list = Open();
  ASSERT_TRUE(Helper->Search && Helper->Search->List == list);
  const std::vector<core::UString> rows = RowNames(list);
  const auto de = std::find_if(rows.begin(), rows.end(),
                               [](const core::UString& n) { return core::FoldCase(n).rfind(u"de", 0) == 0; });
  ASSERT_NE(de, rows.end()) << "no face beginning with \"De\"";
  for (uint16_t key : {uint16_t('D'), uint16_t('E')}) {
    core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
    k->Key = key;
    k->Kind = gui::kkKeyDown;
    list->DoEvent(gui::ceKeyboardEvent, k.Get());
    EXPECT_TRUE(k->Handled);
  }
  lists::TFrameListItem* selected = list->GetSelected();
  ASSERT_TRUE(selected);
  EXPECT_EQ(static_cast<TFontListItem*>(selected)->FontName, *de);
  EXPECT_FALSE(Helper->Search->SelectingBySearch);
  selected->Click();
  EXPECT_EQ(Shown(), *de);
  EXPECT_EQ(Favourites->GetString(0), *de);
}

// With the list closed the navigation keys step through the full list (not
// the favourites above it) and are handled; other keys and modified ones
// are left alone.
TEST_F(FontCombo, ClosedComboKeysStepThroughTheFullList) {
  Favourites->Add(u"No Such Face");
  Button->SetFocus();
  auto key = [&](uint16_t Code, int32_t Shift) {
    core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
    k->Key = Code;
    k->Shift = Shift;
    k->Kind = gui::kkKeyDown;
    Helper->UnhandledKey(Button, k.Get());
    return bool(k->Handled);
  };
  ASSERT_TRUE(key(40, 0));  // Down before any drop-down reads the list
  ASSERT_GE(Helper->Items->GetCount(), 4);
  EXPECT_EQ(Helper->ShownFavourites, 0) << "an absent favourite is not shown";
  // An empty caption matches the first face, as in the standard combo.
  const core::UString first = Helper->Items->GetString(1), second = Helper->Items->GetString(2);
  EXPECT_EQ(Shown(), first);
  EXPECT_TRUE(key(40, 0));
  EXPECT_EQ(Shown(), second);
  EXPECT_TRUE(key(38, 0));
  EXPECT_EQ(Shown(), first);
  EXPECT_TRUE(key(35, 0));
  EXPECT_EQ(Shown(), Helper->Items->GetString(Helper->Items->GetCount() - 1));
  EXPECT_TRUE(key(36, 0));
  EXPECT_EQ(Shown(), Helper->Items->GetString(0));
  Button->GetCaption()->SetCaption(first);
  EXPECT_FALSE(key(40, gui::kShiftKeysMask & 1));
  EXPECT_FALSE(key('Q', 0));
  EXPECT_EQ(Shown(), first);
  // With a favourite installed the steps stay below the separator.
  Favourites->Add(second);
  Helper->FillItems();
  ASSERT_EQ(Helper->ShownFavourites, 2);
  EXPECT_TRUE(key(36, 0));
  EXPECT_EQ(Shown(), Helper->Items->GetString(2));
  EXPECT_TRUE(key(38, 0));
  EXPECT_EQ(Shown(), Helper->Items->GetString(2));
}

}  // namespace font_combo_test
}  // namespace lists

namespace lists {
namespace font_combo_test {

struct TInk {
  int32_t W = 0, H = 0;
};

// The ink box of RGB bytes W wide: every pixel that is not white.
TInk InkOf(const std::vector<uint8_t>& Rgb, int32_t W, int32_t H) {
  int32_t l = W, t = H, r = -1, b = -1;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = (size_t(y) * size_t(W) + size_t(x)) * 3;
      if (Rgb[i] == 255 && Rgb[i + 1] == 255 && Rgb[i + 2] == 255) continue;
      l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    }
  return r < 0 ? TInk{} : TInk{r - l + 1, b - t + 1};
}

// hb-view's ink box of Text in the font file at an em of Ppem pixels.
TInk HbViewInk(const std::string& File, const std::string& Text, int32_t Ppem) {
  const std::string png = "/tmp/xyl_font_combo_" + std::to_string(getpid()) + ".png";
  RunCommand("hb-view --font-size=" + std::to_string(Ppem) + " --margin=8 --background=000000 " +
             "--foreground=FFFFFF -O png -o " + png + " '" + File + "' '" + Text + "' 2>/dev/null");
  std::istringstream in(RunCommand("convert " + png + " -colorspace gray -depth 8 pgm:- 2>/dev/null"));
  std::remove(png.c_str());
  std::string magic;
  int32_t w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  std::vector<uint8_t> a(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  in.read(reinterpret_cast<char*>(a.data()), std::streamsize(a.size()));
  if (!in) return {};
  int32_t l = w, t = h, r = -1, b = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (a[size_t(y) * size_t(w) + size_t(x)] > 0)
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  return r < 0 ? TInk{} : TInk{r - l + 1, b - t + 1};
}

// Catches what a row draws: the texts in order, and the sample drawn once
// more alone on a white canvas of its own.
class TSampleCanvas : public gui::fixture::TPaintingCanvas {
 public:
  static constexpr int32_t kAlone = 200;
  TSampleCanvas() : TPaintingCanvas(400, 100) {}
  gui::fixture::TPaintingCanvas Alone{kAlone, kAlone};
  text::TFontParams SampleFont;
  void DrawText(text::TTextElement* Element, core::TPoint Position, uint32_t Color) override {
    TPaintingCanvas::DrawText(Element, Position, Color);
    auto* element = dynamic_cast<text::TImageTextElement*>(Element);
    if (!element || element->Text() != u"Sample") return;
    SampleFont = element->Font();
    Alone.BeginArea({0, 0, kAlone, kAlone});
    Alone.Origin = {0, 0};
    Alone.ClipRect = {0, 0, kAlone, kAlone};
    Alone.Drawer->FillRect({0, 0, kAlone, kAlone}, 0xFFFFFFFFu);
    Alone.DrawText(Element, {20, 20}, Color);
    Alone.EndArea();
  }
};

// A row draws its name and "Sample" in its own face fitted to the row, and
// the sample's ink is hb-view's with the same face file at the same em
// within a pixel; a row out of view draws nothing.
TEST_F(FontRows, TheSampleIsDrawnInTheRowsFaceAsHbViewDrawsIt) {
  Box->List->Clear();
  const char16_t* faces[] = {u"DejaVu Sans", u"DejaVu Serif", u"Liberation Serif", u"Liberation Mono"};
  Box->List->BeginUpdate();
  for (const char16_t* face : faces) core::Create<TFontListItem>(Box->List, Box->List->GetCount(), face, 22);
  Box->List->EndUpdate();
  int32_t dpiX = 0, dpiY = 0;
  text::GetScreenDpi(dpiX, dpiY);
  ASSERT_GT(dpiY, 0);
  for (int32_t i = 0; i < Box->List->GetCount(); ++i) {
    auto* row = static_cast<TFontListItem*>(Box->List->GetItem(i));
    const std::string face = core::UTF16ToUTF8(row->FontName);
    SCOPED_TRACE(face);
    const std::string file = RunCommand("fc-match -f '%{file}' '" + face + "'");
    if (file.find(face.substr(0, face.find(' '))) == std::string::npos) {
      ADD_FAILURE() << face << " is not installed (" << file << ")";
      continue;
    }
    TSampleCanvas canvas;
    canvas.BeginArea({0, 0, 400, 100});
    canvas.Origin = {0, 0};
    canvas.ClipRect = {0, 0, 400, 100};
    row->Paint(&canvas);
    canvas.EndArea();
    ASSERT_EQ(canvas.Texts.size(), 2u);
    EXPECT_EQ(canvas.Texts[0].Text, row->FontName);
    EXPECT_EQ(canvas.Texts[1].Text, u"Sample");
    ASSERT_TRUE(row->SampleFontReady);
    EXPECT_EQ(canvas.SampleFont.Name, row->FontName);
    EXPECT_EQ(canvas.SampleFont.Size, row->SampleFont.Size);
    EXPECT_NEAR(FontServiceTextHeight(row->SampleFont), 22, 1);  // one correction step may leave a pixel over
    const TInk ours = InkOf(canvas.Alone.RgbBytes(), TSampleCanvas::kAlone, TSampleCanvas::kAlone);
    const int32_t ppem = int32_t(std::nearbyint(double(float(dpiY) * row->SampleFont.Size) / 72));
    const TInk theirs = HbViewInk(file, "Sample", ppem);
    ASSERT_GT(theirs.W, 0) << "hb-view drew nothing";
    EXPECT_NEAR(ours.W, theirs.W, 1) << "em " << ppem;
    EXPECT_NEAR(ours.H, theirs.H, 1) << "em " << ppem;
    // Out of view: nothing at all, not even the elements' making.
    TSampleCanvas away;
    away.Origin = {0, 500};
    away.ClipRect = {0, 0, 400, 100};
    row->Paint(&away);
    EXPECT_TRUE(away.Texts.empty());
  }
}

}  // namespace font_combo_test
}  // namespace lists
