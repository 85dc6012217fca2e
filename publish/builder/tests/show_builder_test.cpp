#include "publish/builder/show_builder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/byte_string.h"
#include "core/string_list.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "ini/ini_text.h"
#include "os/file_api.h"
#include "platform/kernel/file_io.h"
#include "player/packed_file_source.h"
#include "player/show_password.h"
#include "tests/support/test_paths.h"
#include "graphics/raster/color_profile.h"
#include "media/media_units.h"
#include "project/container/xyl_unpack.h"
#include "project/xyl_project.h"
#include "publish/builder/cached_graphics_converter.h"
#include "text/glyph_cache.h"
#include "text/text_bitmap_store.h"
#include "text/text_utils.h"
#include "text/vector_text.h"
#include "text/win_vectorizer.h"

namespace publish {
namespace {

using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;

std::string U8(const core::UString& S) { return core::UTF16ToUTF8(S); }
core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

// Output and exit status of a shell command.
std::string Shell(const std::string& Command, int* Status = nullptr) {
  std::string out;
  int rc = -1;
  if (FILE* pipe = popen((Command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    rc = pclose(pipe);
  }
  if (Status) *Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string RandomBytes(size_t Count) {
  std::mt19937 random(7);
  std::string out(Count, '\0');
  for (char& c : out) c = char(random());
  return out;
}

// The folder of the test program, where the stand-in player and the tool lie.
std::string ProgramFolder() { return std::filesystem::path(platform::ExecutableFile()).parent_path().string(); }
std::string Probe() { return ProgramFolder() + "/xyl_show_probe"; }
std::string Tool() { return ProgramFolder() + "/../../bin/xylpublish"; }

mode_t Umask() {
  const mode_t m = umask(022);
  umask(m);
  return m;
}

// Names of the temporary files saves leave beside their targets.
int TemporariesIn(const std::string& Folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(Folder))
    if (e.path().filename().string().starts_with(".~xyl")) ++n;
  return n;
}

// A two-slide project with a picture per slide and a song, protected by
// the password "secret".
std::string ProjectText(const std::string& Dir, const std::string& Extra = "") {
  return "[Main]\nMinorVersion=33\nglobalversion=1\nProjectFilePath=" + Dir + "/show.xyl\nopt_usepass=1\nopt_pass=secret\n" + Extra +
         "object Music:Music\n  object T:TMusicTrack\n    object M:TMusicItem\n      FileName=" + Dir +
         "/song.mp3\n      Duration=1000\n    end\n  end\nend\n"
         "[Slide1]\nobject C:Root\n  object First:Image\n    ImageName=" + Dir + "/a.jpg\n  end\nend\n"
         "[Slide2]\nobject C:Root\n  object Second:Image\n    ImageName=" + Dir + "/b.jpg\n  end\nend\n"
         "[Times]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\n";
}

class ShowBuilderBase : public ::testing::Test {
 protected:
  void SetUp() override {
    // Inside the build tree, so that the tool test can link programs here.
    std::string pattern = ProgramFolder() + "/builder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
    WriteAll(Dir + "/a.jpg", RandomBytes(3000));
    WriteAll(Dir + "/b.jpg", RandomBytes(5000));
    WriteAll(Dir + "/song.mp3", RandomBytes(7000));
    WriteAll(Dir + "/show.xyl", ProjectText(Dir));
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // The entries of a built show, as the stand-in player lists them.
  std::vector<std::string> Entries(const std::string& Output) {
    std::vector<std::string> out;
    const std::string listing = Shell("'" + Output + "'");
    size_t at = 0;
    while ((at = listing.find("entry ", at)) != std::string::npos) {
      const size_t end = listing.find('\n', at);
      out.push_back(listing.substr(at + 6, end - at - 6));
      at = end;
    }
    return out;
  }

  std::string Dir;
};

class ShowBuilder : public ShowBuilderBase {
 protected:
  void SetUp() override {
    ShowBuilderBase::SetUp();
    media::EnsureMediaUnits();
    Env.ProgramFolder = U(ProgramFolder() + "/");
    Env.TempFolder = U(Dir + "/");
    Env.PlayerExecutable = U(Probe());
    Env.PlayerTemplate = U(Probe());
    Env.MacPlayerFolder = U(Dir + "/All/VadEzered.app");
    Env.PreviewProjectFile = U(Dir + "/PreviewXylProject.xyl");
    Env.VersionText = u"9.00";
    Project = core::New<project::TXylProject>();
    core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromFile(U(Dir + "/show.xyl")));
    ASSERT_TRUE(Project->LoadFromIni(doc.Get(), U(Dir + "/show.xyl")));
  }
  void TearDown() override {
    TerminateAndFreeBuilder();
    ShowBuilderBase::TearDown();
  }
  void TerminateAndFreeBuilder() {
    if (Builder) core::TerminateAndFree(Builder);
    Builder = nullptr;
  }
  TThreadCreateExecutable* MakeBuilder() {
    Builder = core::Create<TThreadCreateExecutable>(Env);
    Builder->OnCreated = [this](TThreadCreateExecutable*, const TCreateInfo& Info) {
      Completions.push_back({Info.FileName, Info.Success, Info.ErrorText});
    };
    return Builder;
  }
  // Builds Target of Kind through the worker and answers the completion.
  struct TDone {
    core::UString FileName;
    bool Success = false;
    core::UString Error;
  };
  TDone Build(uint8_t Kind, const std::string& Target) {
    if (!Builder) MakeBuilder();
    const size_t before = Completions.size();
    Builder->Start(Kind, Project.Get(), U(Target));
    EXPECT_TRUE(ProcessUntil(app, [&] { return Completions.size() > before; }));
    return Completions.empty() ? TDone() : Completions.back();
  }
  // The bytes of one entry of a container file.
  std::string EntryBytes(const std::string& File, const core::UString& Name) {
    core::TRef<project::TXylUnpack> show = core::New<project::TXylUnpack>(U(File));
    project::TUnpackEntry entry;
    if (!show->IsOpen() || !show->FindEntry(Name, entry)) return {};
    core::TRef<core::TStream> s = show->OpenEntry(entry);
    std::string out(size_t(s->GetSize()), '\0');
    s->SetPosition(0);
    s->ReadData(out.data(), int32_t(out.size()));
    return out;
  }

  TTestApplication app;
  TBuilderEnvironment Env;
  core::TRef<project::TXylProject> Project;
  TThreadCreateExecutable* Builder = nullptr;
  std::vector<TDone> Completions;
};

// Kind 0: the player with the show appended runs and opens the show at its
// first slide; the entries come in their order, the first named by the
// player's file name (no path of the build's own).
TEST_F(ShowBuilder, ExecutableCarriesTheShow) {
  const std::string out = Dir + "/out/Show.exe";
  std::filesystem::create_directories(Dir + "/out");
  const TDone done = Build(okExecutable, out);
  ASSERT_TRUE(done.Success) << U8(done.Error);
  EXPECT_TRUE(done.Error.empty());
  EXPECT_EQ(U8(done.FileName), out);
  int status = 0;
  const std::string listing = Shell("'" + out + "'", &status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("show 2 Slide1 C\n"), std::string::npos) << listing;
  const std::vector<std::string> entries = Entries(out);
  ASSERT_EQ(entries.size(), 8u) << listing;
  EXPECT_EQ(entries[0], "xyl_show_probe");
  EXPECT_EQ(entries[1], "Project.xyl");
  std::vector<std::string> files(entries.begin() + 2, entries.begin() + 5);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{Dir + "/a.jpg", Dir + "/b.jpg", Dir + "/song.mp3"}));
  EXPECT_EQ(entries[5], "ExeGUID");
  // Colour management on: the video cube, even without a picture that
  // carries a profile.
  EXPECT_EQ(entries[6], "ColorSpaceExe_YUVsRGB>.KRGFX");
  EXPECT_EQ(entries[7], "$protection$");
  // Executable for everybody the umask lets.
  struct stat st{};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u & ~Umask());
  EXPECT_EQ(TemporariesIn(Dir + "/out"), 0);
  // The media are the files' bytes.
  EXPECT_EQ(EntryBytes(out, U(Dir + "/b.jpg")), ReadAll(Dir + "/b.jpg"));
}

// "Project.xyl" is UTF-8 with a byte-order mark; "ExeGUID" a uint32 count of
// 38 and a braced upper-case GUID in UTF-16LE, as Python's struct reads it;
// the password is stored as a salted key that the player accepts.
TEST_F(ShowBuilder, ContainerEntriesAsAnOutsideReaderSeesThem) {
  const std::string out = Dir + "/Show.exe";
  ASSERT_TRUE(Build(okExecutable, out).Success);
  const std::string document = EntryBytes(out, u"Project.xyl");
  ASSERT_GE(document.size(), 3u);
  EXPECT_EQ(document.substr(0, 3), "\xEF\xBB\xBF");
  WriteAll(Dir + "/guid.bin", EntryBytes(out, u"ExeGUID"));
  const std::string py = Shell(
      "python3 -c \"import struct,re,sys;d=open(sys.argv[1],'rb').read();n=struct.unpack_from('<I',d)[0];"
      "s=d[4:].decode('utf-16-le');print(n,len(d),bool(re.fullmatch(r'[{][0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}[}]',"
      "s)))\" '" + Dir + "/guid.bin'");
  EXPECT_EQ(py, "38 80 True\n");
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(document)));
  const core::UString stored = doc->ReadString(u"Main", u"opt_pass", u"");
  EXPECT_TRUE(stored.starts_with(player::kPasswordTextPrefix)) << U8(stored);
  EXPECT_EQ(document.find("opt_pass=secret"), std::string::npos);
  EXPECT_TRUE(player::ShowPasswordMatches(stored, u"secret"));
  EXPECT_FALSE(player::ShowPasswordMatches(stored, u"Secret"));
  // Two builds get two GUIDs.
  const std::string first = EntryBytes(out, u"ExeGUID");
  ASSERT_TRUE(Build(okExecutable, out).Success);
  EXPECT_NE(EntryBytes(out, u"ExeGUID"), first);
}

// A slide's sound comment is packed like the show's music, so that the player
// finds it inside the show (it reads no project files of the author's disk).
TEST_F(ShowBuilder, ASlidesSoundCommentIsCarried) {
  WriteAll(Dir + "/comment.wav", RandomBytes(4000));
  // Slide 2's music object, after its root object.
  std::string text = ProjectText(Dir);
  text.insert(text.find("[Times]"), "object Music:Music\n  object SoundComment:TSoundComment\n    FileName=" + Dir +
                                        "/comment.wav\n    Duration=1500\n  end\nend\n");
  WriteAll(Dir + "/show.xyl", text);
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(U(Dir + "/show.xyl")));
  Project = core::New<project::TXylProject>();
  ASSERT_TRUE(Project->LoadFromIni(doc.Get(), U(Dir + "/show.xyl")));
  const std::string out = Dir + "/Show.exe";
  ASSERT_TRUE(Build(okExecutable, out).Success);
  const std::vector<std::string> entries = Entries(out);
  EXPECT_NE(std::find(entries.begin(), entries.end(), Dir + "/comment.wav"), entries.end())
      << ::testing::PrintToString(entries);
  EXPECT_EQ(EntryBytes(out, U(Dir + "/comment.wav")).size(), 4000u);
  // The show's document names the comment by the entry's name.
  EXPECT_NE(EntryBytes(out, u"Project.xyl").find(Dir + "/comment.wav"), std::string::npos);
}

// A screen saver is the same file under its ".scr" name.
TEST_F(ShowBuilder, ScreenSaverIsAShowExecutable) {
  const std::string out = Dir + "/Show.scr";
  ASSERT_TRUE(Build(okScreenSaver, out).Success);
  EXPECT_NE(Shell("'" + out + "'").find("show 2 Slide1 C"), std::string::npos);
}

TEST_F(ShowBuilder, ColorManagementValues) {
  struct TCase {
    bool Enabled;
    int32_t Mode;
    uint8_t Kind;
    const char16_t* Profile;
    const char* Expected;
  } Cases[] = {
      {false, 0, okExecutable, u"", ""}, {false, 4, okPreview, u"AdobeRGB", ""},
      {true, 4, okExecutable, u"", "?"}, {true, 0, okExecutable, u"", "*"},
      {true, 2, okZippedExecutable, u"", "*"}, {true, 0, okPreview, u"", "sRGB"},
      {true, 0, okPreview, u"AdobeRGB", "AdobeRGB"},
  };
  for (const TCase& c : Cases) {
    Env.ColorManagementEnabled = c.Enabled;
    Env.ColorManagementMode = c.Mode;
    Env.CurrentColorProfileName = c.Profile;
    core::TRef<TThreadCreateExecutable> b = core::TRef<TThreadCreateExecutable>::Adopt(
        core::Create<TThreadCreateExecutable>(Env));
    core::TRef<ini::TIniFile> doc = b->PrepareShowIni(Project.Get(), c.Kind);
    ini::TIniItem* item = doc->FindSection(u"Main")->FindValue(u"ColorManagement");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(U8(item->GetValue()), c.Expected) << c.Enabled << " " << c.Mode << " " << int(c.Kind);
    // The show's duration went into the project, the template flag off.
    EXPECT_EQ(Project->ReadInteger(u"::opt_synchtime:0"), 2000);
    EXPECT_EQ(doc->ReadString(u"Main", u"opt_pass", u""), u"secret");  // only the build hashes it
    core::TerminateAndFree(b.Detach());
  }
}

// A build that fails posts its completion with the reason; the worker goes
// on with the next request.
TEST_F(ShowBuilder, FailedBuildPostsItsError) {
  const TDone missingFolder = Build(okExecutable, "/proc/no-such-folder/Show.exe");
  EXPECT_FALSE(missingFolder.Success);
  EXPECT_FALSE(missingFolder.Error.empty());
  Env.PlayerTemplate = U(Dir + "/no-player");
  TerminateAndFreeBuilder();
  const TDone noPlayer = Build(okExecutable, Dir + "/Show.exe");
  EXPECT_FALSE(noPlayer.Success);
  EXPECT_NE(U8(noPlayer.Error).find("no-player is missing"), std::string::npos) << U8(noPlayer.Error);
  EXPECT_FALSE(std::filesystem::exists(Dir + "/Show.exe"));
  const TDone mac = Build(okMacShow, Dir + "/Mac.zip");
  EXPECT_FALSE(mac.Success);
  EXPECT_NE(U8(mac.Error).find("Mac player folder"), std::string::npos) << U8(mac.Error);
  EXPECT_FALSE(std::filesystem::exists(Dir + "/Mac.zip"));
  // A request without a target is answered too.
  const TDone noTarget = Build(okZippedExecutable, "");
  EXPECT_FALSE(noTarget.Success);
  EXPECT_EQ(U8(noTarget.Error), "No target file");
  EXPECT_EQ(Completions.size(), 4u);
}

// A password that is not asked for is no text in the show either.
TEST_F(ShowBuilder, UnusedPasswordIsStoredAsAKeyToo) {
  std::string text = ProjectText(Dir);
  text.replace(text.find("opt_usepass=1"), 13, "opt_usepass=0");
  WriteAll(Dir + "/show.xyl", text);
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(U(Dir + "/show.xyl")));
  Project = core::New<project::TXylProject>();
  ASSERT_TRUE(Project->LoadFromIni(doc.Get(), U(Dir + "/show.xyl")));
  ASSERT_TRUE(Build(okExecutable, Dir + "/Show.exe").Success);
  const std::string document = EntryBytes(Dir + "/Show.exe", u"Project.xyl");
  EXPECT_EQ(document.find("secret"), std::string::npos);
  EXPECT_NE(document.find("opt_pass=pbkdf2-sha256$"), std::string::npos);
}

// Without colour management no cube is written.
TEST_F(ShowBuilder, NoCubesWithoutColorManagement) {
  Env.ColorManagementEnabled = false;
  ASSERT_TRUE(Build(okExecutable, Dir + "/Show.exe").Success);
  for (const std::string& e : Entries(Dir + "/Show.exe")) EXPECT_EQ(e.find("ColorSpaceExe_"), std::string::npos) << e;
}

// Decodes a cube entry (our cached-graphics layout: a header of texts, then
// a raw-deflated BMP), adds the identity back and compares 100 grid points
// with Little CMS's transicc between the same two profiles.
const char* const kCubeCheck = R"(
import struct, subprocess, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'KRGF'
count, = struct.unpack_from('<H', data, 4)
at = 6
for i in range(2 * count):
    n, = struct.unpack_from('<H', data, at)
    at += 2 + n
bmp = zlib.decompress(data[at:], -15)
offset, = struct.unpack_from('<I', bmp, 10)
width, height = struct.unpack_from('<ii', bmp, 18)
assert (width, abs(height)) == (32, 1024), (width, height)
def level(n): return 8 * n + n // 4
def pixel(row, col):
    r = row if height < 0 else 1023 - row
    p = offset + r * 96 + col * 3
    return bmp[p + 2], bmp[p + 1], bmp[p]
points = [((i * 7919) % 32768) for i in range(100)]
inputs, cube = [], []
for p in points:
    row, col = p // 32, p % 32
    a, b, k = level(row // 32), level(row % 32), level(col)
    r, g, bl = pixel(row, col)
    inputs.append((k, b, a))
    cube.append(((r + k) % 256, (g + b) % 256, (bl + a) % 256))
out = subprocess.run(['transicc', '-i', sys.argv[2], '-o', sys.argv[3], '-t', '0', '-n'],
                     input=''.join('%d %d %d\n' % t for t in inputs), capture_output=True, text=True).stdout
ref = [tuple(min(255, max(0, round(float(v)))) for v in line.split()) for line in out.strip().split('\n')]
assert len(ref) == len(cube), (len(ref), out[:200])
bad = [(i, c, r) for i, c, r in zip(inputs, cube, ref) if max(abs(x - y) for x, y in zip(c, r)) > 1]
# The conversion is no identity: most points move.
moved = sum(1 for i, r in zip(inputs, ref) if max(abs(x - y) for x, y in zip(i, r)) > 1)
print('points %d bad %d %s moved %s' % (len(cube), len(bad), bad[:3], moved > 50))
)";

// The cube of a picture's Adobe RGB profile into sRGB: with the identity
// added back it is the conversion transicc computes, within 1.
TEST_F(ShowBuilder, AdobeRgbCubeMatchesLittleCms) {
  const std::string pictures = test_support::FixtureDir("builder_pictures");
  std::filesystem::copy_file(pictures + "adobe.jpg", Dir + "/a.jpg", std::filesystem::copy_options::overwrite_existing);
  Env.ColorManagementEnabled = true;
  Env.ColorManagementMode = 4;  // the show's profile is sRGB
  const std::string out = Dir + "/Show.exe";
  ASSERT_TRUE(Build(okExecutable, out).Success);
  const std::vector<std::string> entries = Entries(out);
  const std::string adobe = "ColorSpaceExe_" + Dir + "/a.jpg>.KRGFX";
  EXPECT_NE(std::find(entries.begin(), entries.end(), adobe), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "ColorSpaceExe_YUVsRGB>.KRGFX"), entries.end());
  // sRGB into sRGB needs no cube.
  EXPECT_EQ(std::find(entries.begin(), entries.end(), "ColorSpaceExe_sRGB>.KRGFX"), entries.end());
  WriteAll(Dir + "/cube.krgfx", EntryBytes(out, U("ColorSpaceExe_" + Dir + "/a.jpg].KRGFX")));
  const core::TByteDynArray& srgb = raster::SRGBColorProfile()->Data;
  WriteAll(Dir + "/srgb.icc", std::string(reinterpret_cast<const char*>(srgb.Data()), size_t(srgb.Length())));
  WriteAll(Dir + "/check.py", kCubeCheck);
  EXPECT_EQ(Shell("python3 '" + Dir + "/check.py' '" + Dir + "/cube.krgfx' '" + pictures + "adobe.icc' '" + Dir +
                  "/srgb.icc'"),
            "points 100 bad 0 [] moved True\n");
}

// With "opt_exportaudiotracks" the soundtrack goes into the show as one MP3
// file at the asked bit rate, the show's only sound; the file's folder is
// gone after the build. Rates past what an MP3 at 44100 Hz can have take
// the nearest one.
TEST_F(ShowBuilder, ExportedSoundtrackIsOneMp3) {
  const std::string tone = test_support::FixtureDir("builder_pictures") + "tone.wav";
  const struct {
    const char* Asked;
    const char* Written;
  } cases[] = {{"128", "128000"}, {"2147483647", "320000"}, {"-2147483648", "32000"}, {"0", "32000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Asked);
    WriteAll(Dir + "/show.xyl",
             ProjectText(Dir, std::string("opt_exportaudiotracks=1\nopt_exportaudiotracksbitrate=") + c.Asked + "\n"));
    std::string text = ReadAll(Dir + "/show.xyl");
    text.replace(text.find(Dir + "/song.mp3"), Dir.size() + 9, tone);
    WriteAll(Dir + "/show.xyl", text);
    core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromFile(U(Dir + "/show.xyl")));
    Project = core::New<project::TXylProject>();
    ASSERT_TRUE(Project->LoadFromIni(doc.Get(), U(Dir + "/show.xyl")));
    const std::string out = Dir + "/Show.exe";
    const TDone done = Build(okExecutable, out);
    ASSERT_TRUE(done.Success) << U8(done.Error);
    core::TRef<ini::TIniFile> shown = core::New<ini::TIniFile>();
    ASSERT_TRUE(shown->LoadFromBytes(core::TByteString::FromString(EntryBytes(out, u"Project.xyl"))));
    ini::TIniObject* item =
        shown->FindSection(u"Main")->FindObject(u"Music")->FindObject(u"Track1")->FindObject(u"Item1");
    ASSERT_NE(item, nullptr);
    const std::string mp3 = U8(item->ReadValueString(u"FileName", u""));
    EXPECT_TRUE(mp3.ends_with("/UnitedAudio.mp3")) << mp3;
    EXPECT_EQ(item->ReadValueString(u"Duration", u""), u"2000");
    EXPECT_FALSE(std::filesystem::exists(mp3));
    WriteAll(Dir + "/united.mp3", EntryBytes(out, U(mp3)));
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,bit_rate -of csv=p=0 '" + Dir +
                    "/united.mp3'"),
              std::string("mp3,44100,") + c.Written + "\n");
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator(),
                            [](const auto& e) { return e.path().filename().string().starts_with("UnitedAudio"); }),
              0);
  }
}

// Two requests in quick succession: only the last one's completion reaches
// the handler.
TEST_F(ShowBuilder, OnlyTheLastOfTwoRequestsCompletes) {
  MakeBuilder();
  Builder->Start(okExecutable, Project.Get(), U(Dir + "/one.exe"));
  Builder->Start(okExecutable, Project.Get(), U(Dir + "/two.exe"));
  ASSERT_TRUE(ProcessUntil(app, [&] { return !Completions.empty(); }));
  // Whatever became of the first, nothing more arrives for it.
  core::SleepMs(300);
  app->ProcessMessages();
  ASSERT_EQ(Completions.size(), 1u);
  EXPECT_EQ(U8(Completions[0].FileName), Dir + "/two.exe");
  EXPECT_TRUE(Completions[0].Success);
}

// Kind 1: "<name>/<name>.exe" with its execute bit and "<name>/<name>.xyshow";
// unzipped, the player finds its show beside it.
TEST_F(ShowBuilder, ZippedExecutable) {
  const std::string zip = Dir + "/Show.zip";
  const TDone done = Build(okZippedExecutable, zip);
  ASSERT_TRUE(done.Success) << U8(done.Error);
  const std::string listing = Shell("unzip -Z '" + zip + "'");
  EXPECT_NE(listing.find("-rwxr-xr-x"), std::string::npos) << listing;
  const std::string names = Shell("unzip -Z1 '" + zip + "' | sort");
  EXPECT_EQ(names, "Show/Show.exe\nShow/Show.xyshow\n");
  ASSERT_EQ(Shell("cd '" + Dir + "' && mkdir x && cd x && unzip -q ../Show.zip && echo ok"), "ok\n");
  int status = 0;
  const std::string run = Shell("'" + Dir + "/x/Show/Show.exe'", &status);
  EXPECT_EQ(status, 0) << run;
  EXPECT_NE(run.find("show 2 Slide1 C"), std::string::npos) << run;
  // No player inside the data file, and the build's folders are gone.
  EXPECT_EQ(Entries(Dir + "/x/Show/Show.exe").at(0), "Project.xyl");
  for (const auto& e : std::filesystem::directory_iterator(Dir))
    EXPECT_FALSE(e.path().filename().string().starts_with("TmpExe")) << e.path();
}

TEST_F(ShowBuilder, NonAsciiNameZipsAsSlideshow) {
  const std::string zip = Dir + "/Diashow \xC3\xBC" + "ber.zip";
  ASSERT_TRUE(Build(okZippedExecutable, zip).Success);
  EXPECT_EQ(Shell("unzip -Z1 '" + zip + "' | sort"), "Slideshow/Slideshow.exe\nSlideshow/Slideshow.xyshow\n");
}

// A Mac show needs the Mac player folder: with one the folder and the data
// file are made; the Mac player reads the password as typed.
TEST_F(ShowBuilder, MacShowWithItsPlayerFolder) {
  std::filesystem::create_directories(Dir + "/All/VadEzered.app/Contents");
  WriteAll(Dir + "/All/VadEzered.app/Contents/Info.plist", "plist");
  const std::string zip = Dir + "/Mac.zip";
  const TDone done = Build(okMacShow, zip);
  ASSERT_TRUE(done.Success) << U8(done.Error);
  EXPECT_EQ(Shell("unzip -Z1 '" + zip + "' | sort"), "Mac/Mac.app/Contents/Info.plist\nMac/Mac.xyshow\n");
  const std::string folder = Dir + "/MacFolder";
  std::filesystem::create_directories(folder + "/old-content");
  ASSERT_TRUE(Build(okMacShow, folder).Success);
  EXPECT_TRUE(std::filesystem::exists(folder + "/MacFolder.xyshow"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/MacFolder.app/Contents/Info.plist"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/old-content"));
  const std::string document = EntryBytes(folder + "/MacFolder.xyshow", u"Project.xyl");
  EXPECT_NE(document.find("opt_pass=secret"), std::string::npos);
}

// --- converted pictures and texts, as the player reads them -----------------------

// The outside reader of the container (publish/builder/tests/show_container.py).
std::string ContainerScript() { return test_support::SourceDir() + "/publish/builder/tests/show_container.py"; }

// Lines of Text, without the empty last one.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = Text.find('\n', at)) != std::string::npos; at = end + 1) out.push_back(Text.substr(at, end - at));
  if (at < Text.size()) out.push_back(Text.substr(at));
  return out;
}

// A project with a PNG picture, an animated GIF and a text; the pictures made
// by ImageMagick.
class ShowBuilderPictures : public ShowBuilder {
 protected:
  void SetUp() override {
    ShowBuilder::SetUp();
    int status = -1;
    const std::string made = Shell("convert -size 16x8 xc:'#336699' '" + Dir + "/pic.png' && convert -delay 10 -size 8x8 "
                                   "xc:red xc:blue xc:lime -loop 0 '" + Dir + "/anim.gif'", &status);
    ASSERT_EQ(status, 0) << made;
    WriteAll(Dir + "/show.xyl",
             "[Main]\nMinorVersion=33\nglobalversion=1\nProjectFilePath=" + Dir + "/show.xyl\n"
             "[Slide1]\nobject C:Root\n  object P:Image\n    ImageName=" + Dir + "/pic.png\n  end\n"
             "  object T:Text\n    Text=\"" + kText + "\"\n    FontName=" + kFont + "\n  end\nend\n"
             "[Slide2]\nobject C:Root\n  object G:Image\n    ImageName=" + Dir + "/anim.gif\n    AnimEnable=1\n"
             "  end\nend\n[Times]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\n");
    core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
    ASSERT_TRUE(doc->LoadFromFile(U(Dir + "/show.xyl")));
    Project = core::New<project::TXylProject>();
    ASSERT_TRUE(Project->LoadFromIni(doc.Get(), U(Dir + "/show.xyl")));
    Env.ConvertedImagesFolder = U(Dir + "/ConvertedImages/");
    Previous = SetShowGraphicsConverterFactory(nullptr);
    text::InstallWinVectorizer();
  }
  void TearDown() override {
    SetShowGraphicsConverterFactory(Previous);
    ShowBuilder::TearDown();
    text::SetCreateVectorizer(nullptr);
    text::ShutdownFontCache();
  }
  // The script's answer for Command ("list" or "filemap") on File.
  std::vector<std::string> Script(const std::string& Command, const std::string& File) {
    int status = -1;
    const std::string said = Shell("python3 '" + ContainerScript() + "' " + Command + " '" + File + "'", &status);
    EXPECT_EQ(status, 0) << said;
    return Lines(said);
  }
  // The text key the player's text object asks for.
  static core::UString PlayerTextKey() {
    text::TTextParams params = text::DefaultTextParams();
    params.FontName = U(kFont);
    core::TRef<core::TStringList> lines = core::New<core::TStringList>();
    lines->Add(U(kText));
    const auto encoded = core::TRef<core::TStringList>::Adopt(text::EncodeTextCase(lines.Get()));
    return text::BuildTextKey(params, encoded.Get());
  }

  static constexpr const char* kText = "Still Moments";
  static constexpr const char* kFont = "Liberation Sans";
  TShowGraphicsConverterFactory Previous = nullptr;
};

// The container's streams through the player's own source of a show's
// files, as the text layer asks the player's file accessor for them.
class TContainerAccessor : public text::TFileAccessor {
 public:
  explicit TContainerAccessor(const std::string& File)
      : Source_(core::New<player::TPackedFileSource>(core::New<project::TXylUnpack>(U(File)).Detach(), true)) {}
  core::TRef<core::TStream> OpenStream(const core::UString& Name) override { return Source_->OpenFile(Name); }
  core::TRef<raster::TImage> LoadImage(const core::UString&) override { return nullptr; }

 private:
  core::TRef<player::TPackedFileSource> Source_;
};

// With the program's hooks installed the pictures go in converted and
// [FileMap] names them (the animated GIF as its frame atlas); without them
// the show carries the pictures as they are and has no [FileMap].
TEST_F(ShowBuilderPictures, ConvertedPicturesAreListedInTheFileMap) {
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "hooks installed" : "no hooks");
    SetShowGraphicsConverterFactory(nullptr);
    if (installed) InstallShowBuilderHooks();
    TerminateAndFreeBuilder();
    const std::string out = Dir + "/Show.exe";
    ASSERT_TRUE(Build(okExecutable, out).Success);
    const std::vector<std::string> map = Script("filemap", out);
    std::vector<std::string> names;
    for (const std::string& line : Script("list", out)) names.push_back(line.substr(line.find(' ', 2) + 1));
    auto has = [&](const std::string& Name) { return std::find(names.begin(), names.end(), Name) != names.end(); };
    if (!installed) {
      EXPECT_TRUE(map.empty()) << ::testing::PrintToString(map);
      EXPECT_TRUE(has(Dir + "/pic.png")) << ::testing::PrintToString(names);
      EXPECT_TRUE(has(Dir + "/anim.gif")) << ::testing::PrintToString(names);
      continue;
    }
    ASSERT_EQ(map.size(), 2u) << ::testing::PrintToString(map);
    const std::string cache = Dir + "/ConvertedImages/";
    std::vector<std::string> sources, converted;
    for (const std::string& line : map) {
      // ;"<file>"="<converted>"
      const size_t eq = line.find("\"=\"");
      ASSERT_NE(eq, std::string::npos) << line;
      ASSERT_TRUE(line.starts_with(";\"") && line.ends_with("\"")) << line;
      sources.push_back(line.substr(2, eq - 2));
      converted.push_back(line.substr(eq + 3, line.size() - eq - 4));
    }
    EXPECT_EQ(sources, (std::vector<std::string>{Dir + "/pic.png", Dir + "/anim.gif|framesatlas"}));
    for (const std::string& file : converted) {
      EXPECT_TRUE(file.starts_with(cache) && file.ends_with(".krgfx")) << file;
      EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
      // The player opens the converted file under the name [FileMap] gives.
      EXPECT_TRUE(has(file)) << file << " in " << ::testing::PrintToString(names);
    }
    EXPECT_FALSE(has(Dir + "/pic.png"));
    EXPECT_FALSE(has(Dir + "/anim.gif"));
    // The player's source of the show's files, with the show's tables, opens
    // the pictures under the names the project gives them as the converted
    // files.
    core::TRef<ini::TIniFile> document = core::New<ini::TIniFile>();
    ASSERT_TRUE(document->LoadFromBytes(core::TByteString::FromString(EntryBytes(out, u"Project.xyl"))));
    core::TRef<player::TPackedFileSource> player =
        core::New<player::TPackedFileSource>(core::New<project::TXylUnpack>(U(out)).Detach(), true);
    player->LoadShowTables(document.Get());
    for (size_t i = 0; i < sources.size(); ++i) {
      core::TRef<core::TStream> stream = player->OpenFile(U(sources[i]));
      ASSERT_TRUE(stream) << sources[i];
      std::string bytes(size_t(stream->GetSize()), '\0');
      stream->SetPosition(0);
      stream->ReadData(bytes.data(), int32_t(bytes.size()));
      EXPECT_EQ(bytes, ReadAll(converted[i])) << sources[i];
    }
  }
}

// The texts go in as the player reads them: one entry under the escaped
// "VectTxt2: " key of each text and one "VectTextCache: " entry of its font,
// both plain. With no vectorizer and an empty font cache left (a player
// without the fonts), the text is drawn from those entries alone.
TEST_F(ShowBuilderPictures, TextsAreCarriedAsThePlayerReadsThem) {
  const std::string out = Dir + "/Show.exe";
  ASSERT_TRUE(Build(okExecutable, out).Success);
  const core::UString textKey = PlayerTextKey();
  const std::string vectorEntry = std::string(ini::EscapeIniText(text::TextKeyToVectorTextKey(textKey)).View());
  std::vector<std::string> plain;
  for (const std::string& line : Script("list", out))
    if (line.starts_with("0 ")) plain.push_back(line.substr(line.find(' ', 2) + 1));
  EXPECT_NE(std::find(plain.begin(), plain.end(), vectorEntry), plain.end())
      << vectorEntry << " in " << ::testing::PrintToString(plain);
  const auto font = std::find_if(plain.begin(), plain.end(), [](const std::string& e) {
    return e.starts_with("VectTextCache: ") && e.find(kFont) != std::string::npos;
  });
  EXPECT_NE(font, plain.end()) << ::testing::PrintToString(plain);

  text::SetCreateVectorizer(nullptr);
  text::ShutdownFontCache();
  core::TRef<TContainerAccessor> accessor = core::New<TContainerAccessor>(out);
  core::TRef<text::TVectorText> drawn;
  text::TTextParams params;
  const raster::TSize size = text::LoadVectorText(textKey, accessor.Get(), drawn, params);
  ASSERT_TRUE(drawn);
  EXPECT_GT(size.Width, 20);
  EXPECT_GT(size.Height, 5);
  ASSERT_EQ(drawn->GetGlyphCount(0), int32_t(std::string(kText).size()));
  raster::TPath path;
  drawn->GetGlyphPath(0, 0, path);
  EXPECT_GT(path.Count, 0);
}

// --- the command-line tool in child processes ---------------------------------------

class ShowBuilderTool : public ShowBuilderBase {
 protected:
  void SetUp() override {
    ShowBuilderBase::SetUp();
    // The tool finds the player beside its own file.
    std::filesystem::create_directories(Dir + "/prog");
    std::filesystem::create_hard_link(Tool(), Dir + "/prog/xylpublish");
    std::filesystem::create_hard_link(Probe(), Dir + "/prog/XylplayX");
    std::filesystem::create_directories(Dir + "/out");
  }
  // A small ELF program in the player's place, where the show is not run.
  void SmallPlayer() {
    std::filesystem::remove(Dir + "/prog/XylplayX");
    std::filesystem::copy_file("/usr/bin/bash", Dir + "/prog/XylplayX");
  }
  std::string Publish(const std::string& Target, int Kind, int* Status, const std::string& Prefix = "") {
    return Shell(Prefix + "'" + Dir + "/prog/xylpublish' '" + Dir + "/show.xyl' '" + Target + "' " +
                     std::to_string(Kind),
                 Status);
  }
};

TEST_F(ShowBuilderTool, BuildsAndRuns) {
  int status = -1;
  const std::string out = Dir + "/out/Show.exe";
  const std::string said = Publish(out, 0, &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(Shell("'" + out + "'").find("show 2 Slide1 C"), std::string::npos);
  EXPECT_EQ(Publish(Dir + "/out/Show.zip", 1, &status), "");
  EXPECT_EQ(status, 0);
  const std::string mac = Publish(Dir + "/out/Mac.zip", 4, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(mac.find("Mac player folder"), std::string::npos) << mac;
  EXPECT_NE(Publish(Dir + "/missing.xyl", 7, &status).find("usage"), std::string::npos);
  EXPECT_EQ(status, 2);
  // A wrong command line leaves nothing in the current folder either.
  EXPECT_EQ(Shell("cd '" + Dir + "/out' && ../prog/xylpublish", &status).find("xdg-open"), std::string::npos);
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(std::filesystem::exists(Dir + "/out/memleaks.txt"));
}

// With the starter beside the player, a show carries the player and its
// libraries: it runs the packed player from a private folder it removes
// afterwards, and a zipped executable's ".exe" is the starter too.
TEST_F(ShowBuilderTool, StarterShowCarriesItsPlayer) {
  std::filesystem::copy_file(ProgramFolder() + "/../../bin/PCExecutable.dat", Dir + "/prog/PCExecutable.dat");
  std::filesystem::permissions(Dir + "/prog/PCExecutable.dat", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(Dir + "/tmp");
  int status = -1;
  const std::string out = Dir + "/out/Show.exe";
  ASSERT_EQ(Publish(out, 0, &status), "");
  ASSERT_EQ(status, 0);
  const std::string entries = Shell("python3 '" + test_support::SourceDir() +
                                    "/publish/builder/tests/show_container.py' list '" + out + "'");
  for (const char* entry : {" PCExecutable.dat\n", " xylruntime64\\XylplayX\n", " xylruntime64.sha256\n"})
    EXPECT_NE(entries.find(entry), std::string::npos) << entry << " in\n" << entries;
  // The player's own libraries beyond the base system travel with it.
  EXPECT_NE(entries.find(" xylruntime64\\lib"), std::string::npos) << entries;
  EXPECT_EQ(entries.find("xylruntime64\\libc.so.6"), std::string::npos) << entries;
  const std::string run = "cd / && env -u XDG_RUNTIME_DIR TMPDIR='" + Dir + "/tmp' ";
  EXPECT_NE(Shell(run + "'" + out + "'", &status).find("show 2 Slide1 C"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(Dir + "/tmp"));
  ASSERT_EQ(Publish(Dir + "/out/Show.zip", 1, &status), "");
  ASSERT_EQ(status, 0);
  Shell("cd '" + Dir + "/out' && unzip -q Show.zip", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Shell("cmp '" + Dir + "/out/Show/Show.exe' '" + Dir + "/prog/PCExecutable.dat' && echo same"), "same\n");
  EXPECT_NE(Shell(run + "'" + Dir + "/out/Show/Show.exe'", &status).find("show 2 Slide1 C"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::is_empty(Dir + "/tmp"));
}

// The tool converts a show's PNG picture into the user's converted-images
// folder and the show's [FileMap] names it; the outside reader sees both. A
// cache that cannot be made costs the conversion, not the show.
TEST_F(ShowBuilderTool, ConvertsPicturesIntoTheUsersCache) {
  int status = -1;
  const std::string made = Shell("convert -size 4x4 xc:'#808000' '" + Dir + "/a.png'", &status);
  ASSERT_EQ(status, 0) << made;
  std::string text = ProjectText(Dir);
  text.replace(text.find(Dir + "/a.jpg"), Dir.size() + 6, Dir + "/a.png");
  WriteAll(Dir + "/show.xyl", text);
  for (const bool usable : {true, false}) {
    SCOPED_TRACE(usable ? "a cache folder" : "no cache folder can be made");
    const std::string config = usable ? Dir + "/config" : "/proc/no-such-folder";
    const std::string out = Dir + "/out/Show.exe";
    const std::string said = Publish(out, 0, &status, "XDG_CONFIG_HOME='" + config + "' ");
    ASSERT_EQ(status, 0) << said;
    const std::string cache = config + "/xylomar/ConvertedImages/";
    const std::string map = Shell("python3 '" + ContainerScript() + "' filemap '" + out + "'", &status);
    ASSERT_EQ(status, 0) << map;
    const std::string list = Shell("python3 '" + ContainerScript() + "' list '" + out + "'", &status);
    const std::string converted = cache + "a.png_xylconv_.krgfx";
    EXPECT_EQ(map, usable ? ";\"" + Dir + "/a.png\"=\"" + converted + "\"\n" : "");
    EXPECT_EQ(list.find(" " + converted + "\n") != std::string::npos, usable) << list;
    EXPECT_EQ(list.find(" " + Dir + "/a.png\n") != std::string::npos, !usable) << list;
    EXPECT_EQ(std::filesystem::exists(cache + "XylCache.ini"), usable);
    EXPECT_NE(Shell("'" + out + "'").find("show 2 Slide1 C"), std::string::npos);
  }
}

// Paths without a folder are taken from the current folder, as a shell
// user types them.
TEST_F(ShowBuilderTool, RelativePathsAreTheCurrentFolders) {
  int status = -1;
  const std::string said = Shell("cd '" + Dir + "' && prog/xylpublish show.xyl out/Rel.exe 0", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(Shell("'" + Dir + "/out/Rel.exe'").find("show 2 Slide1 C"), std::string::npos);
}

// A full disk (the file-size limit of a child, the signal ignored so that
// writes fail) leaves the previous output byte for byte, no temporary file,
// and a failed completion with its reason.
TEST_F(ShowBuilderTool, FullDiskKeepsThePreviousOutput) {
  SmallPlayer();
  // A picture larger than the player: the zip's data file fits the limit
  // below, the player copied for the zip too, the zip itself does not.
  const size_t picture = size_t(std::filesystem::file_size(Dir + "/prog/XylplayX")) + (1 << 20);
  WriteAll(Dir + "/a.jpg", RandomBytes(picture));
  for (const char* name : {"Show.exe", "Show.zip"}) {
    const std::string out = Dir + "/out/" + name;
    const int kind = std::string(name).ends_with(".zip") ? 1 : 0;
    int status = -1;
    ASSERT_EQ(Publish(out, kind, &status), "");
    ASSERT_EQ(status, 0);
    const std::string previous = ReadAll(out);
    const int64_t limit = int64_t(picture) + 100000;
    const std::string said =
        Publish(out, kind, &status, "trap '' XFSZ; prlimit --fsize=" + std::to_string(limit) + " ");
    EXPECT_EQ(status, 1) << name << ": " << said;
    EXPECT_NE(said.find("xylpublish: "), std::string::npos) << said;
    EXPECT_GT(said.size(), std::string("xylpublish: \n").size()) << said;
    EXPECT_EQ(ReadAll(out) == previous, true) << name;
    EXPECT_EQ(TemporariesIn(Dir + "/out"), 0) << name;
  }
}

// The temporary folders of a build killed midway (a process that is gone)
// are removed by the next build; a running build's stay.
TEST_F(ShowBuilderTool, NextBuildClearsTheFoldersOfKilledBuilds) {
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string temp = Dir + "/tmp";
  const std::string dead = temp + "/TmpExe" + std::to_string(gone) + "-abcdef";
  const std::string alive = temp + "/TmpExe" + std::to_string(getpid()) + "-ghijkl";
  for (const std::string& folder : {dead, alive}) {
    std::filesystem::create_directories(folder + "/Show");
    WriteAll(folder + "/Show/Show.xyshow", RandomBytes(1000));
  }
  int status = -1;
  EXPECT_EQ(Publish(Dir + "/out/Show.zip", 1, &status, "TMPDIR='" + temp + "' "), "");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive + "/Show/Show.xyshow"));
  EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(temp), std::filesystem::directory_iterator(),
                          [](const auto& e) { return e.path().filename().string().starts_with("TmpExe"); }),
            1);
}

// A build killed midway leaves the previous output as it was; the next
// build clears what the killed one left.
TEST_F(ShowBuilderTool, KilledBuildKeepsThePreviousOutput) {
  SmallPlayer();
  const std::string out = Dir + "/out/Show.exe";
  int status = -1;
  ASSERT_EQ(Publish(out, 0, &status), "");
  const std::string previous = ReadAll(out);
  // Enough media for the build to take a while.
  std::filesystem::resize_file(Dir + "/song.mp3", int64_t(1) << 30);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string tool = Dir + "/prog/xylpublish", project = Dir + "/show.xyl";
    execl(tool.c_str(), tool.c_str(), project.c_str(), out.c_str(), "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once its output is on its way.
  bool writing = false;
  for (int i = 0; i < 30000 && !writing; ++i) {
    writing = TemporariesIn(Dir + "/out") > 0;
    if (!writing) usleep(1000);
  }
  usleep(100000);
  kill(child, SIGKILL);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  EXPECT_TRUE(writing);
  EXPECT_TRUE(WIFSIGNALED(wstatus));
  EXPECT_TRUE(ReadAll(out) == previous);
  std::filesystem::resize_file(Dir + "/song.mp3", 7000);
  ASSERT_EQ(Publish(out, 0, &status), "");
  EXPECT_EQ(TemporariesIn(Dir + "/out"), 0);
  EXPECT_NE(ReadAll(out), previous);  // a new GUID
}

}  // namespace
}  // namespace publish
