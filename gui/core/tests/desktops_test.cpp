#include "gui/core/desktops.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/monitors.h"

namespace gui {
namespace {

std::vector<int> g_Told;

struct THook : TDesktopChangeHook {
  int Number = 0;
  THook* FreeOnChange = nullptr;
  void Changed(TDesktopChangeHook*) {
    g_Told.push_back(Number);
    if (FreeOnChange) {
      FreeOnChange->Free();
      FreeOnChange = nullptr;
    }
  }
};

THook* NewHook(int Number) {
  auto* h = core::Create<THook>();
  h->Number = Number;
  h->OnChange = TDesktopChangeHook::TNotification::Of<&THook::Changed>(h);
  return h;
}

TEST(DesktopHooks, DisplayChangesReachEveryHookNewestFirst) {
  THook* a = NewHook(1);
  THook* b = NewHook(2);
  THook* c = NewHook(3);
  g_Told.clear();
  platform::NotifyDisplayChange();  // as the window system reports a change
  EXPECT_EQ(g_Told, (std::vector<int>{3, 2, 1}));
  b->Free();
  g_Told.clear();
  platform::NotifyDisplayChange();
  EXPECT_EQ(g_Told, (std::vector<int>{3, 1}));
  // A hook that frees the next hook, and one that frees itself, while told.
  THook* d = NewHook(4);
  d->FreeOnChange = c;
  g_Told.clear();
  NotifyDesktopHooks();
  EXPECT_EQ(g_Told, (std::vector<int>{4, 1}));
  g_Told.clear();
  NotifyDesktopHooks();
  EXPECT_EQ(g_Told, (std::vector<int>{4, 1}));
  THook* e = NewHook(5);
  e->FreeOnChange = e;
  g_Told.clear();
  NotifyDesktopHooks();
  EXPECT_EQ(g_Told, (std::vector<int>{5, 4, 1}));
  g_Told.clear();
  NotifyDesktopHooks();
  EXPECT_EQ(g_Told, (std::vector<int>{4, 1}));
  d->Free();
  a->Free();
  g_Told.clear();
  NotifyDesktopHooks();
  EXPECT_TRUE(g_Told.empty());
}

// The unit's end takes the window system's notice back: a change reported
// afterwards reaches no hook; a hook made later subscribes again.
TEST(DesktopHooks, TheReleaseAtTheEndStopsTheNotices) {
  THook* a = NewHook(1);
  ReleaseDesktopChangeNotice();
  g_Told.clear();
  platform::NotifyDisplayChange();
  EXPECT_TRUE(g_Told.empty());
  THook* b = NewHook(2);
  platform::NotifyDisplayChange();
  EXPECT_EQ(g_Told, (std::vector<int>{2, 1}));
  b->Free();
  a->Free();
  ReleaseDesktopChangeNotice();
}

}  // namespace
}  // namespace gui
