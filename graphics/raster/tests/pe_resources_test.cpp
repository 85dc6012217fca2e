#include "graphics/raster/pe_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "picture_files.h"
#include "tests/support/test_paths.h"

namespace raster {
namespace {

using testing::BytesOf;
using testing::PictureFilesDir;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::StreamOf;

using testing::Put16;
using testing::Put32;

using testing::Get32;

// The end of the last image an icon file's directory names.
size_t DescribedLength(const std::vector<uint8_t>& Ico) {
  size_t end = 0;
  const size_t count = Ico[4] | Ico[5] << 8;
  for (size_t i = 0; i < count && 6 + 16 * i + 16 <= Ico.size(); ++i)
    end = std::max<size_t>(end, Get32(Ico, 6 + 16 * i + 12) + size_t(Get32(Ico, 6 + 16 * i + 8)));
  return std::min(end, Ico.size());
}

class PEResources : public testing::TPictureFileTest {};

// The icon file rebuilt from each group of a library and a program linked
// by mingw-w64 is wrestool's, byte for byte.
TEST_F(PEResources, IconGroupsEqualWrestool) {
  for (const char* name : {"icons.dll", "icons.exe"}) {
    SCOPED_TRACE(name);
    core::TRef<core::TMemoryStream> pe = StreamOf(ReadFileBytes(Dir + name));
    core::TRef<TPEResourceList> list = core::New<TPEResourceList>();
    ASSERT_TRUE(list->Load(pe.Get()));
    int32_t groups = 0;
    for (int32_t i = 0; i < list->Count(); ++i) {
      TPEResourceItem* item = list->Items(i);
      EXPECT_EQ(item->Language, u"1033");
      if (item->Type != kResourceTypeGroupIcon) continue;
      ++groups;
      const std::string group = core::UTF16ToUTF8(item->Name);
      SCOPED_TRACE(group);
      const auto reference = RunCommand("wrestool -x -t 14 -n '" + group + "' '" + Dir + name + "'");
      ASSERT_TRUE(reference.Ok);
      ASSERT_GT(reference.Output.size(), 6u);
      core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
      ASSERT_TRUE(ExtractIconGroup(pe.Get(), out.Get(), item));
      // wrestool writes as many bytes again as the group resource has after the
      // last image; the file its own directory describes ends before them.
      const std::vector<uint8_t> described(
          reference.Output.begin(), reference.Output.begin() + ptrdiff_t(DescribedLength(reference.Output)));
      EXPECT_EQ(reference.Output.size() - described.size(), item->Size);
      EXPECT_TRUE(BytesOf(out.Get()) == described);
    }
    EXPECT_EQ(groups, 3);
    ASSERT_TRUE(list->FindItem(u"14", u"MAINICON"));
    ASSERT_TRUE(list->FindItem(u"14", u"2"));
    EXPECT_FALSE(list->FindItem(u"14", u"mainicon"));  // exact comparison
    EXPECT_TRUE(list->FindItem(u"3", u"1"));
    EXPECT_EQ(list->FileAlignment, 512u);
    EXPECT_EQ(list->SectionAlignment, 4096u);
    EXPECT_GT(list->RsrcOffset, 0);
  }
}

TEST_F(PEResources, AGroupWithoutItsImageGivesNothing) {
  std::vector<uint8_t> bytes = ReadFileBytes(Dir + "icons.dll");
  core::TRef<TPEResourceList> list = core::New<TPEResourceList>();
  ASSERT_TRUE(list->Load(StreamOf(bytes).Get()));
  TPEResourceItem* group = list->FindItem(u"14", u"MAINICON");
  ASSERT_TRUE(group);
  Put16(bytes, size_t(group->DataPosition + 6 + 12), 999);  // the first entry's image id
  core::TRef<core::TMemoryStream> pe = StreamOf(bytes);
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  EXPECT_FALSE(ExtractIconGroup(pe.Get(), out.Get(), group));
  EXPECT_FALSE(ExtractIconGroup(pe.Get(), out.Get(), list->FindItem(u"3", u"1")));  // not a group
  EXPECT_FALSE(ExtractIconGroup(nullptr, out.Get(), group));
  // An image whose data would lie past the end of the file is not copied.
  core::TRef<core::TMemoryStream> original = StreamOf(ReadFileBytes(Dir + "icons.dll"));
  core::TRef<TPEResourceList> again = core::New<TPEResourceList>();
  ASSERT_TRUE(again->Load(original.Get()));
  again->FindItem(u"3", u"2")->Size = 1 << 20;
  EXPECT_FALSE(ExtractIconGroup(original.Get(), out.Get(), again->FindItem(u"14", u"MAINICON")));
  again->FindItem(u"3", u"2")->Size = 60 << 20;  // and the file would grow past its bound
  EXPECT_FALSE(ExtractIconGroup(original.Get(), out.Get(), again->FindItem(u"14", u"MAINICON")));
}

// MZ header, PE signature at 64, a file header of one section and an
// optional header of OptionalSize bytes, the section table, and the
// resource section at 0x200 holding Rsrc (virtual address 0x1000).
std::vector<uint8_t> MakePE(uint16_t OptionalSize, const std::vector<uint8_t>& Rsrc) {
  std::vector<uint8_t> b(0x200);
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 60, 64);
  b[64] = 'P', b[65] = 'E';
  Put16(b, 68 + 2, 1);
  Put16(b, 68 + 16, OptionalSize);
  if (OptionalSize) {
    Put16(b, 88, 0x10B);
    Put32(b, 88 + 32, 0x2000);  // section alignment
    Put32(b, 88 + 36, 0x400);   // file alignment
  }
  const size_t section = 88 + OptionalSize;
  std::memcpy(&b[section], ".rsrc", 5);
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, uint32_t(Rsrc.size()));
  Put32(b, section + 20, 0x200);
  b.insert(b.end(), Rsrc.begin(), Rsrc.end());
  return b;
}

TEST_F(PEResources, HeadersWithAndWithoutAnOptionalHeader) {
  const std::vector<uint8_t> emptyDirectory(16);
  core::TRef<TPEResourceList> bare = core::New<TPEResourceList>();
  ASSERT_TRUE(bare->Load(StreamOf(MakePE(0, emptyDirectory)).Get()));
  EXPECT_EQ(bare->FileAlignment, 512u);
  EXPECT_EQ(bare->SectionAlignment, 4096u);
  EXPECT_EQ(bare->Count(), 0);
  core::TRef<TPEResourceList> full = core::New<TPEResourceList>();
  ASSERT_TRUE(full->Load(StreamOf(MakePE(224, emptyDirectory)).Get()));
  EXPECT_EQ(full->FileAlignment, 0x400u);
  EXPECT_EQ(full->SectionAlignment, 0x2000u);
  EXPECT_EQ(full->SizeOfImagePosition, 88 + 24 + 32);
  // Not a PE file, a cut header, no resource section.
  for (size_t cut : {size_t(1), size_t(62), size_t(66), size_t(100)}) {
    std::vector<uint8_t> b = MakePE(224, emptyDirectory);
    b.resize(cut);
    EXPECT_FALSE(core::New<TPEResourceList>()->Load(StreamOf(b).Get())) << cut;
  }
  std::vector<uint8_t> renamed = MakePE(0, emptyDirectory);
  renamed[88 + 1] = 'x';
  EXPECT_FALSE(core::New<TPEResourceList>()->Load(StreamOf(renamed).Get()));
  std::vector<uint8_t> grouped = MakePE(0, emptyDirectory);
  std::memcpy(&grouped[88], ".rsrc$01", 8);
  EXPECT_TRUE(core::New<TPEResourceList>()->Load(StreamOf(grouped).Get()));
}

// A directory whose entries lead back to itself: the walk follows three
// levels at most and stops after a bounded number of entries (here every
// level would multiply the items by 2000).
TEST_F(PEResources, CyclicDirectoriesEnd) {
  std::vector<uint8_t> rsrc(16 + 8 * 4000 + 16);
  Put16(rsrc, 14, 4000);
  for (uint32_t i = 0; i < 4000; ++i) {
    Put32(rsrc, 16 + 8 * i, i);
    Put32(rsrc, 16 + 8 * i + 4, i & 1 ? 0x80000000u : uint32_t(rsrc.size() - 16));  // the root again, or data
  }
  core::TRef<TPEResourceList> list = core::New<TPEResourceList>();
  EXPECT_TRUE(list->Load(StreamOf(MakePE(0, rsrc)).Get()));
  EXPECT_GT(list->Count(), 2000);
  EXPECT_LE(list->Count(), kMaxResourceEntries);
  // Named entries: a name inside the section, a name pointing outside it.
  std::vector<uint8_t> named(16 + 16 + 16 + 12);
  Put16(named, 12, 2);
  Put32(named, 16, 0x80000000u | 48);
  Put32(named, 20, 32);  // a data entry
  Put32(named, 24, 0x80000000u | 0x7FFFFF);
  Put32(named, 28, 32);
  Put32(named, 32, 0x1000 + 48), Put32(named, 36, 12);
  Put16(named, 48, 3);
  named[50] = 'I', named[52] = 'C', named[54] = 'O';
  core::TRef<TPEResourceList> withNames = core::New<TPEResourceList>();
  ASSERT_TRUE(withNames->Load(StreamOf(MakePE(0, named)).Get()));
  ASSERT_EQ(withNames->Count(), 2);
  EXPECT_EQ(withNames->Items(0)->Type, u"ICO");
  EXPECT_EQ(withNames->Items(1)->Type, u"2155872255");  // unreadable: the field in decimal
  EXPECT_EQ(withNames->Items(0)->DataPosition, 0x200 + 48);
  EXPECT_EQ(withNames->Items(0)->Size, 12u);
}

// Every entry of a directory leading back to itself names the same string
// of 65535 characters: the items may not each keep copies of it (here half
// of the 2^18 entries visited would keep three each, about 50 GB), nor may
// the walk read it for every entry.
TEST_F(PEResources, RepeatedLongNamesAreBounded) {
  const uint32_t entries = 128, nameAt = 16 + 8 * entries + 16;
  std::vector<uint8_t> rsrc(nameAt + 2 + 2 * 65535);
  Put16(rsrc, 12, uint16_t(entries));
  for (uint32_t i = 0; i < entries; ++i) {
    Put32(rsrc, 16 + 8 * i, 0x80000000u | nameAt);
    Put32(rsrc, 16 + 8 * i + 4, i & 1 ? 0x80000000u : 16 + 8 * entries);  // the root again, or data
  }
  Put32(rsrc, 16 + 8 * entries, 0x1000), Put32(rsrc, 16 + 8 * entries + 4, 4);
  Put16(rsrc, nameAt, 0xFFFF);
  for (uint32_t k = 0; k < 0xFFFF; ++k) rsrc[nameAt + 2 + 2 * k] = 'N';
  core::TRef<TPEResourceList> list = core::New<TPEResourceList>();
  EXPECT_TRUE(list->Load(StreamOf(MakePE(0, rsrc)).Get()));
  ASSERT_GT(list->Count(), 0);
  int64_t kept = 0;
  for (int32_t i = 0; i < list->Count(); ++i)
    kept +=
        int64_t(list->Items(i)->Type.size() + list->Items(i)->Name.size() + list->Items(i)->Language.size());
  EXPECT_LE(kept, kMaxResourceNameChars);
  EXPECT_EQ(list->Items(0)->Type, core::UString(0xFFFF, u'N'));
}

// The fuzz seed made by hand: one group naming one 2 x 2 image.
TEST_F(PEResources, TheHandMadeSeedHoldsOneGroup) {
  const std::string seeds = test_support::FixtureDir("fuzz_seeds");
  ASSERT_FALSE(seeds.empty()) << "the fuzz_seeds fixture of the build tree is missing";
  core::TRef<core::TMemoryStream> pe = StreamOf(ReadFileBytes(seeds + "pe_resources_fuzz/icon_group"));
  core::TRef<TPEResourceList> list = core::New<TPEResourceList>();
  ASSERT_TRUE(list->Load(pe.Get()));
  ASSERT_EQ(list->Count(), 2);
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  ASSERT_TRUE(ExtractIconGroup(pe.Get(), out.Get(), list->FindItem(u"14", u"1")));
  const std::vector<uint8_t> ico = BytesOf(out.Get());
  ASSERT_EQ(ico.size(), 6u + 16u + list->FindItem(u"3", u"1")->Size);
  EXPECT_EQ(ico[4], 1);
  EXPECT_EQ(ico[6], 2);
  EXPECT_EQ(Get32(ico, 6 + 12), 22u);
}

}  // namespace
}  // namespace raster
