// The editor's start without a window system: the main form, its frame and
// minimum size, the project forms, and the text-rendering hook.
#include "editor/main/editor_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/raster/raster_units.h"
#include "gui/core/screen.h"
#include "gui/core/text_image_hook.h"
#include "os/events.h"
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
    // The window's release of a freed form, done at once (the services'
    // reference); the form and this controller go when the close is done.
    if (action == gui::caFree) {
      const core::TRef<gui::TKrForm> keep(Form());
      core::Free(Form());
    }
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

// Drops the start's answer: the shown form keeps itself and its tree; its
// close then frees the form, its services and the whole tree.
void CloseDroppedMainWindow(core::TRef<gui::TFormServices>& Services) {
  gui::TServiceForm* form = static_cast<gui::TDrawFormServices*>(Services.Get())->Form;
  ASSERT_NE(form, nullptr);
  Services.Reset();
  ASSERT_EQ(gui::TFormServices::LiveCount(), 1);
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(core::LiveInstanceCountOf("TMainFrame"), 1u);
  form->Close();
  EXPECT_EQ(gui::TFormServices::LiveCount(), 0);
  for (const char* name : {"TMainFrame", "TRootControl", "TDrawFormServices", "TRootTag"})
    EXPECT_EQ(core::LiveInstanceCountOf(name), 0u) << name;
}

TEST_F(EditorStart, TheMainWindowHoldsTheMainFrame) {
  core::TRef<gui::TFormServices> services = StartEditor();
  ASSERT_TRUE(services);
  EXPECT_EQ(services->Name, u"MainWindow");
  EXPECT_EQ(services->CloseMode, 1);
  EXPECT_TRUE(services->OwnsItself);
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
  CloseDroppedMainWindow(services);
}

// Records the events it hears: code, sender and parameter.
class TEventRecorder : public os::TEventHandler {
 public:
  struct TSeen {
    core::TRefObject* Sender;
    int32_t Code;
    void* Param;
  };
  std::vector<TSeen> Seen;
  void HandleEvent(core::TRefObject* Sender, int32_t Code, void* Param) override {
    Seen.push_back({Sender, Code, Param});
  }
};

TEST_F(EditorStart, AProjectFormAnswersItsProjectAndTellsItsChanges) {
  core::TRef<gui::TFormServices> services = StartEditor();
  ASSERT_TRUE(services);
  auto* frame = dynamic_cast<TMainFrame*>(services->RootControl->FirstChild());
  ASSERT_NE(frame, nullptr);
  auto* form = gui::CreateComponent<TProjectForm>(frame, false, true, false);
  ASSERT_NE(form, nullptr);
  // A form answers the project it was given, not the active one.
  auto shown = core::New<project::TXylProject>();
  auto active = core::New<project::TXylProject>();
  project::TXylProject* before = project::SetActiveProject(active.Get());
  EXPECT_EQ(form->GetProject(), nullptr);
  form->Project = shown.Get();
  EXPECT_EQ(form->GetProject(), shown.Get());
  EXPECT_EQ(frame->GetProject(), active.Get());
  // Its change is event 8 on the form, without a parameter; a component that
  // fills the form re-fits on it.
  auto recorder = core::New<TEventRecorder>();
  form->GetEvents()->AddCodes({TProjectForm::kProjectChangedEvent}, recorder.Get());
  auto* filling = gui::CreateComponent<TProjectForm>(form, true, true, false);
  form->SetSize(300, 200);
  recorder->Seen.clear();
  filling->SetBoundsRect({0, 0, 10, 10});
  form->NotifyProjectChanged();
  ASSERT_EQ(recorder->Seen.size(), 1u);
  EXPECT_EQ(recorder->Seen[0].Code, 8);
  EXPECT_EQ(recorder->Seen[0].Sender, form);
  EXPECT_EQ(recorder->Seen[0].Param, nullptr);
  EXPECT_EQ(filling->GetBoundsRect(), (core::TRect{0, 0, 300, 200}));
  // Nobody else heard it: the frame holding the form fired nothing.
  auto frameRecorder = core::New<TEventRecorder>();
  frame->GetEvents()->AddCodes({TProjectForm::kProjectChangedEvent}, frameRecorder.Get());
  form->NotifyProjectChanged();
  EXPECT_EQ(recorder->Seen.size(), 2u);
  EXPECT_TRUE(frameRecorder->Seen.empty());
  project::SetActiveProject(before);
  CloseDroppedMainWindow(services);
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
