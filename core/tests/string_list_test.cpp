/*
 * Checks how a string list sorts, finds, inserts, copies and lets go of its entries, directly and
 * through the IStringList interface. Tests build a list unsorted with ListOf or Add, switch on
 * sorting or case folding, and compare the whole content as read back by Strings. Two kinds of
 * emptiness matter throughout: an absent slot (a null entry in Items) and a present item holding
 * the empty string. Objects attached to entries are plain pointers to the list, so a test that
 * creates one also decides who frees it.
 */
#include "core/string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"

namespace core {
namespace {

// Reading is not neutral: GetString makes an item for an absent slot, so a test that looks for
// null entries in Items has to do so before it calls this.
std::vector<UString> Strings(TStringList& List) {
  std::vector<UString> out;
  for (int32_t i = 0; i < List.GetCount(); ++i) out.push_back(List.GetString(i));
  return out;
}

TRef<TStringList> ListOf(std::initializer_list<const char16_t*> Strings) {
  TRef<TStringList> list = New<TStringList>();
  for (const char16_t* s : Strings) list->Add(s);
  return list;
}

// Shared by the whole program and also raised when AssignAndAddStrings frees its object, so a test
// that counts must set it to 0 first.
int g_StringsDisposed = 0;
class TAttached : public TRefObject {
 protected:
  void Dispose() override {
    ++g_StringsDisposed;
    TRefObject::Dispose();
  }
};

// By code units upper case comes first: C is 0x43, a is 0x61. Turning on case folding reorders a
// list that is already sorted, without a second SetSorted.
TEST(StringList, SortedOrderByCodeUnitsOrFolded) {
  TRef<TStringList> list = ListOf({u"b", u"a", u"C"});
  EXPECT_FALSE(list->Sorted());
  EXPECT_FALSE(list->IgnoreCase());
  list->SetSorted(true);
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"C", u"a", u"b"}));
  list->SetIgnoreCase(true);
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"a", u"b", u"C"}));
  TRef<TStringList> prefix = ListOf({u"ab", u"a", u"", u"abc"});
  prefix->SetSorted(true);
  EXPECT_EQ(Strings(*prefix), (std::vector<UString>{u"", u"a", u"ab", u"abc"}));
}

TEST(StringList, SortsLikeTheReferenceOrders) {
  std::mt19937 rng(8);
  // Mixes case pairs, characters outside ASCII and one surrogate pair. U+212A, the Kelvin sign,
  // folds to k, so different strings can compare equal once folded.
  const char16_t* const alphabet[] = {u"a",      u"A",      u"b",      u"B",      u"z",          u"Z",
                                      u"\u00e9", u"\u00c9", u"\u03c3", u"\u03a3", u"\U0001F600", u"\uFF21",
                                      u"\u1e9e", u"\u00df", u"\u212a", u"k"};
  std::vector<UString> strings;
  for (int i = 0; i < 3000; ++i) {
    UString s;
    // Zero to five symbols a string, so empty strings and duplicates turn up among the 3000.
    for (size_t n = rng() % 6; n > 0; --n) s += alphabet[rng() % std::size(alphabet)];
    strings.push_back(s);
  }
  TRef<TStringList> list = New<TStringList>();
  for (const UString& s : strings) list->Add(s);
  list->SetSorted(true);
  std::vector<UString> expected = strings;
  std::sort(expected.begin(), expected.end());  // std::u16string compares code units
  EXPECT_EQ(Strings(*list), expected);
  list->SetIgnoreCase(true);
  const std::vector<UString> folded = Strings(*list);
  // Folded text in code-point order (which differs from code-unit order for
  // U+FF21 against a surrogate pair).
  const auto codePoints = [](const UString& S) {
    // Example: U+FF21 folds to U+FF41, below U+1F600 as a code point, yet the pair's first unit
    // 0xD83D is below 0xFF41. Comparing code units would therefore expect the opposite order.
    const UString f = FoldCase(S);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < f.size(); ++i) {
      const bool pair = IsHighSurrogate(f[i]) && i + 1 < f.size() && IsLowSurrogate(f[i + 1]);
      out.push_back(pair ? CombineSurrogates(f[i], f[i + 1]) : f[i]);
      // Skips the low surrogate already taken into the pair.
      i += pair;
    }
    return out;
  };
  // Neighbours may be equal, as strings that differ only by case have no fixed order between them;
  // hence no comparison with one expected list.
  for (size_t i = 1; i < folded.size(); ++i) EXPECT_LE(codePoints(folded[i - 1]), codePoints(folded[i])) << i;
}

// Add returns the place where the string landed: m goes between a and the two x, at index 1, not
// at the end.
TEST(StringList, AddOnASortedListKeepsDuplicates) {
  TRef<TStringList> list = New<TStringList>();
  list->SetSorted(true);
  EXPECT_EQ(list->Add(u"x"), 0);
  list->Add(u"x");
  list->Add(u"a");
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"a", u"x", u"x"}));
  EXPECT_EQ(list->Add(u"m"), 1);
}

TEST(StringList, AbsentSlots) {
  TRef<TStringList> list = New<TStringList>();
  list->SetCount(3);
  EXPECT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->Items()->GetItem(1), nullptr);
  // In an unsorted list an absent slot matches the empty string, and the search itself leaves slot
  // 1 null for the read that follows.
  EXPECT_EQ(list->IndexOf(u""), 0);
  EXPECT_EQ(list->GetString(1), u"");
  EXPECT_NE(list->Items()->GetItem(1), nullptr);  // made by the read
  EXPECT_EQ(list->GetObject(2), nullptr);
  EXPECT_EQ(list->IndexOf(u"x"), -1);
  // Sorted: absent slots first, then the items by their strings.
  TRef<TStringList> sorted = ListOf({u"b", u"a"});
  sorted->Insert(1, u"");
  // Going through Items puts real nulls in the list, which now holds null, b, the empty string, a,
  // null. Strings shows all three empties alike, so the nulls are checked first.
  sorted->Items()->Insert(0, nullptr);
  sorted->Items()->Add(nullptr);
  sorted->SetSorted(true);
  EXPECT_EQ(sorted->Items()->GetItem(0), nullptr);
  EXPECT_EQ(sorted->Items()->GetItem(1), nullptr);
  EXPECT_EQ(Strings(*sorted), (std::vector<UString>{u"", u"", u"", u"a", u"b"}));
}

// On a sorted list an empty key matches only an absent slot: it sorts before
// every present item, the one holding the empty string too.
TEST(StringList, AnEmptyKeyFindsOnlyAnAbsentSlot) {
  TRef<TStringList> list = ListOf({u"a", u"b"});
  list->Insert(0, u"");  // a present item with the empty string
  list->SetSorted(true);
  int32_t index = -1;
  // A failed Find still sets the index, here to 0, the place where the key would be inserted.
  EXPECT_FALSE(list->Find(u"", index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list->IndexOf(u""), -1);
  // Items does not sort by itself, so the null must be put at 0 by hand to keep the order the
  // search relies on. The list is then null, empty, a, b, which puts a at 2.
  list->Items()->Insert(0, nullptr);  // an absent slot sorts first
  EXPECT_TRUE(list->Find(u"", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(list->Find(u"a", index));
  EXPECT_EQ(index, 2);
}

// The sorted order is alpha, charlie, delta. A missing key gives its insertion place: bravo 1,
// echo 3 (the count), and Alpha 0, because A sorts before a while case counts.
TEST(StringList, FindOnASortedList) {
  TRef<TStringList> list = ListOf({u"delta", u"alpha", u"charlie"});
  list->SetSorted(true);
  struct TCase {
    const char16_t* Key;
    bool Found;
    int32_t Index;
  };
  const TCase cases[] = {{u"alpha", true, 0}, {u"charlie", true, 1}, {u"bravo", false, 1},
                         {u"echo", false, 3}, {u"", false, 0},       {u"Alpha", false, 0}};
  for (const TCase& c : cases) {
    int32_t index = -1;
    EXPECT_EQ(list->Find(c.Key, index), c.Found);
    EXPECT_EQ(index, c.Index);
  }
  EXPECT_EQ(list->IndexOf(u"delta"), 2);
  EXPECT_EQ(list->IndexOf(u"bravo"), -1);
  int32_t index = -1;
  // Bounds outside the list, -4 and 99, are cut to it instead of failing.
  EXPECT_TRUE(list->FindInRange(u"delta", -4, 99, index));
  EXPECT_EQ(index, 2);
  list->SetIgnoreCase(true);
  EXPECT_EQ(list->IndexOf(u"CHARLIE"), 1);
}

TEST(StringList, IndexOfOnAnUnsortedList) {
  TRef<TStringList> list = ListOf({u"b", u"A", u"a"});
  EXPECT_EQ(list->IndexOf(u"a"), 2);
  list->SetIgnoreCase(true);
  EXPECT_EQ(list->IndexOf(u"a"), 1);
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"b", u"A", u"a"}));  // unsorted: no sort
}

// Delete hands the object back and Clear just forgets it, which is why a and b can be attached
// again afterwards. ClearAll(true) is the call that frees them, and it accepts the entry c that
// has no object.
TEST(StringList, ObjectsAreNotOwned) {
  g_StringsDisposed = 0;
  TRef<TStringList> list = New<TStringList>();
  TAttached* a = Create<TAttached>();
  TAttached* b = Create<TAttached>();
  list->AddObject(u"a", a);
  list->AddObject(u"b", b);
  EXPECT_EQ(list->GetObject(1), b);
  EXPECT_EQ(list->Delete(0), a);
  EXPECT_EQ(list->Delete(5), nullptr);
  EXPECT_EQ(g_StringsDisposed, 0);
  list->Clear();
  EXPECT_EQ(g_StringsDisposed, 0);
  EXPECT_EQ(list->GetCount(), 0);
  list->AddObject(u"a", a);
  list->AddObject(u"b", b);
  list->Add(u"c");
  list->ClearAll(true);
  EXPECT_EQ(g_StringsDisposed, 2);
  EXPECT_EQ(list->GetCount(), 0);
}

// Inserting at the count appends (3 in a list of three); anything beyond is refused with false.
// Reads out of range give an empty string or null, whereas writes out of range throw.
TEST(StringList, InsertSetAndOutOfRange) {
  TRef<TStringList> list = ListOf({u"a", u"c"});
  EXPECT_TRUE(list->Insert(1, u"b"));
  EXPECT_TRUE(list->Insert(3, u"d"));
  EXPECT_FALSE(list->Insert(5, u"x"));
  EXPECT_FALSE(list->Insert(-1, u"x"));
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"a", u"b", u"c", u"d"}));
  list->SetString(0, u"z");
  EXPECT_EQ(list->GetString(0), u"z");
  EXPECT_EQ(list->GetString(4), u"");
  EXPECT_EQ(list->GetString(-1), u"");
  EXPECT_EQ(list->GetObject(4), nullptr);
  EXPECT_THROW(list->SetString(4, u"x"), EAssertionFailed);
  EXPECT_THROW(list->SetObject(-1, nullptr), EAssertionFailed);
  list->SetCount(-1);  // refused, nothing freed
  EXPECT_EQ(list->GetCount(), 4);
  list->SetSorted(true);
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"b", u"c", u"d", u"z"}));
  // Changing a string in a sorted list moves the entry: z at index 3 becomes 0 and goes to the
  // front.
  list->SetString(3, u"0");
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"0", u"b", u"c", u"d"}));
  // The index asked for gives way to the sort order, so e ends up last although 0 was passed.
  list->Insert(0, u"e");
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"0", u"b", u"c", u"d", u"e"}));
  list->SetCount(2);
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"0", u"b"}));
}

TEST(StringList, AssignAndAddStrings) {
  TAttached* object = Create<TAttached>();
  TRef<TStringList> source = ListOf({u"q", u"p"});
  source->SetObject(0, object);
  TRef<TStringList> list = ListOf({u"x", u"y", u"z"});
  list->Assign(source.Get());
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"q", u"p"}));
  EXPECT_EQ(list->GetObject(0), object);
  // Objects are copied along with the strings, so the second q, at index 2, points to the same
  // object as the first.
  list->AddStrings(source.Get());
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"q", u"p", u"q", u"p"}));
  EXPECT_EQ(list->GetObject(2), object);
  list->AddStrings(list.Get());  // itself: the strings it had before
  EXPECT_EQ(list->GetCount(), 8);
  // From the interface: strings only; reused items keep their objects.
  TRef<TStringList> other = ListOf({u"m", u"n"});
  list->AssignFrom(other.Get());
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"m", u"n"}));
  EXPECT_EQ(list->GetObject(0), object);
  list->SetSorted(true);
  list->Assign(source.Get());
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"p", u"q"}));
  // The source still points to this object, but lists do not free what is attached to them, so the
  // test does it, once.
  object->Free();
}

TEST(StringList, AppendingToASortedListEqualsSortingOnce) {
  std::mt19937 rng(4);
  TRef<TStringList> source = New<TStringList>();
  // One letter of a to e repeated one to four times gives just 20 different strings, so the 500
  // entries are full of duplicates.
  for (int i = 0; i < 500; ++i) source->Add(UString(1 + rng() % 4, char16_t(u'a' + rng() % 5)));
  TRef<TStringList> sorted = ListOf({u"c", u"a"});
  sorted->SetSorted(true);
  // Must give the same result as appending everything and sorting once, with the two strings
  // already there merged in.
  sorted->AddStringsFrom(source.Get());
  TRef<TStringList> unsorted = ListOf({u"c", u"a"});
  unsorted->AddStringsFrom(source.Get());
  unsorted->Sort();
  EXPECT_EQ(Strings(*sorted), Strings(*unsorted));
}

// The same interface call differs by class: TStringList replaces its content, TStrings appends to
// it.
TEST(StringList, CopyFromReplacesOrAppends) {
  TRef<TStringList> source = ListOf({u"1", u"2"});
  TRef<TStringList> list = ListOf({u"a"});
  IStringList* asList = list.Get();
  asList->CopyFrom(source.Get());
  EXPECT_EQ(Strings(*list), (std::vector<UString>{u"1", u"2"}));
  TRef<TStrings> holder = New<TStrings>();
  IStringList* asHolder = holder.Get();
  asHolder->Add(u"a");
  asHolder->CopyFrom(source.Get());
  EXPECT_EQ(Strings(*holder->List()), (std::vector<UString>{u"a", u"1", u"2"}));
  EXPECT_EQ(asHolder->GetCount(), 3);
  EXPECT_EQ(asHolder->GetString(1), u"1");
  asHolder->SetString(1, u"one");
  // Null because no object was attached to a; the entry itself is gone, leaving one and 2.
  EXPECT_EQ(asHolder->Remove(0), nullptr);
  EXPECT_TRUE(asHolder->Insert(0, u"b"));
  EXPECT_EQ(Strings(*holder->List()), (std::vector<UString>{u"b", u"one", u"2"}));
  asHolder->SetCount(1);
  asHolder->Clear();
  EXPECT_EQ(asHolder->GetCount(), 0);
  // Counting through the interface is the object's own.
  EXPECT_EQ(asHolder->_AddRef(), 2);
  // Balances the _AddRef above; the 1 left is the reference that holder keeps.
  EXPECT_EQ(asHolder->_Release(), 1);
}

}  // namespace
}  // namespace core
