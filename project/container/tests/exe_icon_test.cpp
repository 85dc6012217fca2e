#include "project/container/exe_icon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/raster/pe_resources.h"
#include "os/file_utils.h"
#include "project/container/pe_resource_writer.h"
#include "project/container/tests/container_test_support.h"

namespace project {
namespace {

using namespace container_testing;

class ExeIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    Files = test_support::FixtureDir("player_pe");
    ASSERT_FALSE(Files.empty()) << "the player_pe fixture was not made";
  }
  // A copy of fixture file Name in the test's folder.
  std::string Copy(const std::string& Name) {
    const std::string path = Dir / Name;
    std::filesystem::copy_file(Files + Name, path);
    return path;
  }
  std::string Output(const std::string& Command) {
    const auto r = RunCommand(Command);
    return std::string(r.Output.begin(), r.Output.end()) + (r.Ok ? "" : "<failed>");
  }
  std::string CheckWithPefile(const std::string& Original, const std::string& New, const std::string& Ico) {
    return Output(Python() + " '" + ScriptPath("check_pe_icons.py") + "' '" + Original + "' '" + New + "' '" + Ico +
                  "' 2>&1");
  }
  std::string Files;
  TTempFolder Dir;
};

// The icon and icon-group lines of wrestool's listing, without their offsets.
std::vector<std::string> IconLines(const std::string& Listing) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < Listing.size()) {
    const size_t end = Listing.find('\n', at);
    std::string line = Listing.substr(at, end - at);
    at = end == std::string::npos ? Listing.size() : end + 1;
    if (line.rfind("--type=3 ", 0) != 0 && line.rfind("--type=14 ", 0) != 0) continue;
    const size_t offset = line.find(" offset=");
    const size_t size = line.find(" size=");
    if (offset != std::string::npos && size != std::string::npos) line.erase(offset, size - offset);
    lines.push_back(line);
  }
  return lines;
}

TEST_F(ExeIcon, ReplacesEveryIconKeepsTheRest) {
  for (const char* player : {"player.exe", "player.dll"}) {
    const std::string exe = Copy(player);
    const std::string ico = Dir / "show.ico";
    if (!std::filesystem::exists(ico)) Copy("show.ico");
    ASSERT_TRUE(ReplaceMainIcon(Text(exe), Text(ico))) << player;
    const std::string listing = Output("wrestool -l '" + exe + "'");
    const std::vector<std::string> want = {
        "--type=3 --name=1 --language=1033 [type=icon size=1128]",
        "--type=3 --name=2 --language=1033 [type=icon size=4264]",
        "--type=3 --name=3 --language=1033 [type=icon size=9640]",
        "--type=14 --name='MAINICON' --language=1033 [type=group_icon size=48]",
    };
    EXPECT_EQ(IconLines(listing), want) << player << "\n" << listing;
    // Both dialog languages and the rest, byte for byte; headers consistent.
    EXPECT_NE(listing.find("--type=5 --name=100 --language=1031"), std::string::npos) << listing;
    EXPECT_EQ(CheckWithPefile(Files + player, exe, ico), "ok\n") << player;
  }
}

TEST_F(ExeIcon, PngImageIsCopiedByItsDeclaredSize) {
  const std::string exe = Copy("player.exe");
  const std::string ico = Copy("show_png.ico");
  ASSERT_TRUE(ReplaceMainIcon(Text(exe), Text(ico)));
  EXPECT_EQ(CheckWithPefile(Files + "player.exe", exe, ico), "ok\n");
  // Rebuilt by the resource reader, the group is the icon file itself.
  auto program = core::test_support::MemoryOf(ReadAll(exe));
  auto list = core::New<raster::TPEResourceList>();
  ASSERT_TRUE(list->Load(program.Get()));
  EXPECT_FALSE(list->Damaged());
  raster::TPEResourceItem* group = list->FindItem(raster::kResourceTypeGroupIcon, u"MAINICON");
  ASSERT_NE(group, nullptr);
  auto again = core::New<core::TMemoryStream>();
  ASSERT_TRUE(raster::ExtractIconGroup(program.Get(), again.Get(), group));
  EXPECT_TRUE(core::test_support::TextOf(again.Get()) == ReadAll(ico));
}

TEST_F(ExeIcon, RefusedFilesStayAsTheyWere) {
  const std::string exe = Copy("player.exe");
  const std::string ico = Copy("show.ico");
  const std::string icoBytes = ReadAll(ico);
  const std::string exeBytes = ReadAll(exe);
  const auto expectRefused = [&](const std::string& Ico, const std::string& Case) {
    WriteAll(Dir / "bad.ico", Ico);
    EXPECT_FALSE(ReplaceMainIcon(Text(exe), Text(Dir / "bad.ico"))) << Case;
    EXPECT_EQ(ReadAll(exe), exeBytes) << Case;
  };
  expectRefused(icoBytes.substr(0, icoBytes.size() - 1), "last image cut by a byte");
  expectRefused(icoBytes.substr(0, 30), "directory cut");
  expectRefused(icoBytes.substr(0, 4), "header cut");
  expectRefused("", "empty");
  std::string count = icoBytes;
  count[4] = 9;
  expectRefused(count, "count past the directory");
  std::string offset = icoBytes;
  offset[6 + 16 + 12 + 3] = char(0x7f);
  expectRefused(offset, "offset past the end");
  std::string cursor = icoBytes;
  cursor[2] = 2;
  expectRefused(cursor, "a cursor file");
  // A missing icon file is the file error, the program untouched.
  EXPECT_THROW(ReplaceMainIcon(Text(exe), Text(Dir / "none.ico")), os::EFileError);
  EXPECT_EQ(ReadAll(exe), exeBytes);

  // An ELF program, and a program cut short: false, unchanged.
  for (const std::string& other : {ReadAll("/bin/true"), exeBytes.substr(0, 9000),
                                   exeBytes.substr(0, 300)}) {
    WriteAll(Dir / "other", other);
    EXPECT_FALSE(ReplaceMainIcon(Text(Dir / "other"), Text(ico)));
    EXPECT_EQ(ReadAll(Dir / "other"), other);
  }
  EXPECT_FALSE(ReplaceMainIcon(Text(Dir / "missing.exe"), Text(ico)));
  EXPECT_TRUE(LoadResourceUpdateFunctions());
}

// The program with the 8 bytes at the place Find gives patched to Patch.
std::string Patched(const std::string& Program, const std::string& Find, const std::string& Patch) {
  std::string out = Program;
  const size_t at = out.find(Find);
  if (at == std::string::npos) return std::string();
  out.replace(at, Patch.size(), Patch);
  return out;
}

std::string Le32Text(uint32_t V) {
  return std::string{char(V), char(V >> 8), char(V >> 16), char(V >> 24)};
}

TEST_F(ExeIcon, UnreadableResourceFailsTheRewrite) {
  const std::string ico = Copy("show.ico");
  const std::string original = ReadAll(Files + "player.exe");
  auto program = core::test_support::MemoryOf(original);
  auto list = core::New<raster::TPEResourceList>();
  ASSERT_TRUE(list->Load(program.Get()));
  raster::TPEResourceItem* manifest = list->FindItem(u"24", u"1");
  ASSERT_NE(manifest, nullptr);
  const uint32_t rva = uint32_t(manifest->DataPosition - list->RsrcOffset) + list->RsrcVirtualAddress;
  // The manifest's data entry pointing past the file; then the manifest's
  // name directory pointing past it.
  const std::string entry = Le32Text(rva) + Le32Text(manifest->Size);
  const std::string dataPastEnd = Patched(original, entry, Le32Text(0x7FFFFF00u));
  ASSERT_FALSE(dataPastEnd.empty());
  std::string directoryPastEnd = original;
  {
    // The root's entry of type 24: its subdirectory offset pointing far out.
    const size_t root = size_t(list->RsrcOffset);
    const int entries = uint8_t(original[root + 12]) + uint8_t(original[root + 14]);
    for (int i = 0; i < entries; ++i) {
      const size_t e = root + 16 + 8 * size_t(i);
      if (uint8_t(original[e]) == 24 && original[e + 1] == 0 && original[e + 3] == 0)
        directoryPastEnd.replace(e + 4, 4, Le32Text(0x80FFFF00u));
    }
    ASSERT_NE(directoryPastEnd, original);
  }
  for (const std::string& bad : {dataPastEnd, directoryPastEnd}) {
    WriteAll(Dir / "bad.exe", bad);
    EXPECT_FALSE(ReplaceMainIcon(Text(Dir / "bad.exe"), Text(ico)));
    EXPECT_EQ(ReadAll(Dir / "bad.exe"), bad);
  }
}

TEST_F(ExeIcon, OverlappingIconImagesAreRefused) {
  // Every entry of a long directory naming the same image: each would be
  // copied whole, so a small file would cost its size many times over.
  const std::string exe = Copy("player.exe");
  const std::string exeBytes = ReadAll(exe);
  const std::string image = Noise(1 << 20, 3);
  const int count = 64;
  std::string ico = {0, 0, 1, 0, char(count), 0};
  const uint32_t offset = 6 + 16 * count;
  for (int i = 0; i < count; ++i)
    ico += std::string{char(0), char(0), 0, 0, 1, 0, 32, 0} + Le32Text(uint32_t(image.size())) + Le32Text(offset);
  ico += image;
  WriteAll(Dir / "same.ico", ico);
  EXPECT_FALSE(ReplaceMainIcon(Text(exe), Text(Dir / "same.ico")));
  EXPECT_TRUE(ReadAll(exe) == exeBytes);
}

// A program of one section ".rsrc" holding Rsrc at RawPtr, laid out by hand.
std::string TinyProgram(const std::string& Rsrc, uint32_t RawPtr, uint32_t FileAlignment) {
  std::string pe(std::max<size_t>(0x200, RawPtr + Rsrc.size()), '\0');
  pe.replace(RawPtr, Rsrc.size(), Rsrc);
  const auto put = [&](size_t At, const std::string& Bytes) { pe.replace(At, Bytes.size(), Bytes); };
  const auto le16 = [](uint32_t V) { return std::string{char(V), char(V >> 8)}; };
  put(0, "MZ");
  put(60, Le32Text(64));
  put(64, std::string("PE\0\0", 4) + le16(0x14C) + le16(1));
  put(84, le16(224) + le16(0x102));
  put(88, le16(0x10B));
  put(88 + 32, Le32Text(std::max(0x1000u, FileAlignment)) + Le32Text(FileAlignment));
  put(88 + 56, Le32Text(0x2000) + Le32Text(0x200));
  put(88 + 92, Le32Text(16));
  put(88 + 96 + 16, Le32Text(0x1000) + Le32Text(uint32_t(Rsrc.size())));
  put(312, std::string(".rsrc\0\0\0", 8) + Le32Text(uint32_t(Rsrc.size())) + Le32Text(0x1000) +
               Le32Text(uint32_t(pe.size() - RawPtr)) + Le32Text(RawPtr));
  put(312 + 36, Le32Text(0x40000040));
  return pe;
}

// A resource section of Languages resources (type 10, name 1) that all
// share one data entry of Size bytes.
std::string SharedDataSection(int Languages, uint32_t Size) {
  const uint32_t dataEntry = 64 + 8 * uint32_t(Languages);
  const uint32_t data = (dataEntry + 16 + 7) / 8 * 8;
  const std::string header = std::string(12, '\0');
  std::string s = header + std::string("\0\0\1\0", 4) + Le32Text(10) + Le32Text(0x80000000u | 24);
  s += header + std::string("\0\0\1\0", 4) + Le32Text(1) + Le32Text(0x80000000u | 48);
  s += header + std::string{0, 0, char(Languages), char(Languages >> 8)};
  for (int i = 0; i < Languages; ++i) s += Le32Text(uint32_t(i + 1)) + Le32Text(dataEntry);
  s += Le32Text(0x1000 + data) + Le32Text(Size) + std::string(8, '\0');
  s.resize(data, '\0');
  return s + Noise(Size, 4);
}

TEST_F(ExeIcon, SharedResourceDataIsBounded) {
  const std::string ico = Copy("show.ico");
  // One resource: a sound program that takes the icon.
  const std::string one = TinyProgram(SharedDataSection(1, 1 << 18), 0x200, 0x200);
  WriteAll(Dir / "one.exe", one);
  EXPECT_TRUE(ReplaceMainIcon(Text(Dir / "one.exe"), Text(ico)));
  // Sixty-four resources on the same data: more than the file holds.
  const std::string many = TinyProgram(SharedDataSection(64, 1 << 18), 0x200, 0x200);
  WriteAll(Dir / "many.exe", many);
  EXPECT_FALSE(ReplaceMainIcon(Text(Dir / "many.exe"), Text(ico)));
  EXPECT_TRUE(ReadAll(Dir / "many.exe") == many);
}

TEST_F(ExeIcon, FileAlignmentPastTheFormatsBound) {
  // Aligned to 1 GiB, the rewrite of a program of a few hundred bytes would
  // make and write a file of gigabytes.
  const std::string ico = Copy("show.ico");
  const std::string sound = TinyProgram(SharedDataSection(1, 64), 0x200, 1u << 16);
  WriteAll(Dir / "sound.exe", sound);
  EXPECT_TRUE(ReplaceMainIcon(Text(Dir / "sound.exe"), Text(ico)));
  const std::string program = TinyProgram(SharedDataSection(1, 64), 0x200, 1u << 30);
  WriteAll(Dir / "wide.exe", program);
  EXPECT_FALSE(ReplaceMainIcon(Text(Dir / "wide.exe"), Text(ico)));
  EXPECT_TRUE(ReadAll(Dir / "wide.exe") == program);
}

TEST_F(ExeIcon, ResourceSectionInsideTheHeaders) {
  // The only section, empty of resources, starting at byte 2: rebuilt in
  // place it would overwrite the headers it is described by.
  // With a tiny icon the new section ends before the section table would.
  WriteAll(Dir / "tiny.ico", std::string{0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0} + Le32Text(8) + Le32Text(22) +
                                 std::string(8, 'i'));
  for (const char* ico : {"tiny.ico", "show.ico"}) {
    if (!std::filesystem::exists(Dir / ico)) Copy(ico);
    for (const uint32_t alignment : {1u, 0x200u}) {
      const std::string program = TinyProgram(std::string(16, '\0'), 2, alignment);
      WriteAll(Dir / "overlap.exe", program);
      EXPECT_FALSE(ReplaceMainIcon(Text(Dir / "overlap.exe"), Text(Dir / ico))) << ico << " " << alignment;
      EXPECT_TRUE(ReadAll(Dir / "overlap.exe") == program) << ico << " " << alignment;
    }
  }
}

TEST(ShowIconFile, IcoInAnyCase) {
  EXPECT_TRUE(IsShowIconFileName(u"/a/b/show.ico"));
  EXPECT_TRUE(IsShowIconFileName(u"SHOW.ICO"));
  EXPECT_TRUE(IsShowIconFileName(u"x.Ico"));
  EXPECT_FALSE(IsShowIconFileName(u"x.cur"));
  EXPECT_FALSE(IsShowIconFileName(u"x.ico.png"));
  EXPECT_FALSE(IsShowIconFileName(u"ico"));
  EXPECT_FALSE(IsShowIconFileName(u"dir.ico/x"));
}

TEST_F(ExeIcon, CopyWithIcon) {
  const std::string ico = Copy("show.ico");
  const std::string dest = Dir / "TempXylplay1.exe";
  EXPECT_TRUE(CopyExecutableWithIcon(Text(Files + "player.exe"), Text(dest), Text(ico)));
  EXPECT_EQ(CheckWithPefile(Files + "player.exe", dest, ico), "ok\n");
  // An existing destination is an error.
  EXPECT_THROW(CopyExecutableWithIcon(Text(Files + "player.exe"), Text(dest), Text(ico)), os::EFileError);
  // The player of this system: copied whole, left as it is.
  const std::string elf = Dir / "player";
  EXPECT_FALSE(CopyExecutableWithIcon(u"/bin/true", Text(elf), Text(ico)));
  EXPECT_EQ(ReadAll(elf), ReadAll("/bin/true"));
}

TEST(PEResourceWriter, SectionLayout) {
  TResourceData a, b, c;
  a.Type.Id = 10;
  a.Name.Named = true;
  a.Name.Text = u"zeta";
  a.Language.Id = 7;
  a.Data = {1, 2, 3};
  b = a;
  b.Name.Text = u"ALPHA";
  c = a;
  c.Name.Named = false;
  c.Name.Id = 5;
  const std::vector<uint8_t> s = BuildResourceSection({a, b, c}, 0x4000);
  // Root: one numbered type; its directory: two names (ALPHA before zeta), then id 5.
  ASSERT_GE(s.size(), 16u);
  EXPECT_EQ(s[12] | s[13] << 8, 0);
  EXPECT_EQ(s[14] | s[15] << 8, 1);
  const uint32_t typeDir = (s[20] | s[21] << 8 | s[22] << 16) & 0xFFFFFF;
  EXPECT_EQ(s[typeDir + 12], 2);
  EXPECT_EQ(s[typeDir + 14], 1);
  const uint32_t firstName = (s[typeDir + 16] | s[typeDir + 17] << 8 | s[typeDir + 18] << 16) & 0xFFFFFF;
  EXPECT_EQ(s[firstName], 5);  // "ALPHA"
  EXPECT_EQ(s[firstName + 2], 'A');
  EXPECT_EQ(s[typeDir + 32], 5);
  EXPECT_EQ(s.size() % 8, 0u);
  // Nothing fits past 4 GiB of address space.
  EXPECT_TRUE(BuildResourceSection({a}, 0xFFFFFFF0u).empty());
}

}  // namespace
}  // namespace project
