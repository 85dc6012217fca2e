#include "player/show_opening.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "effects/resource_links.h"
#include "engine/mapped_file_source.h"
#include "engine/show_color_management.h"
#include "graphics/raster/color_profile.h"
#include "media/ffmpeg_loader.h"
#include "player/codec_folder.h"
#include "player/packed_file_source.h"
#include "project/container/tests/container_test_support.h"
#include "project/container/xyl_pack.h"
#include "project/container/xyl_unpack.h"
#include "scene/library_macros.h"
#include "tests/support/log_capture.h"

namespace player {
namespace {

using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using project::container_testing::Deflated;
using project::container_testing::HandMade;
using project::container_testing::Noise;
using project::container_testing::PeakGrowth;
using project::container_testing::StructureText;

UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

std::string Hex(const unsigned char* Bytes, unsigned Count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < Count; ++i) (out += digits[Bytes[i] >> 4]) += digits[Bytes[i] & 15];
  return out;
}

std::string Sha256(const std::string& Bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(Bytes.data(), Bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return Hex(digest, length);
}

// The digest sha256sum gives a file (a tool we did not write).
std::string Sha256Sum(const std::string& Path) {
  return core::test_support::CommandText("sha256sum '" + Path + "'").substr(0, 64);
}

std::string ReadStream(core::TStream* Stream) {
  if (!Stream) return "<nil>";
  std::string bytes(size_t(Stream->GetSize()), '\0');
  if (!bytes.empty()) {
    EXPECT_EQ(Stream->ReadData(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
  }
  return bytes;
}

std::string Open(scene::TFileAccessor* Accessor, const UString& Name) {
  core::TRef<core::TStream> stream = Accessor->OpenStream(Name);
  return ReadStream(stream.Get());
}

struct TEntry {
  std::string Name;  // UTF-8
  std::string File;  // the source file in the test folder
  int32_t Method;
  std::string Bytes;
};

// A hand-written project as a user would write one, with the tables the
// publisher adds; the file map sends a Windows path (in another letter case)
// and a name with an "=" to stored entries.
const char kProject[] =
    "\xEF\xBB\xBF[Main]\r\n"
    "XylVersion=9.1.0 test\r\n"
    "opt_scr_caption=My show\r\n"
    "\r\n"
    "[FileMap]\r\n"
    ";\"C:\\Show\\Photo.JPG\"=\"[brackets] 1.png\"\r\n"
    "; \"pics\\a=b.jpg\" = \"pics/tab\tname.jpg\"\r\n"
    "\"plain.wav\"=\"ctl\x01\x1f.bin\"\r\n"
    ";\"empty.jpg\"=\"\"\r\n"
    "\r\n"
    "[RotationState]\r\n"
    ";\"[brackets] 1.png\"=6\r\n"
    ";\"pics/tab\tname.jpg\"=2\r\n"
    "\"ctl.jpg\"=8\r\n"
    "\r\n"
    "[Slide1]\r\n"
    "Picture=C:\\Show\\Photo.JPG\r\n";

class ShowContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    Entries = {
        {"Project.xyl", "project", project::pmDeflate, kProject},
        {"[brackets] 1.png", "e1", project::pmStore, Noise(70001, 1)},
        {"pics/tab\tname.jpg", "e2", project::pmCrypt, Noise(4097, 2)},
        {"ctl\x01\x1f.bin", "e3", project::pmDeflate, std::string(100000, 'z') + Noise(33, 3)},
        {"]x[", "e4", project::pmStore, ""},
        {"sp\xC3\xA9" "cial \xE2\x82\xAC.jpg", "e5", project::pmCrypt, Noise(65536, 5)},
    };
    for (const TEntry& e : Entries) WriteAll(Dir / e.File, e.Bytes);
  }

  // The container as the writer makes it, put behind a copy of an ELF
  // program as a show executable is.
  std::string WriteShow(const std::vector<TEntry>& List, const std::string& Name = "show") {
    {
      auto pack = core::New<project::TXylPack>(Dir(Name + ".container"), u"9.1.0 test");
      pack->AllowModify = true;
      for (const TEntry& e : List) EXPECT_NE(pack->AddFile(Dir(e.File), U(e.Name), e.Method), nullptr) << e.Name;
      pack->Finish();
    }
    WriteAll(Dir / Name, ReadAll("/bin/true") + ReadAll(Dir / (Name + ".container")));
    return Dir / Name;
  }

  TTempFolder Dir;
  std::vector<TEntry> Entries;
};

TEST_F(ShowContainer, EveryEntryReadsAsItsSourceAndTheTablesApply) {
  const std::string show = WriteShow(Entries);
  UString message = u"?";
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(U(show), message);
  ASSERT_TRUE(locator) << core::UTF16ToUTF8(message);
  EXPECT_TRUE(message.empty());
  EXPECT_TRUE(locator->FromContainer);
  EXPECT_EQ(locator->ProjectName(), u"Project.xyl");
  EXPECT_EQ(locator->VersionText(), u"9.1.0 test");
  EXPECT_EQ(locator->Ini()->ReadString(u"Main", u"opt_scr_caption", u""), u"My show");
  scene::TFileAccessor* accessor = locator->Accessor();
  EXPECT_EQ(accessor->ProjectFolder, U(Dir.Path() + "/"));
  auto* source = dynamic_cast<TPackedFileSource*>(accessor->Source());
  ASSERT_NE(source, nullptr);
  // Each entry, through the packed source and the accessor's buffered
  // stream, is the file it was made of.
  for (const TEntry& e : Entries)
    EXPECT_EQ(Sha256(Open(accessor, U(e.Name))), Sha256Sum(Dir / e.File)) << e.Name;
  // The file map, in any letter case; "=" inside the quotes.
  EXPECT_EQ(Sha256(Open(accessor, u"c:\\show\\photo.jpg")), Sha256Sum(Dir / "e1"));
  EXPECT_EQ(Sha256(Open(accessor, u"C:\\SHOW\\PHOTO.JPG")), Sha256Sum(Dir / "e1"));
  EXPECT_EQ(Sha256(Open(accessor, u"PICS\\A=B.JPG")), Sha256Sum(Dir / "e2"));
  EXPECT_EQ(Sha256(Open(accessor, u"Plain.WAV")), Sha256Sum(Dir / "e3"));
  // Names that are no entry.
  for (const UString& name : {UString(u"empty.jpg"), UString(u"Project.xyl "), UString(u"e1"), UString(u"$protection$"),
                              UString(u"pics\\tab\tname.jpg"), UString()})
    EXPECT_EQ(Open(accessor, name).substr(0, 10), "<nil>") << core::UTF16ToUTF8(name);
  // Entry names are section names of the structure: they match without
  // regard to case, and "<" reads as "[" does.
  EXPECT_EQ(Sha256(Open(accessor, u"[BRACKETS] 1.PNG")), Sha256Sum(Dir / "e1"));
  EXPECT_EQ(Sha256(Open(accessor, u"<brackets> 1.png")), Sha256Sum(Dir / "e1"));
  // The rotation table: code 6 taken, code 2 and a line without its
  // semicolon ignored.
  EXPECT_EQ(source->RotationOf(u"[BRACKETS] 1.png"), 6);
  EXPECT_EQ(source->RotationOf(u"pics/tab\tname.jpg"), 1);
  EXPECT_EQ(source->RotationOf(u"ctl.jpg"), 1);
  EXPECT_TRUE(source->DecodeCallback);
}

// A picture made from a file ("name|kind": an animated GIF's frames atlas) reads the
// file's entry, as on disk; the builder stores each file once, by its own name.
TEST_F(ShowContainer, DerivedPicturesReadTheirFilesEntry) {
  const std::string show = WriteShow(Entries);
  UString message;
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(U(show), message);
  ASSERT_TRUE(locator) << core::UTF16ToUTF8(message);
  scene::TFileAccessor* accessor = locator->Accessor();
  const struct {
    const char16_t* Name;
    const char* File;  // nullptr: opens nothing
  } cases[] = {
      {u"[brackets] 1.png|framesatlas", "e1"},
      {u"PICS/TAB\tNAME.JPG|a|b", "e2"},
      {u"c:\\show\\photo.jpg|framesatlas", "e1"},  // through the file map
      {u"pics\\a=b.jpg|x", "e2"},
      {u"empty.jpg|framesatlas", nullptr},
      {u"no such.gif|framesatlas", nullptr},
      {u"|framesatlas", nullptr},
  };
  for (const auto& c : cases) {
    const std::string read = Open(accessor, c.Name);
    if (c.File)
      EXPECT_EQ(Sha256(read), Sha256Sum(Dir / c.File)) << core::UTF16ToUTF8(c.Name);
    else
      EXPECT_EQ(read.substr(0, 10), "<nil>") << core::UTF16ToUTF8(c.Name);
  }
}

TEST_F(ShowContainer, EntriesOpenAtOnceEachOverItsOwnFile) {
  const std::string show = WriteShow(Entries);
  UString message;
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(U(show), message);
  ASSERT_TRUE(locator);
  std::vector<core::TRef<core::TStream>> streams;
  for (const TEntry& e : Entries) streams.push_back(locator->Accessor()->OpenStream(U(e.Name)));
  // Read back to front, in small pieces, interleaved: no shared position.
  std::vector<std::string> read(Entries.size());
  for (bool more = true; more;) {
    more = false;
    for (size_t i = Entries.size(); i-- > 0;) {
      char buffer[1000];
      const int32_t n = streams[i]->ReadData(buffer, sizeof buffer);
      if (n > 0) {
        read[i].append(buffer, size_t(n));
        more = true;
      }
    }
  }
  for (size_t i = 0; i < Entries.size(); ++i) EXPECT_EQ(read[i], Entries[i].Bytes) << Entries[i].Name;
  // The reader's own file is not what the entries read.
  auto* source = static_cast<TPackedFileSource*>(locator->Accessor()->Source());
  core::TRef<core::TStream> a = source->Reader()->OpenFileStream(), b = source->Reader()->OpenFileStream();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.Get(), b.Get());
}

TEST_F(ShowContainer, MessagesOfContainersThatDoNotOpen) {
  UString message;
  EXPECT_FALSE(OpenShowFromExecutable(Dir("missing"), message));
  EXPECT_EQ(message, project::kErrorNotFound);
  // A program without a show.
  EXPECT_FALSE(OpenShowFromExecutable(u"/bin/true", message));
  EXPECT_EQ(message, u"");
  // A container without a project.
  const std::string show = WriteShow({Entries[1]});
  EXPECT_FALSE(OpenShowFromExecutable(U(show), message));
  EXPECT_EQ(message, kErrorExecutableOpen);
  // A project that is no INI text: no, it is text (any bytes are lines);
  // but a damaged deflated project is no project.
  std::string file = HandMade(Deflated("[Main]\r\nXylVersion=1\r\n").substr(0, 5),
                              Deflated(StructureText({"[Project.xyl]", "_ps=0", "_sz=5", "_pm=1", "",
                                                      "[$protection$]", "xylversion=v"})));
  WriteAll(Dir / "damaged", file);
  EXPECT_FALSE(OpenShowFromExecutable(Dir("damaged"), message));
  EXPECT_EQ(message, kErrorExecutableOpen);
}

TEST_F(ShowContainer, HostileWindowsAreRefusedAsDamage) {
  const std::string body = std::string(kProject);
  const std::string size = std::to_string(body.size());
  const struct {
    std::vector<std::string> Entry;
    const char* Case;
  } cases[] = {
      {{"_ps=-1", "_sz=" + size}, "_ps negative"},
      {{"_ps=0", "_sz=-1"}, "_sz negative"},
      {{"_ps=1", "_sz=" + size}, "past the end"},
      {{"_ps=0", "_sz=9223372036854775807"}, "_sz at the end of 64 bits"},
      {{"_ps=9223372036854775807", "_sz=1"}, "_ps at the end of 64 bits"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = {"[Project.xyl]"};
    lines.insert(lines.end(), c.Entry.begin(), c.Entry.end());
    lines.insert(lines.end(), {"", "[$protection$]", "xylversion=v"});
    WriteAll(Dir / "hostile", HandMade(body, Deflated(StructureText(lines))));
    UString message;
    EXPECT_FALSE(OpenShowFromExecutable(Dir("hostile"), message)) << c.Case;
    EXPECT_EQ(message, project::kErrorDamaged) << c.Case;
  }
}

TEST_F(ShowContainer, AHugeProjectIsRefusedInBoundedMemory) {
  // Stored plain, just past the cap: refused on its stated size, not read.
  std::string huge = "\xEF\xBB\xBF[Main]\r\nXylVersion=1\r\n";
  while (huge.size() <= size_t(engine::MaxShowProjectBytes)) huge += "[S]\r\nk=v\r\n";
  WriteAll(Dir / "huge", huge);
  const std::string show = WriteShow({{"Project.xyl", "huge", project::pmStore, {}}});
  huge.clear();
  huge.shrink_to_fit();
  UString message;
  const int64_t growth = PeakGrowth([&] {
    UString m;
    if (OpenShowFromExecutable(U(show), m) || m != kErrorExecutableOpen) ::_exit(3);
  });
  EXPECT_GE(growth, 0) << "the open succeeded or gave another message";
  // Well below the text itself (32 MiB), which a read would hold at least.
  EXPECT_LT(growth, int64_t(20) << 20);
  EXPECT_FALSE(OpenShowFromExecutable(U(show), message));
  EXPECT_EQ(message, kErrorExecutableOpen);
}

// A deflated project is inflated no further than the cap: a bomb of a few
// hundred KiB standing for 200 MiB costs no more memory than a refused plain
// one. A long project under the cap (runs that deflate to a few bytes per
// MiB) still opens.
TEST_F(ShowContainer, ADeflatedProjectInflatesNoFurtherThanItsCap) {
  // Made by Python's zlib in pieces: the test holds neither text.
  auto deflatedRun = [&](const std::string& Name, int64_t Spaces) {
    const std::string path = Dir / Name;
    EXPECT_TRUE(core::test_support::RunQuietly(
        "python3 -c \"import zlib,sys; c=zlib.compressobj(9,zlib.DEFLATED,-15,9); o=open(sys.argv[1],'wb'); "
        "o.write(c.compress(b'[Main]\\r\\nXylVersion=7\\r\\n;')); n=" + std::to_string(Spaces) + "\n"
        "while n>0: k=min(n,1<<20); o.write(c.compress(b' '*k)); n-=k\n"
        "o.write(c.flush())\" '" + path + "'"));
    const std::string body = ReadAll(path);
    WriteAll(path, HandMade(body, Deflated(StructureText({"[Project.xyl]", "_ps=0", "_sz=" + std::to_string(body.size()),
                                                          "_pm=1", "", "[$protection$]", "xylversion=v"}))));
    return path;
  };
  const std::string bomb = deflatedRun("bomb", int64_t(200) << 20);
  const int64_t growth = PeakGrowth([&] {
    UString m;
    if (OpenShowFromExecutable(U(bomb), m) || m != kErrorExecutableOpen) ::_exit(3);
  });
  EXPECT_GE(growth, 0) << "the open succeeded or gave another message";
  EXPECT_LT(growth, int64_t(20) << 20);
  for (const int64_t mib : {2, 3, 5, 8}) {
    const std::string longer = deflatedRun("long", mib << 20);
    UString message;
    core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(U(longer), message);
    ASSERT_TRUE(locator) << mib << " MiB: " << core::UTF16ToUTF8(message);
    EXPECT_EQ(locator->VersionText(), u"7");
  }
}

TEST_F(ShowContainer, TheRememberedProjectStandsForItsExecutable) {
  WriteAll(Dir / "show.xyl", "[Main]\r\nXylVersion=2.0\r\n");
  SetRememberedProject(Dir("Show.EXE"), Dir("show.xyl"));
  UString message = u"?";
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(Dir("show.exe"), message);
  SetRememberedProject(u"", u"");
  ASSERT_TRUE(locator);
  EXPECT_TRUE(message.empty());
  EXPECT_FALSE(locator->FromContainer);
  EXPECT_EQ(locator->VersionText(), u"2.0");
  EXPECT_EQ(OpenShowFromExecutable(Dir("show.exe"), message), nullptr);
  EXPECT_EQ(message, project::kErrorNotFound);
}

// A built show made for sRGB ("*": the output profile becomes the built-in
// display profile) carries no conversion for sRGB pictures: an untagged
// picture must be drawn as decoded (as the video export draws it), not
// converted into the display profile by the ICC transform.
TEST_F(ShowContainer, AnUntaggedPictureOfABuiltShowIsDrawnAsDecoded) {
  WriteAll(Dir / "cm", "[Main]\r\nXylVersion=9.1.0 test\r\nColorManagement=*\r\n");
  const std::string show = WriteShow({{"Project.xyl", "cm", project::pmDeflate, ""}}, "cmshow");
  UString message;
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(U(show), message);
  ASSERT_TRUE(locator) << core::UTF16ToUTF8(message);
  EXPECT_TRUE(locator->HasEmbeddedTransforms);
  MakeShowCurrent(locator);
  EXPECT_EQ(engine::CurrentLocator(), locator.Get());
  EXPECT_TRUE(raster::ColorManagementEnabled());
  core::TRef<raster::TColorProfile> output = raster::CurrentColorProfile();
  EXPECT_EQ(output.Get(), raster::BuiltinColorProfile(u"ZodivUDO"));
  // The built show's own conversions decide (the ICC transform would give
  // one): none for sRGB.
  EXPECT_FALSE(raster::GetColorTransform(nullptr, output.Get()));
  EXPECT_FALSE(raster::GetColorTransform(raster::SRGBColorProfile(), output.Get()));
  MakeShowCurrent(nullptr);
  EXPECT_EQ(engine::CurrentLocator(), nullptr);
  raster::SetOutputColorProfile(nullptr, false);
  raster::SetColorManagementEnabled(true);
}

// --- a project on disk ------------------------------------------------------------------

class ShowProject : public ::testing::Test {
 protected:
  void SetUp() override {
    scene::GetLibraryMacros(Saved);
    std::filesystem::create_directories(Dir / "pics");
    WriteAll(Dir / "pics/a.jpg", "picture");
  }
  void TearDown() override {
    scene::SetLibraryMacros(Saved);
    effects::ClearVirtualResourceFolders();
  }
  std::vector<UString> StoreFolders() {
    std::vector<UString> folders;
    for (int32_t i = 0; core::TRef<effects::TVirtFileSystem> node = effects::GetResourceFolder(i); ++i)
      folders.push_back(node->Folder + (node->ReadOnly ? u" ro" : u" rw"));
    return folders;
  }
  TTempFolder Dir;
  scene::TLibraryMacroList Saved;
};

TEST_F(ShowProject, FolderOfTheExecutablePathModifiersAndStores) {
  WriteAll(Dir / "p.xyl", "[Main]\r\nXylVersion=3\r\nopt_exefn=" + Dir / "out/My Show.exe" +
                              "\r\n[PathModifiers]\r\nCount=3\r\nEnv0=%pics%\r\nPath0=" + Dir / "pics/" +
                              "\r\nDef0=1\r\nEnv1=%snd%\r\nPath1=" + Dir / "sounds" +
                              "\r\nEnv2=nomacro\r\nPath2=/x\r\nstorepaths=" + Dir / "s1" + "|" + Dir / "s2" +
                              "\r\n[FileMap]\r\n;\"%pics%/b.jpg\"=\"%pics%/a.jpg\"\r\n");
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromProject(Dir("p.xyl"));
  ASSERT_TRUE(locator);
  EXPECT_FALSE(locator->FromContainer);
  EXPECT_EQ(locator->ProjectName(), Dir("p.xyl"));
  EXPECT_EQ(locator->Accessor()->ProjectFolder, U(Dir / "out/"));
  scene::TLibraryMacroList macros;
  scene::GetLibraryMacros(macros);
  ASSERT_EQ(macros.Count(), 2);  // "nomacro" is no macro
  EXPECT_EQ(macros.Items[0].Name, u"%pics%");
  EXPECT_EQ(macros.Items[0].Folder, U(Dir / "pics"));
  EXPECT_TRUE(macros.Items[0].AcceptMissing);
  EXPECT_EQ(macros.Items[1].Name, u"%snd%");
  EXPECT_FALSE(macros.Items[1].AcceptMissing);
  EXPECT_EQ(Open(locator->Accessor(), u"%PICS%/a.jpg"), "picture");
  EXPECT_EQ(Open(locator->Accessor(), u"%pics%/B.JPG"), "picture");
  EXPECT_EQ(StoreFolders(), (std::vector<UString>{U(Dir / "s1/ ro"), U(Dir / "s2/ ro")}));
}

TEST_F(ShowProject, WithoutPathModifiersTheTableStaysAndTheStoresGo) {
  WriteAll(Dir / "first.xyl", "[PathModifiers]\r\nCount=1\r\nEnv0=%pics%\r\nPath0=" + Dir / "pics" +
                                  "\r\nstorepaths=" + Dir / "s1" + "\r\n");
  ASSERT_TRUE(OpenShowFromProject(Dir("first.xyl")));
  EXPECT_EQ(StoreFolders().size(), 1u);
  WriteAll(Dir / "second.xyl", "[Main]\r\nXylVersion=3\r\n");
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromProject(Dir("second.xyl"));
  ASSERT_TRUE(locator);
  scene::TLibraryMacroList macros;
  scene::GetLibraryMacros(macros);
  ASSERT_EQ(macros.Count(), 1);
  EXPECT_EQ(macros.Items[0].Name, u"%pics%");
  EXPECT_TRUE(StoreFolders().empty());
  EXPECT_EQ(locator->Accessor()->ProjectFolder, u"");
}

TEST_F(ShowProject, AHostileCountIsCut) {
  WriteAll(Dir / "p.xyl", "[PathModifiers]\r\nCount=2147483647\r\nEnv0=%a%\r\nPath0=/a\r\n");
  ASSERT_TRUE(OpenShowFromProject(Dir("p.xyl")));
  scene::TLibraryMacroList macros;
  scene::GetLibraryMacros(macros);
  EXPECT_EQ(macros.Count(), 1);
}

TEST_F(ShowProject, AnUnreadableProjectIsNil) {
  EXPECT_EQ(OpenShowFromProject(Dir("missing.xyl")), nullptr);
  EXPECT_EQ(OpenShowFromProject(U(Dir.Path())), nullptr);
}

// --- the codec folder ------------------------------------------------------------------

class CodecFolder : public ShowContainer {
 protected:
  void SetUp() override {
    ShowContainer::SetUp();
    SavedFolder = media::FFmpegLibraryFolder();
    const char* tmp = getenv("TMPDIR");
    SavedTmp = tmp ? tmp : "";
    HadTmp = tmp != nullptr;
    std::filesystem::create_directories(Dir / "tmp");
    setenv("TMPDIR", (Dir / "tmp").c_str(), 1);
    ResetCodecFolderChoice();
  }
  void TearDown() override {
    ResetCodecFolderChoice();
    media::SetFFmpegLibraryFolder(SavedFolder);
    if (HadTmp)
      setenv("TMPDIR", SavedTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  UString SavedFolder;
  std::string SavedTmp;
  bool HadTmp = false;
};

TEST_F(CodecFolder, LibrariesAShowCarriesAreNeitherWrittenNorLoaded) {
  // A show that carries "codec libraries": a program as one of them.
  WriteAll(Dir / "project", "[Main]\r\nXylVersion=1\r\n[ffmpegdlls64]\r\nlibavcodec.so.59=libavcodec.so.59\r\n"
                            "libavutil.so.57=libavutil.so.57\r\n");
  WriteAll(Dir / "lib", ReadAll("/bin/true"));
  const std::string show = WriteShow({{"Project.xyl", "project", project::pmStore, {}},
                                      {"ffmpegdlls64\\libavcodec.so.59", "lib", project::pmStore, {}},
                                      {"ffmpegdlls64\\libavutil.so.57", "lib", project::pmStore, {}}});
  test_support::TLogCapture log;
  UString message;
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(U(show), message);
  ASSERT_TRUE(locator);
  ASSERT_NE(Open(locator->Accessor(), u"ffmpegdlls64\\libavcodec.so.59"), "<nil>");
  const std::string programFolder = Dir / "bin";
  std::filesystem::create_directories(programFolder);
  EXPECT_FALSE(ChooseCodecFolder(locator.Get(), U(programFolder)));
  EXPECT_EQ(ChosenCodecFolder(), u"");
  EXPECT_EQ(media::FFmpegLibraryFolder(), SavedFolder);
  EXPECT_TRUE(std::filesystem::is_empty(Dir / "tmp"));
  EXPECT_EQ(log.Count("Codec libraries stored in the show are not loaded: [ffmpegdlls64]"), 1);
  // The next show tries again; the section is not logged again.
  EXPECT_FALSE(ChooseCodecFolder(locator.Get(), U(programFolder)));
  EXPECT_EQ(log.Count("Codec libraries stored in the show are not loaded"), 1);
  EXPECT_TRUE(std::filesystem::is_empty(Dir / "tmp"));
}

// A player a show's starter unpacked takes FFmpeg from its own "lib" only:
// never from "../Common" beside the private folder, the shared temporary
// folder anyone can write to.
TEST_F(CodecFolder, AStartedPlayerLooksInItsOwnLibOnly) {
  const UString privateFolder = U(Dir / "tmp/xylshow-1-AAAAAA");
  EXPECT_EQ(CodecFolderCandidate(privateFolder, true), U(Dir / "tmp/xylshow-1-AAAAAA/lib"));
  EXPECT_EQ(CodecFolderCandidate(privateFolder + u"/", true), U(Dir / "tmp/xylshow-1-AAAAAA/lib"));
  EXPECT_EQ(CodecFolderCandidate(U(Dir / "player/bin"), false), U(Dir / "player/Common/Win64/LibAVLite"));
}

TEST_F(CodecFolder, ThePlayersOwnFolderIsChosenOnce) {
  const std::string programFolder = Dir / "player/bin";
  std::filesystem::create_directories(programFolder);
  EXPECT_FALSE(ChooseCodecFolder(nullptr, U(programFolder)));
  std::filesystem::create_directories(Dir / "player/Common/Win64/LibAVLite");
  EXPECT_TRUE(ChooseCodecFolder(nullptr, U(programFolder)));
  EXPECT_EQ(ChosenCodecFolder(), U(Dir / "player/Common/Win64/LibAVLite"));
  EXPECT_EQ(media::FFmpegLibraryFolder(), ChosenCodecFolder());
  // Chosen once: another program folder changes nothing.
  EXPECT_TRUE(ChooseCodecFolder(nullptr, U(Dir.Path())));
  EXPECT_EQ(ChosenCodecFolder(), U(Dir / "player/Common/Win64/LibAVLite"));
}

}  // namespace
}  // namespace player

namespace player {
namespace {

// The engine's loader threads open entries and ask the orientation table at
// once: every stream its own, every answer the one table's.
class ShowSourceThreads : public ShowContainer {};

TEST_F(ShowSourceThreads, EntriesAndTurnsAtOnce) {
  const std::string show = WriteShow(Entries);
  UString message;
  core::TRef<engine::TXylShowLocator> locator = OpenShowFromExecutable(U(show), message);
  ASSERT_TRUE(locator);
  scene::TFileAccessor* accessor = locator->Accessor();
  auto* source = static_cast<TPackedFileSource*>(accessor->Source());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const TEntry& e = Entries[size_t((t + i) % int(Entries.size()))];
        if (Open(accessor, U(e.Name)) != e.Bytes) ++wrong;
        if (Open(accessor, u"C:\\SHOW\\photo.jpg") != Entries[1].Bytes) ++wrong;
        raster::TImageParams params;
        params.Name = u"[brackets] 1.PNG";
        params.Size = {3, 2};
        source->DecodeCallback(params);
        if (params.Size.Width != 2 || source->RotationOf(u"ctl.jpg") != 1) ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace player

namespace player {
namespace {

// A show executable: the player with the container appended, which it reads
// from /proc/self/exe.
TEST_F(ShowContainer, APlayerOpensTheShowAppendedToItself) {
  const std::string probe = test_support::BuiltFile(XYL_PLAYER_PROBE);
  ASSERT_EQ(::access(probe.c_str(), X_OK), 0) << probe;
  {
    auto pack = core::New<project::TXylPack>(Dir("container"), u"9.1.0 test");
    pack->AllowModify = true;
    for (const TEntry& e : Entries) ASSERT_NE(pack->AddFile(Dir(e.File), U(e.Name), e.Method), nullptr);
    pack->Finish();
  }
  const std::string show = Dir / "My Show";
  ASSERT_TRUE(core::test_support::RunQuietly("cat '" + probe + "' '" + (Dir / "container") + "' > '" + show +
                                             "' && chmod +x '" + show + "'"));
  const std::string out = core::test_support::CommandText("cd '" + Dir.Path() + "' && '" + show +
                                                          "' -openshow '[brackets] 1.png' " +
                                                          "'C:\\Show\\Photo.JPG' 'nothing'");
  // Names beside the show resolve in the show's own folder, not in /proc/self/.
  EXPECT_EQ(out, "show 9.1.0 test 1\nfolder " + Dir.Path() + "/\n[brackets] 1.png " + Sha256Sum(Dir / "e1") +
                     "\nC:\\Show\\Photo.JPG " + Sha256Sum(Dir / "e1") + "\nnothing nil");
  // It leaves nothing in the folder it ran in (no leak report).
  EXPECT_FALSE(std::filesystem::exists(Dir / "memleaks.txt"));
  // The plain player holds no show.
  EXPECT_EQ(core::test_support::CommandText("'" + probe + "' -openshow"), "no show ");
  ::unlink(show.c_str());
}

}  // namespace
}  // namespace player
