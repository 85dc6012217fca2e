// Menus without a display: menu descriptions (tidy deletes, clamped
// setters, the choice inside and outside its event, deep copies), the
// command-id set, native menu trees over the window system's menu handles
// (tracked with key presses queued ahead), shell context menus with a stand-in
// opener, and the form's menu services (popups shown in turn and released
// after their menus, the bar rebuilt once per update).
#include "platform/window/menus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/utf8.h"
#include "gui/core/control_styles.h"
#include "gui/core/explorer_menu.h"
#include "gui/core/frame_controls.h"
#include "gui/core/menu_desc.h"
#include "gui/core/native_menus.h"
#include "gui/core/styles_store.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "gui/core/win_menu_services.h"
#include "platform/window/input_messages.h"
#include "platform/window/window_manager_hints.h"

namespace gui {
namespace {

std::string Utf8(const core::TByteString& S) { return std::string(S.View()); }

// Captions of a description, "|"-joined.
std::string Captions(const TMenuDesc* D) {
  std::string s;
  for (int32_t i = 0; i < D->Count(); ++i) {
    if (i) s += '|';
    s += core::UTF16ToUTF8(D->Item(i).Caption);
  }
  return s;
}

TMenuDesc* MakeDesc(const std::vector<const char16_t*>& Captions, const char16_t* Name = u"test") {
  auto* d = core::Create<TMenuDesc>(Name);
  for (const char16_t* c : Captions) {
    core::UString caption = c;
    d->AddItem(caption, caption == u"-" ? u"" : u"n" + caption, true);
  }
  return d;
}

// Records what a description tells: choices (name and id) and destruction.
class TMenusRecorder : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    auto* d = static_cast<TMenuDesc*>(Param);
    if (Tag == kMenuDescDestroyed) return;
    Log.push_back("chose " + Utf8(d->GetSelectedName()) + " " + std::to_string(d->GetSelectedId()));
    (void)Sender;
  }
  std::vector<std::string> Log;
};

// Logs the destruction of the descriptions it watches.
class TDestroyLog : public os::TEventHandler {
 public:
  explicit TDestroyLog(std::vector<std::string>& Log) : Log_(Log) {}
  void Watch(TMenuDesc* D) { D->AddTagged(kMenuDescDestroyed, 0, this); }
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
    Log_.push_back("free " + core::UTF16ToUTF8(static_cast<TMenuDesc*>(Sender)->Name));
  }

 private:
  std::vector<std::string>& Log_;
};

TEST(MenuDesc, TidyDeletesLeaveNoStraySeparators) {
  struct TCase {
    std::vector<const char16_t*> Items;
    int32_t Index;
    const char* After;
  };
  const TCase cases[] = {
      {{u"a", u"-", u"b", u"-", u"c"}, 2, "a|-|c"},  // the only entry between two separators
      {{u"a", u"-", u"b"}, 0, "b"},                  // the first entry, a separator behind it
      {{u"a", u"-", u"b"}, 2, "a"},                  // the last entry, a separator before it
      {{u"-", u"a", u"-"}, 1, ""},                   // nothing but separators left
      {{u"a", u"b", u"c"}, 1, "a|c"},
  };
  for (const TCase& c : cases) {
    TMenuDesc* d = MakeDesc(c.Items);
    EXPECT_TRUE(d->Delete(c.Index, true));
    EXPECT_EQ(Captions(d), c.After);
    core::Free(d);
  }
  TMenuDesc* d = MakeDesc({u"a", u"-", u"b"});
  EXPECT_TRUE(d->Delete(0, false));
  EXPECT_EQ(Captions(d), "-|b");  // untidy keeps the separator
  EXPECT_FALSE(d->Delete(2, true));
  EXPECT_FALSE(d->Delete(-1, true));
  core::Free(d);
}

TEST(MenuDesc, TheDefaultEntryIsClampedAndFollowsDeletes) {
  TMenuDesc* d = MakeDesc({u"a", u"b", u"c"});
  EXPECT_EQ(d->DefaultIndex, -1);
  d->SetDefaultItem(-5);
  EXPECT_EQ(d->DefaultIndex, -1);
  d->SetDefaultItem(99);
  EXPECT_EQ(d->DefaultIndex, 2);
  d->Delete(0, false);
  EXPECT_EQ(d->DefaultIndex, 1);  // moved down with its entry
  d->Delete(1, false);
  EXPECT_EQ(d->DefaultIndex, -1);  // the default entry went
  core::Free(d);
}

TEST(MenuDesc, ClampedSettersActOnTheLastEntryAndIgnoreNegativeIndexes) {
  TMenuDesc* d = MakeDesc({u"a", u"b"});
  d->SetItemId(7, 99);
  d->SetItemId(8, -1);
  EXPECT_EQ(d->Item(0).Id, 0);
  EXPECT_EQ(d->Item(1).Id, 7);
  d->SetShortCutText(u"Ctrl+PgUp", 0);
  EXPECT_EQ(d->Item(0).ShortCut.Key, 33);
  EXPECT_EQ(d->Item(0).ShortCut.Shift, ssCtrl);
  d->SetShortCutText(u"ctrl+PgUp", 0);  // modifiers are written exactly
  EXPECT_EQ(d->Item(0).ShortCut.Key, 0);
  EXPECT_FALSE(d->InsertItem(3, u"x", u"x"));
  EXPECT_TRUE(d->InsertItem(2, u"x", u"nx"));
  EXPECT_EQ(d->IndexOfName(core::TByteString::FromString("NX"), true), 2);
  EXPECT_EQ(d->IndexOfName(core::TByteString::FromString("NX"), false), -1);
  core::Free(d);
  TMenuDesc* empty = MakeDesc({});
  std::vector<std::string> log;
  auto* watch = core::Create<TDestroyLog>(log);
  TMenuDesc* sub = MakeDesc({u"s"}, u"sub");
  watch->Watch(sub);
  empty->SetSubMenu(0, sub);  // nothing to take it: freed
  EXPECT_EQ(log, std::vector<std::string>{"free sub"});
  TMenuDesc* two = MakeDesc({u"a", u"b"});
  TMenuDesc* ignored = MakeDesc({u"s"}, u"ignored");
  watch->Watch(ignored);
  two->SetSubMenu(-1, ignored);  // a negative index sets nothing, and the reference is not lost
  EXPECT_EQ(log, (std::vector<std::string>{"free sub", "free ignored"}));
  EXPECT_EQ(two->SubMenuAt(0), nullptr);
  core::Free(two);
  core::Free(empty);
  core::Free(watch);
}

TEST(MenuDesc, TheChoiceIsKnownOnlyInsideItsEvent) {
  TMenuDesc* d = MakeDesc({u"a", u"b"});
  TMenuDesc* sub = MakeDesc({u"s1", u"s2"}, u"sub");
  d->SetItemId(42, 1);
  sub->SetItemId(5, 1);
  d->SetSubMenu(0, sub);
  auto* r = core::Create<TMenusRecorder>();
  d->SetHandler(r, 13, true);
  EXPECT_EQ(d->GetSelectedId(), -1);
  EXPECT_TRUE(d->GetSelectedName().IsEmpty());
  d->SelectItem(1);
  sub->SelectItem(1);
  EXPECT_EQ(d->GetSelectedId(), -1);
  EXPECT_EQ(d->SelectedIndex, -1);
  EXPECT_EQ(r->Log, (std::vector<std::string>{"chose nb 42", "chose ns2 5"}));
  core::Free(d);
  core::Free(r);
}

TEST(MenuDesc, AssignCopiesEntriesAndSubmenusDeeply) {
  TMenuDesc* from = MakeDesc({u"a", u"b"});
  from->SetSubMenu(1, MakeDesc({u"x", u"y"}, u"inner"));
  from->SetShortCut(0x41, ssCtrl, 0);
  TMenuDesc* to = MakeDesc({u"old"}, u"target");
  to->SetDefaultItem(0);
  to->Assign(from);
  EXPECT_EQ(Captions(to), "a|b");
  EXPECT_EQ(to->Name, u"target");
  EXPECT_EQ(to->DefaultIndex, 0);
  ASSERT_NE(to->SubMenuAt(1), nullptr);
  EXPECT_NE(to->SubMenuAt(1), from->SubMenuAt(1));
  EXPECT_EQ(to->SubMenuAt(1)->Name, u"inner");
  EXPECT_EQ(Captions(to->SubMenuAt(1)), "x|y");
  EXPECT_EQ(to->Item(0).ShortCut.Key, 0x41);
  core::Free(from);  // the copy's submenu is its own
  EXPECT_EQ(Captions(to->SubMenuAt(1)), "x|y");
  core::Free(to);
}

// --- command ids ---------------------------------------------------------------------

TEST(MenuIds, LiveItemsTakeDistinctIdsAndFreedOnesAreReusedLowestFirst) {
  auto* menu = core::Create<TKrMenu>();
  std::vector<int32_t> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(menu->AddItem()->CommandId());
  std::vector<int32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_GT(sorted.front(), 0);
  EXPECT_GT(sorted.back(), 255);  // more than 255 alive: past the first 256 bits
  EXPECT_GE(MenuIdSetSize(), 512);
  const int32_t low = menu->GetItem(10)->CommandId(), high = menu->GetItem(20)->CommandId();
  menu->DeleteItem(20);
  menu->DeleteItem(10);
  EXPECT_FALSE(IsMenuIdUsed(low));
  EXPECT_EQ(menu->AddItem()->CommandId(), std::min(low, high));
  EXPECT_EQ(menu->AddItem()->CommandId(), std::max(low, high));
  core::Free(menu);
  for (int32_t id : ids) EXPECT_FALSE(IsMenuIdUsed(id));
}

// Marks every free id up to Last used and gives them back at the end.
class TIdsTaken {
 public:
  explicit TIdsTaken(int32_t Last) {
    for (int32_t id = 1; id <= Last; ++id)
      if (!IsMenuIdUsed(id)) Taken_.push_back(id);
    ReserveMenuCommandIds(1, Last);
  }
  ~TIdsTaken() {
    for (int32_t id : Taken_) ReleaseMenuCommandId(id);
  }

 private:
  std::vector<int32_t> Taken_;
};

TEST(MenuIds, PastTheLastSixteenBitIdNoneIsGiven) {
  TIdsTaken taken(kMaxMenuId);
  EXPECT_EQ(AllocMenuCommandId(), 0);
  auto* item = core::Create<TKrMenuItem>();
  EXPECT_EQ(item->CommandId(), 0);  // refused, not wrapped onto a live item's id
  core::Free(item);
  ReserveMenuCommandIds(kMaxMenuId + 1, kMaxMenuId + 10);
  EXPECT_FALSE(IsMenuIdUsed(kMaxMenuId + 1));
  EXPECT_EQ(MenuIdSetSize(), kMaxMenuId + 1);
}

// A menu freed by a static destructor at exit, after the id set's holder
// (made on first use, so gone first) went: it gives nothing back to it.
struct TMenuAtExit {
  TKrMenu* Menu = nullptr;
  ~TMenuAtExit() { core::Free(Menu); }
} g_MenuAtExit;

TEST(MenuIds, AMenuFreedInStaticTeardownLeavesTheGoneSetAlone) {
  g_MenuAtExit.Menu = core::Create<TKrMenu>();
  g_MenuAtExit.Menu->AddItem()->SetCaption(u"late");
  EXPECT_GT(g_MenuAtExit.Menu->GetItem(0)->CommandId(), 0);
}

// --- native trees --------------------------------------------------------------------

class NativeMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    App = core::Create<TWinApplication>();
    App->Initialize();
  }
  void TearDown() override {
    App->Finalize();
    App->Free();
    core::FreeMultiTimer();
    core::FreePostman();
    EXPECT_EQ(platform::MenuHandleCount(), HandlesBefore);
  }
  // Queues key presses for the menu loop that is about to run.
  void Keys(std::initializer_list<uint32_t> Keys) {
    for (uint32_t k : Keys) platform::PostMessage(App->GetHandle(), platform::WM_KEYDOWN, k, 0);
  }
  TWinApplication* App = nullptr;
  int32_t HandlesBefore = platform::MenuHandleCount();
};

TEST_F(NativeMenus, HiddenItemsAreNotInsertedButASeparatorBetweenThemIs) {
  auto* menu = core::Create<TKrMenu>();
  for (const char16_t* c : {u"a", u"-", u"b", u"c"}) menu->AddItem()->SetCaption(c);
  menu->GetItem(0)->SetFlags(kmfHidden);
  menu->GetItem(2)->SetFlags(kmfHidden);
  menu->Handle = platform::CreatePopupMenu();
  menu->Rebuild();
  ASSERT_EQ(platform::GetMenuItemCount(menu->Handle), 2);
  platform::TMenuItemInfo info;
  ASSERT_TRUE(platform::GetMenuItemInfoW(menu->Handle, 0, true, info));
  EXPECT_TRUE(info.Type & platform::MFT_SEPARATOR);
  ASSERT_TRUE(platform::GetMenuItemInfoW(menu->Handle, 1, true, info));
  EXPECT_EQ(info.TypeData, u"c");
  EXPECT_EQ(int32_t(info.Id), menu->GetItem(3)->CommandId());
  platform::DestroyMenu(menu->Handle);
  menu->Handle = 0;
  core::Free(menu);
}

TEST_F(NativeMenus, AChosenItemIsClickedAfterTheNativeMenuIsGone) {
  auto* menu = core::Create<TKrMenu>();
  std::vector<std::string> log;
  HMENU shown = 0;
  auto onPopup = [&](TKrMenu* M) { shown = M->Handle; };
  auto onClick = [&](TKrMenuItem* I) {
    log.push_back(core::UTF16ToUTF8(I->Caption()) + (platform::IsMenuTracking() ? " tracking" : "") +
                  (platform::IsMenu(shown) ? " handle alive" : ""));
  };
  menu->OnPopup = onPopup;
  for (const char16_t* c : {u"first", u"-", u"second", u"third"}) {
    TKrMenuItem* item = menu->AddItem();
    item->SetCaption(c);
    item->OnClick = onClick;
  }
  Keys({platform::kMenuKeyDown, platform::kMenuKeyDown, platform::kMenuKeyReturn});
  core::TRef<TKrMenuItem> chosen = TrackPopupMenuAt(menu, 100, 100, false);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Caption(), u"second");  // the separator is passed over
  EXPECT_EQ(log, std::vector<std::string>{"second"});
  EXPECT_NE(shown, 0u);
  EXPECT_EQ(menu->Handle, 0u);
  EXPECT_EQ(menu->Helper, nullptr);
  // Escape closes without a choice.
  Keys({platform::kMenuKeyEscape});
  EXPECT_FALSE(TrackPopupMenuAt(menu, 100, 100, false));
  // Selecting first: the helper's Down press highlights the first item, so
  // a Return queued behind it (from a call the loop runs as the menu opens)
  // chooses that item.
  auto returnLater = [&](TKrMenu*) {
    static auto post = [](void* Window, int32_t, core::TRefObject*) {
      platform::PostMessage(HWND(Window), platform::WM_KEYDOWN, platform::kMenuKeyReturn, 0);
    };
    core::Application.load()->PostCall(core::TCallHandle::TProc(+post), reinterpret_cast<void*>(App->GetHandle()), 0,
                                       nullptr);
  };
  menu->OnPopup = returnLater;
  chosen = TrackPopupMenuAt(menu, 100, 100, true);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Caption(), u"first");
  chosen.Reset();
  core::Free(menu);
}

TEST_F(NativeMenus, ASubmenuIsFilledWhenItOpensAndItsItemsAreFound) {
  auto* menu = core::Create<TKrMenu>();
  menu->AddItem()->SetCaption(u"top");
  auto* sub = core::Create<TKrMenu>();
  int32_t opened = 0;
  auto onPopup = [&](TKrMenu*) { ++opened; };
  sub->OnPopup = onPopup;
  sub->AddItem()->SetCaption(u"inner 1");
  sub->AddItem()->SetCaption(u"inner 2");
  menu->GetItem(0)->SetSubMenu(sub);
  Keys({platform::kMenuKeyDown, platform::kMenuKeyRight, platform::kMenuKeyDown, platform::kMenuKeyReturn});
  core::TRef<TKrMenuItem> chosen = TrackPopupMenuAt(menu, 10, 10, false);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Caption(), u"inner 2");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(sub->Handle, 0u);
  chosen.Reset();
  core::Free(menu);
}

// --- shell menus ---------------------------------------------------------------------

void MakeControllerForShell(TKrForm* Form) { core::Create<TWinFormController>(Form); }

// A folder with two files and a stand-in opener on $PATH that logs its arguments.
class ShellMenus : public NativeMenus {
 protected:
  void SetUp() override {
    NativeMenus::SetUp();
    char pattern[] = "/tmp/xyl_shell_menu_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    for (const char* name : {"one.txt", "two words.txt"}) std::ofstream(Dir + "/" + name) << "x";
    ::mkdir((Dir + "/bin").c_str(), 0700);
    Log = Dir + "/opened.log";
    std::ofstream script(Dir + "/bin/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << Log << "'\n";
    script.close();
    ::chmod((Dir + "/bin/xdg-open").c_str(), 0700);
    const char* path = std::getenv("PATH");
    OldPath = path ? path : "";
    setenv("PATH", (Dir + "/bin:" + OldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", OldPath.c_str(), 1);
    std::system(("rm -rf '" + Dir + "'").c_str());
    NativeMenus::TearDown();
  }
  // The opener's log once it holds Lines lines (bounded wait).
  std::string WaitForLog(size_t Lines) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(Log);
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
      if (size_t(std::count(text.begin(), text.end(), '\n')) >= Lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  std::string Dir, Log, OldPath;
};

TEST_F(ShellMenus, AMenuOfTwoFilesHoldsOpenAndChoosingItRunsTheOpener) {
  const core::UString names[] = {u"one.txt", u"two words.txt"};
  TMenuDesc* desc = CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 2);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->Name, u":shell");
  EXPECT_EQ(Captions(desc), "-");
  auto* shell = dynamic_cast<TKrExplorerMenu*>(desc->NativeMenu);
  ASSERT_NE(shell, nullptr);
  // Filled when it opens, with ids above every id in use.
  const int32_t highest = HighestMenuId();
  shell->Handle = platform::CreatePopupMenu();
  shell->Rebuild();
  ASSERT_EQ(platform::GetMenuItemCount(shell->Handle), 2);
  platform::TMenuItemInfo info;
  platform::GetMenuItemInfoW(shell->Handle, 0, true, info);
  EXPECT_EQ(info.TypeData, u"open");
  EXPECT_EQ(int32_t(info.Id), highest + 1);
  EXPECT_EQ(shell->FirstCommandId, highest + 1);
  EXPECT_EQ(shell->LastCommandId, highest + 2);
  EXPECT_TRUE(IsMenuIdUsed(highest + 2));
  platform::DestroyMenu(shell->Handle);
  shell->Handle = 0;
  // Chosen from a popup: the first command, "open", for both files.
  Keys({platform::kMenuKeyDown, platform::kMenuKeyReturn});
  TrackPopupMenuAt(shell, 50, 50, false);
  const std::string log = WaitForLog(2);
  EXPECT_NE(log.find(Dir + "/one.txt\n"), std::string::npos) << log;
  EXPECT_NE(log.find(Dir + "/two words.txt\n"), std::string::npos) << log;
  const int32_t first = shell->FirstCommandId;
  core::Free(desc);  // the lent ids come back with it
  EXPECT_FALSE(IsMenuIdUsed(first));
}

// A ":shell" submenu inside a popup of the services: filled when it first
// opens, and its "open" runs in the shell.
TEST_F(ShellMenus, AShellSubmenuOfAServicesPopupRunsItsCommand) {
  auto* form = core::Create<TKrForm>(&MakeControllerForShell);
  auto* controller = static_cast<TWinFormController*>(form->Controller());
  controller->HandleNeeded();
  auto* services = core::Create<TWinMenuServices>(controller, nullptr);
  const core::UString names[] = {u"one.txt"};
  TMenuDesc* popup = MakeDesc({u"Files", u"Other"});
  popup->SetSubMenu(0, CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 1));
  ASSERT_NE(popup->SubMenuAt(0), nullptr);
  services->Popup(20, 20, popup, true);
  // Right opens the submenu with its first command highlighted.
  Keys({platform::kMenuKeyDown, platform::kMenuKeyRight, platform::kMenuKeyReturn});
  for (int i = 0; i < 20; ++i) App->WaitAndProcessMessage(10);
  EXPECT_EQ(WaitForLog(1), Dir + "/one.txt\n");
  core::Free(services);
  core::Free(form);
}

TEST_F(ShellMenus, IdsLentToTheShellStopAtTheLastSixteenBitId) {
  const core::UString names[] = {u"one.txt"};
  {
    // Two ids left at the top: the shell takes exactly those.
    TIdsTaken taken(kMaxMenuId - 2);
    TMenuDesc* desc = CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 1);
    ASSERT_NE(desc, nullptr);
    auto* shell = static_cast<TKrExplorerMenu*>(desc->NativeMenu);
    shell->Handle = platform::CreatePopupMenu();
    shell->Rebuild();
    ASSERT_EQ(platform::GetMenuItemCount(shell->Handle), 2);
    EXPECT_EQ(platform::GetMenuItemID(shell->Handle, 1), uint32_t(kMaxMenuId));
    platform::DestroyMenu(shell->Handle);
    shell->Handle = 0;
    core::Free(desc);
  }
  {
    // One id left: nothing is lent, so no id wraps onto a live item's.
    TIdsTaken taken(kMaxMenuId - 1);
    TMenuDesc* desc = CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 1);
    ASSERT_NE(desc, nullptr);
    auto* shell = static_cast<TKrExplorerMenu*>(desc->NativeMenu);
    shell->Handle = platform::CreatePopupMenu();
    shell->Rebuild();
    EXPECT_EQ(platform::GetMenuItemCount(shell->Handle), 0);
    EXPECT_EQ(shell->FirstCommandId, 0);
    platform::DestroyMenu(shell->Handle);
    shell->Handle = 0;
    core::Free(desc);
  }
}

TEST_F(ShellMenus, NoMenuForFilesThatAreNotThere) {
  const core::UString names[] = {u"missing.txt"};
  EXPECT_EQ(CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 1), nullptr);
  EXPECT_EQ(CreateShellMenuDesc(u"/no/such/folder", names, 1), nullptr);
  EXPECT_EQ(CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 0), nullptr);
}

TEST(ItemIdLists, ListsConcatenateAndOnlyOwnBlocksAreFreed) {
  TItemIdList* a = PidlOfNames({u"home", u"user"});
  TItemIdList* b = PidlOfNames({u"file.txt"});
  EXPECT_EQ(PidlSize(a), 2 + (2 + 8) + (2 + 8));
  EXPECT_EQ(PidlSize(nullptr), 0);
  TItemIdList* c = ConcatPidls(a, b);
  std::vector<core::UString> names;
  ASSERT_TRUE(NamesOfPidl(c, names));
  EXPECT_EQ(names, (std::vector<core::UString>{u"home", u"user", u"file.txt"}));
  uint8_t foreign[4] = {0, 0, 0, 0};
  TItemIdList* f = foreign;
  EXPECT_FALSE(FreePidl(f));
  EXPECT_EQ(f, foreign);
  EXPECT_TRUE(FreePidl(a));
  EXPECT_EQ(a, nullptr);
  FreePidl(b);
  FreePidl(c);
  uint8_t broken[4] = {1, 0, 0, 0};  // an item shorter than its size field
  EXPECT_EQ(PidlSize(broken), 0);
}

TEST(ItemIdLists, APathIsParsedPartByPart) {
  char pattern[] = "/tmp/xyl_parse_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ::mkdir((dir + "/sub").c_str(), 0700);
  std::ofstream(dir + "/sub/f.txt") << "x";
  TItemIdList* list = nullptr;
  uint32_t attributes = 0;
  ASSERT_TRUE(ParseShellPath(nullptr, core::UTF8ToUTF16(dir + "//sub/f.txt"), list, attributes));
  std::vector<core::UString> names;
  NamesOfPidl(list, names);
  ASSERT_EQ(names.size(), 4u);  // tmp, the folder, sub, f.txt
  EXPECT_EQ(names[2], u"sub");
  EXPECT_EQ(names[3], u"f.txt");
  EXPECT_FALSE(attributes & render3d::kSfgaoFolder);
  FreePidl(list);
  EXPECT_FALSE(ParseShellPath(nullptr, core::UTF8ToUTF16(dir + "/nothing/f.txt"), list, attributes));
  EXPECT_FALSE(ParseShellPath(nullptr, u"\\\\server\\share", list, attributes));
  EXPECT_FALSE(ParseShellPath(nullptr, u"C:\\x", list, attributes));
  EXPECT_EQ(list, nullptr);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// --- menu services -------------------------------------------------------------------

void MenusMakeController(TKrForm* Form) { core::Create<TWinFormController>(Form); }
// A controller of no window system.
class TPlainController : public TFormController {
 public:
  using TFormController::TFormController;
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, 100, 100}; }
};
void MakePlainController(TKrForm* Form) { core::Create<TPlainController>(Form); }

// Services that log their popups around the native menus.
class TLoggedServices : public TWinMenuServices {
 public:
  TLoggedServices(TWinFormController* Form, std::vector<std::string>& Log) : TWinMenuServices(Form, nullptr), Log_(Log) {}
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) override {
    Log_.push_back("open " + core::UTF16ToUTF8(Menu->Name));
    TWinMenuServices::ShowPopup(X, Y, Menu);
    Log_.push_back("close " + core::UTF16ToUTF8(Menu->Name));
  }

 private:
  std::vector<std::string>& Log_;
};

class MenuServices : public NativeMenus {
 protected:
  void SetUp() override {
    NativeMenus::SetUp();
    Form = core::Create<TKrForm>(&MenusMakeController);
    Form->SetBounds({10, 20, 310, 220});
    Controller = static_cast<TWinFormController*>(Form->Controller());
    Controller->HandleNeeded();
  }
  void TearDown() override {
    core::Free(Form);
    NativeMenus::TearDown();
  }
  TKrForm* Form = nullptr;
  TWinFormController* Controller = nullptr;
};

TEST_F(MenuServices, ADarkStoreGivesTheFormAThemedOwnerDrawnBar) {
  InstallWinMenuServices();
  TControlStyles* dark = SharedControlStyles(1, nullptr);
  TControlStyles* light = SharedControlStyles(0, nullptr);
  auto* themed = static_cast<TWinMenuServices*>(CreateMenuServices(Form, dark));
  ASSERT_NE(themed, nullptr);
  ASSERT_NE(themed->Theme, nullptr);
  EXPECT_TRUE(text::SameFontFace(themed->Theme->Font, dark->DefaultFont));
  EXPECT_TRUE(raster::SameFColor(themed->Theme->BarColor, dark->DefaultFont.BkColor));
  EXPECT_TRUE(raster::SameFColor(themed->Theme->DisabledTextColor, raster::ColorToFColor(dark->Store->GradientColor(0.5f))));
  EXPECT_TRUE(raster::SameFColor(themed->Theme->HighlightColor, kMenuHighlightColor));
  EXPECT_EQ(themed->MainMenu->OwnerDraw, 1);
  auto* plain = static_cast<TWinMenuServices*>(CreateMenuServices(Form, light));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Theme, nullptr);
  // A form without a window controller has no such services.
  TKrForm* bare = core::Create<TKrForm>(&MakePlainController);
  EXPECT_EQ(CreateMenuServices(bare, dark), nullptr);
  core::Free(bare);
  core::Free(themed);
  core::Free(plain);
  ReleaseSharedControlStyles();
  ReleaseStylesStores();
}

TEST_F(MenuServices, TwoPopupsAskedBeforeTheLoopRunsShowInTurnEachReleasedAfterItsMenu) {
  std::vector<std::string> log;
  auto* services = core::Create<TLoggedServices>(Controller, log);
  auto* watch = core::Create<TDestroyLog>(log);
  auto* chosen = core::Create<TMenusRecorder>();
  TMenuDesc* a = MakeDesc({u"a1", u"a2"}, u"A");
  TMenuDesc* b = MakeDesc({u"b1", u"b2"}, u"B");
  watch->Watch(a);
  watch->Watch(b);
  a->SetHandler(chosen, 13, false);
  b->SetHandler(chosen, 13, false);
  services->Popup(10, 10, a, true);
  services->Popup(20, 20, b, true);
  EXPECT_TRUE(services->IsPopupPending());
  EXPECT_TRUE(log.empty());  // nothing opens before the loop runs
  // A: closed with Escape; B: its second entry chosen.
  Keys({platform::kMenuKeyEscape, platform::kMenuKeyDown, platform::kMenuKeyDown, platform::kMenuKeyReturn});
  for (int i = 0; i < 50 && log.size() < 6; ++i) App->WaitAndProcessMessage(10);
  for (int i = 0; i < 5; ++i) App->ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"open A", "close A", "open B", "close B", "free A", "free B"}));
  EXPECT_EQ(chosen->Log, std::vector<std::string>{"chose nb2 0"});
  EXPECT_FALSE(services->IsPopupPending());
  core::Free(services);
  core::Free(watch);
  core::Free(chosen);
}

TEST_F(MenuServices, AnEmptyDescriptionIsNotShownNorReleased) {
  std::vector<std::string> log;
  auto* services = core::Create<TLoggedServices>(Controller, log);
  TMenuDesc* d = MakeDesc({});
  services->Popup(0, 0, d, true);
  services->Popup(0, 0, nullptr, true);
  EXPECT_FALSE(services->IsPopupPending());
  App->ProcessMessages();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(d->RefCount(), 1);
  core::Free(d);
  core::Free(services);
}

TEST_F(MenuServices, ARequestOfServicesThatWentIsReleasedUnshown) {
  std::vector<std::string> log;
  auto* services = core::Create<TLoggedServices>(Controller, log);
  auto* watch = core::Create<TDestroyLog>(log);
  TMenuDesc* d = MakeDesc({u"x"}, u"D");
  TMenuDesc* e = MakeDesc({u"y"}, u"E");
  watch->Watch(d);
  watch->Watch(e);
  services->Popup(0, 0, d, true);
  services->Popup(0, 0, e, true);  // the first request is no longer the pending one
  core::Free(services);
  for (int i = 0; i < 5; ++i) App->ProcessMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"free D", "free E"}));
  core::Free(watch);
}

TEST_F(MenuServices, HidingAMainItemInsideAnUpdateRebuildsTheBarOnce) {
  auto* services = core::Create<TWinMenuServices>(Controller, nullptr);
  services->AddMainItem(u"&File", MakeDesc({u"open", u"close"}), true);
  TMainMenuItem* edit = services->AddMainItem(u"&Edit", MakeDesc({u"cut"}), true);
  const HWND window = Controller->Window();
  ASSERT_NE(platform::GetMenu(window), 0u);
  EXPECT_EQ(platform::GetMenuItemCount(platform::GetMenu(window)), 2);
  const int32_t before = services->BarUpdates;
  services->BeginUpdate();
  edit->SetHidden(true);
  services->SetMenuBarHidden(false);
  EXPECT_EQ(services->BarUpdates, before);
  services->EndUpdate();
  EXPECT_EQ(services->BarUpdates, before + 1);
  EXPECT_EQ(platform::GetMenuItemCount(platform::GetMenu(window)), 1);
  EXPECT_THROW(services->EndUpdate(), core::EAssertionFailed);
  services->SetMenuBarHidden(true);
  EXPECT_EQ(platform::GetMenu(window), 0u);
  services->SetMenuBarHidden(false);
  EXPECT_NE(platform::GetMenu(window), 0u);
  services->DeleteMainItem(0);
  EXPECT_EQ(edit->Index, 0);
  EXPECT_EQ(services->InsertMainItem(5, u"bad", MakeDesc({u"x"}), true), nullptr);  // freed, not leaked
  core::Free(services);
}

TEST_F(MenuServices, TheBarStripFollowsItsWindowAndGoesWithIt) {
  Form->SetVisible(true);
  auto* services = core::Create<TWinMenuServices>(Controller, nullptr);
  services->AddMainItem(u"&File", MakeDesc({u"open"}), true);
  const HWND window = Controller->Window();
  platform::TLayeredImage image;
  ASSERT_TRUE(platform::GetMenuBarImage(window, image));
  // The strip shows in the band at the top of the window, above the client area.
  platform::TWindowPoint origin;
  platform::ClientOrigin(window, origin);
  const int32_t band = platform::GetSystemMetrics(platform::kSmCyMenu);
  EXPECT_EQ(image.Position, (platform::TWindowPoint{origin.X, origin.Y - band}));
  EXPECT_EQ(image.Height, band);
  platform::ReportSystemWindowRect(window, {200, 150, 500, 350});  // the window manager moved it
  ASSERT_TRUE(platform::GetMenuBarImage(window, image));
  platform::ClientOrigin(window, origin);
  EXPECT_EQ(image.Position, (platform::TWindowPoint{200, 150}));
  EXPECT_EQ(origin, (platform::TWindowPoint{200, 150 + band}));
  Controller->RecreateHandle();  // the old window and its strip go
  EXPECT_FALSE(platform::GetMenuBarImage(window, image));
  core::Free(services);
}

TEST_F(MenuServices, ABarChoiceReachesTheDescriptionThroughTheFormsWindow) {
  auto* services = core::Create<TWinMenuServices>(Controller, nullptr);
  TMenuDesc* file = MakeDesc({u"open", u"close"}, u"file");
  auto* chosen = core::Create<TMenusRecorder>();
  file->SetHandler(chosen, 13, false);
  int32_t clicks = 0;
  auto onClick = [&](TMainMenuItem*) { ++clicks; };
  TMainMenuItem* item = services->AddMainItem(u"&File", file, true);
  item->OnClick = onClick;
  Keys({platform::kMenuKeyDown, platform::kMenuKeyDown, platform::kMenuKeyReturn});
  ASSERT_TRUE(platform::TrackMenuBarItem(Controller->Window(), 0));
  for (int i = 0; i < 5; ++i) App->ProcessMessages();  // the posted WM_COMMAND
  EXPECT_EQ(clicks, 1);  // before the submenu opened
  EXPECT_EQ(chosen->Log, std::vector<std::string>{"chose nclose 0"});
  // A new description while the submenu exists is built at its next opening.
  item->SetMenu(MakeDesc({u"only"}, u"file2"), true);
  EXPECT_EQ(static_cast<TWinMainMenuItem*>(item)->SubMenuDeferred, 1);
  Keys({platform::kMenuKeyEscape});
  platform::TrackMenuBarItem(Controller->Window(), 0);
  EXPECT_EQ(static_cast<TWinMainMenuItem*>(item)->SubMenuDeferred, 0);
  EXPECT_EQ(static_cast<TWinMainMenuItem*>(item)->NativeItem->SubMenu()->Count(), 1);
  core::Free(services);
  core::Free(chosen);
}


// The owner refreshes the description in the bar item's OnClick (called as
// its submenu opens): the native submenus follow it, so a choice in a nested
// submenu reaches the new nested description, never the freed one.
TEST_F(MenuServices, AnEntryOfADescriptionRefreshedAsItsSubmenuOpensIsChosen) {
  auto* services = core::Create<TWinMenuServices>(Controller, nullptr);
  TMenuDesc* file = MakeDesc({u"recent"}, u"file");
  file->SetSubMenu(0, MakeDesc({u"old1", u"old2"}, u"old"));
  auto* chosen = core::Create<TMenusRecorder>();
  TMainMenuItem* item = services->AddMainItem(u"&File", file, true);
  auto refresh = [&](TMainMenuItem* I) {
    I->Menu->Clear();  // the old nested description goes
    I->Menu->AddItem(u"recent", u"recent", true);
    I->Menu->SetSubMenu(0, MakeDesc({u"new1", u"new2"}, u"new"));
    I->Menu->SetHandler(chosen, 13, true);
  };
  item->OnClick = refresh;
  Keys({platform::kMenuKeyDown, platform::kMenuKeyRight, platform::kMenuKeyDown, platform::kMenuKeyReturn});
  ASSERT_TRUE(platform::TrackMenuBarItem(Controller->Window(), 0));
  for (int i = 0; i < 5; ++i) App->ProcessMessages();  // the posted WM_COMMAND
  EXPECT_EQ(chosen->Log, std::vector<std::string>{"chose nnew2 0"});
  core::Free(services);
  core::Free(chosen);
}

// The services freed by the bar item's OnClick as its submenu opens: the
// bar, its helper and the services go while their menus are handling the
// opening, and the menu closes.
TEST_F(MenuServices, ServicesFreedAsTheirBarSubmenuOpensCloseTheMenu) {
  auto* services = core::Create<TWinMenuServices>(Controller, nullptr);
  TMainMenuItem* item = services->AddMainItem(u"&File", MakeDesc({u"open", u"close"}), true);
  auto freeServices = [&](TMainMenuItem*) { core::FreeAndNilObj(services); };
  item->OnClick = freeServices;
  Keys({platform::kMenuKeyDown, platform::kMenuKeyReturn});
  platform::TrackMenuBarItem(Controller->Window(), 0);
  for (int i = 0; i < 5; ++i) App->ProcessMessages();
  EXPECT_EQ(services, nullptr);
  EXPECT_FALSE(platform::IsMenuTracking());
  EXPECT_EQ(platform::GetMenu(Controller->Window()), 0u);
}

// The services and their form freed by the handler of a popup's choice,
// with a second popup waiting behind it.
TEST_F(MenuServices, ServicesAndFormFreedByAChoiceOfTheirPopup) {
  std::vector<std::string> log;
  auto* services = core::Create<TLoggedServices>(Controller, log);
  auto* watch = core::Create<TDestroyLog>(log);
  TMenuDesc* a = MakeDesc({u"close"}, u"A");
  TMenuDesc* b = MakeDesc({u"b1"}, u"B");
  watch->Watch(a);
  watch->Watch(b);
  class TCloser : public os::TEventHandler {
   public:
    TKrForm** Form = nullptr;
    TLoggedServices** Services = nullptr;
    void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
      if (Tag != 13) return;
      core::FreeAndNilObj(*Services);
      core::FreeAndNilObj(*Form);
    }
  };
  auto* closer = core::Create<TCloser>();
  closer->Form = &Form;
  closer->Services = &services;
  a->SetHandler(closer, 13, false);
  services->Popup(10, 10, a, true);
  services->Popup(20, 20, b, true);
  Keys({platform::kMenuKeyDown, platform::kMenuKeyReturn, platform::kMenuKeyEscape});
  for (int i = 0; i < 30; ++i) App->WaitAndProcessMessage(10);
  for (int i = 0; i < 5; ++i) App->ProcessMessages();
  EXPECT_EQ(Form, nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "free A"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "free B"), log.end());
  core::Free(watch);
  core::Free(closer);
}


// File names holding ";" (the separator of the joined-names form), spaces,
// quotes and a leading "-": the opener gets each chosen file as one
// argument, never the pieces of a name.
TEST_F(ShellMenus, OddFileNamesReachTheOpenerWhole) {
  const std::vector<std::string> files = {"a", "b.txt", "a;b.txt", "it's \"q\" $x.txt", "-dash.txt"};
  for (const std::string& f : files) std::ofstream(Dir + "/" + f) << "x";
  const core::UString names[] = {u"a;b.txt", u"it's \"q\" $x.txt", u"-dash.txt"};
  TMenuDesc* desc = CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 3);
  ASSERT_NE(desc, nullptr);
  Keys({platform::kMenuKeyDown, platform::kMenuKeyReturn});
  TrackPopupMenuAt(static_cast<TKrMenu*>(desc->NativeMenu), 50, 50, false);
  const std::string log = WaitForLog(3);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  EXPECT_NE(log.find(Dir + "/a;b.txt\n"), std::string::npos) << log;
  EXPECT_NE(log.find(Dir + "/it's \"q\" $x.txt\n"), std::string::npos) << log;
  EXPECT_NE(log.find(Dir + "/-dash.txt\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(Dir + "/a\n"), std::string::npos) << log;
  core::Free(desc);
}

// Without an opener on $PATH choosing "open" does nothing, and says so to nobody.
TEST_F(ShellMenus, NoOpenerOnThePathIsNoCrash) {
  setenv("PATH", (Dir + "/nothing-here").c_str(), 1);
  const core::UString names[] = {u"one.txt"};
  TMenuDesc* desc = CreateShellMenuDesc(core::UTF8ToUTF16(Dir), names, 1);
  ASSERT_NE(desc, nullptr);
  Keys({platform::kMenuKeyDown, platform::kMenuKeyReturn});
  EXPECT_FALSE(TrackPopupMenuAt(static_cast<TKrMenu*>(desc->NativeMenu), 50, 50, false));  // no item: a shell command
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(Log);
  EXPECT_FALSE(in.good());
  core::Free(desc);
}


// A description changed by other code while its popup is open (a posted
// call run by the menu's loop frees the nested description): the choice in
// the nested submenu reaches no freed description.
TEST_F(MenuServices, ADescriptionChangedWhileItsPopupIsOpen) {
  auto* services = core::Create<TWinMenuServices>(Controller, nullptr);
  TMenuDesc* d = MakeDesc({u"recent", u"other"}, u"D");
  d->SetSubMenu(0, MakeDesc({u"r1", u"r2"}, u"R"));
  auto* chosen = core::Create<TMenusRecorder>();
  d->SetHandler(chosen, 13, true);
  // Unchanged, the nested choice reaches the nested description.
  services->Popup(10, 10, d, false);
  Keys({platform::kMenuKeyDown, platform::kMenuKeyRight, platform::kMenuKeyDown, platform::kMenuKeyReturn});
  for (int i = 0; i < 30 && chosen->Log.empty(); ++i) App->WaitAndProcessMessage(5);
  EXPECT_EQ(chosen->Log, std::vector<std::string>{"chose nr2 0"});
  services->Popup(10, 10, d, false);
  static auto clear = [](void* Desc, int32_t, core::TRefObject*) {
    auto* desc = static_cast<TMenuDesc*>(Desc);
    desc->Clear();
    desc->AddItem(u"fresh", u"fresh", true);
  };
  core::Application.load()->PostCall(core::TCallHandle::TProc(+clear), d, 0, nullptr);
  Keys({platform::kMenuKeyDown, platform::kMenuKeyRight, platform::kMenuKeyDown, platform::kMenuKeyReturn});
  for (int i = 0; i < 30; ++i) App->WaitAndProcessMessage(5);
  for (int i = 0; i < 5; ++i) App->ProcessMessages();
  EXPECT_EQ(Captions(d), "fresh");
  EXPECT_EQ(chosen->Log, std::vector<std::string>{"chose nr2 0"});  // the entry chosen had gone
  core::Free(d);
  core::Free(services);
  core::Free(chosen);
}


// Keys over a popup whose items are all hidden, or all disabled: nothing is
// chosen, nothing hangs, Escape closes.
TEST_F(NativeMenus, KeysOverHiddenOrDisabledItemsChooseNothing) {
  for (const uint8_t flags : {kmfHidden, kmfDisabled, uint8_t(kmfHidden | kmfDisabled)}) {
    auto* menu = core::Create<TKrMenu>();
    int32_t clicks = 0;
    auto onClick = [&](TKrMenuItem*) { ++clicks; };
    for (const char16_t* c : {u"a", u"-", u"b"}) {
      TKrMenuItem* item = menu->AddItem();
      item->SetCaption(c);
      item->SetFlags(flags);
      item->OnClick = onClick;
    }
    Keys({platform::kMenuKeyDown, platform::kMenuKeyReturn, platform::kMenuKeyEnd, platform::kMenuKeyUp,
          platform::kMenuKeySpace, platform::kMenuKeyRight, platform::kMenuKeyLeft, platform::kMenuKeyHome,
          platform::kMenuKeyReturn, platform::kMenuKeyEscape});
    EXPECT_FALSE(TrackPopupMenuAt(menu, 10, 10, true));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(platform::IsMenuTracking());
    core::Free(menu);
  }
}

// Quit while a popup of the services is open and another waits: both close
// unchosen, both descriptions are released, the quit stays for the loop.
TEST_F(MenuServices, QuitWhileAPopupIsOpenClosesItAndTheOneWaiting) {
  std::vector<std::string> log;
  auto* services = core::Create<TLoggedServices>(Controller, log);
  auto* watch = core::Create<TDestroyLog>(log);
  auto* chosen = core::Create<TMenusRecorder>();
  TMenuDesc* a = MakeDesc({u"a1"}, u"A");
  TMenuDesc* b = MakeDesc({u"b1"}, u"B");
  watch->Watch(a);
  watch->Watch(b);
  a->SetHandler(chosen, 13, false);
  b->SetHandler(chosen, 13, false);
  services->Popup(10, 10, a, true);
  services->Popup(20, 20, b, true);
  App->Terminate();  // the quit message is queued behind the requests
  Keys({platform::kMenuKeyDown, platform::kMenuKeyReturn});
  for (int i = 0; i < 20; ++i) App->WaitAndProcessMessage(10);
  for (int i = 0; i < 5; ++i) App->ProcessMessages();
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(log, (std::vector<std::string>{"open A", "close A", "open B", "close B", "free A", "free B"}));
  EXPECT_TRUE(chosen->Log.empty());
  core::Free(services);
  core::Free(watch);
  core::Free(chosen);
}

// Odd captions: "&" marks, tabs inside the caption, very long and non-ASCII
// text (a surrogate pair, right-to-left letters) are shown and chosen.
TEST_F(NativeMenus, OddCaptionsAreShownAndChosen) {
  auto* menu = core::Create<TKrMenu>();
  const core::UString longText(200000, u'W');
  for (const core::UString& c : {core::UString(u"&&"), core::UString(u"a\tb\tc"), longText,
                                  core::UString(u"\U0001F600 \u05E9\u05DC\u05D5\u05DD \u00E9"), core::UString(u"&")}) {
    TKrMenuItem* item = menu->AddItem();
    item->SetCaption(c);
    item->SetShortCut(TKeyShortcut{0x41, ssCtrl, 15});
  }
  const auto start = std::chrono::steady_clock::now();
  Keys({platform::kMenuKeyEnd, platform::kMenuKeyUp, platform::kMenuKeyReturn});
  core::TRef<TKrMenuItem> chosen = TrackPopupMenuAt(menu, 10, 10, false);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->Caption().substr(0, 2), u"\U0001F600");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  chosen.Reset();
  core::Free(menu);
}


// A theme font that is not installed (or has no name, or no size) still
// measures and draws the bar's captions with the fallback face.
TEST_F(MenuServices, ABarFontThatIsMissingFallsBack) {
  for (const char16_t* face : {u"No Such Face Xyl", u""}) {
    auto* theme = core::Create<TMenuTheme>();
    theme->Font.Name = face;
    theme->Font.Size = 9;
    theme->Font.Color = raster::TFColor{0, 0, 0};
    theme->BarColor = raster::TFColor{255, 255, 255};
    theme->HighlightTextColor = kHighlightTextColor;
    theme->HighlightColor = kMenuHighlightColor;
    auto* services = core::Create<TWinMenuServices>(Controller, theme);
    services->AddMainItem(u"&File", MakeDesc({u"open"}), true);
    int32_t w = 0, h = 0;
    MeasureMenuBarItem(services, services->MainMenu->GetItem(0), w, h);
    EXPECT_GT(w, 10) << core::UTF16ToUTF8(face);
    EXPECT_EQ(h, platform::GetSystemMetrics(platform::kSmCyMenu));
    core::Free(services);
  }
}


// A bar submenu of many entries is refilled once when built, not for each
// change of each of its items (which took minutes for 2000 entries; the
// bound only catches that).
TEST_F(MenuServices, ALongBarSubmenuIsBuiltOnce) {
  auto* services = core::Create<TWinMenuServices>(Controller, nullptr);
  auto* d = core::Create<TMenuDesc>(u"long");
  for (int i = 0; i < 2000; ++i) d->AddItemId(u"entry " + core::UTF8ToUTF16(std::to_string(i)), i, true);
  const auto start = std::chrono::steady_clock::now();
  TMainMenuItem* item = services->AddMainItem(u"&Long", d, true);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(10)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(static_cast<TWinMainMenuItem*>(item)->NativeItem->SubMenu()->Count(), 2000);
  core::Free(services);
}

// --- a fresh id set ------------------------------------------------------------------

// Runs Body in a new run of this test program holding only the calling
// test, whose id set is as the program starts with it (this process's tests
// may have used the set already, and a fork would copy it as it is); true
// when Body returned true there.
constexpr const char* kFreshRunVariable = "XYL_MENU_IDS_FRESH_RUN";
bool InAFreshProcess(bool (*Body)()) {
  if (std::getenv(kFreshRunVariable)) return Body();  // the new run itself
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::setenv(kFreshRunVariable, "1", 1);
    ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_brief=1", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Check(bool Condition, const char* What) {
  if (!Condition) std::fprintf(stderr, "failed: %s\n", What);
  return Condition;
}

TEST(MenuCommandIds, TheFirstIsOneAndAFullSetDoublesForTheNext) {
  EXPECT_TRUE(InAFreshProcess([] {
    bool ok = Check(MenuIdSetSize() == kInitialMenuIds, "256 bits at start");
    ok = Check(AllocMenuCommandId() == 1, "first id 1") && ok;
    for (int32_t id = 2; id <= 255; ++id) ok = Check(AllocMenuCommandId() == id, "ids in order") && ok;
    ok = Check(MenuIdSetSize() == 256, "255 ids fit 256 bits") && ok;
    ok = Check(AllocMenuCommandId() == 256, "the 256th id") && ok;
    ok = Check(MenuIdSetSize() == 512, "then 512 bits") && ok;
    ReleaseMenuCommandId(17);
    ok = Check(AllocMenuCommandId() == 17, "a released id is the next") && ok;
    ok = Check(AllocMenuCommandId() == 257, "then the next free one") && ok;
    return ok;
  }));
}

TEST(MenuCommandIds, AReservedRangeGrowsTheSetToHoldIt) {
  EXPECT_TRUE(InAFreshProcess([] {
    bool ok = Check(ReserveMenuCommandIds(300, 1000), "reserved");
    ok = Check(MenuIdSetSize() == 1024, "1024 bits") && ok;
    for (int32_t id = 300; id <= 1000; ++id) ok = ok && Check(IsMenuIdUsed(id), "in use");
    ok = Check(!IsMenuIdUsed(299) && !IsMenuIdUsed(1001), "only the range") && ok;
    ok = Check(AllocMenuCommandId() == 1, "ids below the range still free") && ok;
    return ok;
  }));
}

TEST(MenuCommandIds, RangesPastTheLastSixteenBitIdAreRefusedWhole) {
  EXPECT_TRUE(InAFreshProcess([] {
    bool ok = Check(!ReserveMenuCommandIds(300, kMaxMenuId + 1), "one past refused");
    ok = Check(!ReserveMenuCommandIds(300, 0x7FFFFFFF), "the largest refused") && ok;
    ok = Check(!ReserveMenuCommandIds(0, 10) && !ReserveMenuCommandIds(10, 9), "empty or from 0 refused") &&
         ok;
    ok = Check(MenuIdSetSize() == kInitialMenuIds, "the set did not grow") && ok;
    ok = Check(!IsMenuIdUsed(300), "nothing taken") && ok;
    ok = Check(ReserveMenuCommandIds(kMaxMenuId, kMaxMenuId), "the last id itself") && ok;
    ok = Check(MenuIdSetSize() == kMaxMenuId + 1, "65536 bits, no more") && ok;
    return ok;
  }));
}

// --- shell menus of a path and the state bits ------------------------------------------

struct TShellCall {
  core::UString Folder;
  std::vector<core::UString> Names;
  int32_t Count = 0;
};
std::vector<TShellCall> g_ShellCalls;
TMenuDesc* RecordShellCall(const core::UString& Folder, std::span<const core::UString> Names, int32_t Count) {
  g_ShellCalls.push_back({Folder, {Names.begin(), Names.end()}, Count});
  return core::Create<TMenuDesc>(u":shell");
}

TEST(ShellMenuOfAPath, TheHookGetsTheParentFolderAndTheLastElement) {
  const TCreateShellMenuProc previous = std::exchange(CreateShellMenuHook, &RecordShellCall);
  g_ShellCalls.clear();
  EXPECT_EQ(GetShellMenuForPath(u""), nullptr);
  EXPECT_EQ(GetShellMenuForPath(u"/"), nullptr);  // no last element
  EXPECT_TRUE(g_ShellCalls.empty());
  struct {
    const char16_t* Path;
    const char16_t* Folder;
    const char16_t* Name;
  } cases[] = {
      {u"/a b/x.jpg", u"/a b/", u"x.jpg"}, {u"/a b/sub/", u"/a b/", u"sub"}, {u"x.jpg", u"", u"x.jpg"}};
  for (const auto& c : cases) {
    TMenuDesc* menu = GetShellMenuForPath(c.Path);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Name, u":shell");
    core::Free(menu);
    ASSERT_FALSE(g_ShellCalls.empty());
    EXPECT_EQ(g_ShellCalls.back().Folder, c.Folder) << core::UTF16ToUTF8(c.Path);
    EXPECT_EQ(g_ShellCalls.back().Names, std::vector<core::UString>{c.Name});
    EXPECT_EQ(g_ShellCalls.back().Count, 2147483647);
  }
  CreateShellMenuHook = previous;
  EXPECT_EQ(GetShellMenuForPath(u"/no such folder/x.jpg"), nullptr);
}

TEST(ShellMenuOfAPath, TheExplorerMenuTakesNoMoreNamesThanItIsGiven) {
  const core::UString names[] = {u"missing.txt"};
  // The count says "all": the one name given, never more.
  EXPECT_EQ(CreateShellMenuDesc(u"/no/such/folder", names, kAllShellNames), nullptr);
  EXPECT_EQ(CreateShellMenuDesc(u"/tmp", std::span<const core::UString>(), kAllShellNames), nullptr);
}

TEST(MenuDescStateBits, BitZeroAndBitOneReadApart) {
  TMenuDesc* desc = core::Create<TMenuDesc>(u"m");
  for (int i = 0; i < 4; ++i) desc->AddItem(u"x", u"x", true);
  for (uint8_t state = 0; state < 4; ++state) {
    desc->SetItemState(state, state);
    EXPECT_EQ(TestFlagBit0(desc->Item(state)), (state & 1) != 0) << int(state);
    EXPECT_EQ(TestFlagBit1(desc->Item(state)), (state & 2) != 0) << int(state);
  }
  core::Free(desc);
}

}  // namespace
}  // namespace gui
