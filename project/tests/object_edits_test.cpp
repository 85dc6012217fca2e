// Project-wide object edits: the section getter of a project, keyframe times
// rescaled with a slide's duration, fresh GUIDs for a pasted slide, the clip
// hook of the undo and the vector-text items of a built show.
#include "project/object_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "ini/xyl_undo_abstract.h"
#include "project/soundtrack_replace.h"
#include "project/slides.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"
#include "text/win_vectorizer.h"

namespace project {
namespace {

using testing_support::AddSlides;
using testing_support::TInstalledProgram;

// Exercises the edits that sweep a whole project by building a small document, running one edit
// and reading the changed keys back. Pure document edits start from ini text parsed in memory,
// while edits that need slides, tracks or an undo start from a project filled by AddSlides under a
// TInstalledProgram. Sections and objects are held as raw pointers into the document or project,
// whose counted reference stays in the test for as long as they are used. The conversion test also
// swaps a process-wide hook, so it has to put the earlier one back before it ends. Names and
// values are UTF-16, and this helper narrows them for comparison and for failure messages.
std::string ObjectEditsU8(const UString& S) { return core::UTF16ToUTF8(S); }

// The caller keeps the returned reference for as long as it uses sections or objects found in the
// document.
core::TRef<ini::TIniFile> Parse(const std::string& Text) {
  core::TRef<ini::TIniFile> d = core::New<ini::TIniFile>();
  d->LoadFromBytes(core::TByteString::FromString(Text));
  return d;
}

// Stands in the project's undo slot and overrides only AddKey. Names are kept in call order with
// repeats, so a test can check how often a key was asked for as well as which one.
class TKeyRecordingUndo : public ini::TDumbUndo {
 public:
  std::vector<UString> Keys;
  void AddKey(const UString& Name) override { Keys.push_back(Name); }
};

// Slide names count from 1 while the slide list counts from 0, so "Slide3" is item 2. With three
// slides, a number outside 1 to 3 gives null and must not make a section, whereas another name
// gets its section made on demand.
TEST(ObjectEdits, GetProjectSectionNamesSlidesByNumberAndMakesOtherSections) {
  TInstalledProgram installed;
  core::TRef<TXylProject> project = core::New<TXylProject>();
  AddSlides(project.Get(), {1000, 2000, 3000});
  core::TRef<TCBWrapper> getter = core::New<TCBWrapper>(project.Get());
  EXPECT_EQ(getter->GetProjectSection(u"Slide0"), nullptr);
  EXPECT_EQ(getter->GetProjectSection(u"Slide4"), nullptr);
  // This number does not fit in 32 bits. A parse that wrapped could land on an existing slide, so
  // the expected answer is null, as for any other number past the last slide.
  EXPECT_EQ(getter->GetProjectSection(u"Slide99999999999999"), nullptr);
  // Lower and upper case spellings must both reach the slide's own section instead of making a
  // second one.
  EXPECT_EQ(getter->GetProjectSection(u"slide3"), project->GetSlides()->GetItem(2)->GetSection());
  EXPECT_EQ(getter->GetProjectSection(u"SLIDE1"), project->GetSlides()->GetItem(0)->GetSection());
  // This check has to stand before the getter call, because asking the getter for Tracks is what
  // creates the section.
  EXPECT_EQ(project->GetDocument()->FindSection(u"Tracks"), nullptr);
  ini::TIniList* tracks = getter->GetProjectSection(u"Tracks");
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(tracks, project->GetDocument()->FindSection(u"Tracks"));
  // Not a slide name: a section of its own.
  ini::TIniList* other = getter->GetProjectSection(u"Slide2x");
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(other, project->GetDocument()->FindSection(u"Slide2x"));
}

// A keyframe time is an offset from its origin. The edit turns it into a position from the slide's
// begin, scales that, and keeps the origin only if the scaled position falls on the same anchor of
// the new slide; otherwise the keyframe is rewritten with SlideBegin and the scaled position.
TEST(ObjectEdits, ScaleKeyframeTimesReanchorsOrCountsFromTheSlideBegin) {
  struct TCase {
    const char* Origin;
    int32_t Time;
    // The second number is where the previous transition ends, and the slide's end is the first
    // plus the third. The row with SlideEnd and -100 shows it: 4000 + 500 - 100 is 4400, times 1.5
    // is 6600, while the new end is 6000 + 750 = 6750, so the keyframe is counted from the begin.
    TSlideTimeAnchors Before, After;
    double Factor;
    const char* NewOrigin;
    int32_t NewTime;
  };
  // In the second row (1000 + 0) * 2 gives 2000, which misses the new transition end of 1500. An
  // unknown origin such as "Nonsense" is taken as the slide's begin, so 1000 * 0.5 gives 500. In
  // the rounding row 5 * 0.5 is 2.5 and becomes 2. Four times 2000000000 is held at the 32-bit
  // limit instead of wrapping, and the lowest value is written as a subtraction because 2147483648
  // is not an int.
  const TCase cases[] = {
      // On the previous transition's end, doubled, the new end doubled too.
      {"PrevEffectEnd", 0, {4000, 1000, 500}, {8000, 2000, 1000}, 2, "PrevEffectEnd", 0},
      // The new end is elsewhere: counted from the begin.
      {"PrevEffectEnd", 0, {4000, 1000, 500}, {8000, 1500, 1000}, 2, "SlideBegin", 2000},
      {"prevEFFECTend", 250, {4000, 1000, 500}, {8000, 1500, 1000}, 2, "SlideBegin", 2500},
      {"NextEffectBegin", 0, {4000, 1000, 500}, {6000, 1000, 750}, 1.5, "NextEffectBegin", 0},
      {"SlideEnd", 0, {4000, 1000, 500}, {6000, 1000, 750}, 1.5, "SlideEnd", 0},
      {"SlideEnd", -100, {4000, 1000, 500}, {6000, 1000, 750}, 1.5, "SlideBegin", 6600},
      {"Nonsense", 1000, {4000, 1000, 500}, {6000, 400, 750}, 0.5, "SlideBegin", 500},
      // Halves to the even neighbour, results held to 32 bits.
      {"SlideBegin", 5, {4000, 1000, 500}, {2000, 100, 250}, 0.5, "SlideBegin", 2},
      {"SlideBegin", 2000000000, {0, 0, 0}, {7, 7, 7}, 4, "SlideBegin", 2147483647},
      {"SlideBegin", -2000000000, {0, 0, 0}, {7, 7, 7}, 4, "SlideBegin", -2147483647 - 1},
  };
  for (const TCase& c : cases) {
    // The keyframe sits inside an image and holds a text of its own, so one document shows three
    // things at once: the delay of a plain object, the time of its keyframe, and a delay below the
    // keyframe that has to stay as it was.
    core::TRef<ini::TIniFile> d = Parse(std::string("[S]\nobject O:Image\nDeltaTime1=1001\nobject K:KeyPoint\nTime=") +
                                        std::to_string(c.Time) + "\nOrigin=" + c.Origin +
                                        "\nobject Inner:Text\nDeltaTime1=5\nend\nend\nend\n");
    ini::TIniSection* s = d->FindSection(u"S");
    ScaleKeyframeTimes(s, c.Before, c.After, c.Factor);
    ini::TIniObject* o = s->FindObject(u"O");
    ini::TIniObject* k = o->FindObject(u"K");
    EXPECT_EQ(ObjectEditsU8(k->ReadValueString(u"Origin", u"")), c.NewOrigin) << c.Origin << " " << c.Factor;
    EXPECT_EQ(k->ReadValueString(u"Time", u""), core::IntToUString(c.NewTime)) << c.Origin << " " << c.Factor;
    // Objects' delays scale too; keyframe blocks are not entered.
    EXPECT_EQ(o->ReadValueString(u"DeltaTime1", u""), core::IntToUString(int64_t(std::nearbyint(1001 * c.Factor))));
    // The fixture has no DeltaTime2 and the default here is an empty text, so reading "0" means
    // the edit wrote the absent delay out as a number.
    EXPECT_EQ(o->ReadValueString(u"DeltaTime2", u""), u"0");
    EXPECT_EQ(k->FindObject(u"Inner")->ReadValueString(u"DeltaTime1", u""), u"5");
  }
}

// NaN and both infinities have no usable product, so the edit must leave the document as it is
// instead of storing a clamped or meaningless time.
TEST(ObjectEdits, ScaleKeyframeTimesWithAFactorThatIsNotFiniteChangesNothing) {
  // Line ends and indentation follow the form in which the document is saved. Only then can the
  // saved bytes be compared with this text directly, which also catches a key that was added or
  // moved.
  const std::string text = "[S]\r\nobject O:Image\r\n  DeltaTime1=10\r\n  object K:KeyPoint\r\n    Time=3\r\n"
                           "    Origin=PrevEffectEnd\r\n  end\r\nend\r\n";
  for (double f : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    core::TRef<ini::TIniFile> d = Parse(text);
    // The anchors differ before and after, so an edit that went ahead regardless would also have
    // reason to change the PrevEffectEnd origin.
    ScaleKeyframeTimes(d->FindSection(u"S"), {1, 2, 3}, {4, 5, 6}, f);
    EXPECT_EQ(std::string(d->SaveToBytes(false).View()), text);
  }
}

// A pasted slide must not share object GUIDs with the slide it was copied from, and its links to
// audio would still point at the source's items. Keyframes keep their GUIDs, even though the walk
// passes through their parent object.
TEST(ObjectEdits, RenewSlideObjectGUIDsRenewsAllButKeyframesAndClearsTheLinks) {
  TInstalledProgram installed;
  core::TRef<TXylProject> project = core::New<TXylProject>();
  AddSlides(project.Get(), {1000});
  TSlide* slide = project->GetSlides()->GetItem(0);
  ini::TIniObject* image = ini::TIniObject::Create(slide->GetRootObject(), u"I", u"Image");
  image->WriteValueString(u"GUID", u"{OLD}");
  ini::TIniObject* key = ini::TIniObject::Create(image, u"K", u"KeyPoint");
  key->WriteValueString(u"GUID", u"{KEY}");
  // The link list is plain text with the GUIDs written one after another, and the edit must empty
  // it completely.
  slide->SetLinkedAudio(u"{A}{B}");
  RenewSlideObjectGUIDs(slide);
  EXPECT_NE(image->ReadValueString(u"GUID", u""), u"{OLD}");
  // A GUID in text form has 32 hex digits and 4 hyphens, plus the two braces, which makes 38
  // characters. The new value is random, so its length is what can be checked.
  EXPECT_EQ(image->ReadValueString(u"GUID", u"").size(), 38u);
  EXPECT_EQ(key->ReadValueString(u"GUID", u""), u"{KEY}");
  EXPECT_EQ(slide->GetLinkedAudio(), u"");
  // A null slide is a caller's error and is reported by an exception, not skipped silently.
  EXPECT_THROW(RenewSlideObjectGUIDs(nullptr), core::EAssertionFailed);
}

// Syncing the clips rewrites keys in Tracks, so the undo has to be told to include that section.
// The test runs the sync once with nothing to do and once with a real change, and compares the
// recorded keys.
TEST(ObjectEdits, AClipChangeAsksTheNextSnapshotForTracks) {
  TInstalledProgram installed;
  core::TRef<TXylProject> project = core::New<TXylProject>();
  AddSlides(project.Get(), {1000, 1000});
  core::TRef<TKeyRecordingUndo> undo = core::New<TKeyRecordingUndo>();
  // The plain pointer is taken before the move, since the moved-from reference is empty
  // afterwards. It is valid while the project holds the undo.
  TKeyRecordingUndo* recorder = undo.Get();
  project->SetUndo(std::move(undo));
  // Without clips there is nothing to sync, so the call reports no change and must not ask the
  // undo for a key.
  EXPECT_FALSE(SyncProjectVideoClips(project.Get()));
  EXPECT_TRUE(recorder->Keys.empty());
  ini::TIniObject* clip = ini::TIniObject::Create(project->GetTracksSection(false), u"C", u"VideoClip");
  clip->WriteValueString(u"ClipGUID", u"{C}");
  // The video is placed on the second slide, so that its index of 1 cannot be mistaken for a
  // default of 0. It is tied to the clip by the same ClipGUID and marked as the clip's master.
  ini::TIniObject* video = ini::TIniObject::Create(project->GetSlides()->GetItem(1)->GetRootObject(), u"V", u"Video");
  video->WriteValueString(u"GUID", u"{V}");
  video->WriteValueString(u"ClipGUID", u"{C}");
  video->WriteValueString(u"Master", u"1");
  EXPECT_TRUE(SyncProjectVideoClips(project.Get()));
  EXPECT_EQ(clip->ReadValueString(u"MasterID", u""), u"{V}");
  EXPECT_EQ(clip->ReadValueString(u"StartSlideIdx", u""), u"1");
  // The clip gained both a MasterID and a StartSlideIdx, yet one request for the whole section is
  // enough.
  ASSERT_EQ(recorder->Keys.size(), 1u);
  EXPECT_EQ(recorder->Keys[0], u"Tracks");
  // Takes the recorder out of the project; the plain pointer must not be used after this line.
  project->SetUndo(nullptr);
}

// Replacing the soundtrack removes the slides' own music and silences the video, so that the new
// file is the only sound left. The fixture has a Music block in Main and in both slides, one clip
// in Tracks and one video nested in a slide.
TEST(ObjectEdits, ReplaceSoundtrackLeavesOneMusicBlockInMain) {
  core::TRef<ini::TIniFile> d = Parse(
      "[Main]\nobject Music:Music\nobject Track1:TMusicTrack\nend\nend\n"
      "[Slide1]\nobject Music:Music\nend\nobject Container:Root\nobject V:Video\nend\nend\n"
      "[Slide2]\nobject Music:Music\nend\n[Tracks]\nobject C:VideoClip\nMute=0\nend\n");
  ReplaceSoundtrack(d.Get(), u"sound.mp3", 1234);
  for (const char16_t* s : {u"Slide1", u"Slide2"}) {
    ini::TIniSection* section = d->FindSection(s);
    // In "object Name:Value" the value gives the kind of object, so the loop compares values and
    // would find a music block under another name too.
    for (ini::TIniObject* o = section->GetFirstObject(); o; o = section->GetNextObject(o))
      EXPECT_NE(o->GetValue(), u"Music") << ObjectEditsU8(s);
  }
  int32_t music = 0;
  ini::TIniSection* main = d->FindSection(u"Main");
  // The comparison adds 0 or 1, which makes this a count. Finding the block by name alone would
  // not show a second one.
  for (ini::TIniObject* o = main->GetFirstObject(); o; o = main->GetNextObject(o)) music += o->GetValue() == u"Music";
  EXPECT_EQ(music, 1);
  EXPECT_EQ(main->FindObject(u"Music")->FindObject(u"Track1")->FindObject(u"Item1")->ReadValueString(u"FileName", u""),
            u"sound.mp3");
  EXPECT_EQ(d->FindSection(u"Tracks")->FindObject(u"C")->ReadValueString(u"Mute", u""), u"1");
  // This video had no Mute key and lies below the Container, so the edit has to descend into
  // nested objects and add the key where it is absent.
  EXPECT_EQ(d->FindSection(u"Slide1")->FindObject(u"Container")->FindObject(u"V")->ReadValueString(u"Mute", u""), u"1");
}

// The keys a script computes from the fixture: every text object that is not
// rasterised, in tree order, slides first and then the dialogs.
const char kTextFixture[] =
    "[Main]\nopt_customdialogscount=2\n[Times]\nopt_slidescount=2\n"
    "[Slide1]\nobject Container:Root\n"
    "object T1:Text\nText=\"Hello World\"\nFontName=Liberation Serif\nFontStyle=Bold,Italic\nend\n"
    "object R:Text\nText=\"Raster Me\"\nRasterize=1\nend\n"
    "object Box:Frame\nobject T2:Text\nText=\"a<b>C\\nSecond LINE\"\nend\nend\n"
    "end\n"
    "[Slide2]\nobject Container:Root\nobject T3:Text\nText=\"\xC3\x9C" "ber:x\"\nFontStyle=Underline\nend\nend\n"
    "[Slide3]\nobject Container:Root\nobject T4:Text\nText=\"beyond the count\"\nend\nend\n"
    "[Slide02]\nobject Container:Root\nobject T5:Text\nText=\"leading zero\"\nend\nend\n"
    "[dialog_2_]\nobject Container:Root\nobject D:Text\nText=\"Dialog Text\"\nFontName=Liberation Mono\nend\nend\n"
    "[dialog_help]\nobject Container:Root\nobject H:Text\nText=\"Help\"\nend\nend\n";

// Computes the expected keys independently of the C++ code. In enc, a run of characters that
// change when lowered is put between angle brackets, and a literal bracket is doubled: "Hello
// World" becomes "<H>ello <W>orld", and "a<b>C" becomes "a<<b>><C>". The split on "\\n" takes the
// two characters backslash and n as stored in the file, and the parts are joined again with a real
// CR LF. Help comes before the numbered dialogs, and dialog_1_ is skipped because the fixture has
// no such section.
const char kKeyScript[] = R"PY(
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
def enc(line):
    out, run = '', ''
    for ch in line:
        if ch in '<>':
            if run: out += '<' + run + '>'; run = ''
            out += ch * 2
        elif ch.lower() != ch:
            run += ch
        else:
            if run: out += '<' + run + '>'; run = ''
            out += ch
    if run: out += '<' + run + '>'
    return out
sections = re.split(r'^\[(.*)\]\n', text, flags=re.M)[1:]
sections = dict(zip(sections[0::2], sections[1::2]))
slides = int(re.search(r'opt_slidescount=(\d+)', sections['Times']).group(1))
dialogs = int(re.search(r'opt_customdialogscount=(\d+)', sections['Main']).group(1))
order = ['Slide%d' % (i + 1) for i in range(slides)]
order += ['dialog_help'] + ['dialog_%d_' % j for j in range(1, dialogs + 1)]
for name in order:
    if name not in sections: continue
    for block in re.findall(r'object \w+:Text\n(.*?)end\n', sections[name], flags=re.S):
        keys = dict(l.split('=', 1) for l in block.splitlines() if '=' in l)
        if keys.get('Rasterize') == '1': continue
        lines = keys['Text'].strip('"').split('\\n')
        print('VectTxt2: %s:%s:"%s"' % (keys.get('FontName', 'Arial'), keys.get('FontStyle', ''),
                                         '\r\n'.join(enc(l) for l in lines)), end='|')
)PY";

TEST(ObjectEdits, CollectTextItemsGivesTheKeysAScriptComputes) {
  text::InstallWinVectorizer();
  const std::string dir = ::testing::TempDir();
  // The subtraction drops the terminating NUL of the array, which would otherwise end up in the
  // written file.
  core::test_support::WriteFileBytes(dir + "texts.ini", std::vector<uint8_t>(kTextFixture, kTextFixture + sizeof kTextFixture - 1));
  core::test_support::WriteFileBytes(dir + "keys.py", std::vector<uint8_t>(kKeyScript, kKeyScript + sizeof kKeyScript - 1));
  const core::test_support::TCommandResult r =
      core::test_support::RunCommand("/usr/bin/python3 " + dir + "keys.py " + dir + "texts.ini");
  ASSERT_TRUE(r.Ok);
  const std::string expected(r.Output.begin(), r.Output.end());
  // Without this check a script that printed nothing and a collector that found nothing would
  // count as agreement.
  ASSERT_NE(expected.find("VectTxt2: "), std::string::npos);
  core::TRef<ini::TIniFile> d = Parse(kTextFixture);
  core::TRef<core::TStringList> items = CollectProjectTextItems(d.Get());
  std::string got;
  // The separator after each item matches the end='|' of the script's print, so order, count and
  // content are compared in one go.
  for (int32_t i = 0; i < items->GetCount(); ++i) got += ObjectEditsU8(items->GetString(i)) + "|";
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.find("Raster"), std::string::npos);
  // Slide3 is in the document but opt_slidescount is 2, so the count decides and not the sections
  // that happen to exist.
  EXPECT_EQ(got.find("beyond"), std::string::npos);
  EXPECT_EQ(got.find("leading"), std::string::npos);  // "Slide02" is no slide's section
}

}  // namespace
}  // namespace project

namespace project {
namespace {

// A hook that knows one finished conversion. It writes Converted only when it returns true and
// leaves it untouched for other files.
bool FinishedFor(const UString& FileName, UString& Converted) {
  if (FileName != u"/media/raw.avi") return false;
  Converted = u"/media/raw_converted.mp4";
  return true;
}

// One video takes its file from a clip in Tracks and the other has a file of its own. Marking and
// converting must work on whichever object holds the file name, and only where the hook reports a
// finished result.
TEST(ObjectEdits, WaitingVideosTakeTheirFinishedConversion) {
  TInstalledProgram installed;
  core::TRef<TXylProject> project = core::New<TXylProject>();
  AddSlides(project.Get(), {1000});
  ini::TIniObject* clip = ini::TIniObject::Create(project->GetTracksSection(false), u"raw", u"VideoClip");
  clip->WriteValueString(u"ClipGUID", u"{C}");
  clip->WriteValueString(u"FileName", u"/media/raw.avi");
  ini::TIniObject* root = project->GetSlides()->GetItem(0)->GetRootObject();
  ini::TIniObject* shared = ini::TIniObject::Create(root, u"V1", u"Video");
  shared->WriteValueString(u"GUID", u"{V1}");
  shared->WriteValueString(u"ClipGUID", u"{C}");
  ini::TIniObject* own = ini::TIniObject::Create(root, u"other", u"Video");
  own->WriteValueString(u"GUID", u"{V2}");
  own->WriteValueString(u"FileName", u"/media/other.avi");
  // The list mixes a clip's GUID with a video object's GUID. "{c}" has to match "{C}", so case is
  // ignored.
  MarkProjectVideosWaitForConvert(project.Get(), {u"{c}", u"{V2}"});
  EXPECT_EQ(clip->ReadValueString(u"WaitForConvert", u""), u"1");
  EXPECT_EQ(own->ReadValueString(u"WaitForConvert", u""), u"1");
  // Without the conversion tasks nothing has finished.
  const TFinishedConversionHook before = SetFinishedConversionHook(nullptr);
  EXPECT_FALSE(ConvertWaitingVideos(project.Get(), root));
  SetFinishedConversionHook(&FinishedFor);
  // True means that something changed, although one of the two videos is still waiting.
  EXPECT_TRUE(ConvertWaitingVideos(project.Get(), root));
  EXPECT_EQ(clip->ReadValueString(u"FileName", u""), u"/media/raw_converted.mp4");
  EXPECT_EQ(clip->ReadValueString(u"WaitForConvert", u""), u"0");
  EXPECT_EQ(clip->GetName(), u"raw_converted");  // named after its file, so it follows it
  EXPECT_EQ(own->ReadValueString(u"FileName", u""), u"/media/other.avi");
  // The hook knows nothing of other.avi, so this object keeps both its file and its mark and can
  // be tried again later.
  EXPECT_EQ(own->ReadValueString(u"WaitForConvert", u""), u"1");
  // The hook is not part of the project and would stay set for later tests.
  SetFinishedConversionHook(before);
}

}  // namespace
}  // namespace project
