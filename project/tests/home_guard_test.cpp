// Keeps every test of this program out of the user's real home: HOME and the
// XDG folders point into a temporary folder for the whole run, and at the end
// no entry of the program may have appeared under the real home.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "project/path_macros.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? v : "";
}

// The folders the program makes or writes for a user, below a home.
std::vector<fs::path> ProgramFoldersUnder(const std::string& Home) {
  return {fs::path(Home) / ".local/share/Xylomar", fs::path(Home) / ".config/Xylomar",
          fs::path(Home) / "Documents/Xylomar"};
}

std::set<std::string> EntriesUnder(const std::string& Home) {
  std::set<std::string> out;
  for (const fs::path& root : ProgramFoldersUnder(Home)) {
    std::error_code ec;
    if (!fs::exists(root, ec)) continue;
    out.insert(root.string());
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
      out.insert(it->path().string());
  }
  return out;
}

class THomeGuard : public ::testing::Environment {
 public:
  void SetUp() override {
    RealHome_ = Env("HOME");
    Before_ = EntriesUnder(RealHome_);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
      Saved_.push_back({name, std::getenv(name) != nullptr, Env(name)});
    setenv("HOME", Temp_.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", Temp_.Native(".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Temp_.Native(".config").c_str(), 1);
    setenv("XDG_DATA_DIRS", Temp_.Native("share").c_str(), 1);
  }
  void TearDown() override {
    for (const TSaved& s : Saved_) {
      if (s.Set)
        setenv(s.Name, s.Value.c_str(), 1);
      else
        unsetenv(s.Name);
    }
    if (RealHome_.empty()) return;
    for (const std::string& entry : EntriesUnder(RealHome_))
      EXPECT_TRUE(Before_.count(entry)) << "a test wrote into the real home: " << entry;
  }

 private:
  struct TSaved {
    const char* Name;
    bool Set;
    std::string Value;
  };
  core::test_support::TTempFolder Temp_;
  std::string RealHome_;
  std::set<std::string> Before_;
  std::vector<TSaved> Saved_;
};

const auto* const kGuard = ::testing::AddGlobalTestEnvironment(new THomeGuard);

// The program's default user data folder follows the redirected environment.
TEST(HomeGuard, TheProgramsUserFoldersLieOutsideTheRealHome) {
  const std::string home = Env("HOME");
  const project::TProgramFolders folders = project::GetProgramFolders();
  EXPECT_EQ(core::UTF16ToUTF8(folders.UserDataFolder).rfind(home + "/", 0), 0u)
      << core::UTF16ToUTF8(folders.UserDataFolder);
}

}  // namespace
