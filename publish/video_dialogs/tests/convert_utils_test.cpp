// Conversion tasks as the outside converter reads them (task.info read back
// by Python), the queue's duplicate and re-queue rules, the target choice
// and the writable-folder probe.
#include "publish/video_dialogs/convert_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/case_folding.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/codecs/frame_source.h"
#include "ini/task_monitor.h"
#include "media/ffmpeg_video_source.h"
#include "os/path_macros.h"
#include "os/special_folders.h"

namespace publish {
namespace {

using core::test_support::TTempFolder;
namespace fs = std::filesystem;

// Runs Command through the shell and collects what it writes to standard output; error text is not
// captured. The read repeats until fread gives 0, so output longer than the 4096-byte buffer comes
// back whole. A shell that cannot be started gives an empty string, which the callers then see as
// missing keys or a failed search.
std::string RunText(const std::string& Command) {
  std::string out;
  if (FILE* p = ::popen(Command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// task.info read by a reader of its own: the 16-byte stamp, then entries of
// two 7-bit-group lengths, name and value.
std::map<std::string, std::string> ReadTaskInfo(const std::string& Folder) {
  // The lengths are read low group first, with the high bit saying that another byte follows. The
  // bytes 0x85 0x01 give 5 + (1 << 7) = 133. Each entry holds both lengths before the name and the
  // value, and is printed as one name=value line for the C++ side to split.
  static const char* kReader =
      "import sys\n"
      "d=open(sys.argv[1],'rb').read()[16:]\n"
      "p=0\n"
      "def n():\n"
      " global p\n"
      " v=s=0\n"
      " while True:\n"
      "  b=d[p];p+=1;v|=(b&127)<<s;s+=7\n"
      "  if b<128: return v\n"
      "while p<len(d):\n"
      " a=n();b=n();k=d[p:p+a];p+=a;x=d[p:p+b];p+=b\n"
      " print(k.decode()+'='+x.decode())\n";
  // The script lands one level above the task's folder, among the task folders. TaskCount counts
  // directories only, so this file does not disturb its result.
  const std::string script = Folder + "/../reader.py";
  std::ofstream(script) << kReader;
  std::map<std::string, std::string> keys;
  const std::string text = RunText("python3 '" + script + "' '" + Folder + "/task.info'");
  size_t pos = 0;
  // Splits the text into lines, the last of which may lack its newline. The cut is at the first
  // '=', so a value may hold more of them: "out=/a=b" gives the key "out" and the value "/a=b".
  // Lines without '=' are dropped, and a repeated key keeps its last value.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  return keys;
}

std::string Native(const core::UString& S) { return core::UTF16ToUTF8(S); }
core::UString ConvertUtilsText(const std::string& S) { return core::UTF8ToUTF16(S); }

// Sources named "*norate*" probe as 32 x 24 without a frame rate.
class TNoRateSource : public codecs::TFrameSource {
 public:
  // Only the size is set; the frame rate stays as the base class leaves it, which is the case
  // SourceWithoutFrameRateGetsMinDec needs.
  TNoRateSource() {
    VideoParams_.Width = 32;
    VideoParams_.Height = 24;
  }
  bool SeekFrame(int32_t) override { return false; }
  bool ReadFrame(codecs::TYUVImage*) override { return false; }
  bool ReadFrameBitmap(raster::TDirectBitmap*) override { return false; }
};

// The factory that was in place before the fixture's SetUp. TestFactory hands it every name it
// does not answer itself, so it has to be stored before a source is opened.
codecs::TFrameSourceFactory PreviousFactory = nullptr;

// Answers by name alone and never looks at the stream's content. The search covers the whole of
// Name, folders included, and is case-sensitive.
core::TRef<codecs::TFrameSource> TestFactory(core::TStream* Stream, bool Owns, const core::UString& Name, bool Hw,
                                               bool Threads) {
  if (Native(Name).find("norate") != std::string::npos) {
    // With Owns set the stream belongs to the factory. TNoRateSource does not take it over, so it
    // would leak if it were not freed here.
    if (Owns && Stream) Stream->Free();
    return core::New<TNoRateSource>();
  }
  return PreviousFactory ? PreviousFactory(Stream, Owns, Name, Hw, Threads) : nullptr;
}

class ConvertTasks : public ::testing::Test {
 protected:
  // The FFmpeg unit is started before the factory is swapped, so that the factory saved for
  // passing on is the one in place after that start. The base folder is moved into the temporary
  // folder, which keeps the tasks of each test apart. The clip has 2 s at 25 frames per second, 50
  // frames of 64 x 48.
  void SetUp() override {
    media::StartFFmpegVideoSourceUnit();
    PreviousFactory = codecs::SetFrameSourceFactory(&TestFactory);
    SetConverterBaseFolder(Temp_(("base/")));
    Clip_ = Temp_ / "clip.mp4";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 2 -pix_fmt yuv420p '" +
                           Clip_ + "'")
                              .c_str()),
              0);
  }
  // Both settings outlive the fixture object, so they are put back here. GoogleTest runs TearDown
  // even when the ASSERT in SetUp failed. An empty base folder brings back the default place,
  // which SettingsFileIsNotTakenFromTheCurrentFolder checks.
  void TearDown() override {
    codecs::SetFrameSourceFactory(PreviousFactory);
    SetConverterBaseFolder(core::UString());
  }
  // The tasks folder need not exist before the first task is made, and directory_iterator throws
  // on a missing folder; hence the early 0.
  int TaskCount() {
    const fs::path tasks = Native(GetConverterPath(cpTasks));
    if (!fs::exists(tasks)) return 0;
    int n = 0;
    for (const auto& e : fs::directory_iterator(tasks))
      if (e.is_directory()) ++n;
    return n;
  }
  TTempFolder Temp_;
  std::string Clip_;
};

TEST_F(ConvertTasks, FoldersLieUnderTheBase) {
  const std::string base = Temp_ / "base/";
  EXPECT_EQ(Native(GetConverterPath(cpBase)), base);
  EXPECT_EQ(Native(GetConverterPath(cpConverter)), base + "VideoConverter/");
  EXPECT_EQ(Native(GetConverterPath(cpTasks)), base + "VideoConverter/Tasks/");
  EXPECT_EQ(Native(GetConverterPath(cpLog)), base + "VideoConverter/converted.log");
  // 7 is none of the path kinds; the assertion arrives as an exception, so the test can catch it.
  EXPECT_THROW(GetConverterPath(7), core::EAssertionFailed);
}

// The settings file is looked for beside the program, never in the current
// folder: one placed there changes nothing.
TEST_F(ConvertTasks, SettingsFileIsNotTakenFromTheCurrentFolder) {
  fs::create_directories(Temp_ / "MAIN");
  fs::create_directories(Temp_ / "work");
  // Seen from the work folder this file is ../MAIN/Settings.ini. Its Config entry names a folder
  // of its own, so a base folder taken from it would differ from the expected one below.
  std::ofstream(Temp_ / "MAIN/Settings.ini") << "[Params]\nConfig=" << (Temp_ / "elsewhere/") << "\n";
  const fs::path old = fs::current_path();
  fs::current_path(Temp_ / "work");
  // Drops the override made by SetUp; with it in place GetConverterPath would answer the temporary
  // base and the lookup would not be tested.
  SetConverterBaseFolder(core::UString());
  const std::string base = Native(GetConverterPath(cpBase));
  // The current folder belongs to the whole process. It is put back before the comparison, and
  // before the temporary folder that holds it is removed.
  fs::current_path(old);
  core::UString expected = u"%LOCALAPPDATA%/Korvane/";
  os::ExpandPathMacros(expected, false);
  EXPECT_EQ(base, Native(expected));
}

TEST_F(ConvertTasks, TaskKeysAgreeWithTheProbe) {
  // An empty target lets the task choose its own: the source's folder and name with
  // ".converted.avi", as the "out" key shows further down.
  const core::UString folder = CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(Clip_), u"", false);
  ASSERT_FALSE(folder.empty());
  auto keys = ReadTaskInfo(Native(folder));
  const std::string probe =
      RunText("ffprobe -v error -select_streams v:0 -show_entries stream=width,height:format=duration -of "
              "default=nw=1 '" + Clip_ + "'");
  // The newline closes the number, so that a cx of 6 cannot match "width=64". A missing key reads
  // as an empty string, and "width=" with a newline right after it is not found either.
  EXPECT_NE(probe.find("width=" + keys["cx"] + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=" + keys["cy"] + "\n"), std::string::npos) << probe;
  // ffprobe prints seconds and the task stores milliseconds: "duration=2.000000" is cut after its
  // 9 leading characters and becomes 2000.0. The tolerance of 40 is 1000 / 25.
  const double duration = std::stod(probe.substr(probe.find("duration=") + 9)) * 1000.0;
  EXPECT_NEAR(std::stod(keys["len"]), duration, 40.0) << probe;  // one frame
  EXPECT_EQ(keys["in"], Clip_);
  EXPECT_EQ(keys["out"], Temp_ / "clip.converted.avi");
  EXPECT_EQ(keys["state"], "0");
  EXPECT_EQ(keys.count("mindec"), 0u);
  EXPECT_FALSE(fs::exists(Temp_ / "clip.converted.avi"));  // the test-create leaves nothing
}

TEST_F(ConvertTasks, SourceWithoutFrameRateGetsMinDec) {
  const std::string source = Temp_ / "norate.bin";
  // One byte will do, since TestFactory answers for the name and the content is not decoded.
  std::ofstream(source) << "x";
  const core::UString folder = CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(source), u"", true);
  ASSERT_FALSE(folder.empty());
  auto keys = ReadTaskInfo(Native(folder));
  EXPECT_EQ(keys["mindec"], "1");
  EXPECT_EQ(keys["state"], "2");
  // TNoRateSource does report 32 x 24, yet the size is left out together with the length. The
  // check uses count because operator[] would insert the very key it looks for.
  for (const char* k : {"cx", "cy", "aspect", "frames", "len"}) EXPECT_EQ(keys.count(k), 0u) << k;
}

TEST_F(ConvertTasks, MissingOrNonVideoSourceMakesNoTask) {
  const std::string text = Temp_ / "notes.txt";
  std::ofstream(text) << "not a video";
  EXPECT_TRUE(CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(Temp_ / "missing.mp4"), u"", false).empty());
  EXPECT_TRUE(CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(text), u"", false).empty());
  // An empty return value alone would not show a task folder left behind by a failed attempt.
  EXPECT_EQ(TaskCount(), 0);
}

TEST_F(ConvertTasks, SameSourceInAnotherCaseMakesOneTask) {
  std::vector<core::UString> sources = {ConvertUtilsText(Clip_), core::UnicodeUpperCase(ConvertUtilsText(Clip_))};
  std::vector<core::UString> targets(2);
  // The result is the number of tasks made, here 1 for two spellings of one path.
  EXPECT_EQ(QueueConversionTasks(sources, targets, false), 1);
  EXPECT_TRUE(targets[1].empty());
  // The target starts as a real name, so that finding it emptied afterwards shows how a refused
  // source is reported to the caller.
  std::vector<core::UString> again = {ConvertUtilsText(Clip_)}, againTargets(1, u"x.avi");
  EXPECT_EQ(QueueConversionTasks(again, againTargets, false), 0);
  EXPECT_TRUE(againTargets[0].empty());
  EXPECT_EQ(TaskCount(), 1);
}

TEST_F(ConvertTasks, FinishedTaskWhoseOutputWentIsQueuedAgain) {
  // Creating the task leaves no output file, so once its state is set to 3 it already looks like a
  // finished task whose copy has gone.
  const core::UString folder = CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(Clip_), u"", false);
  ASSERT_FALSE(folder.empty());
  {
    // The state can be written only after BeginWrite has succeeded. The file is closed and the
    // task object released at the end of the block, before the queue looks at the same folder.
    auto task = ini::TTask::Create(nullptr, 0, folder);
    ASSERT_TRUE(task->BeginWrite(1000));
    task->SetInteger("state", 3);
    task->CloseTaskFile();
  }
  // The other source is missing: only the requeued task counts.
  EXPECT_EQ(StartVideoConversion({ConvertUtilsText(Temp_ / "other.mp4")}), 1);
  EXPECT_EQ(ReadTaskInfo(Native(folder))["state"], "0");
  // A finished task whose output exists stays finished.
  {
    auto task = ini::TTask::Create(nullptr, 0, folder);
    ASSERT_TRUE(task->BeginWrite(1000));
    task->SetInteger("state", 3);
    task->CloseTaskFile();
  }
  std::ofstream(Temp_ / "clip.converted.avi") << "done";
  EXPECT_EQ(StartVideoConversion({ConvertUtilsText(Clip_)}), 0);
  EXPECT_EQ(ReadTaskInfo(Native(folder))["state"], "3");
  // The same task was reused both times: neither the re-queue nor the refused second request added
  // a folder.
  EXPECT_EQ(TaskCount(), 1);
}

// A target that exists already is never opened or removed: the task takes
// a GUID name beside it.
TEST_F(ConvertTasks, ExistingTargetSurvivesAndTaskTakesAGuidName) {
  const std::string target = Temp_ / "clip.converted.avi";
  std::ofstream(target) << "user's file";
  const core::UString folder = CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(Clip_), u"", false);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(core::test_support::ReadAll(target), "user's file");
  const std::string out = ReadTaskInfo(Native(folder))["out"];
  EXPECT_NE(out, target);
  EXPECT_EQ(out.rfind(Temp_ / "clip.converted.{", 0), 0u) << out;
  // A GUID in braces has 38 characters: 32 digits, 4 hyphens and 2 braces. The exact length shows
  // that nothing follows it, so this name carries no ".avi".
  EXPECT_EQ(out.size(), (Temp_ / "clip.converted.").size() + 38) << out;
}

// A dangling link at the target name counts as a taken name: the probe
// neither follows it nor leaves a file where it points.
TEST_F(ConvertTasks, DanglingLinkAtTargetIsNotFollowed) {
  const std::string target = Temp_ / "clip.converted.avi";
  const std::string pointed = Temp_ / "elsewhere.avi";
  fs::create_symlink(pointed, target);
  const core::UString folder = CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(Clip_), u"", false);
  ASSERT_FALSE(folder.empty());
  // is_symlink looks at the link itself; fs::exists would follow it and answer false for a link
  // that is still there. For the same reason the place it points to is checked through
  // symlink_status.
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pointed)));
  EXPECT_NE(ReadTaskInfo(Native(folder))["out"], target);
}

TEST_F(ConvertTasks, UnwritableTargetFolderGivesTheVideosFolder) {
  const core::UString folder =
      CreateConversionTask(GetConverterPath(cpTasks), ConvertUtilsText(Clip_), u"/proc/nowhere/clip.avi", false);
  ASSERT_FALSE(folder.empty());
  // Only the folder is replaced, while the file name of the requested target is kept. The special
  // folder already ends in a separator, so the name is appended directly.
  EXPECT_EQ(ConvertUtilsText(ReadTaskInfo(Native(folder))["out"]), os::GetSpecialFolder(os::CSIDL_MYVIDEO, true) + u"clip.avi");
}

TEST_F(ConvertTasks, CheckFolderWritableLeavesAUsersProbeNameAlone) {
  const std::string mine = Temp_ / "1.mew";
  std::ofstream(mine) << "mine";
  // The folder is passed without a closing separator and comes back with one, so callers can
  // append a file name to the result.
  EXPECT_EQ(CheckFolderWritable(ConvertUtilsText(Temp_.Path())), ConvertUtilsText(Temp_.Path() + "/"));
  EXPECT_EQ(core::test_support::ReadAll(mine), "mine");
  size_t left = 0;
  // Adds 1 for each file with the probe's extension. A total of 1 means that the user's file is
  // still there and the probe has removed its own.
  for (const auto& e : fs::directory_iterator(Temp_.Path())) left += e.path().extension() == ".mew";
  EXPECT_EQ(left, 1u);
}

TEST_F(ConvertTasks, CheckFolderWritableFallsBackToVideos) {
  const core::UString videos = os::GetSpecialFolder(os::CSIDL_MYVIDEO, true);
  // Three ways to the same fallback: a folder that does not exist, one that exists but takes no
  // files, and no folder at all.
  EXPECT_EQ(CheckFolderWritable(ConvertUtilsText(Temp_ / "missing")), videos);
  EXPECT_EQ(CheckFolderWritable(u"/proc/"), videos);
  EXPECT_EQ(CheckFolderWritable(u""), videos);
}

}  // namespace
}  // namespace publish
