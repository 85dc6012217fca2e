// The options list on a control tree without a window: column positions of
// props against numbers worked out by hand at scales 1 and 1.5, when the
// scroll bar shows, wheel scrolling and its clamps, values through a value
// list, captions, radio groups across lines, groups after deleting lines,
// and a page loaded from, compared with and saved into a store over an INI
// text written by hand (the saved text compared with diff).
#include "gui/lists/options_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/stream.h"
#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/link_captions.h"
#include "gui/lists/option_binding.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "text/menu_items.h"

namespace lists {
namespace options_list_test {

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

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

// A value control holding a text, of a fixed height.
class TTextControl : public gui::TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  core::UString Text;
};

int32_t g_ControlHeight = 20;
uint8_t g_WheelSeen = 0;

// A prop over a text control (edits and list-valued props alike).
class TTextProp : public TOptionsProp {
 public:
  using TOptionsProp::TOptionsProp;
  TTextControl* Control() { return static_cast<TTextControl*>(ValueControl); }
  void DoValue(core::UString& Text, const core::UString& Value, bool Write) override {
    if (Write)
      Control()->Text = Value;
    else
      Text = Control()->Text;
  }
};

TOptionsProp* CreateTextProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TTextProp>(Frame);
  auto* control = core::Create<TTextControl>(prop->CreateChildFrame());
  control->SetSize(10, g_ControlHeight);
  prop->SetControls(control, nullptr);
  return prop;
}

// A prop over a radio button: "1" checked, "0" not.
class TRadioProp : public TOptionsProp {
 public:
  using TOptionsProp::TOptionsProp;
  controls::TFrameRadioButton* Radio() { return static_cast<controls::TFrameRadioButton*>(ValueControl); }
  void DoValue(core::UString& Text, const core::UString& Value, bool Write) override {
    if (Write)
      Radio()->SetChecked(Value == u"1");
    else
      Text = Radio()->Checked ? u"1" : u"0";
  }
};

TOptionsProp* CreateRadioProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TRadioProp>(Frame);
  auto* radio = core::Create<controls::TFrameRadioButton>(prop->CreateChildFrame());
  radio->SetAutoSize(false);
  radio->SetSize(10, g_ControlHeight);
  prop->SetControls(radio, nullptr);
  return prop;
}

// A prop that records what SetParamById and SetParamValue are handed.
class TParamProp : public TTextProp {
 public:
  using TTextProp::TTextProp;
  bool SetParamById(int32_t Id, const core::UString& Value) override {
    Calls.push_back("id " + std::to_string(Id) + "=" + core::UTF16ToUTF8(Value));
    return Id >= 0;
  }
  bool SetParamValue(int32_t Id, const core::TByteString&) override {
    Calls.push_back("value " + std::to_string(Id));
    return true;
  }
  std::vector<std::string> Calls;
};

TOptionsProp* CreateParamProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TParamProp>(Frame);
  auto* control = core::Create<TTextControl>(prop->CreateChildFrame());
  control->SetSize(10, g_ControlHeight);
  prop->SetControls(control, nullptr);
  return prop;
}

class OptionsList : public ::testing::Test {
 protected:
  void Build(float PixelsPerInch) {
    controls::StartScrollBarUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(PixelsPerInch);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(800, 600);
    List = CreateOptionsList(Root);
    List->SetSize(300, 200);
  }
  void SetUp() override { Build(96); }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    g_ControlHeight = 20;
  }
  void Rebuild(float PixelsPerInch) {
    core::Free(Root);
    Root = nullptr;
    Build(PixelsPerInch);
  }
  // Sends a wheel turn of Delta notches to the content panel.
  void Wheel(int32_t Delta) {
    core::TRef<gui::TMouseEx> mouse = core::New<gui::TMouseEx>();
    mouse->Kind = 4;
    mouse->WheelDelta = Delta;
    List->ContentPanel->MouseEvent(mouse.Get());
  }

  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  TFrameOptionsList* List = nullptr;
};

TEST_F(OptionsList, MadeOnItsOwnerWithFormatZero) {
  EXPECT_EQ(List->Parent, Root);
  EXPECT_EQ(Root->ActiveControl, List);
  ASSERT_TRUE(List->ContentPanel);
  EXPECT_TRUE(List->FocusOnClick);
  EXPECT_EQ(List->ScrollBar, nullptr);
  TOptionsLineFormat* f0 = List->GetLineFormat(0);
  ASSERT_TRUE(f0);
  EXPECT_EQ(f0->Stops, std::vector<int32_t>{12});
  EXPECT_TRUE(f0->Monotone);
  EXPECT_EQ(List->GetLineFormat(-1), nullptr);
  EXPECT_EQ(CreateOptionsList(nullptr), nullptr);
  // Children made on the list land in the content panel.
  auto* child = core::Create<gui::TFrameControl>(List->CreateChildFrame());
  EXPECT_EQ(child->Parent, List->ContentPanel);
  EXPECT_FALSE(List->ForEachProp(nullptr, false));
}

struct TColumnCase {
  const char* Name;
  float Ppi;
  int32_t Format;                  // 1 and 2 are set up by the test
  std::vector<int32_t> Stops;      // for format 1
  bool Monotone;
  int32_t Props;
  std::vector<core::TRect> Bounds;  // expected, in line coordinates
};

// The list is 300 wide with margins 5 and 7: the area is 288 wide. Gaps
// are ScaleX(3): 3 at scale 1, 4 at 1.5 (4.5 to the even neighbour);
// ScaleY(4) is 4 or 6; format 0's stop is ScaleX(12): 12 or 18.
const TColumnCase kColumnCases[] = {
    {"format 0, scale 1", 96, 0, {}, false, 1, {{5 + 12 + 3, 4, 5 + 288 - 3, 24}}},
    {"format 0, scale 1.5", 144, 0, {}, false, 1, {{5 + 18 + 4, 6, 5 + 288 - 4, 26}}},
    // Column 0 is lowered to the later stop 50; column 1 at 50 too, so the
    // first prop has no room; the last one reaches the area's end.
    {"stops 100, 50 monotone", 96, 1, {100, 50}, true, 3,
     {{5 + 50 + 3, 4, 5 + 50 + 3, 24}, {5 + 50 + 3, 4, 5 + 288 - 3, 24}, {5 + 288 + 3, 4, 5 + 288 + 3, 24}}},
    {"stops 100, 50 not monotone", 96, 1, {100, 50}, false, 2,
     {{5 + 100 + 3, 4, 5 + 100 + 3, 24}, {5 + 50 + 3, 4, 5 + 288 - 3, 24}}},
    {"stops 100, 50 monotone, scale 1.5", 144, 1, {100, 50}, true, 2,
     {{5 + 50 + 4, 6, 5 + 50 + 4, 26}, {5 + 50 + 4, 6, 5 + 288 - 4, 26}}},
    {"a stop past the area is cut to it", 96, 1, {400}, false, 1, {{5 + 288 + 3, 4, 5 + 288 + 3, 24}}},
    {"no stops", 96, 2, {}, false, 2, {{5 + 3, 4, 5 + 288 - 3, 24}, {5 + 288 + 3, 4, 5 + 288 + 3, 24}}},
    {"format -1", 96, -1, {}, false, 2, {{5 + 3, 4, 5 + 288 - 3, 24}, {5 + 288 + 3, 4, 5 + 288 + 3, 24}}},
};

TEST_F(OptionsList, ColumnsFollowTheLineFormat) {
  for (const TColumnCase& c : kColumnCases) {
    SCOPED_TRACE(c.Name);
    Rebuild(c.Ppi);
    List->MarginLeft = 5;
    List->MarginRight = 7;
    if (c.Format == 1) {
      TOptionsLineFormat* f = List->GetLineFormat(1);
      EXPECT_EQ(f->AddStops(c.Stops, 99), int32_t(c.Stops.size()) - 1);
      f->Monotone = c.Monotone;
    } else if (c.Format == 2) {
      List->GetLineFormat(2);
    }
    TOptionsLine* line = List->AddLine(c.Format);
    for (int32_t i = 0; i < c.Props; ++i) ASSERT_TRUE(line->AddProp(CreateTextProp));
    ASSERT_EQ(line->PropCount(), c.Props);
    for (int32_t i = 0; i < c.Props; ++i) EXPECT_EQ(line->Props[size_t(i)]->GetBoundsRect(), c.Bounds[size_t(i)]) << i;
    // The line spans the list's width and is as tall as its prop with gaps.
    EXPECT_EQ(line->Width, 300);
    EXPECT_EQ(line->Height, c.Bounds[0].Bottom + c.Bounds[0].Top);
    EXPECT_EQ(line->GetPosition(), (core::TPoint{-5, 0}));
    EXPECT_EQ(List->ContentPanel->GetPosition(), (core::TPoint{5, 0}));
    EXPECT_EQ(List->ContentPanel->Width, 288);
  }
}

TEST_F(OptionsList, AFreeLineAndBadColumns) {
  TOptionsLine* line = List->AddLine(0);
  EXPECT_EQ(line->InsertProp(2, CreateTextProp), nullptr);
  EXPECT_EQ(line->InsertProp(-1, CreateTextProp), nullptr);
  EXPECT_EQ(line->PropCount(), 0);
  EXPECT_EQ(line->GetPropControl(0), nullptr);
  TOptionsProp* b = line->AddProp(CreateTextProp);
  TOptionsProp* a = line->InsertProp(0, CreateTextProp);
  EXPECT_EQ(line->Props, (std::vector<TOptionsProp*>{a, b}));
  EXPECT_EQ(line->GetPropControl(1), b->ValueControl);
  // A new line after an empty one gives that one an 8-pixel spacer.
  TOptionsLine* empty = List->AddLine(0);
  List->AddLine(0);
  ASSERT_EQ(empty->PropCount(), 1);
  EXPECT_FALSE(empty->Props[0]->HasValue());
  EXPECT_EQ(empty->Height, 8);
}

// Adds lay a line out as a whole alignment would: format 1 has stops 12, 100
// and 200 on a 300-pixel area, gaps are 3 and 4. Each step's bounds were
// worked out by hand; the line ends as tall as its tallest prop with gaps
// and centres the others.
TEST_F(OptionsList, AddsLayTheLineOutAsAWholeAlignmentWould) {
  struct TStep {
    int32_t Column, Height;
    std::vector<core::TRect> Bounds;  // every prop after the step, column order
    int32_t LineHeight;
  };
  const TStep steps[] = {
      {0, 20, {{15, 4, 97, 24}}, 28},
      // Taller, at the end: the first prop is centred again.
      {1, 30, {{15, 9, 97, 29}, {103, 4, 197, 34}}, 38},
      // Before both: they move a column on and take its width.
      {0, 10, {{15, 14, 97, 24}, {103, 9, 197, 29}, {203, 4, 297, 34}}, 38},
      // Shorter, at the end: nothing else moves.
      {3, 12, {{15, 14, 97, 24}, {103, 9, 197, 29}, {203, 4, 297, 34}, {303, 13, 303, 25}}, 38},
  };
  TOptionsLineFormat* f = List->GetLineFormat(1);
  f->AddStops({12, 100, 200}, 3);
  TOptionsLine* line = List->AddLine(1);
  for (size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(k);
    g_ControlHeight = steps[k].Height;
    ASSERT_TRUE(line->InsertProp(steps[k].Column, CreateTextProp));
    ASSERT_EQ(line->PropCount(), int32_t(steps[k].Bounds.size()));
    for (int32_t i = 0; i < line->PropCount(); ++i)
      EXPECT_EQ(line->Props[size_t(i)]->GetBoundsRect(), steps[k].Bounds[size_t(i)]) << i;
    EXPECT_EQ(line->Height, steps[k].LineHeight);
  }
  // A whole alignment measures every prop again: a control grown since its
  // add makes the line taller.
  TOptionsProp* first = line->Props[0];
  first->ValueControl->SetSize(first->ValueControl->Width, 50);
  List->Realign(0);
  EXPECT_EQ(first->GetBoundsRect(), (core::TRect{15, 4, 97, 54}));
  EXPECT_EQ(line->Height, 58);
  EXPECT_EQ(List->Realign(0), 58);
}

// Realign from a line past the end: the lines from there on are none, the
// total is still the whole content's; on an empty list only the margins.
TEST_F(OptionsList, RealignFromPastTheEnd) {
  List->MarginTop = 3;
  List->MarginBottom = 4;
  EXPECT_EQ(List->Realign(5), 7);
  for (int32_t i = 0; i < 3; ++i) List->AddLine(0)->AddProp(CreateTextProp);
  EXPECT_EQ(List->Realign(99), 3 + 3 * 28 + 4);
  List->DeleteLines(0, 2);
  EXPECT_EQ(List->Realign(1), 7);
}

// A line of a format number no page uses lays out as one without stops and
// makes no formats on the way; asking for such a format answers nil rather
// than reserving room for every number below it.
TEST_F(OptionsList, AHugeFormatNumberCostsNothing) {
  for (int32_t format : {1000000, INT32_MAX}) {
    SCOPED_TRACE(format);
    TOptionsLine* line = List->AddLine(format);
    line->AddProp(CreateTextProp);
    line->AddProp(CreateTextProp);
    EXPECT_EQ(line->Props[0]->GetBoundsRect(), (core::TRect{3, 4, 297, 24}));
    EXPECT_EQ(line->Props[1]->GetBoundsRect(), (core::TRect{303, 4, 303, 24}));
    EXPECT_EQ(List->GetLineFormat(format), nullptr);
    EXPECT_LE(List->Formats.size(), size_t(kMaxLineFormats));
  }
  EXPECT_NE(List->GetLineFormat(kMaxLineFormats - 1), nullptr);
  EXPECT_EQ(List->GetLineFormat(kMaxLineFormats), nullptr);
}

TEST_F(OptionsList, TheBarShowsOnlyWhenTheLinesDoNotFit) {
  // Ten lines of 12 + 4 + 4 pixels fill the 200 pixels exactly.
  g_ControlHeight = 12;
  for (int32_t i = 0; i < 10; ++i) List->AddLine(0)->AddProp(CreateTextProp);
  EXPECT_EQ(List->Realign(0), 200);
  EXPECT_FALSE(List->ScrollBar && List->ScrollBar->GetVisible());
  // One pixel more.
  List->MarginBottom = 1;
  EXPECT_EQ(List->Realign(0), 201);
  ASSERT_TRUE(List->ScrollBar);
  EXPECT_TRUE(List->ScrollBar->GetVisible());
  const int32_t bar = List->ScrollBar->Width;
  EXPECT_GT(bar, 0);
  EXPECT_EQ(List->ScrollBar->GetBoundsRect(), (core::TRect{300 - bar, 0, 300, 200}));
  EXPECT_EQ(List->Lines[0]->Width, 300 - bar);
  EXPECT_EQ(List->ContentPanel->Height, 201);
  EXPECT_FLOAT_EQ(List->ScrollBar->PageSize, 200.0f / 201.0f);
  // Never with the no-scroll flag.
  List->NoScroll = 1;
  List->Realign(0);
  EXPECT_FALSE(List->ScrollBar->GetVisible());
  EXPECT_EQ(List->Lines[0]->Width, 300);
  List->MarginBottom = 500;
  List->Realign(0);
  EXPECT_FALSE(List->ScrollBar->GetVisible());
}

TEST_F(OptionsList, TheBarFollowsAddedLinesByTheNextUpdate) {
  for (int32_t i = 0; i < 40; ++i) List->AddLine(0)->AddProp(CreateTextProp);
  ASSERT_TRUE(List->ScrollBar && List->ScrollBar->GetVisible());
  Device->ProcessUpdates();
  const int32_t content = List->ContentPanel->Height;
  ASSERT_GT(content, 200);
  EXPECT_FLOAT_EQ(List->ScrollBar->PageSize, 200.0f / float(content));
  EXPECT_FLOAT_EQ(List->ScrollBar->SmallChange, float(32.0 / (content - 200)));
  EXPECT_FLOAT_EQ(List->ScrollBar->Position, 0.0f);
}

struct TWheelCase {
  float Ppi;
  std::vector<int32_t> Deltas;
  std::vector<int32_t> StepsAfter;  // offsets in units of ScaleY(32); -1: the range
};

TEST_F(OptionsList, AWheelNotchScrolls32ScaledPixelsClamped) {
  const TWheelCase cases[] = {
      {96, {-1, -1, -1, 1, 2, 5}, {1, 2, 3, 2, 0, 0}},
      {144, {-1, -2, -1000, 1}, {1, 3, -1, -2}},
  };
  for (const TWheelCase& c : cases) {
    Rebuild(c.Ppi);
    // No bar: the wheel does nothing.
    List->AddLine(0)->AddProp(CreateTextProp);
    Wheel(-1);
    EXPECT_EQ(List->ScrollOffset(), 0);
    for (int32_t i = 0; i < 39; ++i) List->AddLine(0)->AddProp(CreateTextProp);
    ASSERT_TRUE(List->ScrollBar && List->ScrollBar->GetVisible());
    const int32_t step = List->ScaleY(32);
    EXPECT_EQ(step, c.Ppi == 96 ? 32 : 48);
    const int32_t range = List->ScrollRange();
    EXPECT_EQ(range, List->ContentPanel->Height - 200);
    for (size_t k = 0; k < c.Deltas.size(); ++k) {
      Wheel(c.Deltas[k]);
      const int32_t want = c.StepsAfter[k] == -1 ? range : c.StepsAfter[k] == -2 ? range - step : c.StepsAfter[k] * step;
      EXPECT_EQ(List->ScrollOffset(), want) << k;
      EXPECT_EQ(List->ContentPanel->GetPosition().Y, -want);
      EXPECT_FLOAT_EQ(List->ScrollBar->Position, float(double(want) / range));
    }
    EXPECT_FLOAT_EQ(List->ScrollBar->SmallChange, float(double(step) / range));
  }
}

TEST_F(OptionsList, TheBarAndActiveLinesScrollThePage) {
  for (int32_t i = 0; i < 40; ++i) List->AddLine(0)->AddProp(CreateTextProp);
  // A prop lays out its own line only: the page counts the last line's
  // height from the next layout on.
  EXPECT_EQ(List->ContentPanel->Height, 39 * 28);
  EXPECT_EQ(List->Realign(0), 40 * 28);
  ASSERT_TRUE(List->ScrollBar && List->ScrollBar->GetVisible());
  const int32_t range = List->ScrollRange();
  ASSERT_EQ(range, 40 * 28 - 200);
  // The bar's position: offset = round(range x position).
  List->ScrollBar->SetScrollPos(0.5f);
  EXPECT_EQ(List->ScrollOffset(), 460);
  List->ScrollBar->SetScrollPos(1.0f);
  EXPECT_EQ(List->ScrollOffset(), range);
  // A line made active comes into view: above, at the top; below, at the bottom.
  List->ContentPanel->SetActiveControl(List->Lines[3]);
  EXPECT_EQ(List->GetActiveLine(), List->Lines[3]);
  EXPECT_EQ(List->ScrollOffset(), 3 * 28);
  List->ContentPanel->SetActiveControl(List->Lines[20]);
  EXPECT_EQ(List->ScrollOffset(), 21 * 28 - 200);
  EXPECT_FLOAT_EQ(List->ScrollBar->Position, float(double(21 * 28 - 200) / range));
  // A focus rectangle narrows what must be seen.
  List->Lines[30]->FocusRect = [](TOptionsLine*, core::TRect& R) { R = {0, 0, 10, 5}; };
  List->ScrollLineIntoView(List->Lines[30]);
  EXPECT_EQ(List->ScrollOffset(), 30 * 28 + 5 - 200);
  // A control inside a line.
  List->ScrollControlIntoView(List->Lines[0]->GetPropControl(0));
  EXPECT_EQ(List->ScrollOffset(), 4);
  List->ScrollControlIntoView(Root);  // outside the panel: nothing
  EXPECT_EQ(List->ScrollOffset(), 4);
  // Hidden lines take no room.
  List->SetLinesVisible(5, 100, false);
  List->Realign(0);
  EXPECT_FALSE(List->ScrollBar->GetVisible());
  EXPECT_EQ(List->ContentPanel->GetPosition().Y, 0);
}

// Lines deleted while the page is scrolled to its end: the next layout
// brings the offset back into the shorter range (or to 0 when the bar
// goes), and the wheel goes on from there. Lines are 28 pixels; the list
// is 200 high.
TEST_F(OptionsList, DeletingLinesOfAScrolledPageClampsTheOffset) {
  struct TCase {
    int32_t First, Last;
    int32_t Offset;  // after the layout
  };
  const TCase cases[] = {
      {30, 39, 30 * 28 - 200},  // the tail: the new end
      {0, 9, 30 * 28 - 200},    // the head: the same range
      {10, 19, 30 * 28 - 200},  // the middle
      {5, 39, 0},               // all but five lines: no bar
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.First);
    Rebuild(96);
    for (int32_t i = 0; i < 40; ++i) List->AddLine(0)->AddProp(CreateTextProp);
    List->Realign(0);
    Wheel(-1000);
    ASSERT_EQ(List->ScrollOffset(), 40 * 28 - 200);
    List->DeleteLines(c.First, c.Last);
    List->Realign(0);
    EXPECT_EQ(List->ScrollOffset(), c.Offset);
    EXPECT_EQ(List->ScrollRange(), c.Offset);
    EXPECT_EQ(List->ScrollBar->GetVisible(), c.Offset > 0);
    for (int32_t k = 0; k < List->LineCount(); ++k) EXPECT_EQ(List->Lines[size_t(k)]->GetPosition().Y, k * 28);
    if (c.Offset == 0) continue;
    EXPECT_FLOAT_EQ(List->ScrollBar->Position, 1.0f);
    Wheel(1);
    EXPECT_EQ(List->ScrollOffset(), c.Offset - 32);
  }
}

TEST_F(OptionsList, AnimatedHidingTakesTheTopLineFirst) {
  for (int32_t i = 0; i < 3; ++i) List->AddLine(0)->AddProp(CreateTextProp);
  const auto step = [&] {
    for (TOptionsLine* line : List->Lines) line->DoUpdate();
  };
  // Delays 100, 200 and 300 ms, from the top line down.
  List->ShowLinesAnimated(0, 2, false, 300);
  EXPECT_EQ(List->Lines[0]->AnimationDelay, 100u);
  EXPECT_EQ(List->Lines[2]->AnimationDelay, 300u);
  step();
  for (TOptionsLine* line : List->Lines) EXPECT_TRUE(line->GetVisible());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  step();
  EXPECT_FALSE(List->Lines[0]->GetVisible());
  EXPECT_TRUE(List->Lines[2]->GetVisible());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  step();
  for (TOptionsLine* line : List->Lines) EXPECT_FALSE(line->GetVisible());
  EXPECT_EQ(List->Realign(0), 0);
  // Showing takes the bottom line first; no duration is at once.
  List->ShowLinesAnimated(0, 2, true, 300);
  EXPECT_EQ(List->Lines[2]->AnimationDelay, 100u);
  EXPECT_EQ(List->Lines[0]->AnimationDelay, 300u);
  List->ShowLinesAnimated(0, 2, true, 0);
  for (TOptionsLine* line : List->Lines) EXPECT_TRUE(line->GetVisible());
}

// A creator that fails halfway.
TOptionsProp* CreateFailingProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TTextProp>(Frame);
  auto* control = core::Create<TTextControl>(prop->CreateChildFrame());
  g_WheelSeen = control->AcceptsWheel;
  throw std::runtime_error("creator failed");
}

TEST_F(OptionsList, PropControlsNeverTakeTheWheelAndTheCounterComesBack) {
  const int32_t depth = gui::WheelTargetDepth();
  TOptionsProp* prop = List->AddLine(0)->AddProp(CreateTextProp);
  EXPECT_FALSE(prop->AcceptsWheel);
  EXPECT_FALSE(prop->ValueControl->AcceptsWheel);
  EXPECT_FALSE(prop->Line->AcceptsWheel);
  EXPECT_TRUE(List->ContentPanel->AcceptsWheel);
  EXPECT_EQ(gui::WheelTargetDepth(), depth);
  g_WheelSeen = 1;
  EXPECT_THROW(List->LastLine()->AddProp(CreateFailingProp), std::runtime_error);
  EXPECT_EQ(g_WheelSeen, 0);
  EXPECT_EQ(gui::WheelTargetDepth(), depth);
}

TEST_F(OptionsList, ValueListsReadIndexesAsItems) {
  TOptionsProp* prop = List->AddLine(0)->AddProp(CreateTextProp);
  auto* control = static_cast<TTextControl*>(prop->ValueControl);
  prop->SetItems(u"low,medium,high");
  const std::pair<const char16_t*, const char16_t*> reads[] = {
      {u"1", u"medium"}, {u"0", u"low"}, {u"2", u"high"}, {u"7", u"7"}, {u"-1", u"-1"}, {u"word", u"word"}, {u"", u""}};
  for (const auto& [raw, read] : reads) {
    control->Text = raw;
    EXPECT_EQ(prop->GetValue(), read) << core::UTF16ToUTF8(raw);
  }
  prop->SetValue(u"HIGH");
  EXPECT_EQ(control->Text, u"2");
  prop->SetValue(u"none");
  EXPECT_EQ(control->Text, u"none");
  // The integer form reads the item text: no number.
  control->Text = u"1";
  EXPECT_EQ(prop->GetIntValue(), 0);
  // Without a value list the text passes unchanged.
  TOptionsProp* plain = List->AddLine(0)->AddProp(CreateTextProp, u"", u"HIGH");
  EXPECT_EQ(plain->GetValue(), u"HIGH");
  plain->SetIntValue(-5);
  EXPECT_EQ(plain->GetValue(), u"-5");
  EXPECT_EQ(plain->GetIntValue(), -5);
  EXPECT_EQ(prop->SetControlName(u"level"), prop->ValueControl);
  EXPECT_EQ(List->FindControl(u"level"), prop->ValueControl);
}

TEST_F(OptionsList, CaptionsDropAcceleratorMarks) {
  TOptionsProp* label = List->AddLine(0)->AddProp(CreateLabelProp, u"Save && &Quit");
  EXPECT_EQ(label->GetCaption(), u"Save & Quit");
  EXPECT_FALSE(label->HasValue());
  // A switched-off link that lets the mouse through.
  THyperlinkHelper* link = GetHyperlinkHelper(label->CaptionControl);
  EXPECT_TRUE(link->Disabled);
  EXPECT_TRUE(link->PassThrough);
  EXPECT_FALSE(label->CaptionControl->ContainsPoint(1, 1));
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"&File", u"File"}, {u"a&&b", u"a&b"}, {u"&&&x", u"&x"}, {u"end&", u"end"}, {u"none", u"none"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(StripAccelerators(in), out) << core::UTF16ToUTF8(in);
  // Not the menus' rule, which drops every "&".
  EXPECT_EQ(text::MenuCaptionText(u"Save && &Quit"), u"Save  Quit");
  // A prop without a caption control ignores captions.
  TOptionsProp* text = List->AddLine(0)->AddProp(CreateTextProp, u"&Name");
  EXPECT_EQ(text->GetCaption(), u"");
  // SetParam reaches SetParamById only, which answers false here.
  ParamTableAdd(text->Params, u"Min", 0);
  ParamTableAdd(text->Params, u"Max", 1);
  EXPECT_FALSE(text->SetParam(u"MAX", u"3"));
  EXPECT_FALSE(text->SetParamValue(0, core::TByteString::FromString("3")));
  auto* params = static_cast<TParamProp*>(List->AddLine(0)->AddProp(CreateParamProp));
  params->Params = text->Params;
  EXPECT_TRUE(params->SetParam(u"MAX", u"3"));
  EXPECT_FALSE(params->SetParam(u"Dec", u"1"));
  EXPECT_EQ(params->Calls, (std::vector<std::string>{"id 1=3", "id -1=1"}));
}

TEST_F(OptionsList, RadiosOfAGroupUncheckEachOtherAcrossLines) {
  List->AddGroup(u"Style");
  auto* a = static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp));
  auto* b = static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp));
  List->AddGroup(u"Other");
  auto* c = static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp));
  EXPECT_EQ(a->RadioGroup, b->RadioGroup);
  EXPECT_NE(a->RadioGroup, c->RadioGroup);
  a->SetValue(u"1");
  c->SetValue(u"1");
  EXPECT_EQ(a->GetValue(), u"1");
  b->SetValue(u"1");
  EXPECT_EQ(a->GetValue(), u"0");
  EXPECT_EQ(b->GetValue(), u"1");
  EXPECT_EQ(c->GetValue(), u"1");
  a->Radio()->SetChecked(true);
  EXPECT_FALSE(b->Radio()->Checked);
  EXPECT_TRUE(c->Radio()->Checked);
  EXPECT_EQ(List->NewGroup(), List->GroupCounter);
  // Group captions show in the link colour, with the rule beside the text.
  TOptionsProp* caption = List->Lines[0]->Props[0];
  EXPECT_EQ(caption->GetCaption(), u"Style");
  EXPECT_FALSE(caption->HasValue());
  EXPECT_TRUE(raster::SameFColor(caption->CaptionControl->Font.Color, raster::ColorToFColor(StylesLinkColor(Styles.Get()))));
  EXPECT_EQ(caption->GapTop, 13);
  ASSERT_TRUE(caption->ExtraControl);
  EXPECT_EQ(caption->ExtraControl->Height, 1);
  EXPECT_EQ(caption->ExtraControl->GetPosition().X, caption->ValueControl->GetWidth() + 6);
  EXPECT_EQ(caption->ExtraControl->GetPosition().X + caption->ExtraControl->Width, caption->Width);
}

// Radios of a group after some of its lines are deleted: a line added next
// joins the group, and its radio unchecks the ones that are left.
TEST_F(OptionsList, RadiosStayAGroupAcrossDeletedLines) {
  List->AddGroup(u"Style");
  std::vector<TRadioProp*> radios;
  for (int32_t i = 0; i < 4; ++i)
    radios.push_back(static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp)));
  radios[0]->Radio()->SetChecked(true);
  List->DeleteLines(2, 3);  // the second and third buttons
  auto* added = static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp));
  EXPECT_EQ(added->RadioGroup, radios[0]->RadioGroup);
  added->Radio()->SetChecked(true);
  EXPECT_FALSE(radios[0]->Radio()->Checked);
  EXPECT_FALSE(radios[3]->Radio()->Checked);
  radios[3]->Radio()->SetChecked(true);
  EXPECT_FALSE(added->Radio()->Checked);
}

TEST_F(OptionsList, DeletingLinesContinuesTheGroup) {
  List->AddGroup(u"A");
  List->AddLine(0);
  List->AddGroup(u"B");
  List->AddLine(0);
  ASSERT_EQ(List->LineCount(), 4);
  EXPECT_EQ(List->Lines[3]->Group, 2);
  // The tail goes: no line follows the gap, so the last deleted line's group.
  List->DeleteLines(2, 10);
  EXPECT_EQ(List->LineCount(), 2);
  EXPECT_EQ(List->AddLine(0)->Group, 2);
  // A line in the middle goes: the group of the line that now ends the list.
  List->DeleteLines(1, 1);
  EXPECT_EQ(List->GroupCounter, 2);
  List->DeleteLines(1, 1);
  List->AddLine(0);
  List->DeleteLines(0, 0);
  EXPECT_EQ(List->GroupCounter, 2);
  // Everything goes: the last deleted line's group.
  List->AddGroup(u"C");
  const int32_t last = List->GroupCounter;
  List->DeleteLines(-3, 100);
  EXPECT_EQ(List->LineCount(), 0);
  EXPECT_EQ(List->AddLine(0)->Group, last);
  // The head goes: the groups of the lines that moved down.
  List->AddGroup(u"D");
  List->AddLine(0);
  List->DeleteLines(0, 0);
  EXPECT_EQ(List->GroupCounter, last + 1);
  for (int32_t i = 0; i < List->LineCount(); ++i) EXPECT_EQ(List->Lines[size_t(i)]->LineIndex, i);
  // Nothing for empty or reversed ranges.
  List->DeleteLines(5, 9);
  List->DeleteLines(1, 0);
  EXPECT_EQ(List->LineCount(), 2);
  EXPECT_EQ(List->LastLine(), List->Lines[1]);
}

// --- Binding to a store -----------------------------------------------------------

class TMainStore : public ini::TIniOptionsStore {
 public:
  using TIniOptionsStore::TIniOptionsStore;
  void DoWriteValue(const core::UString& Section, const core::UString& Key, const core::TByteString& Value) override {
    TIniOptionsStore::DoWriteValue(Section.empty() ? u"Main" : Section, Key, Value);
  }
  void DoReadValue(core::TByteString& Value, const core::UString& Section, const core::UString& Key) override {
    TIniOptionsStore::DoReadValue(Value, Section.empty() ? u"Main" : Section, Key);
  }
};

core::TRef<ini::TIniFile> LoadIni(const std::string& Text) {
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(Text));
  return doc;
}

std::string SavedIni(ini::TIniFile* Doc) {
  return std::string(Doc->SaveToBytes(false).View());
}

// The lines diff prints that start with "-" or "+" (headers left out).
std::string DiffLines(const std::string& A, const std::string& B) {
  const std::string dir = ::testing::TempDir();
  const std::string fa = dir + "/optlist_a.ini", fb = dir + "/optlist_b.ini";
  std::ofstream(fa, std::ios::binary) << A;
  std::ofstream(fb, std::ios::binary) << B;
  std::string out;
  if (FILE* p = popen(("diff -u " + fa + " " + fb).c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, p))
      if ((line[0] == '-' || line[0] == '+') && line[1] != line[0])
        for (const char* c = line; *c; ++c)
          if (*c != '\r') out += *c;
    pclose(p);
  }
  std::remove(fa.c_str());
  std::remove(fb.c_str());
  return out;
}

class OptionsBinding : public OptionsList {
 protected:
  void Page() {
    List->AddGroup(u"Buttons");
    Radios[0] = static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp)->SetKey(u"::bstyle=0:1"));
    Radios[1] = static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp)->SetKey(u"::bstyle=1"));
    Radios[2] = static_cast<TRadioProp*>(List->AddLine(0)->AddProp(CreateRadioProp)->SetKey(u"::bstyle=2"));
    TOptionsLine* line = List->AddLine(0);
    line->AddProp(CreateLabelProp, u"Name")->SetKey(u"::label");
    Name = line->AddProp(CreateTextProp)->SetKey(u"::name");
  }
  TRadioProp* Radios[3] = {};
  TOptionsProp* Name = nullptr;
};

constexpr char kPage[] = "[Main]\nfirst=a\nbstyle=1\nname=Joe\nlast=z\n";

TEST_F(OptionsBinding, ARadioGroupOnOneKeyLoadsAndSavesOnlyItsLine) {
  Page();
  core::TRef<ini::TIniFile> doc = LoadIni(kPage);
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  LoadOptionsList(store.Get(), List);
  EXPECT_EQ(Radios[0]->GetValue(), u"0");
  EXPECT_EQ(Radios[1]->GetValue(), u"1");
  EXPECT_EQ(Radios[2]->GetValue(), u"0");
  EXPECT_EQ(Name->GetValue(), u"Joe");
  EXPECT_FALSE(IsOptionsListChanged(store.Get(), List));
  const std::string before = SavedIni(doc.Get());
  // Clicking the third button.
  Radios[2]->Radio()->SetChecked(true);
  EXPECT_EQ(Radios[1]->GetValue(), u"0");
  EXPECT_TRUE(IsOptionsListChanged(store.Get(), List));
  SaveOptionsList(store.Get(), List);
  EXPECT_FALSE(IsOptionsListChanged(store.Get(), List));
  EXPECT_EQ(DiffLines(before, SavedIni(doc.Get())), "-bstyle=1\n+bstyle=2\n");
}

TEST_F(OptionsBinding, AValueMatchingNoTestChecksNoneAndSavesNothing) {
  Page();
  core::TRef<ini::TIniFile> doc = LoadIni("[Main]\nbstyle=9\nname=Joe\n");
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  for (TRadioProp* r : Radios) r->SetValue(u"1");
  LoadOptionsList(store.Get(), List);
  for (TRadioProp* r : Radios) EXPECT_EQ(r->GetValue(), u"0");
  const std::string before = SavedIni(doc.Get());
  SaveOptionsList(store.Get(), List);
  EXPECT_EQ(SavedIni(doc.Get()), before);
}

TEST_F(OptionsBinding, AnUntouchedPageWithoutTheKeyIsNotChanged) {
  Page();
  core::TRef<ini::TIniFile> doc = LoadIni("[Main]\nname=Joe\n");
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  LoadOptionsList(store.Get(), List);
  // The first button's default checks it; the others are unchecked, with
  // no default and the key absent.
  EXPECT_EQ(Radios[0]->GetValue(), u"1");
  EXPECT_EQ(Radios[2]->GetValue(), u"0");
  EXPECT_FALSE(IsOptionsListChanged(store.Get(), List));
  Name->SetValue(u"Ann");
  EXPECT_TRUE(IsOptionsListChanged(store.Get(), List));
  EXPECT_FALSE(IsOptionsListChanged(nullptr, List));
  EXPECT_FALSE(IsOptionsListChanged(store.Get(), nullptr));
}

TEST_F(OptionsBinding, LabelsAndGroupCaptionsAreSkipped) {
  Page();
  int32_t all = 0, values = 0;
  EXPECT_TRUE(List->ForEachProp([&](TOptionsProp*, bool&) { ++all; }, false));
  EXPECT_TRUE(List->ForEachProp([&](TOptionsProp*, bool&) { ++values; }, true));
  EXPECT_EQ(all, 6);
  EXPECT_EQ(values, 4);
  // The label has a key, but no value: loading leaves its caption alone.
  core::TRef<ini::TIniFile> doc = LoadIni("[Main]\nlabel=Changed\n");
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  LoadOptionsList(store.Get(), List);
  EXPECT_EQ(List->Lines[4]->Props[0]->GetCaption(), u"Name");
  const std::string before = SavedIni(doc.Get());
  SaveOptionsList(store.Get(), List);
  EXPECT_EQ(DiffLines(before, SavedIni(doc.Get())), "+bstyle=0\n+name=\n");
  // A callback that stops: false, no later calls.
  int32_t calls = 0;
  EXPECT_FALSE(List->ForEachProp(
      [&](TOptionsProp*, bool& Stop) {
        ++calls;
        Stop = true;
      },
      true));
  EXPECT_EQ(calls, 1);
}

// Texts from outside (a value with "=" or ";", a name in another encoding)
// come back from an untouched page byte for byte: the saved text against
// the hand-written one through diff. Bytes that are no UTF-8 read as
// U+FFFD; only a changed value replaces them.
TEST_F(OptionsBinding, AnUntouchedPageSavesOddValuesBackAsTheyWere) {
  Page();
  TOptionsProp* extra = List->AddLine(0)->AddProp(CreateTextProp)->SetKey(u"::odd");
  const std::string text = "[Main]\nbstyle=2\nname=J\xf6rg \xff\nodd=a=b; c: d\n";
  core::TRef<ini::TIniFile> doc = LoadIni(text);
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  LoadOptionsList(store.Get(), List);
  EXPECT_EQ(Name->GetValue(), u"J\uFFFDrg \uFFFD");
  EXPECT_EQ(extra->GetValue(), u"a=b; c: d");
  EXPECT_FALSE(IsOptionsListChanged(store.Get(), List));
  const std::string before = SavedIni(doc.Get());
  SaveOptionsList(store.Get(), List);
  EXPECT_EQ(DiffLines(before, SavedIni(doc.Get())), "");
  Name->SetValue(u"J\u00f6rg");
  SaveOptionsList(store.Get(), List);
  EXPECT_EQ(DiffLines(before, SavedIni(doc.Get())), "-name=J\xf6rg \xff\n+name=J\xc3\xb6rg\n");
  // A value with a line break is not written (one line cannot hold it): the
  // page stays changed.
  extra->SetValue(u"two\nlines");
  SaveOptionsList(store.Get(), List);
  EXPECT_EQ(DiffLines(before, SavedIni(doc.Get())), "-name=J\xf6rg \xff\n+name=J\xc3\xb6rg\n");
  EXPECT_TRUE(IsOptionsListChanged(store.Get(), List));
}

std::string ReadFileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A page saved into its file: through a symbolic link the link stays and
// the file it names gets the new text (diff against the hand-written
// text); a read-only file is replaced all the same when the folder allows it
// and keeps its mode; a missing folder fails and creates nothing.
TEST_F(OptionsBinding, APageSavedThroughALinkOrIntoAReadOnlyFile) {
  Page();
  const std::string dir = ::testing::TempDir() + "/optlist_save";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  const std::string real = dir + "/real.ini", link = dir + "/link.ini";
  std::ofstream(real, std::ios::binary) << kPage;
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
  ::chmod(real.c_str(), 0444);
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(core::UTF8ToUTF16(link)));
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  LoadOptionsList(store.Get(), List);
  Radios[0]->Radio()->SetChecked(true);
  SaveOptionsList(store.Get(), List);
  EXPECT_TRUE(doc->SaveToFile(core::UTF8ToUTF16(link)));
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // The saved text carries a UTF-8 mark and CR LF line ends; diff sees the one line.
  std::string saved = ReadFileBytes(real);
  if (saved.rfind("\xEF\xBB\xBF", 0) == 0) saved.erase(0, 3);
  std::erase(saved, '\r');
  EXPECT_EQ(DiffLines(kPage, saved), "-bstyle=1\n+bstyle=0\n");
  EXPECT_FALSE(doc->SaveToFile(core::UTF8ToUTF16(dir + "/missing/real.ini")));
  EXPECT_NE(::access((dir + "/missing").c_str(), F_OK), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Float values of a page under a decimal-comma locale (the C library's
// printf shows it is in force): read with "." from the default and the
// file, written with "." (diff), a "," no decimal point.
TEST_F(OptionsBinding, FloatValuesReadAndWriteTheSameUnderAGermanLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  core::testing_tools::TGermanNumbers comma(german);
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.2f", 2.25);
  ASSERT_STREQ(printed, "2,25");
  TOptionsProp* speed = List->AddLine(0)->AddProp(CreateTextProp)->SetKey(u"::speed:1.5");
  TOptionsProp* gain = List->AddLine(0)->AddProp(CreateTextProp)->SetKey(u"::gain");
  core::TRef<ini::TIniFile> doc = LoadIni("[Main]\ngain=0.125\nbad=1,5\n");
  core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
  LoadOptionsList(store.Get(), List);
  EXPECT_EQ(speed->GetValue(), u"1.5");
  EXPECT_EQ(store->ReadFloat(u"::speed:1.5"), 1.5);
  EXPECT_EQ(store->ReadFloat(u"::gain"), 0.125);
  EXPECT_EQ(store->ReadFloat(u"::bad"), 0.0);
  const std::string before = SavedIni(doc.Get());
  store->WriteFloat(u"::rate", 2.25);
  speed->SetValue(u"0.75");
  SaveOptionsList(store.Get(), List);
  EXPECT_EQ(DiffLines(before, SavedIni(doc.Get())), "+rate=2.25\n+speed=0.75\n");
  EXPECT_EQ(store->ReadFloat(u"::rate"), 2.25);
  EXPECT_EQ(gain->GetValue(), u"0.125");
}

// Closes the page (frees the list) when its control changes, as a dialog
// may on a choice.
class TPageCloser : public os::TEventHandler {
 public:
  gui::TFrameControl* Page = nullptr;
  int32_t Tag = gui::ceChanged;  // the event that closes
  void HandleEvent(core::TRefObject* Sender, int32_t ATag, void* Param) override {
    if (ATag == Tag && Page) {
      gui::TFrameControl* page = Page;
      Page = nullptr;
      page->Free();
      return;
    }
    os::TEventHandler::HandleEvent(Sender, ATag, Param);
  }
};

// A link label whose click closes the page: the caption's click event frees
// the list under the mouse (inside a handler scope, as every form entry
// point runs); the press and release that follow find nothing freed.
TEST_F(OptionsBinding, ALinkClickMayFreeTheList) {
  TOptionsProp* label = List->AddLine(0)->AddProp(CreateLabelProp, u"Close");
  gui::TFrameCaption* caption = label->CaptionControl;
  THyperlinkHelper* link = GetHyperlinkHelper(caption);
  link->SetDisabled(false);
  core::TRef<TPageCloser> closer = core::New<TPageCloser>();
  closer->Page = List;
  closer->Tag = gui::ceClick;
  caption->GetEvents()->Add(gui::ceClick, closer.Get());
  core::TRef<gui::TMouseEx> mouse = core::New<gui::TMouseEx>();
  mouse->Pos = {2, 2};
  for (int32_t kind : {0, 1, 2, 0}) {
    mouse->Kind = kind;
    mouse->Button = 1;
    caption->MouseEvent(mouse.Get());
  }
  EXPECT_EQ(closer->Page, nullptr);
  List = nullptr;
}

// Ten thousand lines: laid out end to end, scrolled to the last pixel.
TEST_F(OptionsList, TenThousandLines) {
  for (int32_t i = 0; i < 10000; ++i) List->AddLine(0)->AddProp(CreateTextProp);
  EXPECT_EQ(List->Realign(0), 10000 * 28);
  EXPECT_EQ(List->Lines.back()->GetPosition().Y, 9999 * 28);
  Wheel(-100000);
  EXPECT_EQ(List->ScrollOffset(), 10000 * 28 - 200);
  List->DeleteLines(100, 9999);
  EXPECT_EQ(List->Realign(0), 100 * 28);
  EXPECT_EQ(List->ScrollOffset(), 100 * 28 - 200);
}

class TCountingStore : public TMainStore {
 public:
  using TMainStore::TMainStore;
  void LoadControl(ini::TOptionControlProp* Prop) override {
    ++Loads;
    TMainStore::LoadControl(Prop);
  }
  int32_t Loads = 0;
};

// A list freed by a change its loading causes is not visited further (the
// test runs inside a handler scope, as every form entry point does, so the
// list's memory waits).
TEST_F(OptionsBinding, AListFreedWhileItLoadsIsNotVisitedFurther) {
  Page();
  core::TRef<TPageCloser> closer = core::New<TPageCloser>();
  closer->Page = List;
  Radios[1]->ValueControl->GetEvents()->Add(gui::ceChanged, closer.Get());
  core::TRef<ini::TIniFile> doc = LoadIni(kPage);
  core::TRef<TCountingStore> store = core::New<TCountingStore>(doc.Get());
  LoadOptionsList(store.Get(), List);
  EXPECT_EQ(closer->Page, nullptr);
  EXPECT_EQ(store->Loads, 2);
  List = nullptr;
}

}  // namespace options_list_test
}  // namespace lists
