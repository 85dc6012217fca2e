#include "gui/core/frame_caption.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/frame_image.h"
#include "gui/core/frame_panel.h"
#include "gui/core/tests/control_fixture.h"
#include "text/tests/run_command.h"

namespace gui {
namespace {

using fixture::TPaintingCanvas;
using fixture::TTextDevice;

constexpr char16_t kEllipsis[] = u"\u2026";

// The sum of the advances ("ax") hb-shape reports in JSON for Text in Family
// at an em of Pixels.
int32_t HbWidth(const char* Family, const core::UString& Text, int32_t Pixels) {
  const std::string file = text::test_support::RunCommand(std::string("fc-match -f '%{file}' '") + Family + "'");
  const std::string out = text::test_support::RunCommand(
      "hb-shape --output-format=json --font-size=" + std::to_string(Pixels) + " '" + file + "' '" +
      core::UTF16ToUTF8(Text) + "'");
  int32_t width = 0;
  for (size_t p = out.find("\"ax\":"); p != std::string::npos; p = out.find("\"ax\":", p + 1))
    width += std::stoi(out.substr(p + 5));
  return width;
}

text::TFontParams Font(const char16_t* Name, float Size = 12) {
  return text::MakeFontParams(Name, Size, 0, raster::MakeFColor(0, 0, 0), raster::MakeFColor(255, 255, 255),
                              true);
}

// A root control on a text device with a panel under it.
struct TTree {
  core::TRef<TTextDevice> Device = core::New<TTextDevice>();
  TFrameControl* Root = nullptr;
  TFramePanel* Panel = nullptr;

  TTree() {
    Root = core::Create<TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(800, 200);
    Panel = NewPanel(Root->CreateChildFrame(), u"panel");
    Panel->SetFont(Font(u"DejaVu Sans"));
    Panel->SetSize(800, 200);
  }
  ~TTree() {
    THandlerScope scope;
    Root->Free();
  }
  TFrameCaption* Caption(const core::UString& Text, int32_t W, int32_t H = 30) {
    TFrameCaption* c = NewCaption(Panel->CreateChildFrame(), u"caption");
    c->SetCaption(Text);
    c->SetSize(W, H);
    return c;
  }
  // What painting the whole tree asked to draw, in order.
  std::vector<TPaintingCanvas::TTextDraw> Paint() {
    TPaintingCanvas canvas(800, 200);
    for (TFrameControl* c = Panel->FirstChild(); c; c = c->NextSibling()) c->Invalidate();
    Panel->Invalidate();
    fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 800, 200);
    return canvas.Texts;
  }
};

// For every room from 1 pixel to past the whole text, the caption shows the
// longest leading part that fits before "…" by hb-shape's advances of the
// same font, "…" alone when not even that fits, and the whole text when it
// fits; right-to-left text is right-aligned with "…" on the left.
void CheckEllipsisCut(const core::UString& Text, bool RightToLeft) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(Text, 10);
  ASSERT_EQ(bool(caption->RightToLeft), RightToLeft);
  const int32_t full = HbWidth("DejaVu Sans", Text, 16);
  const int32_t ellipsis = HbWidth("DejaVu Sans", kEllipsis, 16);
  ASSERT_GT(ellipsis, 0);
  ASSERT_EQ(caption->TextElement->GetTextWidth(), full);
  std::vector<int32_t> prefix(Text.size() + 1, 0);
  for (size_t n = 1; n <= Text.size(); ++n) prefix[n] = HbWidth("DejaVu Sans", Text.substr(0, n), 16);
  int32_t checked = 0;
  for (int32_t room = 1; room <= full + 4; ++room) {
    caption->SetSize(room, 30);
    SCOPED_TRACE("room " + std::to_string(room));
    if (room >= full) {
      EXPECT_EQ(caption->DisplayMode, TFrameCaption::dmWhole);
      continue;
    }
    ASSERT_EQ(caption->DisplayMode, TFrameCaption::dmEllipsis);
    if (ellipsis >= room) {
      EXPECT_EQ(caption->TruncatedCount(), 0);
      EXPECT_FALSE(caption->TruncatedElement);
      continue;
    }
    int32_t expected = 0;
    for (int32_t n = int32_t(Text.size()); n > 0; --n)
      if (prefix[size_t(n)] <= room - ellipsis) {
        expected = n;
        break;
      }
    EXPECT_EQ(caption->TruncatedCount(), expected);
    EXPECT_EQ(caption->DrawnTextWidth(), ellipsis + prefix[size_t(expected)]);
    // Natural alignment: left for left-to-right, right for right-to-left text.
    EXPECT_EQ(caption->TextX, RightToLeft ? room - caption->DrawnTextWidth() : 0);
    ++checked;
  }
  EXPECT_GT(checked, int32_t(Text.size()));

  // Drawn: the part and "…" after it, or "…" first for right-to-left text.
  caption->SetSize(full / 2, 30);
  const auto drawn = tree.Paint();
  ASSERT_EQ(drawn.size(), 2u);
  const size_t part = RightToLeft ? 1 : 0, dots = RightToLeft ? 0 : 1;
  EXPECT_EQ(drawn[dots].Text, kEllipsis);
  EXPECT_EQ(drawn[part].Text, Text.substr(0, size_t(caption->TruncatedCount())));
  if (RightToLeft)
    EXPECT_EQ(drawn[part].Position.X, drawn[dots].Position.X + ellipsis);
  else
    EXPECT_EQ(drawn[dots].Position.X, drawn[part].Position.X + prefix[size_t(caption->TruncatedCount())]);

  // Too narrow even for "…": "…" alone.
  caption->SetSize(ellipsis - 1, 30);
  const auto alone = tree.Paint();
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].Text, kEllipsis);
}

TEST(FrameCaption, EllipsisCutAgreesWithHbShapeLeftToRight) {
  CheckEllipsisCut(u"Shortened caption text 0123", false);
}

TEST(FrameCaption, EllipsisCutAgreesWithHbShapeRightToLeft) {
  CheckEllipsisCut(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D8\u05E7\u05E1\u05D8", true);
}

TEST(FrameCaption, WithoutEllipsisTheWholeTextIsDrawn) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(u"A caption much wider than its room", 40);
  EXPECT_EQ(caption->DisplayMode, TFrameCaption::dmEllipsis);
  caption->SetAllowEllipsis(false);
  EXPECT_EQ(caption->DisplayMode, TFrameCaption::dmWhole);
  const auto drawn = tree.Paint();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].Text, u"A caption much wider than its room");
  // No room at all, or no text: nothing.
  caption->SetSize(0, 30);
  EXPECT_EQ(caption->DisplayMode, TFrameCaption::dmNothing);
  caption->SetSize(100, 30);
  caption->SetCaption(u"");
  EXPECT_EQ(caption->DisplayMode, TFrameCaption::dmNothing);
  EXPECT_TRUE(tree.Paint().empty());
}

TEST(FrameCaption, TheSameTextOrTheSameFilteredTextLaysOutOnce) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(u"one", 100);
  const int32_t layouts = caption->LayoutCount();
  caption->SetCaption(u"one");
  EXPECT_EQ(caption->LayoutCount(), layouts);
  caption->TextFilter = [](const core::UString& T) { return T.substr(0, 3); };
  caption->SetCaption(u"two!");
  EXPECT_EQ(caption->Caption, u"two");
  const int32_t after = caption->LayoutCount();
  caption->SetCaption(u"two?");
  EXPECT_EQ(caption->LayoutCount(), after);
}

// Control-based alignment table: natural, centre, left and right, for both
// directions, with the whole text fitting.
TEST(FrameCaption, AlignmentTable) {
  struct TCase {
    uint8_t Alignment;
    bool RightToLeft;
    int32_t Expected;  // 0 left, 1 centre, 2 right
  } cases[] = {
      {TFrameCaption::caNatural, false, 0}, {TFrameCaption::caNatural, true, 2},
      {TFrameCaption::caCenter, false, 1},  {TFrameCaption::caCenter, true, 1},
      {TFrameCaption::caLeft, false, 0},    {TFrameCaption::caLeft, true, 0},
      {TFrameCaption::caRight, false, 2},   {TFrameCaption::caRight, true, 2},
  };
  for (const TCase& c : cases) {
    TTree tree;
    TFrameCaption* caption = tree.Caption(c.RightToLeft ? u"\u05E9\u05DC\u05D5\u05DD" : u"hello", 300);
    caption->SetAlignment(c.Alignment);
    const int32_t w = caption->DrawnTextWidth();
    const int32_t expected[] = {0, (300 - w) / 2, 300 - w};
    EXPECT_EQ(caption->TextX, expected[c.Expected]) << int(c.Alignment) << " " << c.RightToLeft;
  }
}

// An icon child and the text: left of the text for left-to-right text,
// right of it for right-to-left text, Spacing between; at the edges for the
// other sides.
TEST(FrameCaption, IconChildBesideTheText) {
  for (bool rtl : {false, true}) {
    TTree tree;
    TFrameCaption* caption = tree.Caption(rtl ? u"\u05E9\u05DC\u05D5\u05DD" : u"hello", 300, 40);
    caption->SetSpacing(5);
    auto bitmap = raster::TDirectBitmap::TryCreate(16, 16, raster::pfA8R8G8B8);
    TFrameImage* icon = AddImage(caption, raster::CreateImageFromBitmap(bitmap.Detach(), true, u"icon").Detach(), true);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Width, 16);
    const int32_t w = caption->DrawnTextWidth();
    SCOPED_TRACE(rtl);
    // Side 0, natural alignment: the group at the left (or right) edge.
    if (!rtl) {
      EXPECT_EQ(icon->GetPosition().X, 0);
      EXPECT_EQ(caption->TextX, 16 + 5);
    } else {
      EXPECT_EQ(caption->TextX, 300 - (16 + 5 + w));
      EXPECT_EQ(icon->GetPosition().X, caption->TextX + w + 5);
    }
    EXPECT_EQ(icon->GetPosition().Y, (40 - 16) / 2);
    caption->SetChildrenSide(TFrameCaption::csRightEdge);
    EXPECT_EQ(icon->GetPosition().X, 300 - 16);
    caption->SetChildrenSide(TFrameCaption::csLeftEdge);
    EXPECT_EQ(icon->GetPosition().X, 0);
    // The natural width: the children and the whole text, no spacing.
    EXPECT_EQ(caption->GetWidth(), 16 + caption->TextElement->GetTextWidth());
    // A child that changes size moves the text.
    caption->SetChildrenSide(TFrameCaption::csBeforeText);
    caption->SetAlignment(TFrameCaption::caLeft);
    icon->SetSize(24, 16);
    EXPECT_EQ(caption->TextX, rtl ? 0 : 24 + 5);
  }
}

TEST(FrameCaption, InheritsTheParentFontUntilAGroupIsOwned) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(u"text", 200);
  EXPECT_EQ(caption->Font.Name, u"DejaVu Sans");
  EXPECT_EQ(caption->Font.Size, 12);
  caption->SetFontOwn(Font(u"Liberation Serif", 20), fgSize);
  EXPECT_EQ(caption->Font.Size, 20);
  EXPECT_EQ(caption->Font.Name, u"DejaVu Sans");  // still inherited
  EXPECT_EQ(caption->FontInheritMask, fgAll & ~fgSize);
  // The panel's later font changes reach the inherited groups only.
  tree.Panel->SetFont(Font(u"Liberation Sans", 9));
  EXPECT_EQ(caption->Font.Name, u"Liberation Sans");
  EXPECT_EQ(caption->Font.Size, 20);
  EXPECT_EQ(caption->TextElement->Font().Name, u"Liberation Sans");
  caption->SetFontColor(raster::MakeFColor(200, 0, 0));
  EXPECT_EQ(caption->Font.Color.R, 200);
  // Owning the colours makes every other group inherited again: the size
  // follows the panel's next change.
  EXPECT_EQ(caption->FontInheritMask, fgName | fgSize | fgStyle);
  EXPECT_EQ(caption->Font.Size, 20);
  tree.Panel->SetFont(Font(u"Liberation Sans", 10));
  EXPECT_EQ(caption->Font.Size, 10);
  EXPECT_EQ(caption->Font.Color.R, 200);
  // Owning every group: nothing more is followed.
  caption->SetFontOwn(caption->Font, fgAll);
  tree.Panel->SetFont(Font(u"DejaVu Serif", 30));
  EXPECT_EQ(caption->Font.Name, u"Liberation Sans");
}

TEST(FrameCaption, AssignFontFieldsCopiesTheNamedGroups) {
  const text::TFontParams a = Font(u"A", 10), b = text::MakeFontParams(u"B", 11, text::fsBold,
                                                                       raster::MakeFColor(1, 2, 3),
                                                                       raster::MakeFColor(4, 5, 6), false);
  struct TCase {
    uint8_t Mask;
    bool Name, Size, Style, Colors;
  } cases[] = {{0, 0, 0, 0, 0},     {fgName, 1, 0, 0, 0},   {fgSize, 0, 1, 0, 0},
               {fgStyle, 0, 0, 1, 0}, {fgColors, 0, 0, 0, 1}, {fgAll, 1, 1, 1, 1}};
  for (const TCase& c : cases) {
    text::TFontParams f = a;
    EXPECT_EQ(AssignFontFields(f, b, c.Mask), c.Mask != 0);
    EXPECT_EQ(f.Name == b.Name, c.Name);
    EXPECT_EQ(f.Size == b.Size, c.Size);
    EXPECT_EQ(f.Style == b.Style, c.Style);
    EXPECT_EQ(f.Transparent == b.Transparent, c.Colors);
    EXPECT_FALSE(AssignFontFields(f, b, c.Mask));  // nothing left to change
  }
}

TEST(FrameCaption, MouseOnlyWhenNotTransparentAndAPressClicks) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(u"click me", 200);
  int32_t clicks = 0;
  struct TCounter : os::TEventHandler {
    int32_t* Count;
    explicit TCounter(int32_t* C) : Count(C) {}
    void HandleEvent(core::TRefObject*, int32_t, void*) override { ++*Count; }
  };
  core::TRef<TCounter> counter = core::New<TCounter>(&clicks);
  caption->GetEvents()->Add(ceClick, counter.Get());
  const int32_t x = caption->TextX + 2, y = caption->TextY + 2;
  EXPECT_FALSE(caption->ContainsPoint(x, y));
  caption->MouseTransparent = 0;
  EXPECT_TRUE(caption->ContainsPoint(x, y));
  EXPECT_FALSE(caption->ContainsPoint(caption->TextX + caption->DrawnTextWidth() + 1, y));
  auto mouse = core::New<TMouseEx>();
  mouse->Kind = 1;
  mouse->Button = 1;
  caption->MouseEvent(mouse.Get());
  EXPECT_EQ(clicks, 1);
  mouse->Button = 4;
  caption->MouseEvent(mouse.Get());
  mouse->Button = 1;
  mouse->Captured = 1;
  caption->MouseEvent(mouse.Get());
  EXPECT_EQ(clicks, 1);
  caption->GetEvents()->RemoveHandler(counter.Get());
}

TEST(FrameCaption, NaturalHeightAndNoFrame) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(u"Height", 200, 100);
  const text::TFontMetrics m = caption->GetFontMetrics();
  EXPECT_GT(m.Height, 0);
  EXPECT_EQ(caption->GetHeight(), m.Height);
  EXPECT_EQ(caption->TextY, (100 - m.Height) / 2);
  EXPECT_EQ(caption->Baseline, caption->TextY + m.Ascent);
}

// A child with a baseline shares the block's baseline; one without is
// centred in the band of the tallest.
TEST(FrameCaption, ChildrenWithABaselineShareTheBlocksBaseline) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(u"", 300, 60);
  TFrameControl* low = core::Create<TFrameControl>(caption->CreateChildFrame());
  low->Baseline = 10;
  low->SetSize(20, 14);
  TFrameControl* high = core::Create<TFrameControl>(caption->CreateChildFrame());
  high->Baseline = 16;
  high->SetSize(20, 18);
  TFrameControl* plain = core::Create<TFrameControl>(caption->CreateChildFrame());
  plain->SetSize(20, 30);
  // Ascent 16, descent max(4, 2) = 6: a block of 22 in a band of 30.
  const int32_t blockTop = (60 - 30) / 2, baseline = blockTop + 16;
  EXPECT_EQ(low->GetPosition().Y, baseline - 10);
  EXPECT_EQ(high->GetPosition().Y, baseline - 16);
  EXPECT_EQ(plain->GetPosition().Y, (60 - 30) / 2);
  EXPECT_EQ(low->GetPosition().X, 0);
  EXPECT_EQ(high->GetPosition().X, 20);
  EXPECT_EQ(plain->GetPosition().X, 40);
  // A hidden child takes no room.
  high->SetVisible(false);
  EXPECT_EQ(plain->GetPosition().X, 20);
  EXPECT_EQ(caption->GetWidth(), 40);
}

// A handler of a child's move that hides or frees a sibling while the
// caption places its children: the caption lays out again from the start,
// so the children left do not overlap and keep the group centred.
TEST(FrameCaption, AChildHiddenOrFreedWhileTheChildrenArePlaced) {
  struct TOnMove : os::TEventHandler {
    std::function<void()> Action;
    void HandleEvent(core::TRefObject*, int32_t, void*) override {
      if (auto action = std::exchange(Action, nullptr)) action();
    }
  };
  for (bool freeIt : {false, true}) {
    SCOPED_TRACE(freeIt ? "freed" : "hidden");
    THandlerScope scope;  // as every entry point of a form
    TTree tree;
    TFrameCaption* caption = tree.Caption(u"text", 200);
    caption->SetAlignment(TFrameCaption::caCenter);
    TFrameControl* first = core::Create<TFrameControl>(caption->CreateChildFrame());
    first->SetSize(20, 10);
    TFrameControl* middle = core::Create<TFrameControl>(caption->CreateChildFrame());
    middle->SetSize(30, 10);
    TFrameControl* last = core::Create<TFrameControl>(caption->CreateChildFrame());
    last->SetSize(40, 10);
    core::TRef<TOnMove> onMove = core::New<TOnMove>();
    onMove->Action = [&] {
      if (freeIt)
        middle->Free();
      else
        middle->SetVisible(false);
    };
    first->GetEvents()->Add(ceMoved, onMove.Get());
    caption->SetSize(180, 30);  // the group moves: the first child's move runs the handler
    EXPECT_FALSE(onMove->Action);
    const int32_t x = (180 - (20 + 40 + caption->DrawnTextWidth())) / 2;
    EXPECT_EQ(first->GetPosition().X, x);
    EXPECT_EQ(last->GetPosition().X, x + 20);
    EXPECT_EQ(caption->TextX, x + 60);
    first->GetEvents()->RemoveHandler(onMove.Get());
  }
}

// Values out of their ranges give a layout, not a crash or an overflow.
TEST(FrameCaption, HostileSettingsLayOutSafely) {
  struct TCase {
    int32_t Spacing, Width;
    uint8_t Alignment, Side;
  } cases[] = {{INT32_MAX, 100, 0, 0}, {INT32_MIN, 100, 1, 1}, {5, INT32_MAX, 3, 2},
               {-7, 50, 200, 99},      {0, 1, 2, 0},           {INT32_MAX, INT32_MAX, 1, 2}};
  for (bool rtl : {false, true})
    for (const TCase& c : cases) {
      TTree tree;
      TFrameCaption* caption = tree.Caption(rtl ? u"שלום עולם" : u"some text", 10);
      auto bitmap = raster::TDirectBitmap::TryCreate(16, 16, raster::pfA8R8G8B8);
      AddImage(caption, raster::CreateImageFromBitmap(bitmap.Detach(), true, u"icon").Detach(), true);
      caption->SetSpacing(c.Spacing);
      caption->SetAlignment(c.Alignment);
      caption->SetChildrenSide(c.Side);
      caption->SetSize(c.Width, 30);
      EXPECT_GE(caption->DrawnTextWidth(), 0);
      tree.Paint();
    }
}

// Random texts (Latin, Hebrew, mixed) in random rooms: what is drawn always
// lies inside the caption, the part before "…" fits and one more character
// would not.
TEST(FrameCaption, RandomTextsStayInsideTheirRoom) {
  TTree tree;
  TFrameCaption* caption = tree.Caption(u"", 10);
  std::mt19937 random(124);
  const char16_t pieces[][8] = {u"ab", u"W", u" ", u"של", u"12", u"ו", u"x.y", u"…"};
  for (int round = 0; round < 300; ++round) {
    core::UString text;
    for (int n = int(random() % 12); n >= 0; --n) text += pieces[random() % 8];
    caption->SetCaption(text);
    const int32_t room = int32_t(random() % 160);
    caption->SetSize(room, 24);
    SCOPED_TRACE(core::UTF16ToUTF8(text) + " in " + std::to_string(room));
    if (caption->DisplayMode == TFrameCaption::dmNothing) continue;
    EXPECT_GE(caption->TextX, 0);
    EXPECT_LE(caption->TextX + caption->DrawnTextWidth(), room);
    if (caption->DisplayMode != TFrameCaption::dmEllipsis || !caption->TruncatedElement) continue;
    const int32_t n = caption->TruncatedCount(), rest = room - caption->EllipsisElement->GetTextWidth();
    EXPECT_LE(caption->TextElement->MeasureRange(1, n), rest);
    EXPECT_GT(caption->TextElement->MeasureRange(1, n + 1), rest);
  }
}

// The part before "…" ends on a whole character in every room: never
// between the halves of a surrogate pair nor inside a cluster that the text
// element draws as one glyph (here the ligature "fi"); it is the longest
// such part that fits.
TEST(FrameCaption, TheCutBeforeTheEllipsisKeepsCharactersWhole) {
  // An "i" after an "f" continues a ligature.
  auto ligated = [](const core::UString& Text, size_t At) {
    return At >= 1 && Text[At] == u'i' && Text[At - 1] == u'f';
  };
  // Elements that draw "fi" as one glyph.
  struct TClusterElement : fixture::TCountingTextElement {
    using TCountingTextElement::TCountingTextElement;
    bool IsClusterContinuation(int32_t Index) override {
      return Index >= 2 && Index <= Count() && Text()[size_t(Index) - 1] == u'i' && Text()[size_t(Index) - 2] == u'f';
    }
    core::TRef<text::TTextElement> CreatePart(int32_t Start, int32_t Count) override {
      return core::New<TClusterElement>(Text(), Start, Count, Font(), Direction(), &Unused);
    }
    int64_t Unused = 0;
  };
  struct TClusterDevice : TTextDevice {
    core::TRef<text::TTextElement> CreateTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                                     const text::TFontParams& Font, int32_t Direction) override {
      return core::New<TClusterElement>(Text, Start, Count, Font, Direction, &UnitsMeasured);
    }
  };
  core::TRef<TClusterDevice> device = core::New<TClusterDevice>();
  TFrameControl* root = core::Create<TFrameControl>(device->CreateRootFrame().Detach());
  TFramePanel* panel = NewPanel(root->CreateChildFrame(), u"panel");
  panel->SetFont(Font(u"DejaVu Sans"));
  core::UString text;
  for (int i = 0; i < 12; ++i) text += u"\U0001F600fi";
  TFrameCaption* caption = NewCaption(panel->CreateChildFrame(), u"caption");
  caption->SetCaption(text);
  // Whole characters end before a unit that is neither a low surrogate nor a ligature's "i".
  auto whole = [&](int32_t N) {
    return N == int32_t(text.size()) || (!core::IsLowSurrogate(text[size_t(N)]) && !ligated(text, size_t(N)));
  };
  int32_t cuts = 0;
  for (int32_t room = 1; room < caption->TextElement->GetTextWidth(); ++room) {
    caption->SetSize(room, 30);
    if (!caption->TruncatedElement) continue;
    ++cuts;
    const int32_t n = caption->TruncatedCount(), rest = room - caption->EllipsisElement->GetTextWidth();
    SCOPED_TRACE("room " + std::to_string(room) + ", " + std::to_string(n) + " units");
    EXPECT_TRUE(whole(n));
    EXPECT_LE(caption->TextElement->MeasureRange(1, n), rest);
    int32_t next = n + 1;
    while (!whole(next)) ++next;
    EXPECT_GT(caption->TextElement->MeasureRange(1, next), rest);
  }
  EXPECT_GT(cuts, 20);
  THandlerScope scope;
  root->Free();
}

// A long text in a narrow room is cut after a few measurements, not one
// per character dropped (each of which measures the whole remaining part):
// the units measured stay within a small multiple of the text's length.
TEST(FrameCaption, ALongTextInANarrowRoomIsCutFast) {
  TTree tree;
  core::UString text;
  for (int i = 0; i < 120; ++i) text += u"/a/long/path/name";
  TFrameCaption* caption = tree.Caption(text, 0);
  ASSERT_EQ(caption->DisplayMode, TFrameCaption::dmNothing);
  tree.Device->UnitsMeasured = 0;
  caption->SetSize(100, 30);
  EXPECT_LT(tree.Device->UnitsMeasured, 16 * int64_t(text.size()));
  ASSERT_EQ(caption->DisplayMode, TFrameCaption::dmEllipsis);
  const int32_t n = caption->TruncatedCount();
  EXPECT_GT(n, 3);
  const int32_t room = 100 - caption->EllipsisElement->GetTextWidth();
  EXPECT_LE(caption->TextElement->MeasureRange(1, n), room);
  EXPECT_GT(caption->TextElement->MeasureRange(1, n + 1), room);
}

}  // namespace
}  // namespace gui
