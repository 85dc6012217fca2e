/*
 * Checks list growth and deletion, key name casing and mouse shift states against small tables of
 * expected results. The lists keep Count apart from Items.size(), which serves as the capacity, so
 * the cases look at both and at the slots past Count. P makes pointer values that serve here only
 * for comparison.
 */
#include "text/list_utils.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "text/key_names.h"

namespace text {
namespace {

void* P(intptr_t V) { return reinterpret_cast<void*>(V); }

TEST(ListUtils, ObjListGrowth) {
  struct {
    int32_t Count, Capacity, N, Result, NewCount, NewCapacity;
  } cases[] = {
      {0, 0, 1, 0, 1, 8}, {8, 8, 1, 8, 9, 16}, {3, 8, 4, 3, 7, 8}, {0, 0, 20, 0, 20, 32}, {3, 3, 1, 3, 4, 8}};
  for (const auto& c : cases) {
    TObjList list;
    list.Items.assign(size_t(c.Capacity), P(7));
    list.Count = c.Count;
    // The expected capacity is 8 doubled until the new count fits: 0 + 20 needs 32, and 3 + 1
    // gives 8, not twice 3. The result is the old count, the index of the first added entry.
    EXPECT_EQ(ObjListGrow(list, c.N, 8), c.Result);
    EXPECT_EQ(list.Count, c.NewCount);
    EXPECT_EQ(int32_t(list.Items.size()), c.NewCapacity);
    if (c.Capacity == 8 && c.Count == 3) {
      EXPECT_EQ(list.Items[6], P(7));  // spare entries keep their values
    }
    if (c.Capacity == 0) {
      EXPECT_EQ(list.Items[0], nullptr);
    }
  }
  TObjList list;
  EXPECT_THROW(ObjListGrow(list, 0, 8), core::EAssertionFailed);
  EXPECT_EQ(list.Count, 0);
}

TEST(ListUtils, ObjListDelete) {
  TObjList list;
  list.Items = {P(1), P(2), P(3), P(4), P(5)};
  list.Count = 5;
  // P(4) and P(5) close the gap, and the two slots freed behind them take the last argument.
  EXPECT_TRUE(ObjListDelete(list, 1, 2, nullptr));
  EXPECT_EQ(list.Count, 3);
  EXPECT_EQ(list.Items, (std::vector<void*>{P(1), P(4), P(5), nullptr, nullptr}));
  EXPECT_TRUE(ObjListDelete(list, 2, 1, P(9)));
  EXPECT_EQ(list.Items, (std::vector<void*>{P(1), P(4), P(9), nullptr, nullptr}));
  // Two entries are left, so start 2 is already past the end, and 1 + 2147483647 would overflow
  // int32_t.
  for (auto [start, n] : {std::pair{2, 1}, {0, 0}, {-1, 1}, {1, 2147483647}}) {
    EXPECT_FALSE(ObjListDelete(list, start, n, nullptr));
    EXPECT_EQ(list.Count, 2);
  }
}

TEST(ListUtils, IntListAdd) {
  TIntList list;
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(IntListAdd(list, i * 10, 8), i);
    EXPECT_EQ(list.Items.size(), i < 8 ? 8u : 16u);
  }
  EXPECT_EQ(list.Items[8], 80);
}

TEST(KeyNames, KeyNameCase) {
  struct {
    const char16_t* In;
    const char16_t* Out;
  } cases[] = {{u"PAGE_UP", u"PageUp"},
               {u"BACK_SPACE", u"BackSpace"},
               {u"CAPS_LOCK", u"CapsLock"},
               {u"L_WIN", u"LWin"},
               {u"NUMPAD0", u"Numpad0"},
               {u"ESCAPE", u"Escape"},
               {u"", u""},
               {u"_", u"_"},
               {u"A_", u"A"},
               {u"X", u"X"},
               {u"_AB", u"_Ab"},
               {u"A_B_CD", u"AB_cd"}};
  // A leading underscore stays and a trailing one goes. In A_B_CD only the first underscore is
  // dropped, and the C after the second is lowered.
  for (const auto& c : cases) EXPECT_EQ(KeyNameCase(c.In), c.Out);
}

TEST(ListUtils, MouseMessageShiftState) {
  // The key flags of the message; the Windows keys and Alt from the keyboard.
  static uint8_t down = 0;
  // The lambda reads down without a capture because down is static; each case sets it before its
  // call.
  SetModifierKeysReader([] { return down; });
  struct {
    uint32_t Flags;
    uint8_t Down, State;
  } cases[] = {
      {mkLButton | mkControl, 0, 0x18},
      {mkLButton | mkControl, ssWindows, 0x19},
      {mkLButton | mkControl, ssAlt, 0x1C},
      {0xFFFF0000u | mkLButton | mkControl, 0, 0x18},  // bits 16 to 31 are not flags
      {mkShift | mkRButton | mkMButton, 0, 0x62},
      {0x20 | 0x40, 0, 0},  // the extra buttons are dropped
      {0, ssShift | ssCtrl | ssLeft, 0},  // the keyboard gives only Windows and Alt
  };
  for (const auto& c : cases) {
    down = c.Down;
    EXPECT_EQ(MouseMessageShiftState(c.Flags), c.State) << std::hex << c.Flags << " " << int(c.Down);
  }
  SetModifierKeysReader(nullptr);
  EXPECT_EQ(MouseMessageShiftState(mkShift), ssShift);
}

}  // namespace
}  // namespace text
