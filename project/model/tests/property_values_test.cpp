/*
 * Checks how setting texts become colours, float tuples and font style bits, and how a missing
 * item, bad text or wrong number of parts falls back to the caller's default or to zero. The cases
 * build a one-key document through TValue and hand its item to the reader under test. The last
 * test covers parsing an empty action text.
 */
#include "project/model/property_values.h"

#include <gtest/gtest.h>

#include "project/model/action_commands.h"
#include "project/model/tests/model_test_support.h"

namespace project {
namespace {

using testing_support::LoadText;

// The value "v" of a one-key document.
struct TValue {
  // Doc comes before Item because members are initialised in declaration order and Item is looked
  // up through Doc.
  core::TRef<ini::TIniFile> Doc;
  ini::TIniItem* Item;
  explicit TValue(const std::string& Text) : Doc(LoadText("v=" + Text + "\r\n")), Item(Doc->FindValue(u"v")) {}
};

TEST(PropertyValues, Colours) {
  const raster::TFColor grey{7, 7, 7};
  const struct {
    const char* Text;
    raster::TColor32 Want;
  } cases[] = {{"#102030", 0xFF102030u}, {"16,32,48", 0xFF102030u}, {"16,32,48,128", 0x80102030u},
               {"", 0xFF070707u},        {"bad", 0xFF070707u},      {"1,2,3,4,5", 0xFF070707u}};
  for (const auto& c : cases) {
    TValue v(c.Text);
    EXPECT_EQ(IniItemGetColor(v.Item, 0xFF070707u), c.Want) << c.Text;
    const raster::TFColor rgb = IniItemGetRGB(v.Item, grey);
    // Shifts bind tighter than &: 0x80102030 >> 16 is 0x8010, masked to 0x10, so R is 16 and the
    // alpha byte drops out.
    EXPECT_EQ(rgb.R, c.Want >> 16 & 0xFF) << c.Text;
    EXPECT_EQ(rgb.G, c.Want >> 8 & 0xFF) << c.Text;
    EXPECT_EQ(rgb.B, c.Want & 0xFF) << c.Text;
  }
  EXPECT_EQ(IniItemGetColor(nullptr, 5), 5u);
  EXPECT_EQ(IniItemGetRGB(nullptr, grey).G, 7);
}

TEST(PropertyValues, FloatTuples) {
  const TFloat4 def{{9, 8, 7, 6}};
  {
    TValue v("1.5,-2,3e2");
    const core::T3DPoint p = IniItemGetFloat3(v.Item);
    EXPECT_FLOAT_EQ(p.X, 1.5f);
    EXPECT_FLOAT_EQ(p.Y, -2);
    EXPECT_FLOAT_EQ(p.Z, 300);
    // Three parts are one short for a quadruple, so the whole default comes back, not a mix.
    EXPECT_FLOAT_EQ(IniItemGetFloat4(v.Item, def).V[0], 9);
  }
  for (const char* text : {"1,2", "1,2,3,4", ""}) {
    TValue v(text);
    const core::T3DPoint p = IniItemGetFloat3(v.Item);
    EXPECT_EQ(p.X, 0) << text;
    EXPECT_EQ(p.Y, 0) << text;
    EXPECT_EQ(p.Z, 0) << text;
  }
  {
    TValue v("1,x,3,1e300");
    const TFloat4 f = IniItemGetFloat4(v.Item, def);
    EXPECT_EQ(f.V[0], 1);
    EXPECT_EQ(f.V[1], 8);  // no number: the default's component
    EXPECT_EQ(f.V[2], 3);
    EXPECT_EQ(f.V[3], 6);  // beyond single precision
  }
  EXPECT_EQ(IniItemGetFloat4(nullptr, def).V[3], 6);
  EXPECT_EQ(IniItemGetFloat3(nullptr).X, 0);
}

TEST(PropertyValues, FontStyles) {
  const struct {
    const char* Text;
    uint8_t Want;
  } cases[] = {{"", 0},
               {"Bold", fsBold},
               {"Bold,Italic,Underline,StrikeOut", fsBold | fsItalic | fsUnderline | fsStrikeOut},
               {"Italic,StrikeOut", fsItalic | fsStrikeOut},
               {"bold", 0},
               {"Bold, Italic", fsBold},
               {"Heavy,Underline", fsUnderline}};
  // Words must match exactly: in "Bold, Italic" the second word starts with a space and sets no
  // bit. An unknown word such as "Heavy" does not stop the later ones.
  for (const auto& c : cases) {
    TValue v(c.Text);
    EXPECT_EQ(ReadFontStyle(v.Item), c.Want) << c.Text;
  }
  EXPECT_EQ(ReadFontStyle(nullptr), 0);
}

TEST(ActionCommands, EmptyTextIsNoAction) {
  // Both outputs start with values the parser must overwrite even for an empty text.
  int32_t kind = -1;
  core::UString argument = u"stale";
  ParseObjectAction(u"", kind, argument);
  EXPECT_EQ(kind, akNone);
  EXPECT_TRUE(argument.empty());
}

}  // namespace
}  // namespace project
