// The open, save and folder dialogs over a stand-in file chooser.
#include "gui/core/common_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/file_api.h"
#include "platform/shell/file_chooser.h"
#include "platform/shell/tests/fake_chooser.h"
#include "render3d/shell_routines.h"

namespace gui {
namespace {

using platform::testing_support::TFakeChooser;

std::vector<std::string> FilterArguments(const std::vector<std::string>& Args) {
  std::vector<std::string> filters;
  for (const std::string& a : Args)
    if (a.rfind("--file-filter=", 0) == 0) filters.push_back(a.substr(14));
  return filters;
}

bool Has(const std::vector<std::string>& Args, const std::string& Arg) {
  return std::find(Args.begin(), Args.end(), Arg) != Args.end();
}

TEST(CommonDialogs, OptionBitsTranslate) {
  EXPECT_EQ(FileDialogOptionsOf(ofReadOnly | ofHideReadOnly | ofShowHelp | ofEnableSizing), 0u);
  EXPECT_EQ(FileDialogOptionsOf(ofOverwritePrompt | ofAllowMultiSelect | ofFileMustExist),
            render3d::kFosOverwritePrompt | render3d::kFosAllowMultiSelect | render3d::kFosFileMustExist);
  EXPECT_EQ(FileDialogOptionsOf(ofForceShowHidden | ofNoDereferenceLinks | ofExtensionDifferent),
            render3d::kFosForceShowHidden | render3d::kFosNoDereferenceLinks | render3d::kFosStrictFileTypes);
}

TEST(CommonDialogs, AFilterOfThreePartsGivesTwoTypes) {
  const auto types = ParseFilterText(u"Pictures|*.jpg;*.png|All files");
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].Name, u"Pictures");
  EXPECT_EQ(types[0].Spec, u"*.jpg;*.png");
  EXPECT_EQ(types[1].Name, u"All files");
  EXPECT_EQ(types[1].Spec, u"");
  EXPECT_EQ(ParseFilterText(u"A|*.a|B|*.b").size(), 2u);
}

TEST(CommonDialogs, MultipleSelectionGivesEveryPathAndTheFirstAsFileName) {
  TFakeChooser chooser;
  const std::string dir = chooser.Dir();
  const std::vector<std::string> names = {"one | two.jpg", "a, b.png", "plain name.jpg"};
  std::string answer;
  for (const std::string& n : names) {
    std::ofstream(dir + "/" + n) << "x";
    answer += (answer.empty() ? "" : "\x1e") + dir + "/" + n;
  }
  chooser.Answer(answer + "\n", 0);
  core::TRef<TFrameFormOpenDialog> d =
      core::TRef<TFrameFormOpenDialog>::Adopt(CreateOpenDialogHook()(nullptr));
  d->Options = 1;
  d->Filter = u"Pictures|*.jpg;*.png|All files";
  d->FilterIndex = 1;
  d->InitialDir = os::FromNativePath(dir);
  ASSERT_TRUE(ExecuteOpenFileDialog(d.Get()));
  ASSERT_EQ(d->Files->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(d->Files->GetString(i), os::FromNativePath(dir + "/" + names[size_t(i)]));
  EXPECT_EQ(d->FileName, d->Files->GetString(0));
  const std::vector<std::string> args = chooser.Arguments();
  EXPECT_TRUE(Has(args, "--multiple"));
  EXPECT_TRUE(Has(args, "--filename=" + dir + "/"));
  EXPECT_EQ(FilterArguments(args), (std::vector<std::string>{"Pictures | *.jpg *.png", "All files |"}));

  // Cancelled: false and no name.
  chooser.Answer("", 1);
  EXPECT_FALSE(ExecuteOpenFileDialog(d.Get()));
  EXPECT_TRUE(d->FileName.empty());
  EXPECT_EQ(d->Files->GetCount(), 0);
}

TEST(CommonDialogs, AFullFileNameStartsInItsFolderAndProposesItsName) {
  TFakeChooser chooser;
  chooser.Answer(chooser.Dir() + "/saved\n", 0);
  core::TRef<TFrameFormSaveDialog> d =
      core::TRef<TFrameFormSaveDialog>::Adopt(CreateSaveDialogHook()(nullptr));
  d->FileName = u"/some/folder/proposal.txt";
  d->DefaultExt = u"txt";
  d->Options = 1;
  d->Filter = u"Text|*.txt|All|*";
  d->FilterIndex = 2;
  ASSERT_TRUE(ExecuteFileDialog(d.Get()));
  EXPECT_EQ(d->FileName, os::FromNativePath(chooser.Dir()) + u"/saved.txt");
  const std::vector<std::string> args = chooser.Arguments();
  EXPECT_TRUE(Has(args, "--save"));
  EXPECT_TRUE(Has(args, "--confirm-overwrite"));
  EXPECT_TRUE(Has(args, "--filename=/some/folder/proposal.txt"));
  EXPECT_EQ(FilterArguments(args), (std::vector<std::string>{"All | *", "Text | *.txt"}));
  // Without the overwrite bit the chooser is not asked to confirm.
  d->Options = 0;
  ASSERT_TRUE(ExecuteFileDialog(d.Get()));
  EXPECT_FALSE(Has(chooser.Arguments(), "--confirm-overwrite"));
}

TEST(CommonDialogs, AFolderDialogChoosesAFolder) {
  TFakeChooser chooser;
  chooser.Answer(chooser.Dir() + "\n", 0);
  core::TRef<TFrameFormFolderDialog> d =
      core::TRef<TFrameFormFolderDialog>::Adopt(CreateFolderDialogHook()(nullptr));
  ASSERT_TRUE(ExecuteFolderDialog(d.Get()));
  EXPECT_EQ(d->Folder, os::FromNativePath(chooser.Dir()));
  const std::vector<std::string> args = chooser.Arguments();
  EXPECT_TRUE(Has(args, "--directory"));
  // An empty folder starts where the chooser starts: no proposed name.
  for (const std::string& a : args) EXPECT_NE(a.rfind("--filename", 0), 0u) << a;
}

TEST(CommonDialogs, WithoutAChooserEveryDialogAnswersFalse) {
  platform::SetFileChooserLog([](const std::string&) {});
  platform::SetFileChooserProgram("/nonexistent/xyl-no-chooser");
  core::TRef<TFrameFormOpenDialog> open =
      core::TRef<TFrameFormOpenDialog>::Adopt(CreateOpenDialogHook()(nullptr));
  open->FileName = u"left";
  EXPECT_FALSE(ExecuteOpenFileDialog(open.Get()));
  EXPECT_TRUE(open->FileName.empty());
  core::TRef<TSaveDialog> save = core::New<TSaveDialog>();
  save->FileName = u"kept";
  EXPECT_FALSE(save->Execute());
  EXPECT_EQ(save->FileName, u"kept");
  platform::SetFileChooserProgram("");
  platform::SetFileChooserLog(nullptr);
  platform::ResetFileChooserNotices();
}

// A script named zenity first on PATH: it prints the answer file beside it
// with the exit code beside it. PATH is put back at the end.
class TZenityOnPath {
 public:
  TZenityOnPath() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_zenity_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    Dir_ = pattern;
    std::ofstream(Dir_ + "/zenity")
        << "#!/bin/sh\nd=\"$(dirname \"$0\")\"\ncat \"$d/answer\"\nexit $(cat \"$d/code\")\n";
    std::filesystem::permissions(Dir_ + "/zenity", std::filesystem::perms(0755));
    const char* path = std::getenv("PATH");
    SavedPath_ = path ? path : "";
    ::setenv("PATH", (Dir_ + ":" + SavedPath_).c_str(), 1);
    platform::SetFileChooserProgram("");
  }
  ~TZenityOnPath() {
    ::setenv("PATH", SavedPath_.c_str(), 1);
    std::error_code e;
    if (!Dir_.empty()) std::filesystem::remove_all(Dir_, e);
  }
  void Answer(const std::string& Text, int Code) {
    std::ofstream(Dir_ + "/answer", std::ios::binary) << Text;
    std::ofstream(Dir_ + "/code") << Code;
  }
  const std::string& Dir() const { return Dir_; }

 private:
  std::string Dir_, SavedPath_;
};

// The item operations: a path, a display name standing in for a missing
// path, nothing at all; a list of items keeps their order and skips those
// without either.
TEST(CommonDialogs, ShellItemsGiveTheirPathOrDisplayName) {
  struct TCase {
    render3d::TShellItem Item;
    int32_t Result;
    core::UString Path;
  };
  for (const TCase& t : {TCase{{u"/a/b c.png", u"b c.png"}, kResultOk, u"/a/b c.png"},
                         TCase{{u"", u"Music on server"}, kResultOk, u"Music on server"},
                         TCase{{u"", u""}, kResultFail, u"left"}}) {
    core::UString path = u"left";
    EXPECT_EQ(GetShellItemPath(&t.Item, path), t.Result);
    EXPECT_EQ(path, t.Path);
  }
  core::UString path = u"left";
  EXPECT_EQ(GetShellItemPath(nullptr, path), kResultPointer);
  EXPECT_EQ(path, u"left");
  const std::vector<render3d::TShellItem> items = {{u"/1", u"1"}, {u"", u""}, {u"", u"two"}, {u"/3", u"3"}};
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  list->Add(u"before");
  EXPECT_EQ(AddShellItemPaths(list.Get(), &items), kResultOk);
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_EQ(list->GetString(1), u"/1");
  EXPECT_EQ(list->GetString(2), u"two");
  EXPECT_EQ(list->GetString(3), u"/3");
  EXPECT_EQ(AddShellItemPaths(nullptr, &items), kResultPointer);
  EXPECT_EQ(AddShellItemPaths(list.Get(), nullptr), kResultPointer);
}

// The dialog objects' results, with a script as zenity on PATH: three names
// in the chooser's order, a URI item by its display name, a cancel, and a
// path of 5,000 characters delivered whole.
TEST(CommonDialogs, DialogResultsFromTheChooserOnPath) {
  TZenityOnPath zenity;
  ASSERT_FALSE(zenity.Dir().empty());
  const std::string dir = zenity.Dir();
  std::vector<std::string> names = {"zeta.png", "alpha beta.png", "m\xc3\xbc%20.png"};
  std::string answer;
  for (const std::string& n : names) {
    std::ofstream(dir + "/" + n) << "x";
    answer += (answer.empty() ? "" : "\x1e") + dir + "/" + n;
  }
  zenity.Answer(answer + "\n", 0);
  core::TRef<render3d::TFileOpenDialog> open;
  render3d::CreateFileOpenDialog(open);
  ASSERT_TRUE(open);
  open->SetOptions(render3d::kFosAllowMultiSelect);
  ASSERT_TRUE(open->Show(0, nullptr));
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  ASSERT_TRUE(GetFileDialogResults(true, open.Get(), list.Get()));
  ASSERT_EQ(list->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(list->GetString(i), os::FromNativePath(dir + "/" + names[size_t(i)]));
  // Not multiple: the first alone.
  ASSERT_TRUE(GetFileDialogResults(false, open.Get(), list.Get()));
  EXPECT_EQ(list->GetCount(), 1);

  // A place outside the file system, between two files: its display name.
  zenity.Answer(dir + "/zeta.png\x1esftp://server/share/My%20Song.mp3\x1e" + dir + "/alpha beta.png\n", 0);
  ASSERT_TRUE(open->Show(0, nullptr));
  ASSERT_TRUE(GetFileDialogResults(true, open.Get(), list.Get()));
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetString(1), u"My Song.mp3");
  EXPECT_EQ(open->Items()[1].Path, u"");

  // Cancelled: false, the list emptied.
  zenity.Answer("", 1);
  EXPECT_FALSE(open->Show(0, nullptr));
  EXPECT_FALSE(GetFileDialogResults(true, open.Get(), list.Get()));
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(GetFileDialogResults(false, open.Get(), list.Get()));

  // A path of 5,000 characters comes whole through a save dialog object.
  std::string longPath = dir;
  while (longPath.size() < 5000) longPath += "/" + std::string(200, 'd');
  longPath.resize(4990);
  longPath += "/end.txt";
  ASSERT_EQ(longPath.size(), 4998u);
  zenity.Answer(longPath + "\n", 0);
  core::TRef<TFrameFormSaveDialog> save =
      core::TRef<TFrameFormSaveDialog>::Adopt(CreateSaveDialogHook()(nullptr));
  ASSERT_TRUE(ExecuteDialog(save.Get()));
  EXPECT_EQ(save->FileName, os::FromNativePath(longPath));
  EXPECT_EQ(save->FileName.size(), 4998u);
}

}  // namespace
// A place outside the file system is no place to save to or work in: its
// display name alone would be a name in the current folder (a save to
// "sftp://server/share/show.xyl" wrote ./show.xyl). The save and folder
// dialogs refuse it and keep what they held; an open dialog still lists it.
TEST(CommonDialogs, APlaceOutsideTheFileSystemIsNoPlaceToSaveOrWorkIn) {
  TZenityOnPath zenity;
  ASSERT_FALSE(zenity.Dir().empty());
  zenity.Answer("sftp://server/share/show.xyl\n", 0);
  core::TRef<TFrameFormSaveDialog> save =
      core::TRef<TFrameFormSaveDialog>::Adopt(CreateSaveDialogHook()(nullptr));
  save->FileName = u"/kept/show.xyl";
  EXPECT_FALSE(ExecuteDialog(save.Get()));
  EXPECT_EQ(save->FileName, u"/kept/show.xyl");

  zenity.Answer("smb://server/share/\n", 0);
  core::TRef<TFrameFormFolderDialog> folder =
      core::TRef<TFrameFormFolderDialog>::Adopt(CreateFolderDialogHook()(nullptr));
  folder->Folder = u"/kept";
  EXPECT_FALSE(ExecuteDialog(folder.Get()));
  EXPECT_EQ(folder->Folder, u"/kept");

  // A file URI of this machine is a path like any other.
  const std::string local = zenity.Dir() + "/show.xyl";
  zenity.Answer("file://" + local + "\n", 0);
  EXPECT_TRUE(ExecuteDialog(save.Get()));
  EXPECT_EQ(save->FileName, os::FromNativePath(local));
}

}  // namespace gui
