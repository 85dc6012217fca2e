// The main window's questions about the file browser's selection and the open
// project, in one table per question.
#include "editor/main/editor_queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "ini/ini_text.h"
#include "ini/localisation.h"
#include "project/file_kinds.h"

namespace editor {
namespace {

// A file list filled by the test.
class TTestFileList : public TFileListView {
 public:
  // The outer flag is the selection and the second member of Data marks a folder, so
  // {{u"clip.mp4", true}, true} is a selected folder with a video's name.
  struct TEntry {
    TFileItemData Data;
    bool Selected = false;
  };
  std::vector<TEntry> Entries;
  int32_t GetItemCount() const override { return int32_t(Entries.size()); }
  // Answers nullptr outside 0 to count - 1. The pointer goes into Entries, so it holds only until
  // that vector is changed.
  const TFileItemData* GetItem(int32_t Index) const override {
    return Index >= 0 && Index < GetItemCount() ? &Entries[size_t(Index)].Data : nullptr;
  }
  // Unlike GetItem this does not check the index: callers must stay within 0 to GetItemCount() -
  // 1.
  bool IsItemSelected(int32_t Index) const override { return Entries[size_t(Index)].Selected; }
  int32_t GetSelectedCount() const override {
    int32_t n = 0;
    for (const TEntry& e : Entries) n += e.Selected;
    return n;
  }
};

// Each row sets which files exist and which are selected. An unselected video or sound must not
// count, nor a selected folder, and one match among other selected files is enough.
TEST(EditorQueries, SelectedFileKinds) {
  const struct {
    const char* Name;
    std::vector<TTestFileList::TEntry> Entries;
    bool Video, Audio;
  } cases[] = {
      {"nothing selected",
       {{{u"clip.mp4", false}, false}, {{u"song.mp3", false}, false}, {{u"a.jpg", false}, false}},
       false,
       false},
      {"a folder named like a video", {{{u"clip.mp4", true}, true}, {{u"song.mp3", false}, false}}, false, false},
      {"a video in capitals", {{{u"Clip.MP4", false}, true}, {{u"song.mp3", false}, false}}, true, false},
      {"a sound among pictures",
       {{{u"a.jpg", false}, true}, {{u"song.mp3", false}, true}, {{u"clip.mp4", false}, false}},
       false,
       true},
      {"only pictures selected", {{{u"a.jpg", false}, true}, {{u"b.png", false}, true}}, false, false},
      {"the empty list", {}, false, false},
  };
  for (const auto& c : cases) {
    TTestFileList list;
    list.Entries = c.Entries;
    EXPECT_EQ(HasSelectedVideoFile(list), c.Video) << c.Name;
    EXPECT_EQ(HasSelectedAudioFile(list), c.Audio) << c.Name;
  }
  // What the names are, by the landed kinds.
  EXPECT_TRUE(project::IsVideoFileName(u"Clip.MP4"));
  EXPECT_TRUE(project::IsAudioFileName(u"song.mp3"));
}

class ProjectQueries : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so every test starts with its own
  // project and no slides from another.
  core::TRef<project::TXylProject> Project = core::New<project::TXylProject>();
  project::TSlides* Slides() { return Project->GetSlides(); }
  // A null Picture leaves the slide without any image object; otherwise one "Image" object named
  // "Picture" is made under the slide's root.
  project::TSlide* AddSlide(const char16_t* Picture) {
    project::TSlide* slide = Slides()->AddNew(false);
    slide->SetDuration(3000);
    if (Picture) {
      ini::TIniObject* image = ini::TIniObject::Create(slide->GetRootObject(), u"Picture", u"Image");
      image->WriteValueString(u"ImageName", Picture);
      image->WriteValueString(u"ImageIndex", u"1");
    }
    return slide;
  }
};

TEST_F(ProjectQueries, SelectedSlideWithoutPicture) {
  EXPECT_FALSE(HasSelectedSlideWithoutImage(nullptr));
  EXPECT_FALSE(HasSelectedSlideWithoutImage(Project.Get())) << "no slides";
  project::TSlide* pictured = AddSlide(u"a.jpg");
  project::TSlide* bare = AddSlide(nullptr);
  // Proves that the object AddSlide wrote is what the slide takes as its main image; without that
  // the rows below would not tell the two slides apart.
  ASSERT_EQ(pictured->GetMainImageName(), u"a.jpg");
  const struct {
    const char* Name;
    bool Pictured, Bare, Expected;
  } cases[] = {
      {"nothing selected", false, false, false},
      {"the slide with a picture", true, false, false},
      {"the slide without", false, true, true},
      {"both", true, true, true},
  };
  // Both flags are written in every row, so no selection carries over. With both slides selected
  // the answer is true: one selected slide without a picture suffices.
  for (const auto& c : cases) {
    pictured->SetSelected(c.Pictured);
    bare->SetSelected(c.Bare);
    EXPECT_EQ(HasSelectedSlideWithoutImage(Project.Get()), c.Expected) << c.Name;
  }
}

// The escaped INI text a style leaves in a slide's "StyleOptions".
core::TByteString StyleText(const char* Text) {
  return ini::EscapeIniText(core::UTF8ToUTF16(Text));
}

TEST_F(ProjectQueries, StyleGuid) {
  // The first slide is a decoy: {other} in an answer would mean that a slide other than the
  // current one was read.
  AddSlide(nullptr)->SetValue(u"::StyleOptions:", StyleText("[Style]\nGUID={other}\n"));
  project::TSlide* current = AddSlide(nullptr);
  // The index counts from zero, so 1 is the slide added second, the one each row rewrites.
  Slides()->SetCurrentIndex(1, false);
  // 200000 letters followed by a backslash and an x, 200002 characters in all: the broken escape
  // comes only at the very end of a long value.
  const std::string longDamaged = std::string(200000, 'a') + "\\x";
  const struct {
    const char* Name;
    const char* ProjectGuid;  // nullptr: no key
    core::TByteString StyleOptions;
    const char16_t* Expected;
  } cases[] = {
      {"the project's own", "{P}", StyleText("[Style]\nGUID={S}\n"), u"{P}"},
      {"the current slide's first section", nullptr,
       StyleText("[Style]\nGUID={S}\nName=a\n[More]\nGUID={T}\n"), u"{S}"},
      {"a first section without the key", nullptr, StyleText("[Style]\nName=a\n[More]\nGUID={T}\n"), u""},
      {"neither", nullptr, core::TByteString(), u""},
      {"an empty project key", "", StyleText("[Style]\nGUID={S}\n"), u"{S}"},
      {"a damaged escape", nullptr, core::TByteString::FromString("[Style]\\nGUID={S}\\x"), u""},
      {"a long damaged value", nullptr, core::TByteString::FromString(longDamaged), u""},
      {"keys without a section", nullptr, StyleText("GUID={S}\nName=a\n"), u""},
      {"a lone backslash", nullptr, core::TByteString::FromString("\\"), u""},
  };
  for (const auto& c : cases) {
    // The key is written in every row, because the project is shared by them and {P} from the
    // first row would otherwise answer for the later ones. A null and an empty ProjectGuid both
    // store an empty value, which lets the slide's style decide.
    if (c.ProjectGuid)
      Project->WriteString(u"::style_guid:", core::UTF8ToUTF16(c.ProjectGuid));
    else
      Project->WriteString(u"::style_guid:", u"");
    current->SetValue(u"::StyleOptions:", c.StyleOptions);
    // Starts with a leftover value, so a row expecting an empty result passes only if the call
    // really clears its output.
    core::UString guid = u"stale";
    EXPECT_NO_THROW(GetProjectStyleGuid(guid, Project.Get())) << c.Name;
    EXPECT_EQ(core::UTF16ToUTF8(guid), core::UTF16ToUTF8(c.Expected)) << c.Name;
  }
  core::UString guid = u"stale";
  // A null project must clear the output as well, not just return.
  GetProjectStyleGuid(guid, nullptr);
  EXPECT_TRUE(guid.empty());
}

// 1536 bytes are 1.5 times 1024, hence "1.5 KB". Zero is compared with the formatter's own answer,
// so its wording is not fixed here.
TEST(EditorQueries, SizeTextIsTheLocalisedByteSize) {
  core::UString text;
  FormatSizeText(text, 1536);
  EXPECT_EQ(text, u"1.5 KB");
  FormatSizeText(text, 0);
  EXPECT_EQ(text, ini::FormatByteSize(0));
}

}  // namespace
}  // namespace editor
