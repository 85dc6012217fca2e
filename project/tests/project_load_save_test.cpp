#include "project/project_load_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/convert/project_limits.h"
#include "project/model/video_clips.h"
#include "project/tests/project_files_support.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {
namespace {

using testing_support::AddSlides;
using testing_support::PathExists;
using testing_support::RunTool;
using testing_support::TInstalledProgram;
using testing_support::TTempFolder;
using testing_support::U16;

std::string ProjectLoadSaveU8(const UString& S) { return core::UTF16ToUTF8(S); }

std::string ProjectLoadSaveReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary);
  out << Bytes;
}

core::TRef<ini::TIniFile> ProjectLoadSaveParse(const std::string& Text) {
  auto d = core::New<ini::TIniFile>();
  EXPECT_TRUE(d->LoadFromBytes(core::TByteString::FromString(Text)));
  return d;
}

// The calls of the load-error hook.
std::vector<std::pair<std::string, std::string>>& HookCalls() {
  static std::vector<std::pair<std::string, std::string>> calls;
  return calls;
}
void RecordLoadError(const UString& Caption, const UString& Text) { HookCalls().emplace_back(ProjectLoadSaveU8(Caption), ProjectLoadSaveU8(Text)); }

class ProjectLoadSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HookCalls().clear();
    Previous_ = SetLoadErrorHook(RecordLoadError);
  }
  void TearDown() override { SetLoadErrorHook(Previous_); }

  // A loaded project, or nil when loading refused the text.
  core::TRef<TXylProject> Load(const std::string& Text, const UString& OpenedFrom = UString()) {
    auto p = core::New<TXylProject>();
    return p->LoadFromIni(ProjectLoadSaveParse(Text).Get(), OpenedFrom) ? p : nullptr;
  }
  std::vector<int32_t> Durations(TXylProject* P) {
    std::vector<int32_t> d;
    for (int32_t i = 0; i < P->GetSlides()->GetCount(); ++i) d.push_back(P->GetSlides()->GetItem(i)->GetDuration());
    return d;
  }
  std::string Saved(TXylProject* P, const std::string& Path) {
    EXPECT_TRUE(SaveProjectToFile(U16(Path), kSaveModeSave, kOutputEditorSave, P, nullptr));
    return ProjectLoadSaveReadAll(Path);
  }

  TInstalledProgram Installed;
  TTempFolder Folder;

 private:
  TLoadErrorHook Previous_ = nullptr;
};

std::string Header() { return "[Main]\nglobalversion=1\n"; }

// --- Times ---------------------------------------------------------------------------

TEST_F(ProjectLoadSaveTest, ThreeSlidesSaveTheirEndsAndLoadBack) {
  auto p = Load(Header() + "[Slide1]\n[Slide2]\n[Slide3]\n[Times]\nopt_slidescount=3\n");
  ASSERT_NE(p, nullptr);
  for (int32_t i = 0; i < 3; ++i) p->GetSlides()->GetItem(i)->SetDuration(5000 - 1000 * i);
  const std::string before = ProjectLoadSaveU8(p->GetDocument()->ReadString(u"Times", u"opt_synchpos1", u"-"));
  auto d = core::New<ini::TIniFile>();
  ASSERT_TRUE(PrepareSaveDocument(d.Get(), u"/x/Trip.xyl", kSaveModeSave, kOutputEditorSave, p.Get()));
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Times", u"opt_slidescount", u"")), "3");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Times", u"opt_synchpos1", u"")), "5000");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Times", u"opt_synchpos2", u"")), "9000");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Times", u"opt_synchpos3", u"")), "12000");
  EXPECT_EQ(ProjectLoadSaveU8(d->GetSection(d->SectionCount() - 1)->GetName()), "Times");
  // The project itself is not changed by the preparation.
  EXPECT_EQ(ProjectLoadSaveU8(p->GetDocument()->ReadString(u"Times", u"opt_synchpos1", u"-")), before);
  auto again = core::New<TXylProject>();
  ASSERT_TRUE(again->LoadFromIni(d.Get()));
  EXPECT_EQ(Durations(again.Get()), (std::vector<int32_t>{5000, 4000, 3000}));
  EXPECT_EQ(ProjectLoadSaveU8(again->GetFileName()), "/x/Trip.xyl");
}

// Slides made through the interface own their sections until an undo
// snapshot puts them into the document; a slide inserted before loaded ones
// moves them off the names they were loaded under. Saved in every mode, the
// file reopens with every slide in its place and its own keys.
TEST_F(ProjectLoadSaveTest, SlidesNotYetInTheDocumentAreSavedInTheirPlaces) {
  const struct {
    const char* Mode;
    const char16_t* SaveMode;
  } modes[] = {{"save", kSaveModeSave}, {"viewer", kSaveModeViewer}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.Mode);
    auto p = Load(Header() + "[Slide1]\ncomment=loaded 1\n[Slide2]\ncomment=loaded 2\n[Times]\nopt_slidescount=2\n"
                             "opt_synchpos1=3000\nopt_synchpos2=7000\n");
    ASSERT_NE(p, nullptr);
    TSlides* slides = p->GetSlides();
    TSlide* last = slides->AddNew(false);
    last->SetDuration(2500);
    last->WriteString(u"::comment:", u"new last");
    core::TRef<TSlide> first = TSlide::CreateOwning(p.Get(), core::New<ini::TIniSection>(true));
    first->WriteString(u"::comment:", u"new first");
    slides->Insert(0, first.Detach());
    slides->GetItem(0)->SetDuration(1500);
    ASSERT_TRUE(slides->GetItem(0)->GetOwnsSection());
    const std::string path = Folder.Path + "/made-" + mode.Mode + ".xyl";
    ASSERT_TRUE(SaveProjectToFile(U16(path), mode.SaveMode, kOutputEditorSave, p.Get(), nullptr));
    auto again = Load(ProjectLoadSaveReadAll(path));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->GetSlides()->GetCount(), 4);
    const char* comments[] = {"new first", "loaded 1", "loaded 2", "new last"};
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(ProjectLoadSaveU8(again->GetSlides()->GetItem(i)->ReadString(u"::comment:")), comments[i]) << i;
    EXPECT_EQ(Durations(again.Get()), (std::vector<int32_t>{1500, 3000, 4000, 2500}));
    // The project itself is as it was: the slides still own their sections.
    EXPECT_TRUE(slides->GetItem(0)->GetOwnsSection());
    EXPECT_EQ(ProjectLoadSaveU8(p->GetDocument()->ReadString(u"Slide1", u"comment", u"")), "loaded 1");
  }
}

// A show of the largest size a project may hold, whose first slide was
// made through the interface (so every section is written under a new
// name), saves in every mode within seconds and reopens whole; one slide
// more would not reopen, so that save answers false and keeps the old file.
TEST_F(ProjectLoadSaveTest, TheLargestShowSavesInTimeAndOneSlideMoreIsNoSave) {
  std::string text = Header();
  for (int32_t i = 1; i < kMaxProjectSlides; ++i) text += "[Slide" + std::to_string(i) + "]\ncomment=" + std::to_string(i) + "\n";
  text += "[Times]\nopt_slidescount=" + std::to_string(kMaxProjectSlides - 1) + "\n";
  auto p = Load(text);
  ASSERT_NE(p, nullptr);
  TSlides* slides = p->GetSlides();
  core::TRef<TSlide> first = TSlide::CreateOwning(p.Get(), core::New<ini::TIniSection>(true));
  first->WriteString(u"::comment:", u"new");
  slides->Insert(0, first.Detach());
  const struct {
    const char* Mode;
    const char16_t* SaveMode;
  } modes[] = {{"save", kSaveModeSave}, {"viewer", kSaveModeViewer}};
  const std::string path = Folder.Path + "/largest.xyl";
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.Mode);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(SaveProjectToFile(U16(path), mode.SaveMode, kOutputEditorSave, p.Get(), nullptr));
    // Linear work, even in the sanitizer tree; quadratic took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
  auto again = Load(ProjectLoadSaveReadAll(path));
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->GetSlides()->GetCount(), kMaxProjectSlides);
  EXPECT_EQ(ProjectLoadSaveU8(again->GetSlides()->GetItem(0)->ReadString(u"::comment:")), "new");
  EXPECT_EQ(ProjectLoadSaveU8(again->GetSlides()->GetItem(kMaxProjectSlides - 1)->ReadString(u"::comment:")),
            std::to_string(kMaxProjectSlides - 1));
  again = nullptr;
  const std::string before = ProjectLoadSaveReadAll(path);
  slides->AddNew(false);
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.Mode);
    EXPECT_FALSE(SaveProjectToFile(U16(path), mode.SaveMode, kOutputEditorSave, p.Get(), nullptr));
    EXPECT_EQ(ProjectLoadSaveReadAll(path), before);
  }
}

// Names and captions set through the project's interface are one line of
// the text each: a value with a line break is not taken (the old one stays),
// any other character is, and the saved file reads back equal, by our
// loader and by Python's configparser.
TEST_F(ProjectLoadSaveTest, LineBreaksInNamesNeverReachTheFile) {
  const struct {
    const char* Name;
    UString Value;
    bool Taken;
  } cases[] = {{"CR", u"a\rb", false},          {"LF", u"a\nb", false},          {"CRLF", u"a\r\nb", false},
               {"CR at the end", u"ab\r", false}, {"U+2028", u"a\u2028b", true}, {"plain", u"Trip \u00e9t\u00e9", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto p = Load(Header() + "[Slide1]\nSlideID=before\n[Times]\nopt_slidescount=1\nopt_synchpos1=3000\n");
    ASSERT_NE(p, nullptr);
    TSlide* slide = p->GetSlides()->GetItem(0);
    slide->SetSlideID(c.Value);
    p->WriteString(u"::opt_scr_caption:", c.Value);
    const UString expected = c.Taken ? c.Value : UString(u"before");
    EXPECT_EQ(slide->GetSlideID(), expected);
    EXPECT_EQ(p->ReadString(u"::opt_scr_caption:before"), expected);
    const std::string path = Folder.Path + "/names.xyl";
    ASSERT_TRUE(SaveProjectToFile(U16(path), kSaveModeSave, kOutputEditorSave, p.Get(), nullptr));
    auto again = Load(ProjectLoadSaveReadAll(path));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetSlides()->GetCount(), 1);
    EXPECT_EQ(again->GetSlides()->GetItem(0)->GetSlideID(), expected);
    EXPECT_EQ(again->ReadString(u"::opt_scr_caption:before"), expected);
    bool ok = false;
    const std::string read = RunTool(
        "/usr/bin/python3 -c \"import configparser, sys; c = configparser.ConfigParser(interpolation=None, strict=False, "
        "allow_no_value=True); c.read(sys.argv[1], encoding='utf-8-sig'); "
        "print(c['Slide1']['slideid'].encode().hex(), c['Main'].get('opt_scr_caption', 'before').encode().hex())\" '" +
            path + "'",
        ok);
    EXPECT_TRUE(ok) << read;
    const std::string hex = testing_support::ToHex(ProjectLoadSaveU8(expected));
    EXPECT_EQ(read, hex + " " + hex + "\n");
  }
}

// A value that holds a line break all the same (put into the document below
// the interface) makes the save answer false and keep the old file: the
// text would not reopen as the project it came from.
TEST_F(ProjectLoadSaveTest, AValueWithALineBreakFailsTheSaveAndKeepsTheOldFile) {
  auto p = Load(Header() + "[Slide1]\n[Times]\nopt_slidescount=1\n");
  ASSERT_NE(p, nullptr);
  const std::string path = Folder.Path + "/kept.xyl";
  WriteAll(path, "earlier");
  const struct {
    const char* Mode;
    const char16_t* SaveMode;
  } modes[] = {{"save", kSaveModeSave}, {"viewer", kSaveModeViewer}};
  p->GetDocument()->GetOrAddSection(u"Slide1")->GetOrAddValue(u"SlideID")->SetValue(u"one\r\n[Main]\nglobalversion=0");
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.Mode);
    EXPECT_FALSE(SaveProjectToFile(U16(path), mode.SaveMode, kOutputEditorSave, p.Get(), nullptr));
    EXPECT_EQ(ProjectLoadSaveReadAll(path), "earlier");
  }
}

TEST_F(ProjectLoadSaveTest, NoSlidesSaveACountOfZeroAndNoPosition) {
  auto p = core::New<TXylProject>();
  auto d = core::New<ini::TIniFile>();
  ASSERT_TRUE(PrepareSaveDocument(d.Get(), u"", kSaveModeSave, kOutputEditorSave, p.Get()));
  ini::TIniSection* times = d->FindSection(u"Times");
  ASSERT_NE(times, nullptr);
  EXPECT_EQ(times->Count(), 1);
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Times", u"opt_slidescount", u"")), "0");
}

TEST_F(ProjectLoadSaveTest, SyncPositionsGiveDurations) {
  struct Case {
    const char* Times;
    std::vector<int32_t> Durations;
  } cases[] = {
      // fewer positions than slides: the rest keep no change (0 for new slides)
      {"opt_slidescount=3\nopt_synchpos1=1000\n", {1000, 0, 0}},
      // more positions than slides are ignored
      {"opt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=9000\n", {1000, 2000, 0}},
      // a decreasing position lasts 0 ms, the later slides keep their positions
      {"opt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=3000\nopt_synchpos3=9000\n", {5000, 0, 4000}},
      {"opt_slidescount=3\nopt_synchpos1=-50\nopt_synchpos2=100\nopt_synchpos3=x\n", {0, 100, 0}},
      {"opt_slidescount=3\nopt_synchpos1=2147483647\nopt_synchpos2=0\nopt_synchpos3=2147483647\n",
       {INT32_MAX, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Times);
    auto p = Load(Header() + "[Slide1]\n[Slide2]\n[Slide3]\n[Times]\n" + c.Times);
    ASSERT_NE(p, nullptr);
    std::vector<int32_t> d = Durations(p.Get());
    d.resize(c.Durations.size());
    EXPECT_EQ(d, c.Durations);
  }
  // Without the flag nothing changes.
  auto p = core::New<TXylProject>();
  AddSlides(p.Get(), {700});
  auto times = ProjectLoadSaveParse("[Times]\nopt_slidescount=1\nopt_synchpos1=5\n");
  ReadTimes(times->FindSection(u"Times"), p.Get(), false);
  EXPECT_EQ(Durations(p.Get()), std::vector<int32_t>{700});
}

TEST_F(ProjectLoadSaveTest, WritingTimesOverTheSameKeysChangesOnlyTheirValues) {
  auto p = core::New<TXylProject>();
  AddSlides(p.Get(), {1000, 2000, 3000});
  const std::string fresh =
      "[Times]\nopt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=6000\nopt_slidescount=3\n";
  const std::string keys = "opt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=6000\nopt_slidescount=3\n";
  struct Case {
    std::string Before;
    bool KeepUndoId;
    std::string After;
    bool Changed;
  } cases[] = {
      {"", false, fresh, true},
      {keys, false, fresh, false},
      {keys, true, fresh, true},  // nothing to keep: written anew
      {keys + "undoid=7\n", true, fresh + "undoid=7\n", false},
      {keys + "undoid=7\n", false, fresh, true},
      {"undoid=7\n" + keys, true, fresh, true},
      {keys + "Undoid=7\n", true, fresh, true},
      {"opt_synchpos1=1000\nopt_synchpos2=3001\nopt_synchpos3=6000\nopt_slidescount=3\nundoid=7\n", true,
       fresh + "undoid=7\n", true},
      {"opt_synchpos1=01000\nopt_synchpos2=3000\nopt_synchpos3=6000\nopt_slidescount=3\n", false, fresh,
       true},
      {"opt_synchpos2=3000\nopt_synchpos1=1000\nopt_synchpos3=6000\nopt_slidescount=3\n", false, fresh, true},
      {"OPT_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=6000\nopt_slidescount=3\n", false, fresh, true},
      {"opt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos4=6000\nopt_slidescount=3\n", false, fresh, true},
      {"opt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=6000\nopt_slidescount=2\n", false, fresh, true},
      {"opt_synchpos1=1000\nopt_synchpos2=3000\nopt_synchpos3=6000\nopt_slidescount=3\nx=1\n", false, fresh,
       true},
      {"opt_synchpos1=1000\nopt_synchpos2=3000\nobject opt_synchpos3:x\nend\nopt_slidescount=3\n", false,
       fresh, true},
  };
  const auto lines = [](ini::TIniFile* d) {  // the text with plain line ends
    std::string text(d->SaveToBytes(false).View());
    std::erase(text, '\r');
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Before + (c.KeepUndoId ? "(keeping the undo id)" : ""));
    auto d = ProjectLoadSaveParse("[Times]\n" + c.Before);
    EXPECT_EQ(WriteTimes(d->FindSection(u"Times"), p.Get(), c.KeepUndoId), c.Changed);
    EXPECT_EQ(lines(d.Get()), c.After);
  }
  // No slides: the count alone.
  auto none = core::New<TXylProject>();
  auto d = ProjectLoadSaveParse("[Times]\nopt_slidescount=0\n");
  EXPECT_FALSE(WriteTimes(d->FindSection(u"Times"), none.Get()));
  EXPECT_EQ(lines(d.Get()), "[Times]\nopt_slidescount=0\n");
}

TEST_F(ProjectLoadSaveTest, DecreasingPositionsKeepTheLaterSlidesInPlace) {
  auto p = Load(Header() + "[Slide1]\n[Slide2]\n[Slide3]\n[Slide4]\n[Times]\nopt_slidescount=4\n"
                           "opt_synchpos1=5000\nopt_synchpos2=9000\nopt_synchpos3=8000\nopt_synchpos4=12000\n");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Durations(p.Get()), (std::vector<int32_t>{5000, 4000, 0, 3000}));
  EXPECT_EQ(p->GetSlides()->GetStartTimeAt(3), 9000);
  EXPECT_EQ(p->GetTotalDuration(), 12000);
}

// --- Loading refuses what it cannot take ---------------------------------------------------

TEST_F(ProjectLoadSaveTest, ADocumentWithoutGlobalVersionIsRefused) {
  for (const char* text : {"[Main]\nprojectname=x\n[Slide1]\n[Times]\nopt_slidescount=1\n",
                           "[Main]\nglobalversion=0\n[Slide1]\n[Times]\nopt_slidescount=1\n", "", "[Other]\na=1\n"}) {
    SCOPED_TRACE(text);
    HookCalls().clear();
    auto p = core::New<TXylProject>();
    EXPECT_FALSE(p->LoadFromIni(ProjectLoadSaveParse(text).Get()));
    ASSERT_EQ(HookCalls().size(), 1u);
    EXPECT_EQ(HookCalls()[0].first, "Error");
    EXPECT_EQ(p->GetSlides()->GetCount(), 0);
    EXPECT_EQ(p->GetDocument()->FindSection(u"Slide1"), nullptr);
  }
  EXPECT_FALSE(core::New<TXylProject>()->LoadFromIni(nullptr));
}

TEST_F(ProjectLoadSaveTest, ASlideCountBeyondTheSectionsIsRefused) {
  for (const char* count : {"-1", "5", "2147483647", "-2147483648"}) {
    SCOPED_TRACE(count);
    HookCalls().clear();
    // Four sections: Main, Slide1, Slide2, Times.
    EXPECT_EQ(Load(Header() + "[Slide1]\n[Slide2]\n[Times]\nopt_slidescount=" + count + "\n"), nullptr);
    EXPECT_EQ(HookCalls().size(), 1u);
  }
  EXPECT_NE(Load(Header() + "[Slide1]\n[Slide2]\n[Times]\nopt_slidescount=4\n"), nullptr);
}

TEST_F(ProjectLoadSaveTest, AMissingSlideSectionIsMadeEmpty) {
  auto p = Load(Header() + "[Slide1]\na=1\n[Slide3]\nb=2\n[Times]\nopt_slidescount=3\n");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->GetSlides()->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    ini::TIniSection* s = p->GetSlides()->GetItem(i)->GetSection();
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s, p->GetDocument()->FindSection(U16("Slide" + std::to_string(i + 1))));
  }
  EXPECT_EQ(ProjectLoadSaveU8(p->GetSlides()->GetItem(2)->GetSection()->ReadValueString(u"b", u"")), "2");
  EXPECT_TRUE(HookCalls().empty());
}

// --- What loading does to the document -----------------------------------------------------

TEST_F(ProjectLoadSaveTest, LoadingKeepsAClipThatAnotherVideoStillPlays) {
  // The clip's master video was deleted; another video plays it.
  const std::string text = Header() +
                           "[Slide1]\nobject Container:Root\n  object V2:Video\n    GUID={V2}\n    ClipGUID={C}\n"
                           "    Master=0\n  end\nend\n"
                           "[Tracks]\nobject Clip:VideoClip\n  ClipGUID={C}\n  MasterID={V1}\n  StartSlideIdx=0\nend\n"
                           "object Gone:VideoClip\n  ClipGUID={G}\n  MasterID={V9}\nend\n"
                           "[Times]\nopt_slidescount=1\n";
  auto p = Load(text);
  ASSERT_NE(p, nullptr);
  ini::TIniSection* tracks = p->GetDocument()->FindSection(u"Tracks");
  ASSERT_NE(tracks->FindObject(u"Clip"), nullptr);
  EXPECT_EQ(ProjectLoadSaveU8(tracks->FindObject(u"Clip")->ReadValueString(u"MasterID", u"")), "{V2}");
  EXPECT_EQ(tracks->FindObject(u"Gone"), nullptr);
}

TEST_F(ProjectLoadSaveTest, LoadingWritesTheRunningHeader) {
  auto p = Load("[Main]\nglobalversion=1\nminorversion=2\nCreationTool=old\n[Times]\nopt_slidescount=0\n");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ProjectLoadSaveU8(p->GetDocument()->ReadString(u"Main", u"minorversion", u"")), "33");
  EXPECT_EQ(ProjectLoadSaveU8(p->GetDocument()->ReadString(u"Main", u"CreationTool", u"")), "Xylomar 1.0");
  EXPECT_NE(FindMusicObject(p->GetDocument()->FindSection(u"Main")), nullptr);
}

TEST_F(ProjectLoadSaveTest, AMovedProjectFindsItsFilesInItsNewFolder) {
  // Saved at /gone/old/Trip.xyl; now in the test's folder, with its files.
  const std::string now = Folder.Path + "/now";
  ASSERT_EQ(::mkdir(now.c_str(), 0755), 0);
  for (const char* f : {"/button.png", "/icon.ico", "/logo.png", "/one.jpg"}) WriteAll(now + f, "x");
  ASSERT_EQ(::mkdir((now + "/sub").c_str(), 0755), 0);
  WriteAll(now + "/sub/two.jpg", "x");
  const std::string text =
      "[Main]\nglobalversion=1\nProjectFilePath=/gone/old/Trip.xyl\nopt_bfn=/gone/old/button.png\n"
      "opt_iconfn1=C:\\old\\icon.ico\nopt_logo_fn=/gone/old/logo.png\n"
      "[Slide1]\nbfn=/gone/old/button.png\nobject Container:Root\n  object P:Image\n    ImageName=/gone/old/one.jpg\n"
      "  end\n  object Q:Image\n    ImageName=/gone/old/sub/two.jpg\n  end\nend\n"
      "[Times]\nopt_slidescount=1\n";
  auto p = Load(text, U16(now + "/Trip.xyl"));
  ASSERT_NE(p, nullptr);
  ini::TIniFile* d = p->GetDocument();
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"opt_bfn", u"")), now + "/button.png");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"opt_iconfn1", u"")), now + "/icon.ico");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"opt_logo_fn", u"")), now + "/logo.png");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Slide1", u"bfn", u"")), now + "/button.png");
  ini::TIniObject* root = d->FindSection(u"Slide1")->FindObject(u"Container");
  EXPECT_EQ(ProjectLoadSaveU8(root->FindObject(u"P")->ReadValueString(u"ImageName", u"")), now + "/one.jpg");
  EXPECT_EQ(ProjectLoadSaveU8(root->FindObject(u"Q")->ReadValueString(u"ImageName", u"")), now + "/sub/two.jpg");
  // The project takes the stored name; the program's folder follows it.
  EXPECT_EQ(ProjectLoadSaveU8(p->GetFileName()), "/gone/old/Trip.xyl");
  EXPECT_EQ(ProjectLoadSaveU8(GetCurrentProjectFolder()), "/gone/old/");
}

// --- The prepared document ------------------------------------------------------------------

TEST_F(ProjectLoadSaveTest, ASavedFileHoldsNoScratchKeys) {
  auto p = Load(Header() + "undoid={1}\n$a=1\nundoid={2}\n[Slide1]\n$b=2\nobject C:Root\n  undoid=3\n  $c=3\n"
                           "  object K:KeyPoint\n    $d=4\n    UNDOID=5\n    keep=1\n  end\nend\n"
                           "[RecoveryData]\nIsRecoveredProject=1\n[Times]\nopt_slidescount=1\n[RecoveryData]\nx=1\n");
  ASSERT_NE(p, nullptr);
  const std::string text = Saved(p.Get(), Folder.Path + "/a.xyl");
  for (const char* gone : {"undoid", "UNDOID", "$", "RecoveryData", "IsRecoveredProject"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  EXPECT_NE(text.find("keep=1"), std::string::npos);
  EXPECT_NE(text.find("ProjectFilePath=" + Folder.Path + "/a.xyl"), std::string::npos);
  // Nor the player's document.
  auto viewer = core::New<ini::TIniFile>();
  ASSERT_TRUE(PrepareSaveDocument(viewer.Get(), u"/p/x.xyl", kSaveModeViewer, 1, p.Get()));
  WritePathModifiers(viewer.Get());
  const std::string shown(viewer->SaveToBytes(true).View());
  for (const char* gone : {"undoid", "UNDOID", "$", "RecoveryData", "IsRecoveredProject"})
    EXPECT_EQ(shown.find(gone), std::string::npos) << gone;
  EXPECT_NE(shown.find("keep=1"), std::string::npos);
}

TEST_F(ProjectLoadSaveTest, TheViewerDocumentCarriesThePublishingKeys) {
  auto p = Load(Header() + "opt_exefn=\nopt_exezipfn=/out/Show.zip\nopt_scr_caption=\nopt_fcp=1\n"
                           "opt_nav_schema=Blue\nprojectname=Trip\n"
                           "[Slide1]\nobject C:Root\n  object T:Text\n    FontName=Serif\n  end\n"
                           "  object U:Text\n    FontName=Mono\n  end\nend\n[Times]\nopt_slidescount=1\n");
  ASSERT_NE(p, nullptr);
  struct Case {
    int32_t Kind;
    const char* Exe;
    const char* Caption;
  } cases[] = {{1, "Show.exe", "Show"}, {kOutputScreenSaver, "Show.exe", "Trip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    auto d = core::New<ini::TIniFile>();
    ASSERT_TRUE(PrepareSaveDocument(d.Get(), u"/p/x.xyl", kSaveModeViewer, c.Kind, p.Get()));
    EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"opt_exefn", u"-")), c.Exe);
    EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"opt_scr_caption", u"-")), c.Caption);
    EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"opt_newpausemode", u"-")), "0");
    EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"opt_nav_inifile", u"-")), "Blue.xy/NavBar.ini");
    EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"FontNamesCount", u"-")), "2");
    EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"FontNames1", u"-")), "mono");
    EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"FontNames2", u"-")), "serif");
  }
  // Not in the editor's own files.
  auto d = core::New<ini::TIniFile>();
  ASSERT_TRUE(PrepareSaveDocument(d.Get(), u"/p/x.xyl", kSaveModeSave, kOutputEditorSave, p.Get()));
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"Main", u"FontNamesCount", u"-")), "-");
}

TEST_F(ProjectLoadSaveTest, PathModifiersListTheMacroTable) {
  scene::TLibraryMacroList saved;
  scene::GetLibraryMacros(saved);
  scene::TLibraryMacroList list;
  scene::AddLibraryMacro(list, u"%styles%", U16(Folder.Path + "/lib"), false, false);
  scene::AddLibraryMacro(list, u"%store%", U16(Folder.Path + "/user"), true, false);
  scene::SetLibraryMacros(list);
  auto d = core::New<ini::TIniFile>();
  WritePathModifiers(d.Get());
  scene::SetLibraryMacros(saved);
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"PathModifiers", u"Count", u"")), "2");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"PathModifiers", u"Env0", u"")), "%styles%");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"PathModifiers", u"Path0", u"")), Folder.Path + "/lib");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"PathModifiers", u"Def0", u"")), "0");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"PathModifiers", u"Env1", u"")), "%store%");
  EXPECT_EQ(ProjectLoadSaveU8(d->ReadString(u"PathModifiers", u"Def1", u"")), "1");
  EXPECT_NE(d->FindSection(u"PathModifiers")->FindValue(u"storepaths"), nullptr);
}

// --- Round trip against a golden file derived by a script ---------------------------------

TEST_F(ProjectLoadSaveTest, RoundTripMatchesTheDerivedGolden) {
  const std::string source = ::test_support::SourceDir() + "/project/tests/data/round_trip_project.xyl";
  const std::string target = Folder.Path + "/Trip.xyl";
  const std::string golden = Folder.Path + "/golden.xyl";
  bool ok = false;
  RunTool(testing_support::PythonScript("saved_project_golden.py") + " '" + source + "' '" + target + "' '" + golden +
              "'",
          ok);
  ASSERT_TRUE(ok);
  auto read = core::New<ini::TIniFile>();
  ASSERT_TRUE(read->LoadFromFile(U16(source)));
  auto p = core::New<TXylProject>();
  ASSERT_TRUE(p->LoadFromIni(read.Get(), U16(target)));
  EXPECT_EQ(Durations(p.Get()), (std::vector<int32_t>{5000, 4000, 0, 3000}));
  const std::string first = Saved(p.Get(), target);
  EXPECT_EQ(first, ProjectLoadSaveReadAll(golden));
  RunTool("cmp '" + target + "' '" + golden + "'", ok);
  EXPECT_TRUE(ok) << "cmp differs";
  // Load and save again: the same bytes.
  auto again = core::New<ini::TIniFile>();
  ASSERT_TRUE(again->LoadFromFile(U16(target)));
  auto q = core::New<TXylProject>();
  ASSERT_TRUE(q->LoadFromIni(again.Get(), U16(target)));
  const std::string copy = Folder.Path + "/Copy.xyl";
  ASSERT_EQ(::rename(target.c_str(), copy.c_str()), 0);
  Saved(q.Get(), target);
  RunTool("cmp '" + target + "' '" + copy + "'", ok);
  EXPECT_TRUE(ok) << "second save differs";
}

// Number texts never follow the locale: the saved file and the player's
// document are the same under a decimal comma, and equal the derived golden.
TEST_F(ProjectLoadSaveTest, AGermanNumberLocaleChangesNoByte) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  const std::string source = ::test_support::SourceDir() + "/project/tests/data/round_trip_project.xyl";
  const std::string target = Folder.Path + "/Trip.xyl";
  const std::string golden = Folder.Path + "/golden.xyl";
  bool ok = false;
  RunTool("LC_ALL=C " + testing_support::PythonScript("saved_project_golden.py") + " '" + source + "' '" + target +
              "' '" + golden + "'",
          ok);
  ASSERT_TRUE(ok);
  std::string saved[2], viewer[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i ? "de_DE" : "C");
    std::unique_ptr<core::testing_tools::TGermanNumbers> numbers;
    if (i) numbers = std::make_unique<core::testing_tools::TGermanNumbers>(german);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_EQ(std::string(probe), i ? "1,5" : "1.5");
    auto read = core::New<ini::TIniFile>();
    ASSERT_TRUE(read->LoadFromFile(U16(source)));
    auto p = core::New<TXylProject>();
    ASSERT_TRUE(p->LoadFromIni(read.Get(), U16(target)));
    saved[i] = Saved(p.Get(), target);
    auto d = core::New<ini::TIniFile>();
    ASSERT_TRUE(PrepareSaveDocument(d.Get(), U16(target), kSaveModeViewer, 1, p.Get()));
    WritePathModifiers(d.Get());
    viewer[i] = std::string(d->SaveToBytes(false).View());
  }
  EXPECT_EQ(saved[1], saved[0]);
  EXPECT_EQ(saved[1], ProjectLoadSaveReadAll(golden));
  EXPECT_EQ(viewer[1], viewer[0]);
  EXPECT_NE(viewer[1].find("opt_float_d=3.0000000000000004\r\n"), std::string::npos);
}

TEST_F(ProjectLoadSaveTest, TheEditorsSaveWritesThePreparedDocumentAndChangesNothing) {
  const std::string texts[] = {
      ProjectLoadSaveReadAll(::test_support::SourceDir() + "/project/tests/data/round_trip_project.xyl"),
      Header() + "undoid={1}\n$a=1\n[Slide1]\n$b=2\nobject C:Root\n  undoid=3\n  object K:KeyPoint\n    $d=4\n"
                 "  end\nend\n[Times]\nopt_slidescount=1\nopt_synchpos1=300\n[RecoveryData]\nx=1\n[Times]\nq=1\n",
      "[Main]\nglobalversion=1\nProjectFilePath=/a/b.xyl\n$x=1\n",
      "[Other]\n$a=1\n[Main]\nglobalversion=1\n",
      // Keys before the first section, names in other cases, comments, a repeated path.
      "$top=1\nundoid=2\nkeep=3\n[Main]\nglobalversion=1\n; note\n\nbare\n$=x\nProjectFilePath=/a\n"
      "ProjectFilePath=/b\n[times]\nopt_slidescount=1\n[Slide1]\nobject A:Root\n  $a=1\n  object B:X\n"
      "    UndoID=2\n  end\n  $z=1\nend\n$after=1\n[recoverydata]\nx=1\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    auto p = Load(text);
    ASSERT_NE(p, nullptr);
    const core::TByteString before = p->GetDocument()->SaveToBytes(true);
    const std::string direct = Saved(p.Get(), Folder.Path + "/direct.xyl");
    EXPECT_EQ(p->GetDocument()->SaveToBytes(true).View(), before.View());
    auto prepared = core::New<ini::TIniFile>();
    ASSERT_TRUE(PrepareSaveDocument(prepared.Get(), U16(Folder.Path + "/direct.xyl"), kSaveModeSave,
                                    kOutputEditorSave, p.Get()));
    EXPECT_EQ(direct, std::string(prepared->SaveToBytes(true).View()));
  }
}

TEST_F(ProjectLoadSaveTest, AnOverlapPathIsSavedWithTheDocument) {
  auto p = Load(Header() + "[Slide1]\n[Times]\nopt_slidescount=1\n");
  ASSERT_NE(p, nullptr);
  const UString overlap = u"/elsewhere/Trip.resources";
  const std::string target = Folder.Path + "/o.xyl";
  ASSERT_TRUE(SaveProjectToFile(U16(target), kSaveModeSave, kOutputEditorSave, p.Get(), &overlap));
  EXPECT_NE(ProjectLoadSaveReadAll(target).find("OverlapResourcePath=/elsewhere/Trip.resources\r\n"), std::string::npos);
  EXPECT_EQ(p->GetDocument()->ReadString(u"Main", u"OverlapResourcePath", u"-"), u"-");
  EXPECT_FALSE(SaveProjectToFile(U16(target), kSaveModeSave, kOutputEditorSave, nullptr, nullptr));
}

// A file name may hold a line break; a value of the saved text cannot.
TEST_F(ProjectLoadSaveTest, AFileNameWithALineBreakWritesNoLinesOfItsOwn) {
  const UString overlap = U16(Folder.Path + "/res\nglobalversion=0");
  for (const std::string name : {"x\nglobalversion=0", "x\r\n[Times]\r\nopt_slidescount=-1.xyl", "cr\ronly.xyl"}) {
    for (const UString* overlapPath : {static_cast<const UString*>(nullptr), &overlap}) {
      SCOPED_TRACE(name);
      auto p = Load(Header() + "[Slide1]\n[Slide2]\n[Times]\nopt_slidescount=2\nopt_synchpos1=100\nopt_synchpos2=300\n");
      ASSERT_NE(p, nullptr);
      const std::string path = Folder.Path + "/" + name;
      ASSERT_TRUE(SaveProjectToFile(U16(path), kSaveModeSave, kOutputEditorSave, p.Get(), overlapPath));
      const std::string text = ProjectLoadSaveReadAll(path);
      EXPECT_NE(text.find("ProjectFilePath=\r\n"), std::string::npos);
      // Every line of "Main" is a key, a block or a blank line of our own.
      EXPECT_EQ(text.find("\r\nglobalversion=0"), std::string::npos);
      EXPECT_EQ(text.find("opt_slidescount=-1"), std::string::npos);
      HookCalls().clear();
      auto read = core::New<ini::TIniFile>();
      ASSERT_TRUE(read->LoadFromFile(U16(path)));
      auto q = core::New<TXylProject>();
      ASSERT_TRUE(q->LoadFromIni(read.Get(), U16(path)));
      EXPECT_TRUE(HookCalls().empty());
      EXPECT_EQ(Durations(q.Get()), (std::vector<int32_t>{100, 200}));
      EXPECT_EQ(ProjectLoadSaveU8(q->GetFileName()), "");
      ::unlink(path.c_str());
    }
  }
}

TEST_F(ProjectLoadSaveTest, TakingTheContentLoadsAsTheCopyDoes) {
  const std::string text = ProjectLoadSaveReadAll(::test_support::SourceDir() + "/project/tests/data/round_trip_project.xyl");
  auto copied = core::New<TXylProject>();
  auto source = ProjectLoadSaveParse(text);
  ASSERT_TRUE(copied->LoadFromIni(source.Get(), u"/x/Trip.xyl"));
  EXPECT_GT(source->SectionCount(), 5);
  auto taken = core::New<TXylProject>();
  auto moved = ProjectLoadSaveParse(text);
  ASSERT_TRUE(taken->LoadFromIni(moved.Get(), u"/x/Trip.xyl", true));
  EXPECT_EQ(moved->Count(), 0);
  EXPECT_EQ(moved->SectionCount(), 0);
  EXPECT_EQ(std::string(taken->GetDocument()->SaveToBytes(true).View()),
            std::string(copied->GetDocument()->SaveToBytes(true).View()));
  EXPECT_EQ(Durations(taken.Get()), Durations(copied.Get()));
  // A refused document stays as it was.
  auto refused = ProjectLoadSaveParse("[Main]\nx=1\n");
  EXPECT_FALSE(core::New<TXylProject>()->LoadFromIni(refused.Get(), u"", true));
  EXPECT_EQ(refused->SectionCount(), 1);
}

// --- The safe save ------------------------------------------------------------------------

class SafeSaveTest : public ProjectLoadSaveTest {
 protected:
  core::TRef<ini::TIniFile> Doc(const std::string& Value) {
    return ProjectLoadSaveParse("[Main]\nglobalversion=1\nvalue=" + Value + "\n");
  }
  std::string Target = Folder.Path + "/Trip.xyl";
};

TEST_F(SafeSaveTest, AReadOnlyTargetIsReplacedAndBecomesWritable) {
  WriteAll(Target, "old");
  ASSERT_EQ(::chmod(Target.c_str(), 0444), 0);
  ASSERT_TRUE(SaveDocumentSafely(Doc("new").Get(), U16(Target)));
  EXPECT_NE(ProjectLoadSaveReadAll(Target).find("value=new"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(Target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Other bits stay as they were.
  ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
  ASSERT_TRUE(SaveDocumentSafely(Doc("newer").Get(), U16(Target)));
  ASSERT_EQ(::stat(Target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeSaveTest, ALinkedProjectStaysALink) {
  const std::string real = Folder.Path + "/real.xyl";
  WriteAll(real, "old");
  ASSERT_EQ(::symlink("real.xyl", Target.c_str()), 0);
  ASSERT_TRUE(SaveDocumentSafely(Doc("new").Get(), U16(Target)));
  struct stat st;
  ASSERT_EQ(::lstat(Target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(ProjectLoadSaveReadAll(real).find("value=new"), std::string::npos);
}

TEST_F(SafeSaveTest, OtherFilesBesideTheTargetAreLeftAlone) {
  // Names the older temporary scheme used are the user's files here.
  for (const char* name : {"/Trip.xyltmp0", "/Trip.xyltmp417", "/Trip.xyltmp998"}) WriteAll(Folder.Path + name, "mine");
  WriteAll(Target, "old");
  ASSERT_TRUE(SaveDocumentSafely(Doc("new").Get(), U16(Target)));
  for (const char* name : {"/Trip.xyltmp0", "/Trip.xyltmp417", "/Trip.xyltmp998"})
    EXPECT_EQ(ProjectLoadSaveReadAll(Folder.Path + name), "mine") << name;
  bool ok = false;
  EXPECT_EQ(RunTool("ls -A '" + Folder.Path + "' | wc -l", ok), "4\n");
}

TEST_F(SafeSaveTest, AFailedSaveKeepsTheOldFile) {
  WriteAll(Target, "old");
  // A folder the save cannot write into.
  const std::string locked = Folder.Path + "/locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  if (::geteuid() != 0) {
    EXPECT_FALSE(SaveDocumentSafely(Doc("x").Get(), U16(locked + "/a.xyl")));
  }
  EXPECT_FALSE(SaveDocumentSafely(Doc("x").Get(), U16(Folder.Path + "/missing/a.xyl")));
  EXPECT_FALSE(SaveDocumentSafely(nullptr, U16(Target)));
  EXPECT_FALSE(SaveDocumentSafely(Doc("x").Get(), u""));
  EXPECT_EQ(ProjectLoadSaveReadAll(Target), "old");
}

// A save in a child whose files may not grow past 64 KiB, as on a full disk.
TEST_F(SafeSaveTest, AFullDiskGivesFalseAndKeepsTheOldFile) {
  WriteAll(Target, "old");
  const std::string big(1 << 20, 'v');
  auto doc = Doc(big);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(SaveDocumentSafely(doc.Get(), U16(Target)) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ProjectLoadSaveReadAll(Target), "old");
  bool ok = false;
  EXPECT_EQ(RunTool("ls -A '" + Folder.Path + "'", ok), "Trip.xyl\n");
}

// A project of about 50 MB; Mark makes two versions differ.
std::string BigProject(char Mark) {
  std::string text = "[Main]\nglobalversion=1\nmark=";
  text += Mark;
  text += "\n";
  const std::string line = "  Value=" + std::string(90, Mark) + "\n";
  for (int32_t s = 1; s <= 500; ++s) {
    text += "[Slide" + std::to_string(s) + "]\nobject C:Root\n";
    for (int32_t k = 0; k < 1000; ++k) text += line;
    text += "end\n";
  }
  return text + "[Times]\nopt_slidescount=500\n";
}

TEST_F(SafeSaveTest, AKilledSaveLeavesTheOldOrTheNewFile) {
  core::TRef<ini::TIniFile> docs[2] = {ProjectLoadSaveParse(BigProject('a')), ProjectLoadSaveParse(BigProject('b'))};
  std::string bytes[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(SaveDocumentSafely(docs[i].Get(), U16(Target)));
    bytes[i] = ProjectLoadSaveReadAll(Target);
  }
  ASSERT_GT(bytes[0].size(), size_t(50000000));
  // How long one save takes in a forked child, as the killed ones run (a
  // child pays for its copied pages, which a save in this process does not);
  // kills land anywhere within it.
  const auto start = std::chrono::steady_clock::now();
  const pid_t timed = ::fork();
  ASSERT_GE(timed, 0);
  if (timed == 0) ::_exit(SaveDocumentSafely(docs[0].Get(), U16(Target)) ? 0 : 1);
  int timedStatus = 0;
  ASSERT_EQ(::waitpid(timed, &timedStatus, 0), timed);
  ASSERT_TRUE(WIFEXITED(timedStatus) && WEXITSTATUS(timedStatus) == 0);
  const int64_t saveUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::mt19937 random(84);
  int32_t completed = 0;
  for (int32_t round = 0; round < 200; ++round) {
    const int which = round % 2;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(SaveDocumentSafely(docs[which].Get(), U16(Target)) ? 0 : 1);
    const int64_t delay = std::uniform_int_distribution<int64_t>(0, saveUs * 6 / 5)(random);
    struct timespec ts = {time_t(delay / 1000000), long(delay % 1000000) * 1000};
    ::nanosleep(&ts, nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++completed;
    const std::string now = ProjectLoadSaveReadAll(Target);
    ASSERT_TRUE(now == bytes[0] || now == bytes[1]) << "round " << round << ": " << now.size() << " bytes";
  }
  // Both outcomes happened.
  EXPECT_GT(completed, 0);
  EXPECT_LT(completed, 200);
  // The killed saves' temporaries go with the next save.
  ASSERT_TRUE(SaveDocumentSafely(docs[0].Get(), U16(Target)));
  bool ok = false;
  EXPECT_EQ(RunTool("ls -A '" + Folder.Path + "'", ok), "Trip.xyl\n");
  EXPECT_EQ(RunTool("sha256sum < '" + Target + "'", ok), RunTool("sha256sum", ok, bytes[0]));
}

}  // namespace
}  // namespace project
