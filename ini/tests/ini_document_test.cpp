#include "ini/ini_document.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"
#include "ini/tests/ini_test_support.h"

namespace ini {
namespace {

using testing_support::Load;
using testing_support::Saved;

TEST(IniDocument, LaterOfTwoEqualNamesIsFound) {
  auto doc = Load("[S]\r\nColor=1\r\ncolor=2\r\n");
  TIniSection* s = doc->FindSection(u"s");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->FindValue(u"COLOR")->GetValue(), u"2");
  s->FindValue(u"COLOR")->SetName(u"Colour");
  EXPECT_EQ(s->FindValue(u"COLOR")->GetValue(), u"1");
  EXPECT_EQ(s->FindValue(u"colour")->GetValue(), u"2");
}

TEST(IniDocument, NewKeysGoBeforeTheBlankLineOfANewSection) {
  auto doc = core::New<TIniFile>();
  TIniSection* s = doc->GetOrAddSection(u"Main");
  s->GetOrAddValue(u"a")->SetValue(u"1");
  s->GetOrAddValue(u"b")->SetValue(u"2");
  EXPECT_EQ(Saved(doc.Get()), "[Main]\r\na=1\r\nb=2\r\n\r\n");
}

TEST(IniDocument, NewKeysGoBetweenLastKeyAndFirstBlock) {
  auto doc = Load("[S]\r\nk=1\r\nobject A\r\nend\r\nobject B\r\nend\r\n");
  TIniSection* s = doc->FindSection(u"S");
  s->GetOrAddValue(u"n")->SetValue(u"2");
  EXPECT_EQ(Saved(doc.Get()), "[S]\r\nk=1\r\nn=2\r\nobject A\r\nend\r\nobject B\r\nend\r\n");
  TIniObject::Create(s, u"C", u"T");
  EXPECT_EQ(Saved(doc.Get()),
            "[S]\r\nk=1\r\nn=2\r\nobject A\r\nend\r\nobject B\r\nend\r\nobject C:T\r\nend\r\n");
}

TEST(IniDocument, RenameToOtherCaseKeepsPlaceAndChain) {
  auto doc = Load("x=0\r\na=1\r\nb=2\r\n");
  TIniItem* a = doc->FindValue(u"a");
  a->SetName(u"A");
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(doc->FindValue(u"a"), a);
  EXPECT_EQ(doc->NamedCount(), 3);
}

TEST(IniDocument, RenameToEmptyTurnsKeyIntoTextLine) {
  auto doc = Load("a=1\r\nb=2\r\n");
  TIniItem* a = doc->FindValue(u"a");
  a->SetName(u"");
  EXPECT_EQ(doc->NamedCount(), 1);
  EXPECT_EQ(doc->FindValue(u"a"), nullptr);
  EXPECT_FALSE(a->IsValue());
  EXPECT_EQ(Saved(doc.Get()), "1\r\nb=2\r\n");
}

TEST(IniDocument, InsertRefusesCyclesAndBadIndexes) {
  auto doc = Load("[S]\r\nobject A\r\n  object B\r\n  end\r\nend\r\n");
  TIniObject* a = doc->FindSection(u"S")->FindObject(u"A");
  TIniObject* b = a->FindObject(u"B");
  const std::string before = Saved(doc.Get());
  EXPECT_FALSE(a->Insert(0, a));
  EXPECT_FALSE(b->Insert(0, a));
  auto item = core::New<TIniItem>(BytesOf("k", 1), BytesOf("v", 1));
  EXPECT_FALSE(a->Insert(a->Count() + 1, item.Get()));
  EXPECT_FALSE(a->Insert(-1, item.Get()));
  EXPECT_EQ(a->Add(nullptr), -1);
  EXPECT_EQ(Saved(doc.Get()), before);
}

TEST(IniDocument, MovingToOwnIndexOrNextChangesNothing) {
  auto doc = Load("a=1\r\nb=2\r\nc=3\r\n");
  TIniItem* b = doc->FindValue(u"b");
  EXPECT_TRUE(doc->Insert(1, b));
  EXPECT_TRUE(doc->Insert(2, b));
  EXPECT_EQ(Saved(doc.Get()), "a=1\r\nb=2\r\nc=3\r\n");
  EXPECT_TRUE(doc->Insert(3, b));
  EXPECT_EQ(Saved(doc.Get()), "a=1\r\nc=3\r\nb=2\r\n");
  EXPECT_TRUE(doc->Insert(0, b));
  EXPECT_EQ(Saved(doc.Get()), "b=2\r\na=1\r\nc=3\r\n");
}

TEST(IniDocument, SectionIntoAPlainListIsAnInvalidCast) {
  auto list = core::New<TIniObject>();
  auto section = core::New<TIniSection>(false);
  EXPECT_THROW(list->Add(section.Get()), EInvalidCast);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(section->Parent(), nullptr);
}

TEST(IniDocument, FreeingAChildTakesItOut) {
  auto doc = Load("[S]\r\na=1\r\nb=2\r\n");
  TIniSection* s = doc->FindSection(u"S");
  s->FindValue(u"a")->Free();
  EXPECT_EQ(Saved(doc.Get()), "[S]\r\nb=2\r\n");
  EXPECT_EQ(s->FindValue(u"b")->Index(), 0);
}

TEST(IniDocument, ExtractHandsTheReferenceOver) {
  auto doc = Load("a=1\r\nb=2\r\n");
  core::TRef<TIniItem> a = doc->Extract(0);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(doc->Extract(5), nullptr);
  EXPECT_EQ(doc->ValueInsertPos(), 1);
}

TEST(IniDocument, ClearLeavesSharedChildrenDetached) {
  auto doc = Load("[S]\r\na=1\r\n");
  core::TRef<TIniItem> a(doc->FindSection(u"S")->FindValue(u"a"));
  doc->Clear();
  EXPECT_EQ(doc->Count(), 0);
  EXPECT_EQ(doc->SectionCount(), 0);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(a->GetValue(), u"1");
}

struct TPathCase {
  const char16_t* Path;
  const char* After;  // the document text after the lookup
};

TEST(IniDocument, GetValueByPathCreatesWhatIsMissing) {
  const TPathCase cases[] = {
      {u"S:O:K", "[S]\r\nobject O\r\n  K=\r\nend\r\n\r\n"},
      {u"S::K", "[S]\r\nobject\r\n  K=\r\nend\r\n\r\n"},
      {u"S:K", "[S]\r\nK=\r\n\r\n"},
      {u"K", "K=\r\n"},
      {u"S:", "[S]\r\n\r\n"},
  };
  for (const TPathCase& c : cases) {
    auto doc = core::New<TIniFile>();
    EXPECT_TRUE(doc->GetValueByPath(c.Path));
    EXPECT_EQ(Saved(doc.Get()), c.After);
  }
}

TEST(IniDocument, PathLookupsFindSectionsBlocksAndKeys) {
  auto doc = Load("top=0\r\n[S]\r\nk=1\r\nobject O:T\r\n  k=2\r\nend\r\nobject P\r\n  k=3\r\nend\r\n");
  EXPECT_EQ(doc->GetValueByPath(u""), doc.Get());
  EXPECT_EQ(doc->GetValueByPath(u"S:"), doc->FindSection(u"S"));
  EXPECT_EQ(GetValue(doc->GetValueByPath(u"s:K")), u"1");
  EXPECT_EQ(GetValue(doc->GetValueByPath(u"S:o:k")), u"2");
  EXPECT_EQ(GetValue(doc->GetValueByPath(u"S::k")), u"2");
  EXPECT_EQ(GetValue(doc->GetValueByPath(u"S:P:k")), u"3");
  EXPECT_EQ(GetValue(doc->GetValueByPath(u"top")), u"0");
  EXPECT_EQ(doc->GetValueByPath(u"S:O")->Kind(), TIniKind::Object);
}

TEST(IniDocument, FindValueByPathNeverChangesTheDocument) {
  const std::string text = "[S]\r\nk=1\r\n";
  auto doc = Load(text);
  EXPECT_EQ(doc->FindValueByPath(u"S:O:K"), nullptr);
  EXPECT_EQ(doc->FindValueByPath(u"T:K"), nullptr);
  EXPECT_EQ(doc->FindValueByPath(u"S::K"), nullptr);
  EXPECT_EQ(doc->FindValueByPath(u"S:missing"), nullptr);
  EXPECT_EQ(GetValue(doc->FindValueByPath(u"S:k")), u"1");
  EXPECT_EQ(Saved(doc.Get()), text);
}

TEST(IniDocument, EmptySectionNameIsTheDocument) {
  auto doc = Load("k=1\r\n[S]\r\nk=2\r\n");
  EXPECT_EQ(doc->FindSection(u""), doc.Get());
  EXPECT_EQ(doc->ReadString(u"", u"k", u""), u"1");
  EXPECT_EQ(doc->GetOrAddSection(u""), doc.Get());
}

struct TIndexedCase {
  const char* Name;
  bool Found;
};

TEST(IniDocument, IndexedKeysMatchPrefixFoldedAndDigitsExactly) {
  const TIndexedCase cases[] = {{"item12", true}, {"Item012", false}, {"Item12x", false},
                                {"ITEM12", true}, {"Item1", false},   {"Item", false}};
  for (const TIndexedCase& c : cases) {
    auto doc = Load(std::string(c.Name) + "=v\r\n");
    EXPECT_EQ(doc->FindValueIndexed(u"Item", 12) != nullptr, c.Found) << c.Name;
  }
  auto doc = core::New<TIniFile>();
  TIniItem* added = doc->GetOrAddValueIndexed(u"Font", 3);
  EXPECT_EQ(added->GetName(), u"Font3");
  EXPECT_EQ(doc->GetOrAddValueIndexed(u"font", 3), added);
  // A prefix beyond ASCII, among many names: the name's hash and the
  // prefix's hash followed by the digits are one.
  for (int i = 0; i < 200; ++i) doc->GetOrAddValue(u"x" + core::AsciiToUString(std::to_string(i)));
  TIniItem* apple = doc->GetOrAddValue(u"\u00C4pfel12");
  EXPECT_EQ(doc->FindValueIndexed(u"\u00E4PFEL", 12), apple);
  EXPECT_EQ(doc->FindValueIndexed(u"\u00E4PFEL", 1), nullptr);
}

TEST(IniDocument, HashGrowsToThePowerOfTwoAboveTheNames) {
  auto list = core::New<TIniObject>();
  // Up to 16 items a list is walked: no table.
  for (int i = 0; i < 16; ++i) list->GetOrAddValue(u"k" + core::AsciiToUString(std::to_string(i)));
  EXPECT_TRUE(list->FindValue(u"K3"));
  EXPECT_EQ(list->BucketCount(), 0);
  for (int i = 16; i < 32; ++i) list->GetOrAddValue(u"k" + core::AsciiToUString(std::to_string(i)));
  EXPECT_EQ(list->BucketCount(), 32);
  list->GetOrAddValue(u"k32");  // the 33rd name drops the full hash
  EXPECT_EQ(list->BucketCount(), 0);
  EXPECT_TRUE(list->FindValue(u"K3"));
  EXPECT_EQ(list->BucketCount(), 64);
  for (int i = 0; i < 33; ++i) {
    EXPECT_TRUE(list->FindValue(u"K" + core::AsciiToUString(std::to_string(i)))) << i;
  }
}

TEST(IniDocument, AWalkedListAndATableAnswerTheLastOfEqualNames) {
  for (const int Others : {0, 3, 14, 15, 40}) {
    std::string text = "[S]\r\n";
    for (int i = 0; i < Others; ++i) text += "o" + std::to_string(i) + "=x\r\n";
    text += "Key=first\r\nKEY=second\r\n";
    auto doc = Load(text);
    const TIniSection* s = doc->FindSection(u"S");
    ASSERT_TRUE(s);
    EXPECT_EQ(GetValue(s->FindValue(u"key")), u"second") << Others;
    EXPECT_EQ(s->FindValue(u"missing"), nullptr) << Others;
    EXPECT_EQ(s->BucketCount() > 0, Others + 2 > 16) << Others;
  }
}

TEST(IniDocument, NonAsciiNamesFoldAndHashAlike) {
  auto doc = Load("[Straße]\r\n\xC3\x84pfel=1\r\n");
  TIniSection* s = doc->FindSection(u"STRASSE");
  EXPECT_EQ(s, nullptr);  // simple folding: ß does not become ss
  s = doc->FindSection(u"straße");
  ASSERT_TRUE(s);
  EXPECT_EQ(GetValue(s->FindValue(u"äPFEL")), u"1");
}

// A chain's other names are passed by their hash; non-ASCII names of other
// lengths in one chain still find each other through the folding.
TEST(IniDocument, ChainsOfManyNamesFindEachName) {
  auto list = core::New<TIniObject>();
  for (int i = 0; i < 300; ++i) list->GetOrAddValue(u"k" + core::AsciiToUString(std::to_string(i)));
  list->GetOrAddValue(u"\u00C4pfel");
  list->GetOrAddValue(u"\u0130x");
  for (int i = 0; i < 300; ++i)
    ASSERT_NE(list->FindValue(u"K" + core::AsciiToUString(std::to_string(i))), nullptr) << i;
  EXPECT_EQ(list->FindValue(u"\u00E4PFEL"), list->FindValue(u"\u00C4pfel"));
  EXPECT_NE(list->FindValue(u"\u00E4PFEL"), nullptr);
  EXPECT_NE(list->FindValue(u"\u0130X"), nullptr);
  EXPECT_EQ(list->FindValue(u"k300"), nullptr);
}

// Finds agree with the name comparison for every code point: each name is
// found under its upper, lower and folded forms (the text and byte lookups
// alike), and what is found compares equal. Among them "\u00C9"/"\u00E9",
// "\u00DF"/"\u1E9E", the dotless and dotted i, and a pair beyond the BMP.
TEST(IniDocument, FindsAgreeWithTheNameCompareForEveryCodePoint) {
  auto list = core::New<TIniObject>();
  std::vector<core::UString> names;
  auto nameOf = [](uint32_t C) {
    core::UString name = u"n";
    if (C >= 0x10000) {
      name += char16_t(0xD800 + ((C - 0x10000) >> 10));
      name += char16_t(0xDC00 + ((C - 0x10000) & 0x3FF));
    } else {
      name += char16_t(C);
    }
    return name;
  };
  std::vector<uint32_t> points;
  for (uint32_t c = 0x20; c < 0x10000; ++c)
    if (c < 0xD800 || c > 0xDFFF) points.push_back(c);
  for (uint32_t c : {0x10400u, 0x10428u, 0x1E900u, 0x1E922u}) points.push_back(c);
  for (uint32_t c : points) list->GetOrAddValue(nameOf(c));
  ASSERT_GT(list->NamedCount(), 60000);
  for (uint32_t c : points) {
    const core::UString stored = nameOf(c);
    const uint32_t probes[] = {c, core::FoldChar(c), c < 0x10000 ? core::UnicodeUpperChar(char16_t(c)) : c,
                               c < 0x10000 ? core::UnicodeLowerChar(char16_t(c)) : c};
    for (uint32_t p : probes) {
      core::UString probe = nameOf(p);
      probe[0] = u'N';
      TIniItem* found = list->FindValue(probe);
      ASSERT_NE(found, nullptr) << std::hex << c << " as " << p;
      EXPECT_TRUE(core::SameText(found->GetName(), probe)) << std::hex << c << " as " << p;
      const core::TByteString bytes = core::StrToByteString(probe, 1, int32_t(probe.size()));
      EXPECT_EQ(list->FindValueBytes(bytes), found) << std::hex << c << " as " << p;
      if (core::SameText(stored, probe)) {
        EXPECT_TRUE(
            SameNameText(list->FindValue(stored)->GetNameBytes(), probe.data(), int32_t(probe.size())));
      }
    }
  }
  EXPECT_EQ(list->FindValue(u""), nullptr);
  EXPECT_EQ(list->FindValueBytes(core::TByteString()), nullptr);
}

TEST(IniNames, NamesOfOtherLengthsMatchOnlyThroughCharactersBeyondASCII) {
  struct TCase {
    const char* Bytes;
    const char16_t* Text;
    bool Same;
  };
  const TCase cases[] = {
      {"undoid", u"UNDOID", true},   {"undoids", u"undoid", false}, {"undoid", u"undoi", false},
      {"", u"a", false},             {"a", u"", false},             {"GUID", u"guid", true},
      {"\xE2\x84\xAAx", u"kx", true},  // the Kelvin sign folds to k: three bytes, one unit
      {"k", u"\u212A", true},
      {"\xC5\xBF" "et", u"SET", true},     // the long s folds to s
      {"\xC5\xBF" "et", u"SETS", false},
      {"ab\xC3\xA9", u"AB\u00C9", true},
      {"ab\xC3\xA9", u"AB\u00C9x", false},
  };
  for (const TCase& c : cases) {
    const core::TByteString bytes = core::TByteString::FromString(c.Bytes);
    const core::UString text(c.Text);
    EXPECT_EQ(SameNameText(bytes, text.data(), int32_t(text.size())), c.Same) << c.Bytes;
    const core::TByteString other = core::StrToByteString(text, 1, int32_t(text.size()));
    EXPECT_EQ(SameNameBytes(bytes, other.Data(), other.Length()), c.Same) << c.Bytes;
    // As the text functions see it.
    EXPECT_EQ(core::SameText(core::UTF8ToUTF16(c.Bytes), text), c.Same) << c.Bytes;
  }
}

TEST(IniNames, TheASCIIShortcutAgreesWithTheFoldingCompareForCharactersThatFoldWide) {
  // Characters whose folding is wider or narrower than they are (sharp s and
  // "SS", the Kelvin and ohm signs, dotted and dotless I, ligatures): the
  // shortcut answers only for plain ASCII, never against the full compare.
  const char16_t* const names[] = {u"\u00DF", u"\u1E9E", u"\u212A", u"\u2126", u"\u0130", u"\u0131",
                                   u"\uFB00", u"\uFB01", u"\u017F", u"\u0390", u"\U00010400"};
  const char16_t* const ascii[] = {u"", u"s", u"ss", u"SS", u"k", u"K", u"i", u"I", u"ff", u"fi", u"st", u"x"};
  for (const char16_t* name : names) {
    for (const char16_t* other : ascii) {
      for (const core::UString& prefix : {core::UString(), core::UString(u"Ab")}) {
        const core::UString a = prefix + name, b = prefix + other;
        const core::TByteString ab = core::StrToByteString(a, 1, int32_t(a.size()));
        const core::TByteString bb = core::StrToByteString(b, 1, int32_t(b.size()));
        const bool full = core::CompareUTF8WithTextNoCase(ab.Data(), ab.Length() - 1, 0, ab.Length(), b, 1,
                                                          int32_t(b.size())) == 0;
        EXPECT_EQ(SameNameText(ab, b.data(), int32_t(b.size())), full);
        EXPECT_EQ(SameNameText(bb, a.data(), int32_t(a.size())), full);
        EXPECT_EQ(SameNameBytes(ab, bb.Data(), bb.Length()), full);
        EXPECT_EQ(SameNameBytes(bb, ab.Data(), ab.Length()), full);
      }
    }
  }
}

// The revision moves with every change of membership (and only then); each
// document has its own serial.
TEST(IniDocument, RevisionCountsMembershipChanges) {
  auto doc = Load("[S]\r\nk=1\r\nobject A\r\nend\r\n");
  TIniSection* s = doc->FindSection(u"S");
  const uint64_t start = s->Revision(), docStart = doc->Revision();
  s->FindValue(u"k")->SetValue(u"2");
  EXPECT_EQ(s->Revision(), start);  // a value changed in place
  s->FindValue(u"k")->SetName(u"K");
  EXPECT_EQ(s->Revision(), start);  // another case of one name: the same answers
  s->FindValue(u"k")->SetName(u"j");
  EXPECT_GT(s->Revision(), start);
  uint64_t r = s->Revision();
  s->GetOrAddValue(u"new");
  EXPECT_GT(s->Revision(), r);
  r = s->Revision();
  s->Delete(0);
  EXPECT_GT(s->Revision(), r);
  r = s->Revision();
  s->Clear();
  EXPECT_GT(s->Revision(), r);
  EXPECT_EQ(doc->Revision(), docStart);  // the section's own changes
  doc->GetOrAddSection(u"T");
  EXPECT_GT(doc->Revision(), docStart);
  auto other = Load("[S]\r\n");
  EXPECT_NE(other->Serial(), doc->Serial());
  EXPECT_NE(other->Serial(), 0u);
}

TEST(IniDocument, ObjectsIndexFollowsMoves) {
  auto doc = Load("[S]\r\nobject A\r\nend\r\nk=1\r\nobject B\r\nend\r\nobject C\r\nend\r\n");
  TIniSection* s = doc->FindSection(u"S");
  EXPECT_EQ(s->GetFirstObject()->GetName(), u"A");
  TIniObject* c = s->FindObject(u"C");
  s->Insert(0, c);
  TIniObject* o = s->GetFirstObject();
  std::u16string order;
  for (; o; o = s->GetNextObject(o)) order += o->GetName();
  EXPECT_EQ(order, u"CAB");
  EXPECT_EQ(s->FindObjectOfType(u"b", u""), s->FindObject(u"B"));
}

TEST(IniDocument, FindObjectOfTypeSkipsOtherTypes) {
  auto doc = Load(
      "object P:Image\r\n  n=1\r\nend\r\nobject P:Text\r\n  n=2\r\nend\r\nobject P:Image\r\n  "
      "n=3\r\nend\r\n");
  TIniObject* image = doc->FindObjectOfType(u"p", u"image");
  ASSERT_TRUE(image);
  EXPECT_EQ(GetValue(image->FindValue(u"n")), u"3");
  EXPECT_EQ(GetValue(doc->FindObjectOfType(u"P", u"TEXT")->FindValue(u"n")), u"2");
  EXPECT_EQ(doc->FindObjectOfType(u"P", u"Sound"), nullptr);
}

TEST(IniDocument, AssignCopiesSectionsBlocksAndIndexes) {
  auto source = Load("k=0\r\n;c\r\n[A]\r\nx=1\r\nobject O:T\r\n  y=2\r\nend\r\n[B]\r\n\r\n");
  auto copy = core::New<TIniFile>();
  copy->Assign(source.Get());
  EXPECT_EQ(Saved(copy.Get()), Saved(source.Get()));
  EXPECT_EQ(copy->SectionCount(), 2);
  EXPECT_EQ(copy->GetSection(1)->GetName(), u"B");
  EXPECT_EQ(copy->GetSection(0)->SectionIndex(), 0);
  EXPECT_EQ(copy->FindSection(u"A")->GetFirstObject()->GetValue(), u"T");
  auto clone = source->Clone();
  EXPECT_EQ(clone->Kind(), TIniKind::File);
  EXPECT_EQ(static_cast<TIniFile*>(clone.Get())->SectionCount(), 2);
}

TEST(IniDocument, AssignOfAPlainItemParsesItsText) {
  auto list = core::New<TIniObject>();
  auto key = core::New<TIniItem>(BytesOf("k", 1), BytesOf("v", 1));
  list->Assign(key.Get());
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(GetValue(list->FindValue(u"k")), u"v");
}

TEST(IniDocument, ValueComparisonsHaveBothPolarities) {
  auto doc = Load("k=Red\r\n");
  TIniItem* k = doc->FindValue(u"k");
  EXPECT_TRUE(k->ValueIs(u"Red", true));
  EXPECT_FALSE(k->ValueIs(u"red", true));
  EXPECT_TRUE(k->ValueIs(u"red", false));
  EXPECT_EQ(k->ValueIndexOf({u"green", u"red"}, true, -1), 1);
  EXPECT_EQ(k->ValueIndexOf({u"green", u"red"}, false, -1), -1);
  EXPECT_EQ(ValueIndexOf(nullptr, {u"Red"}, true, 7), 7);
  EXPECT_FALSE(ValueIs(nullptr, u"", true));
}

TEST(IniDocument, NilListsAndItemsAnswerNil) {
  EXPECT_EQ(FindValue(nullptr, u"k"), nullptr);
  EXPECT_EQ(GetOrAddValue(nullptr, u"k"), nullptr);
  EXPECT_EQ(FindSection(nullptr, u"S"), nullptr);
  EXPECT_EQ(GetValue(nullptr), u"");
  EXPECT_TRUE(GetValueBytes(nullptr).IsEmpty());
  auto doc = core::New<TIniFile>();
  EXPECT_EQ(doc->GetOrAddValue(u""), nullptr);
  EXPECT_EQ(doc->FindValue(u""), nullptr);
  EXPECT_EQ(doc->Count(), 0);
}

TEST(IniDocument, MalformedUtf8ReadsWithReplacementCharacters) {
  auto doc = Load("k=a\xFF\xC3\r\n");
  EXPECT_EQ(doc->FindValue(u"k")->GetValue(), u"a\xFFFD\xFFFD");
}

// Taking many children out at once leaves the list as Delete of each, from
// the last, would: items, their indices, the names found, the blocks' order
// and where a new key goes.
TEST(IniList, DeleteItemsEqualsDeletingEachInTurn) {
  const std::string text =
      "[s]\r\na=1\r\nb=2\r\n\r\nobject X:T\r\nend\r\na=3\r\nc=4\r\nobject Y:T\r\nend\r\n"
      "object Z:T\r\nend\r\nd=5\r\n";
  // Which children go: by index in the section (8 items, 3 of them blocks).
  const std::vector<std::vector<int32_t>> cases = {{}, {0}, {1, 3}, {4, 6}, {0, 1, 2, 3, 4, 5, 6, 7}, {5, 6}, {2, 7},
                                                   {3, 3, 5}};
  for (const std::vector<int32_t>& gone : cases) {
    auto batch = Load(text), single = Load(text);
    TIniSection* b = batch->FindSection(u"s");
    TIniSection* s = single->FindSection(u"s");
    ASSERT_EQ(b->Count(), 9);
    std::vector<TIniItem*> items;
    for (int32_t i : gone) items.push_back(b->Item(i));
    items.push_back(nullptr);
    items.push_back(s->Item(0));  // another list's child
    const uint64_t revision = b->Revision();
    b->DeleteItems(items);
    EXPECT_EQ(b->Revision() != revision, !gone.empty());
    std::vector<int32_t> descending(gone);
    std::sort(descending.rbegin(), descending.rend());
    descending.erase(std::unique(descending.begin(), descending.end()), descending.end());
    for (int32_t i : descending) s->Delete(i);
    ASSERT_EQ(b->Count(), s->Count());
    for (int32_t i = 0; i < b->Count(); ++i) EXPECT_EQ(b->Item(i)->Index(), i);
    for (const char16_t* name : {u"a", u"b", u"c", u"d"})
      EXPECT_EQ(GetValue(b->FindValue(name)), GetValue(s->FindValue(name))) << std::string(name, name + 1);
    std::vector<std::u16string> blocksB, blocksS;
    for (TIniObject* o = b->GetFirstObject(); o; o = b->GetNextObject(o)) blocksB.push_back(o->GetName());
    for (TIniObject* o = s->GetFirstObject(); o; o = s->GetNextObject(o)) blocksS.push_back(o->GetName());
    EXPECT_EQ(blocksB, blocksS);
    b->WriteValueString(u"e", u"6");
    s->WriteValueString(u"e", u"6");
    EXPECT_EQ(Saved(batch.Get()), Saved(single.Get()));
  }
}

TEST(IniList, ExtractItemsHandsOverTheBlocksInOrder) {
  auto doc = Load("[s]\r\nobject A:T\r\nk=1\r\nend\r\nobject B:T\r\nend\r\nobject C:T\r\nend\r\n");
  TIniSection* s = doc->FindSection(u"s");
  TIniObject* target = TIniObject::Create(s, u"R", u"T");
  std::vector<TIniItem*> moving = {s->FindObject(u"C"), s->FindObject(u"A")};
  for (core::TRef<TIniItem>& o : s->ExtractItems(moving)) target->Add(o.Detach());
  EXPECT_EQ(Saved(doc.Get()),
            "[s]\r\nobject B:T\r\nend\r\nobject R:T\r\n  object A:T\r\n    k=1\r\n  end\r\n  object C:T\r\n  end\r\n"
            "end\r\n");
  EXPECT_EQ(s->FindObject(u"B")->ObjectIndex(), 0);
  EXPECT_EQ(target->ObjectIndex(), 1);
  EXPECT_EQ(target->FindObject(u"C")->Parent(), target);
}

TEST(IniList, ExtractItemsTakesSectionsOfADocumentFromItsSectionList) {
  auto doc = Load("[a]\r\nk=1\r\n[b]\r\n[c]\r\nobject X:T\r\nend\r\n[d]\r\n[e]\r\n");
  std::vector<TIniItem*> taking = {doc->FindSection(u"d"), doc->FindSection(u"b"), doc->FindSection(u"b")};
  const std::vector<core::TRef<TIniItem>> taken = doc->ExtractItems(taking);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]->GetName(), u"b");
  EXPECT_EQ(taken[1]->GetName(), u"d");
  EXPECT_EQ(taken[0]->Parent(), nullptr);
  // The section list holds the rest, in order, each at its own index.
  ASSERT_EQ(doc->SectionCount(), 3);
  const char16_t* kept[] = {u"a", u"c", u"e"};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(doc->GetSection(i)->GetName(), kept[i]);
    EXPECT_EQ(doc->GetSection(i)->ObjectIndex(), i);
  }
  EXPECT_EQ(doc->FindSection(u"b"), nullptr);
  EXPECT_EQ(doc->FindSection(u"e"), doc->GetSection(2));
  EXPECT_EQ(Saved(doc.Get()), "[a]\r\nk=1\r\n[c]\r\nobject X:T\r\nend\r\n[e]\r\n");
  // A taken section goes into another document whole.
  auto other = Load("[z]\r\n");
  other->Add(core::TRef<TIniItem>(taken[1]).Detach());
  EXPECT_EQ(other->GetSection(1)->GetName(), u"d");
}

}  // namespace
}  // namespace ini
