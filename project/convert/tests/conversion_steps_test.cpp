// The main conversion's preamble and steps on small documents: the show size
// of full-screen projects, which steps each revision runs, sound comments,
// the synchronisation keys, dialogs and their digest.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/log.h"
#include "core/md5.h"
#include "platform/window/monitors.h"
#include "project/convert/conversion_steps.h"
#include "project/convert/older_version_steps.h"
#include "project/convert/tests/convert_test_support.h"
#include "tests/support/test_paths.h"

namespace project {
namespace {

using namespace convert_tests;

// The converter comes back loaded but with no step run, so a test can call a single step on its
// Document. Use Converted for the whole chain.
core::TRef<TXylConverter1> ConverterOf(const std::string& Text) {
  auto converter = core::New<TXylConverter1>();
  converter->Document = core::New<ini::TIniFile>();
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this function
  // has one to return. After a failed load the test goes on with whatever the document then holds.
  EXPECT_TRUE(converter->Document->LoadFromBytes(core::TByteString::FromString(Text)));
  converter->FileName = u"/nowhere/show.xyl";
  converter->ButtonsPath = u"/nowhere/Buttons/";
  converter->ModsPath = Wide(test_support::TestDataDir() + "/convert/Mods/");
  return converter;
}

// ConvertProject changes the converter's own Document in place, so callers read the result from
// there and not from an output stream.
core::TRef<TXylConverter1> Converted(const std::string& Text) {
  core::TRef<TXylConverter1> converter = ConverterOf(Text);
  ConvertProject(converter.Get());
  return converter;
}

// The float32 arithmetic of the fit, by Python (round() takes halves to the
// even neighbour).
std::string PythonFit(int32_t W, int32_t H, const std::string& Ratio) {
  // f() packs a number into four bytes and back, which rounds it to float32. It wraps each
  // operation, since Python would otherwise carry doubles and could land on the other side of a
  // half. A ratio below W/H keeps the height and computes the width, any other keeps the width:
  // 1920x1080 at 1.5 is below 1.778, so 1080 * 1.5 gives 1620 by 1080.
  const std::string script =
      "import struct\n"
      "f = lambda x: struct.unpack('f', struct.pack('f', x))[0]\n"
      "w, h, r = f(" + std::to_string(W) + "), f(" + std::to_string(H) + "), f(" + Ratio + ")\n"
      "print('%d %d' % ((round(f(h * r)), int(h)) if r < f(w / h) else (int(w), round(f(w / r)))))\n";
  // The script stands between double quotes in the shell command, so it may itself use only single
  // quotes.
  return Shell("python3 -c \"" + script + "\"");
}

TEST(ConversionSteps, FitRatioIntoSizeIsSinglePrecisionWithHalvesToEven) {
  struct TCase {
    int32_t W, H;
    const char* Ratio;
  };
  // 3x2 at 1.25 is the tie: 2 * 1.25 = 2.5 goes to the even 2, where rounding halves up would give
  // 3. 1000x1000 at 1.0 sits exactly on the boundary between the two branches, and 2.35 and 0.5
  // lie clearly on either side of it.
  for (const TCase& c : {TCase{1920, 1080, "1.5"}, TCase{1920, 1080, "1.333333"}, TCase{1280, 1024, "1.777778"},
                         TCase{1000, 1000, "1.0"}, TCase{1366, 768, "2.35"}, TCase{800, 600, "0.5"},
                         TCase{3, 2, "1.25"}, TCase{5, 2, "2.0"}, TCase{2560, 1440, "1.7777778"}}) {
    // The ratio is kept as text so that C++ and Python start from the same digits.
    const TShowSize fit = FitRatioIntoSize({c.W, c.H}, std::stof(c.Ratio));
    EXPECT_EQ(std::to_string(fit.Width) + " " + std::to_string(fit.Height), PythonFit(c.W, c.H, c.Ratio))
        << c.W << "x" << c.H << " " << c.Ratio;
  }
  // One result is fixed by hand as well, so the rule does not rest on the Python script alone.
  const TShowSize show = FitRatioIntoSize({1920, 1080}, 1.5f);
  EXPECT_EQ(show.Width, 1620);
  EXPECT_EQ(show.Height, 1080);
  // No ratio to fit, or no screen: the screen as it is.
  for (float bad : {0.0f, -1.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // NaN compares false with everything and infinity is above zero, so a plain test for a ratio
    // of zero or less would let both through to the rounding.
    const TShowSize s = FitRatioIntoSize({1920, 1080}, bad);
    EXPECT_EQ(s.Width, 1920);
    EXPECT_EQ(s.Height, 1080);
  }
  // A height of zero would make W/H a division by zero, so the size has to come back before the
  // ratio is compared.
  const TShowSize none = FitRatioIntoSize({1920, 0}, 1.5f);
  EXPECT_EQ(none.Width, 1920);
  EXPECT_EQ(none.Height, 0);
}

// The screen comes from two process-wide settings, the virtual monitors and the size query. Each
// part sets both to a known state first, because a value left from an earlier test would change
// the expected sizes.
TEST(ConversionSteps, AFullScreenProjectFollowsTheConvertingScreen) {
  const std::string text = "[main]\nMinorVersion=12\nopt_scr_full=1\nopt_scr_ratio=1.5\n";
  platform::SetVirtualMonitors({});
  SetScreenSizeQuery(nullptr);
  EXPECT_EQ(PrimaryScreenSize().Width, 1920);
  EXPECT_EQ(PrimaryScreenSize().Height, 1080);
  core::TRef<TXylConverter1> c = Converted(text);
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_width"), "1620");
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_height"), "1080");
  // The ratio is used up by the fit: once width and height are written the key is gone.
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_ratio"), "<none>");
  EXPECT_EQ(Key(c->Document.Get(), "main:MinorVersion"), "33");
  // Display 0 of the window layer is the primary screen.
  platform::SetVirtualMonitors({{{0, 0, 1280, 1024}, 60}, {{1280, 0, 3200, 1080}, 60}});
  c = Converted(text);
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_width"), "1280");
  // 1280/1024 is 1.25, below the ratio of 1.5, so the width stays and the height is 1280 / 1.5 =
  // 853.3, rounded to 853. The wider second monitor plays no part.
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_height"), "853");
  platform::SetVirtualMonitors({});
  SetScreenSizeQuery([] { return TShowSize{1024, 768}; });
  c = Converted(text);
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_width"), "1024");
  // An installed query decides instead of the monitors: 1024 / 1.5 = 682.7, rounded to 683.
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_height"), "683");
  // The query outlives the test, so it is taken out again.
  SetScreenSizeQuery(nullptr);
  // A windowed project keeps its own size.
  c = Converted("[main]\nMinorVersion=12\nopt_scr_width=640\nopt_scr_height=480\nopt_scr_ratio=1.5\n");
  // Without opt_scr_full the ratio must not be applied; a fit would have made the height 427.
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_width"), "640");
  EXPECT_EQ(Key(c->Document.Get(), "main:opt_scr_height"), "480");
}

// Which steps a revision runs, seen by keys that single steps remove.
TEST(ConversionSteps, EachRevisionRunsTheStepsAboveIt) {
  // The section header has to come last: the keys before it continue the "[main]" that each case
  // puts in front.
  const std::string keys =
      "opt_scr_acceleration=1\nopt_scr_noexclusive=1\nopt_scr_unsharpthreshold=3\ncomment_blur=1\n"
      "[dialog_startup]\nx=1\n";
  struct TCase {
    int32_t Revision;
    const char* Acceleration;  // gone in step 18
    const char* Unsharp;       // step 22
    const char* NoExclusive;   // step 26
    const char* Startup;       // step 32: the section goes
    const char* LodBias;       // step 17
  };
  // A step runs for revisions below its own number, so each key is lost up to the revision before
  // its step and kept from that number on. Revision 17 still loses the acceleration key to step
  // 18, revision 18 keeps it. Revision 20 lies between two of the watched steps.
  for (const TCase& c : {TCase{16, "<none>", "<none>", "<none>", "<none>", "0.5"},
                         TCase{17, "<none>", "<none>", "<none>", "<none>", "<none>"},
                         TCase{18, "1", "<none>", "<none>", "<none>", "<none>"},
                         TCase{20, "1", "<none>", "<none>", "<none>", "<none>"},
                         TCase{22, "1", "3", "<none>", "<none>", "<none>"},
                         TCase{26, "1", "3", "1", "<none>", "<none>"},
                         TCase{32, "1", "3", "1", "1", "<none>"}, TCase{33, "1", "3", "1", "1", "<none>"}}) {
    core::TRef<TXylConverter1> conv = Converted("[main]\nMinorVersion=" + std::to_string(c.Revision) + "\n" + keys);
    ini::TIniFile* d = conv->Document.Get();
    SCOPED_TRACE(c.Revision);
    EXPECT_EQ(Key(d, "main:opt_scr_acceleration"), c.Acceleration);
    EXPECT_EQ(Key(d, "main:opt_scr_unsharpthreshold"), c.Unsharp);
    EXPECT_EQ(Key(d, "main:opt_scr_noexclusive"), c.NoExclusive);
    EXPECT_EQ(Key(d, "dialog_startup:x"), c.Startup);
    // This column works the other way round: the input has no such key, so its presence shows that
    // step 17 ran.
    EXPECT_EQ(Key(d, "main:Comment_LodBias"), c.LodBias);
    EXPECT_EQ(Key(d, "main:MinorVersion"), "33");
  }
}

TEST(ConversionSteps, RevisionThirtyTwoRunsOnlyTheLastStep) {
  const std::string text =
      "[main]\nMinorVersion=32\n[Slide1]\nobject Container:Root\nobject Text1:Text\nText=Hi\nend\n"
      "object Box1:Box\nColor=0,0,0\nAlpha=0\nend\nend\n[dialog_help]\nx=1\n";
  core::TRef<TXylConverter1> c = Converted(text);
  ini::TIniFile* d = c->Document.Get();
  // The input has no Rasterize key, so finding it shows that the last step ran and reached an
  // object nested inside the container.
  EXPECT_EQ(Key(d, "Slide1:Container:Text1:Rasterize"), "0");
  EXPECT_EQ(Key(d, "dialog_help:x"), "1");  // step 32 did not run
  // The value is the ButtonsPath that ConverterOf set, written even when a single step is left to
  // run.
  EXPECT_EQ(Key(d, "main:PathToButtons"), "/nowhere/Buttons/");
  EXPECT_EQ(Key(d, "main:MinorVersion"), "33");
}

TEST(ConversionSteps, SoundCommentsBecomeItemsOfTheCommentsTrack) {
  // Slide2 has a music object without a comment, so that item numbers and slide numbers drift
  // apart: the comment of Slide3 becomes Item2.
  const std::string slides =
      "[Slide1]\nobject Music:Music\nobject SoundComment:TSoundComment\nFileName=C:\\a.mp3\nDuration=700\n"
      "Volume=80\nVolumeParams=1;2\nend\nend\n"
      "[Slide2]\nobject Music:Music\nend\n"
      "[Slide3]\nLinkedAudio={OLD}\nobject Music:Music\nobject SoundComment:TSoundComment\nFileName=b.wav\n"
      "Duration=900\nStartTime=5\nPause=1\nFadeIn=10\nFadeOut=20\nend\nend\n";
  // Not fully played: each comment lasts its slide's synchronisation span;
  // the show has no "Music" object, so one is made for the track.
  auto conv = ConverterOf("[main]\nopt_synchpos1=4000\nopt_synchpos2=6500\nopt_synchpos3=10000\n" + slides);
  ConvertSoundComments(conv->Document.Get());
  ini::TIniFile* d = conv->Document.Get();
  EXPECT_EQ(Key(d, "main:Music:Comments:FileName"), "");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item1:FileName"), "C:\\a.mp3");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item1:Duration"), "4000");  // position 1 - position 0 (missing)
  EXPECT_EQ(Key(d, "main:Music:Comments:Item1:Volume"), "80");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item1:VolumeParams"), "1;2");
  // The first comment gives no StartTime and the second no Volume; the items carry the defaults 0
  // and 100 instead of lacking the keys.
  EXPECT_EQ(Key(d, "main:Music:Comments:Item1:StartTime"), "0");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:FileName"), "b.wav");
  // The span goes by the slide's number, not the item's: 10000 - 6500 for Slide3. Counting by
  // items would give 6500 - 4000 = 2500.
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:Duration"), "3500");  // position 3 - position 2
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:StartTime"), "5");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:Pause"), "1");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:FadeIn"), "10");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:FadeOut"), "20");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:Volume"), "100");
  EXPECT_EQ(Key(d, "Slide1:LinkedAudio"), Key(d, "main:Music:Comments:Item1:GUID"));
  // A link the slide already has is kept and the new GUID is appended to it.
  EXPECT_EQ(Key(d, "Slide3:LinkedAudio"), "{OLD}" + Key(d, "main:Music:Comments:Item2:GUID"));
  EXPECT_EQ(Key(d, "Slide2:LinkedAudio"), "<none>");
  // The music object leaves every slide, also Slide2, which had no comment to move.
  for (const char* s : {"Slide1", "Slide2", "Slide3"}) EXPECT_EQ(d->FindSection(Wide(s))->GetFirstObject(), nullptr);
  // Fully played: the comment's own duration, into the show's music object.
  conv = ConverterOf("[main]\nopt_fullyplaysound=1\nopt_synchpos1=4000\nobject Music:Music\nend\n" + slides);
  ConvertSoundComments(conv->Document.Get());
  d = conv->Document.Get();
  EXPECT_EQ(Key(d, "main:opt_fullyplaysound"), "<none>");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item1:Duration"), "700");
  EXPECT_EQ(Key(d, "main:Music:Comments:Item2:Duration"), "900");
  ini::TIniSection* main = d->FindSection(u"main");
  // The show's own music object is reused; a second one beside it would mean the track had been
  // put elsewhere.
  EXPECT_EQ(main->GetNextObject(main->GetFirstObject()), nullptr);
}

TEST(ConversionSteps, MusicItemsGatherIntoTheLastTrack) {
  // A stands before any track and B between the two, with its type in lower case, so the test
  // covers both the choice of the last track and a type match that ignores case.
  auto conv = ConverterOf(
      "[main]\nMinorVersion=18\nobject Music:Music\nobject A:TMusicItem\nFileName=a\nend\n"
      "object T1:TMusicTrack\nend\nobject B:tmusicitem\nFileName=b\nend\nobject T2:TMusicTrack\nend\nend\n");
  ConvertProject(conv.Get());
  ini::TIniFile* d = conv->Document.Get();
  EXPECT_EQ(Key(d, "main:Music:T2:A:FileName"), "a");
  EXPECT_EQ(Key(d, "main:Music:T2:B:FileName"), "b");
  EXPECT_EQ(Key(d, "main:Music:A:FileName"), "<none>");
}

TEST(ConversionSteps, SynchronisationKeysMoveUpToTheFirstGap) {
  auto conv = ConverterOf(
      "[main]\nopt_slidescount=4\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos4=4000\nopt_random=1\n"
      "stw_caption=x\n[Times]\nold=1\n");
  MoveTimesKeys(conv->Document.Get());
  ini::TIniFile* d = conv->Document.Get();
  EXPECT_EQ(Key(d, "times:opt_slidescount"), "4");
  // The section may exist beforehand; what it held stays beside the moved keys.
  EXPECT_EQ(Key(d, "Times:old"), "1");
  EXPECT_EQ(Key(d, "times:opt_synchpos1"), "1000");
  EXPECT_EQ(Key(d, "times:opt_synchpos2"), "2000");
  EXPECT_EQ(Key(d, "times:opt_synchpos4"), "<none>");
  // The run stops at the missing number 3, so number 4 is left where it was, not dropped.
  EXPECT_EQ(Key(d, "main:opt_synchpos4"), "4000");
  for (const char* k : {"main:opt_slidescount", "main:opt_synchpos1", "main:opt_random", "main:stw_caption"})
    EXPECT_EQ(Key(d, k), "<none>") << k;
}

TEST(ConversionSteps, TheHelpDialogBecomesTheFirstFreeNumberedDialog) {
  // Numbers 1, 2 and 4 are taken, so the first free one is 3, not the one after the highest.
  auto conv = ConverterOf(
      "[main]\n[dialog_1_]\nSlideID=a\n[dialog_2_]\nSlideID=b\n[dialog_4_]\n[dialog_help]\nobject T:Text\nend\n"
      "[dialog_startup]\nx=1\n");
  ConvertDialogs(conv->Document.Get());
  ini::TIniFile* d = conv->Document.Get();
  EXPECT_EQ(d->FindSection(u"dialog_help"), nullptr);
  EXPECT_EQ(d->FindSection(u"dialog_startup"), nullptr);
  EXPECT_EQ(Key(d, "dialog_3_:SlideID"), "help");
  EXPECT_EQ(Key(d, "dialog_3_:help"), "1");
  // The nested object has to move with its section; the path with an empty last part finds it
  // though it has no keys.
  EXPECT_NE(d->FindValueByPath(u"dialog_3_:T:"), nullptr);
  EXPECT_EQ(Key(d, "dialog_1_:SlideID"), "a");
}

TEST(ConversionSteps, TheDialogDigestIsThatOfItsTextWithAByteOrderMark) {
  auto conv = ConverterOf("[main]\n[dialog_help]\nSlideID=x\nText=\xC3\xA4 caf\xC3\xA9\nobject T:Text\nA=1\nend\n");
  ini::TIniSection* help = conv->Document->FindSection(u"dialog_help");
  const core::TMD5Digest digest = SectionDigest(help);
  std::string hex;
  for (uint8_t b : digest) {
    static const char* digits = "0123456789abcdef";
    // High half of the byte first, in lower case, as Python's hexdigest prints it: 0xAF becomes
    // "af".
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  auto copy = core::New<ini::TIniFile>();
  // Clones go into a document of their own, so the saved bytes hold this one section and not
  // "[main]".
  copy->AddClonesOf(help);
  const core::TByteString bytes = copy->SaveToBytes(true);
  const std::string file = testing::TempDir() + "xyl_dialog_digest.ini";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before Python reads it. Binary mode keeps line ends as they are, which the digest depends on.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.Data()), bytes.Length());
  // ASSERT, because the next check reads three bytes from the buffer.
  ASSERT_GE(bytes.Length(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), 3), "\xEF\xBB\xBF");
  EXPECT_EQ(hex, Shell("python3 -c \"import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read())"
                       ".hexdigest())\" " + file));
  std::remove(file.c_str());
}

TEST(ConversionSteps, VideoTracksBecomeTheirSection) {
  auto conv = ConverterOf(
      "[main]\nobject Boss:VideoBoss\nClips=2\nobject C1:VideoClip\nClipGUID={A}\nend\nend\n[Tracks]\nold=1\n");
  MoveVideoTracks(conv->Document.Get());
  ini::TIniFile* d = conv->Document.Get();
  // Unlike the times section, an existing "Tracks" is replaced, so its old keys are gone.
  EXPECT_EQ(Key(d, "Tracks:old"), "<none>");
  EXPECT_EQ(Key(d, "Tracks:Clips"), "2");
  EXPECT_EQ(Key(d, "Tracks:C1:ClipGUID"), "{A}");
  EXPECT_EQ(d->FindSection(u"main")->GetFirstObject(), nullptr);
}

TEST(ConversionSteps, BackgroundsCommentAndDuration) {
  // The second comment line is missing on purpose, and the four slides differ in Pers_Fon,
  // CustomEffBg and bstyle, which together decide the background.
  auto conv = ConverterOf(
      "[main]\nopt_bstyle=2\nopt_bname=C:\\bg.jpg\nopt_defcomment_count=3\nopt_defcomment1=One\\x\n"
      "opt_defcomment3=Three\nopt_timerint=4\nopt_TimerMs=250\n"
      "[Slide1]\nPers_Fon=1\nbstyle=1\nbname=255\n[Slide2]\nPers_Fon=1\nCustomEffBg=2\nbstyle=1\n"
      "[Slide3]\nbstyle=2\nbname=x.jpg\n[Slide4]\nPers_Fon=1\nbstyle=2\nbname=y.jpg\n");
  ini::TIniFile* d = conv->Document.Get();
  ini::TIniSection* main = d->FindSection(u"main");
  ConvertMainBackground(main);
  ConvertDefaultComment(main);
  ConvertDefaultDuration(main);
  for (int i = 1; i <= 4; ++i) ConvertSlideBackground(d->FindSection(u"Slide" + core::IntToUString(i)));
  EXPECT_EQ(Key(d, "main:opt_bfn"), "C:\\bg.jpg");
  // The backslash of the first line is doubled so that it can't be taken for the start of a line
  // break mark. The missing second line still counts as an empty one, which gives two marks in a
  // row.
  EXPECT_EQ(Narrow(core::UString(ini::DecodeIniBytes(main->FindValue(u"Comment_DefText")->GetValueBytes()))),
            "One\\\\x\\n\\nThree");
  EXPECT_EQ(Key(d, "main:opt_defcomment1"), "<none>");
  EXPECT_EQ(Key(d, "main:opt_defcomment_count"), "<none>");
  // Seconds and milliseconds are joined: 4 * 1000 + 250.
  EXPECT_EQ(Key(d, "main:DefDuration"), "4250");
  EXPECT_EQ(Key(d, "main:opt_timerint"), "<none>");
  EXPECT_EQ(Key(d, "Slide1:bcolor"), "255");
  EXPECT_EQ(Key(d, "Slide2:bstyle"), "4");
  // Slide3 lacks Pers_Fon, so its style is reset and its picture is not carried over; Slide4 has
  // the same style with Pers_Fon=1 and keeps its picture.
  EXPECT_EQ(Key(d, "Slide3:bstyle"), "0");
  EXPECT_EQ(Key(d, "Slide3:bfn"), "<none>");
  EXPECT_EQ(Key(d, "Slide4:bfn"), "y.jpg");
}

TEST(ConversionSteps, TheOlderVersionStepRunsOnlyBelowRevisionTen) {
  text::InstallWinVectorizer();
  const std::string slides = "[Slide1]\nPicture=a.jpg\n[Slide3]\nPicture=c.jpg\n";
  struct TCase {
    const char* Main;
    const char* Permit;      // "opt_synchpermitcontrol"
    const char* EndAction;   // Slide1 "Pers_EndAction"
  };
  // The end action depends on opt_synch=0 alone, while the permit key also needs opt_advsynch to
  // be absent; the second case tells the two conditions apart.
  for (const TCase& c : {TCase{"MinorVersion=5\nopt_synch=0", "1", "pause"},
                         TCase{"MinorVersion=5\nopt_synch=0\nopt_advsynch=1", "<none>", "pause"},
                         TCase{"MinorVersion=5\nopt_synch=1", "<none>", "<none>"}}) {
    SCOPED_TRACE(c.Main);
    auto doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(std::string("[main]\n") + c.Main + "\n" + slides)));
    Upgrade448To500(doc.Get(), u"/nowhere/show.xyl", {800, 600});
    // The step leaves the document at 10, not at the current revision.
    EXPECT_EQ(Key(doc.Get(), "main:MinorVersion"), "10");
    EXPECT_EQ(Key(doc.Get(), "main:opt_synchpermitcontrol"), c.Permit);
    EXPECT_EQ(Key(doc.Get(), "Slide1:Pers_EndAction"), c.EndAction);
    EXPECT_EQ(Key(doc.Get(), "Slide1:Image1:ImageName"), "a.jpg");
    // The slide run ends at the first missing number.
    EXPECT_EQ(Key(doc.Get(), "Slide3:Image1:ImageName"), "<none>");
  }
  auto doc = core::New<ini::TIniFile>();
  // The text holds opt_synch=0 and a Picture, which the step would change at revision 5, so an
  // unchanged result shows that the revision stopped it. It is written with CRLF because it is
  // compared with the saved text character by character.
  const std::string current = "[main]\r\nMinorVersion=10\r\nopt_synch=0\r\n[Slide1]\r\nPicture=a.jpg\r\n";
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(current)));
  Upgrade448To500(doc.Get(), u"/nowhere/show.xyl", {800, 600});
  EXPECT_EQ(SavedText(doc.Get()), current);
}

}  // namespace
}  // namespace project
