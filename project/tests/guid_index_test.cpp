// The GUID index, brace groups and the undo ids of sections.

#include <gtest/gtest.h>

#include "ini/ini_document.h"
#include "project/guid_index.h"

namespace project {
namespace {

// Keys keep their braces and compare by exact case, so {a} does not find {A}. Writing {A} twice
// leaves one entry with the later value 5, which is why a single delete removes it and the second
// returns false.
TEST(GuidIndex, StoresReplacesAndDeletesExactKeys) {
  core::TIntHashList Index;
  InitGuidIndex(Index);
  SetGuidIndex(Index, 4, u"{A}");
  SetGuidIndex(Index, 5, u"{A}");
  // Positions count from 1: in xx{B}yy the brace is character 3, and 3 units from there give {B}.
  SetGuidIndexRange(Index, 7, u"xx{B}yy", 3, 3);
  SetGuidIndexRange(Index, 8, u"{C", 1, 99);  // clamped to the text
  EXPECT_EQ(GetGuidIndex(Index, u"{A}", -1), 5);
  EXPECT_EQ(GetGuidIndex(Index, u"{a}", -1), -1);
  EXPECT_EQ(GetGuidIndex(Index, u"{B}", -1), 7);
  EXPECT_EQ(GetGuidIndex(Index, u"{C", -1), 8);
  EXPECT_TRUE(DeleteGuidIndex(Index, u"{A}"));
  EXPECT_FALSE(DeleteGuidIndex(Index, u"{A}"));
  // Initialising a filled index again must empty it.
  InitGuidIndex(Index);
  EXPECT_EQ(GetGuidIndex(Index, u"{B}", -1), -1);
}

// After is the 1-based position of the first character behind the groups, or 0 when the groups or
// an empty text reach the end: {a}{b}x gives 7. An unclosed group is stored up to the end of the
// text.
TEST(GuidIndex, BraceGroupsAndThePositionAfterThem) {
  struct TCase {
    const char16_t* Text;
    int32_t After;
    std::vector<const char16_t*> Stored;
  } Cases[] = {
      {u"{ab}{cd}x", 9, {u"{ab}", u"{cd}"}},
      {u"{a}{b}x", 7, {u"{a}", u"{b}"}},
      {u"{a}{b}", 0, {u"{a}", u"{b}"}},
      {u"", 0, {}},
      {u"x{a}", 1, {}},
      {u"{a}{open", 0, {u"{a}", u"{open"}},
  };
  for (const TCase& C : Cases) {
    core::TIntHashList Index;
    EXPECT_EQ(AddBraceGroups(Index, 3, C.Text), C.After);
    for (const char16_t* Key : C.Stored) EXPECT_EQ(GetGuidIndex(Index, Key, -1), 3);
    // The entry count shows that no key beyond the listed ones was stored.
    EXPECT_EQ(Index.Used, int32_t(C.Stored.size()));
  }
}

TEST(GuidIndex, SectionUndoIds) {
  auto Doc = core::New<ini::TIniFile>();
  ini::TIniSection* S = Doc->GetOrAddSection(u"Slide1");
  EXPECT_EQ(GetSectionUndoId(S).Length(), 0);
  SetSectionUndoId(S, core::TByteString::FromString("7"));
  EXPECT_EQ(GetSectionUndoId(S).View(), "7");
  SetSectionUndoId(S, core::TByteString());
  // An empty id removes the value instead of storing an empty text.
  EXPECT_EQ(S->FindValue(u"undoid"), nullptr);
  EXPECT_EQ(GetSectionUndoId(nullptr).Length(), 0);
  SetSectionUndoId(nullptr, core::TByteString::FromString("1"));
}

}  // namespace
}  // namespace project
