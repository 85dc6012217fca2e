// The slides clipboard over this process's stand-in clipboard: what a copy
// writes, what a paste takes, and the texts a paste refuses.
#include "project/slides_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "effects/library_hooks.h"
#include "gui/core/clipboard.h"
#include "gui/core/ini_clipboard.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "platform/window/clipboard.h"
#include "project/program_dialogs.h"
#include "project/project_undo.h"
#include "project/slides.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using testing_support::AddSlides;
using testing_support::TInstalledProgram;

// Names and values are compared or printed as narrow strings in these tests, so they are converted
// here.
std::string SlidesClipboardU8(const UString& S) { return core::UTF16ToUTF8(S); }

// Replaces every Old in S by New.
UString ReplaceAll(UString S, const UString& Old, const UString& New) {
  // The search goes on behind the inserted text, so a New that contains Old is not replaced again:
  // "a" by "aa" turns "a" into "aa" and stops. Old must not be empty, since an empty string is
  // found at every position.
  for (size_t at = S.find(Old); at != UString::npos; at = S.find(Old, at + New.size())) S.replace(at, Old.size(), New);
  return S;
}

// Dialogs that record the messages shown.
class TRecordingDialogs : public TProgramDialogs {
 public:
  std::vector<UString> Messages;
  int32_t MessageDlg(core::TRefObject*, const UString& Text, const UString&, const std::vector<UString>&, int32_t,
                     int32_t, int32_t Cancel) override {
    // The message is kept for the test to inspect, and the answer is the caller's own cancel
    // value, so no question is ever agreed to.
    Messages.push_back(Text);
    return Cancel;
  }
  bool InputQuery(core::TRefObject*, UString&, const UString&, const UString&, const UString&,
                  const UString&) override {
    return false;
  }
  void ShowMissingFiles(core::TRefObject*, core::TStringList*, bool) override {}
  core::TRef<TProgressPanel> CreateProgressPanel(core::TRefObject*) override { return nullptr; }
  bool PromptForSaveFile(core::TRefObject*, TSaveFileRequest&) override { return false; }
};

// The effect-files hook's calls.
struct TResourceCall {
  UString Name;
  uint32_t Flags = 0;
  UString Folder;
};
// The list is static and outlives a single test, so a test clears it before it installs the hook.
std::vector<TResourceCall>& ResourceCalls() {
  static std::vector<TResourceCall> calls;
  return calls;
}
// The hook is installed as a plain function pointer and can carry no state of its own; that is why
// the calls go to a shared list. It copies no files and reports success.
bool RecordResources(effects::TEffectProp* Effect, uint32_t Flags, const UString& Folder) {
  ResourceCalls().push_back({Effect->GetName(), Flags, Folder});
  return true;
}

// Five slides with five different durations, so a slide can be recognised after a paste by its
// duration alone. Indexes 1 and 4 are selected at the start: one in the middle and the last.
class SlidesClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty backend keeps the tests on the clipboard inside this process, away from the
    // desktop's.
    platform::SetClipboardBackend({});
    AddSlides(Project.Get(), {1000, 2000, 3000, 4000, 5000});
    // One clip, used by a video on slides 2 and 5.
    ini::TIniSection* tracks = Project->GetTracksSection(false);
    ini::TIniObject* clip = ini::TIniObject::Create(tracks, u"Clip1", u"VideoClip");
    clip->WriteValueString(u"ClipGUID", kClip);
    clip->WriteValueString(u"FileName", u"media/clip.mp4");
    // Both videos refer to the one clip by ClipGUID but have GUIDs of their own, {V1} and {V4}.
    // This lets the tests see a clip copied once for two users and video GUIDs renewed.
    for (int32_t i : {1, 4}) {
      ini::TIniObject* video = ini::TIniObject::Create(Slide(i)->GetRootObject(), u"Clip", u"Video");
      video->WriteValueString(u"GUID", u"{V" + core::IntToUString(i) + u"}");
      video->WriteValueString(u"ClipGUID", kClip);
    }
    Select({1, 4});
  }
  // The dialogs and the clipboard are global, so they are dropped here and cannot reach into the
  // next test.
  void TearDown() override {
    SetProgramDialogs(nullptr);
    gui::ReleaseGlobalClipboard();
  }
  TSlide* Slide(int32_t I) { return Project->GetSlides()->GetItem(I); }
  // Clears the old selection first, so the result is exactly the given indexes.
  void Select(std::initializer_list<int32_t> Indexes) {
    Project->GetSlides()->SelectAll(false);
    for (int32_t i : Indexes) Slide(i)->SetSelected(true);
  }
  UString ClipboardText() {
    UString text;
    gui::GlobalClipboard()->GetText(text);
    return text;
  }
  // Keeps the document's order, because the copy test also checks that Tracks comes before the
  // slides.
  std::vector<std::string> SectionNames(ini::TIniFile* D) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < D->SectionCount(); ++i) names.push_back(SlidesClipboardU8(D->GetSection(i)->GetName()));
    return names;
  }
  // A null section counts as 0 clips, so a document or project without one needs no check by the
  // caller.
  int32_t ClipCount(ini::TIniList* Tracks) {
    int32_t n = 0;
    for (ini::TIniObject* o = Tracks ? Tracks->GetFirstObject() : nullptr; o; o = Tracks->GetNextObject(o)) ++n;
    return n;
  }

  static constexpr char16_t kClip[] = u"{C1}";
  TInstalledProgram Installed;
  core::TRef<TXylProject> Project = core::New<TXylProject>();
};

TEST_F(SlidesClipboard, CopyWritesTheSelectedSlidesInOrderWithTheirClipOnce) {
  // Only this slide gets an id, so the test sees both a copied id and the value written for a
  // slide without one.
  Slide(1)->GetSection()->WriteValueString(u"$slideid", u"id-2");
  Slide(1)->GetSection()->WriteValueString(u"undoid", u"7");
  const int32_t clipsBefore = ClipCount(Project->GetTracksSection(false));
  core::TRef<ini::TIniFile> d = BuildSlidesClipboard(Project.Get(), nullptr);
  ASSERT_TRUE(d);
  const std::vector<std::string> names = SectionNames(d.Get());
  ASSERT_GE(names.size(), 3u);
  // Slides are numbered anew from 1 in the copy: indexes 1 and 4 become Slide1 and Slide2,
  // recognisable by their times of 2000 and 5000.
  EXPECT_EQ(names[0], "Tracks");
  EXPECT_EQ(names[1], "Slide1");
  EXPECT_EQ(names[2], "Slide2");
  ini::TIniSection* s1 = d->FindSection(u"Slide1");
  ini::TIniSection* s2 = d->FindSection(u"Slide2");
  EXPECT_EQ(s1->ReadValueString(u"CopiedSlideTime", u""), u"2000");
  EXPECT_EQ(s2->ReadValueString(u"CopiedSlideTime", u""), u"5000");
  EXPECT_EQ(s1->ReadValueString(u"CopiedSlideID", u"?"), u"id-2");
  // The default is "?", so the empty result means that the key is written even when the slide has
  // no id.
  EXPECT_EQ(s2->ReadValueString(u"CopiedSlideID", u"?"), u"");
  // The undo id belongs to the project that was copied from and must not travel.
  EXPECT_EQ(s1->FindValue(u"undoid"), nullptr);
  // Two selected videos share the clip, yet it is written once.
  EXPECT_EQ(ClipCount(d->FindSection(u"Tracks")), 1);
  // Building the copy must leave the source project's own clips as they were.
  EXPECT_EQ(ClipCount(Project->GetTracksSection(false)), clipsBefore);
  // The built-in transitions carry no definition.
  EXPECT_EQ(d->FindSection(u"Main"), nullptr);
  EXPECT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  // The header has 28 characters and the line end 2, which makes the 30 compared here.
  EXPECT_EQ(ClipboardText().substr(0, 30), UString(kSlidesClipboardHeader) + u"\r\n");
}

// Both selected slides refer to a built-in transition, in capitals too. A definition would bring a
// Main section; without it the document has just three sections.
TEST_F(SlidesClipboard, BuiltInTransitionsCopyNoDefinition) {
  for (const char16_t* name : {u"default", u"defowntime", u"quick", u"QUICK"}) {
    Slide(1)->GetEffectObject()->WriteValueString(u"ref", name);
    Slide(4)->GetEffectObject()->WriteValueString(u"ref", name);
    core::TRef<ini::TIniFile> d = BuildSlidesClipboard(Project.Get(), nullptr);
    ASSERT_TRUE(d) << SlidesClipboardU8(name);
    EXPECT_EQ(d->FindSection(u"Main"), nullptr) << SlidesClipboardU8(name);
    EXPECT_EQ(d->SectionCount(), 3) << SlidesClipboardU8(name);  // Tracks, Slide1, Slide2
  }
}

// A slide's full time is its duration plus the transition of the slide that follows. The last
// slide is followed by the first one only in a repeating show: 5000 + 700 = 5700, otherwise 5000.
TEST_F(SlidesClipboard, MetaFullTimeOfTheLastSlideWrapsOnlyWhenTheShowRepeats) {
  struct TCase {
    const char16_t* Repeat;
    int32_t Expected;
  };
  testing_support::CheckAnEffect(Project.Get());
  ASSERT_TRUE(Slide(0)->SetTransitionDuration(700));
  ASSERT_TRUE(Slide(2)->SetTransitionDuration(300));
  // The value is matched without regard to case; an empty setting counts as not repeating.
  const TCase cases[] = {{u"Close", 5000}, {u"repeat", 5700}, {u"REPEAT", 5700}, {u"", 5000}};
  for (const TCase& c : cases) {
    Project->WriteString(u"::opt_repeat:", c.Repeat);
    Select({1, 4});
    core::TRef<ini::TIniFile> d = BuildSlidesClipboard(Project.Get(), nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FindSection(u"Slide2")->ReadValueString(u"meta_FullTime", u""), core::IntToUString(c.Expected))
        << SlidesClipboardU8(c.Repeat);
    // A slide in the middle: its duration and the next slide's transition.
    EXPECT_EQ(d->FindSection(u"Slide1")->ReadValueString(u"meta_FullTime", u""), u"2300");
  }
}

TEST_F(SlidesClipboard, NothingSelectedOrNoSlidesCopiesNothing) {
  // Known text goes in first, so the last check can tell an untouched clipboard from one that was
  // emptied.
  gui::GlobalClipboard()->SetAsText(u"kept");
  Project->GetSlides()->SelectAll(false);
  EXPECT_FALSE(CopySelectedSlides(Project.Get(), nullptr));
  // A project without slides is a case of its own, apart from slides of which none is selected.
  core::TRef<TXylProject> empty = core::New<TXylProject>();
  EXPECT_FALSE(CopySelectedSlides(empty.Get(), nullptr));
  EXPECT_EQ(ClipboardText(), u"kept");
}

TEST_F(SlidesClipboard, ATransitionKnownNowhereAbandonsTheCopyWithAMessage) {
  core::TRef<TRecordingDialogs> dialogs = core::New<TRecordingDialogs>();
  SetProgramDialogs(dialogs.Get());
  gui::GlobalClipboard()->SetAsText(u"kept");
  // The second of the two selected slides is the broken one. The first could be copied, yet the
  // whole copy is given up and the clipboard keeps its text.
  Slide(4)->GetEffectObject()->WriteValueString(u"ref", u"no-such-transition");
  EXPECT_FALSE(CopySelectedSlides(Project.Get(), nullptr));
  EXPECT_EQ(ClipboardText(), u"kept");
  // Exactly one message is shown, and it names the transition that could not be found.
  ASSERT_EQ(dialogs->Messages.size(), 1u);
  EXPECT_NE(dialogs->Messages[0].find(u"no-such-transition"), UString::npos);
}

// One copy is pasted three times: into its own project, which has the effect and the clip already,
// into a project that has neither, and into that second project again.
TEST_F(SlidesClipboard, ACustomTransitionTravelsAndIsAddedOnlyWhereItIsMissing) {
  effects::TEffectProp* custom = Project->GetEffectManager()->AddCustomEffect();
  custom->SetParamValue(u"caption", u"Mine");
  Project->GetEffectManager()->SetSlideEffect(1, custom, true);
  // Copied here because the other project, which has its own effect manager, is later searched by
  // this name.
  const UString name = custom->GetName();
  const int32_t effectsBefore = Project->GetEffectManager()->GetEffectCountEx(false);
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  // Back into the project that copied: nothing new but the slides.
  const int32_t clipsBefore = ClipCount(Project->GetTracksSection(false));
  // With index 2 selected, the copies go in front of the slide that stood there: 1000, 2000, then
  // 2000 and 5000, then 3000, 4000, 5000, seven in all.
  Select({2});
  Project->GetSlides()->SetCurrentIndex(2, false);
  ASSERT_TRUE(PasteSlides(Project.Get()));
  EXPECT_EQ(Project->GetSlides()->GetCount(), 7);
  EXPECT_EQ(Project->GetEffectManager()->GetEffectCountEx(false), effectsBefore);
  EXPECT_EQ(ClipCount(Project->GetTracksSection(false)), clipsBefore);
  // At the one selected slide's index, and selected.
  EXPECT_EQ(Slide(2)->GetDuration(), 2000);
  EXPECT_EQ(Slide(3)->GetDuration(), 5000);
  EXPECT_TRUE(Slide(2)->GetSelected());
  EXPECT_TRUE(Slide(3)->GetSelected());
  EXPECT_EQ(Project->GetSlides()->GetSelectedCount(), 2);
  // This key only carries the duration across the clipboard; the pasted slide has taken it over,
  // and the key must not stay in the section.
  EXPECT_EQ(Slide(2)->GetSection()->FindValue(u"CopiedSlideTime"), nullptr);
  // Fresh GUIDs below the root.
  EXPECT_NE(Slide(2)->GetRootObject()->FindObject(u"Clip")->ReadValueString(u"GUID", u""), u"{V1}");

  // Into another project: the effect and the clip come along once, the
  // effect's files through the resource scanner.
  core::TRef<TXylProject> other = core::New<TXylProject>();
  AddSlides(other.Get(), {1000});
  ResourceCalls().clear();
  // The setter returns the hook that was installed before, which is put back after the paste.
  const effects::TCopyEffectResourcesFunc before = effects::SetCopyEffectResourcesHook(&RecordResources);
  ASSERT_TRUE(PasteSlides(other.Get()));
  effects::SetCopyEffectResourcesHook(before);
  // One effect missing from the target means one call, although two slides were pasted.
  ASSERT_EQ(ResourceCalls().size(), 1u);
  EXPECT_EQ(ResourceCalls()[0].Name, name);
  EXPECT_EQ(ResourceCalls()[0].Flags, 6u);
  // The files must go to the folder the receiving project assigns to the effect, not to the one of
  // the project that was copied.
  EXPECT_EQ(ResourceCalls()[0].Folder, other->GetEffectManager()->GetEffectPath(name));
  EXPECT_EQ(other->GetSlides()->GetCount(), 3);
  EXPECT_TRUE(other->GetEffectManager()->FindEffect(name));
  EXPECT_EQ(other->GetEffectManager()->GetEffectCountEx(false), 1);
  EXPECT_EQ(ClipCount(other->GetTracksSection(false)), 1);
  // Now the target has both the effect and the clip, so a second paste adds slides and nothing
  // else.
  ASSERT_TRUE(PasteSlides(other.Get()));
  EXPECT_EQ(other->GetEffectManager()->GetEffectCountEx(false), 1);
  EXPECT_EQ(ClipCount(other->GetTracksSection(false)), 1);
}

TEST_F(SlidesClipboard, LinkedSoundTravelsWithItsSlideAndGetsNewGuids) {
  ASSERT_TRUE(Project->GetSlides()->SetLinkedAudio(1, u"voice.mp3", 1500, true, false));
  const UString linked = Slide(1)->GetLinkedAudio();
  // The linked sound is identified by a GUID in braces, 38 characters long.
  ASSERT_EQ(linked.size(), 38u);
  // A stale block the slide's section still holds goes: the links say what travels.
  ini::TIniObject::Create(Slide(1)->GetSection(), u"Linked", u"Music");
  core::TRef<ini::TIniFile> d = BuildSlidesClipboard(Project.Get(), nullptr);
  ASSERT_TRUE(d);
  ini::TIniSection* s1 = d->FindSection(u"Slide1");
  // Counted by walking all objects, since FindObject returns one match and would hide a second
  // block left over from the stale one.
  int32_t blocks = 0;
  ini::TIniObject* block = nullptr;
  for (ini::TIniObject* o = s1->GetFirstObject(); o; o = s1->GetNextObject(o))
    if (o->GetName() == u"Linked") ++blocks, block = o;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetValue(), u"Music");
  ASSERT_EQ(blocks, 1);
  const std::string text(d->SaveToBytes(false).View());
  EXPECT_NE(text.find("voice.mp3"), std::string::npos);
  EXPECT_NE(text.find(SlidesClipboardU8(linked)), std::string::npos);
  // Slide 5 links nothing: no block of its own.
  EXPECT_EQ(d->FindSection(u"Slide2")->FindObject(u"Linked"), nullptr);

  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  core::TRef<TXylProject> other = core::New<TXylProject>();
  ASSERT_TRUE(PasteSlides(other.Get()));
  // The target had no slides, so the first pasted one is at index 0.
  TSlide* pasted = other->GetSlides()->GetItem(0);
  ASSERT_NE(pasted->PendingLinkedMusic, nullptr);
  EXPECT_EQ(pasted->PendingLinkedMusic->GetName(), u"Music");
  // The sound gets a new GUID in the target, in the same format but different from the source's.
  const UString fresh = pasted->GetLinkedAudio();
  EXPECT_EQ(fresh.size(), 38u);
  EXPECT_NE(fresh, linked);
  // The block stays in the new slide's section as it was copied.
  EXPECT_NE(pasted->GetSection()->FindObject(u"Linked"), nullptr);
  // The other slide linked nothing, so nothing may be pending for it either.
  EXPECT_EQ(other->GetSlides()->GetItem(1)->PendingLinkedMusic, nullptr);
}

// Follows a paste through the undo steps: the first Commit records the state with one slide, the
// second writes the pasted slides into the document, and Undo has to bring back the first state in
// both the slide list and the document.
TEST_F(SlidesClipboard, PastedSlidesGoIntoTheDocumentWithTheNextSnapshotAndUndoAway) {
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  core::TRef<TXylProject> other = core::New<TXylProject>();
  testing_support::CheckAnEffect(other.Get());
  AddSlides(other.Get(), {1000});
  core::TRef<TXylUndo> undo = core::New<TXylUndo>(other.Get());
  other->SetUndo(undo);
  other->GetUndo()->Commit();
  ASSERT_TRUE(PasteSlides(other.Get()));
  other->GetUndo()->Commit();
  ini::TIniFile* d = other->GetDocument();
  // One slide was there and two were pasted, so the document now counts three.
  EXPECT_EQ(d->ReadInteger(u"Times", u"opt_slidescount", 0), 3);
  ini::TIniSection* first = d->FindSection(u"Slide1");
  ini::TIniSection* second = d->FindSection(u"Slide2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The default "none" comes back, which shows that the key used for the transfer did not reach
  // the saved slide.
  EXPECT_EQ(first->ReadValueString(u"CopiedSlideTime", u"none"), u"none");
  EXPECT_EQ(ClipCount(d->FindSection(u"Tracks")), 1);
  int32_t videos = 0;
  // Looks at all three slides because the test does not depend on where the pasted ones stand; two
  // of them must hold the copied video.
  for (int32_t n = 1; n <= 3; ++n)
    if (ini::TIniSection* s = d->FindSection(u"Slide" + core::IntToUString(n)))
      if (ini::TIniObject* root = s->FindObject(u"Container")) videos += root->FindObject(u"Clip") != nullptr;
  EXPECT_EQ(videos, 2);
  ASSERT_TRUE(other->GetUndo()->Undo());
  EXPECT_EQ(other->GetSlides()->GetCount(), 1);
  EXPECT_EQ(d->ReadInteger(u"Times", u"opt_slidescount", 0), 1);
  // The undo was built on this project, and the project refers to it in turn. The link is cut
  // before both go out of scope.
  other->SetUndo(nullptr);
}

// The action would create a file if anything carried it out during the copy or the paste, so the
// file's absence is the evidence that the string was only stored.
TEST_F(SlidesClipboard, ActionsArePastedAsDataAndNothingRuns) {
  ini::TIniObject* button = ini::TIniObject::Create(Slide(1)->GetRootObject(), u"Btn", u"Button");
  button->WriteValueString(u"Action", u"runapp:touch /tmp/xyl-must-not-exist|web:http://example.invalid/");
  // A file left by an earlier run would make the last check fail.
  std::remove("/tmp/xyl-must-not-exist");
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  core::TRef<TXylProject> other = core::New<TXylProject>();
  ASSERT_TRUE(PasteSlides(other.Get()));
  // The action must arrive character for character; it is neither run nor altered.
  EXPECT_EQ(other->GetSlides()->GetItem(0)->GetRootObject()->FindObject(u"Btn")->ReadValueString(u"Action", u""),
            u"runapp:touch /tmp/xyl-must-not-exist|web:http://example.invalid/");
  EXPECT_FALSE(std::ifstream("/tmp/xyl-must-not-exist").good());
}

TEST_F(SlidesClipboard, APasteBeyondTheSlidesAProjectMayHoldGoesInNotAtAll) {
  // Each section holds nothing but its number as CopiedSlideID, which keeps the text small and
  // lets the order be checked afterwards.
  UString text = UString(kSlidesClipboardHeader) + u"\r\n";
  for (int32_t n = 1; n <= kMaxProjectSlides; ++n)
    text += u"[Slide" + core::IntToUString(n) + u"]\r\nCopiedSlideID=" + core::IntToUString(n) + u"\r\n";
  core::TRef<TXylProject> other = core::New<TXylProject>();
  AddSlides(other.Get(), {1000});
  // 100000 slides into a project of one: one more than fits.
  EXPECT_FALSE(PasteSlidesFromText(other.Get(), text));
  EXPECT_EQ(other->GetSlides()->GetCount(), 1);
  // 99999 into a project of two: still one more.
  text.resize(text.rfind(u"[Slide"));
  core::TRef<TXylProject> two = core::New<TXylProject>();
  AddSlides(two.Get(), {1000, 1000});
  EXPECT_FALSE(PasteSlidesFromText(two.Get(), text));
  EXPECT_EQ(two->GetSlides()->GetCount(), 2);
  // 99999 into a project of one: all of them, behind it, in their order, and
  // in time linear in their count (taking and inserting them one at a time
  // at one place cost a square of it: many minutes here).
  const auto start = std::chrono::steady_clock::now();
  // The refused paste left this project with its one slide, so 1 + 99999 now reaches the limit
  // exactly.
  ASSERT_TRUE(PasteSlidesFromText(other.Get(), text));
  // A generous bound: it is there to tell linear from quadratic time, not to measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  TSlides* slides = other->GetSlides();
  ASSERT_EQ(slides->GetCount(), kMaxProjectSlides);
  // The pasted slides are selected, and the one that was there before is not.
  EXPECT_EQ(slides->GetSelectedCount(), kMaxProjectSlides - 1);
  EXPECT_FALSE(slides->GetItem(0)->GetSelected());
  // The old slide stays at index 0, so the section numbered n must be at index n. The samples take
  // the start, the middle and the end.
  for (int32_t i : {1, 2, 50000, kMaxProjectSlides - 1}) {
    EXPECT_EQ(slides->GetItem(i)->GetIndex(), i);
    EXPECT_EQ(slides->GetItem(i)->GetSection()->ReadValueString(u"CopiedSlideID", u""), core::IntToUString(i)) << i;
  }
}

// Each text is offered to the same project, and after each one the slide count and the saved
// document must be unchanged, whatever the paste answered.
TEST_F(SlidesClipboard, ForeignMalformedTruncatedOrHugeTextsChangeNothing) {
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  const UString good = ClipboardText();
  // Cut inside the second slide's object tree.
  const size_t cut = good.find(u"object", good.find(u"[Slide2]"));
  ASSERT_NE(cut, UString::npos);
  UString huge = UString(kSlidesClipboardHeader) + u"\r\n";
  // 100 << 20 is 104857600 characters on one line, to show that the size alone neither stops the
  // paste nor makes it crawl.
  huge.append(size_t(100) << 20, u'#');
  UString binary = UString(kSlidesClipboardHeader) + u"\r\n\u0001\uFFFF";
  binary.push_back(char16_t(0xD800));  // a lone surrogate
  binary += u"[Slide1]\r\nobject Root:Container\r\n";
  UString otherCase = good;
  // One letter in another case is enough: the header must match exactly.
  otherCase[1] = u'x';
  // The loader's own spellings of a block's first line: a cut inside the
  // block is a cut all the same.
  auto cutInSecondSlide = [](const UString& Text, const UString& Keyword) {
    return Text.substr(0, Text.find(Keyword, Text.find(u"[Slide2]")) + Keyword.size() + 10);
  };
  const UString capitals = cutInSecondSlide(ReplaceAll(good, u"object ", u"OBJECT "), u"OBJECT");
  const UString control = cutInSecondSlide(ReplaceAll(good, u"object ", u"\u0001object "), u"object");
  const UString unnamed = cutInSecondSlide(ReplaceAll(good, u"object Clip:", u"object:"), u"object:");
  struct TCase {
    const char* What;
    UString Text;
    // True does not mean that slides went in: a text with the right header and no slides is
    // accepted and adds nothing.
    bool Answer;
  };
  const TCase cases[] = {
      {"foreign", u"just some text", false},
      {"header in another case", otherCase, false},
      {"truncated", good.substr(0, cut + 10), false},
      {"truncated, keywords in capitals", capitals, false},
      {"truncated, a control character before the keyword", control, false},
      {"truncated, a block without a name", unnamed, false},
      {"header only", UString(kSlidesClipboardHeader) + u"\r\n", true},
      {"100 MB of comment", huge, true},
      {"binary", binary, false},
  };
  core::TRef<TXylProject> other = core::New<TXylProject>();
  AddSlides(other.Get(), {1000});
  // Whole saved documents are compared, so a stray clip, effect or setting is noticed as well as a
  // slide.
  const std::string before(other->GetDocument()->SaveToBytes(false).View());
  for (const TCase& c : cases) {
    gui::GlobalClipboard()->SetAsText(c.Text);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PasteSlides(other.Get()), c.Answer) << c.What;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.What;
    EXPECT_EQ(other->GetSlides()->GetCount(), 1) << c.What;
    EXPECT_EQ(std::string(other->GetDocument()->SaveToBytes(false).View()), before) << c.What;
  }
}

TEST_F(SlidesClipboard, ATextWhoseLineEndsWereChangedOrThatKeptAMarkPastesWhole) {
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  const UString good = ClipboardText();
  // The text is written with CR LF; these are the line ends it may have after passing through
  // other programs, the reversed pair included.
  for (const char16_t* end : {u"\n", u"\r", u"\n\r"}) {
    core::TRef<TXylProject> other = core::New<TXylProject>();
    AddSlides(other.Get(), {1000});
    // The message prints the length of the line end, since the characters themselves would not be
    // visible.
    ASSERT_TRUE(PasteSlidesFromText(other.Get(), ReplaceAll(good, u"\r\n", end))) << SlidesClipboardU8(end).size();
    EXPECT_EQ(other->GetSlides()->GetCount(), 3) << SlidesClipboardU8(end).size();
    // The clips section behind the header line came along with its clip.
    EXPECT_EQ(ClipCount(other->GetTracksSection(false)), 1) << SlidesClipboardU8(end).size();
  }
  // A writer that kept its file's mark behind the header line: the clips
  // section behind it stays a section.
  {
    UString marked = good;
    // The position is the header's length plus 2, just behind its CR LF and directly in front of
    // the first section.
    marked.insert(std::u16string_view(kSlidesClipboardHeader).size() + 2, u"\uFEFF");
    core::TRef<TXylProject> other = core::New<TXylProject>();
    ASSERT_TRUE(PasteSlidesFromText(other.Get(), marked));
    EXPECT_EQ(other->GetSlides()->GetCount(), 2);
    EXPECT_EQ(ClipCount(other->GetTracksSection(false)), 1);
  }
  // More on the header's line is another header: nothing goes in.
  UString later = good;
  // Inserted before the line end, so the text still begins with the header but its first line is
  // longer. A check of the beginning alone would accept it.
  later.insert(std::u16string_view(kSlidesClipboardHeader).size(), u"0");
  core::TRef<TXylProject> other = core::New<TXylProject>();
  AddSlides(other.Get(), {1000});
  const std::string before(other->GetDocument()->SaveToBytes(false).View());
  EXPECT_FALSE(PasteSlidesFromText(other.Get(), later));
  EXPECT_EQ(std::string(other->GetDocument()->SaveToBytes(false).View()), before);
}

// The paste checks for blocks left open, as the truncated texts show. It has to recognise the same
// closing lines as the loader, or it would refuse whole texts as cut off.
TEST_F(SlidesClipboard, BlockEndsTheLoaderReadsAreEndsToThePasteToo) {
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  const UString good = ClipboardText();
  // Other letter cases, a comment behind the keyword and a trailing tab.
  for (const char16_t* end : {u"End", u"END", u"end ; closes the block", u"end\t"}) {
    core::TRef<TXylProject> other = core::New<TXylProject>();
    ASSERT_TRUE(PasteSlidesFromText(other.Get(), ReplaceAll(good, u"end\r\n", UString(end) + u"\r\n"))) << SlidesClipboardU8(end);
    EXPECT_EQ(other->GetSlides()->GetCount(), 2) << SlidesClipboardU8(end);
  }
}

// The effect's name helps to form the folder its files are copied to, so a name with parent steps
// could lead outside the project. The slides still go in, but the copying hook must not be called.
TEST_F(SlidesClipboard, APastedTransitionNamedLikeAPathCopiesNoFilesOutOfTheProject) {
  effects::TEffectProp* custom = Project->GetEffectManager()->AddCustomEffect();
  Project->GetEffectManager()->SetSlideEffect(1, custom, true);
  const UString name = custom->GetName();
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  const UString good = ClipboardText();
  // If the name did not occur in the text, the replacements below would change nothing and the
  // test would prove nothing.
  ASSERT_NE(good.find(name), UString::npos);
  // Parent steps alone, leading, in the middle of a path, and with a backslash.
  for (const char16_t* hostile : {u"..", u"../../outside", u"a/../../b", u"..\\up"}) {
    core::TRef<TXylProject> other = core::New<TXylProject>();
    ResourceCalls().clear();
    const effects::TCopyEffectResourcesFunc before = effects::SetCopyEffectResourcesHook(&RecordResources);
    ASSERT_TRUE(PasteSlidesFromText(other.Get(), ReplaceAll(good, name, hostile))) << SlidesClipboardU8(hostile);
    effects::SetCopyEffectResourcesHook(before);
    EXPECT_EQ(other->GetSlides()->GetCount(), 2) << SlidesClipboardU8(hostile);
    EXPECT_TRUE(ResourceCalls().empty()) << SlidesClipboardU8(hostile) << " into " << (ResourceCalls().empty() ? "" : SlidesClipboardU8(ResourceCalls()[0].Folder));
  }
}

// A project's slides as saved text, with every GUID replaced by its number
// in order of appearance: new GUIDs differ from paste to paste, the places
// that share one must not.
std::string SlidesWithNumberedGuids(TXylProject* P) {
  core::TRef<ini::TIniFile> all = core::New<ini::TIniFile>();
  std::string out;
  for (int32_t i = 0; i < P->GetSlides()->GetCount(); ++i) {
    TSlide* slide = P->GetSlides()->GetItem(i);
    // Duration, selection and linked sound are written out separately, so the comparison covers
    // them even where a section does not hold them.
    out += std::to_string(slide->GetDuration()) + (slide->GetSelected() ? "+" : "-") + SlidesClipboardU8(slide->GetLinkedAudio()) + ";";
    ini::TIniSection* copy = all->GetOrAddSection(u"S" + core::IntToUString(i));
    // A slide may have no section; it then adds just an empty one to the text.
    if (slide->GetSection()) copy->AddClonesOf(slide->GetSection());
  }
  // Slides and document are joined before the numbering, so a GUID used in both gets the same
  // number in both.
  const std::string text = out + "\n" + std::string(all->SaveToBytes(false).View()) +
                           std::string(P->GetDocument()->SaveToBytes(false).View());
  // Matches the full form with capital hex digits only. Short test values such as {C1} stay in the
  // text as they are.
  static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  std::vector<std::string> seen;
  std::string numbered;
  size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), guid); it != std::sregex_iterator(); ++it) {
    numbered += text.substr(last, size_t(it->position()) - last);
    // The number is the position of the first appearance: the GUIDs A, B, A become {0}, {1}, {0}.
    // For a new one, at is the end, which gives the next free number. The push comes after this
    // use, because it may invalidate at.
    const auto at = std::find(seen.begin(), seen.end(), it->str());
    numbered += "{" + std::to_string(at - seen.begin()) + "}";
    if (at == seen.end()) seen.push_back(it->str());
    last = size_t(it->position() + it->length());
  }
  return numbered + text.substr(last);
}

// Compares the stored bytes with the text route's result, built separately from the same document
// and then converted to UTF-8. The two must agree for every character length.
TEST_F(SlidesClipboard, ACopyStoresTheBytesOfItsText) {
  // A text of two-byte, three-byte and four-byte characters, and slides
  // without: the clipboard holds what the text route stores either way.
  ini::TIniObject* text = ini::TIniObject::Create(Slide(4)->GetRootObject(), u"Words", u"Text");
  for (const UString& words : {UString(u"plain"), UString(u"Gr\u00FC\u00DFe \u4E2D"), UString(u"\U0001F600 beyond")}) {
    text->WriteValueString(u"Text", words);
    core::TRef<ini::TIniFile> document = BuildSlidesClipboard(Project.Get(), nullptr);
    ASSERT_TRUE(document);
    const std::string expected = os::ToUtf8(gui::IniClipboardText(document.Get(), kSlidesClipboardHeader));
    ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
    // Read from the platform layer, so the bytes are compared as stored, without being decoded and
    // encoded again.
    std::string stored;
    ASSERT_TRUE(platform::GetClipboardText(stored));
    EXPECT_EQ(stored, expected) << SlidesClipboardU8(words);
  }
}

// Runs each clipboard through two routes into equal projects, PasteSlides on the bytes and
// PasteSlidesFromText on the decoded text, and expects the same answer and the same slides. The
// text route sets the standard, so no result is written out by hand.
TEST_F(SlidesClipboard, APasteOfTheClipboardsBytesPastesWhatItsTextPastes) {
  ini::TIniObject* text = ini::TIniObject::Create(Slide(4)->GetRootObject(), u"Words", u"Text");
  text->WriteValueString(u"Text", u"Gr\u00FC\u00DFe \u4E2D");
  ASSERT_TRUE(CopySelectedSlides(Project.Get(), nullptr));
  std::string good;
  ASSERT_TRUE(platform::GetClipboardText(good));
  // The offset just behind the header line; head keeps its CR LF, and the texts below are put
  // together from head, tracks and new sections.
  const size_t body = std::string_view(good).find("\r\n") + 2;
  const std::string head = good.substr(0, body);
  const std::string tracks = good.substr(body, good.find("[Slide1]") - body);
  // The length 11 given with the NUL case is needed: 1 for the NUL, 8 for [Slide3] and 2 for the
  // line end. Without it the string would end at the NUL and add nothing.
  const std::vector<std::string> clipboards = {
      good,
      head + "\xEF\xBB\xBF" + good.substr(body),                   // a mark kept behind the header
      good.substr(0, good.size() / 2),                              // cut off inside a block
      good + std::string("\0[Slide3]\r\n", 11),                    // the text ends at the NUL
      head + tracks + "[Slide1]\r\nA=\xF0\x9F\x98\x80\r\n",       // beyond U+FFFF
      head + "[Slide1]\r\nA=\xED\xA0\xBD\xED\xB8\x80\r\n",         // a surrogate pair, one at a time
      head + "[Slide1]\r\nA=\xFF(\xC3\r\n[Slide2]\r\n",             // malformed
      head + "[Slide1]\r\nobject a:Text\r\nA=\xC0\x80[Slide2]\r\nend\r\n",  // decodes to a NUL
      head + "[Slide1]\r\nobject a:Text\r\n[Slide2]\r\nend\r\n",   // a block left open
      ";xylorun-slides-clipboard-v9\r\n[Slide1]\r\n",
      head.substr(0, head.size() - 2) + "+\r\n[Slide1]\r\n",
      "",
  };
  for (const std::string& clipboard : clipboards) {
    ASSERT_TRUE(platform::SetClipboardText(clipboard));
    // The text route: the head checked, then the decoded text pasted.
    UString decoded;
    gui::GlobalClipboard()->GetText(decoded);
    core::TRef<TXylProject> expected = core::New<TXylProject>();
    AddSlides(expected.Get(), {1000, 2000});
    // Both projects get the same two slides and the same selection, because the selection decides
    // where the pasted slides go.
    expected->GetSlides()->GetItem(0)->SetSelected(true);
    // The header is checked on the clipboard first; if it does not match, the text is not pasted
    // and the expected answer is false.
    const bool expectedPasted = gui::GlobalClipboard()->TextBeginsWith(kSlidesClipboardHeader, false) &&
                                PasteSlidesFromText(expected.Get(), decoded);
    core::TRef<TXylProject> other = core::New<TXylProject>();
    AddSlides(other.Get(), {1000, 2000});
    other->GetSlides()->GetItem(0)->SetSelected(true);
    EXPECT_EQ(PasteSlides(other.Get()), expectedPasted) << ::testing::PrintToString(clipboard.substr(0, 200));
    // Every paste makes new GUIDs, so the raw texts would differ even after equal pastes; the
    // numbered form leaves only real differences.
    EXPECT_EQ(SlidesWithNumberedGuids(other.Get()), SlidesWithNumberedGuids(expected.Get()))
        << ::testing::PrintToString(clipboard.substr(0, 200));
  }
}

TEST_F(SlidesClipboard, ASlideHoldingMalformedBytesIsCopiedWithThemReadAsTheProjectReadsThem) {
  ini::TIniObject* text = ini::TIniObject::Create(Slide(4)->GetRootObject(), u"Words", u"Text");
  text->WriteValueString(u"Text", u"x");
  // Puts raw bytes into the value without any encoding step. The plain "x" written before creates
  // the value that FindValue has to return.
  text->FindValue(u"Text")->SetValueBytes(core::TByteString::FromString("a\xFF(\xC3"));
  const UString shown = text->ReadValueString(u"Text", u"");
  // Each of the two malformed bytes reads as one U+FFFD, and the characters between them are kept.
  EXPECT_EQ(shown, u"a\uFFFD(\uFFFD");
  const std::string before(Project->GetDocument()->SaveToBytes(false).View());
  // Declared outside, because the assertion runs its statement in a block of its own.
  bool copied = false;
  ASSERT_NO_THROW(copied = CopySelectedSlides(Project.Get(), nullptr));
  ASSERT_TRUE(copied);
  // The copy may read the malformed bytes as replacement characters, but the project's own
  // document must keep them unchanged.
  EXPECT_EQ(std::string(Project->GetDocument()->SaveToBytes(false).View()), before);
  core::TRef<TXylProject> other = core::New<TXylProject>();
  AddSlides(other.Get(), {1000});
  ASSERT_TRUE(PasteSlides(other.Get()));
  ASSERT_EQ(other->GetSlides()->GetCount(), 3);
  // Nothing was selected in the target, so the copies follow its one slide, and index 2 is the
  // copy of the slide with the malformed text.
  ini::TIniObject* root = other->GetSlides()->GetItem(2)->GetRootObject();
  ASSERT_NE(root, nullptr);
  ini::TIniObject* words = root->FindObject(u"Words");
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->ReadValueString(u"Text", u""), shown);
  // The video next to the text came along too, so the malformed value did not cost the slide its
  // other objects.
  EXPECT_NE(root->FindObject(u"Clip"), nullptr);
}

}  // namespace
}  // namespace project
