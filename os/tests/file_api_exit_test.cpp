// File code that runs after the file API object was released at process end:
// the destructor of a static made before the first file use (a player freed
// at exit that closes its stream) must find a working API, not a freed one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "os/file_api.h"

namespace {

// Set only in the child that exits; the parent's exit stays as it is.
bool g_UseFilesLast = false;
// Plain storage: a std::string would itself be gone by then.
char g_LastFile[4096];

// Runs after every static destructor of the program (the executable's own
// finalisers run once exit has destroyed the statics).
__attribute__((destructor)) void UseFilesAfterTheStatics() {
  if (!g_UseFilesLast) return;
  os::TFileAPI* api = os::FileAPI();
  const os::THandle file = api->CreateFile(core::UTF8ToUTF16(g_LastFile), os::GENERIC_READ,
                                           os::FILE_SHARE_READ, nullptr, os::OPEN_EXISTING, 0, 0);
  const bool opened = file != os::INVALID_HANDLE_VALUE;
  if (opened) api->CloseHandle(file);
  _exit(opened ? 0 : 3);
}

TEST(FileApiAtExit, FilesStillOpenAfterTheApiIsReleased) {
  core::test_support::TTempFolder folder;
  const std::string last = folder / "last.txt";
  ASSERT_LT(last.size(), sizeof(g_LastFile));
  last.copy(g_LastFile, last.size());
  core::test_support::WriteAll(last, "x");
  os::FileAPI();  // made before the child exits, as in a running program
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_UseFilesLast = true;
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
