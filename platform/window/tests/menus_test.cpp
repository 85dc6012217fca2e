// The window system's menus without a display: handles and items, the
// messages the owner hears while a popup is tracked (its keys queued ahead),
// owner-drawn items measured and drawn by the owner, and the bar strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/fonts.h"
#include "platform/window/event_loop.h"
#include "platform/window/input_messages.h"
#include "platform/window/menus.h"
#include "platform/window/monitors.h"
#include "platform/window/window_system.h"

namespace platform {
namespace {

TMenuItemInfo Item(const std::u16string& Text, uint32_t Id, uint32_t Type = MFT_STRING, HMENU Sub = 0) {
  TMenuItemInfo info;
  info.Mask = 0x3F;
  info.Type = Type;
  info.Id = Id;
  info.TypeData = Text;
  info.SubMenu = Sub;
  return info;
}

// What the owner window hears.
struct TOwnerLog {
  std::vector<std::string> Messages;
  uint32_t DrawnColour = 0x0000FF;  // red, as 0x00BBGGRR
  // Runs first for every message the owner hears; true: handled (answer 1).
  std::function<bool(uint32_t Message, uint64_t WParam, int64_t LParam)> Hook;
};
TOwnerLog* g_Log = nullptr;

intptr_t OwnerProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  if (g_Log) {
    if (g_Log->Hook && g_Log->Hook(Message, WParam, LParam)) return 1;
    if (Message == WM_INITMENUPOPUP) g_Log->Messages.push_back("init");
    if (Message == WM_COMMAND) g_Log->Messages.push_back("command " + std::to_string(WParam));
    if (Message == WM_MEASUREITEM) {
      auto* m = reinterpret_cast<TMeasureItemStruct*>(LParam);
      g_Log->Messages.push_back("measure " + std::to_string(m->ItemID));
      m->ItemWidth = 77;
      m->ItemHeight = 31;
      return 1;
    }
    if (Message == WM_DRAWITEM) {
      auto* d = reinterpret_cast<TDrawItemStruct*>(LParam);
      g_Log->Messages.push_back("draw " + std::to_string(d->ItemID) + ((d->ItemState & ODS_SELECTED) ? " selected" : ""));
      FillRect(static_cast<HDC>(d->DC), {d->Item.Left, d->Item.Top, d->Item.Right, d->Item.Bottom}, g_Log->DrawnColour);
      return 1;
    }
  }
  return DefWindowProc(Window, Message, WParam, LParam);
}

class WindowMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    Loop = NewHeadlessEventLoop();
    SetThreadQueue(Loop.get());
    RegisterWindowClass({u"MenuOwner", 0, &OwnerProc});
    TCreateWindowArgs args;
    args.ClassName = u"MenuOwner";
    args.Style = WS_POPUP;
    args.Width = 300;
    args.Height = 200;
    Owner = CreateWindowEx(args);
    g_Log = &Log;
    Handles = MenuHandleCount();
  }
  void TearDown() override {
    g_Log = nullptr;
    DestroyWindow(Owner);
    UnregisterWindowClass(u"MenuOwner");
    SetThreadQueue(nullptr);
    EXPECT_EQ(MenuHandleCount(), Handles);
  }
  void Keys(std::initializer_list<uint32_t> Keys) {
    for (uint32_t k : Keys) PostMessage(Owner, WM_KEYDOWN, k, 0);
  }
  std::unique_ptr<TEventLoop> Loop;
  TWindowHandle Owner = 0;
  TOwnerLog Log;
  int32_t Handles = 0;
};

TEST_F(WindowMenus, ItemsAreInsertedFoundChangedAndRemoved) {
  const HMENU menu = CreatePopupMenu(), sub = CreatePopupMenu();
  ASSERT_TRUE(InsertMenuItemW(menu, 0, true, Item(u"b", 2)));
  ASSERT_TRUE(InsertMenuItemW(menu, 0, true, Item(u"a", 1)));
  ASSERT_TRUE(InsertMenuItemW(menu, 99, true, Item(u"sub", 3, MFT_STRING, sub)));  // past the end: appended
  ASSERT_TRUE(InsertMenuItemW(menu, 2, false, Item(u"before b", 4)));            // before the item with id 2
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuItemID(menu, 1), 4u);
  EXPECT_EQ(GetMenuItemID(menu, 3), 0xFFFFFFFFu);  // an item with a submenu
  EXPECT_FALSE(InsertMenuItemW(menu, 55, false, Item(u"x", 5)));
  TMenuItemInfo change;
  change.Mask = MIIM_STATE | MIIM_STRING;
  change.State = MFS_CHECKED;
  change.TypeData = u"A";
  ASSERT_TRUE(SetMenuItemInfoW(menu, 1, false, change));
  TMenuItemInfo read;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 0, true, read));
  EXPECT_EQ(read.TypeData, u"A");
  EXPECT_EQ(read.State, MFS_CHECKED);
  EXPECT_TRUE(RemoveMenu(menu, 3, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(sub));  // removing keeps the submenu alive
  ASSERT_TRUE(InsertMenuItemW(menu, 3, true, Item(u"sub", 3, MFT_STRING, sub)));
  EXPECT_TRUE(DeleteMenu(menu, 3, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));  // deleting destroys it
  EXPECT_FALSE(DeleteMenu(menu, 77, MF_BYCOMMAND));
  const HMENU sub2 = CreatePopupMenu();
  InsertMenuItemW(menu, 0, true, Item(u"s2", 9, MFT_STRING, sub2));
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(sub2));  // with its submenus
  EXPECT_EQ(GetMenuItemCount(menu), -1);
}

TEST_F(WindowMenus, TheOwnerHearsTheOpeningAndTheChoiceComesBack) {
  const HMENU menu = CreatePopupMenu();
  InsertMenuItemW(menu, 0, true, Item(u"one", 11));
  InsertMenuItemW(menu, 1, true, Item(u"-", 0, MFT_SEPARATOR));
  InsertMenuItemW(menu, 2, true, Item(u"two", 12));
  Keys({kMenuKeyUp, kMenuKeyReturn});  // Up from nothing: the last item
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 10, Owner), 12u);
  EXPECT_EQ(Log.Messages, std::vector<std::string>{"init"});
  // Without TPM_RETURNCMD the choice goes to the owner as WM_COMMAND.
  Keys({kMenuKeyDown, kMenuKeyReturn});
  EXPECT_EQ(TrackPopupMenuEx(menu, 0, 10, 10, Owner), 1u);
  TLoopMessage m;
  ASSERT_TRUE(Loop->PeekMessage(m));
  DispatchMessage(m);
  EXPECT_EQ(Log.Messages.back(), "command 11");
  EXPECT_FALSE(IsMenuTracking());
  DestroyMenu(menu);
}

TEST_F(WindowMenus, DisabledItemsAreNotChosenAndQuitEndsTheMenuAndStaysQueued) {
  const HMENU menu = CreatePopupMenu();
  TMenuItemInfo off = Item(u"off", 21);
  off.State = MFS_DISABLED;
  InsertMenuItemW(menu, 0, true, off);
  Keys({kMenuKeyDown, kMenuKeyReturn});
  PostQuitMessage(3);
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, Owner), 0u);
  TLoopMessage m;
  ASSERT_TRUE(Loop->PeekMessage(m));
  EXPECT_EQ(m.Message, WM_QUIT);  // for the program's own loop
  EXPECT_EQ(TrackPopupMenuEx(999999, TPM_RETURNCMD, 0, 0, Owner), 0u);  // no such menu
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, 0), 0u);        // no owner
  DestroyMenu(menu);
}

TEST_F(WindowMenus, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
  const HMENU menu = CreatePopupMenu();
  InsertMenuItemW(menu, 0, true, Item(u"", 31, MFT_OWNERDRAW));
  InsertMenuItemW(menu, 1, true, Item(u"plain", 32));
  Keys({kMenuKeyDown, kMenuKeyEscape});
  TrackPopupMenuEx(menu, TPM_RETURNCMD, 40, 50, Owner);
  EXPECT_EQ(Log.Messages, (std::vector<std::string>{"init", "measure 31", "draw 31", "draw 31 selected"}));
  DestroyMenu(menu);
}

TEST_F(WindowMenus, TheBarIsLaidOutDrawnAndItsItemsChosen) {
  ShowWindow(Owner, 1);
  const HMENU bar = CreateMenu(), file = CreatePopupMenu();
  InsertMenuItemW(file, 0, true, Item(u"open", 41));
  InsertMenuItemW(bar, 0, true, Item(u"&File", 40, MFT_OWNERDRAW, file));
  InsertMenuItemW(bar, 1, true, Item(u"&Help", 42));
  ASSERT_TRUE(SetMenu(Owner, bar));
  EXPECT_EQ(GetMenu(Owner), bar);
  TLayeredImage image;
  ASSERT_TRUE(GetMenuBarImage(Owner, image));
  EXPECT_EQ(image.Height, GetSystemMetrics(kSmCyMenu));
  EXPECT_EQ(image.Width, 300);
  EXPECT_EQ(image.Pixels[5 * size_t(image.Width) + 3], 0xFFFF0000u);  // the owner's red, as B, G, R, A
  EXPECT_EQ(MenuBarItemAt(Owner, 3, 5), 0);
  TWindowRect r;
  ASSERT_TRUE(GetMenuItemRect(Owner, bar, 1, r));
  EXPECT_EQ(r.Left - image.Position.X, 77 + 16);  // the owner's width and the system's spacing
  // A bar item without submenu is a command; one with a submenu opens it.
  ASSERT_TRUE(TrackMenuBarItem(Owner, 1));
  Keys({kMenuKeyDown, kMenuKeyReturn});
  ASSERT_TRUE(TrackMenuBarItem(Owner, 0));
  TLoopMessage m;
  while (Loop->PeekMessage(m)) DispatchMessage(m);
  EXPECT_NE(std::find(Log.Messages.begin(), Log.Messages.end(), "command 42"), Log.Messages.end());
  EXPECT_EQ(Log.Messages.back(), "command 41");
  EXPECT_FALSE(TrackMenuBarItem(Owner, 5));
  ASSERT_TRUE(SetMenu(Owner, 0));
  EXPECT_FALSE(GetMenuBarImage(Owner, image));
  DestroyMenu(bar);
}


// With a bar the window keeps its rectangle and the client area starts below
// the band; every conversion between client, window and desktop coordinates
// agrees, and taking the bar off gives the band back.
TEST_F(WindowMenus, TheBarTakesItsBandOffTheTopOfTheClientArea) {
  SetWindowRect(Owner, {100, 50, 400, 250});
  ShowWindow(Owner, 1);
  TCreateWindowArgs args;
  args.ClassName = u"MenuOwner";
  args.Style = WS_CHILD | WS_VISIBLE;
  args.Parent = Owner;
  args.X = 20;
  args.Width = 100;
  args.Height = 20;
  const TWindowHandle control = CreateWindowEx(args);
  ASSERT_NE(control, 0u);
  const HMENU bar = CreateMenu();
  InsertMenuItemW(bar, 0, true, Item(u"&File", 40));
  const int32_t band = GetSystemMetrics(kSmCyMenu);
  struct TCase {
    HMENU Menu;
    int32_t Band;
  };
  for (const TCase& c : {TCase{bar, band}, TCase{0, 0}, TCase{bar, band}}) {
    SCOPED_TRACE(c.Band);
    ASSERT_TRUE(SetMenu(Owner, c.Menu));
    EXPECT_EQ(MenuBarHeightOf(Owner), c.Band);
    EXPECT_EQ(MenuBarHeightOf(control), 0);
    TWindowRect window, client, controlClient;
    ASSERT_TRUE(GetWindowRect(Owner, window));
    EXPECT_EQ(window, (TWindowRect{100, 50, 400, 250}));
    ASSERT_TRUE(GetClientRect(Owner, client));
    EXPECT_EQ(client, (TWindowRect{0, 0, 300, 200 - c.Band}));
    ASSERT_TRUE(GetClientRect(control, controlClient));
    EXPECT_EQ(controlClient, (TWindowRect{0, 0, 100, 20}));
    TWindowPoint origin;
    ASSERT_TRUE(ClientOrigin(Owner, origin));
    EXPECT_EQ(origin, (TWindowPoint{100, 50 + c.Band}));
    ASSERT_TRUE(ClientOrigin(control, origin));
    EXPECT_EQ(origin, (TWindowPoint{120, 50 + c.Band}));
    // The desktop point of the control's client (5, 3) finds the control.
    EXPECT_EQ(WindowFromPoint({125, 53 + c.Band}), control);
    EXPECT_EQ(WindowFromPoint({125, 50 + c.Band + 25}), Owner);
    if (c.Menu) {
      TLayeredImage image;
      ASSERT_TRUE(GetMenuBarImage(Owner, image));
      EXPECT_EQ(image.Position, (TWindowPoint{100, 50}));  // the strip shows in the band
      EXPECT_EQ(image.Height, c.Band);
    }
  }
  // A bar on a child window reserves nothing.
  EXPECT_FALSE(SetMenuBarHeight(control, band));
  ASSERT_TRUE(SetMenu(Owner, 0));
  DestroyMenu(bar);
}

// The text pixels (dark ones) of the first open level's image, read by the
// owner while the menu is tracked (a message queued behind the opening).
class WindowMenuImages : public WindowMenus {
 protected:
  static constexpr uint32_t kGrab = 0x0400 + 7;  // WM_USER + 7
  int32_t DarkPixelsOfMenu(const std::u16string& Caption) {
    const HMENU menu = CreatePopupMenu();
    InsertMenuItemW(menu, 0, true, Item(Caption, 51));
    int32_t dark = -1;
    Log.Hook = [&](uint32_t Message, uint64_t, int64_t) {
      if (Message != kGrab) return false;
      TLayeredImage image;
      const std::vector<TWindowHandle> levels = TrackedMenuWindows();
      if (levels.empty() || !GetLayeredImage(levels[0], image)) return true;
      dark = 0;
      // Inside the border: the item's row only.
      for (int32_t y = 2; y < image.Height - 2; ++y)
        for (int32_t x = 2; x < image.Width - 2; ++x) {
          const uint32_t p = image.Pixels[size_t(y) * size_t(image.Width) + size_t(x)];
          if ((p & 0xFF) < 0x80 && ((p >> 8) & 0xFF) < 0x80 && ((p >> 16) & 0xFF) < 0x80) ++dark;
        }
      return true;
    };
    PostMessage(Owner, kGrab, 0, 0);
    Keys({kMenuKeyEscape});
    TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 10, Owner);
    Log.Hook = nullptr;
    DestroyMenu(menu);
    return dark;
  }
};

TEST_F(WindowMenuImages, ADoubledAmpersandShowsOneAmpersand) {
  EXPECT_EQ(DarkPixelsOfMenu(u""), 0);
  EXPECT_EQ(DarkPixelsOfMenu(u"&"), 0);  // a lone mark shows nothing
  const int32_t one = DarkPixelsOfMenu(u"x&&y"), other = DarkPixelsOfMenu(u"xy");
  EXPECT_GT(one, other);  // the "&" between them is drawn
  EXPECT_EQ(DarkPixelsOfMenu(u"&x&y"), other);  // marks before letters are not
}

// An owner that changes the menu while it is measured and drawn: the menu
// never reads what the owner freed or moved.
TEST_F(WindowMenus, AnOwnerChangingTheMenuWhileItIsMeasuredOrDrawn) {
  HMENU menu = CreatePopupMenu();
  for (uint32_t i = 0; i < 3; ++i) InsertMenuItemW(menu, i, true, Item(u"", 60 + i, MFT_OWNERDRAW));
  int32_t measured = 0, drawn = 0;
  Log.Hook = [&](uint32_t Message, uint64_t, int64_t LParam) {
    if (Message == WM_MEASUREITEM) {
      ++measured;
      // More items than the list had room for: it moves.
      for (uint32_t i = 0; i < 64; ++i) InsertMenuItemW(menu, 99, true, Item(u"more", 100 + i));
      reinterpret_cast<TMeasureItemStruct*>(LParam)->ItemWidth = 50;
      return true;
    }
    if (Message == WM_DRAWITEM) {
      ++drawn;
      DestroyMenu(menu);  // the menu goes while it is painted
      return true;
    }
    return false;
  };
  Keys({kMenuKeyDown, kMenuKeyReturn});
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 10, 10, Owner), 0u);
  Log.Hook = nullptr;
  EXPECT_GE(measured, 1);
  EXPECT_EQ(drawn, 1);
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenuTracking());
}


// Opened at a point near the monitor's bottom right corner, the menu goes
// above and to the left of it: the point stays outside, so the release of
// the button that asked for it lands on no item.
TEST_F(WindowMenus, AMenuThatDoesNotFitBelowTheSpotOpensAboveIt) {
  const std::vector<TMonitorInfo> monitors = GetMonitors();
  ASSERT_FALSE(monitors.empty());
  const TMonitorRect area = monitors[0].Bounds;
  const int32_t x = area.Right - 5, y = area.Bottom - 5;
  const HMENU menu = CreatePopupMenu();
  for (uint32_t i = 0; i < 5; ++i) InsertMenuItemW(menu, i, true, Item(u"an item of some width", 70 + i));
  constexpr uint32_t kGrab = 0x0400 + 8;
  TWindowRect bounds{};
  Log.Hook = [&](uint32_t Message, uint64_t, int64_t) {
    if (Message != kGrab) return false;
    const std::vector<TWindowHandle> levels = TrackedMenuWindows();
    if (!levels.empty()) GetWindowRect(levels[0], bounds);
    Keys({kMenuKeyEscape});
    return true;
  };
  PostMessage(Owner, kGrab, 0, 0);
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, Owner), 0u);
  Log.Hook = nullptr;
  EXPECT_EQ(bounds.Right, x);  // the point is the menu's bottom right corner
  EXPECT_EQ(bounds.Bottom, y);
  EXPECT_GE(bounds.Left, area.Left);
  EXPECT_GE(bounds.Top, area.Top);
  // Its submenu, with no room right of it, opens left of it.
  const HMENU sub = CreatePopupMenu();
  InsertMenuItemW(sub, 0, true, Item(u"inner", 80));
  InsertMenuItemW(menu, 0, true, Item(u"sub", 0, MFT_STRING, sub));
  TWindowRect outer{}, inner{};
  Log.Hook = [&](uint32_t Message, uint64_t, int64_t) {
    if (Message != kGrab) return false;
    const std::vector<TWindowHandle> levels = TrackedMenuWindows();
    if (levels.size() == 2) {
      GetWindowRect(levels[0], outer);
      GetWindowRect(levels[1], inner);
    }
    Keys({kMenuKeyEscape, kMenuKeyEscape});
    return true;
  };
  Keys({kMenuKeyDown, kMenuKeyRight});
  PostMessage(Owner, kGrab, 0, 0);
  TrackPopupMenuEx(menu, TPM_RETURNCMD, x, y, Owner);
  Log.Hook = nullptr;
  EXPECT_EQ(inner.Right, outer.Left);
  DestroyMenu(menu);
}

}  // namespace
}  // namespace platform
