// The group panel on a control tree without a window, painted into a memory
// drawer: where its line lies at three display scales, with and without a
// title text, its fill and what a colour change repaints; and its built-in
// icons against ImageMagick's decoding of the same files.
#include "gui/controls/group_panel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "gui/core/tests/control_fixture.h"
#include "tests/support/test_paths.h"

namespace controls {
namespace {

using gui::fixture::TPaintingCanvas;
using gui::fixture::TTextDevice;

constexpr int32_t kWidth = 200, kHeight = 80;
constexpr uint32_t kLine = 0xD5DFE5;  // RGB 213, 223, 229

class GroupPanelTree {
 public:
  explicit GroupPanelTree(float PixelsPerInch) : Device(core::New<TTextDevice>(PixelsPerInch)) {
    // The style set is made once for the process at the first device's
    // density: this tree's density needs a new one.
    gui::ReleaseSharedControlStyles();
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(kWidth, kHeight);
    Panel = CreateFrameGroupPanel(Root);
    Panel->SetBoundsRect({0, 0, kWidth, kHeight});
  }
  ~GroupPanelTree() {
    {
      gui::THandlerScope scope;
      core::Free(Root);
    }
    gui::ReleaseSharedControlStyles();
  }
  void Paint() {
    Canvas.Drawer->FillRect({0, 0, kWidth, kHeight}, 0xFF000000);
    Root->Invalidate();
    Panel->Invalidate();
    Canvas.Texts.clear();
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &Canvas, kWidth, kHeight);
  }
  uint32_t Pixel(int32_t X, int32_t Y) const {
    const raster::TFColor c = Canvas.Drawer->DIB()->ScanLines24(Y)[X];
    return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  }
  // The rows that hold a pixel of the line's colour.
  std::vector<int32_t> LineRows() const {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        if (Pixel(x, y) == kLine) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  // The first and one past the last x of the line's colour in row Y, which
  // must be one run.
  std::pair<int32_t, int32_t> LineSpan(int32_t Y) const {
    int32_t first = -1, end = -1;
    for (int32_t x = 0; x < kWidth; ++x) {
      const bool on = Pixel(x, Y) == kLine;
      if (on && first < 0) first = x;
      if (on) {
        EXPECT_TRUE(end < 0 || end == x) << "a gap before " << x;
        end = x + 1;
      }
    }
    return {first, end};
  }

  core::TRef<TTextDevice> Device;
  gui::TFrameControl* Root = nullptr;
  TFrameGroupPanel* Panel = nullptr;
  TPaintingCanvas Canvas{kWidth, kHeight};
};

struct TScaleCase {
  float PixelsPerInch;
  int32_t Indent;  // 13 x the factor, truncated
};

class GroupPanelAtScale : public ::testing::TestWithParam<TScaleCase> {};

TEST_P(GroupPanelAtScale, WithAnEmptyTitleTheLineSpansTheWidthLessTheIndents) {
  const TScaleCase c = GetParam();
  GroupPanelTree tree(c.PixelsPerInch);
  EXPECT_EQ(tree.Panel->ScaledIndent(), c.Indent);
  ASSERT_NE(tree.Panel->TitleCaption, nullptr);
  gui::TFrameCaption* title = tree.Panel->TitleCaption;
  EXPECT_EQ(title->GetPosition(), (core::TPoint{c.Indent, 0}));
  EXPECT_EQ(title->Width, kWidth - 2 * c.Indent);
  EXPECT_EQ(title->Height, tree.Panel->GetCaptionHeight());
  EXPECT_GT(tree.Panel->GetCaptionHeight(), 0);
  tree.Paint();
  const int32_t y = tree.Panel->GetCaptionHeight() / 2 + 1;
  EXPECT_EQ(tree.LineRows(), std::vector<int32_t>{y});
  EXPECT_EQ(tree.LineSpan(y), (std::pair<int32_t, int32_t>{c.Indent, kWidth - c.Indent}));
  EXPECT_EQ(tree.Pixel(c.Indent - 1, y), 0u);
  EXPECT_EQ(tree.Pixel(kWidth - c.Indent, y), 0u);
}

TEST_P(GroupPanelAtScale, WithATitleTheLineStartsAfterTheText) {
  const TScaleCase c = GetParam();
  GroupPanelTree tree(c.PixelsPerInch);
  tree.Panel->SetCaption(u"Output");
  const int32_t textWidth = tree.Panel->TitleCaption->GetWidth();
  ASSERT_GT(textWidth, 0);
  tree.Paint();
  ASSERT_EQ(tree.Canvas.Texts.size(), 1u);
  EXPECT_EQ(tree.Canvas.Texts[0].Text, u"Output");
  const int32_t y = tree.Panel->GetCaptionHeight() / 2 + 1;
  EXPECT_EQ(tree.LineRows(), std::vector<int32_t>{y});
  EXPECT_EQ(tree.LineSpan(y), (std::pair<int32_t, int32_t>{2 * c.Indent + textWidth, kWidth - c.Indent}));
}

INSTANTIATE_TEST_SUITE_P(Scales, GroupPanelAtScale,
                         ::testing::Values(TScaleCase{96, 13}, TScaleCase{120, 16}, TScaleCase{144, 19}),
                         [](const ::testing::TestParamInfo<TScaleCase>& Info) {
                           return "Dpi" + std::to_string(int(Info.param.PixelsPerInch));
                         });

TEST(GroupPanel, ATitleWiderThanThePanelLeavesNoLine) {
  GroupPanelTree tree(96);
  tree.Panel->SetCaption(u"A title far too long for the little room that the panel has");
  EXPECT_GT(tree.Panel->TitleCaption->GetWidth(), kWidth);
  tree.Paint();
  EXPECT_TRUE(tree.LineRows().empty());
}

TEST(GroupPanel, TheTitleFollowsResizesAndTheIndent) {
  GroupPanelTree tree(96);
  tree.Panel->SetSize(150, 40);
  EXPECT_EQ(tree.Panel->TitleCaption->Width, 150 - 26);
  tree.Panel->SetIndent(20);
  EXPECT_EQ(tree.Panel->TitleCaption->GetPosition(), (core::TPoint{20, 0}));
  EXPECT_EQ(tree.Panel->TitleCaption->Width, 110);
  tree.Panel->SetIndent(200);  // indents wider than the panel: an empty title
  EXPECT_EQ(tree.Panel->TitleCaption->Width, 0);
}

TEST(GroupPanel, TheFillCoversThePanelUnderTheLine) {
  GroupPanelTree tree(96);
  tree.Panel->SetColor(0xFF204080);
  EXPECT_EQ(tree.Panel->GetColor(), 0xFF204080u);
  tree.Paint();
  const int32_t y = tree.Panel->GetCaptionHeight() / 2 + 1;
  EXPECT_EQ(tree.Pixel(0, 0), 0x204080u);
  EXPECT_EQ(tree.Pixel(kWidth - 1, kHeight - 1), 0x204080u);
  EXPECT_EQ(tree.Pixel(5, y), 0x204080u);
  EXPECT_EQ(tree.Pixel(13, y), kLine);
}

// What SetColor from one colour to another marks for repainting, counted as
// the requests for a paint pass the device receives.
TEST(GroupPanel, AColourChangeRepaintsOnlyWhenEitherColourShows) {
  struct TCase {
    uint32_t From, To;
    int32_t Requests;
  };
  const TCase cases[] = {
      {0x00000000, 0x00000000, 0}, {0x00000000, 0x00FF8000, 0}, {0x00FF8000, 0x00000000, 0},
      {0x00000000, 0x80FF0000, 1}, {0x80FF0000, 0x00000000, 1}, {0xFF102030, 0xFF102031, 1},
      {0xFF102030, 0xFF102030, 0}, {0x01000000, 0x00000000, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " -> " + std::to_string(c.To));
    GroupPanelTree tree(96);
    tree.Panel->FillColor = c.From;
    tree.Paint();  // clears every mark
    tree.Device->Clear();
    tree.Panel->SetColor(c.To);
    EXPECT_EQ(tree.Device->PassRequests, c.Requests);
    EXPECT_EQ(bool(tree.Panel->Frame->Flags & gui::TDrawFrame::ffInvalid), c.Requests > 0);
    EXPECT_EQ(tree.Panel->GetColor(), c.To);
  }
}

TEST(GroupPanel, TheTitleFontIsTheTitlesOwn) {
  GroupPanelTree tree(96);
  text::TFontParams font;
  tree.Panel->GetCaptionFont(font);
  const int32_t before = tree.Panel->GetCaptionHeight();
  font.Size = font.Size * 2;
  tree.Panel->SetCaptionFont(font);
  text::TFontParams back;
  tree.Panel->GetCaptionFont(back);
  EXPECT_EQ(back.Size, font.Size);
  EXPECT_EQ(tree.Panel->TitleCaption->FontInheritMask, 0);
  EXPECT_GT(tree.Panel->GetCaptionHeight(), before);
  // Without a title, the style set's font.
  tree.Panel->TitleCaption->Free();
  EXPECT_EQ(tree.Panel->TitleCaption, nullptr);
  EXPECT_EQ(tree.Panel->GetCaptionHeight(), 0);
  tree.Panel->GetCaptionFont(back);
  EXPECT_EQ(back.Size, tree.Panel->GetControlStyles()->DefaultFont.Size);
  // A caption set again makes a new title.
  tree.Panel->SetCaption(u"Again");
  ASSERT_NE(tree.Panel->TitleCaption, nullptr);
  EXPECT_EQ(tree.Panel->TitleCaption->Caption, u"Again");
}

TEST(GroupPanel, ThePanelIsHitOnlyWhenAskedTo) {
  GroupPanelTree tree(96);
  EXPECT_FALSE(tree.Panel->ContainsPoint(10, 10));
  core::TPoint local;
  gui::TFrameControl* hit = nullptr;
  ASSERT_TRUE(gui::ControlAtPoint(tree.Root, 10, 30, local, hit));
  EXPECT_EQ(hit, tree.Root);
  tree.Panel->HitTestOn = 1;
  EXPECT_TRUE(tree.Panel->ContainsPoint(10, 30));
  EXPECT_FALSE(tree.Panel->ContainsPoint(kWidth, 30));
  EXPECT_EQ(CreateFrameGroupPanel(nullptr), nullptr);
}

// The icons are decoded once; each matches ImageMagick's decoding of the
// PNG file it was made from, pixel for pixel (straight alpha, RGBA).
TEST(GroupPanelIcons, DecodedOnceAndAsImageMagickDecodesTheirFiles) {
  const char* files[GroupPanelIconCount] = {"group_icon_record.png", "group_icon_stop.png",
                                            "group_icon_play.png"};
  for (int32_t i = 0; i < GroupPanelIconCount; ++i) {
    SCOPED_TRACE(files[i]);
    raster::TImage* icon = GroupPanelIcon(i);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(GroupPanelIcon(i), icon);
    raster::TDirectBitmap* bitmap = icon->GetDirectBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->PixelFormat(), raster::pfA8R8G8B8.Get());
    ASSERT_EQ(bitmap->Width(), 24);
    ASSERT_EQ(bitmap->Height(), 24);
    const std::string path = test_support::SourceDir() + "/gui/controls/resources/" + files[i];
    const core::test_support::TCommandResult r =
        core::test_support::RunCommand("convert " + path + " -depth 8 rgba:-");
    ASSERT_EQ(r.Output.size(), 24u * 24u * 4u);
    int32_t shown = 0;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 24; ++x) {
        const uint8_t* want = reinterpret_cast<const uint8_t*>(r.Output.data()) + (y * 24 + x) * 4;
        const uint32_t got = bitmap->Lines32(y)[x];
        const uint32_t alpha = got >> 24;
        ASSERT_EQ(alpha, want[3]) << x << "," << y;
        if (!alpha) continue;
        ++shown;
        ASSERT_EQ((got >> 16) & 0xFF, want[0]) << x << "," << y;
        ASSERT_EQ((got >> 8) & 0xFF, want[1]) << x << "," << y;
        ASSERT_EQ(got & 0xFF, want[2]) << x << "," << y;
      }
    EXPECT_GT(shown, 24 * 24 / 5);  // a shape, not an empty square
  }
  EXPECT_EQ(GroupPanelIcon(-1), nullptr);
  EXPECT_EQ(GroupPanelIcon(GroupPanelIconCount), nullptr);
  // Released, they are decoded again on the next request.
  ReleaseGroupPanelIcons();
  EXPECT_NE(GroupPanelIcon(giPlay), nullptr);
}

// The committed pictures are what their script draws now: a shape changed in
// the script without running it again shows here.
TEST(GroupPanelIcons, TheFilesAreWhatTheirScriptDraws) {
  const std::string folder = test_support::SourceDir() + "/gui/controls/resources";
  const std::string out = ::testing::TempDir() + "group_panel_icons";
  const core::test_support::TCommandResult r = core::test_support::RunCommand(
      "mkdir -p " + out + " && python3 " + folder + "/make_group_panel_icons.py " + out);
  ASSERT_TRUE(r.Ok);
  for (const char* name : {"group_icon_record.png", "group_icon_stop.png", "group_icon_play.png"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> committed = core::test_support::ReadFileBytes(folder + "/" + name);
    EXPECT_FALSE(committed.empty());
    EXPECT_EQ(core::test_support::ReadFileBytes(out + "/" + name), committed);
  }
}

// What the exit check below compares: the classes of the icons and of their
// pixels, and how many of each were alive before the icons were decoded.
std::vector<std::pair<std::string, size_t>> g_ClassesBefore;

// Registered before the icons are decoded, so it runs after their release
// (exit handlers run newest first): exit 0 when no icon object is left.
void CheckNoIconLeft() {
  int alive = 0;
  for (const auto& [name, before] : g_ClassesBefore)
    if (core::LiveInstanceCountOf(name) > before) {
      std::fprintf(stderr, "%s alive\n", name.c_str());
      alive = 1;
    }
  std::fflush(stderr);
  std::_Exit(alive);
}

// In the death test's own process: the icons decoded after the check was
// registered, then the process's normal end.
[[noreturn]] void DecodeIconsAndExit() {
  for (const char* name : {"TImage", "TDirectBitmap"})
    g_ClassesBefore.push_back({name, core::LiveInstanceCountOf(name)});
  std::atexit(&CheckNoIconLeft);
  for (int32_t i = 0; i < GroupPanelIconCount; ++i)
    if (!GroupPanelIcon(i) || !GroupPanelIcon(i)->GetDirectBitmap()) std::_Exit(3);
  std::exit(0);
}

// At the process's end the icons go before whatever was started ahead of
// them (the image units they were decoded with among them).
TEST(GroupPanelIconsDeathTest, TheIconsAreReleasedAtExitBeforeWhatStartedEarlier) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DecodeIconsAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace controls
