// Single-media show projects: pictures, videos, animated GIFs and sounds
// made by ImageMagick, ffmpeg and sox, checked against identify, ffprobe and
// soxi; slide projects cut out of hand-written projects; the video file
// filter and parameters that give no duration.

#include "project/single_media_projects.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "core/tests/test_support.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/codecs/tests/gif_test_files.h"
#include "graphics/raster/color_profile.h"
#include "media/ffmpeg_video_source.h"
#include "media/media_units.h"
#include "project/model/object_tree.h"
#include "project/path_macros.h"
#include "project/program_services.h"
#include "tests/support/test_paths.h"

namespace project {
namespace {

using core::test_support::CommandText;
using TCoreTempFolder = core::test_support::TTempFolder;

std::string SingleMediaProjectsN(const UString& S) { return core::UTF16ToUTF8(S); }
UString SingleMediaProjectsU(const std::string& S) { return core::UTF8ToUTF16(S); }

// The folder is looked up once, on first use. Its name is expected to end in a separator, as the
// tests append file names directly; an empty result stops every test in SetUp.
const std::string& MediaFolder() {
  static const std::string dir = test_support::FixtureDir("single_media");
  return dir;
}

std::string Main(const ini::TIniFile* D, const char16_t* Key) {
  return SingleMediaProjectsN(D->ReadString(u"Main", Key, u"<none>"));
}
// The end of the first slide in milliseconds, which in a project of one slide is the length of the
// show. -1 means that the key is not there.
int32_t Synch1(const ini::TIniFile* D) { return D->ReadInteger(u"Times", u"opt_synchpos1", -1); }

// The main object of the project's only slide, or nil.
ini::TIniObject* MainObject(ini::TIniFile* D) {
  // A project without Slide1 or without objects ends in nil here, not in a crash. Only direct
  // children of the root are searched, and the main object is known by its ImageIndex of 1.
  ini::TIniObject* root = GetOrAddRootObject(D->FindSection(u"Slide1"));
  for (ini::TIniObject* o = root ? root->GetFirstObject() : nullptr; o; o = root->GetNextObject(o))
    if (ini::GetInteger(o->FindValue(u"ImageIndex"), 0) == 1) return o;
  return nullptr;
}

// Reads the time from the transition object in "Main", the show's default, while the next helper
// reads the transition of the slide itself.
int32_t TransitionTimeOfMain(ini::TIniFile* D) {
  return ini::GetInteger(ini::FindValue(GetOrAddEffectObject(D->FindSection(u"Main"), false), u"time"), -1);
}

std::string TransitionRef(ini::TIniFile* D) {
  return SingleMediaProjectsN(ini::GetValue(ini::FindValue(GetOrAddEffectObject(D->FindSection(u"Slide1"), false), u"ref")));
}

// The rounded milliseconds of a duration in seconds that a tool printed.
int32_t Ms(const std::string& Seconds) { return int32_t(std::lround(std::stod(Seconds) * 1000)); }

// Asks for the duration of the first video stream, not of the container, which may be longer
// because of its sound. csv=p=0 leaves out the section name, so the output is a bare number for
// Ms.
int32_t SingleMediaProjectsFfprobeMs(const std::string& File) {
  return Ms(CommandText("ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" + File +
                        "'"));
}

// The separator "x" gives a text such as "640x480", the form in which the tests join the project's
// width and height.
std::string FfprobeSize(const std::string& File) {
  return CommandText("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 '" +
                     File + "'");
}

// The program's folders in a place of the test's own.
class SingleMediaProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Decoders and media units have to be registered before a project is built, since the builders
    // read sizes and durations from the files.
    media::StartFFmpegVideoSourceUnit();
    media::EnsureMediaUnits();
    ASSERT_FALSE(MediaFolder().empty());
    TProgramFolders folders;
    // The builders write paths below these folders into the project, for example that of the
    // navigation bar, so a place of the test's own makes the expected paths known.
    folders.LibraryFolder = SingleMediaProjectsU(Folder_ / "lib");
    folders.UserDataFolder = SingleMediaProjectsU(Folder_ / "user");
    SetProgramFolders(&folders);
  }
  // Runs before the member Folder_ is destroyed, so the program's folders do not point into a
  // deleted folder afterwards.
  void TearDown() override { SetProgramFolders(nullptr); }

  // The checks every media project passes.
  void ExpectPlayerOptions(ini::TIniFile* D, const TMediaShowInfo& Info, bool FullFixedSize) {
    EXPECT_EQ(Main(D, u"opt_repeat"), "Stop");
    EXPECT_EQ(TransitionRef(D), "quick");
    EXPECT_EQ(Main(D, u"opt_bstyle"), "1");
    EXPECT_EQ(D->ReadInteger(u"Main", u"opt_bcolor", -1), Info.BackColor);
    // The hider colour is the background with its top byte set to FF, stored as a signed number:
    // 0x123456 becomes 0xFF123456, which is read back as -15584170. The OR is done unsigned to
    // keep it well defined.
    EXPECT_EQ(D->ReadInteger(u"Main", u"opt_scr_hidercolor", -1), int32_t(uint32_t(Info.BackColor) | 0xFF000000u));
    EXPECT_EQ(Main(D, u"opt_scr_fullfixedsize"), FullFixedSize ? "1" : "0");
    EXPECT_EQ(Main(D, u"ColorManagement"), SingleMediaProjectsN(raster::CurrentColorProfile()->Name));
    EXPECT_EQ(Main(D, u"opt_leftmouse"), "Pause");
    EXPECT_EQ(Main(D, u"opt_rightmouse"), "Exit");
    EXPECT_EQ(Main(D, u"opt_dblclick"), "Exit");
    EXPECT_EQ(Main(D, u"opt_okey"), "1");
    EXPECT_EQ(D->ReadInteger(u"Times", u"opt_slidescount", -1), 1);
    EXPECT_EQ(D->ReadInteger(u"Main", u"opt_scr_width", -1), Info.ScreenWidth);
    EXPECT_EQ(D->ReadInteger(u"Main", u"opt_scr_height", -1), Info.ScreenHeight);
    // The saved form: "Times" last, no undo ids.
    ASSERT_GE(D->SectionCount(), 1);
    // The assertion above is needed first: with no sections the index would be -1.
    EXPECT_EQ(SingleMediaProjectsN(D->GetSection(D->SectionCount() - 1)->GetName()), "Times");
    EXPECT_EQ(std::string(D->SaveToBytes(false).View()).find("undoid"), std::string::npos);
  }

  // A show without the bar must not carry its settings file either: the key has to be absent, not
  // empty. With the bar, every value is compared as text, because the text is what gets saved.
  void ExpectNavigationBar(ini::TIniFile* D, bool Wanted) {
    if (!Wanted) {
      EXPECT_EQ(Main(D, u"opt_fcp"), "0");
      EXPECT_EQ(Main(D, u"opt_nav_inifile"), "<none>");
      return;
    }
    EXPECT_EQ(Main(D, u"opt_fcp"), "1");
    EXPECT_EQ(Main(D, u"opt_cp"), "Bottom");
    EXPECT_EQ(Main(D, u"opt_nav_inifile"), (Folder_ / "lib") + "/NavBar/Video style.xy/NavBar.ini");
    EXPECT_EQ(Main(D, u"opt_nav_viewscale"), "9");
    // A fraction written with a point. NumberTextsIgnoreTheLocale depends on this value to notice
    // a decimal comma.
    EXPECT_EQ(Main(D, u"opt_nav_offset"), "1.5");
    EXPECT_EQ(Main(D, u"opt_nav_hideinterval"), "3");
    EXPECT_EQ(Main(D, u"opt_nav_fadein"), "200");
    EXPECT_EQ(Main(D, u"opt_nav_hidefadeout"), "300");
    EXPECT_EQ(Main(D, u"opt_nav_usevideoscale"), "0");
    EXPECT_EQ(Main(D, u"opt_newnavbuttons_count"), "1");
    EXPECT_EQ(Main(D, u"opt_newnavbutton1"), "pause");
    for (const char16_t* key : {u"opt_nav_showbg", u"opt_hidenavbar", u"opt_nav_videoexit", u"opt_nav_wndbottom"})
      EXPECT_EQ(Main(D, key), "1") << SingleMediaProjectsN(key);
  }

  TCoreTempFolder Folder_;
};

// A picture has no length of its own, so DurationMs is 0, but its slide lasts 2500 ms. The screen
// takes the picture's full size.
TEST_F(SingleMediaProjects, PictureGivesOneSlideOnItsOwnScreen) {
  const std::string file = MediaFolder() + "big.png";
  TMediaShowInfo info;
  info.BackColor = 0x123456;
  // Set on purpose, so that the check below sees a successful build clear it.
  info.Flag = true;
  ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, true));
  ini::TIniFile* d = info.Document.Get();
  ASSERT_TRUE(d);
  EXPECT_FALSE(info.Flag);
  EXPECT_EQ(info.DurationMs, 0);
  EXPECT_EQ(std::to_string(info.ScreenWidth) + "x" + std::to_string(info.ScreenHeight),
            CommandText("identify -format '%wx%h' '" + file + "'"));
  // A fixed number beside the comparison with identify, so that exchanging the fixture for a small
  // picture would be noticed.
  EXPECT_EQ(info.ScreenWidth, 4000);
  EXPECT_EQ(Synch1(d), 2500);
  ExpectPlayerOptions(d, info, true);
  ExpectNavigationBar(d, false);
  ini::TIniObject* picture = MainObject(d);
  ASSERT_TRUE(picture);
  EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(picture->FindValue(u"ImageName"))), file);
  // 38 characters are a GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(picture->FindValue(u"GUID"))).size(), 38u);
}

// The project's length and screen size come from the clip and are checked against ffprobe. The bar
// appears only when the show is longer than 3000 ms.
TEST_F(SingleMediaProjects, VideosAsLongAsFfprobeSaysAndTheBarOnlyBeyondThreeSeconds) {
  for (const char* name : {"clip2.mp4", "clip10.mp4"}) {
    SCOPED_TRACE(name);
    const std::string file = MediaFolder() + name;
    TMediaShowInfo info;
    ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
    ini::TIniFile* d = info.Document.Get();
    EXPECT_EQ(info.DurationMs, SingleMediaProjectsFfprobeMs(file));
    EXPECT_EQ(Synch1(d), info.DurationMs);
    EXPECT_EQ(std::to_string(info.ScreenWidth) + "x" + std::to_string(info.ScreenHeight), FfprobeSize(file));
    ExpectPlayerOptions(d, info, false);
    ExpectNavigationBar(d, info.DurationMs > 3000);
    ini::TIniObject* video = MainObject(d);
    ASSERT_TRUE(video);
    EXPECT_TRUE(IsObjectType(video, u"Video"));
    EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(video->FindValue(u"FileName"))), file);
    EXPECT_EQ(ini::GetInteger(video->FindValue(u"Duration"), -1), info.DurationMs);
  }
  // Makes sure that one of the two clips is well beyond the limit of 3000 ms, so the branch with
  // the navigation bar is really taken in the loop above.
  EXPECT_EQ(SingleMediaProjectsFfprobeMs(MediaFolder() + "clip10.mp4"), 10000);
}

TEST_F(SingleMediaProjects, ClipWithoutDurationGivesTheSmallSlide) {
  const std::string file = MediaFolder() + "nodur.m2v";
  // A precondition on the fixture: if ffprobe could name a duration, the test would no longer show
  // the fallback.
  ASSERT_EQ(CommandText("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'"), "N/A");
  TMediaShowInfo info;
  // The two builders treat such a clip differently. This one still makes a show, a slide of 512 x
  // 512 lasting 2500 ms without a main object, while BuildVideoShowProject below makes none.
  ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
  EXPECT_EQ(info.DurationMs, 0);
  EXPECT_EQ(info.ScreenWidth, 512);
  EXPECT_EQ(info.ScreenHeight, 512);
  EXPECT_EQ(Synch1(info.Document.Get()), 2500);
  EXPECT_FALSE(MainObject(info.Document.Get()));
  ExpectNavigationBar(info.Document.Get(), false);
  EXPECT_FALSE(BuildVideoShowProject(SingleMediaProjectsU(file)));
}

// The length has to be the sum of the frame delays. It is worked out here from ImageMagick's list,
// independently of the program's own GIF reader.
TEST_F(SingleMediaProjects, AnimatedGifPlaysItsFrames) {
  const std::string file = MediaFolder() + "anim.gif";
  TMediaShowInfo info;
  ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
  // ImageMagick's delays are hundredths of a second.
  const std::string each = CommandText("identify -format '%T ' '" + file + "'");
  int32_t sum = 0;
  for (size_t at = 0; at < each.size();) {
    const size_t space = each.find(' ', at);
    // Hundredths of a second times 10 are milliseconds: the list "10 10 " gives 100 + 100 = 200.
    sum += std::stoi(each.substr(at, space - at)) * 10;
    // Handles the list with or without a space at its end: after the last number, at equals the
    // size either way and the loop stops.
    at = space == std::string::npos ? each.size() : space + 1;
  }
  EXPECT_EQ(info.DurationMs, sum);
  EXPECT_EQ(info.ScreenWidth, 8);
  EXPECT_EQ(info.ScreenHeight, 8);
  ASSERT_TRUE(MainObject(info.Document.Get()));
}

// A sound is not put on the slide: it becomes the only item of the first music track in "Main",
// and the slide lasts as long as the sound. Repeat is off, so the track does not start again.
TEST_F(SingleMediaProjects, SoundGetsTheSingleTrack) {
  const std::string file = MediaFolder() + "tone.wav";
  TMediaShowInfo info;
  ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
  EXPECT_EQ(info.DurationMs, Ms(CommandText("soxi -D '" + file + "'")));
  EXPECT_EQ(info.DurationMs, 1500);
  ini::TIniFile* d = info.Document.Get();
  EXPECT_EQ(Synch1(d), 1500);
  ExpectPlayerOptions(d, info, false);
  ini::TIniObject* music = FindMusicObject(d->FindSection(u"Main"));
  ASSERT_TRUE(music);
  ini::TIniObject* options = music->FindObjectOfType(u"Options", u"TMusicOptions");
  ASSERT_TRUE(options);
  EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(options->FindValue(u"IsRepeat"))), "0");
  ini::TIniObject* track = music->FindObjectOfType(u"Track1", u"TMusicTrack");
  ASSERT_TRUE(track);
  ini::TIniObject* item = track->FindObjectOfType(u"Item1", u"TMusicItem");
  ASSERT_TRUE(item);
  EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(item->FindValue(u"FileName"))), file);
  EXPECT_EQ(ini::GetInteger(item->FindValue(u"Duration"), -1), 1500);
  EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(item->FindValue(u"GUID"))).size(), 38u);
}

TEST_F(SingleMediaProjects, Mp3MadeByFfmpegAsLongAsFfprobeSays) {
  const std::string file = MediaFolder() + "cbr.mp3";
  TMediaShowInfo info;
  ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
  EXPECT_EQ(info.DurationMs,
            Ms(CommandText("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'")));
  EXPECT_EQ(Synch1(info.Document.Get()), info.DurationMs);
}

// The hook's answer is kept in a global so that the test can change it between two builds while
// the same hook stays installed.
int32_t g_HookDuration = 0;
int32_t FixedDuration(const UString&) { return g_HookDuration; }

TEST_F(SingleMediaProjects, SoundDurationThroughTheInstalledHook) {
  const TAudioDurationHook before = SetAudioDurationHook(&FixedDuration);
  const std::string file = MediaFolder() + "tone.wav";
  g_HookDuration = 7000;
  TMediaShowInfo info;
  // tone.wav really lasts 1500 ms, so 7000 can only come from the hook. It is also beyond 3000 ms,
  // which brings the navigation bar.
  ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
  EXPECT_EQ(info.DurationMs, 7000);
  ExpectNavigationBar(info.Document.Get(), true);
  // Unknown: the slide still lasts, the track says 0.
  g_HookDuration = 0;
  // The same file is built again with another answer, so a duration remembered from the first
  // build would fail here.
  ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
  EXPECT_EQ(info.DurationMs, 0);
  EXPECT_EQ(Synch1(info.Document.Get()), 2500);
  // The hook is global; the other sound tests need the real durations back.
  SetAudioDurationHook(before);
}

// A refused file must give a clean "no": false or nil, with the caller's info left as it was. The
// reasons tried are a file that is not there, an empty name and a name the video filter rejects.
TEST_F(SingleMediaProjects, MissingFilesAndRefusedVideos) {
  TMediaShowInfo info;
  info.Flag = true;
  EXPECT_FALSE(BuildMediaShowProject(SingleMediaProjectsU(Folder_ / "missing.png"), info, false));
  EXPECT_FALSE(BuildMediaShowProject(u"", info, false));
  // Flag is cleared by a successful build, so finding it still set shows that the failed calls did
  // not touch info.
  EXPECT_TRUE(info.Flag);
  EXPECT_FALSE(info.Document);
  EXPECT_FALSE(BuildVideoShowProject(SingleMediaProjectsU(Folder_ / "missing.mp4")));

  const codecs::TVideoFileFilter before =
      codecs::SetVideoFileFilter([](const UString& Name) { return Name.find(u"clip") == UString::npos; });
  EXPECT_FALSE(BuildMediaShowProject(SingleMediaProjectsU(MediaFolder() + "clip2.mp4"), info, false));
  EXPECT_FALSE(BuildVideoShowProject(SingleMediaProjectsU(MediaFolder() + "clip2.mp4")));
  // The filter rejects only names with "clip" in them, so this animation is still accepted while
  // it is installed.
  EXPECT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(MediaFolder() + "anim.gif"), info, false));
  codecs::SetVideoFileFilter(before);
  // The clip refused above is accepted once the old filter is back, so the filter was the reason,
  // and the refusal was not remembered.
  EXPECT_TRUE(BuildVideoShowProject(SingleMediaProjectsU(MediaFolder() + "clip2.mp4")));
}

// A file name with a line break cannot be a value of the project's text:
// no show is made around it (its document would not save), where the same
// file under a plain name makes one whose text saves.
TEST_F(SingleMediaProjects, ANameWithALineBreakMakesNoShow) {
  // Each kind of line break, LF, CR and CRLF, meets one kind of media: picture, sound and video.
  // The three plain names use the same sources and show that the name alone makes the difference.
  const struct {
    const char* Name;
    const char* Source;
    bool Made;
  } cases[] = {{"a\nb.png", "big.png", false},    {"cr\r.mp3", "cbr.mp3", false}, {"crlf\r\n.mp4", "clip2.mp4", false},
               {"plain.png", "big.png", true},      {"plain.mp3", "cbr.mp3", true},  {"plain.mp4", "clip2.mp4", true}};
  for (const auto& c : cases) {
    // PrintToString escapes the line breaks, so a failure message stays readable.
    SCOPED_TRACE(testing::PrintToString(std::string(c.Name)));
    const std::string file = Folder_ / c.Name;
    std::ifstream in(MediaFolder() + c.Source, std::ios::binary);
    std::ofstream(file, std::ios::binary) << in.rdbuf();
    TMediaShowInfo info;
    ASSERT_EQ(BuildMediaShowProject(SingleMediaProjectsU(file), info, false), c.Made);
    if (c.Made) {
      // Saving is the actual point: a document that was built but could not be written would be of
      // no use to the caller.
      EXPECT_TRUE(info.Document->SaveToStream(core::New<core::TMemoryStream>().Get(), true));
    }
    // Videos have a second builder, which has to keep the same rule about names.
    if (std::string(c.Source).find("mp4") != std::string::npos) {
      core::TRef<ini::TIniFile> video = BuildVideoShowProject(SingleMediaProjectsU(file));
      ASSERT_EQ(video != nullptr, c.Made);
      if (video) {
        EXPECT_TRUE(video->SaveToStream(core::New<core::TMemoryStream>().Get(), true));
      }
    }
  }
}

// --- Parameters that give no duration ------------------------------------------------

codecs::TVideoParams g_FakeParams;

// A frame source with parameters but no frames. That is enough to build a project, because size
// and duration are taken from the parameters.
class TFakeVideo : public codecs::TFrameSource {
 public:
  // The parameters are copied when the object is made, so a test has to fill g_FakeParams before
  // it calls a builder.
  TFakeVideo() { VideoParams_ = g_FakeParams; }
  bool SeekFrame(int32_t) override { return false; }
  bool ReadFrame(codecs::TYUVImage*) override { return false; }
  bool ReadFrameBitmap(raster::TDirectBitmap*) override { return false; }
};

core::TRef<codecs::TFrameSource> FakeFactory(core::TStream* Stream, bool OwnsStream, const UString&, bool, bool) {
  // The fake does not read the stream, but it takes over the duty that comes with OwnsStream;
  // otherwise each call would leak one.
  if (OwnsStream) core::Free(Stream);
  return core::New<TFakeVideo>();
}

// Each case feeds one set of parameters to the builder. The length is frames / rate, as in 50 / 25
// = 2 s = 2000 ms. Where that gives no usable number, the result is the fallback slide and not a
// division by zero or a negative time. In the clamped case 1e9 / 1e-300 exceeds even the range of
// a double.
TEST_F(SingleMediaProjects, ParametersWithoutUsableDuration) {
  const codecs::TFrameSourceFactory before = codecs::SetFrameSourceFactory(&FakeFactory);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    double Rate;
    int32_t Frames, PassDuration, Width;
    int32_t DurationMs;  // 0: the 2500 ms slide on 512 x 512
    const char* Why;
  } cases[] = {
      {25, 50, 0, 64, 2000, "frames / rate"},
      {0, 50, 0, 64, 0, "a frame rate of 0"},
      {inf, 50, 0, 64, 0, "an endless rate"},
      {nan, 50, 0, 64, 0, "a rate that is no number"},
      {-25, 50, 0, 64, 0, "a negative rate"},
      {25, -50, 0, 64, 0, "negative frames"},
      {25, 0, 0, 64, 0, "no frames"},
      {1e-300, 1000000000, 0, 64, INT32_MAX, "beyond the 32-bit range: clamped"},
      {0, 0, 1234, 64, 1234, "the parameters' own duration"},
      {25, 50, 0, 0, 0, "no frame size"},
  };
  int32_t n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    // Clears every field first, so that nothing is carried over from the case before.
    g_FakeParams = {};
    g_FakeParams.FrameRate = c.Rate;
    g_FakeParams.FrameCount = c.Frames;
    g_FakeParams.PassDuration = c.PassDuration;
    g_FakeParams.Width = c.Width;
    g_FakeParams.Height = 48;
    // A file per case: the parameters are cached by name and time.
    const std::string file = Folder_ / ("v" + std::to_string(n++) + ".mp4");
    // One byte is enough: the fake factory ignores the contents, but the file has to exist, since
    // a missing one is refused earlier.
    core::test_support::WriteAll(file, "x");
    TMediaShowInfo info;
    ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(file), info, false));
    EXPECT_EQ(info.DurationMs, c.DurationMs);
    // In the table 0 stands for the fallback, so the expected length, size and main object all
    // follow from that one column.
    EXPECT_EQ(Synch1(info.Document.Get()), c.DurationMs ? c.DurationMs : 2500);
    EXPECT_EQ(info.ScreenWidth, c.DurationMs ? 64 : 512);
    EXPECT_EQ(info.ScreenHeight, c.DurationMs ? 48 : 512);
    EXPECT_EQ(bool(MainObject(info.Document.Get())), c.DurationMs != 0);
  }
  // Put back for the tests that decode real files.
  codecs::SetFrameSourceFactory(before);
}

// Files whose headers promise huge pictures: answered from the bounded
// probes and decoders, never by a picture of the promised size.
TEST_F(SingleMediaProjects, HostileHeadersCostNoGigabytes) {
  const std::vector<uint8_t> colors{255, 0, 0, 0, 0, 255};
  // The header claims 65535 x 65535, about 4.3 billion pixels or some 17 GB at four bytes each,
  // while the only image in the file is 1 x 1. Space reserved by the header would show at once in
  // the memory check below.
  const auto still = codecs::testing::TGifBuilder().Header(65535, 65535, 1, colors).Image(0, 0, 1, 1, {1}).End();
  // Two images and a loop make this one an animation, so it is handled as a video and not as a
  // still picture.
  const auto moving = codecs::testing::TGifBuilder()
                          .Header(65535, 65535, 1, colors)
                          .Loop(0)
                          .Image(0, 0, 1, 1, {1})
                          .Image(0, 0, 1, 1, {0})
                          .End();
  core::test_support::WriteFileBytes(Folder_ / "still.gif", still);
  core::test_support::WriteFileBytes(Folder_ / "moving.gif", moving);
  // A PNG signature and an IHDR chunk of 65535 x 65535, then nothing.
  std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           0,    0,   0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 8, 6, 0, 0, 0};
  core::test_support::WriteFileBytes(Folder_ / "huge.png", png);
  struct rusage before {};
  // ru_maxrss is the highest memory use of the process so far, in kB on Linux. It does not go
  // down, so the difference of the two readings is what the loop added to the peak.
  getrusage(RUSAGE_SELF, &before);
  for (const char* name : {"still.gif", "moving.gif", "huge.png"}) {
    SCOPED_TRACE(name);
    TMediaShowInfo info;
    // A show is still expected for each file, even for the PNG that ends after its header: such a
    // file is to be handled cheaply, not refused.
    ASSERT_TRUE(BuildMediaShowProject(SingleMediaProjectsU(Folder_ / name), info, false));
    EXPECT_LE(info.DurationMs, 3000);
    EXPECT_TRUE(info.Document);
  }
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  // 256 * 1024 kB are 256 MiB, far above the normal needs of these tiny files and far below a
  // single picture of the promised size.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB more at the peak";
}

// --- Slide projects ---------------------------------------------------------------

core::TRef<ini::TIniFile> SingleMediaProjectsLoad(const std::string& Text) {
  auto d = core::New<ini::TIniFile>();
  // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in a
  // function with a result.
  EXPECT_TRUE(d->LoadFromBytes(core::TByteString::FromString(Text)));
  return d;
}

// Each slide tests one source for the transition time: Slide1 has none, Slide2 has its own 700,
// and Slide3 has -1, which counts as not set, so the 1500 from "Main" applies. The slides end at
// 5000, 9000 and 12000 ms. Music stands both in "Main" and in Slide2, because both have to be
// removed.
const char kThreeSlides[] =
    "[Main]\nopt_repeat=repeat\nopt_bstyle=2\nopt_bcolor=99\n"
    "object TheEffect:AnEffect\ntime=1500\nend\n"
    "object Music:Music\nobject Track1:TMusicTrack\nend\nend\n"
    "[Slide1]\nobject TheEffect:AnEffect\nref=dissolve\nend\n"
    "[Slide2]\nobject TheEffect:AnEffect\nref=dissolve\ntime=700\nend\n"
    "object Container:Root\nobject T:Text\nText=<%SlideIndex%> of <%SlidesCount%>\nend\nend\n"
    "object Music:Music\nend\n"
    "[Slide3]\nobject TheEffect:AnEffect\ntime=-1\nend\n"
    "[Times]\nopt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=9000\nopt_synchpos3=12000\n";

// A cut-out slide starts where the slide before it ends and runs until the next transition is
// over. This gives 5000 + 700 = 5700, then 9000 + 1500 - 5000 = 5500, and 12000 - 9000 = 3000 for
// the last one.
TEST_F(SingleMediaProjects, SlideProjectsLastToTheEndOfTheNextTransition) {
  auto project = SingleMediaProjectsLoad(kThreeSlides);
  // The first colour becomes the background, 0x0000FF = 255, and the second the hider colour,
  // 0x00FF00 = 65280. Both replace what the project itself says, here opt_bcolor=99.
  SetPreviewColors({0x0000FF, 0x00FF00});
  struct TCase {
    int32_t Index, Synch;
    const char* Why;
  } cases[] = {
      {0, 5000 + 700 - 0, "the next slide's own time, the first slide counted from 0"},
      {1, 9000 + 1500 - 5000, "a negative time falls back to the show's"},
      {2, 12000 - 9000, "the last slide: no next transition"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    auto d = BuildSlideShowProject(project.Get(), c.Index);
    ASSERT_TRUE(d);
    EXPECT_EQ(Synch1(d.Get()), c.Synch);
    EXPECT_EQ(d->ReadInteger(u"Times", u"opt_slidescount", -1), 1);
    // What is left is "Main", the one slide under the name "Slide1", and "Times".
    EXPECT_EQ(d->SectionCount(), 3);
    EXPECT_EQ(Main(d.Get(), u"opt_repeat"), "Stop");
    EXPECT_EQ(TransitionRef(d.Get()), "quick");
    EXPECT_EQ(Main(d.Get(), u"opt_bstyle"), "1");
    EXPECT_EQ(Main(d.Get(), u"opt_bcolor"), "255");
    EXPECT_EQ(Main(d.Get(), u"opt_scr_hidercolor"), "65280");
    EXPECT_EQ(Main(d.Get(), u"ColorManagement"), SingleMediaProjectsN(raster::CurrentColorProfile()->Name));
    EXPECT_EQ(Main(d.Get(), u"opt_leftmouse"), "Pause");
    EXPECT_EQ(Main(d.Get(), u"opt_okey"), "1");
    EXPECT_FALSE(FindMusicObject(d->FindSection(u"Main")));
    EXPECT_FALSE(FindMusicObject(d->FindSection(u"Slide1")));
    // The show's transition settings stay.
    EXPECT_EQ(TransitionTimeOfMain(d.Get()), 1500);
  }
  auto second = BuildSlideShowProject(project.Get(), 1);
  ini::TIniObject* text = GetOrAddRootObject(second->FindSection(u"Slide1"))->FindObject(u"T");
  ASSERT_TRUE(text);
  // The macros have to be replaced by text with the slide's place in the whole show. Left as
  // macros in a project of one slide, they could only count that slide.
  EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(text->FindValue(u"Text"))), "2 of 3");
  // The source project is untouched.
  EXPECT_TRUE(FindMusicObject(project->FindSection(u"Slide2")));
  EXPECT_EQ(SingleMediaProjectsN(project->ReadString(u"Main", u"opt_repeat", u"")), "repeat");
  // The preview colours are global, so the empty value takes them back for the tests that follow.
  SetPreviewColors({});
}

TEST_F(SingleMediaProjects, SlideProjectsOfSparseOrHostileProjects) {
  EXPECT_FALSE(BuildSlideShowProject(nullptr, 0));
  auto empty = SingleMediaProjectsLoad("[Main]\n");
  auto d = BuildSlideShowProject(empty.Get(), 0);
  ASSERT_TRUE(d);
  // Without any times in the project, the slide gets a default length of 5000 ms.
  EXPECT_EQ(Synch1(d.Get()), 5000);
  auto hostile = SingleMediaProjectsLoad(
      "[Times]\nopt_slidescount=2\nopt_synchpos1=2147483647\nopt_synchpos0=-2147483648\n"
      "[Slide2]\nobject E:AnEffect\ntime=2147483647\nend\n");
  d = BuildSlideShowProject(hostile.Get(), 0);
  // The first slide already ends at the largest 32-bit number. Adding a transition in 32 bits
  // would wrap to a negative length, so the sum has to be limited to INT32_MAX.
  EXPECT_EQ(Synch1(d.Get()), INT32_MAX);
  // The two ends of the range differ: a negative index gives no project, while one beyond the last
  // slide gives an empty slide with the default length. With INT32_MAX, index + 1 would also
  // overflow in 32 bits.
  EXPECT_FALSE(BuildSlideShowProject(hostile.Get(), -7));
  d = BuildSlideShowProject(hostile.Get(), INT32_MAX);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->FindSection(u"Slide1"));
  EXPECT_EQ(Synch1(d.Get()), 5000);
}

// The project made from a video alone takes length and size from the clip like the media show
// does, but it also has a music object, present and empty.
TEST_F(SingleMediaProjects, VideoProjects) {
  const std::string file = MediaFolder() + "clip2.mp4";
  auto d = BuildVideoShowProject(SingleMediaProjectsU(file));
  ASSERT_TRUE(d);
  EXPECT_EQ(Synch1(d.Get()), SingleMediaProjectsFfprobeMs(file));
  EXPECT_EQ(std::to_string(d->ReadInteger(u"Main", u"opt_scr_width", -1)) + "x" +
                std::to_string(d->ReadInteger(u"Main", u"opt_scr_height", -1)),
            FfprobeSize(file));
  EXPECT_EQ(Main(d.Get(), u"opt_repeat"), "Stop");
  EXPECT_EQ(TransitionRef(d.Get()), "quick");
  EXPECT_EQ(Main(d.Get(), u"opt_okey"), "1");
  EXPECT_EQ(Main(d.Get(), u"ColorManagement"), SingleMediaProjectsN(raster::CurrentColorProfile()->Name));
  ini::TIniObject* music = FindMusicObject(d->FindSection(u"Main"));
  ASSERT_TRUE(music);
  EXPECT_EQ(music->Count(), 0);
  ASSERT_TRUE(MainObject(d.Get()));
  EXPECT_TRUE(IsObjectType(MainObject(d.Get()), u"Video"));
}

// A looping GIF reports endless frames; its video project lasts one pass,
// as ImageMagick's delays (hundredths of a second) add up.
TEST_F(SingleMediaProjects, VideoProjectOfALoopingGifLastsOnePass) {
  const std::string file = MediaFolder() + "anim.gif";
  auto d = BuildVideoShowProject(SingleMediaProjectsU(file));
  ASSERT_TRUE(d);
  // Two delays of 10 hundredths make 200 ms. The second check keeps the fixture honest, so that
  // the number here cannot become outdated unnoticed.
  EXPECT_EQ(Synch1(d.Get()), 200);
  EXPECT_EQ(CommandText("identify -format '%T ' '" + file + "'"), "10 10 ");
  EXPECT_EQ(d->ReadInteger(u"Main", u"opt_scr_width", -1), 8);
  EXPECT_TRUE(MainObject(d.Get()));
}

TEST_F(SingleMediaProjects, ColorManagementOffWritesNoProfile) {
  raster::SetColorManagementEnabled(false);
  auto d = BuildVideoShowProject(SingleMediaProjectsU(MediaFolder() + "clip2.mp4"));
  // Switched on again before the first assertion, so that a failing ASSERT, which leaves the test,
  // cannot leave colour management off for the others.
  raster::SetColorManagementEnabled(true);
  ASSERT_TRUE(d);
  EXPECT_EQ(Main(d.Get(), u"ColorManagement"), "");
  EXPECT_EQ(SingleMediaProjectsN(raster::CurrentColorProfile()->Name), "sRGB");
}

// The defaults are meant for a project that is not already full screen. One with opt_scr_full=1
// keeps its own settings, seen here from opt_scr_fullfixedsize not being added.
TEST_F(SingleMediaProjects, FullScreenPreviewDefaults) {
  auto windowed = SingleMediaProjectsLoad("[Main]\nopt_scr_full=0\n");
  SetFullScreenPreviewDefaults(windowed.Get());
  EXPECT_EQ(Main(windowed.Get(), u"opt_scr_full"), "1");
  EXPECT_EQ(Main(windowed.Get(), u"opt_scr_fullfixedsize"), "1");
  ExpectNavigationBar(windowed.Get(), true);
  EXPECT_EQ(Main(windowed.Get(), u"opt_leftmouse"), "Pause");
  EXPECT_EQ(Main(windowed.Get(), u"opt_rightmouse"), "Exit");
  EXPECT_EQ(Main(windowed.Get(), u"opt_dblclick"), "Exit");
  EXPECT_EQ(Main(windowed.Get(), u"opt_okey"), "1");
  auto full = SingleMediaProjectsLoad("[Main]\nopt_scr_full=1\n");
  SetFullScreenPreviewDefaults(full.Get());
  EXPECT_EQ(Main(full.Get(), u"opt_scr_full"), "1");
  EXPECT_EQ(Main(full.Get(), u"opt_scr_fullfixedsize"), "<none>");
  // Passing nil is allowed and does nothing; the check is simply that the call returns.
  SetFullScreenPreviewDefaults(nullptr);
}

// The decimal comma of a German locale changes no number text.
TEST_F(SingleMediaProjects, NumberTextsIgnoreTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  // Makes the same two projects on each call and returns their saved texts joined, so that one
  // comparison covers every number written in them.
  auto made = [] {
    auto bar = SingleMediaProjectsLoad("[Main]\nopt_scr_full=0\n");
    SetFullScreenPreviewDefaults(bar.Get());
    auto slide = BuildSlideShowProject(SingleMediaProjectsLoad(kThreeSlides).Get(), 1);
    return std::string(bar->SaveToBytes(false).View()) + std::string(slide->SaveToBytes(false).View());
  };
  const std::string inC = made();
  // Checks that the text holds a fraction at all; with whole numbers only, the comparison below
  // would prove nothing.
  EXPECT_NE(inC.find("opt_nav_offset=1.5"), std::string::npos);
  core::testing_tools::TGermanNumbers numbers(german);
  // Confirms that the comma is in force. If the switch had failed, both texts would be equal
  // without testing anything.
  ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
  EXPECT_EQ(made(), inC);
}

// --- The project, its undo and the object hook --------------------------------------

int32_t g_Commits = 0, g_Marks = 0;

// Counts the calls and does nothing else, so the test sees how often a new project saves an undo
// state and how often it is marked as changed.
class TCountingUndo : public ini::TDumbUndo {
 public:
  void SaveState() override { ++g_Commits; }
  void MarkChanged(int32_t) override { ++g_Marks; }
};

core::TRef<ini::TAbstractXylUndo> CountingUndo(TXylProject*) { return core::New<TCountingUndo>(); }

TEST_F(SingleMediaProjects, NewSingleSlideProjectCommitsAFreshUndoOnce) {
  const TProjectUndoFactory before = SetProjectUndoFactory(&CountingUndo);
  g_Commits = g_Marks = 0;
  core::TRef<TXylProject> p = NewSingleSlideProject(4321, true);
  // The old factory is put back before the first assertion; the project keeps the undo object it
  // was given.
  SetProjectUndoFactory(before);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetSlides()->GetCount(), 1);
  EXPECT_EQ(p->GetSlides()->GetItem(0)->GetDuration(), 4321);
  EXPECT_TRUE(dynamic_cast<TCountingUndo*>(p->GetUndo()));
  // Exactly one commit: with none, the new project would have no state to return to, and with
  // more, the user could undo steps of its creation.
  EXPECT_EQ(g_Commits, 1);
  EXPECT_EQ(g_Marks, 1);
  EXPECT_EQ(SingleMediaProjectsN(p->ReadString(u"::globalversion:")), "1");
}

// An adder that refuses every object, used to reach the failure path of
// AddMediaObjectWithImageIndex.
ini::TIniObject* NoObject(ini::TIniList*, const UString&, int32_t) { return nullptr; }

// The object type follows from the file's extension, with case ignored, and its name is the file
// name without folder and extension. Both "/" and "\" count as separators, so "c:\p\photo.jpg"
// gives "photo".
TEST_F(SingleMediaProjects, AddMediaObjectWithImageIndex) {
  auto slide = core::New<ini::TIniSection>();
  UString guid = u"kept";
  EXPECT_TRUE(AddMediaObjectWithImageIndex(guid, slide.Get(), u"/p/clip.MKV", 1200));
  ini::TIniObject* video = slide->FindObject(u"clip");
  ASSERT_TRUE(video);
  EXPECT_TRUE(IsObjectType(video, u"Video"));
  // The guid parameter is also a result: on success it receives the new object's GUID in place of
  // "kept".
  EXPECT_EQ(guid, video->ReadValueString(u"GUID", u""));
  // ImageIndex 1 is the mark by which MainObject finds a slide's main object.
  EXPECT_EQ(ini::GetInteger(video->FindValue(u"ImageIndex"), 0), 1);
  EXPECT_EQ(ini::GetInteger(video->FindValue(u"Duration"), 0), 1200);
  EXPECT_TRUE(video->FindObjectOfType(u"KeyPoint1", u"KeyPoint"));
  EXPECT_TRUE(AddMediaObjectWithImageIndex(guid, slide.Get(), u"c:\\p\\photo.jpg", 0));
  ini::TIniObject* photo = slide->FindObject(u"photo");
  ASSERT_TRUE(photo);
  EXPECT_TRUE(IsObjectType(photo, u"Image"));
  EXPECT_EQ(SingleMediaProjectsN(ini::GetValue(photo->FindValue(u"ImageName"))), "c:\\p\\photo.jpg");

  const TAddMediaObject before = SetAddMediaObject(&NoObject);
  guid = u"kept";
  EXPECT_FALSE(AddMediaObjectWithImageIndex(guid, slide.Get(), u"a.png", 0));
  // On failure the caller's guid must stay as it was, or it would name an object that does not
  // exist.
  EXPECT_EQ(guid, u"kept");
  SetAddMediaObject(before);
  EXPECT_FALSE(AddMediaObjectWithImageIndex(guid, nullptr, u"a.png", 0));
}

}  // namespace
}  // namespace project
