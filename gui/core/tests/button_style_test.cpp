// The push-button settings of a style item, read from a styles document.
#include "gui/core/button_style.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/list.h"
#include "core/tests/german_locale.h"
#include "core/stream.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"

namespace gui {
namespace {

// Builds a store from styles text held in memory, so each test spells out the items it reads.
core::TRef<TStylesStore> ButtonStyleStoreOf(const std::string& Text) {
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(Text);
  return core::New<TStylesStore>(stream.Get(), StylesSchemeName(0));
}

// The comparison is exact, floats included, so expected margins are values a float holds exactly,
// such as 2.5 and 0.25.
struct TMargins {
  int32_t Width;
  float Left, Top, Right, Bottom;
  bool operator==(const TMargins&) const = default;
};

// Loads the named item into a fresh style and copies the numbers out, as the style goes when this
// returns. It also checks that the style remembers its item.
TMargins Loaded(TStylesStore* Store, const char16_t* Item) {
  core::TRef<TButtonStyle> style = core::New<TButtonStyle>();
  TStyleItem* item = Store->GetStyleItem(Item);
  style->Load(item);
  EXPECT_EQ(style->StyleItem, item);
  const float* m = style->ContentMargins;
  return {style->DefaultWidth, m[0], m[1], m[2], m[3]};
}

TEST(ButtonStyle, WidthAndMarginsWithTheirDefaults) {
  core::TRef<TStylesStore> store = ButtonStyleStoreOf(
      "[a]\ncontent_marg=2,4\n[b]\ndef_w=120\ncontent_marg=10,6,10,6\n[c]\ncontent_marg=1,x,,3,9\n"
      "[d]\ndef_w=wide\n");
  // Two parts fill left and top; the missing right and bottom stay at 5.
  EXPECT_EQ(Loaded(store.Get(), u"a"), (TMargins{85, 2, 4, 5, 5}));
  EXPECT_EQ(Loaded(store.Get(), u"b"), (TMargins{120, 10, 6, 10, 6}));
  // The fifth part, 9, has no side to go to and is dropped.
  EXPECT_EQ(Loaded(store.Get(), u"c"), (TMargins{85, 1, 5, 5, 3}));  // malformed or empty parts: 5
  EXPECT_EQ(Loaded(store.Get(), u"d"), (TMargins{85, 5, 5, 5, 5}));
  core::TRef<TButtonStyle> unbound = core::New<TButtonStyle>();
  // Loading without an item is allowed and still gives the default width.
  unbound->Load(nullptr);
  EXPECT_EQ(unbound->DefaultWidth, 85);
}

TEST(ButtonStyle, MarginsPastTheSingleRangeAreTheDefault) {
  // A float ends near 3.4e38, so 1e39 is too large for it though a double holds it. Each part
  // falls back by itself: the 3 between them is kept.
  core::TRef<TStylesStore> store = ButtonStyleStoreOf("[btn]\ncontent_marg=1e39,-1e39,3,1e300\n");
  const TMargins m = Loaded(store.Get(), u"btn");
  EXPECT_EQ(m, (TMargins{85, 5, 5, 3, 5}));
}

TEST(ButtonStyle, TheItemsThemeListKeepsTheStyleOnce) {
  core::TRef<TStylesStore> store = ButtonStyleStoreOf("[btn]\ndef_w=90\n");
  TStyleItem* item = store->GetStyleItem(u"btn");
  core::TList* themes = item->GetThemeList();
  // The list need not start empty, so the test counts from here; this is also the index the style
  // should get.
  const int32_t before = themes->Count();
  core::TRef<TButtonStyle> style = core::New<TButtonStyle>();
  style->Load(item);
  // The second load must find the style already listed; another entry would make the count before
  // + 2.
  style->Load(item);
  EXPECT_EQ(themes->Count(), before + 1);
  EXPECT_EQ(themes->GetItem(before), static_cast<core::TRefObject*>(style.Get()));
  EXPECT_EQ(style->RefCount(), 2);  // ours and the list's
}

TEST(ButtonStyle, MarginsReadTheSameUnderADecimalCommaLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  const core::testing_tools::TGermanNumbers numbers(german);
  // Proves the comma is in force, without which the test would pass and show nothing. A parser
  // that follows the locale would stop at the point and read 2.5 as 2.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  core::TRef<TStylesStore> store = ButtonStyleStoreOf("[btn]\ncontent_marg=2.5,4,0.25\n");
  EXPECT_EQ(Loaded(store.Get(), u"btn"), (TMargins{85, 2.5f, 4, 0.25f, 5}));
}

}  // namespace
}  // namespace gui
