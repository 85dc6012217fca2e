// Shell items over a real folder, their context menus, and the save dialog.
#include "render3d/shell_routines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/file_api.h"
#include "platform/shell/desktop.h"
#include "platform/shell/file_chooser.h"
#include "platform/shell/tests/fake_chooser.h"

namespace render3d {
namespace {

namespace fs = std::filesystem;

class ShellRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xyl_shell_XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    Dir = pattern;
    std::ofstream(Dir / "Photo.JPG") << "x";
    fs::create_directory(Dir / "Sub");
    Folder = core::New<TPosixShellFolder>(core::UString(Dir.u16string()));
  }
  void TearDown() override { fs::remove_all(Dir); }

  fs::path Dir;
  core::TRef<TPosixShellFolder> Folder;
};

TEST_F(ShellRoutines, ParsedNameNeedsNoEnumeration) {
  TShellItemId* item = nullptr;
  uint32_t attributes = 0;
  ASSERT_TRUE(FindShellChild(Folder.Get(), u"Sub", item, attributes));
  EXPECT_EQ(Folder->EnumCount, 0);
  EXPECT_EQ(item->Name, u"Sub");
  EXPECT_TRUE(attributes & kSfgaoFolder);
  FreeItemIdList(item);
}

TEST_F(ShellRoutines, AddressBarNamesMatchWithoutCase) {
  TShellItemId* item = nullptr;
  uint32_t attributes = 0;
  ASSERT_TRUE(FindShellChild(Folder.Get(), u"photo.jpg", item, attributes));
  EXPECT_EQ(Folder->EnumCount, 1);
  EXPECT_EQ(item->Name, u"Photo.JPG");
  EXPECT_EQ(attributes & kSfgaoFolder, 0u);
  EXPECT_TRUE(attributes & kSfgaoFileSystem);
  FreeItemIdList(item);
  EXPECT_FALSE(FindShellChild(Folder.Get(), u"missing", item, attributes));
  EXPECT_EQ(item, nullptr);
  for (const char16_t* bad : {u"", u"..", u"Sub/../Photo.JPG"}) {
    EXPECT_FALSE(FindShellChild(Folder.Get(), bad, item, attributes));
  }
  core::TRef<TPosixShellFolder> gone = core::New<TPosixShellFolder>(u"/nonexistent/xyl");
  EXPECT_FALSE(FindShellChild(gone.Get(), u"a", item, attributes));
}

TEST_F(ShellRoutines, NoItemsGiveNoMenu) {
  core::TRef<TShellMenu> menu = core::New<TShellMenu>(0);
  EXPECT_FALSE(CreateShellMenu(1, Folder.Get(), {}, menu));
  EXPECT_FALSE(menu);
  TShellItemId item{u"Photo.JPG"};
  EXPECT_FALSE(CreateShellMenu(1, nullptr, {&item}, menu));
  EXPECT_FALSE(menu);
}

TEST_F(ShellRoutines, MenuOpensAndShows) {
  // A spy opener records what it is handed, making its file a while before
  // it writes the line (as a loaded machine may).
  const fs::path log = Dir / "opened.txt";
  const fs::path spy = Dir / "spy.sh";
  std::ofstream(spy) << "#!/bin/sh\n{ sleep 0.2; printf '%s\\n' \"$1\"; } >> '" << log.string() << "'\n";
  fs::permissions(spy, fs::perms::owner_all);
  platform::SetDesktopOpener(spy.string());
  TShellItemId item{u"Photo.JPG"};
  core::TRef<TShellMenu> menu;
  ASSERT_TRUE(CreateShellMenu(7, Folder.Get(), {&item}, menu));
  EXPECT_EQ(menu->Window, 7u);
  TPopupMenu popup;
  uint32_t last = 200;
  EXPECT_FALSE(FillShellMenu(menu.Get(), nullptr, 100, last));
  ASSERT_TRUE(FillShellMenu(menu.Get(), &popup, 100, last));
  EXPECT_EQ(last, 102u);
  ASSERT_EQ(popup.Items.size(), 2u);
  EXPECT_EQ(popup.Items[0].Verb, u"open");
  EXPECT_EQ(popup.Items[0].Id, 100u);
  EXPECT_EQ(popup.Items[1].Verb, u"show in folder");
  EXPECT_TRUE(InvokeShellMenuCommand(0, menu.Get()));
  EXPECT_FALSE(InvokeShellMenuCommand(5, menu.Get()));
  platform::SetDesktopOpener("");
  // The spy's shell makes the file before it writes the line: wait for the
  // whole line (a loaded machine may take seconds to start it).
  std::string text;
  for (int i = 0; i < 1000 && text.find('\n') == std::string::npos; ++i) {
    ::usleep(10000);
    std::ifstream in(log);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(text, (Dir / "Photo.JPG").string() + "\n");
}

// A folder path that names no folder (empty, or cut short by a NUL) has no
// items: the empty path is not the root, and "dir\0/x" is not "dir".
TEST_F(ShellRoutines, FolderPathsNamingNoFolderHaveNoItems) {
  core::UString cut = core::UString(Dir.u16string()) + u'\0' + u"/elsewhere";
  for (const core::UString& path : {core::UString(), cut}) {
    core::TRef<TPosixShellFolder> folder = core::New<TPosixShellFolder>(path);
    TShellItemId* item = nullptr;
    uint32_t attributes = 0;
    EXPECT_FALSE(FindShellChild(folder.Get(), u"tmp", item, attributes));
    EXPECT_FALSE(FindShellChild(folder.Get(), u"Sub", item, attributes));
    EXPECT_EQ(item, nullptr);
    TShellItemId sub{u"Sub"};
    EXPECT_EQ(folder->GetAttributesOf(&sub), 0u);
    core::TRef<TShellMenu> menu;
    EXPECT_FALSE(CreateShellMenu(1, folder.Get(), {&sub}, menu));
  }
  // A name cut short by a NUL is no item either ("Sub\0x" is not "Sub").
  TShellItemId* item = nullptr;
  uint32_t attributes = 0;
  EXPECT_FALSE(FindShellChild(Folder.Get(), core::UString(u"Sub") + u'\0' + u"x", item, attributes));
  TShellItemId cutName{core::UString(u"Sub") + u'\0'};
  core::TRef<TShellMenu> menu;
  EXPECT_FALSE(CreateShellMenu(1, Folder.Get(), {&cutName}, menu));
}

// Odd names reach the opener as one argument each, exactly as they stand:
// control characters, a folder given as "dir//", a link (not followed), and a
// relative folder starting with "-" (made "./-..." so it is never an option).
TEST_F(ShellRoutines, OddNamesReachTheOpenerAsTheyStand) {
  const fs::path log = Dir / "opened.txt";
  const fs::path spy = Dir / "spy.sh";
  std::ofstream(spy) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(spy, fs::perms::owner_all);
  std::ofstream(Dir / "tab\tand\x01.txt") << "x";
  fs::create_symlink(Dir / "Photo.JPG", Dir / "link");
  fs::create_directory(Dir / "-opt");
  std::ofstream(Dir / "-opt" / "-x") << "x";
  platform::SetDesktopOpener(spy.string());
  const fs::path cwd = fs::current_path();
  fs::current_path(Dir);
  struct TCase {
    core::UString Folder, Name;
    std::string Want;
  };
  const std::string dir = Dir.string();
  const TCase cases[] = {
      {core::UString(Dir.u16string()), u"tab\tand\x01.txt", dir + "/tab\tand\x01.txt"},
      {core::UString(Dir.u16string()) + u"//", u"Photo.JPG", dir + "//Photo.JPG"},
      {core::UString(Dir.u16string()), u"link", dir + "/link"},
      {u"-opt", u"-x", "./-opt/-x"},
  };
  size_t expected = 0;
  for (const TCase& c : cases) {
    core::TRef<TPosixShellFolder> folder = core::New<TPosixShellFolder>(c.Folder);
    TShellItemId* item = nullptr;
    uint32_t attributes = 0;
    ASSERT_TRUE(FindShellChild(folder.Get(), c.Name, item, attributes)) << c.Want;
    EXPECT_EQ(attributes & kSfgaoFolder, 0u) << c.Want;  // the link is not followed
    core::TRef<TShellMenu> menu;
    ASSERT_TRUE(CreateShellMenu(1, folder.Get(), {item}, menu));
    EXPECT_TRUE(InvokeShellMenuCommand(0, menu.Get())) << c.Want;
    FreeItemIdList(item);
    // One at a time, so the lines come in order.
    ++expected;
    std::vector<std::string> lines;
    for (int i = 0; i < 300 && lines.size() < expected; ++i) {
      ::usleep(10000);
      lines.clear();
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), expected) << c.Want;
    EXPECT_EQ(lines.back(), "1|" + c.Want);
  }
  fs::current_path(cwd);
  platform::SetDesktopOpener("");
}

TEST(FileSaveDialog, ExistsOnlyWithAChooser) {
  platform::SetFileChooserLog([](const std::string&) {});
  platform::SetFileChooserProgram("/nonexistent/xyl-no-chooser");
  core::TRef<TFileSaveDialog> dialog = core::New<TFileSaveDialog>();
  CreateFileSaveDialog(dialog);
  EXPECT_FALSE(dialog);
  core::TRef<TFileOpenDialog> open = core::New<TFileOpenDialog>();
  CreateFileOpenDialog(open);
  EXPECT_FALSE(open);
  platform::testing_support::TFakeChooser chooser;
  CreateFileSaveDialog(dialog);
  CreateFileOpenDialog(open);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(open);
  platform::SetFileChooserLog(nullptr);
  platform::ResetFileChooserNotices();
}

TEST(FileSaveDialog, TheChosenTypeGoesFirstAndTheDefaultExtensionIsAdded) {
  platform::testing_support::TFakeChooser chooser;
  core::TRef<TFileSaveDialog> dialog;
  CreateFileSaveDialog(dialog);
  ASSERT_TRUE(dialog);
  dialog->SetFileTypes({{u"Pictures", u"*.jpg; *.png"}, {u"Text", u"*.txt"}, {u"All files", u""}});
  dialog->SetFileTypeIndex(2);
  dialog->SetOptions(kFosOverwritePrompt);
  dialog->SetFolder(u"C:\\somewhere\\deep");
  dialog->SetFileName(u"report");
  dialog->SetDefaultExtension(u".txt");
  const std::string dir = chooser.Dir();
  chooser.Answer(dir + "/typed name\n", 0);
  ASSERT_TRUE(dialog->Show(77, nullptr));
  EXPECT_EQ(chooser.Arguments(),
            (std::vector<std::string>{"--file-selection", "--separator=\x1e", "--save", "--confirm-overwrite",
                                      "--filename=C:/somewhere/deep/report", "--file-filter=Text | *.txt",
                                      "--file-filter=Pictures | *.jpg *.png", "--file-filter=All files |",
                                      "--attach=77"}));
  EXPECT_EQ(dialog->Results(), (std::vector<core::UString>{os::FromNativePath(dir) + u"/typed name.txt"}));
  // A name with an extension keeps it.
  chooser.Answer(dir + "/kept.md\n", 0);
  ASSERT_TRUE(dialog->Show(0, nullptr));
  EXPECT_EQ(dialog->Results(), (std::vector<core::UString>{os::FromNativePath(dir) + u"/kept.md"}));
  // A backslash is part of a name here: this one has its extension.
  chooser.Answer(dir + "/notes.md\\draft\n", 0);
  ASSERT_TRUE(dialog->Show(0, nullptr));
  EXPECT_EQ(dialog->Results(), (std::vector<core::UString>{os::FromNativePath(dir) + u"/notes.md\\draft"}));
  chooser.Answer("", 1);
  EXPECT_FALSE(dialog->Show(0, nullptr));
  EXPECT_TRUE(dialog->Results().empty());
}

}  // namespace
}  // namespace render3d
