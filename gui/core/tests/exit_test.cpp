#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "gui/core/clipboard.h"
#include "gui/core/desktops.h"
#include "gui/core/win_application.h"

namespace gui {
namespace {

intptr_t PlainProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  return platform::DefWindowProc(Window, Msg, WParam, LParam);
}

struct TListener {
  void Hook(core::TRefObject*, THookMessage&, bool&) {}
  intptr_t Bound(TWindowMessage& M) { return platform::DefWindowProc(M.Window, M.Msg, M.WParam, M.LParam); }
};

// The process ends (static teardown included) with an application, windows,
// hooks, a bound window and a clipboard notifier still alive: it exits
// with its own code, without a crash or a sanitizer report.
TEST(ExitWithWindowsAlive, EndsCleanly) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The forked child is not the program's main thread: no subclassing
    // (it asserts the main thread); a bound window instead. Whatever goes
    // wrong ends the child here, not in the rest of the test program.
    try {
      core::LeakReportOff = true;
      auto* app = core::Create<TWinApplication>();
      app->Initialize();
      static TListener listener;
      HookManager()->AddHooks(app, {platform::WM_USER}, THookMethod::Of<&TListener::Hook>(&listener));
      WndAPI->RegisterClass({u"TExitTest", 0, &PlainProc});
      TWndCreateParams p;
      p.ClassName = u"TExitTest";
      const HWND w = WndAPI->CreateWindow(p, nullptr);
      WndAPI->SetWindowLongPtr(w, platform::GWLP_WNDPROC,
                               reinterpret_cast<intptr_t>(BindWindowMethod(
                                   w, TBoundWindowMethod::Of<&TListener::Bound>(&listener))));
      core::Create<TClipbrdNotifier>();
      core::Create<TDesktopChangeHook>();
    } catch (...) {
      _exit(3);
    }
    std::exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// The process ends with the clipboard alive, its change check armed: the
// exit handler frees it without a crash.
TEST(ExitWithClipboardAlive, EndsCleanly) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      core::LeakReportOff = true;
      auto* app = core::Create<TWinApplication>();
      app->Initialize();
      GlobalClipboard()->SetAsText(u"left behind");
      app->Finalize();  // the loop's end: the thread timers stop
    } catch (...) {
      _exit(3);
    }
    std::exit(7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace gui
