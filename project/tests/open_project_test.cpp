// Opening project files: flags of the converter chain, GUIDs of music
// objects, effect synchronisation with the user and library files (also
// between processes), the per-open parameters, path fix-ups.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/string_list.h"
#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "ini/ini_document.h"
#include "os/file_utils.h"
#include "project/convert/project_converter.h"
#include "project/open_project.h"
#include "project/path_fixups.h"
#include "project/version_text.h"
#include "scene/library_macros.h"

namespace project {
namespace {

core::UString OpenProjectU(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string OpenProjectN(const core::UString& S) { return core::UTF16ToUTF8(S); }

// Reads in binary so that line ends and every other byte compare exactly. A file that can't be
// opened gives an empty string, not an error.
std::string OpenProjectReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Replaces what the file held before, so a test may write the same path again. The stream is a
// temporary: it is flushed and closed at the end of its statement, before a caller opens the path.
void OpenProjectWriteFile(const std::string& Path, const std::string& Text) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

// The library folder the test's linked paths resolve in.
std::string LibraryRoot;
// Installed by plain function address, so it can't reach the fixture and takes its folder from the
// global above.
core::UString ResolveInLibrary(const core::UString& Path) { return OpenProjectU(LibraryRoot + "/") + Path; }

// A folder of the test's own with a buttons folder and the library's
// "Transitions" folder (where "%effects%" leads) in it while the test runs.
class OpenProjectTest : public ::testing::Test {
 protected:
  // LibraryRoot must be set before the last check, which already resolves a path through the new
  // resolver.
  void SetUp() override {
    // mkdtemp overwrites the six X's in place with a unique suffix, so it needs this writable
    // buffer. Root is read from the same string afterwards.
    std::string Templ = "/tmp/xyl-open-XXXXXX";
    ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
    Root = Templ;
    Buttons = Root + "/All/Buttons/";
    Effects = Root + "/Transitions";
    std::filesystem::create_directories(Buttons);
    std::filesystem::create_directories(Effects);
    LibraryRoot = Root;
    // The call hands back the resolver in force until now, and TearDown puts it back so that later
    // tests don't resolve into a deleted folder.
    SavedResolver_ = scene::SetLinkedPathResolver(&ResolveInLibrary);
    // Stops a test before its body if the user file would resolve outside the temporary folder,
    // since the synchronising tests write to that file.
    ASSERT_EQ(OpenProjectN(effects::TXYLEffectManager::GetEffectUserFileName()), Effects + "/effectuser.ini");
  }
  void TearDown() override {
    scene::SetLinkedPathResolver(SavedResolver_);
    std::filesystem::remove_all(Root);
  }

  // Writes Text to show.xyl in the test's folder and opens it, so a second call in the same test
  // replaces the first project. The result is null for a project that is refused without an
  // exception, and Flags reports on this open.
  core::TRef<ini::TIniFile> Open(const std::string& Text, TOpenProjectFlags& Flags, bool Sync = false,
                                 const char16_t* Version = kProgramVersionText) {
    const std::string Path = Root + "/show.xyl";
    OpenProjectWriteFile(Path, Text);
    return OpenProjectFile(OpenProjectU(Path), OpenProjectU(Buttons), Version, false, Flags, Sync);
  }

  // A store file holding custom effects (name, revision).
  static void WriteStore(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Effects) {
    auto Doc = core::New<ini::TIniFile>();
    // The manager works on Doc itself: effects added through Store are saved by saving Doc, with
    // no separate step to hand them over.
    auto Store = core::New<effects::TXYLEffectManager>(Doc.Get(), 1920, 1080);
    for (const auto& [Name, Revision] : Effects) {
      effects::TEffectProp* E = Store->AddCustomEffect();
      E->SetNameAndType(OpenProjectU(Name), u"custom");
      E->SetParamValue(u"revision", OpenProjectU(Revision));
      E->SetParamValue(u"caption", OpenProjectU(Name + " " + Revision));
    }
    ASSERT_TRUE(Doc->SaveToFile(OpenProjectU(Path)));
  }
  // An effect that isn't there comes back as the word "missing", so a failed comparison tells an
  // absent effect from a wrong revision. RevisionInFile adds "unreadable" for a file that doesn't
  // load.
  static std::string RevisionIn(ini::TIniFile* Doc, const std::string& Name) {
    auto Store = core::New<effects::TXYLEffectManager>(Doc, 1920, 1080, true);
    effects::TEffectProp* E = Store->FindEffect(OpenProjectU(Name));
    return E ? OpenProjectN(E->GetParamValue(u"revision")) : "missing";
  }
  static std::string RevisionInFile(const std::string& Path, const std::string& Name) {
    auto Doc = core::New<ini::TIniFile>();
    if (!Doc->LoadFromFile(OpenProjectU(Path))) return "unreadable";
    return RevisionIn(Doc.Get(), Name);
  }

  std::string Root, Buttons, Effects;

 private:
  scene::TLinkedPathResolver SavedResolver_ = nullptr;
};

// Written exactly as SaveToBytes(false) lays a document out: CRLF, two spaces of indent per object
// level, a blank line after each section. The first test compares it byte for byte, so
// reformatting it breaks that test. Track, item and music object all carry a GUID already, which
// leaves the GUID step nothing to add.
const char kCurrent[] =
    "[Main]\r\n"
    "globalversion=1\r\n"
    "MinorVersion=33\r\n"
    "opt_scr_width=1280\r\n"
    "object Music:Music\r\n"
    "  object Track1:TMusicTrack\r\n"
    "    object Item0:TMusicItem\r\n"
    "      GUID={0A1B2C3D-0000-4000-8000-00000000000A}\r\n"
    "      FileName=a.mp3\r\n"
    "    end\r\n"
    "    GUID={0A1B2C3D-0000-4000-8000-00000000000B}\r\n"
    "  end\r\n"
    "  GUID={0A1B2C3D-0000-4000-8000-00000000000C}\r\n"
    "end\r\n"
    "\r\n"
    "[Slide1]\r\n"
    "duration=5000\r\n"
    "\r\n"
    "[Times]\r\n"
    "opt_slidescount=1\r\n"
    "\r\n";

TEST_F(OpenProjectTest, ACurrentProjectOpensAsItIs) {
  // Both flags start as true, so the checks below pass only if the open itself clears them.
  TOpenProjectFlags Flags{true, true};
  auto Doc = Open(kCurrent, Flags);
  ASSERT_NE(Doc, nullptr);
  EXPECT_FALSE(Flags.Newer);
  EXPECT_FALSE(Flags.Converted);
  EXPECT_EQ(std::string(Doc->SaveToBytes(false).View()), kCurrent);
}

TEST_F(OpenProjectTest, SlidesTakeTheNewerRevisionOfTheirCustomTransition) {
  TOpenProjectFlags Flags;
  // The effect in [Main] holds fx at revision 2, and Slide1 refers to fx with its own copy at
  // revision 1. As 2 is newer than 1, the caption and the revision are both replaced. Slide2 has
  // no transition and must not be given one.
  auto Doc = Open(
      "[Main]\nMinorVersion=33\nobject TheEffect:AnEffect\ntime=2000\n"
      "object fx:custom\nrevision=2\ncaption=new\nend\nend\n"
      "[Slide1]\nobject TheEffect:AnEffect\nref=fx\nrevision=1\ncaption=old\nend\n"
      "[Slide2]\nduration=10\n"
      "[Times]\nopt_slidescount=2\n",
      Flags);
  ASSERT_NE(Doc, nullptr);
  ini::TIniObject* Entry = Doc->FindSection(u"Slide1")->FindObject(u"TheEffect");
  EXPECT_EQ(ini::GetValue(Entry->FindValue(u"caption")), u"new");
  EXPECT_EQ(ini::GetValue(Entry->FindValue(u"revision")), u"2");
  EXPECT_EQ(Doc->FindSection(u"Slide2")->FindObject(u"TheEffect"), nullptr);
}

TEST_F(OpenProjectTest, NewerAndOlderProjectsAreFlagged) {
  // One Flags object serves all three opens, so a value left over from the previous open would
  // show up in the next checks.
  TOpenProjectFlags Flags;
  auto Newer = Open("[Main]\r\nMinorVersion=34\r\n", Flags);
  ASSERT_NE(Newer, nullptr);
  EXPECT_TRUE(Flags.Newer);
  EXPECT_FALSE(Flags.Converted);
  // Revision 12 is below the current 33, so the converter chain runs and writes 33 into the
  // document, while settings such as the width must come through unchanged.
  auto Older = Open("[Main]\r\nMinorVersion=12\r\nopt_scr_width=800\r\n", Flags);
  ASSERT_NE(Older, nullptr);
  EXPECT_FALSE(Flags.Newer);
  EXPECT_TRUE(Flags.Converted);
  EXPECT_EQ(Older->ReadInteger(u"Main", u"MinorVersion", 0), 33);
  EXPECT_EQ(Older->ReadInteger(u"Main", u"opt_scr_width", 0), 800);
  // Without a MinorVersion the project is refused with null, not an exception. Converted was true
  // after the open before, so this also shows that a refused open resets the flags.
  EXPECT_EQ(Open("[Main]\r\nopt_scr_width=800\r\n", Flags), nullptr);
  EXPECT_FALSE(Flags.Newer || Flags.Converted);
}

TEST_F(OpenProjectTest, MusicObjectsAtAnyDepthGetGuids) {
  TOpenProjectFlags Flags;
  // Covers the ways a GUID can be lacking: A has no key, B has an empty one, the track T has none
  // itself, and D sits one level deeper under another type name. C has a value and must keep it.
  auto Doc = Open(
      "[Main]\nMinorVersion=33\nobject Music:Music\n"
      "object T:TMusicTrack\nobject A:TMusicItem\nFileName=a\nend\nobject B:TMusicItem\nGUID=\nFileName=b\nend\n"
      "object C:TMusicItem\nGUID={KEEP}\nobject D:Deeper\nend\nend\nend\nend\n",
      Flags);
  ASSERT_NE(Doc, nullptr);
  ini::TIniObject* Track = Doc->FindSection(u"Main")->FindObject(u"Music")->FindObject(u"T");
  for (const char16_t* Name : {u"A", u"B"}) {
    const core::UString Guid = ini::GetValue(Track->FindObject(Name)->FindValue(u"GUID"));
    // 32 hex digits, 4 dashes and 2 braces make 38 characters.
    ASSERT_EQ(Guid.size(), 38u) << OpenProjectN(Name);
    EXPECT_EQ(Guid.front(), u'{');
    EXPECT_EQ(Guid, core::UTF8ToUTF16(core::UTF16ToUTF8(Guid)));
    // Hex digits have to be upper case, as in the GUIDs of kCurrent.
    for (char16_t C : Guid) EXPECT_FALSE(C >= u'a' && C <= u'f') << OpenProjectN(Guid);
  }
  // A value that isn't empty is kept as it stands, even though {KEEP} doesn't have the form of a
  // GUID.
  EXPECT_EQ(ini::GetValue(Track->FindObject(u"C")->FindValue(u"GUID")), u"{KEEP}");
  EXPECT_EQ(ini::GetValue(Track->FindObject(u"C")->FindObject(u"D")->FindValue(u"GUID")).size(), 38u);
  EXPECT_EQ(ini::GetValue(Track->FindValue(u"GUID")).size(), 38u);
}

TEST_F(OpenProjectTest, BadArgumentsAndBadFiles) {
  TOpenProjectFlags Flags;
  const std::string Path = Root + "/show.xyl";
  OpenProjectWriteFile(Path, kCurrent);
  // Caught by hand because the text is checked too: it repeats the folder just as it was passed,
  // with its closing slash.
  try {
    OpenProjectFile(OpenProjectU(Path), OpenProjectU(Root + "/NoButtons/"), kProgramVersionText, false, Flags, false);
    FAIL() << "a missing buttons folder was taken";
  } catch (const core::EAssertionFailed& E) {
    EXPECT_EQ(E.Text(), Root + "/NoButtons/ folder does not exists.");
  }
  // The program version has to be a number; a word raises an exception even though project and
  // folder are good.
  EXPECT_ANY_THROW(Open(kCurrent, Flags, false, u"nine"));
  EXPECT_ANY_THROW(OpenProjectFile(OpenProjectU(Root + "/missing.xyl"), OpenProjectU(Buttons), kProgramVersionText, false, Flags, false));
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((Root + "/fifo.xyl").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so if the refusal were lost
  // this test would hang instead of failing.
  EXPECT_ANY_THROW(OpenProjectFile(OpenProjectU(Root + "/fifo.xyl"), OpenProjectU(Buttons), kProgramVersionText, false, Flags, false));
  // So is a device, which would be read without end.
  ASSERT_EQ(::symlink("/dev/zero", (Root + "/zero.xyl").c_str()), 0);
  // The link gives the device an ordinary project name, so the refusal has to depend on what the
  // path leads to.
  EXPECT_THROW(OpenProjectFile(OpenProjectU(Root + "/zero.xyl"), OpenProjectU(Buttons), kProgramVersionText, false, Flags, false),
               os::EFileOpenError);
  // Binary junk after a current header opens or fails cleanly.
  std::string Junk = "[Main]\nMinorVersion=33\n";
  // 131 is odd, so the low byte runs through all 256 values before it repeats: 7, 138, 13 and so
  // on. The 4096 bytes are 16 such rounds and therefore include NUL, line ends and brackets.
  for (int I = 0; I < 4096; ++I) Junk.push_back(char((I * 131 + 7) & 0xFF));
  EXPECT_NO_FATAL_FAILURE(Open(Junk, Flags));
}

TEST_F(OpenProjectTest, SynchronisingEffectsRaisesEachSideToTheNewest) {
  // "shared" stands at 1 here, 0.5 in the library and 2 in the project, so the project's wins and
  // goes into the user file. "fromlib" is 9 in the library against 3 in the project, so the
  // project takes the 9. "useronly" is there to show that effects the project lacks survive the
  // rewriting of the user file.
  WriteStore(Effects + "/effectuser.ini", {{"shared", "1"}, {"useronly", "5"}});
  WriteStore(Effects + "/effectstore.ini", {{"fromlib", "9"}, {"shared", "0.5"}});
  const std::string Library = OpenProjectReadAll(Effects + "/effectstore.ini");
  auto ProjectDoc = core::New<ini::TIniFile>();
  ProjectDoc->WriteInteger(u"Main", u"MinorVersion", 33);
  {
    auto Store = core::New<effects::TXYLEffectManager>(ProjectDoc.Get(), 1920, 1080);
    for (auto [Name, Revision] : {std::pair{u"shared", u"2"}, {u"fromlib", u"3"}}) {
      effects::TEffectProp* E = Store->AddCustomEffect();
      E->SetNameAndType(Name, u"custom");
      E->SetParamValue(u"revision", Revision);
    }
  }
  TOpenProjectFlags Flags;
  auto Doc = Open(std::string(ProjectDoc->SaveToBytes(false).View()), Flags, true);
  ASSERT_NE(Doc, nullptr);
  EXPECT_EQ(RevisionIn(Doc.Get(), "fromlib"), "9");  // the library's newer effect came in
  EXPECT_EQ(RevisionIn(Doc.Get(), "shared"), "2");
  EXPECT_EQ(RevisionInFile(Effects + "/effectuser.ini", "shared"), "2");  // the user file took the project's
  EXPECT_EQ(RevisionInFile(Effects + "/effectuser.ini", "useronly"), "5");
  EXPECT_EQ(OpenProjectReadAll(Effects + "/effectstore.ini"), Library);  // never written
}

TEST_F(OpenProjectTest, ProcessesUpdatingTheUserFileLoseNothing) {
  // One process raises an effect of the user file step by step, two others
  // open projects with synchronisation that raise one each: every step of
  // all three must be in the file at the end, and the library stays as it was.
  WriteStore(Effects + "/effectuser.ini", {{"edited", "0"}, {"opened0", "0"}, {"opened1", "0"}});
  WriteStore(Effects + "/effectstore.ini", {{"opened0", "0"}});
  const std::string Library = OpenProjectReadAll(Effects + "/effectstore.ini");
  constexpr int kSteps = 40;
  const auto Child = [&](int Role) {
    for (int I = 1; I <= kSteps; ++I) {
      if (Role == 2) {
        // The revision is read inside the callback, from the document handed to it, so reading and
        // raising belong to one update. Counting from 0, 40 such updates end at 40 only if no
        // other process puts back an older copy in between.
        UpdateEffectUserFile([&](ini::TIniFile* User) {
          auto Store = core::New<effects::TXYLEffectManager>(User, 1920, 1080);
          effects::TEffectProp* E = Store->FindEffect(u"edited");
          const int Now = std::atoi(OpenProjectN(E->GetParamValue(u"revision")).c_str());
          E->SetParamValue(u"revision", OpenProjectU(std::to_string(Now + 1)));
          return true;
        });
      } else {
        auto ProjectDoc = core::New<ini::TIniFile>();
        ProjectDoc->WriteInteger(u"Main", u"MinorVersion", 33);
        auto Store = core::New<effects::TXYLEffectManager>(ProjectDoc.Get(), 1920, 1080);
        effects::TEffectProp* E = Store->AddCustomEffect();
        E->SetNameAndType(OpenProjectU("opened" + std::to_string(Role)), u"custom");
        E->SetParamValue(u"revision", OpenProjectU(std::to_string(I)));
        // Each role and step has a project file of its own, which leaves the effect files as the
        // only thing the processes compete for.
        const std::string Path = Root + "/p" + std::to_string(Role) + "_" + std::to_string(I) + ".xyl";
        OpenProjectWriteFile(Path, std::string(ProjectDoc->SaveToBytes(false).View()));
        TOpenProjectFlags Flags;
        if (!OpenProjectFile(OpenProjectU(Path), OpenProjectU(Buttons), kProgramVersionText, false, Flags, true)) ::_exit(2);
      }
    }
    ::_exit(0);
  };
  std::vector<pid_t> Pids;
  for (int Role : {0, 1, 2}) {
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    // Child finishes with _exit, so a forked process neither goes on to fork more nor reaches
    // TearDown, which would delete the folder under its siblings.
    if (Pid == 0) Child(Role);
    Pids.push_back(Pid);
  }
  // Waiting starts only after all three are forked, so that they run side by side. Exit status 2
  // means an open returned null.
  for (pid_t Pid : Pids) {
    int Status = 0;
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
  EXPECT_EQ(RevisionInFile(Effects + "/effectuser.ini", "edited"), std::to_string(kSteps));
  EXPECT_EQ(RevisionInFile(Effects + "/effectuser.ini", "opened0"), std::to_string(kSteps));
  EXPECT_EQ(RevisionInFile(Effects + "/effectuser.ini", "opened1"), std::to_string(kSteps));
  EXPECT_EQ(OpenProjectReadAll(Effects + "/effectstore.ini"), Library);
}

// Records what each open's conversion is told of its buttons folder.
TConverterFactory MainFactory = nullptr;
// Raised from both opening threads, hence atomic. The test reads it after they have been joined.
std::atomic<int> WrongAnswers{0};
// Each thread sets its own expected folder, so the check relies on the factory being called on the
// thread that opens the project.
thread_local std::string ExpectedButtons;
// Compares parameter 0, the buttons folder, with what this thread passed in, then lets the real
// factory do its work so that the open proceeds as usual.
core::TRef<TXylConverter> CheckingFactory(core::TStream* Stream, const core::UString& FileName,
                                          const TConverterParams& Params) {
  if (OpenProjectN(Params(0)) != ExpectedButtons) ++WrongAnswers;
  return MainFactory(Stream, FileName, Params);
}

class OpenProjectThreads : public OpenProjectTest {};

TEST_F(OpenProjectThreads, OpensOnTwoThreadsKeepTheirOwnParameters) {
  // The checker is installed before MainFactory receives the old factory, so no project may be
  // opened until this statement is done.
  MainFactory = SetConverterFactory(&CheckingFactory);
  const std::string Path = Root + "/show.xyl";
  OpenProjectWriteFile(Path, kCurrent);
  std::filesystem::create_directories(Root + "/Other/Buttons/");
  std::vector<std::thread> Threads;
  for (const std::string& Folder : {Buttons, Root + "/Other/Buttons/"}) {
    // Folder is copied because the loop's list is gone while the threads still run. Path is only
    // read and outlives them, so a reference will do.
    Threads.emplace_back([&, Folder] {
      ExpectedButtons = Folder;
      for (int I = 0; I < 100; ++I) {
        TOpenProjectFlags Flags;
        OpenProjectFile(OpenProjectU(Path), OpenProjectU(Folder), kProgramVersionText, false, Flags, false);
      }
    });
  }
  // Both threads must have ended before the factory is put back, since they call it on each open.
  for (std::thread& T : Threads) T.join();
  SetConverterFactory(MainFactory);
  EXPECT_EQ(WrongAnswers.load(), 0);
}

TEST_F(OpenProjectTest, MovedFilesAreFoundBesideTheProject) {
  const std::string Project = Root + "/show.xyl";
  OpenProjectWriteFile(Project, "x");
  OpenProjectWriteFile(Root + "/a.jpg", "jpeg");
  OpenProjectWriteFile(Root + "/kept.jpg", "jpeg");
  const core::UString Folder = OpenProjectU(Root + "/");
  // A path with a drive letter is replaced if a file with its last part lies beside the project;
  // both slashes count as separators, so "sub/a.jpg" gives a.jpg. Paths ending in a separator, "."
  // or ".." name no file and must stay, although "." and ".." exist in any folder. Relative paths
  // and those starting with "/" stay even though a.jpg is there.
  struct TCase {
    const char16_t* Value;
    std::string Fixed;  // "" for unchanged
  } Cases[] = {
      {u"D:\\photos\\a.jpg", Root + "/a.jpg"},
      {u"D:\\photos\\sub/a.jpg", Root + "/a.jpg"},
      {u"D:\\photos\\missing.jpg", ""},
      {u"D:\\", ""},
      {u"D:\\photos\\", ""},
      {u"D:\\photos\\..", ""},
      {u"D:\\photos\\.", ""},
      {u"photos\\a.jpg", ""},
      {u"/elsewhere/a.jpg", ""},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(OpenProjectN(FixMovedFilePath(C.Value, Folder)), C.Fixed.empty() ? OpenProjectN(C.Value) : C.Fixed) << OpenProjectN(C.Value);
  }

  // Puts the same moved path in three places, a key of [Main], an image's flnm and a key point's
  // x, and returns them in that order after the fix-up.
  const auto Fixed = [&](int Revision) {
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(
        "[Main]\nMinorVersion=" + std::to_string(Revision) + "\npic=D:\\old\\a.jpg\n[Slide1]\n" +
        "object Root:Root\nobject Img:Image\nflnm=D:\\old\\a.jpg\nobject KeyPoint1:KeyPoint\nx=D:\\old\\a.jpg\n"
        "end\nend\nend\n"));
    FixMovedFilePaths(Doc.Get(), OpenProjectU(Project));
    ini::TIniObject* Img = Doc->FindSection(u"Slide1")->FindObject(u"Root")->FindObject(u"Img");
    return std::vector<std::string>{OpenProjectN(Doc->ReadString(u"Main", u"pic", u"")), OpenProjectN(ini::GetValue(Img->FindValue(u"flnm"))),
                                    OpenProjectN(ini::GetValue(Img->FindObject(u"KeyPoint1")->FindValue(u"x")))};
  };
  // The fix-up depends on the project's revision: at 9 nothing changes, from 10 the first two are
  // replaced. The key point's value stays at both, although it looks like a path.
  EXPECT_EQ(Fixed(9), (std::vector<std::string>{"D:\\old\\a.jpg", "D:\\old\\a.jpg", "D:\\old\\a.jpg"}));
  EXPECT_EQ(Fixed(10), (std::vector<std::string>{Root + "/a.jpg", Root + "/a.jpg", "D:\\old\\a.jpg"}));
}

TEST_F(OpenProjectTest, FileMapNamesAreThePathsOfTheFlnmKeys) {
  const std::string Project = Root + "/map.xyl";
  OpenProjectWriteFile(Project, "[FileMap]\nflnm_1=a.jpg=/x/a.jpg\nother=/no.jpg\n[S]\nmyflnm_2=/plain.png\n");
  auto List = core::New<core::TStringList>();
  // The key only has to contain "flnm", in whichever section, so myflnm_2 counts and "other"
  // doesn't. Of "a.jpg=/x/a.jpg" the part after the equals sign is taken; a value without one is
  // taken whole.
  CollectFileMapNames(OpenProjectU(Project), List.Get());
  ASSERT_EQ(List->GetCount(), 2);
  EXPECT_EQ(OpenProjectN(List->GetString(0)), "/x/a.jpg");
  EXPECT_EQ(OpenProjectN(List->GetString(1)), "/plain.png");
  // A file that isn't there raises nothing and leaves the names already collected in the list.
  CollectFileMapNames(OpenProjectU(Root + "/none.xyl"), List.Get());
  EXPECT_EQ(List->GetCount(), 2);
}

}  // namespace
}  // namespace project
