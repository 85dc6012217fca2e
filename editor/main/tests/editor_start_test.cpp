// The editor's start without a window system: the main form, its frame and
// minimum size, and the text-rendering hook.
#include "editor/main/editor_start.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/raster/raster_units.h"
#include "gui/core/screen.h"
#include "gui/core/text_image_hook.h"
#include "platform/window/monitors.h"
#include "project/xyl_project.h"
#include "text/font_utils.h"
#include "text/text_element.h"
#include "text/vector_text.h"

namespace editor {
namespace {

// Applies every change itself: forms without a window.
class TApplyingController : public gui::TFormController {
 public:
  explicit TApplyingController(gui::TKrForm* Form) : TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, 100, 100}; }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCaption(const core::UString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetUnowned(bool) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  bool SetFormKind(int32_t) override { return false; }
  bool SetBorderIcons(uint32_t) override { return false; }
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, Form()->Width(), Form()->Height()}; }
  core::TPoint ClientToScreen(core::TPoint P) override { return P; }
  core::TPoint ScreenToClient(core::TPoint P) override { return P; }
  bool IsPointInClient(core::TPoint) override { return true; }
  uintptr_t GetHandle() override { return 0; }
  void Close() override {
    int32_t action = gui::caHide;
    Form()->GetCloseAction(action);
    LastAction = action;
    if (action == gui::caHide || action == gui::caFree) Form()->SetVisible(false);
  }
  int32_t LastAction = -1;
};

void MakeApplying(gui::TKrForm* Form) { core::Create<TApplyingController>(Form); }
gui::TFormServices* AllocTestServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &MakeApplying);
}

class EditorStart : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    Previous = gui::SetAllocFormFunc(&AllocTestServices);
    platform::SetVirtualMonitors({{{0, 0, 1920, 1040}, 60}});
    gui::GetScreen()->Refresh();
  }
  void TearDown() override {
    gui::SetAllocFormFunc(Previous);
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
    gui::ReleaseSharedControlStyles();
  }
  gui::TAllocFormFunc Previous = nullptr;
};

TEST_F(EditorStart, TheMainWindowHoldsTheMainFrame) {
  core::TRef<gui::TFormServices> services = StartEditor();
  ASSERT_TRUE(services);
  EXPECT_EQ(services->Name, u"MainWindow");
  EXPECT_EQ(services->CloseMode, 1);
  EXPECT_TRUE(services->GetVisible());
  EXPECT_EQ(services->MinWidth, kMainWindowMinWidth);
  EXPECT_EQ(services->MinHeight, kMainWindowMinHeight);
  gui::TFrameControl* root = services->RootControl;
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->ChildCount, 1);
  auto* frame = dynamic_cast<TMainFrame*>(root->FirstChild());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(root->ActiveControl, frame);
  EXPECT_TRUE(frame->FillParent);
  EXPECT_EQ(frame->FormServices, services.Get());
  // A shrink below the minimum is held at it.
  services->SetBoundsRect({0, 0, 200, 200});
  EXPECT_GE(services->GetBoundsRect().Right - services->GetBoundsRect().Left, kMainWindowMinWidth);
  EXPECT_GE(services->GetBoundsRect().Bottom - services->GetBoundsRect().Top, kMainWindowMinHeight);
  // The frame answers the active project and hears the project's kinds 0 to 5.
  auto project = core::New<project::TXylProject>();
  project::TXylProject* before = project::SetActiveProject(project.Get());
  EXPECT_EQ(frame->GetProject(), project.Get());
  for (int32_t kind = 1; kind <= 5; ++kind) project->Notify(kind, nullptr);
  project->Notify(6, nullptr);
  for (int32_t kind = 0; kind <= 5; ++kind) EXPECT_EQ(frame->ProjectEventCount[kind], 1) << kind;
  project::SetActiveProject(before);
  // Closing the main form frees it (action 2: the program ends).
  auto* drawn = static_cast<gui::TDrawFormServices*>(services.Get());
  int32_t action = -1;
  drawn->Form->GetCloseAction(action);
  EXPECT_EQ(action, gui::caFree);
  services.Reset();
}

class RenderText : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    ASSERT_NE(text::InstallFontUtils(), nullptr);
  }
  static text::TFontParams Font(float Size) {
    return text::MakeFontParams(u"DejaVu Sans", Size, 0, raster::MakeFColor(0, 0, 0),
                                raster::MakeFColor(255, 255, 255), true);
  }
};

TEST_F(RenderText, DrawsTheWholeTextFromTheFirstCharacter) {
  for (const char16_t* t : {u"W", u"Xylomar", u"iW i", u"Slide 12 of 40"}) {
    const core::UString s = t;
    for (float size : {9.0f, 24.0f}) {
      core::TPoint origin{-1, -1};
      core::TRef<raster::TImage> image = RenderTextImage(Font(size), s, origin);
      ASSERT_TRUE(image);
      // The fonts layer's own element of the same font and text.
      auto element = core::New<text::TImageTextElement>(s, 1, int32_t(s.size()), Font(size), text::tdNone);
      core::TRect r;
      element->GetDrawRect(r, {0, 0});
      EXPECT_EQ(image->Params().Size.Width, r.Right - r.Left) << core::UTF16ToUTF8(s) << " " << size;
      EXPECT_EQ(origin.X, r.Left);
    }
  }
  core::TPoint origin{5, 5};
  EXPECT_FALSE(RenderTextImage(Font(9), u"", origin));
  EXPECT_EQ(origin.X, 0);
  EXPECT_EQ(origin.Y, 0);
}

TEST_F(RenderText, ExtremeSizesStayWithinTheTextBitmapCaps) {
  const struct {
    const char* Name;
    float Size;
    int32_t Repeat;
  } cases[] = {
      {"a long line", 12, 4000},
      {"a huge font", 20000, 2},
      {"a huge font, many characters", 3000, 200},
      {"an absurd size", 1e7f, 1},
      {"an absurd size, a long line", 1e7f, 150000},
  };
  for (const auto& c : cases) {
    const core::UString s(size_t(c.Repeat), u'W');
    core::TPoint origin;
    core::TRef<raster::TImage> image = RenderTextImage(Font(c.Size), s, origin);
    if (!image) continue;
    EXPECT_LE(image->Params().Size.Width, text::kMaxTextBitmapSide) << c.Name;
    EXPECT_LE(image->Params().Size.Height, text::kMaxTextBitmapSide) << c.Name;
    EXPECT_LE(int64_t(image->Params().Size.Width) * image->Params().Size.Height, text::kMaxTextBitmapPixels)
        << c.Name;
  }
  // A line that fits is still drawn.
  core::TPoint origin;
  EXPECT_TRUE(RenderTextImage(Font(12), core::UString(200, u'W'), origin));
}

TEST_F(RenderText, InstalledAsTheFrameworksHook) {
  gui::TextImageRenderer() = nullptr;
  InstallTextRenderingHook();
  EXPECT_EQ(gui::TextImageRenderer(), &RenderTextImage);
  gui::TextImageRenderer() = nullptr;
}

}  // namespace
}  // namespace editor
