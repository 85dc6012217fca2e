#include "core/list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/exceptions.h"

namespace core {
namespace {

void* P(intptr_t V) { return reinterpret_cast<void*>(V); }

std::vector<intptr_t> ListContents(const TList& List) {
  std::vector<intptr_t> out;
  for (int32_t i = 0; i < List.Count(); ++i) out.push_back(reinterpret_cast<intptr_t>(List.GetItem(i)));
  return out;
}

// Every slot from Count to the capacity must be nil.
bool TailIsNil(TList& List) {
  for (int32_t i = List.Count(); i < List.Capacity(); ++i) {
    if (List.List()[i]) return false;
  }
  return true;
}

int g_ListDisposed = 0;
int32_t g_CountSeen = -1;  // the watched list's count while an item was freed
class TTracked : public TRefObject {
 public:
  TList* Watch = nullptr;

 protected:
  void Dispose() override {
    ++g_ListDisposed;
    if (Watch) g_CountSeen = Watch->Count();
    TRefObject::Dispose();
  }
};
class TTrackedChild : public TTracked {};

TEST(List, AddGrowsTheCapacityInFixedSteps) {
  TRef<TList> list = New<TList>();
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 700; ++i) {
    const int32_t before = list->Capacity();
    EXPECT_EQ(list->Add(P(i + 1)), i);
    if (list->Capacity() != before) capacities.push_back(list->Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152, 304, 608, 1216}));
  EXPECT_TRUE(TailIsNil(*list));
}

TEST(List, CapacityStepsAtTheThirteenthAndSeventySeventhItem) {
  TRef<TList> list = New<TList>();
  for (int i = 0; i < 12; ++i) list->Add(P(1));
  EXPECT_EQ(list->Capacity(), 12);
  list->Add(P(1));
  EXPECT_EQ(list->Capacity(), 28);
  for (int i = 13; i < 76; ++i) list->Add(P(1));
  EXPECT_EQ(list->Capacity(), 76);
  list->Add(P(1));
  EXPECT_EQ(list->Capacity(), 152);
}

TEST(List, ExpandRefusesNothingAndTooMuch) {
  TRef<TList> list = New<TList>();
  EXPECT_FALSE(list->Expand(0));
  EXPECT_FALSE(list->Expand(-3));
  EXPECT_FALSE(list->Expand(MaxListCount));
  EXPECT_FALSE(list->Expand(INT32_MAX));
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 0);
  EXPECT_TRUE(list->Expand(5));
  EXPECT_EQ(list->Count(), 5);
  EXPECT_EQ(list->Capacity(), 8);
  EXPECT_FALSE(list->Expand(INT32_MAX));  // no overflow into a negative count
  EXPECT_EQ(list->Count(), 5);
}

TEST(List, SetCountSizesExactly) {
  TRef<TList> list = New<TList>();
  list->SetCount(10);
  EXPECT_EQ(list->Count(), 10);
  EXPECT_EQ(list->Capacity(), 10);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(list->GetItem(i), nullptr);
  for (int32_t i = 0; i < 10; ++i) list->ReplaceItem(i, P(i + 1));
  list->SetCount(3);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Capacity(), 10);
  EXPECT_TRUE(TailIsNil(*list));
  list->SetCount(-1);
  list->SetCount(MaxListCount);
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{1, 2, 3}));
}

TEST(List, SetItemExtendsWithNilSlots) {
  TRef<TList> list = New<TList>();
  list->SetItem(5, P(7));
  EXPECT_EQ(list->Count(), 6);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{0, 0, 0, 0, 0, 7}));
  EXPECT_THROW(list->SetItem(-1, P(1)), EAssertionFailed);
  EXPECT_THROW(list->SetItem(MaxListCount, P(1)), EAssertionFailed);
  EXPECT_EQ(list->Count(), 6);
}

TEST(List, ReadsOutOfRangeAnswerNil) {
  TRef<TList> list = New<TList>();
  EXPECT_EQ(list->First(), nullptr);
  EXPECT_EQ(list->Last(), nullptr);
  list->Add(P(1));
  list->Add(P(2));
  EXPECT_EQ(list->GetItem(-1), nullptr);
  EXPECT_EQ(list->GetItem(2), nullptr);
  EXPECT_EQ(list->Extract(9), nullptr);
  list->Delete(-1);
  list->Delete(2);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{1, 2}));
  EXPECT_EQ(list->First(), P(1));
  EXPECT_EQ(list->Last(), P(2));
}

TEST(List, WritesOutOfRangeFailAnAssertion) {
  TRef<TList> list = New<TList>();
  list->Add(P(1));
  EXPECT_THROW(list->ReplaceItem(1, P(2)), EAssertionFailed);
  EXPECT_THROW(list->ReplaceItem(-1, P(2)), EAssertionFailed);
  EXPECT_THROW(list->Exchange(0, 1), EAssertionFailed);
}

TEST(List, InsertDeleteAndSearch) {
  struct TCase {
    const char* Name;
    std::vector<intptr_t> Start;
    int32_t Index;
    bool Inserted;
    std::vector<intptr_t> After;
  };
  const TCase cases[] = {
      {"into empty", {}, 0, true, {9}},
      {"at front", {1, 2}, 0, true, {9, 1, 2}},
      {"in middle", {1, 2, 3}, 1, true, {1, 9, 2, 3}},
      {"at count appends", {1, 2}, 2, true, {1, 2, 9}},
      {"past count refused", {1, 2}, 3, false, {1, 2}},
      {"negative refused", {1, 2}, -1, false, {1, 2}},
  };
  for (const TCase& c : cases) {
    TRef<TList> list = New<TList>();
    for (intptr_t v : c.Start) list->Add(P(v));
    EXPECT_EQ(list->Insert(c.Index, P(9)), c.Inserted) << c.Name;
    EXPECT_EQ(ListContents(*list), c.After) << c.Name;
    EXPECT_TRUE(TailIsNil(*list)) << c.Name;
  }
  TRef<TList> list = New<TList>();
  for (intptr_t v : {5, 6, 7, 6}) list->Add(P(v));
  EXPECT_EQ(list->IndexOf(P(6)), 1);
  EXPECT_EQ(list->IndexOf(P(8)), -1);
  EXPECT_EQ(list->Remove(P(6)), 1);
  EXPECT_EQ(list->Remove(P(8)), -1);
  EXPECT_EQ(list->Extract(0), P(5));
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{7, 6}));
  EXPECT_TRUE(TailIsNil(*list));
  list->Exchange(0, 1);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{6, 7}));
}

TEST(List, PackRemovesNilEntries) {
  TRef<TList> list = New<TList>();
  for (intptr_t v : {1, 0, 2, 0}) list->Add(P(v));
  list->Pack();
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{1, 2}));
  EXPECT_TRUE(TailIsNil(*list));
}

TEST(List, ClearLeavesItemsAndFreeItemsFreesThem) {
  g_ListDisposed = 0;
  TRef<TList> list = New<TList>();
  TTracked* a = Create<TTracked>();
  TTracked* b = Create<TTracked>();
  list->Add(a);
  list->Add(nullptr);
  list->Add(b);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 0);
  EXPECT_EQ(g_ListDisposed, 0);
  list->Add(a);
  list->Add(nullptr);
  list->Add(b);
  a->Watch = list.Get();  // FreeItems frees while the item is still listed
  list->FreeItems();
  EXPECT_EQ(g_ListDisposed, 2);
  EXPECT_EQ(g_CountSeen, 3);
  EXPECT_EQ(list->Count(), 0);
}

TEST(List, ClearThenFreeItemsEmptiesTheListFirst) {
  g_ListDisposed = 0;
  TRef<TList> list = New<TList>();
  TTracked* a = Create<TTracked>();
  a->Watch = list.Get();
  list->Add(a);
  list->Add(Create<TTracked>());
  list->ClearThenFreeItems();
  EXPECT_EQ(g_ListDisposed, 2);
  EXPECT_EQ(g_CountSeen, 0);
}

TEST(List, FreeingDropsOneReference) {
  g_ListDisposed = 0;
  TTracked* shared = Create<TTracked>();
  shared->_AddRef();
  TRef<TList> list = New<TList>();
  list->Add(shared);
  list->FreeItems();
  EXPECT_EQ(g_ListDisposed, 0);
  EXPECT_EQ(shared->RefCount(), 1);
  shared->Free();
  EXPECT_EQ(g_ListDisposed, 1);
}

TEST(List, DisposeDoesNotFreeItems) {
  g_ListDisposed = 0;
  TTracked* item = Create<TTracked>();
  {
    TRef<TList> list = New<TList>();
    list->Add(item);
  }
  EXPECT_EQ(g_ListDisposed, 0);
  item->Free();
}

TEST(List, FreeListItemsRestoresTheVariable) {
  TRef<TList> owner = New<TList>();
  TList* variable = owner.Get();
  variable->Add(Create<TTracked>());
  EXPECT_EQ(FreeListItems(variable), owner.Get());
  EXPECT_EQ(variable, owner.Get());
  EXPECT_EQ(owner->Count(), 0);
  TList* none = nullptr;
  EXPECT_EQ(FreeListItems(none), nullptr);
}

TEST(List, FindByClassFindsDescendants) {
  TRef<TList> list = New<TList>();
  TRef<TTracked> a = New<TTracked>();
  TRef<TTrackedChild> b = New<TTrackedChild>();
  list->Add(a.Get());
  list->Add(b.Get());
  int32_t index = -1;
  EXPECT_TRUE(list->FindByClass<TTrackedChild>(index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list->FindByClass<TTracked>(index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list->FindByClass<TList>(index));
  EXPECT_EQ(index, 2);
}

int32_t CompareValues(void* A, void* B) {
  const intptr_t a = reinterpret_cast<intptr_t>(A), b = reinterpret_cast<intptr_t>(B);
  return a < b ? -1 : (a > b ? 1 : 0);
}

TEST(List, SortsWithFunctionsAndMethods) {
  TRef<TList> list = New<TList>();
  for (intptr_t v : {5, 3, 9, 1, 7, 3}) list->Add(P(v));
  list->Sort(CompareValues);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{1, 3, 3, 5, 7, 9}));
  int calls = 0;
  auto descending = [&calls](void* A, void* B) {
    ++calls;
    return CompareValues(B, A);
  };
  list->SortByMethod(descending);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{9, 7, 5, 3, 3, 1}));
  list->SortRangeByMethod(-5, 1000, CompareValues);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{1, 3, 3, 5, 7, 9}));
  list->SortRangeByMethod(1, 3, descending);
  EXPECT_EQ(ListContents(*list), (std::vector<intptr_t>{1, 5, 3, 3, 7, 9}));
}

TEST(List, SortingZeroOrOneItemCallsNoCompare) {
  int calls = 0;
  auto counting = [&calls](void*, void*) { return ++calls, 0; };
  TRef<TList> list = New<TList>();
  list->SortByMethod(counting);
  list->Add(P(1));
  list->SortByMethod(counting);
  list->SortRangeByMethod(0, 0, counting);
  EXPECT_EQ(calls, 0);
}

TEST(List, ACompareExceptionPropagates) {
  TRef<TList> list = New<TList>();
  for (intptr_t v : {3, 2, 1}) list->Add(P(v));
  auto throwing = [](void*, void*) -> int32_t { throw std::runtime_error("compare"); };
  const size_t live = LiveInstanceCount();
  EXPECT_THROW(list->SortByMethod(throwing), std::runtime_error);
  EXPECT_THROW(list->SortRangeByMethod(0, 2, throwing), std::runtime_error);
  EXPECT_EQ(LiveInstanceCount(), live);  // the temporary sorters are gone
  EXPECT_EQ(list->Count(), 3);
}

}  // namespace
}  // namespace core
