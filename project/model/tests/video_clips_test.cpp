/*
 * Builds small projects as INI text, loads them and checks what the video clip functions answer
 * and what they leave behind in the document. Most tests compare return values or single keys,
 * while others compare the whole saved text, which also shows changes that no return value
 * reports. Sync and purge work on the same document in that order, because purge judges a clip by
 * the MasterID that sync may have moved to another video. A second, plainly written model of both
 * runs beside them on random projects, and the two documents must stay equal after each step. The
 * GUID index and the growth of the stores are tested directly, then under large inputs.
 */
#include "project/model/video_clips.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unistd.h>

#include "core/byte_string.h"
#include "core/case_folding.h"
#include "project/model/image_indexes.h"
#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

// "object Name:Type" with its keys; Body holds further lines (nested blocks).
std::string VideoClipsBlock(const std::string& Name, const std::string& Type, const std::string& Keys,
                  const std::string& Body = "") {
  // Keys and Body must each be empty or end in a line break, as the results of VideoClipsKey and
  // of this function do. Otherwise "end" would join the last line and the block would not close.
  return "object " + Name + ":" + Type + "\r\n" + Keys + Body + "end\r\n";
}
std::string VideoClipsKey(const std::string& Name, const std::string& Value) { return Name + "=" + Value + "\r\n"; }
std::string Video(const std::string& Guid, const std::string& Clip, const std::string& More = "") {
  // Each video block is named "V", so tests tell siblings apart by GUID and not by name. An empty
  // argument still writes its key with an empty value; a block that lacks the key altogether has
  // to be made with VideoClipsBlock.
  return VideoClipsBlock("V", "Video", VideoClipsKey("GUID", Guid) + VideoClipsKey("ClipGUID", Clip) + More);
}
std::string Clip(const std::string& Guid, const std::string& More = "") {
  // A clip states its own GUID under ClipGUID, the same key by which a video refers to a clip. The
  // link back, from a clip to its master video, is the MasterID key, which callers pass in More.
  return VideoClipsBlock("C", "VideoClip", VideoClipsKey("ClipGUID", Guid) + More);
}
std::string NumberedSlideText(int N, const std::string& Objects) {
  // Section names count from 1, whereas StartSlideIdx counts from 0: a video in "[Slide2]" gives
  // start slide 1.
  return "[Slide" + std::to_string(N) + "]\r\n" + VideoClipsBlock("Container", "Root", "", Objects);
}

std::string VideoClipsText(ini::TIniFile* Doc) {
  // The view points into the local bytes, so the text is copied into a string that outlives them.
  const core::TByteString bytes = Doc->SaveToBytes(false);
  return std::string(bytes.View());
}

core::UString Read(const ini::TIniList* O, const char16_t* VideoClipsKey) { return O ? O->ReadValueString(VideoClipsKey, u"<none>") : u"<nil>"; }

ini::TIniObject* ClipAt(ini::TIniFile* Doc, int I) {
  ini::TIniSection* tracks = Doc->FindSection(u"Tracks");
  const ini::TObjectList* objects = tracks ? tracks->Objects() : nullptr;
  return objects ? static_cast<ini::TIniObject*>(objects->GetObject(I)) : nullptr;
}
// Counts objects of any type. A missing "Tracks" and one whose clips were all purged both give 0.
int ClipCount(ini::TIniFile* Doc) {
  ini::TIniSection* tracks = Doc->FindSection(u"Tracks");
  return tracks && tracks->Objects() ? tracks->Objects()->GetCount() : 0;
}

// --- Finders and questions -----------------------------------------------------------

TEST(VideoClips, ClipsByCaptionAndPosition) {
  // The image between the two clips has a caption as well. It must not be found by caption, nor
  // take up a position: {B} is the third block of the text's top level but clip number 1.
  auto doc = LoadText("[Tracks]\r\n" + Clip("{A}", VideoClipsKey("ClipCaption", "First")) +
                      VideoClipsBlock("I", "Image", VideoClipsKey("ClipCaption", "Image")) +
                      Clip("{B}", VideoClipsKey("ClipCaption", "Second") + VideoClipsBlock("N", "VideoClip", VideoClipsKey("ClipGUID", "{N}"))));
  ini::TIniSection* tracks = doc->FindSection(u"Tracks");
  EXPECT_EQ(Read(FindVideoClipByCaption(tracks, u"second"), u"ClipGUID"), u"{B}");
  EXPECT_EQ(FindVideoClipByCaption(tracks, u"Image"), nullptr);
  EXPECT_EQ(FindVideoClipByCaption(nullptr, u"First"), nullptr);
  // Nested blocks are not clips of "Tracks".
  EXPECT_EQ(FindVideoClipObject(tracks, u"{N}"), nullptr);
  const struct {
    int32_t Index;
    bool Found;
    const char16_t* Caption;
    const char16_t* Guid;
  } cases[] = {{0, true, u"First", u"{A}"}, {1, true, u"Second", u"{B}"}, {2, false, u"", u""},
               {-1, false, u"", u""},       {INT32_MAX, false, u"", u""}};
  for (const auto& c : cases) {
    // The outputs start with text in them, so the cases that find nothing also prove that both are
    // emptied and not just left alone.
    core::UString caption = u"x", guid = u"y";
    EXPECT_EQ(GetVideoClipAt(tracks, c.Index, caption, guid), c.Found) << c.Index;
    EXPECT_EQ(caption, c.Caption) << c.Index;
    EXPECT_EQ(guid, c.Guid) << c.Index;
  }
}

TEST(VideoClips, VideoObjectsBelowAList) {
  // On the first slide {A} is used inside a frame and {B} only inside a keyframe block. The only
  // video of the second slide lies in a keyframe block, so ContainsVideoObject and
  // FindFirstVideoObject must disagree about that slide.
  auto doc = LoadText(NumberedSlideText(1, VideoClipsBlock("F", "Frame", "", Video("{V1}", "{A}")) +
                                               VideoClipsBlock("K", "KeyPoint", "", Video("{V2}", "{B}"))) +
                      NumberedSlideText(2, VideoClipsBlock("K", "KeyPoint", "", Video("{V3}", "{B}")) +
                                               VideoClipsBlock("I", "Image", "")));
  ini::TIniSection* s1 = doc->FindSection(u"Slide1");
  ini::TIniSection* s2 = doc->FindSection(u"Slide2");
  const core::UString a = u"{a}", b = u"{B}";
  EXPECT_TRUE(ContainsVideoObject(s1, &a));   // without case, inside a frame
  EXPECT_FALSE(ContainsVideoObject(s1, &b));  // only inside a keyframe block
  EXPECT_TRUE(ContainsVideoObject(s1));
  EXPECT_FALSE(ContainsVideoObject(s2));
  EXPECT_FALSE(ContainsVideoObject(nullptr));
  // The first video in depth-first order over every block, keyframes included.
  EXPECT_EQ(Read(FindFirstVideoObject(s2), u"GUID"), u"{V3}");
  EXPECT_EQ(FindFirstVideoObject(nullptr), nullptr);
  // Muting reaches the video inside the frame but passes over the keyframe block, whose video ends
  // up without any Mute key.
  MuteVideoObjects(s1);
  EXPECT_EQ(Read(FindFirstVideoObject(s1), u"Mute"), u"1");
  EXPECT_EQ(Read(s1->FindObject(u"Container")->FindObject(u"K")->FindObject(u"V"), u"Mute"), u"<none>");
}

TEST(VideoClips, AudibleVideo) {
  // A video is audible when it is not muted and its FPSMultiplier equals 1; a missing key passes
  // either test. The values 2 and 0.5 both fail, so this is a comparison for equality and not a
  // limit on one side.
  const struct {
    std::string Keys;
    bool Audible;
  } cases[] = {
      {"", true},
      {VideoClipsKey("FPSMultiplier", "2"), false},
      {VideoClipsKey("FPSMultiplier", "1.0"), true},
      {VideoClipsKey("FPSMultiplier", "0.5"), false},
      {VideoClipsKey("Mute", "1"), false},
      {VideoClipsKey("Mute", "0") + VideoClipsKey("FPSMultiplier", "1"), true},
      {VideoClipsKey("Mute", "yes"), true},  // malformed reads as 0
  };
  for (const auto& c : cases) {
    // The video sits in a frame, so each case also depends on the search going into nested blocks.
    auto doc = LoadText(
        NumberedSlideText(1, VideoClipsBlock("F", "Frame", "", VideoClipsBlock("V", "Video", c.Keys))));
    EXPECT_EQ(HasAudibleVideo(doc->FindSection(u"Slide1")), c.Audible) << c.Keys;
  }
  // The first slide has only a muted video and the second none at all, so the answer comes from
  // the third: a slide that says no does not end the walk, only a missing one does.
  auto doc = LoadText(NumberedSlideText(1, Video("{V}", "", VideoClipsKey("Mute", "1"))) +
                      NumberedSlideText(2, VideoClipsBlock("I", "Image", "")) +
                      NumberedSlideText(3, Video("{W}", "")) + NumberedSlideText(5, Video("{X}", "")));
  EXPECT_FALSE(HasAudibleVideo(doc->FindSection(u"Slide1")));
  EXPECT_TRUE(HasAudibleVideos(doc.Get()));
  auto gap = LoadText(NumberedSlideText(1, Video("{V}", "", VideoClipsKey("Mute", "1"))) +
                      NumberedSlideText(3, Video("{W}", "")));
  EXPECT_FALSE(HasAudibleVideos(gap.Get()));  // the walk ends at the first missing slide
  EXPECT_FALSE(HasAudibleVideos(nullptr));
}

// A soundtrack of one track (IsMute given or not) with one item (Volume given or not).
std::string Soundtrack(const std::string& TrackKeys, const std::string& ItemKeys) {
  return "[Main]\r\nopt=1\r\n" +
         VideoClipsBlock("Music", "Music", "", VideoClipsBlock("T", "TMusicTrack", TrackKeys, VideoClipsBlock("I", "TMusicItem", ItemKeys)));
}

TEST(VideoClips, AudibleMusic) {
  // Music is audible when a track that is not muted holds an item whose volume is above 0. A
  // missing IsMute counts as not muted and a missing Volume as audible, but a track without items
  // is silent.
  const struct {
    std::string Text;
    bool Audible;
  } cases[] = {
      {Soundtrack("", ""), true},
      {Soundtrack(VideoClipsKey("IsMute", "1"), ""), false},
      {Soundtrack(VideoClipsKey("IsMute", "0"), VideoClipsKey("Volume", "0")), false},
      {Soundtrack("", VideoClipsKey("Volume", "1")), true},
      {Soundtrack("", VideoClipsKey("Volume", "-5")), false},
      {"[Main]\r\n" + VideoClipsBlock("Music", "Music", "", VideoClipsBlock("T", "TMusicTrack", "")), false},
      {"[Main]\r\nopt=1\r\n", false},
      {"[Other]\r\n", false},
  };
  for (const auto& c : cases) {
    auto doc = LoadText(c.Text);
    // A lookup that creates what it misses could still give the right answer, so the saved text is
    // taken before the question and compared after it.
    const std::string before = VideoClipsText(doc.Get());
    EXPECT_EQ(HasAudibleMusic(doc.Get()), c.Audible) << c.Text;
    EXPECT_EQ(VideoClipsText(doc.Get()), before) << c.Text;  // a question adds nothing
  }
  EXPECT_FALSE(HasAudibleMusic(nullptr));
}

TEST(VideoClips, AudibleMusicLeavesTheSavedProjectAsItWas) {
  // mkdtemp replaces the X's in place with the name of the folder it creates, so this has to be a
  // writable array and not a pointer to a literal.
  char folder[] = "/tmp/xyl_music_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string original = std::string(folder) + "/hand.xyl";
  const std::string saved = std::string(folder) + "/saved.xyl";
  // Saved projects begin with a UTF-8 mark.
  const std::string text =
      "\xEF\xBB\xBF[Main]\r\nProjectName=hand made\r\n"
      "object Music:Music\r\n  object Track1:TMusicTrack\r\n    Caption=muted by default?\r\n"
      "    object Item1:TMusicItem\r\n      FileName=a.mp3\r\n    end\r\n  end\r\n"
      "  object Track2:TMusicTrack\r\n    IsMute=1\r\n    object Item2:TMusicItem\r\n    end\r\n  end\r\nend\r\n\r\n"
      "[Times]\r\nopt_slidescount=0\r\n";
  // The file gets exactly the bytes of the text, mark and line breaks included, because cmp later
  // compares the saved file with this one.
  FILE* f = std::fopen(original.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  auto doc = core::New<ini::TIniFile>();
  // Each byte of the path becomes one UTF-16 unit, which is right only as long as the path is
  // plain ASCII, as it is here.
  ASSERT_TRUE(doc->LoadFromFile(core::UString(original.begin(), original.end())));
  // The first track decides: it has no IsMute key and its item has no Volume. The muted second
  // track does not silence the project.
  EXPECT_TRUE(HasAudibleMusic(doc.Get()));
  ASSERT_TRUE(doc->SaveToFile(core::UString(saved.begin(), saved.end())));
  // cmp exits with 0 only if both files hold the same bytes, so indentation, key order, blank
  // lines and the leading mark are all covered.
  EXPECT_EQ(std::system(("cmp -s '" + original + "' '" + saved + "'").c_str()), 0);
  // rmdir removes only an empty folder, so both files have to go first.
  std::remove(original.c_str());
  std::remove(saved.c_str());
  rmdir(folder);
}

TEST(VideoClips, QuestionsLeaveTheSavedProjectAsItWas) {
  // A hand-made project with what the questions might be tempted to add:
  // clips whose captions differ only in case, UTF-8 names, a video without
  // keys, an index that is no number and a slide count beyond the slides.
  char folder[] = "/tmp/xyl_questions_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string original = std::string(folder) + "/hand.xyl";
  const std::string saved = std::string(folder) + "/saved.xyl";
  // Two captions are split right after a hex escape because such an escape takes in every hex
  // digit that follows: without the split, the "be" of "ber" would become part of the number.
  const std::string text =
      "\xEF\xBB\xBF[Main]\r\nProjectName=fr\xC3\xBChling\r\n"
      "[Times]\r\nopt_slidescount=2e9\r\nopt_synchpos1=nan\r\n\r\n"
      "[Tracks]\r\nobject Clip1:VideoClip\r\n  ClipGUID={A}\r\n  ClipCaption=\xC3\x9C" "ber\r\nend\r\n"
      "object Clip2:VideoClip\r\n  ClipGUID={a}\r\n  ClipCaption=\xC3\xBC" "BER\r\n  FileName=b.mp4\r\nend\r\n"
      "[Slide1]\r\nobject Container:Root\r\n  object V\xC3\xA9:Video\r\n    ClipGUID={A}\r\n    ImageIndex=x\r\n"
      "  end\r\n  object Bare:Video\r\n  end\r\n  object Pic:Image\r\n    ImageIndex=2147483647\r\n  end\r\nend\r\n"
      "[Slide2]\r\nobject Container:Root\r\n  object F:Frame\r\n    object W:Video\r\n      GUID={W}\r\n"
      "      ClipGUID={a}\r\n      ImageIndex=-2147483648\r\n    end\r\n  end\r\nend\r\n";
  FILE* f = std::fopen(original.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(core::UString(original.begin(), original.end())));
  ini::TIniSection* tracks = doc->FindSection(u"Tracks");
  const core::UString a = u"{A}";
  EXPECT_EQ(Read(FindVideoClipByCaption(tracks, u"\u00FCBER"), u"ClipGUID"), u"{A}");  // the first of equal captions
  core::UString caption, guid;
  EXPECT_TRUE(GetVideoClipAt(tracks, 1, caption, guid));
  // There is no third slide, so the last round puts every question to a null section. The answers
  // are dropped here, since only the saved bytes matter at the end.
  for (const char16_t* name : {u"Slide1", u"Slide2", u"Slide3"}) {
    ini::TIniSection* slide = doc->FindSection(name);
    ContainsVideoObject(slide, &a);
    ContainsVideoObject(slide);
    FindFirstVideoObject(slide);
    HasAudibleVideo(slide);
    GetMainImageFileName(slide, tracks);
    GetLowestImageIndex(slide);
    FindMainObjects(slide, nullptr, -1);
    MainVideoParams params;
    ReadMainVideoParams(slide, tracks, params);
    int count = 0;
    // The callback captures nothing; it reaches the counter through Receiver, the address passed
    // as the first argument.
    ForEachIndexedObject(&count, slide, [](void* Receiver, ini::TIniObject*, bool&) { ++*static_cast<int*>(Receiver); });
  }
  HasAudibleVideos(doc.Get());
  HasAudibleMusic(doc.Get());
  GetVideoSyncPosition(doc.Get(), &a);
  GetVideoSyncPosition(doc.Get());
  auto clipboard = LoadText("[Tracks]\r\n");
  // The slide's one video refers to {a}, and "Tracks" has clips {A} and {a}. Exactly one of them
  // may arrive, and the section they come from must stay as it was.
  CopyLinkedVideoClips(doc->FindSection(u"Slide2"), tracks, clipboard->FindSection(u"Tracks"));
  EXPECT_EQ(clipboard->FindSection(u"Tracks")->Objects()->GetCount(), 1);
  TDocumentSectionGetter getter(doc.Get());
  TClipStore clips;
  TObjectStore objects;
  CollectVideoClips(getter, clips);
  CollectSlideVideoObjects(getter, clips, objects);
  // The three are the two videos of the first slide and the one inside the frame of the second. A
  // video without any keys counts too, while the image does not.
  EXPECT_EQ(objects.Count(), 3);
  ASSERT_TRUE(doc->SaveToFile(core::UString(saved.begin(), saved.end())));
  EXPECT_EQ(std::system(("cmp -s '" + original + "' '" + saved + "'").c_str()), 0);
  std::remove(original.c_str());
  std::remove(saved.c_str());
  rmdir(folder);
}

TEST(VideoClips, SyncPositionOfAClip) {
  // The first slide starts at 0 and has no key of its own. Slide N reads "opt_synchpos" with the
  // number N - 1, so {B} on the third slide gets opt_synchpos2, which is 4250.5.
  const std::string times = "[Times]\r\nopt_slidescount=4\r\nopt_synchpos1=1500\r\nopt_synchpos2=4250.5\r\n";
  const std::string slides = NumberedSlideText(1, Video("{V1}", "{A}")) +
                             NumberedSlideText(2, VideoClipsBlock("I", "Image", "")) +
                             NumberedSlideText(3, VideoClipsBlock("F", "Frame", "", Video("{V3}", "{B}"))) +
                             NumberedSlideText(4, VideoClipsBlock("K", "KeyPoint", "", Video("{V4}", "{C}")));
  auto doc = LoadText("[Main]\r\nx=1\r\n" + times + slides);
  const core::UString a = u"{A}", b = u"{b}", c = u"{C}";
  EXPECT_EQ(GetVideoSyncPosition(doc.Get(), &a), 0);
  EXPECT_EQ(GetVideoSyncPosition(doc.Get(), &b), 4250.5);  // first used on the third slide
  EXPECT_EQ(GetVideoSyncPosition(doc.Get(), &c), -1);      // inside a keyframe block only
  // Without a GUID any video will do, and the first slide already has one.
  EXPECT_EQ(GetVideoSyncPosition(doc.Get()), 0);
  // {A} is on the first slide, whose position needs no key, yet the answer is -1 as soon as
  // "[Main]" or "[Times]" is missing.
  auto noMain = LoadText(times + slides);
  EXPECT_EQ(GetVideoSyncPosition(noMain.Get(), &a), -1);
  auto noTimes = LoadText("[Main]\r\nx=1\r\n" + slides);
  EXPECT_EQ(GetVideoSyncPosition(noTimes.Get(), &a), -1);
  // A slide count far beyond the sections costs no more than the sections.
  auto huge =
      LoadText("[Main]\r\nx=1\r\n[Times]\r\nopt_slidescount=2147483647\r\n" + NumberedSlideText(1, ""));
  EXPECT_EQ(GetVideoSyncPosition(huge.Get(), &a), -1);
  // The video is on the second slide but its position is not given, which reads as 0. That differs
  // from -1, the answer for a clip that is not found.
  auto missingPos = LoadText("[Main]\r\nx=1\r\n[Times]\r\nopt_slidescount=2\r\n" + NumberedSlideText(1, "") +
                             NumberedSlideText(2, Video("{V}", "{A}")));
  EXPECT_EQ(GetVideoSyncPosition(missingPos.Get(), &a), 0);  // "opt_synchpos1" missing
  EXPECT_EQ(GetVideoSyncPosition(nullptr, &a), -1);
}

TEST(VideoClips, CopyLinkedClipsOnce) {
  // Of the videos on the slide, {V1} and {V2} name the same clip in different case, {V3} names no
  // clip, {V4} has an empty reference, {V5} is hidden in a keyframe block and {V6} names a clip
  // that the target has as {b}. So only {A} is added, and the count goes from 1 to 2.
  auto doc =
      LoadText("[Tracks]\r\n" + Clip("{A}", VideoClipsKey("FileName", "a.mp4")) +
               Clip("{B}", VideoClipsKey("FileName", "b.mp4")) + Clip("{C}") +
               NumberedSlideText(
                   1, Video("{V1}", "{a}") + VideoClipsBlock("F", "Frame", "", Video("{V2}", "{A}")) +
                          Video("{V3}", "{Z}") + Video("{V4}", "") +
                          VideoClipsBlock("K", "KeyPoint", "", Video("{V5}", "{C}")) + Video("{V6}", "{B}")) +
               "[Target]\r\n" + Clip("{b}", VideoClipsKey("FileName", "kept.mp4")));
  // "[Target]" is the last section and is meant to change, so only the text ahead of "[Slide1]" is
  // kept for the comparison.
  const std::string tracksBefore = VideoClipsText(doc.Get()).substr(0, VideoClipsText(doc.Get()).find("[Slide1]"));
  ini::TIniSection* target = doc->FindSection(u"Target");
  CopyLinkedVideoClips(doc->FindSection(u"Slide1"), doc->FindSection(u"Tracks"), target);
  ASSERT_EQ(target->Objects()->GetCount(), 2);
  EXPECT_EQ(Read(target->Objects()->GetObject(0), u"FileName"), u"kept.mp4");  // {B} was there already
  EXPECT_EQ(Read(target->Objects()->GetObject(1), u"FileName"), u"a.mp4");
  EXPECT_EQ(VideoClipsText(doc.Get()).substr(0, tracksBefore.size()), tracksBefore);
  // A missing target is an error and raises an exception, unlike the questions above, which accept
  // a null section.
  EXPECT_THROW(CopyLinkedVideoClips(doc->FindSection(u"Slide1"), doc->FindSection(u"Tracks"), nullptr),
               core::TCommonException);
}

TEST(VideoClips, MarkVideosWaitingForConversion) {
  auto doc = LoadText("[Tracks]\r\n" + Clip("{A}") + Clip("{B}") +
                      NumberedSlideText(1, Video("{V1}", "{A}") + Video("{V2}", "{B}") + Video("{V3}", "") +
                                               Video("{V4}", "{MISSING}") +
                                               VideoClipsBlock("K", "KeyPoint", "", Video("{V5}", ""))));
  // Each GUID marks a clip when it equals a ClipGUID, without regard to case, or a video when that
  // video has no clip to carry the mark. Thus {a} marks clip {A}, {V2} marks nothing because its
  // clip {B} exists, and {V3} and {V4} are marked themselves, their references being empty or
  // unknown.
  MarkVideosWaitForConvert(doc->FindSection(u"Tracks"), doc->FindSection(u"Slide1"),
                           {u"{a}", u"{V2}", u"{V3}", u"{V4}", u"{V5}"});
  EXPECT_EQ(Read(ClipAt(doc.Get(), 0), u"WaitForConvert"), u"1");
  EXPECT_EQ(Read(ClipAt(doc.Get(), 1), u"WaitForConvert"), u"<none>");  // its video's own GUID does not count
  ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Container");
  std::vector<core::UString> marks;
  // This goes through the direct children of the container only, so the fifth value belongs to the
  // keyframe block itself.
  for (ini::TIniObject* o = root->GetFirstObject(); o; o = root->GetNextObject(o))
    marks.push_back(Read(o, u"WaitForConvert"));
  EXPECT_EQ(marks, (std::vector<core::UString>{u"<none>", u"<none>", u"1", u"1", u"<none>"}));
}

TEST(VideoClips, ReplaceAVideoFile) {
  // Blocks named "old" bear the base name of the old file and are to be renamed along with it,
  // while "keep" holds the same file under another name and must keep that name. It also lacks
  // WaitForConvert, so only the forced call may change it.
  const std::string slide = NumberedSlideText(
      1, VideoClipsBlock("old", "Video",
                         VideoClipsKey("FileName", "/m/old.avi") + VideoClipsKey("WaitForConvert", "1")) +
             VideoClipsBlock("F", "Frame", "",
                             VideoClipsBlock("old", "Video",
                                             VideoClipsKey("FileName", "/m/old.avi") +
                                                 VideoClipsKey("WaitForConvert", "1")) +
                                 VideoClipsBlock("F2", "Frame", "",
                                                 VideoClipsBlock("keep", "Video",
                                                                 VideoClipsKey("FileName", "/m/old.avi")))) +
             VideoClipsBlock("shared", "Video", VideoClipsKey("ClipGUID", "{A}")) +
             VideoClipsBlock("other", "Video", VideoClipsKey("FileName", "x.avi")));
  // The clip has the old file too, but its WaitForConvert is 0, so it changes only when forced.
  const std::string tracks = "[Tracks]\r\n" + VideoClipsBlock("old", "VideoClip", VideoClipsKey("ClipGUID", "{A}") +
                                                                         VideoClipsKey("FileName", "/m/old.avi") +
                                                                         VideoClipsKey("WaitForConvert", "0"));
  {  // Force off: only targets waiting for a conversion change, nested ones too.
    auto doc = LoadText(tracks + slide);
    const TReplaceVideoResult r = ReplaceVideoFile(doc->FindSection(u"Tracks"), doc->FindSection(u"Slide1"),
                                                   u"/m/old.avi", u"/m/new.mp4", false);
    EXPECT_TRUE(r.Changed);
    EXPECT_FALSE(r.ClipChanged);
    const std::string text = VideoClipsText(doc.Get());
    EXPECT_EQ(Read(ClipAt(doc.Get(), 0), u"FileName"), u"/m/old.avi");
    ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Container");
    // Finding the block as "new" checks the renaming as well: had it kept its old name, Read would
    // get null and answer "<nil>".
    EXPECT_EQ(Read(root->FindObject(u"new"), u"FileName"), u"/m/new.mp4");
    // The mark was 1 before the call, so replacing the file also ends the wait.
    EXPECT_EQ(Read(root->FindObject(u"new"), u"WaitForConvert"), u"0");
    EXPECT_EQ(Read(root->FindObject(u"F")->FindObject(u"new"), u"FileName"), u"/m/new.mp4");
    EXPECT_EQ(Read(root->FindObject(u"F")->FindObject(u"F2")->FindObject(u"keep"), u"FileName"), u"/m/old.avi");
  }
  {  // Forced: the clip and every matching object.
    auto doc = LoadText(tracks + slide);
    const TReplaceVideoResult r = ReplaceVideoFile(doc->FindSection(u"Tracks"), doc->FindSection(u"Slide1"),
                                                   u"/m/old.avi", u"/m/new.mp4", true);
    EXPECT_TRUE(r.Changed);
    EXPECT_TRUE(r.ClipChanged);
    EXPECT_EQ(Read(ClipAt(doc.Get(), 0), u"FileName"), u"/m/new.mp4");
    EXPECT_EQ(ClipAt(doc.Get(), 0)->GetName(), u"new");
    ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Container");
    EXPECT_EQ(Read(root->FindObject(u"F")->FindObject(u"F2")->FindObject(u"keep"), u"FileName"), u"/m/new.mp4");
    EXPECT_EQ(Read(root->FindObject(u"other"), u"FileName"), u"x.avi");
  }
  {  // Nothing of that name.
    auto doc = LoadText(tracks + slide);
    const std::string before = VideoClipsText(doc.Get());
    // The name asked for differs from the stored one only in case. File names have to match
    // exactly, so even the forced call changes nothing.
    const TReplaceVideoResult r =
        ReplaceVideoFile(doc->FindSection(u"Tracks"), doc->FindSection(u"Slide1"), u"/m/OLD.avi", u"n.mp4", true);
    EXPECT_FALSE(r.Changed);
    EXPECT_FALSE(r.ClipChanged);
    EXPECT_EQ(VideoClipsText(doc.Get()), before);
  }
}

// --- Clip sync and purge ----------------------------------------------------------------

struct TSyncCase {
  const char* Name;
  std::string Text;
  bool SyncChanged;
  bool PurgeDeleted;
  // Per surviving clip after sync then purge: ClipGUID, MasterID, StartSlideIdx.
  std::vector<std::vector<core::UString>> Clips;
};

TEST(VideoClips, SyncAndPurgeEdgeCases) {
  // In the first case {NONE} names no video, so the first one met, {V2} in the frame of the second
  // slide, becomes master and the start slide is 2 - 1 = 1. Where a clip has no StartSlideIdx it
  // reads as 0, so a valid master on the first slide is no change, although the key is then
  // written.
  const TSyncCase cases[] = {
      {"no master: the first video met becomes it",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{NONE}")) +
           NumberedSlideText(1, VideoClipsBlock("I", "Image", "")) +
           NumberedSlideText(2,
                             VideoClipsBlock("F", "Frame", "", Video("{V2}", "{A}")) + Video("{V3}", "{A}")) +
           NumberedSlideText(3, Video("{V4}", "{A}")),
       true,
       false,
       {{u"{A}", u"{V2}", u"1"}}},
      {"Master = 1 wins over the first video",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{V1}") + VideoClipsKey("StartSlideIdx", "0")) +
           NumberedSlideText(1, Video("{V1}", "{A}")) +
           NumberedSlideText(2, Video("{V2}", "{A}", VideoClipsKey("Master", "1"))),
       true,
       false,
       {{u"{A}", u"{V2}", u"1"}}},
      {"a valid master stays; an equal start slide is no change",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{V2}") + VideoClipsKey("StartSlideIdx", "1")) +
           NumberedSlideText(1, Video("{V1}", "{A}")) + NumberedSlideText(2, Video("{V2}", "{A}")),
       false,
       false,
       {{u"{A}", u"{V2}", u"1"}}},
      {"a stale start slide is a change",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{V2}") + VideoClipsKey("StartSlideIdx", "7")) +
           NumberedSlideText(1, Video("{V1}", "{A}")) + NumberedSlideText(2, Video("{V2}", "{A}")),
       true,
       false,
       {{u"{A}", u"{V2}", u"1"}}},
      {"a MasterID of another clip gives way to the first referring video",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{VB}")) +
           Clip("{B}", VideoClipsKey("MasterID", "{VB}")) + NumberedSlideText(1, Video("{VB}", "{B}")) +
           NumberedSlideText(2, Video("{VA}", "{A}")),
       true,
       false,
       {{u"{A}", u"{VA}", u"1"}, {u"{B}", u"{VB}", u"0"}}},
      {"a stale MasterID without referring video is kept, then purged",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{VB}")) +
           Clip("{B}", VideoClipsKey("MasterID", "{VB}")) + NumberedSlideText(1, Video("{VB}", "{B}")),
       false,
       true,
       {{u"{B}", u"{VB}", u"0"}}},
      {"an empty ClipGUID is always purged",
       "[Tracks]\r\n" + Clip("", VideoClipsKey("MasterID", "{V1}")) +
           Clip("{A}", VideoClipsKey("MasterID", "{V1}")) + NumberedSlideText(1, Video("{V1}", "")),
       false,
       true,
       {}},
      {"videos in keyframe blocks do not count",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{V1}")) +
           NumberedSlideText(1, VideoClipsBlock("K", "KeyPoint", "", Video("{V1}", "{A}"))),
       false,
       true,
       {}},
      {"the clip GUID is matched exactly by the stores",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{V1}")) +
           NumberedSlideText(1, Video("{V1}", "{a}")),
       false,
       true,
       {}},
      {"no slides: nothing placed, everything purged",
       "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{V1}") + VideoClipsKey("StartSlideIdx", "3")),
       false,
       true,
       {}},
      {"no Tracks", NumberedSlideText(1, Video("{V1}", "{A}")), false, false, {}},
      {"key names compare without case (a long s folds to s)",
       "[Tracks]\r\n" + Clip("{A}") +
           NumberedSlideText(
               1, VideoClipsBlock("V", "Video",
                                  VideoClipsKey("guid", "{V1}") + VideoClipsKey("CLIPGUID", "{A}")) +
                      VideoClipsBlock("W", "Video",
                                      VideoClipsKey("Guid", "{V2}") + VideoClipsKey("clipGuid", "{A}") +
                                          VideoClipsKey("MA\xC5\xBFTER", "1"))),
       true,
       false,
       {{u"{A}", u"{V2}", u"0"}}},
      {"key names are read as the lookups read them (a two-byte form of G)",
       "[Tracks]\r\n" + Clip("{A}") +
           NumberedSlideText(
               1, VideoClipsBlock("V", "Video",
                                  VideoClipsKey("\xC1\x87UID", "{V1}") + VideoClipsKey("ClipGUID", "{A}"))),
       true,
       false,
       {{u"{A}", u"{V1}", u"0"}}},
  };
  for (const TSyncCase& c : cases) {
    auto doc = LoadText(c.Text);
    TDocumentSectionGetter getter(doc.Get());
    // The calls share one document and their order matters: purge reads the MasterIDs as sync has
    // left them.
    EXPECT_EQ(SyncVideoClips(getter), c.SyncChanged) << c.Name;
    EXPECT_EQ(PurgeVideoClips(getter), c.PurgeDeleted) << c.Name;
    // This one stops the test on failure, because the loop below pairs clips with expectations by
    // position.
    ASSERT_EQ(ClipCount(doc.Get()), int(c.Clips.size())) << c.Name;
    for (size_t i = 0; i < c.Clips.size(); ++i) {
      ini::TIniObject* clip = ClipAt(doc.Get(), int(i));
      EXPECT_EQ((std::vector<core::UString>{Read(clip, u"ClipGUID"), Read(clip, u"MasterID"),
                                           Read(clip, u"StartSlideIdx")}),
                c.Clips[i])
          << c.Name << " clip " << i;
    }
  }
}

TEST(VideoClips, BlockTypesFoldAsUnicodeDoes) {
  // A block's type is a video, a keyframe block or neither as the full
  // Unicode case folding of Python's str.casefold() has it; plain ASCII and
  // other text take different roads to that answer.
  enum TKind { kVideo, kKeyFrame, kOther };
  // Case folding maps letters to their folded form but does not bring look-alikes together. That
  // is why the Kelvin sign counts as a k while the fullwidth V stays a letter of its own.
  const struct {
    const char* Type;
    TKind Kind;
  } cases[] = {
      {"Video", kVideo},
      {"VIDEO", kVideo},
      {"vIdEo", kVideo},
      {"Vid\xC3\xA9o", kOther},            // an accented e
      {"VId\xC3\x89O", kOther},
      {"V\xC4\xB1" "deo", kOther},         // a dotless i
      {"\xEF\xBC\xB6ideo", kOther},        // a fullwidth V
      {"Videos", kOther},
      {"Vide", kOther},
      {"VideoClip", kOther},
      {"KeyPoint", kKeyFrame},
      {"KEYPOINT", kKeyFrame},
      {"\xE2\x84\xAA" "eyPoint", kKeyFrame},  // the Kelvin sign folds to k
      {"\xE2\x84\xAA" "EYPOINT", kKeyFrame},
      {"KeyPo\xC4\xB1nt", kOther},
      {"Ke\xC3\xBFPoint", kOther},
      {"KeyPoints", kOther},
      {"Frame", kOther},
  };
  for (const auto& c : cases) {
    // The block holds a video of its own: a keyframe block hides both, any
    // other block only itself.
    const std::string text =
        "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{GONE}")) +
        NumberedSlideText(
            1,
            VideoClipsBlock("B", c.Type, VideoClipsKey("GUID", "{OUTER}") + VideoClipsKey("ClipGUID", "{A}"),
                            Video("{INNER}", "{A}")));
    auto doc = LoadText(text);
    TDocumentSectionGetter getter(doc.Get());
    EXPECT_EQ(SyncVideoClips(getter), c.Kind != kKeyFrame) << c.Type;
    // The clip starts with a master that does not exist, so sync takes the first video it can see.
    // A block is visited before its contents: {OUTER} wins if the block is itself a video, {INNER}
    // if it is an ordinary block, and behind a keyframe block neither is seen, so {GONE} stays.
    const char16_t* master = c.Kind == kVideo ? u"{OUTER}" : c.Kind == kKeyFrame ? u"{GONE}" : u"{INNER}";
    EXPECT_EQ(Read(ClipAt(doc.Get(), 0), u"MasterID"), master) << c.Type;
    ini::TIniSection* slide = doc->FindSection(u"Slide1");
    MuteVideoObjects(slide);
    // The first object of the slide is the container, and the first object of that is the block
    // under test.
    const ini::TIniObject* block = slide->GetFirstObject()->GetFirstObject();
    EXPECT_EQ(Read(block, u"Mute"), c.Kind == kVideo ? u"1" : u"<none>") << c.Type;
    // The inner video is muted in a video block just as in an ordinary one, so muting has to go on
    // into the contents of videos.
    EXPECT_EQ(Read(block->GetFirstObject(), u"Mute"), c.Kind == kKeyFrame ? u"<none>" : u"1") << c.Type;
  }
}

TEST(VideoClips, PurgeLooksOnlyAtMasterID) {
  // The master was deleted; another video still plays the clip. Purge alone
  // drops the clip, sync first moves the master.
  const std::string text = "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{GONE}")) +
                           NumberedSlideText(1, Video("{V1}", "{A}"));
  // Each order of calls gets its own load of the text, because a purge deletes from the document
  // it is given.
  auto alone = LoadText(text);
  TDocumentSectionGetter a(alone.Get());
  EXPECT_TRUE(PurgeVideoClips(a));
  EXPECT_EQ(ClipCount(alone.Get()), 0);
  auto synced = LoadText(text);
  TDocumentSectionGetter s(synced.Get());
  EXPECT_TRUE(SyncVideoClips(s));
  EXPECT_FALSE(PurgeVideoClips(s));
  EXPECT_EQ(Read(ClipAt(synced.Get(), 0), u"MasterID"), u"{V1}");
}

// --- An independent model of sync and purge ---------------------------------------------

// Sync then purge written again from their description with plain recursive
// walks and std::map, no hashes; the first clip and the first video of a key
// are the ones found, as in the store.
class TReferenceClips {
 public:
  explicit TReferenceClips(ini::TIniFile* Doc) : Doc_(Doc) {}

  // The master is chosen in three steps: a video marked Master=1, else the present MasterID if its
  // video refers to this clip, else the first video that refers to it. The start slide follows
  // from whichever was found.
  bool Sync() {
    Collect();
    bool changed = false;
    for (Entry& e : Clips_) {
      int master = -1;
      if (!e.Master.empty()) {
        // This counts as a change even when MasterID already holds the same GUID.
        e.Clip->WriteValueString(u"MasterID", e.Master);
        master = FindObject(e.Master);
        changed = true;
      } else {
        master = FindObject(e.Clip->ReadValueString(u"MasterID", u""));
        // A MasterID may name an existing video that plays another clip. Such a master is dropped
        // here, so that the first referring video can take its place.
        if (master >= 0 && Objects_[master].Video->ReadValueString(u"ClipGUID", u"") !=
                               e.Clip->ReadValueString(u"ClipGUID", u""))
          master = -1;
        if (master < 0 && !e.First.empty()) {
          e.Clip->WriteValueString(u"MasterID", e.First);
          master = FindObject(e.First);
          changed = true;
        }
      }
      // Without a master there is no slide to record, so MasterID and StartSlideIdx both stay as
      // they were, however stale.
      if (master < 0) continue;
      const int slide = Objects_[master].Slide;
      // The old value has to be compared before the next line overwrites it. A missing key reads
      // as 0 and is therefore no change for a master on the first slide.
      if (ini::GetInteger(e.Clip->FindValue(u"StartSlideIdx"), 0) != slide) changed = true;
      e.Clip->WriteValueString(u"StartSlideIdx", Decimal(slide));
    }
    return changed;
  }

  bool Purge() {
    Collect();
    bool deleted = false;
    for (Entry& e : Clips_) {
      const core::UString guid = e.Clip->ReadValueString(u"ClipGUID", u"");
      const int master = FindObject(e.Clip->ReadValueString(u"MasterID", u""));
      // A clip stays only if its GUID is not empty, its MasterID names a video that was collected,
      // and that video refers back to exactly this GUID. An empty GUID fails even when the video's
      // reference is empty as well.
      if (master >= 0 && !guid.empty() && Objects_[master].Video->ReadValueString(u"ClipGUID", u"") == guid) continue;
      // The index is asked for at the moment of deletion, because each clip deleted before has
      // moved the later ones down by one.
      e.Clip->Parent()->Delete(e.Clip->Index());
      deleted = true;
    }
    return deleted;
  }

 private:
  // First is the GUID of the first video that refers to the clip, Master that of the first one
  // marked with Master=1. Empty means that none has been found.
  struct Entry {
    ini::TIniObject* Clip;
    core::UString First, Master;
  };
  // Slide counts from 0, ready to be written as StartSlideIdx.
  struct Object {
    ini::TIniObject* Video;
    int Slide;
  };

  static core::UString Decimal(int N) {
    const std::string s = std::to_string(N);
    return core::UString(s.begin(), s.end());
  }
  // Types are compared without case, unlike GUIDs, which the maps below look up exactly: "video"
  // is a video, but {a} is not {A}.
  static bool Is(const ini::TIniObject* O, const char16_t* Type) { return core::SameText(O->GetValue(), Type); }

  void Collect() {
    Clips_.clear();
    ClipByGuid_.clear();
    Objects_.clear();
    ObjectByGuid_.clear();
    ini::TIniSection* tracks = Doc_->FindSection(u"Tracks");
    if (tracks)
      for (ini::TIniObject* o = tracks->GetFirstObject(); o; o = tracks->GetNextObject(o))
        if (Is(o, u"VideoClip")) {
          // insert leaves an existing key alone, so a repeated GUID keeps leading to its first
          // clip, and later clips of that GUID get no First or Master. It has to run before
          // push_back, while the size is still the position of the new entry.
          ClipByGuid_.insert({o->ReadValueString(u"ClipGUID", u""), int(Clips_.size())});
          Clips_.push_back({o, {}, {}});
        }
    // With no clips there is nothing to place or purge, so the slides are not read.
    if (Clips_.empty()) return;
    // Slides are numbered without gaps: the first missing number ends the walk, and later sections
    // are ignored.
    for (int n = 1;; ++n) {
      ini::TIniSection* slide = Doc_->FindSection(u"Slide" + Decimal(n));
      if (!slide) break;
      Walk(slide, n - 1);
    }
  }

  // Visits each block before its contents and the contents before the next sibling. This order
  // settles which video is the first of a clip and which one owns a repeated GUID.
  void Walk(ini::TIniList* List, int Slide) {
    for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
      // Skipping the keyframe block here also skips everything nested in it.
      if (Is(o, u"KeyPoint")) continue;
      if (Is(o, u"Video")) {
        const core::UString guid = o->ReadValueString(u"GUID", u"");
        const auto clip = ClipByGuid_.find(o->ReadValueString(u"ClipGUID", u""));
        if (clip != ClipByGuid_.end()) {
          Entry& e = Clips_[clip->second];
          // A video without a GUID cannot settle either field: the field stays empty, and the next
          // fitting video gets its turn.
          if (e.Master.empty() && o->ReadValueString(u"Master", u"") == u"1") e.Master = guid;
          if (e.First.empty()) e.First = guid;
        }
        // Videos are recorded whether or not their clip is known, since a MasterID may point to
        // any of them. One without a GUID is entered under the empty text, where a clip without a
        // MasterID will find it.
        ObjectByGuid_.insert({guid, int(Objects_.size())});
        Objects_.push_back({o, Slide});
      }
      Walk(o, Slide);
    }
  }

  int FindObject(const core::UString& Guid) const {
    const auto it = ObjectByGuid_.find(Guid);
    return it == ObjectByGuid_.end() ? -1 : it->second;
  }

  ini::TIniFile* Doc_;
  std::vector<Entry> Clips_;
  std::map<core::UString, int> ClipByGuid_;
  std::vector<Object> Objects_;
  std::map<core::UString, int> ObjectByGuid_;
};

// A random project of clips and slides: GUIDs drawn from small pools so that
// clips share GUIDs, videos share GUIDs, MasterIDs go stale or are missing.
std::string RandomProject(std::mt19937& Random) {
  // Gives 0 to N - 1, so "pick(8) != 0" holds seven times in eight.
  auto pick = [&](int N) { return int(Random() % unsigned(N)); };
  // The pool includes a GUID that differs from another only in case and an empty one, since both
  // are easily mistaken for a match.
  const char* clipGuids[] = {"{C0}", "{C1}", "{C2}", "{C3}", "{c0}", ""};
  auto videoGuid = [&] { return "{V" + std::to_string(pick(12)) + "}"; };
  std::string text = "[Main]\r\nx=1\r\n";
  if (pick(10) != 0) {
    text += "[Tracks]\r\n";
    for (int i = 0, n = pick(6); i < n; ++i) {
      std::string keys;
      if (pick(8) != 0) keys += VideoClipsKey("ClipGUID", clipGuids[pick(6)]);
      if (pick(3) != 0) keys += VideoClipsKey("MasterID", pick(6) == 0 ? "{STALE}" : videoGuid());
      if (pick(2) != 0) keys += VideoClipsKey("StartSlideIdx", std::to_string(pick(5)));
      // One block in ten is an image with the keys of a clip, which neither side may treat as a
      // clip.
      text += VideoClipsBlock("Clip" + std::to_string(i), pick(10) == 0 ? "Image" : "VideoClip", keys);
    }
  }
  // A std::function, because the lambda has to call itself by name. Keyframe blocks and frames at
  // depth 3 are left empty, which ends the recursion.
  std::function<std::string(int)> objects = [&](int Depth) {
    std::string out;
    for (int i = 0, n = pick(4); i < n; ++i) {
      // Kinds 0 to 2 are videos, the last of them with its type in lower case; 3 is a keyframe
      // block, and 4 and 5 are frames.
      const int kind = pick(6);
      if (kind <= 2) {
        std::string keys;
        if (pick(6) != 0) keys += VideoClipsKey("GUID", videoGuid());
        if (pick(6) != 0) keys += VideoClipsKey("ClipGUID", clipGuids[pick(6)]);
        if (pick(3) == 0) keys += VideoClipsKey("Master", pick(2) ? "1" : "0");
        out += VideoClipsBlock("V" + std::to_string(i), kind == 2 ? "video" : "Video", keys);
      } else if (kind == 3) {
        out += VideoClipsBlock("K" + std::to_string(i), "KeyPoint", "", Depth < 3 ? objects(Depth + 1) : "");
      } else {
        out += VideoClipsBlock("F" + std::to_string(i), "Frame", "", Depth < 3 ? objects(Depth + 1) : "");
      }
    }
    return out;
  };
  const int slides = pick(6);
  for (int n = 1; n <= slides; ++n) text += NumberedSlideText(n, objects(0));
  // With three slides this adds "[Slide5]" while "[Slide4]" stays missing, so its videos must have
  // no influence.
  if (pick(4) == 0) text += NumberedSlideText(slides + 2, objects(0));  // beyond a gap: never read
  return text;
}

TEST(VideoClips, SyncAndPurgeMatchAnIndependentModel) {
  // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a failing
  // round can be repeated.
  std::mt19937 random(20261218);
  int syncChanges = 0, purges = 0, survivors = 0;
  for (int round = 0; round < 1000; ++round) {
    const std::string text = RandomProject(random);
    auto ours = LoadText(text);
    auto theirs = LoadText(text);
    TDocumentSectionGetter getter(ours.Get());
    TReferenceClips reference(theirs.Get());
    const bool changed = SyncVideoClips(getter);
    ASSERT_EQ(changed, reference.Sync()) << text;
    // The whole text is compared after sync and again after purge, which shows in which of the two
    // steps the documents part. Stopping at the first difference matters, as later results would
    // only follow from it.
    ASSERT_EQ(VideoClipsText(ours.Get()), VideoClipsText(theirs.Get())) << text;
    const bool deleted = PurgeVideoClips(getter);
    ASSERT_EQ(deleted, reference.Purge()) << text;
    ASSERT_EQ(VideoClipsText(ours.Get()), VideoClipsText(theirs.Get())) << text;
    syncChanges += changed;
    purges += deleted;
    survivors += ClipCount(ours.Get());
  }
  // The draw covers every outcome.
  EXPECT_GT(syncChanges, 100);
  EXPECT_GT(purges, 100);
  EXPECT_GT(survivors, 100);
}

TEST(VideoClips, ManyPurgedClipsAmongKeptOnes) {
  // Enough purged clips for the purge to rebuild "Tracks": the kept clips,
  // keys and text lines stay in their order, as deleting one by one leaves them.
  std::mt19937 random(77);
  for (int round = 0; round < 20; ++round) {
    std::string tracks = "[Tracks]\r\nkey=1\r\n; a note\r\n";
    std::string videos;
    for (int i = 0; i < 200; ++i) {
      const std::string guid = "{C" + std::to_string(i) + "}";
      // About a third of the 200 clips have a master that exists; the others name {GONE} and have
      // to go. Kept and purged clips are thus mixed, with blank lines strewn between them.
      const bool kept = random() % 3 == 0;
      tracks += Clip(guid, VideoClipsKey("MasterID", kept ? "{V" + std::to_string(i) + "}" : "{GONE}"));
      if (kept) videos += Video("{V" + std::to_string(i) + "}", guid);
      if (random() % 10 == 0) tracks += "\r\n";
    }
    const std::string text = tracks + NumberedSlideText(1, videos);
    auto ours = LoadText(text);
    auto theirs = LoadText(text);
    TDocumentSectionGetter getter(ours.Get());
    // There is no sync first, so the clips are judged by the MasterIDs just as they were written.
    ASSERT_EQ(PurgeVideoClips(getter), TReferenceClips(theirs.Get()).Purge());
    ASSERT_EQ(VideoClipsText(ours.Get()), VideoClipsText(theirs.Get()));
    // The rebuilt list answers lookups and takes new keys where a loaded one would.
    ours->FindSection(u"Tracks")->WriteValueString(u"added", u"2");
    theirs->FindSection(u"Tracks")->WriteValueString(u"added", u"2");
    ASSERT_EQ(VideoClipsText(ours.Get()), VideoClipsText(theirs.Get()));
    EXPECT_EQ(ours->ReadString(u"Tracks", u"key", u""), u"1");
  }
}

TEST(VideoClips, GuidIndexKeepsTheFirstEntryOfEachText) {
  // Against std::map: texts that repeat, differ only in their last byte or in
  // case, the empty text and long ones, with lookups between the entries so
  // that the table is sized again while texts wait to be hashed in.
  std::mt19937 random(7701);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> texts;  // the index borrows them: they stay put
    const int count = 1 + int(random() % 3000);
    texts.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      // Results 4 and 5 both fall to the default, so about a third of the texts are practically
      // unique and make the table grow. The long texts of case 3 end in one of four letters, so
      // those of equal length differ in their last byte at most.
      switch (random() % 6) {
        case 0: texts.push_back(""); break;
        case 1: texts.push_back("{G" + std::to_string(random() % 40) + "}"); break;
        case 2: texts.push_back("{g" + std::to_string(random() % 40) + "}"); break;
        case 3: texts.push_back(std::string(100 + random() % 200, 'x') + char('a' + random() % 4)); break;
        default: texts.push_back("{" + std::to_string(random()) + "-0000-4000-A000-000000000000}"); break;
      }
    }
    TGuidEntryIndex index;
    std::map<std::string, int32_t> first;
    auto check = [&](const std::string& VideoClipsText) {
      const auto it = first.find(VideoClipsText);
      ASSERT_EQ(index.Find(VideoClipsText), it == first.end() ? -1 : it->second) << VideoClipsText;
    };
    for (int i = 0; i < count; ++i) {
      // Both containers ignore a text they already have: if {G7} is entered at 3 and again at 90,
      // each must go on answering 3.
      index.EnterFirst(texts[size_t(i)], i);
      first.emplace(texts[size_t(i)], i);
      // The text is drawn from the whole list, including those not entered yet, so answers of -1
      // are tested in a half-filled table too.
      if (random() % 64 == 0) check(texts[random() % texts.size()]);
    }
    for (const std::string& text : texts) check(text);
    // The numbers drawn above end at 39, so {G40} lies just outside them. The others are cut short
    // or run on past a text that may be present, so matching only a part would show.
    for (const char* absent : {"{G40}", "{G1", "G1}", "{g1}x", "y"}) check(absent);
    index.Clear();
    // The first text was certainly entered, so -1 shows that Clear forgets it.
    EXPECT_EQ(index.Find(texts[0]), -1);
  }
  // An index that was never filled has to answer too, even for the empty text.
  TGuidEntryIndex empty;
  EXPECT_EQ(empty.Find(""), -1);
  EXPECT_EQ(empty.Find("{A}"), -1);
}

// --- Bad input ------------------------------------------------------------------------

TEST(VideoClips, StoreGrowthIsBounded) {
  // Capacity starts at 128 and doubles. Twice 1 << 30 would not fit in 32 bits, so it stops at
  // INT32_MAX, and a store already at that size gets 0, meaning that it cannot grow.
  const struct {
    int32_t Capacity, Next;
  } cases[] = {{0, 128},         {-5, 128},         {128, 256},       {1 << 29, 1 << 30},
               {1 << 30, INT32_MAX}, {0x7FFFFFF0, INT32_MAX}, {INT32_MAX, 0}};
  for (const auto& c : cases) EXPECT_EQ(NextStoreCapacity(c.Capacity), c.Next) << c.Capacity;
  std::vector<int> entries;
  int32_t capacity = INT32_MAX;
  EXPECT_TRUE(MakeStoreRoom(entries, capacity));  // room left: no growth asked
  // The capacity is updated through the reference: a store with no room goes from 0 to 128.
  capacity = 0;
  EXPECT_TRUE(MakeStoreRoom(entries, capacity));
  EXPECT_EQ(capacity, 128);
}

TEST(VideoClips, ManyVideosOfOneClip) {
  // The videos lie directly in the slide section, without a container around them, and must be
  // found there as well.
  std::string text = "[Tracks]\r\n" + Clip("{A}", VideoClipsKey("MasterID", "{GONE}")) + "[Slide1]\r\n";
  for (int i = 0; i < 100000; ++i) text += Video("{V" + std::to_string(i) + "}", "{A}");
  auto doc = LoadText(text);
  TDocumentSectionGetter getter(doc.Get());
  TClipStore clips;
  TObjectStore objects;
  CollectVideoClips(getter, clips);
  CollectSlideVideoObjects(getter, clips, objects);
  EXPECT_EQ(objects.Count(), 100000);
  // Doubling from 128 reaches 131072 for 100000 videos. Staying below twice the count shows that
  // room grows with need and does not run ahead of it.
  EXPECT_LE(objects.Capacity, 2 * 100000);
  EXPECT_EQ(clips.Entries[0].FirstVideoGUID.View(), "{V0}");
  EXPECT_TRUE(SyncVideoClips(getter));
  EXPECT_FALSE(PurgeVideoClips(getter));
  EXPECT_EQ(Read(ClipAt(doc.Get(), 0), u"MasterID"), u"{V0}");
  EXPECT_EQ(Read(ClipAt(doc.Get(), 0), u"StartSlideIdx"), u"0");
}

TEST(VideoClips, ManyClipsOfOneGuidAndAHugeGuid) {
  // A GUID of 1048576 characters, to show that length sets no limit on collecting or matching.
  const std::string huge(1 << 20, 'G');
  std::string text = "[Tracks]\r\n";
  for (int i = 0; i < 10000; ++i) text += Clip("{SAME}", VideoClipsKey("MasterID", "{V1}"));
  text += Clip(huge, VideoClipsKey("MasterID", "{V2}"));
  text += NumberedSlideText(
      1, Video("{V1}", "{SAME}") + Video("{V2}", huge) + Video("{V3}", huge, VideoClipsKey("Master", "1")));
  auto doc = LoadText(text);
  TDocumentSectionGetter getter(doc.Get());
  TClipStore clips;
  TObjectStore objects;
  CollectVideoClips(getter, clips);
  CollectSlideVideoObjects(getter, clips, objects);
  EXPECT_EQ(clips.Count(), 10001);
  // Doubling from 128 gives 16384 for 10001 clips, well within the bound of 20002.
  EXPECT_LE(clips.Capacity, 2 * 10001);
  EXPECT_EQ(clips.Hash.Used, 2);  // one hash entry per distinct GUID
  EXPECT_EQ(clips.Entries[0].FirstVideoGUID.View(), "{V1}");
  EXPECT_TRUE(clips.Entries[1].FirstVideoGUID.IsEmpty());  // videos count for the first clip of a GUID
  // The clip with the huge GUID comes after the 10000 others, at position 10000. {V2} refers to it
  // first, but {V3} is marked as master.
  EXPECT_EQ(clips.Entries[10000].MasterVideoGUID.View(), "{V3}");
  EXPECT_TRUE(SyncVideoClips(getter));
  // Every clip of the shared GUID names a video of its GUID: all stay.
  EXPECT_FALSE(PurgeVideoClips(getter));
  EXPECT_EQ(ClipCount(doc.Get()), 10001);
  EXPECT_EQ(Read(ClipAt(doc.Get(), 10000), u"MasterID"), u"{V3}");
  // With every master gone, all of them go, in one call.
  auto lone = LoadText("[Tracks]\r\n" + [] {
    std::string clipsText;
    for (int i = 0; i < 10000; ++i) clipsText += Clip("{SAME}");
    return clipsText;
  }());
  TDocumentSectionGetter loneGetter(lone.Get());
  EXPECT_FALSE(SyncVideoClips(loneGetter));
  EXPECT_TRUE(PurgeVideoClips(loneGetter));
  EXPECT_EQ(ClipCount(lone.Get()), 0);
}

}  // namespace
}  // namespace project
