// The control styles store: colour values, the state lookup and its cache,
// the built-in document, the styles file and the colour set of the control
// styles. Expected colours come from styles_reference.py (computed apart).
#include "gui/core/styles_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "gui/core/box_generator.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_controls.h"
#include "gui/core/list_theme.h"
#include "gui/core/tests/frame_fixture.h"
#include "os/special_folders.h"

namespace gui {
namespace {

using raster::TColor32;

// Builds a store from document text written in the test. Scheme 0 reads its ramp ends from
// [lightcolors], so the small documents below put their min, max and named colours in that
// section.
core::TRef<TStylesStore> StylesStoreStoreOf(const std::string& Text, int32_t Scheme = 0) {
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(Text);
  return core::New<TStylesStore>(stream.Get(), StylesSchemeName(Scheme));
}

// The built-in document, whatever the data folder holds.
core::TRef<TStylesStore> StylesStoreBuiltIn(int32_t Scheme) {
  // The RES:STYLES name resolves through the registered resource, so registering has to come
  // before the read.
  RegisterStylesResource();
  core::TRef<core::TStream> stream = core::ReadFile(u"RES:STYLES");
  // EXPECT is used because the ASSERT macros of GoogleTest return without a value, which a
  // function with a result cannot do.
  EXPECT_TRUE(stream);
  return core::New<TStylesStore>(stream.Get(), StylesSchemeName(Scheme));
}

// Gives the object as it stands in the document, for comparison by address with
// TStyleState::Source. That shows where a lookup ended, which equal colours could not. The result
// is null when the section or the object is absent, so a caller that compares two results must
// rule out null on both sides.
ini::TIniList* ObjectOf(TStylesStore* Store, const char16_t* Section, const char16_t* Name) {
  ini::TIniSection* section = Store->Document->FindSection(Section);
  return section ? section->FindObject(Name) : nullptr;
}

// The straight ARGB colour of a pixel, 24-bit images read as opaque.
uint32_t Pixel(raster::TImage* Image, int32_t X, int32_t Y) {
  // Reads both bitmap layouts into one 0xAARRGGBB form, so that a test can compare colours without
  // knowing which format the image was made in. X and Y are not checked against the bitmap's size.
  raster::TDirectBitmap* bitmap = Image->GetDirectBitmap();
  if (bitmap->PixelFormat()->BytesPerPixel() == 3) {
    const raster::TFColor c = bitmap->Lines24(Y)[X];
    return 0xFF000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  }
  return bitmap->Lines32(Y)[X];
}

// Null when the state has no generator or one of another kind. The callers use the result at once,
// so they ask it for states drawn as boxes.
TBoxGenerator* BoxOf(TStyleState* State) { return dynamic_cast<TBoxGenerator*>(State->Generator); }

// --- Colour values ------------------------------------------------------------

struct TColourCase {
  // "dark" selects scheme 1; other text selects scheme 0.
  const char* Scheme;
  const char* Text;
  // A ramp value is min + (max - min) * position per channel, rounded and held within 0 to 255.
  // Light runs from 240 to 16: "0.2" gives 240 - 44.8 = 195.2, so C3, and "-0.1" gives 262.4, held
  // at FF. Dark runs from 56 to 240: "0.2" gives 56 + 36.8 = 92.8, so 5D.
  TColor32 Expected;
};

// Rows printed by styles_reference.py, and the other forms of a colour value.
const TColourCase kColourCases[] = {
    {"light", "0.2", 0xFFC3C3C3u},  {"light", "-0.05", 0xFFFBFBFBu}, {"light", "-0.1", 0xFFFFFFFFu},
    {"light", "0.5", 0xFF808080u},  {"light", "1.5", 0xFF000000u},   {"light", "-5", 0xFFFFFFFFu},
    {"light", "0.18", 0xFFC8C8C8u}, {"light", "0.4", 0xFF969696u},   {"light", "0.3", 0xFFADADADu},
    {"dark", "0.2", 0xFF5D5D5Du},   {"dark", "-0.05", 0xFF2F2F2Fu},  {"dark", "-0.1", 0xFF262626u},
    {"dark", "0.5", 0xFF949494u},   {"dark", "1.5", 0xFFFFFFFFu},    {"dark", "-5", 0xFF000000u},
    {"dark", "0.18", 0xFF595959u},  {"dark", "0.4", 0xFF828282u},    {"dark", "0.3", 0xFF6F6F6Fu},
    // Ends, names, hexadecimal forms.
    {"light", "0", 0xFFF0F0F0u},    {"light", "1", 0xFF101010u},     {"dark", "selfone", 0xFF0078D7u},
    {"light", "selfone", 0xFF1080C0u}, {"light", "3DShadow", 0xFF969696u}, {"dark", "ScrollHot", 0xFF949494u},
    {"light", "#0078d7", 0xFF0078D7u}, {"light", "#102030,128", 0x80102030u}, {"light", " 0.2 ", 0xFFC3C3C3u},
    // Only the number at the front counts; what is no colour gives the default.
    {"light", "0.2abc", 0xFFC3C3C3u}, {"light", "1e5", 0xFF101010u}, {"light", "0.", 0xFFF0F0F0u},
    {"light", "99999999999999999999999999999999999999999999999999", 0xFF000000u},
    {"light", "-99999999999999999999999999999999999999999999999999", 0xFFFFFFFFu},
    {"light", "", 0x12345678u},     {"light", "-", 0x12345678u},     {"light", "-x", 0x12345678u},
    {"light", ".5", 0x12345678u},   {"light", "nosuch", 0x12345678u},
};

// The stores are made inside the call, so the document is parsed under the locale in force at that
// moment, as are the values asked for. Where names the run in a failure message, since two tests
// share this table.
void ExpectColourCases(const char* Where) {
  core::TRef<TStylesStore> stores[2] = {StylesStoreBuiltIn(0), StylesStoreBuiltIn(1)};
  for (const TColourCase& c : kColourCases) {
    // The scheme is compared as a std::string, because == on two char pointers would compare
    // addresses instead of text.
    TStylesStore* store = stores[std::string(c.Scheme) == "dark" ? 1 : 0].Get();
    // The default 0x12345678 has an alpha of 0x12, which no other row expects, so a row that gives
    // it shows that the text was refused and not read as some colour.
    EXPECT_EQ(store->GetColor(core::UTF8ToUTF16(c.Text), 0x12345678u), c.Expected)
        << Where << " " << c.Scheme << " \"" << c.Text << "\"";
  }
  // As a value (not a name) a text that begins with a digit is a ramp position.
  EXPECT_EQ(stores[0]->ParseColor("3DShadow", 0), stores[0]->GradientColor(3));
  // A text that does not start as a number is still looked up as a name by ParseColor. "3DShadow"
  // differs: GetColor finds the name and gives 969696, while ParseColor takes the leading 3 as
  // position 3, which is past the end of the ramp and gives black.
  EXPECT_EQ(stores[0]->ParseColor("selfone", 0), 0xFF1080C0u);
}

TEST(StylesStore, ColourValuesMatchTheReference) { ExpectColourCases("C locale"); }

TEST(StylesStore, GradientEndsRampAndDarkFlag) {
  core::TRef<TStylesStore> light = StylesStoreBuiltIn(0), dark = StylesStoreBuiltIn(1);
  EXPECT_EQ(light->MinColor, 0xFFF0F0F0u);
  EXPECT_EQ(light->MaxColor, 0xFF101010u);
  EXPECT_FALSE(light->Dark);
  EXPECT_EQ(dark->MinColor, 0xFF383838u);
  EXPECT_TRUE(dark->Dark);
  // The ramp has 256 entries, and entry i stands for position i / 255. Entry 51 is therefore 51 /
  // 255 = 0.2, the same colour as GradientColor(0.2f).
  EXPECT_EQ(light->Ramp[0], light->MinColor);
  EXPECT_EQ(light->Ramp[255], light->MaxColor);
  EXPECT_EQ(light->Ramp[51], light->GradientColor(0.2f));
  // Positions that are no usable number still give a colour: NaN takes the start of the ramp, and
  // infinity is held at the channel limit, like "1.5" in the light table.
  EXPECT_EQ(light->GradientColor(std::numeric_limits<float>::quiet_NaN()), light->MinColor);
  EXPECT_EQ(light->GradientColor(std::numeric_limits<float>::infinity()), 0xFF000000u);
  // The default state's colours are the store's.
  EXPECT_EQ(light->FillColor, 0xFFF0F0F0u);
  EXPECT_EQ(light->TextColor, 0xFF101010u);
  // A document without ramp ends runs from opaque white to opaque black.
  core::TRef<TStylesStore> bare = StylesStoreStoreOf("");
  EXPECT_EQ(bare->MinColor, 0xFFFFFFFFu);
  EXPECT_EQ(bare->MaxColor, 0xFF000000u);
  // Half of 255 is 127.5, which rounds to the even 128, and 255 - 128 leaves 127, so 7F and not
  // 80.
  EXPECT_EQ(bare->GradientColor(0.5f), 0xFF7F7F7Fu);  // 255 - 127.5 to even
  // An empty text still yields a document with its colour section and a default state, so lookups
  // on it have something to fall back on.
  EXPECT_TRUE(bare->Document->FindSection(u"lightcolors"));
  EXPECT_TRUE(bare->DefaultState);
}

// A colour name that leads back to itself, directly or through others, ends
// at the name depth limit with the default instead of recursing for ever.
TEST(StylesStore, ColourNamesReferringBackGiveTheDefault) {
  std::string chain = "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n";
  // Builds c0=c1, c1=c2 and so on up to c39=c40, with the real colour at c40. A lookup of c30
  // follows 10 links and succeeds, while c20 would need 20 and c0 would need 40, and both give the
  // default. The depth limit thus lies between these lengths and also cuts off chains that are not
  // loops.
  for (int i = 0; i < 40; ++i) chain += "c" + std::to_string(i) + "=c" + std::to_string(i + 1) + "\n";
  chain += "c40=#112233\nshort0=short1\nshort1=short2\nshort2=#445566\n";
  chain += "self=self\nping=pong\npong=ping\n";
  core::TRef<TStylesStore> store = StylesStoreStoreOf(chain);
  const struct {
    const char16_t* Name;
    TColor32 Expected;
  } cases[] = {
      {u"self", 0x01020304u}, {u"ping", 0x01020304u}, {u"pong", 0x01020304u},
      {u"c0", 0x01020304u},   {u"c20", 0x01020304u},  {u"c30", 0xFF112233u},
      {u"short0", 0xFF445566u},
  };
  // The default passed here differs from every colour in the document, so a name cut off by the
  // limit cannot be mistaken for one that resolved.
  for (const auto& c : cases)
    EXPECT_EQ(store->GetColor(c.Name, 0x01020304u), c.Expected) << core::UTF16ToUTF8(c.Name);
  // A state colour naming such a loop takes the state's default.
  core::TRef<TStylesStore> looped = StylesStoreStoreOf("[lightcolors]\na=b\nb=a\n[default]\nobject hot\n  fone=a\nend\n");
  // "x" has no section, so the state comes from the "hot" object of [default]. Its fill names the
  // loop and falls back to the store's fill colour.
  EXPECT_EQ(looped->GetStyleState(u"x", u"hot", 1)->FillColor, looped->FillColor);
}

// --- States -------------------------------------------------------------------

TEST(StylesStore, ButtonStatesFollowTheScheme) {
  core::TRef<TStylesStore> light = StylesStoreBuiltIn(0), dark = StylesStoreBuiltIn(1);
  TStyleState* lightHot = light->GetStyleState(u"btn", u"hot", 1);
  // Under the light scheme "btn" is looked up in [light_btn] first. The dark scheme has no such
  // object for "hot" and ends at the one in [default], which is why the two sources differ
  // although the class and state names are the same.
  EXPECT_EQ(lightHot->Source, ObjectOf(light.Get(), u"light_btn", u"hot"));
  EXPECT_EQ(lightHot->FillColor, 0xFFE5F1FBu);
  EXPECT_EQ(lightHot->TextColor, 0xFF0078D7u);
  EXPECT_EQ(lightHot->FrameColor, 0xFF0078D7u);
  TStyleState* darkHot = dark->GetStyleState(u"btn", u"hot", 1);
  EXPECT_EQ(darkHot->Source, ObjectOf(dark.Get(), u"default", u"hot"));
  EXPECT_EQ(darkHot->FillColor, 0xFF5D5D5Du);
  EXPECT_EQ(darkHot->TextColor, 0xFF0078D7u);
  EXPECT_EQ(darkHot->TextColor >> 24, 255u);
  // The light speed button's keys name the light button's objects.
  EXPECT_EQ(light->GetStyleState(u"spdbtn", u"down", 1), light->GetStyleState(u"BTN", u"down", 1));
  // The item follows the same rule as the states: the light scheme prefers the section with the
  // "light_" prefix where the document has one, and otherwise takes the plain section name.
  EXPECT_EQ(light->GetStyleItem(u"btn")->Section, light->Document->FindSection(u"light_btn"));
  EXPECT_EQ(dark->GetStyleItem(u"btn")->Section, dark->Document->FindSection(u"btn"));
  // Without the light sections the rule leaves the class's own section.
  core::TRef<TStylesStore> plain = StylesStoreStoreOf("[btn]\ndef_w=3\n");
  EXPECT_EQ(plain->GetStyleItem(u"btn")->Section, plain->Document->FindSection(u"btn"));
}

TEST(StylesStore, StateLookupTable) {
  core::TRef<TStylesStore> light = StylesStoreBuiltIn(0);
  // The rows cover each way a lookup can end: an object of the class's own section, an alias key
  // that leads to another object, the object of the same state name in [default], and at last
  // "def" in [default].
  const struct {
    const char16_t* Class;
    const char16_t* State;
    const char16_t* Section;  // where the found object stands
    const char16_t* Object;
  } cases[] = {
      {u"radiobtn", u"press", u"radiobtn", u"hot"},  // an alias with a section
      {u"radiobtn", u"hot", u"radiobtn", u"hot"},
      {u"radiobtn", u"focused", u"default", u"focused"},
      {u"scroll", u"press", u"scroll", u"press"},  // its own object
      {u"scroll", u"hittest", u"default", u"def"},
      {u"txt", u"sel", u"txt", u"sel"},
      {u"edit", u"hot", u"default", u"hot"},
      {u"nosuchclass", u"down", u"default", u"down"},
      {u"nosuchclass", u"nosuchstate", u"default", u"def"},
      {u"", u"", u"default", u"def"},
      {u"light_spdbtn", u"hot", u"light_btn", u"hot"},
  };
  for (const auto& c : cases) {
    const std::string what = core::UTF16ToUTF8(c.Class) + "/" + core::UTF16ToUTF8(c.State);
    ini::TIniList* expected = ObjectOf(light.Get(), c.Section, c.Object);
    // Without this check a mistyped section or object in the table would make the expected pointer
    // null, and the failure below would say nothing about the table being at fault.
    ASSERT_TRUE(expected) << what;
    EXPECT_EQ(light->GetStyleState(c.Class, c.State, 1)->Source, expected) << what;
  }
  // An alias gives the very same state as the object it names, because cached states belong to the
  // document object and not to the class and state names asked for.
  EXPECT_EQ(light->GetStyleState(u"radiobtn", u"press", 1), light->GetStyleState(u"radiobtn", u"hot", 1));
  EXPECT_EQ(light->GetStyleState(u"scroll", u"press", 1)->FillColor, 0xFF6A6A6Au);
}

TEST(StylesStore, AliasesThatNameNoObjectFallBack) {
  // The aliases are broken in different ways: a section that does not exist, a name without an
  // object, an empty section name and a plain key. "other=own" has no section part and still
  // resolves, since "own" is found in [default].
  core::TRef<TStylesStore> store = StylesStoreStoreOf(
      "[default]\nobject hot\n  fone=0.5\nend\nobject own\n  fone=0.25\nend\n"
      "[cls]\nhot=nosuch.hot\ndown=cls\nfocused=.x\nother=own\nv=cls.key\nkey=1\n");
  EXPECT_EQ(store->GetStyleState(u"cls", u"hot", 1)->Source, ObjectOf(store.Get(), u"default", u"hot"));
  // [default] has neither a "down" object nor one called "cls", so the lookup goes on to the
  // store's default state. "hot" above stops earlier because [default] does hold an object of that
  // name.
  EXPECT_EQ(store->GetStyleState(u"cls", u"down", 1)->Source, store->DefaultState);
  EXPECT_EQ(store->GetStyleState(u"cls", u"focused", 1)->Source, store->DefaultState);
  EXPECT_EQ(store->GetStyleState(u"cls", u"other", 1)->Source, ObjectOf(store.Get(), u"default", u"own"));
  EXPECT_EQ(store->GetStyleState(u"cls", u"v", 1)->Source, store->DefaultState);  // a key is no object
}

// The cache is an index kept in the document: a state stands in Store->States, and its position is
// written into the source object under a key made from the scale, "%idx" for 1 and "%idx150" for
// 1.5. The default of -1 for GetInteger marks a missing or unreadable number.
TEST(StylesStore, ScalesAreCachedUnderTheirKeys) {
  core::TRef<TStylesStore> light = StylesStoreBuiltIn(0);
  TStyleState* one = light->GetStyleState(u"default", u"hot", 1);
  TStyleState* oneAndHalf = light->GetStyleState(u"default", u"hot", 1.5f);
  ASSERT_NE(one, oneAndHalf);
  EXPECT_EQ(one->Source, oneAndHalf->Source);
  EXPECT_EQ(one->Scale, 1.0f);
  EXPECT_EQ(oneAndHalf->Scale, 1.5f);
  ini::TIniList* hot = one->Source;
  EXPECT_EQ(light->States->GetItem(hot->FindValue(u"%idx")->GetInteger(-1)), one);
  EXPECT_EQ(light->States->GetItem(hot->FindValue(u"%idx150")->GetInteger(-1)), oneAndHalf);
  // "%idx0" is the entry for the unscaled state. It points at the first state made for the object,
  // so a later request without a scale gives that one instead of making another.
  EXPECT_EQ(light->States->GetItem(hot->FindValue(u"%idx0")->GetInteger(-1)), one);
  // Asked again (also through the item, and in another spelling): the same states.
  EXPECT_EQ(light->GetStyleState(u"default", u"hot", 1.5f), oneAndHalf);
  // Class and state names are matched without regard to case, so "DEFAULT" and "HOT" lead to the
  // same item and the same cache entry.
  EXPECT_EQ(light->GetStyleItem(u"DEFAULT")->GetState(u"HOT", 1), one);
  EXPECT_TRUE(one->Generator);
  EXPECT_EQ(oneAndHalf->Generator->Scale, 1.5f);
  EXPECT_EQ(BoxOf(oneAndHalf)->FrameWidth, 2.0f);
  EXPECT_EQ(BoxOf(oneAndHalf)->Radius, 3.0f);

  // The unscaled state is adopted by the first request with a scale.
  TStyleState* unscaled = light->GetStyleState(u"default", u"down", 0);
  // Scale 0 asks for colours and font without anything to draw. Such a state has no generator, and
  // so no view, until a request with a real scale adopts it.
  EXPECT_EQ(unscaled->Scale, 0.0f);
  EXPECT_FALSE(unscaled->Generator);
  EXPECT_FALSE(unscaled->GetView(10, 10));
  TStyleState* adopted = light->GetStyleState(u"default", u"down", 1.25f);
  // The pointer stays the same after adoption, so code that held the unscaled state now sees one
  // with a scale and a generator. A further scale, such as 2 below, gets a state of its own.
  EXPECT_EQ(adopted, unscaled);
  EXPECT_EQ(adopted->Scale, 1.25f);
  EXPECT_TRUE(adopted->Generator);
  // Adoption also writes the key of the new scale, 1.25 * 100 = 125, so the next request at 1.25
  // finds the state directly.
  EXPECT_TRUE(unscaled->Source->FindValue(u"%idx125"));
  EXPECT_NE(light->GetStyleState(u"default", u"down", 2), adopted);
  // Scales that are no scale are the unscaled state; huge ones are limited.
  const int32_t before = light->States->Count();
  EXPECT_EQ(light->GetStyleState(u"default", u"down", std::numeric_limits<float>::quiet_NaN()), adopted);
  EXPECT_EQ(light->GetStyleState(u"default", u"down", -3), adopted);
  EXPECT_EQ(light->GetStyleState(u"default", u"down", 1e30f)->Scale, TStylesStore::kMaxStateScale);
  // NaN and -3 reuse the entry under "%idx0", and the huge scale adds one state at kMaxStateScale,
  // which makes one new state for the three requests.
  EXPECT_EQ(light->States->Count(), before + 1);
}

// The document is outside data: index keys it holds itself never pick a
// state that is not the object's own.
TEST(StylesStore, ForeignIndexKeysInTheDocumentAreIgnored) {
  // The values cover an index past the list, a negative one, text, a valid index of some other
  // state, a number too large for an integer and an empty value.
  for (const char* value : {"7", "-1", "x", "0", "99999999999", ""}) {
    core::TRef<TStylesStore> store = StylesStoreStoreOf(std::string("[default]\nobject a\n  fone=0.5\n  %idx=") + value +
                                             "\n  %idx0=" + value + "\nend\nobject b\n  fone=0.25\nend\n");
    // "b" is asked for first, so a state that is not a's is already in the list when the index
    // keys of "a" are read.
    TStyleState* b = store->GetStyleState(u"default", u"b", 1);
    TStyleState* a = store->GetStyleState(u"default", u"a", 1);
    EXPECT_NE(a, b) << value;
    EXPECT_EQ(a->Source, ObjectOf(store.Get(), u"default", u"a")) << value;
    EXPECT_EQ(a->FillColor, store->GradientColor(0.5f)) << value;
  }
  // Keys that name the object's own state of another scale.
  core::TRef<TStylesStore> store =
      StylesStoreStoreOf("[default]\nobject a\n  frame=1\n  %idx150=0\n  %idx200=1\nend\n");
  // Checking that the indexed state belongs to the object is not enough here: a planted key can
  // lead to a state with the right source and the wrong scale. The scale has to agree as well, or
  // a request for 2 would be answered with the state made for 1.
  TStyleState* one = store->GetStyleState(u"default", u"a", 1);
  TStyleState* two = store->GetStyleState(u"default", u"a", 2);
  EXPECT_EQ(two->Scale, 2.0f);
  TStyleState* oneAndHalf = store->GetStyleState(u"default", u"a", 1.5f);
  EXPECT_NE(oneAndHalf, one);
  EXPECT_EQ(oneAndHalf->Scale, 1.5f);
  EXPECT_EQ(oneAndHalf->Generator->Scale, 1.5f);
  // Scales of one key share their state, asked in turn.
  const int32_t count = store->States->Count();
  for (int32_t i = 0; i < 4; ++i) {
    // 1.501 and 1.499 both round to the key 150, so they share the state made for 1.5. Asking in
    // turn shows that the check compares keys: if it compared the exact scales, each call would
    // refuse the other's state and the list would grow.
    EXPECT_EQ(store->StateOfObject(one->Source, 1.501f), oneAndHalf);
    EXPECT_EQ(store->StateOfObject(one->Source, 1.499f), oneAndHalf);
  }
  EXPECT_EQ(store->States->Count(), count);
}

TEST(StylesStore, StateKeysColoursFontAndKind) {
  core::TRef<TStylesStore> store = StylesStoreStoreOf(
      "[lightcolors]\nmin=#FFFFFF\nmax=#000000\n[default]\nobject def\n  fone=0.5\n  color=#102030\nend\n"
      "object framed\n  framecolor=#405060,64\n  typ=BOX\nend\nobject nine\n  typ=9Patch\n  fone=1\nend\n");
  // Halfway between white and black is 7F, as in the bare document. The "def" object supplies the
  // store's own fill and text colours, which "framed" then inherits because it sets neither.
  EXPECT_EQ(store->FillColor, 0xFF7F7F7Fu);
  EXPECT_EQ(store->TextColor, 0xFF102030u);
  TStyleState* framed = store->GetStyleState(u"default", u"framed", 1);
  EXPECT_EQ(framed->TextColor, 0xFF102030u);  // the store's
  EXPECT_EQ(framed->FillColor, 0xFF7F7F7Fu);
  // The number after the comma is the alpha in decimal: 64 is 0x40, and it becomes the top byte.
  EXPECT_EQ(framed->FrameColor, 0x40405060u);
  EXPECT_EQ(framed->Kind, kStyleKindBox);
  EXPECT_EQ(framed->Font.Name, store->Font.Name);
  EXPECT_EQ(framed->Font.Size, store->Font.Size);
  EXPECT_EQ(framed->Font.Color.R, 0x10);
  EXPECT_EQ(framed->Font.BkColor.G, 0x7F);
  EXPECT_TRUE(framed->Font.Transparent);
  // A nine-patch state has no box to draw; it draws nothing instead of failing.
  TStyleState* nine = store->GetStyleState(u"default", u"nine", 1);
  EXPECT_EQ(nine->Kind, kStyleKindNinePatch);
  EXPECT_FALSE(nine->Generator);
  EXPECT_FALSE(nine->GetView(20, 20));
  // GetViewInto reports whether it changed the view it was given. An empty view stays empty for a
  // state without a generator, so the first call gives false; a new size or another state gives
  // true.
  core::TRef<TStageView> view;
  EXPECT_FALSE(nine->GetViewInto(view, 20, 20));
  EXPECT_TRUE(framed->GetViewInto(view, 20, 20));
  EXPECT_FALSE(framed->GetViewInto(view, 20, 20));  // the view held
  EXPECT_TRUE(framed->GetViewInto(view, 21, 20));
  // Replacing a held view with nothing is a change too. The result is true although the view is
  // empty afterwards, so a true result alone does not mean that there is an image.
  EXPECT_TRUE(nine->GetViewInto(view, 21, 20));
  EXPECT_FALSE(view);
  EXPECT_TRUE(framed->GetViewInto(view, 21, 20));
  EXPECT_TRUE(view->GetImage());
}

TEST(StylesStore, ItemsAreMadeOnceAndKeepTheirThemes) {
  core::TRef<TStylesStore> store = StylesStoreBuiltIn(0);
  TStyleItem* scroll = store->GetStyleItem(u"scroll");
  EXPECT_EQ(store->GetStyleItem(u"Scroll"), scroll);
  EXPECT_EQ(scroll->Section, store->Document->FindSection(u"scroll"));
  // An unknown class still gets an item, which stands on the default section, so callers need not
  // handle null for a name the document lacks.
  EXPECT_EQ(store->GetStyleItem(u"nosuch")->Section, store->DefaultSection);
  EXPECT_FALSE(GetThemeList(nullptr));
  core::TList* themes = GetThemeList(scroll);
  ASSERT_TRUE(themes);
  EXPECT_EQ(scroll->GetThemeList(), themes);
  themes->Add(core::Create<core::TRefObject>());  // freed with the item
}

TEST(StylesStore, IconsOfTheBuiltInDocument) {
  core::TRef<TStylesStore> store = StylesStoreBuiltIn(0);
  for (const char16_t* name : {u"Arrow", u"CheckBox", u"Check", u"CheckNet", u"CheckOpt", u"DropDownSep", u"DropDown"}) {
    core::TRef<raster::TImage> icon = store->GetIcon(name, 26, 26, 0xFF000000u, 0);
    ASSERT_TRUE(icon) << core::UTF16ToUTF8(name);
    // An icon is fitted into 26 by 26 with its proportions kept, so a narrow one may come out less
    // than 26 wide, but not wider.
    EXPECT_GT(icon->GetDirectBitmap()->Width(), 0);  // fitted with its aspect kept
    EXPECT_LE(icon->GetDirectBitmap()->Width(), 26);
  }
  // The box outline of "CheckBox" is drawn, its inside left clear.
  core::TRef<raster::TImage> box = store->GetIcon(u"CheckBox", 13, 13, 0xFF0000FFu, 0);
  // Row 6 is the middle of the 13 rows: column 0 lies on the outline in the colour asked for, and
  // column 6 lies inside, where the alpha must be 0.
  EXPECT_EQ(Pixel(box.Get(), 0, 6), 0xFF0000FFu);
  EXPECT_EQ(Pixel(box.Get(), 6, 6) >> 24, 0u);
  // A layer colour is a colour value of the scheme: "0.4" of the separator.
  core::TRef<raster::TImage> sep = store->GetIcon(u"DropDownSep", 16, 21, 0xFF0000FFu, 0);
  EXPECT_EQ(Pixel(sep.Get(), 0, 10), store->GradientColor(0.4f));
  EXPECT_FALSE(store->GetIcon(u"nosuch", 13, 13, 0xFF000000u, 0));
  EXPECT_FALSE(store->GetIcon(u"", 13, 13, 0xFF000000u, 0));
  EXPECT_FALSE(StylesStoreStoreOf("")->GetIcon(u"Check", 13, 13, 0xFF000000u, 0));
}

// --- The process's stores and the styles file -----------------------------------

TEST(StylesStore, ProcessStoresAreLoadedOncePerScheme) {
  // Other tests in the same process may have loaded the stores already. Releasing them first makes
  // this test see a fresh load, and releasing them at the end leaves none behind for the next one.
  ReleaseStylesStores();
  TStylesStore* light = GetStylesStore(0);
  EXPECT_EQ(GetStylesStore(0), light);
  EXPECT_NE(GetStylesStore(1), light);
  // Scheme 7 is answered with the same store as scheme 1, so an odd number does not load a further
  // store.
  EXPECT_EQ(GetStylesStore(7), GetStylesStore(1));
  EXPECT_FALSE(light->Dark);
  EXPECT_TRUE(GetStylesStore(1)->Dark);
  ReleaseStylesStores();
}

TEST(StylesStore, SharedControlStylesReadTheProcessStores) {
  // The shared control styles point at the process's stores through Store, so they are released
  // first, here and at the end of the test.
  ReleaseSharedControlStyles();
  ReleaseStylesStores();
  TControlStyles* dark = SharedControlStyles(1, nullptr);
  EXPECT_EQ(dark->Store, GetStylesStore(1));
  EXPECT_TRUE(IsDarkScheme(dark));
  EXPECT_EQ(dark->SelTextBack, 0xFF0078D7u);
  TControlStyles* light = SharedControlStyles(0, nullptr);
  EXPECT_EQ(light->Store, GetStylesStore(0));
  EXPECT_EQ(light->DefaultBack, 0xFFF0F0F0u);
  ReleaseSharedControlStyles();
  ReleaseStylesStores();
}

// A styles file in the current folder is not the program's: only the data
// folder's counts.
TEST(StylesStore, StylesFileIsLookedForInTheDataFolderOnly) {
  const core::UString name = StylesFileName();
  EXPECT_EQ(name, os::GetAppDataFolder(0, true) + u"styles.txt");
  // A leading slash means an absolute path, which keeps the name independent of the current
  // folder.
  EXPECT_EQ(name.front(), u'/');
  const std::filesystem::path here = std::filesystem::current_path();
  const std::filesystem::path stray = std::filesystem::path(testing::TempDir()) / "xyl_styles_cwd";
  std::filesystem::create_directories(stray);
  // The stray file has to be a valid document with its own ramp: if it were read, MinColor would
  // be 00FF00 instead of F0F0F0.
  std::ofstream(stray / "styles.txt") << "[lightcolors]\nmin=#00FF00\nmax=#0000FF\n";
  std::filesystem::current_path(stray);
  core::TRef<TStylesStore> store = LoadStylesStore(0);
  // The current folder belongs to the whole process. It is put back before the ASSERT, which could
  // leave the test early, and before the stray folder is removed.
  std::filesystem::current_path(here);
  std::filesystem::remove_all(stray);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->MinColor, 0xFFF0F0F0u);
  EXPECT_TRUE(store->Document->FindSection(u"light_btn"));
}

// --- Under a decimal-comma locale --------------------------------------------------

TEST(StylesStore, AnswersAreTheSameUnderADecimalCommaLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  // The optional lets the comma locale end at reset(), in the middle of the test, instead of at
  // the end of the scope.
  std::optional<core::testing_tools::TGermanNumbers> numbers(std::in_place, german);
  // Confirms that the locale is really in force; otherwise the whole test could pass under the
  // usual decimal point.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  // A number reader that follows the locale would stop at the point and take "0.2" as 0, giving
  // F0F0F0 instead of C3C3C3.
  ExpectColourCases("de_DE");
  core::TRef<TStylesStore> light = StylesStoreBuiltIn(0), dark = StylesStoreBuiltIn(1);
  TStyleState* scaled = light->GetStyleState(u"default", u"hot", 1.5f);
  TStyleState* check = light->GetStyleState(u"checkbox", u"def", 1);
  TStyleState* darkHot = dark->GetStyleState(u"btn", u"hot", 1);
  // A key built by formatting the scale with the locale could differ from the one expected, so the
  // exact spelling "%idx150" is looked for while the comma is active.
  const bool idx150 = light->GetStyleState(u"default", u"hot", 1.5f)->Source->FindValue(u"%idx150") != nullptr;
  numbers.reset();
  EXPECT_EQ(scaled->FillColor, 0xFFC3C3C3u);
  EXPECT_EQ(BoxOf(check)->FrameWidth, 1.5f);
  // This state is first asked for after the reset, from a document that was read while the comma
  // was active.
  EXPECT_EQ(BoxOf(light->GetStyleState(u"radiobtn", u"def", 1))->FrameWidth, 1.2f);
  EXPECT_EQ(darkHot->FillColor, 0xFF5D5D5Du);
  EXPECT_EQ(darkHot->TextColor, 0xFF0078D7u);
  EXPECT_TRUE(idx150);
}

// --- The colour set of the control styles --------------------------------------------

TEST(ColorStyles, LightSetMatchesTheReference) {
  core::TRef<TStylesStore> light = StylesStoreBuiltIn(0);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(light.Get(), nullptr);
  // Without a device the states are taken at scale 1, and they come from the store's cache, so the
  // pointers are equal.
  EXPECT_EQ(styles->DefaultState, light->GetStyleState(u"default", u"def", 1));
  EXPECT_EQ(styles->DefaultBack, 0xFFF0F0F0u);
  EXPECT_EQ(styles->DefaultColor, 0xFF101010u);
  EXPECT_EQ(styles->TextBack, 0xFFFFFFFFu);
  EXPECT_EQ(styles->TextColor, 0xFF101010u);
  EXPECT_EQ(styles->SelTextBack, 0xFF1080C0u);
  EXPECT_EQ(styles->SelTextColor, 0xFFF0F0F0u);
  EXPECT_EQ(styles->InfoBack, 0xFFFFFFE0u);
  EXPECT_EQ(styles->DialogBack, 0xFFFBFBFBu);
  // These four greys equal the light ramp at 0.8, 0.7, 0.4 and 0.3; for the first, 240 - 179.2 =
  // 60.8, so 3D.
  EXPECT_EQ(styles->Light3D, 0xFF3D3D3Du);
  EXPECT_EQ(styles->HiLight3D, 0xFF535353u);
  EXPECT_EQ(styles->Shadow3D, 0xFF969696u);
  EXPECT_EQ(styles->DkShadow3D, 0xFFADADADu);
  EXPECT_EQ(styles->ShadeColor1, 0xFFC3C3C3u);
  // Lies three eighths of the way from the selection colour 1080C0 to the background F0F0F0: red
  // is 16 + 0.375 * 224 = 100, so 64.
  EXPECT_EQ(styles->ShadeColor2, 0xFF64AAD2u);
  // The font colours are compared with alpha 0, hence the leading 00. The colour lies three
  // eighths of the way from the selection colour to the text colour 101010: green is 128 - 0.375 *
  // 112 = 86, so 56.
  EXPECT_EQ(raster::FColorToFColorA(styles->MixedFont.Color, 0), 0x0010567Eu);
  EXPECT_EQ(raster::FColorToFColorA(styles->MixedFont.BkColor, 0), 0x00FBFBFBu);
  EXPECT_EQ(raster::FColorToFColorA(styles->MixedFont2.Color, 0), 0x0010567Eu);
  EXPECT_EQ(raster::FColorToFColorA(styles->MixedFont2.BkColor, 0), 0x00F0F0F0u);
  EXPECT_FALSE(IsDarkScheme(styles.Get()));
  EXPECT_EQ(GetStyleItem(styles.Get(), u"btn"), light->GetStyleItem(u"btn"));
  EXPECT_FALSE(GetStyleItem(nullptr, u"btn"));
  EXPECT_FALSE(IsDarkScheme(nullptr));
}

TEST(ColorStyles, DarkShadesAndScaledStates) {
  core::TRef<TStylesStore> dark = StylesStoreBuiltIn(1);
  // 144 dots per inch over the usual 96 gives the scale of 1.5 expected below.
  core::TRef<fixture::TRecordingDevice> device = core::New<fixture::TRecordingDevice>(144);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(dark.Get(), device.Get());
  EXPECT_TRUE(IsDarkScheme(styles.Get()));
  // Position -0.2 of the dark ramp gives this grey: 56 - 36.8 = 19.2, so 13.
  EXPECT_EQ(styles->ShadeColor1, 0xFF131313u);
  EXPECT_EQ(styles->ShadeColor2, 0xFF949494u);
  EXPECT_EQ(styles->SelTextBack, 0xFF0078D7u);
  EXPECT_EQ(raster::FColorToFColorA(styles->MixedFont.Color, 0), 0x005AA5E0u);
  EXPECT_EQ(styles->DefaultState->Scale, 1.5f);
  EXPECT_EQ(styles->DefaultState, dark->GetStyleState(u"default", u"def", 1.5f));
  EXPECT_FLOAT_EQ(styles->DefaultFont.Size, dark->Font.Size * 1.5f);
  EXPECT_FLOAT_EQ(styles->TextFont.Size, dark->Font.Size * 1.5f);
  // Filled again, the set is the same.
  styles->LoadColors(1.5);
  // The size has to be worked out from the store's font on each load. Scaling the font already in
  // the set would make it 1.5 * 1.5 = 2.25 times the store's size after the second load.
  EXPECT_FLOAT_EQ(styles->DefaultFont.Size, dark->Font.Size * 1.5f);
  EXPECT_EQ(styles->ShadeColor1, 0xFF131313u);
}

TEST(ColorStyles, MissingNamedColoursAreTheDefaultColour) {
  core::TRef<TStylesStore> store =
      StylesStoreStoreOf("[lightcolors]\nmin=#FFFFFF\nmax=#000000\n3DLight=#123456\n[default]\nobject def\n  color=0.25\nend\n");
  core::TRef<TColorStyles> styles = core::New<TColorStyles>(store.Get(), 1.0);
  // 0.25 * 255 = 63.75 rounds to 64, and 255 - 64 = 191, so BF.
  EXPECT_EQ(styles->DefaultColor, 0xFFBFBFBFu);
  EXPECT_EQ(styles->Light3D, 0xFF123456u);
  EXPECT_EQ(styles->HiLight3D, styles->DefaultColor);
  EXPECT_EQ(styles->Shadow3D, styles->DefaultColor);
  EXPECT_EQ(styles->DkShadow3D, styles->DefaultColor);
}

TEST(ColorStyles, AttachmentIsReleasedWithTheSet) {
  core::TRef<core::TRefObject> attached = core::New<core::TRefObject>();
  {
    core::TRef<TControlStyles> styles = core::New<TControlStyles>(nullptr, nullptr);
    styles->Attachment = attached.Get();
    // Attachment is a plain pointer whose reference the set gives up when it ends. The reference
    // has to be added by whoever assigns it, or the release would take away the one held by
    // "attached".
    core::AddRef(attached.Get());
    EXPECT_EQ(attached->RefCount(), 2);
  }
  EXPECT_EQ(attached->RefCount(), 1);
}

// --- Box images ------------------------------------------------------------------------

TEST(BoxGenerator, ImagesOfBoxes) {
  core::TRef<TBoxGenerator> box = core::New<TBoxGenerator>(1.0f);
  box->FillColor = 0xFF102030u;
  box->FrameColor = 0xFFA0B0C0u;
  box->FrameWidth = 1;
  core::TRef<raster::TImage> square = box->CreateImage(10, 8);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->GetDirectBitmap()->Width(), 10);
  EXPECT_EQ(square->GetDirectBitmap()->Height(), 8);
  // A square box with a frame of one pixel has it on the outermost row and column, so the fill
  // begins at (1, 1).
  EXPECT_EQ(Pixel(square.Get(), 0, 0), 0xFFA0B0C0u);
  EXPECT_EQ(Pixel(square.Get(), 9, 7), 0xFFA0B0C0u);
  EXPECT_EQ(Pixel(square.Get(), 1, 1), 0xFF102030u);
  EXPECT_EQ(Pixel(square.Get(), 5, 4), 0xFF102030u);

  // Rounded corners leave the corner clear; the scale widens the frame.
  core::TRef<TBoxGenerator> round = core::New<TBoxGenerator>(2.0f);
  round->FillColor = 0xFF102030u;
  round->FrameColor = 0xFFA0B0C0u;
  round->FrameWidth = 1;
  round->Radius = 4;
  core::TRef<raster::TImage> rounded = round->CreateImage(40, 30);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(Pixel(rounded.Get(), 0, 0) >> 24, 0u);
  EXPECT_EQ(Pixel(rounded.Get(), 20, 0), 0xFFA0B0C0u);
  EXPECT_EQ(Pixel(rounded.Get(), 20, 1), 0xFFA0B0C0u);
  // The frame of 1 is drawn 1 * 2 = 2 pixels wide: rows 0 and 1 are frame, and row 2 is the first
  // row of fill.
  EXPECT_EQ(Pixel(rounded.Get(), 20, 2), 0xFF102030u);
  EXPECT_EQ(Pixel(rounded.Get(), 20, 15), 0xFF102030u);
}

// A corner radius beyond the shorter side makes the box a capsule, standing
// or lying alike: the tall image is the wide one turned.
TEST(BoxGenerator, LargeRadiusOfATallBoxIsBoundedByItsWidth) {
  const auto image = [](int32_t W, int32_t H) {
    core::TRef<TBoxGenerator> box = core::New<TBoxGenerator>(1.0f);
    box->FillColor = 0xFF000000u;
    box->FrameColor = 0xFFFFFFFFu;
    box->FrameWidth = 1;
    // Far beyond what fits. Bounded by half of the shorter side, it becomes 6 / 2 = 3 for both
    // images.
    box->Radius = 100;
    return box->CreateImage(W, H);
  };
  core::TRef<raster::TImage> tall = image(6, 16), wide = image(16, 6);
  ASSERT_TRUE(tall && wide);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // Swapping x and y maps a pixel of the tall image to its counterpart in the wide one. Alpha
      // is compared, because it carries the outline of the rounded ends, and a difference of 8
      // leaves room for edge smoothing.
      const int32_t a = int32_t(Pixel(tall.Get(), x, y) >> 24), b = int32_t(Pixel(wide.Get(), y, x) >> 24);
      EXPECT_LE(std::abs(a - b), 8) << x << "," << y;
    }
  EXPECT_LT(Pixel(tall.Get(), 0, 0) >> 24, 16u);
  EXPECT_LT(Pixel(tall.Get(), 5, 15) >> 24, 16u);
  EXPECT_EQ(Pixel(tall.Get(), 2, 8), 0xFF000000u);
}

TEST(BoxGenerator, HostileValuesGiveBoundedImagesOrNone) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float Scale, Frame, Radius;
    int32_t W, H;
    // Whether an image is expected. A side of zero or less gives none, and neither does 1 << 20 by
    // 1 << 20, which would be 2^40 pixels. Odd scales, frames and radii are bounded and still give
    // an image.
    bool Image;
  } cases[] = {
      {1, 1, 0, 0, 10, false},      {1, 1, 0, 10, -1, false},     {1, 1, 0, 1 << 20, 1 << 20, false},
      {nan, nan, nan, 12, 12, true}, {inf, inf, inf, 12, 12, true}, {1, 1e30f, 1e30f, 12, 12, true},
      {1, -5, -5, 12, 12, true},    {8, 100, 0, 12, 12, true},    {1, 0.5f, 1000, 1, 1, true},
  };
  for (const auto& c : cases) {
    core::TRef<TBoxGenerator> box = core::New<TBoxGenerator>(c.Scale);
    box->FillColor = 0xFF102030u;
    box->FrameColor = 0xFFA0B0C0u;
    box->FrameWidth = c.Frame;
    box->Radius = c.Radius;
    EXPECT_EQ(bool(box->CreateImage(c.W, c.H)), c.Image) << c.Scale << " " << c.Frame << " " << c.W;
  }
  core::TRef<TBoxGenerator> clear = core::New<TBoxGenerator>(1.0f);
  // With no fill or frame colour set there is nothing to draw, so there is no image even at a
  // valid size.
  EXPECT_FALSE(clear->CreateImage(10, 10));
}

// --- The program's end ----------------------------------------------------------------

// The leak report of a child process that runs Body with the report on and
// ends through exit(); empty when nothing is left alive.
std::string ReportOfAChildThat(void (*Body)()) {
  // The name is made before the fork, so the parent and the child mean the same folder, and the
  // parent's process number keeps runs at the same time apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("xyl-styles-end-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    // The child moves into the folder so that memleaks.txt is written there, where the parent
    // reads it. On failure _Exit ends it at once, without the exit handlers, and the status of 2
    // fails the check in the parent.
    if (chdir(dir.c_str()) != 0) std::_Exit(2);
    // The child inherits whatever the earlier tests left loaded. Dropping it first means that Body
    // loads its own objects, with the shared styles going before the stores they point at.
    ReleaseSharedControlStyles();
    ReleaseStylesStores();
    core::LeakReportOff = false;
    core::SetLeakReportViewer({});
    Body();
    // exit() runs the exit handlers and the destructors of static objects, which is the part under
    // test; _Exit would skip them.
    std::exit(0);
  }
  int status = 0;
  // The child must have ended before the file is looked for, since the report is written during
  // its exit.
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string text;
  // No file means that nothing was reported, and the text stays empty.
  if (std::ifstream file{dir / "memleaks.txt"}) text.assign(std::istreambuf_iterator<char>(file), {});
  std::filesystem::remove_all(dir);
  return text;
}

// A program that uses the shared control styles and the stores and ends
// without releasing them: both end before the report is written.
TEST(StylesStore, AProgramEndingWithTheStoresInUseLeavesNoLeakReport) {
  const std::string report = ReportOfAChildThat([] {
    EXPECT_TRUE(SharedControlStyles(0, nullptr)->DefaultState);
    EXPECT_TRUE(GetListTheme(SharedControlStyles(0, nullptr)));
    // Goes through a store, a state, its generator and a view with an image, so that objects of
    // each of these kinds are alive when the child ends.
    EXPECT_TRUE(GetStylesStore(1)->GetStyleState(u"btn", u"hot", 1.5f)->GetView(16, 16)->GetImage());
  });
  // Process-wide objects of other units made on the way may be listed; none
  // of the styles' own.
  for (const char* name : {"TStylesStore", "TStyleItem", "TStyleState", "TBoxGenerator", "TControlStyles",
                           "TIniFile", "TImage", "TStageView", "TRasterHelper"})
    EXPECT_EQ(report.find(name), std::string::npos) << name << " in\n" << report;
}

}  // namespace
}  // namespace gui
