#include "project/model/object_tree.h"

#include <gtest/gtest.h>

#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

TEST(ObjectTree, RootIsTheFirstRootBlock) {
  auto doc = LoadText(
      "[Slide1]\r\nobject A:Image\r\nend\r\nobject Main:root\r\nend\r\nobject Other:Root\r\nend\r\n");
  ini::TIniSection* s = doc->FindSection(u"Slide1");
  ini::TIniObject* root = GetOrAddRootObject(s);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), u"Main");
  EXPECT_EQ(s->Count(), 3);
}

TEST(ObjectTree, MissingRootIsAddedAsContainer) {
  auto doc = LoadText("[Slide1]\r\nk=1\r\nobject A:Image\r\nend\r\n");
  ini::TIniSection* s = doc->FindSection(u"Slide1");
  ini::TIniObject* root = GetOrAddRootObject(s);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), u"Container");
  EXPECT_EQ(root->GetValue(), u"Root");
  EXPECT_EQ(GetOrAddRootObject(s), root);
  EXPECT_EQ(GetOrAddRootObject(nullptr), nullptr);
}

TEST(ObjectTree, SlideSectionOfAPlayPosition) {
  auto doc = LoadText("[Slide1]\r\na=1\r\n[slide3]\r\nb=2\r\n[Slide10]\r\n");
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 0), doc->FindSection(u"Slide1"));
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 1), nullptr);
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 2), doc->FindSection(u"Slide3"));  // names compare without case
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), 9), doc->FindSection(u"Slide10"));
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), -1), nullptr);
  EXPECT_EQ(GetSlideSectionAt(doc.Get(), INT32_MAX), nullptr);
  EXPECT_EQ(GetSlideSectionAt(nullptr, 0), nullptr);
  EXPECT_EQ(doc->SectionCount(), 3);
}

TEST(ObjectTree, VideoClipByGuid) {
  auto doc = LoadText(
      "[VideoClips]\r\nobject C1:VideoClip\r\nClipGUID={AAA}\r\nend\r\n"
      "object C2:Image\r\nClipGUID={BBB}\r\nend\r\nobject C3:VideoClip\r\nClipGUID={BBB}\r\nend\r\n");
  ini::TIniSection* s = doc->FindSection(u"VideoClips");
  ASSERT_NE(FindVideoClipObject(s, u"{BBB}"), nullptr);
  EXPECT_EQ(FindVideoClipObject(s, u"{BBB}")->GetName(), u"C3");
  EXPECT_EQ(FindVideoClipObject(s, u"{aaa}")->GetName(), u"C1");
  EXPECT_EQ(FindVideoClipObject(s, u"{CCC}"), nullptr);
  EXPECT_EQ(FindVideoClipObject(s, u""), nullptr);
  EXPECT_EQ(FindVideoClipObject(nullptr, u"{AAA}"), nullptr);
}

// The quick exact path answers as the folding compare does, for names
// spelt as written, in other case, with a long s, or of another length.
TEST(ObjectTree, NamesAndTypesCompareWithoutCase) {
  struct TCase {
    const char* Bytes;
    std::u16string_view Text;
    bool Same;
  };
  const TCase cases[] = {
      {"Video", u"Video", true},
      {"video", u"Video", true},
      {"VIDEO", u"Video", true},
      {"Vide0", u"Video", false},
      {"Videos", u"Video", false},
      {"Vide", u"Video", false},
      {"", u"Video", false},
      {"", u"", true},
      {"MA\xC5\xBFTER", u"Master", true},
      {"Ma\xC5\xBFte", u"Master", false},
      {"GUID", u"GUID", true},
      {"ClipGUID", u"ClipGuid", true},
      {"\xC3\xA9", u"\u00E9", true},
      {"\xC3\xA9", u"\u00C9", true},
      {"\xE9", u"\u00E9", false},
      // Simple folding only: sharp s is not "ss", the capital sharp s is it;
      // Turkish dotted and dotless i fold to nothing else (the table decides,
      // not the locale).
      {"\xC3\x9F", u"ss", false},
      {"\xE1\xBA\x9E", u"\u00DF", true},
      {"\xC3\x9F", u"\u1E9E", true},
      {"GU\xC4\xB1"
       "D",
       u"GUID", false},
      {"GU\xC4\xB0"
       "D",
       u"guid", false},
      {"gu\xC4\xB1"
       "d",
       u"GU\u0131D", true},
      {"i", u"I", true},
      {"\xE2\x84\xAA", u"k", true},   // the Kelvin sign
      {"\xCF\x82", u"\u03A3", true},  // final sigma
      {"\xF0\x90\x90\x80", u"\U00010428", true},
      {"\xC3\x89T\xC3\x89", u"\u00E9t\u00E9", true},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", true},
      // The lenient decoder reads a two-byte form of "G" as the letter.
      {"\xC1\x87UID", u"GUID", true},
      {"GUID\xC0", u"GUID", false},
  };
  for (const TCase& c : cases) {
    const core::TByteString bytes = core::TByteString::FromString(c.Bytes);
    EXPECT_EQ(IsIniName(bytes, c.Text), c.Same) << c.Bytes;
    EXPECT_EQ(IsIniName(bytes, c.Text), ini::SameNameText(bytes, c.Text.data(), int32_t(c.Text.size())))
        << c.Bytes;
  }
  auto doc = LoadText("[Slide1]\r\nobject A:vIDEO\r\nend\r\nobject B:Vid\xC3\xA9o\r\nend\r\n");
  ini::TIniSection* s = doc->FindSection(u"Slide1");
  EXPECT_TRUE(IsObjectType(s->FindObject(u"A"), u"Video"));
  EXPECT_FALSE(IsObjectType(s->FindObject(u"B"), u"Video"));
  EXPECT_TRUE(IsObjectType(s->FindObject(u"B"), u"Vid\u00C9o"));
}

TEST(ObjectTree, ClipKeys) {
  EXPECT_EQ(MakeClipKey(u"{G}", 3), u"3:{G}");
  EXPECT_EQ(MakeClipKey(u"{G}", -12), u"-12:{G}");
  const struct {
    const char16_t* Key;
    const char16_t* Guid;
  } cases[] = {{u"3:{G}", u"{G}"}, {u"3:{G}:tail", u"{G}"}, {u"3:", u""}, {u"nothing", u""}, {u"", u""},
               {u"::x", u""}};
  for (const auto& c : cases) EXPECT_EQ(ClipGUIDFromKey(c.Key), c.Guid) << std::u16string(c.Key).size();
  EXPECT_EQ(ClipGUIDFromKey(MakeClipKey(u"{ABC}", 7)), u"{ABC}");
}

}  // namespace
}  // namespace project
