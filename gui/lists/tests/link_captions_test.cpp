// Link captions (the look a hovered, coloured, switched-off or disabled link
// takes) and path captions (the folder in the caption, the separator and the
// last element in its "fn" child).
#include "gui/lists/link_captions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ref_object.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_panel.h"
#include "gui/core/tests/control_fixture.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace link_captions_test {
namespace {

using gui::fixture::TTextDevice;

text::TFontParams PanelFont() {
  return text::MakeFontParams(u"DejaVu Sans", 12, text::fsBold, raster::MakeFColor(10, 20, 30),
                              raster::MakeFColor(255, 255, 255), true);
}

bool SameColor(raster::TFColor A, raster::TFColor B) { return A.R == B.R && A.G == B.G && A.B == B.B; }

struct TTree {
  core::TRef<TTextDevice> Device = core::New<TTextDevice>();
  gui::TFrameControl* Root = nullptr;
  gui::TFramePanel* Panel = nullptr;

  TTree() {
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(600, 100);
    Panel = gui::NewPanel(Root->CreateChildFrame(), u"panel");
    Panel->SetFont(PanelFont());
    Panel->SetSize(600, 100);
  }
  ~TTree() {
    gui::THandlerScope scope;
    Root->Free();
  }
  gui::TFrameCaption* Caption(const core::UString& Text) {
    gui::TFrameCaption* c = gui::NewCaption(Panel->CreateChildFrame(), u"caption");
    c->SetCaption(Text);
    c->SetSize(300, 24);
    return c;
  }
};

// A move of the mouse to (X, Y) of the caption, as the frame tree delivers it.
void MoveMouse(gui::TFrameCaption* Caption, int32_t X, int32_t Y) {
  core::TRef<gui::TMouseEx> mouse = core::New<gui::TMouseEx>();
  mouse->Kind = 0;
  mouse->Pos = {X, Y};
  Caption->MouseEvent(mouse.Get());
}

TEST(LinkCaption, OneHelperPerCaptionAndTheCaptionTakesTheMouse) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"Open the folder");
  ASSERT_TRUE(caption->MouseTransparent);
  EXPECT_EQ(GetHyperlinkHelper(nullptr), nullptr);
  THyperlinkHelper* helper = GetHyperlinkHelper(caption);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(GetHyperlinkHelper(caption), helper);
  EXPECT_EQ(caption->FindTag<THyperlinkHelper>(), helper);
  EXPECT_FALSE(caption->MouseTransparent);
  EXPECT_FALSE(helper->Colored || helper->Disabled || helper->PassThrough || helper->Hot);
  // The plain look: the caption's own font, no longer following the panel.
  EXPECT_EQ(caption->FontInheritMask, 0);
  EXPECT_TRUE(SameColor(caption->Font.Color, raster::MakeFColor(10, 20, 30)));
  EXPECT_EQ(caption->Font.Style, text::fsBold);
}

TEST(LinkCaption, HoverUnderlinesInTheLinkColourLeavingRestores) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"Open the folder");
  THyperlinkHelper* helper = GetHyperlinkHelper(caption);
  ASSERT_EQ(caption->DisplayMode, gui::TFrameCaption::dmWhole);
  const raster::TFColor link = raster::ColorToFColor(StylesLinkColor(caption->GetControlStyles()));
  EXPECT_TRUE(SameColor(helper->LinkColor, link));

  MoveMouse(caption, caption->TextX + 2, caption->TextY + 2);
  EXPECT_TRUE(helper->Hot);
  EXPECT_EQ(caption->Font.Style, text::fsUnderline);  // underline alone: bold dropped
  EXPECT_TRUE(SameColor(caption->Font.Color, link));
  // Beside the text is off the link.
  MoveMouse(caption, caption->TextX + caption->DrawnTextWidth() + 5, caption->TextY + 2);
  EXPECT_FALSE(helper->Hot);
  EXPECT_EQ(caption->Font.Style, text::fsBold);
  MoveMouse(caption, caption->TextX + 2, caption->TextY + 2);
  ASSERT_TRUE(helper->Hot);
  caption->MouseLeave();
  EXPECT_FALSE(helper->Hot);
  EXPECT_EQ(caption->Font.Style, text::fsBold);
  EXPECT_TRUE(SameColor(caption->Font.Color, raster::MakeFColor(10, 20, 30)));
}

TEST(LinkCaption, ColouredShowsTheLinkColourWithoutUnderline) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"Player");
  THyperlinkHelper* helper = GetHyperlinkHelper(caption);
  helper->SetColor(true, 0xFF112233);
  helper->SetColored(true);
  EXPECT_TRUE(SameColor(caption->Font.Color, raster::MakeFColor(0x11, 0x22, 0x33)));
  EXPECT_EQ(caption->Font.Style, text::fsBold);
  helper->SetColored(false);
  helper->SetColor(false, 0xFF445566);
  EXPECT_TRUE(SameColor(caption->Font.Color, raster::MakeFColor(0x44, 0x55, 0x66)));
}

TEST(LinkCaption, DisabledCaptionShowsTheShadowColourWhateverHotAndColouredSay) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"Player");
  THyperlinkHelper* helper = GetHyperlinkHelper(caption);
  const raster::TFColor shadow = raster::ColorToFColor(caption->GetControlStyles()->Shadow3D);
  helper->SetColor(true, 0xFF112233);
  helper->SetColored(true);
  helper->SetHot(true);
  tree.Panel->SetEnabled(false);  // reaches the caption through its enabled-changed event
  EXPECT_TRUE(SameColor(caption->Font.Color, shadow));
  EXPECT_EQ(caption->Font.Style, text::fsBold);
  tree.Panel->SetEnabled(true);
  EXPECT_TRUE(SameColor(caption->Font.Color, raster::MakeFColor(0x11, 0x22, 0x33)));
  EXPECT_EQ(caption->Font.Style, text::fsUnderline);
}

TEST(LinkCaption, SwitchedOffLinkIgnoresHoverAndMayPassTheMouseThrough) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"Label");
  THyperlinkHelper* helper = GetHyperlinkHelper(caption);
  helper->SetDisabled(true);
  MoveMouse(caption, caption->TextX + 2, caption->TextY + 2);
  EXPECT_FALSE(helper->Hot);
  EXPECT_FALSE(caption->MouseTransparent);  // off, but still taking the mouse
  helper->SetPassThrough(true);             // applied at once while off
  EXPECT_TRUE(caption->MouseTransparent);
  helper->SetPassThrough(false);  // takes effect at the next switch
  EXPECT_TRUE(caption->MouseTransparent);
  helper->SetDisabled(false);
  EXPECT_FALSE(caption->MouseTransparent);
  helper->SetPassThrough(true);
  EXPECT_FALSE(caption->MouseTransparent);  // a link that is on takes the mouse
  helper->SetDisabled(true);
  EXPECT_TRUE(caption->MouseTransparent);
  // Switched off while hot: the look stays until the link is on again.
  helper->SetDisabled(false);
  MoveMouse(caption, caption->TextX + 2, caption->TextY + 2);
  ASSERT_TRUE(helper->Hot);
  helper->SetDisabled(true);
  caption->MouseLeave();
  EXPECT_TRUE(helper->Hot);
  EXPECT_EQ(caption->Font.Style, text::fsUnderline);
}

TEST(LinkCaption, HelperEndsWithItsCaption) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"Label");
  core::TRef<THyperlinkHelper> helper(GetHyperlinkHelper(caption));
  {
    gui::THandlerScope scope;
    caption->Free();
  }
  EXPECT_EQ(helper->Caption, nullptr);
  helper->SetHot(true);  // nothing to change any more
  helper->SetDisabled(true);
  helper->SetPassThrough(true);
}

TEST(PathCaption, FolderInTheCaptionLastElementInTheChild) {
  struct TCase {
    const char16_t* Path;
    const char16_t* Folder;
    const char16_t* Child;  // nullptr: no child
  };
  const TCase cases[] = {
      {u"/a/b/c.txt", u"/a/b", u"/c.txt"},
      {u"c.txt", u"c.txt", nullptr},  // the earlier child is freed
      {u"/a/b/", u"/a", u"/b"},
      {u"C:\\a\\b\\c.txt", u"C:\\a\\b", u"\\c.txt"},
      {u"\\a\\b\\", u"\\a", u"\\b"},
      {u"/a\\b/c d.txt", u"/a\\b", u"/c d.txt"},
      {u"", u"", nullptr},
      {u"/c.txt", u"", u"/c.txt"},
      // A lone separator is its last character: nothing follows it.
      {u"/", u"/", nullptr},
      {u"\\", u"\\", nullptr},
      {u"a/", u"a/", nullptr},
      // A trailing separator goes, as for "/a/b/".
      {u"//", u"", u"/"},
      {u"\\\\", u"", u"\\"},
  };
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Path, c.Path + std::char_traits<char16_t>::length(c.Path)));
    gui::TFrameCaption* child = SetPathCaption(caption, c.Path);
    EXPECT_EQ(caption->Caption, c.Folder);
    EXPECT_EQ(GetFileNameCaption(caption, false), child);
    if (!c.Child) {
      EXPECT_EQ(child, nullptr);
      EXPECT_EQ(caption->ChildCount, 0);
      continue;
    }
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Caption, c.Child);
    EXPECT_EQ(child->GetName(), u"fn");
    EXPECT_NE(dynamic_cast<TCaption2*>(child), nullptr);
    EXPECT_EQ(caption->ChildCount, 1);
    EXPECT_EQ(child->Height, caption->Height);
    EXPECT_EQ(child->Width, child->GetWidth());
    EXPECT_EQ(caption->ChildrenSide, gui::TFrameCaption::csRightEdge);
    EXPECT_TRUE(caption->Frame->GetClipped());
  }
}

// A 64 kB path: the folder is cut with "…" in the caption's room, the name
// stays whole beside it, and showing it again costs the same.
TEST(PathCaption, AHugePathKeepsItsNameWhole) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"");
  core::UString path;
  while (path.size() < 65536) path += u"/folder.one";
  path += u"/name.txt";
  for (int32_t pass = 0; pass < 2; ++pass) {
    gui::TFrameCaption* child = SetPathCaption(caption, path);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Caption, u"/name.txt");
    EXPECT_EQ(caption->Caption, path.substr(0, path.size() - 9));
    EXPECT_EQ(caption->DisplayMode, gui::TFrameCaption::dmEllipsis);
    EXPECT_EQ(child->GetPosition().X, caption->Width - child->Width);
  }
}

TEST(PathCaption, ChildKeepsTheCaptionsHeight) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"");
  gui::TFrameCaption* child = SetPathCaption(caption, u"/music/tracks/song.mp3");
  ASSERT_NE(child, nullptr);
  caption->SetSize(200, 40);
  EXPECT_EQ(child->Height, 40);
  // The name stays whole at the right edge; the folder gets the rest.
  EXPECT_EQ(child->GetPosition().X, 200 - child->Width);
  caption->SetSize(child->Width + 10, 18);
  EXPECT_EQ(child->Height, 18);
  EXPECT_EQ(caption->DisplayMode, gui::TFrameCaption::dmEllipsis);
  EXPECT_EQ(GetFileNameCaption(nullptr, true), nullptr);
  EXPECT_EQ(SetPathCaption(nullptr, u"/a/b"), nullptr);
}

TEST(PathCaption, FileNameChildIsFoundNotMadeWithoutCreate) {
  TTree tree;
  gui::TFrameCaption* caption = tree.Caption(u"x");
  EXPECT_EQ(GetFileNameCaption(caption, false), nullptr);
  gui::TFrameCaption* made = GetFileNameCaption(caption, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(GetFileNameCaption(caption, true), made);
  EXPECT_EQ(caption->ChildCount, 1);
}

}  // namespace
}  // namespace link_captions_test
}  // namespace lists
