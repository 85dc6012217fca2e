// Drive-change notifications, tablet mode and dynamic libraries.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/threads.h"
#include "core/utf8.h"
#include "gui/core/lib_utils.h"
#include "gui/core/shell_notification.h"
#include "gui/core/tablet_mode.h"
#include "os/drives.h"

namespace gui {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;

core::UString ShellServicesU(const std::string& S) { return core::UTF8ToUTF16(S); }

class TShellServicesCounter : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void*) override {
    EXPECT_EQ(Sender, GetDriveChangeNotifier());
    EXPECT_EQ(Tag, 1);
    ++Count;
    Thread = std::this_thread::get_id();
  }
  int Count = 0;
  std::thread::id Thread;
};

TEST(DriveChangeNotifier, ListenersSwitchTheWatchOnAndOff) {
  core::testing_support::TTestApplication app;
  TDriveChangeShellNotifier* n = GetDriveChangeNotifier();
  EXPECT_EQ(n, GetDriveChangeNotifier());
  EXPECT_NE(n->MessageId, 0u);
  EXPECT_FALSE(n->Active);
  core::TRef<TShellServicesCounter> a = core::New<TShellServicesCounter>(), b = core::New<TShellServicesCounter>();
  const uint32_t before = n->Registrations;
  n->Events->Add(1, a.Get());
  EXPECT_TRUE(n->Active);
  EXPECT_NE(n->RegistrationId, 0u);
  n->Events->Add(1, b.Get());
  EXPECT_EQ(n->Registrations, before + 1);  // registered once
  // A change of the drives reaches each listener once.
  os::GetDriveManager()->Changed();
  EXPECT_EQ(a->Count, 1);
  EXPECT_EQ(b->Count, 1);
  EXPECT_TRUE(n->Events->Remove(1, a.Get()));
  EXPECT_TRUE(n->Active);  // b still listens
  EXPECT_TRUE(n->Events->Remove(1, b.Get()));
  EXPECT_FALSE(n->Active);
  EXPECT_EQ(n->RegistrationId, 0u);
  os::GetDriveManager()->Changed();
  EXPECT_EQ(a->Count, 1);
  // A listener of another code does not switch it on; each activation registers anew.
  n->Events->Add(2, a.Get());
  EXPECT_FALSE(n->Active);
  n->Events->Add(1, b.Get());
  EXPECT_EQ(n->Registrations, before + 2);
  b = nullptr;  // a freed listener leaves its lists
  EXPECT_FALSE(n->Active);
  a = nullptr;
  FreeDriveChangeNotifier();
  os::FreeDriveManager();
}

// In a mount namespace of its own: a tmpfs mounted and unmounted reaches the
// listener as code 1, once, on the GUI thread. Exit code 0 when it held.
[[noreturn]] void MountChangeReachesTheListener() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "no mount namespace: %s\n", std::strerror(errno));
    std::_Exit(10);
  }
  char pattern[] = "/tmp/xyl_notify_XXXXXX";
  const char* point = ::mkdtemp(pattern);
  if (!point) std::_Exit(11);
  int code = 0;
  {
    core::testing_support::TTestApplication app;
    core::TRef<TShellServicesCounter> listener = core::New<TShellServicesCounter>();
    GetDriveChangeNotifier()->Events->Add(1, listener.Get());
    auto handleFor = [&](uint64_t Ms) {
      const uint64_t start = core::GetCurrentTicks();
      for (uint64_t spent = 0; spent < Ms; spent = core::GetCurrentTicks() - start)
        app->WaitAndProcessMessage(int32_t(Ms - spent));
    };
    handleFor(200);
    if (::mount("xyltest", point, "tmpfs", 0, "size=64k") != 0) code = 12;
    handleFor(100);
    ::umount(point);
    handleFor(2500);
    if (code == 0 && listener->Count != 1) code = 20 + std::min(listener->Count, 9);
    if (code == 0 && listener->Thread != std::this_thread::get_id()) code = 30;
    GetDriveChangeNotifier()->Events->Remove(1, listener.Get());
    FreeDriveChangeNotifier();
    os::FreeDriveManager();
  }
  ::rmdir(point);
  std::_Exit(code);
}

TEST(DriveChangeNotifier, AMountChangeFiresCodeOneOnTheGuiThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MountChangeReachesTheListener(), ::testing::ExitedWithCode(0), "");
}

// The interaction library of the tests: answers Mode for every window.
std::string MakeInteractionLibrary(const TTempFolder& Temp, int Mode, int Result) {
  const std::string source = Temp.Native("quorvel.c"), lib = Temp.Native("quorvel.dll");
  WriteAll(source, "int GetUserInteractionMode(unsigned long w, int* m) { (void)w; *m = " + std::to_string(Mode) +
                       "; return " + std::to_string(Result) + "; }\n");
  EXPECT_EQ(std::system(("cc -shared -fPIC -o '" + lib + "' '" + source + "'").c_str()), 0);
  return lib;
}

class TabletMode : public ::testing::Test {
 protected:
  void TearDown() override {
    SetWorkstationVersion(0, 0);
    SetInteractionLibraryPath(u"%APPPATH%/../Common/%TARGETOS%/quorvel.dll");
  }
  TTempFolder Temp;
};

TEST_F(TabletMode, SettingChangesByVersion) {
  int notified = 0;
  auto count = [&](TTabletMonitor*) { ++notified; };
  core::TRef<TTabletMonitor> monitor = NewTabletMonitor(count);
  const struct {
    uint32_t Major, Minor;
    const char16_t* Text;
    bool Notifies;
  } cases[] = {
      {10, 0, u"UserInteractionMode", true},  {10, 0, u"ConvertibleSlateMode", false},
      {6, 3, u"UserInteractionMode", false},  {6, 3, u"ConvertibleSlateMode", true},
      {6, 2, u"ConvertibleSlateMode", true},  {10, 0, u"userinteractionmode", false},
      {10, 0, u"", false},                    {6, 3, u"Policy", false},
      {11, 0, u"UserInteractionMode", true},  {9, 0, u"UserInteractionMode", false},
  };
  for (const auto& c : cases) {
    SetWorkstationVersion(c.Major, c.Minor);
    notified = 0;
    HandleSettingChange(c.Text);
    EXPECT_EQ(notified, c.Notifies ? 1 : 0) << c.Major << "." << c.Minor << " " << core::UTF16ToUTF8(c.Text);
  }
  // The system's own version.
  SetWorkstationVersion(0, 0);
  uint32_t major = 0, minor = 0;
  QueryWorkstationVersion(major, minor);
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
}

TEST_F(TabletMode, TheModeComesFromTheInteractionLibrary) {
  // Without the library: mouse, no tablet mode.
  SetInteractionLibraryPath(ShellServicesU(Temp.Native("none/quorvel.dll")));
  EXPECT_EQ(GetUserInteractionMode(0), 0);
  EXPECT_FALSE(IsTabletMode());
  const std::string lib = MakeInteractionLibrary(Temp, 1, 0);
  SetInteractionLibraryPath(ShellServicesU(lib));
  EXPECT_EQ(GetUserInteractionMode(0), 1);
  EXPECT_TRUE(IsTabletMode());
  // Windows 8 and 8.1 go by the slate mode, which this system lacks.
  for (uint32_t minor : {2u, 3u}) {
    SetWorkstationVersion(6, minor);
    EXPECT_FALSE(IsTabletModeOf(0)) << minor;
  }
  SetWorkstationVersion(0, 0);
  // A failing call is mouse mode.
  TTempFolder other;
  SetInteractionLibraryPath(ShellServicesU(MakeInteractionLibrary(other, 1, -1)));
  EXPECT_EQ(GetUserInteractionMode(0), 0);
}

TEST_F(TabletMode, MonitorsFormAChainNewestFirst) {
  std::vector<int> order;
  core::TRef<TTabletMonitor> third;
  auto first = [&](TTabletMonitor*) { order.push_back(1); };
  auto second = [&](TTabletMonitor*) { order.push_back(2); };
  auto selfFreeing = [&](TTabletMonitor*) {
    order.push_back(3);
    third = nullptr;  // a monitor may free itself in its call
  };
  core::TRef<TTabletMonitor> a = NewTabletMonitor(first);
  core::TRef<TTabletMonitor> b = NewTabletMonitor(second);
  third = NewTabletMonitor(selfFreeing);
  NotifyTabletMonitors();
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  order.clear();
  b = nullptr;
  NotifyTabletMonitors();
  EXPECT_EQ(order, (std::vector<int>{1}));
}

// A monitor's call may free the monitor after it (a window closing its
// children) or add one: the walk goes on with those still in the chain.
TEST_F(TabletMode, AMonitorMayFreeOthersInItsCall) {
  std::vector<int> order;
  core::TRef<TTabletMonitor> a, b, c, added;
  auto one = [&](TTabletMonitor*) { order.push_back(1); };
  auto two = [&](TTabletMonitor*) { order.push_back(2); };
  auto four = [&](TTabletMonitor*) { order.push_back(4); };
  auto three = [&](TTabletMonitor*) {
    order.push_back(3);
    b = nullptr;  // the next one
    if (!added) added = NewTabletMonitor(four);
  };
  a = NewTabletMonitor(one);
  b = NewTabletMonitor(two);
  c = NewTabletMonitor(three);
  NotifyTabletMonitors();
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
  // Told again from within a call, which then frees the next one: the outer
  // walk goes on past it.
  a = c = added = nullptr;
  order.clear();
  int calls = 0;
  core::TRef<TTabletMonitor> p, q, r;
  auto outer = [&](TTabletMonitor*) {
    order.push_back(1);
    if (++calls > 1) return;
    NotifyTabletMonitors();
    q = nullptr;
  };
  auto middle = [&](TTabletMonitor*) { order.push_back(2); };
  auto last = [&](TTabletMonitor*) { order.push_back(3); };
  r = NewTabletMonitor(last);
  q = NewTabletMonitor(middle);
  p = NewTabletMonitor(outer);
  NotifyTabletMonitors();
  EXPECT_EQ(order, (std::vector<int>{1, 1, 2, 3, 3}));
}

TEST(Libraries, LoadOncePerNameAndSkipAMissingPath) {
  TTempFolder temp;
  const std::string lib = MakeInteractionLibrary(temp, 1, 0);
  core::TRef<TLib> l;
  uint32_t loads = LibraryLoadCount();
  EXPECT_TRUE(LoadLib(l, ShellServicesU(lib), true));
  EXPECT_EQ(LibraryLoadCount(), loads + 1);
  EXPECT_TRUE(IsLoaded(l.Get()));
  EXPECT_EQ(l->Path, ShellServicesU(lib));
  EXPECT_NE(GetProc(l.Get(), u"GetUserInteractionMode"), nullptr);
  EXPECT_EQ(GetProc(l.Get(), u"NoSuchEntry"), nullptr);
  EXPECT_FALSE(LoadLib(l, ShellServicesU(lib), true));  // the same name: not loaded again
  EXPECT_EQ(LibraryLoadCount(), loads + 1);
  // A new name unloads the first library and loads the second.
  EXPECT_TRUE(LoadLib(l, u"libz.so.1", false));
  EXPECT_EQ(LibraryLoadCount(), loads + 2);
  EXPECT_EQ(l->Name, u"libz.so.1");
  EXPECT_NE(GetProc(l.Get(), u"zlibVersion"), nullptr);
  EXPECT_EQ(GetProc(l.Get(), u"GetUserInteractionMode"), nullptr);
  // A path that does not exist is never asked of the system; a failed name is kept.
  EXPECT_FALSE(LoadLib(l, ShellServicesU(temp.Native("missing.so")), true));
  EXPECT_EQ(LibraryLoadCount(), loads + 2);
  EXPECT_FALSE(IsLoaded(l.Get()));
  EXPECT_EQ(l->Name, ShellServicesU(temp.Native("missing.so")));
  EXPECT_FALSE(LoadLib(l, ShellServicesU(temp.Native("missing.so")), true));
  EXPECT_EQ(GetProc(nullptr, u"x"), nullptr);
  l->Unload();
  // Made at once by name.
  core::TRef<TLib> m = core::New<TLib>(ShellServicesU(lib), true);
  EXPECT_TRUE(IsLoaded(m.Get()));
  m->Unload();
  EXPECT_TRUE(m->Name.empty());
  EXPECT_TRUE(m->Path.empty());
}

}  // namespace
}  // namespace gui
