/*
 * Checks icons read from ini text and icons built in code, by image size and by single pixels
 * chosen inside known shapes. LoadIconText parses a document, Icon finds the object in it, and
 * TVectorIcon turns that into layers, which Draw scales, rotates and fills. The built-in icons
 * come from Create functions, and from Get functions that hand out a shared image while their
 * arguments stay the same. Tests of sharing compare image addresses, so they hold a reference to
 * the first image throughout.
 */
#include "graphics/raster/vector_icon.h"

#include <gtest/gtest.h>

#include "ini/ini_document.h"

namespace raster {
namespace {

core::TRef<ini::TIniFile> LoadIconText(const char* Text) {
  core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  EXPECT_TRUE(ini->LoadFromBytes(core::TByteString::FromString(Text)));
  return ini;
}

// The section lookup is dereferenced unchecked, so the text must have an [Icons] section. The
// result is a plain pointer into the document, which the callers keep alive in a TRef.
const ini::TIniList* Icon(ini::TIniFile* Ini) { return Ini->FindSection(u"Icons")->FindObject(u"icon"); }

// Four child objects of which two become layers: the second has an unreadable path and the third
// is not a "vl". The path steps are relative, so each good path is a 10 x 10 square. The last
// layer moves it right by 10 and halves its height, covering x 10 to 20 and y 0 to 5 of the 20 x
// 10 design.
constexpr const char* kTwoLayers =
    "[Icons]\r\n"
    "object icon\r\n"
    "  size=20,10\r\n"
    "  color=#FF0000\r\n"
    "  object vl\r\n"
    "    path=m 0,0 10,0 0,10 -10,0\r\n"
    "  end\r\n"
    "  object vl\r\n"
    "    path=not a path\r\n"
    "  end\r\n"
    "  object other\r\n"
    "    path=m 0,0 1,0 0,1\r\n"
    "  end\r\n"
    "  object vl\r\n"
    "    path=m 0,0 10,0 0,10 -10,0\r\n"
    "    color=#0000FF\r\n"
    "    pos=10\r\n"
    "    scale=,0.5\r\n"
    "    pen=3\r\n"
    "  end\r\n"
    "end\r\n";

TEST(VectorIconTest, LoadsLayersAndDropsThoseThatDoNotParse) {
  core::TRef<ini::TIniFile> ini = LoadIconText(kTwoLayers);
  core::TRef<TVectorIcon> icon = core::New<TVectorIcon>();
  ASSERT_TRUE(icon->LoadFromIni(Icon(ini.Get())));
  EXPECT_EQ(icon->Width, 20);
  EXPECT_EQ(icon->Height, 10);
  ASSERT_EQ(icon->LayerCount(), 2);
  EXPECT_EQ(icon->Layer(0)->Pen, 1);
  EXPECT_EQ(icon->Layer(1)->Pen, 3);
  EXPECT_EQ(icon->Layer(1)->Pos.X, 10);
  // The text "pos=10" has no second number, so Y stays 0. In "scale=,0.5" the first is blank, so X
  // stays 1.
  EXPECT_EQ(icon->Layer(1)->Pos.Y, 0);
  EXPECT_EQ(icon->Layer(1)->Scale.X, 1);
  EXPECT_EQ(icon->Layer(1)->Scale.Y, 0.5f);
  // Loading again reuses the layers.
  TIconLayer* first = icon->Layer(0);
  // A second load must not append: the count stays 2 and the first layer is the same object.
  ASSERT_TRUE(icon->LoadFromIni(Icon(ini.Get())));
  EXPECT_EQ(icon->Layer(0), first);
  EXPECT_EQ(icon->LayerCount(), 2);
}

TEST(VectorIconTest, NonPositiveSizesLoadNothing) {
  // Zero width, negative width and zero height. The layer in the text is valid, so the size alone
  // makes the load fail.
  for (const char* size : {"0,10", "-4,4", "5,0"}) {
    const std::string text = std::string("[Icons]\r\nobject icon\r\n  size=") + size +
                             "\r\n  object vl\r\n    path=m 0,0 1,0 0,1\r\n  end\r\nend\r\n";
    core::TRef<ini::TIniFile> ini = LoadIconText(text.c_str());
    core::TRef<TVectorIcon> icon = core::New<TVectorIcon>();
    EXPECT_FALSE(icon->LoadFromIni(Icon(ini.Get()))) << size;
    EXPECT_EQ(icon->LayerCount(), 0);
    EXPECT_FALSE(icon->Draw(10, 10, 0xFF000000, 0)) << size;
  }
}

TEST(VectorIconTest, DrawFitsTheDesignSizeAndTurnsByQuarters) {
  core::TRef<ini::TIniFile> ini = LoadIconText(kTwoLayers);
  core::TRef<TVectorIcon> icon = core::New<TVectorIcon>();
  ASSERT_TRUE(icon->LoadFromIni(Icon(ini.Get())));
  // The scale is the smaller of 40 / 20 and 40 / 10, so 2, and the 20 x 10 design gives a 40 x 20
  // image instead of filling the square. The green passed here is not used, because the icon has
  // its own colour.
  core::TRef<TImage> flat = icon->Draw(40, 40, 0xFF00FF00, 0);
  TDirectBitmap* b = flat->GetDirectBitmap();
  ASSERT_EQ(b->Width(), 40);
  ASSERT_EQ(b->Height(), 20);
  // Layer 0: the left square in the icon's red; layer 1: the right half of
  // it (scaled to half height) in blue; the rest the icon colour at alpha 0.
  EXPECT_EQ(b->Lines32(10)[10], 0xFFFF0000u);
  EXPECT_EQ(b->Lines32(5)[30], 0xFF0000FFu);
  // Below the halved blue layer nothing is drawn. The pixel still carries the icon's red with
  // alpha 0, not zero in all channels.
  EXPECT_EQ(b->Lines32(15)[30], 0x00FF0000u);
  // An odd number of quarter turns swaps width and height, in either direction.
  for (int angle : {90, 270, -90}) {
    core::TRef<TImage> tImage = icon->Draw(40, 40, 0xFF00FF00, angle);
    TDirectBitmap* t = tImage->GetDirectBitmap();
    EXPECT_EQ(t->Width(), 20) << angle;
    EXPECT_EQ(t->Height(), 40) << angle;
  }
  core::TRef<TImage> halfImage = icon->Draw(40, 40, 0xFF00FF00, 180);
  TDirectBitmap* half = halfImage->GetDirectBitmap();
  // Half a turn: the blue quarter moves to the bottom left.
  EXPECT_EQ(half->Lines32(15)[10], 0xFF0000FFu);
  // The red square moves from the left half to the right. Blue had covered x 20 to 40 and y 0 to
  // 10, so it now covers x 0 to 20 and y 10 to 20.
  EXPECT_EQ(half->Lines32(5)[30], 0xFFFF0000u);
  // Angles at the ends of the range: INT32_MAX + 360 is 23860933 quarter
  // turns (one turn mod 4), INT32_MIN + 360 is -23860925 (three).
  core::TRef<TImage> far = icon->Draw(40, 40, 0xFF00FF00, INT32_MAX);
  EXPECT_EQ(far->GetDirectBitmap()->Width(), 20);
  core::TRef<TImage> below = icon->Draw(40, 40, 0xFF00FF00, INT32_MIN);
  EXPECT_EQ(below->GetDirectBitmap()->Width(), 20);
}

TEST(VectorIconTest, ColourCallbackResolvesTexts) {
  core::TRef<ini::TIniFile> ini = LoadIconText(kTwoLayers);
  core::TRef<TVectorIcon> icon = core::New<TVectorIcon>();
  ASSERT_TRUE(icon->LoadFromIni(Icon(ini.Get())));
  // Replaces one known text and returns Default for the rest. For the icon's own "#FF0000" that
  // default is the colour passed to Draw, which is why the first layer comes out green below.
  icon->ColourCallback = [](const core::UString& Text, TColor32 Default) {
    return Text == u"#0000FF" ? 0xFF123456u : Default;
  };
  core::TRef<TImage> bImage = icon->Draw(20, 10, 0xFF00FF00, 0);
  TDirectBitmap* b = bImage->GetDirectBitmap();
  EXPECT_EQ(b->Lines32(2)[15], 0xFF123456u);
  EXPECT_EQ(b->Lines32(5)[5], 0xFF00FF00u);  // the icon's text is left to the default
}

TEST(VectorIconTest, BuiltInIconSizes) {
  struct TCase {
    core::TRef<TImage> Image;
    int W, H;
  } cases[] = {
      {GetTreeExpanderIcon(1, false, false), 6, 9},  // n = 9, round(117 / 20) = 6
      {GetTreeExpanderIcon(2, true, true), 19, 12},  // n = 19, round(247 / 20) = 12
      {GetSideArrowIcon(1, true), 5, 9},
      {CreateSmallDownArrow(1, 0xFF000000), 7, 4},
      {CreateRingDotIcon(1.5f, 0xFF000000), 60, 60},
      {CreateTabMarker(1, 0xFF000000), 20, 4},
      {CreateRoundRectIcon(12, 7, 3, 0xFF000000), 12, 7},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(c.Image);
    EXPECT_EQ(c.Image->GetDirectBitmap()->Width(), c.W);
    EXPECT_EQ(c.Image->GetDirectBitmap()->Height(), c.H);
  }
  // A width of 0 gives an empty reference, not an image without pixels.
  EXPECT_FALSE(CreateRoundRectIcon(0, 7, 3, 0xFF000000));
  core::TRef<TImage> accentImage = GetTreeExpanderIcon(2, true, true);
  TDirectBitmap* accent = accentImage->GetDirectBitmap();
  EXPECT_EQ(accent->Lines32(9)[9], MakeFColorA(28, 196, 246, 255));
  core::TRef<TImage> ringImage = CreateRingDotIcon(1, 0xFF000000);
  TDirectBitmap* ring = ringImage->GetDirectBitmap();
  // At scale 1 the image is 40 x 40, so (20, 20) is the centre. The samples step left along the
  // middle row, 10 pixels and then 20, through dot, hole and ring.
  EXPECT_GT(ring->Lines32(20)[20] >> 24, 200u);  // the dot
  EXPECT_EQ(ring->Lines32(20)[10] >> 24, 0u);    // the hole
  EXPECT_EQ(ring->Lines32(20)[0] >> 24, 255u);   // the ring
  core::TRef<TImage> tabImage = CreateTabMarker(1, 0xFF000000);
  TDirectBitmap* tab = tabImage->GetDirectBitmap();
  // The marker leaves its top row transparent at this column and starts in row 1.
  EXPECT_EQ(tab->Lines32(0)[5], 0u);
  EXPECT_EQ(tab->Lines32(1)[5], 0xFF000000u);
}

// Kept icons are made once per scale (and colour where it counts) and shared.
TEST(VectorIconTest, BuiltInIconsAreKept) {
  for (bool expanded : {false, true})
    for (bool accent : {false, true}) {
      core::TRef<TImage> a = GetTreeExpanderIcon(1.25f, expanded, accent);
      EXPECT_EQ(GetTreeExpanderIcon(1.25f, expanded, accent).Get(), a.Get());
      // Since a is still held, its address cannot be reused by another image, so a different
      // address proves a different icon.
      EXPECT_NE(GetTreeExpanderIcon(1.25f, !expanded, accent).Get(), a.Get());
      EXPECT_NE(GetTreeExpanderIcon(1.25f, expanded, !accent).Get(), a.Get());
    }
  core::TRef<TImage> right = GetSideArrowIcon(1, true);
  EXPECT_EQ(GetSideArrowIcon(1, true).Get(), right.Get());
  EXPECT_NE(GetSideArrowIcon(1, false).Get(), right.Get());
  // Another display scale makes the icon anew, at its size.
  core::TRef<TImage> larger = GetSideArrowIcon(2, true);
  EXPECT_NE(larger.Get(), right.Get());
  // Twice the 5 pixels that the arrow measures at scale 1.
  EXPECT_EQ(larger->GetDirectBitmap()->Width(), 10);
  core::TRef<TImage> ring = GetRingDotIcon(1, 0xFF000000);
  EXPECT_EQ(GetRingDotIcon(1, 0xFF000000).Get(), ring.Get());
  EXPECT_EQ(ring->GetDirectBitmap()->Width(), 40);
  EXPECT_NE(GetRingDotIcon(1, 0xFFFF0000).Get(), ring.Get());
  // The Create form makes a new image per call. Both temporaries live until the end of the
  // statement, so two separate images cannot share an address.
  EXPECT_NE(CreateRingDotIcon(1, 0xFF000000).Get(), CreateRingDotIcon(1, 0xFF000000).Get());
}

// The object-editor shape: two contours in round(16 S) x round(10 S), the
// inner one a hole; kept per scale and colour.
TEST(VectorIconTest, ShapeIconHasTwoContoursAndIsKeptPerScaleAndColour) {
  core::TRef<TImage> shape = GetShapeIcon(1, 0xFF204060);
  ASSERT_TRUE(shape);
  TDirectBitmap* b = shape->GetDirectBitmap();
  ASSERT_EQ(b->Width(), 16);
  ASSERT_EQ(b->Height(), 10);
  // Column 1 of the middle row lies in the band between the contours, and column 8 is the centre,
  // inside the inner one.
  EXPECT_EQ(b->Lines32(5)[1], 0xFF204060u);  // the outer ring
  EXPECT_EQ(b->Lines32(5)[8] >> 24, 0u);     // the hole
  EXPECT_EQ(b->Lines32(0)[0] >> 24, 0u);     // outside the oval
  EXPECT_EQ(GetShapeIcon(1, 0xFF204060).Get(), shape.Get());
  EXPECT_NE(GetShapeIcon(1, 0xFF604020).Get(), shape.Get());
  core::TRef<TImage> twice = GetShapeIcon(2, 0xFF204060);
  EXPECT_NE(twice.Get(), shape.Get());
  EXPECT_EQ(twice->GetDirectBitmap()->Width(), 32);
  EXPECT_EQ(twice->GetDirectBitmap()->Height(), 20);
  // Asked for again at the new scale, the icon is the kept one, so sharing works at scale 2 as it
  // did at scale 1.
  EXPECT_EQ(GetShapeIcon(2, 0xFF204060).Get(), twice.Get());
}

}  // namespace
}  // namespace raster
