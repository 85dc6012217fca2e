// The open, save and folder dialogs over a stand-in file chooser.
#include "gui/core/common_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/file_api.h"
#include "platform/shell/file_chooser.h"
#include "platform/shell/tests/fake_chooser.h"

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
  core::TRef<TFrameFormOpenDialog> d = core::TRef<TFrameFormOpenDialog>::Adopt(CreateOpenDialogHook()(nullptr));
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
  core::TRef<TFrameFormSaveDialog> d = core::TRef<TFrameFormSaveDialog>::Adopt(CreateSaveDialogHook()(nullptr));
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
  core::TRef<TFrameFormOpenDialog> open = core::TRef<TFrameFormOpenDialog>::Adopt(CreateOpenDialogHook()(nullptr));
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

}  // namespace
}  // namespace gui
