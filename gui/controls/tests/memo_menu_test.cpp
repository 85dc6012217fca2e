// The memo's context menu through a form's menu services (ones that only
// keep what they are asked to show): each popup is a copy of the memo's
// menu with the items disabled that the memo's state rules out, and a
// chosen item runs on the memo.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "gui/controls/memo.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/clipboard.h"
#include "gui/core/form_services.h"
#include "gui/core/menu_desc.h"
#include "gui/core/screen.h"
#include "gui/core/tests/applying_controller.h"
#include "gui/core/win_application.h"
#include "platform/window/monitors.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace memo_menu {

class TKeepingMenuServices : public gui::TMenuServices {
 public:
  gui::TMainMenuItem* CreateMainMenuItem(gui::TMainMenuItem*, const core::UString&,
                                         gui::TMenuDesc*) override {
    return nullptr;
  }
  void ShowPopup(int32_t X, int32_t Y, gui::TMenuDesc* Menu) override {
    At = {X, Y};
    Shown = core::TRef<gui::TMenuDesc>(Menu);  // a reference of its own
  }
  core::TPoint At;
  core::TRef<gui::TMenuDesc> Shown;
};

TKeepingMenuServices* g_Menus = nullptr;
gui::TMenuServices* MakeKeeping(gui::TKrForm*, gui::TColorStyles*) {
  g_Menus = core::Create<TKeepingMenuServices>();
  return g_Menus;
}
gui::TFormServices* AllocMemoMenuServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &gui::fixture::MakeApplying);
}

class TTextClipboard : public gui::TClipbrd {
 public:
  core::UString Text;
  void GetText(core::UString& T) override { T = Text; }
  void SetText(const core::UString& T) override { Text = T; }
  bool GetUtf8Text(std::string& T) override {
    T = core::UTF16ToUTF8(Text);
    return !Text.empty();
  }
  void SetUtf8Text(std::string T) override { Text = core::UTF8ToUTF16(T); }
  void SetImage(raster::TImage*) override {}
  int32_t GetSequenceNumber() override { return 0; }
  bool TextBeginsWith(const core::UString&, bool) override { return !Text.empty(); }
  core::TRef<raster::TImage> GetImage() override { return {}; }
};

TEST(MemoMenu, PopupCopiesTheMenuDisablesByStateAndRunsTheChoice) {
  setenv("LC_ALL", "C.UTF-8", 1);
  raster::EnsureRasterUnits();
  StartScrollBarUnit();
  const gui::TAllocFormFunc previousAlloc = gui::SetAllocFormFunc(&AllocMemoMenuServices);
  const gui::TCreateMenuServicesProc previousHook = std::exchange(gui::CreateMenuServicesHook, &MakeKeeping);
  platform::SetVirtualMonitors({{{0, 0, 1920, 1040}, 60}});
  gui::GetScreen()->Refresh();
  auto* app = core::Create<gui::TWinApplication>();
  app->Initialize();
  {
    core::TRef<gui::TFormServices> s = gui::CreateForm(0, false);
    TFrameMemo* memo = CreateMemo(s->RootControl->CreateChildFrame(), u"memo");
    core::TRef<TTextClipboard> clip = core::New<TTextClipboard>();
    memo->Clipboard = clip.Get();
    memo->SetBoundsRect({0, 0, 200, 100});
    memo->ReplaceSelection(u"one two");
    memo->SetSelection({4, 0}, {7, 0});
    // The disabled flags of items 1 .. 7 in a popup shown now.
    auto popup = [&] {
      if (g_Menus) g_Menus->Shown.Reset();  // the services are made once per form
      memo->ShowContextMenu({40, 50});
      for (int i = 0; i < 5; ++i) app->ProcessMessages();
      std::string flags;
      if (!g_Menus || !g_Menus->Shown) return flags;
      EXPECT_NE(g_Menus->Shown.Get(), MemoContextMenu());  // a copy each time
      EXPECT_EQ(g_Menus->At, (core::TPoint{40, 50}));
      for (int32_t i = 0; i < g_Menus->Shown->Count(); ++i)
        if (!gui::TMenuDesc::IsSeparator(g_Menus->Shown->Item(i)))
          flags += g_Menus->Shown->Item(i).Disabled ? 'x' : '.';
      return flags;
    };
    auto choose = [&](int32_t Id) {
      gui::TMenuDesc* m = g_Menus->Shown.Get();
      for (int32_t i = 0; i < m->Count(); ++i)
        if (m->Item(i).Id == Id) m->SelectItem(i);
    };
    // Undo Redo Cut Copy Paste Delete SelectAll.
    EXPECT_EQ(popup(), ".x..x..");  // an empty clipboard: no Paste
    clip->Text = u"2";
    EXPECT_EQ(popup(), ".x.....");
    choose(6);
    EXPECT_EQ(memo->GetText(), u"one ");
    EXPECT_EQ(popup(), ".xxx.x.");  // no selection: no Cut, Copy, Delete
    choose(1);
    EXPECT_EQ(memo->GetText(), u"one two");
    memo->SetSelection({0, 0}, {3, 0});
    memo->ReadOnly = true;
    EXPECT_EQ(popup(), "xxx.xx.");
    choose(4);
    EXPECT_EQ(clip->Text, u"one");
    choose(5);  // offered disabled; chosen anyway, ReadOnly still blocks it
    EXPECT_EQ(memo->GetText(), u"one two");
    g_Menus->Shown.Reset();
    g_Menus = nullptr;
  }
  app->Finalize();
  app->Free();
  gui::CreateMenuServicesHook = previousHook;
  gui::SetAllocFormFunc(previousAlloc);
  platform::SetVirtualMonitors({});
  gui::GetScreen()->Refresh();
  gui::ReleaseSharedControlStyles();
}

}  // namespace memo_menu
}  // namespace controls
