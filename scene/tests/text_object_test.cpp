// The text object: its keys and lines, the macros against a picture tagged by
// exiftool, the render scale and its limits, pictures made within the text
// layer's caps, hostile scales, glyph hit tests and the drawn ink.
#include "scene/text_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/german_locale.h"
#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "graphics/raster/sys_bitmap.h"
#include "scene/runtime_slide.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"
#include "text/vector_text.h"
#include "text/win_vectorizer.h"

namespace scene {
namespace {

using core::test_support::TTempFolder;
using test_support::Document;

class TTextRig {
 public:
  explicit TTextRig(const std::vector<std::string>& Lines, float W = 1920, float H = 1080,
                    int32_t Index = 0) {
    text::InstallWinVectorizer();
    std::vector<std::string> text = {"[Slide1]", "object Slide:Root"};
    text.insert(text.end(), Lines.begin(), Lines.end());
    text.push_back("end");
    Doc = Document(text);
    Host = test_support::MakeTestHost(nullptr, int32_t(W), int32_t(H));
    Host->SlidesCount = 5;
    SlideRef = core::New<TXylSlide>(Host.Get());
    Slide = SlideRef.Get();
    Slide->Index = Index;
    Slide->Props->LoadFromIni(Doc->FindSection(u"Slide1")->FindObject(u"Slide"), 3000, 0, 0);
    Slide->SetNaturalSize({W, H});
    Slide->NextBegin = 3000;
    Slide->Bind(Slide->Props, false);
  }
  template <class T>
  T* Find(const std::u16string& Name) const {
    for (TXylObject* child : Slide->Children)
      if (child->Name == Name) return dynamic_cast<T*>(child);
    return nullptr;
  }
  void MoveTo(double Time) { Slide->MoveToTime(Time, true); }

  core::TRef<ini::TIniFile> Doc;
  core::TRef<TXylSlideHost> Host;
  core::TRef<TXylSlide> SlideRef;
  TXylSlide* Slide;
};

std::vector<std::u16string> LinesOf(core::TStringList* List) {
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < List->GetCount(); ++i) out.push_back(List->GetString(i));
  return out;
}

TEST(TextObject, KeysAndLines) {
  TTextRig rig({"object A:Text", "Text=\"\"", "end", "object B:Text", "FontStyle=Bold,Italic",
                "TextAlign=right", "Text=\"one\\ntwo\"", "end", "object C:Text", "FontStyle=bold", "end"});
  auto* a = rig.Find<TXylText>(u"A");
  auto* b = rig.Find<TXylText>(u"B");
  auto* c = rig.Find<TXylText>(u"C");
  ASSERT_TRUE(a && b && c);
  // Two quotes: one line holding a space.
  EXPECT_EQ(LinesOf(a->RawLines()), (std::vector<std::u16string>{u" "}));
  EXPECT_EQ(a->LineCount(), 0);
  b->RefreshTextParams();
  EXPECT_EQ(b->TextParams().Style, 3);
  EXPECT_EQ(b->TextParams().Align, taRight);
  c->RefreshTextParams();
  EXPECT_EQ(c->TextParams().Style, 0);
  EXPECT_TRUE(a->ShadowEnabled);
  EXPECT_FALSE(a->Antialiased());
}

// EXIF date and time and an IPTC city holding a macro, from a JPEG that
// exiftool tagged: the values come through, the city literally.
TEST(TextObject, MacrosFromATaggedPicture) {
  TTempFolder dir;
  const std::string jpg = dir / "tagged.jpg";
  test_support::CommandOutput("convert -size 32x24 xc:'#336699' '" + jpg + "'");
  test_support::CommandOutput(
      "exiftool -q -overwrite_original '-DateTimeOriginal=2019:05:04 10:20:30' "
      "'-IPTC:City=<%SlideIndex%>' '" +
      jpg + "'");
  TTextRig rig(
      {"object P:Image", "ImageName=" + jpg, "ImageIndex=0", "end", "object T:Text",
       "Text=\"<%MainImg.Exif.Date%>\\n<%MainImg.Exif.Time%>\\n<%MainImg.IPTC.City%>\\n<%slideindex%> of "
       "<%SlidesCount%>\\n<%MainImg.Width%>x<%MainImg.Height%> <%MainImg.FileName%>\"",
       "end"},
      1920, 1080, 2);
  rig.MoveTo(0);
  auto* t = rig.Find<TXylText>(u"T");
  ASSERT_NE(t, nullptr);
  t->RefreshTextParams();
  EXPECT_EQ(LinesOf(t->Lines()), (std::vector<std::u16string>{u"2019:05:04", u"10:20:30", u"<%SlideIndex%>",
                                                              u"3 of 5", u"32x24 tagged"}));
}

TEST(TextObject, WithoutMainImageTheImageMacrosAreEmpty) {
  TTextRig rig({"object T:Text", "Text=\"[<%MainImg.FileName%>]\"", "end"});
  auto* t = rig.Find<TXylText>(u"T");
  t->RefreshTextParams();
  EXPECT_EQ(LinesOf(t->Lines()), (std::vector<std::u16string>{u"[]"}));
}

// The scale of a 40000 x 100 layout on a 1080-pixel parent at 100 percent:
// 10.8, halved to 0.675 by the side limit of 30000, and once more to 0.3375
// for the text layer's 16384 a side (its picture carries a pixel of margin).
TEST(TextRenderScale, LimitsTable) {
  struct {
    double M, Parent;
    core::TFloatPoint L;
    double Want;
  } cases[] = {
      {100, 1080, {40000, 100}, 0.3375}, {100, 1080, {100, 100}, 10.8},
      {100, 1080, {1000, 10}, 16},  // 108 capped at 64, then halved to 16384 a side
      {0, 1080, {100, 100}, 0},          {100, 1080, {100, 0}, 0},
      {1e38, 1080, {100, 100}, 16},  // 64 at most, halved for the area
      {INFINITY, 1080, {100, 100}, 0},   {NAN, 1080, {100, 100}, 0},
      {100, INFINITY, {100, 100}, 0},
  };
  for (const auto& c : cases) {
    const double s = TextRenderScale(c.M, c.Parent, c.L);
    EXPECT_DOUBLE_EQ(s, c.Want) << c.M << " " << c.L.X << "x" << c.L.Y;
    if (s > 0) {
      EXPECT_LE(s * c.L.X + 2, text::kMaxTextBitmapSide);
      EXPECT_LE(s * c.L.Y + 2, 30000);
      EXPECT_LE((s * c.L.X + 2) * (s * c.L.Y + 2), 1e7);
    }
  }
}

// A text much wider than any picture may be: rendered at a halved scale
// within every limit, and a picture is made.
TEST(TextObject, LongTextIsMadeWithinTheLimits) {
  std::string line(600, 'W');
  TTextRig rig({"object T:Text", "Text=\"" + line + "\"", "end"});
  rig.MoveTo(0);
  auto* t = rig.Find<TXylText>(u"T");
  ASSERT_NE(t, nullptr);
  const core::TFloatPoint l = t->LayoutSize();
  ASSERT_GT(l.X, 0) << "no font to lay the text out";
  ASSERT_NE(t->Picture(), nullptr);
  const raster::TSize size = t->PictureSize();
  EXPECT_LE(size.Width, text::kMaxTextBitmapSide);
  EXPECT_LE(int64_t(size.Width) * size.Height, text::kMaxTextBitmapPixels);
  EXPECT_LT(t->RenderScale(), 100 * 1080 / 100.0 / l.Y);
  EXPECT_DOUBLE_EQ(t->RenderScale(), TextRenderScale(100, 1080, l));
}

// Scales near the float limit in the keyframes: a picture within the caps, no hang.
TEST(TextObject, HostileScaleStaysWithinTheCaps) {
  const auto start = std::chrono::steady_clock::now();
  TTextRig rig({"object T:Text", "Text=\"x\"", "object KeyPoint1:KeyPoint", "Time=0", "ScaleX=1e38",
                "ScaleY=1e38", "end", "end"});
  rig.MoveTo(0);
  auto* t = rig.Find<TXylText>(u"T");
  ASSERT_NE(t, nullptr);
  EXPECT_LE(t->RenderScale(), text::kMaxTextKeyScale);
  if (t->Picture()) {
    EXPECT_LE(t->PictureSize().Width, text::kMaxTextBitmapSide);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Points on the glyphs' lines hit the text; the gap between two lines and
// the space beside a short line do not.
TEST(TextObject, GlyphHitTest) {
  TTextRig rig({"object T:Text", "Text=\"WWWWWWWW\\nI\"", "LineSpacing=150", "object KeyPoint1:KeyPoint",
                "Time=0", "ScaleX=60", "ScaleY=60", "end", "end"},
               1920, 1080);
  rig.MoveTo(0);
  auto* t = rig.Find<TXylText>(u"T");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->Picture(), nullptr);
  t->Picture()->GetBitmap();  // rendered: the line rectangles are attached
  core::TFloatPoint corners[4];
  t->GetScreenCorners(corners, 4, 0);
  const double left = corners[0].X, top = corners[0].Y, right = corners[2].X, bottom = corners[2].Y;
  ASSERT_GT(right - left, 10);
  core::TFloatPoint local;
  const auto hits = [&](double Fx, double Fy) {
    return t->PointToLocal({float(left + (right - left) * Fx), float(top + (bottom - top) * Fy)}, local);
  };
  EXPECT_TRUE(hits(0.5, 0.12));    // on the first line
  EXPECT_FALSE(hits(0.05, 0.93));  // beside the short second line
  EXPECT_TRUE(hits(0.5, 0.93));    // on it
  EXPECT_FALSE(hits(0.5, 0.55));   // between the lines
  EXPECT_FALSE(t->PointToLocal({float(left - 20), float(top + 5)}, local));
}

class TextDrawing : public test_support::TRenderFixture {};

// The ink lands inside the object's screen rectangle.
TEST_F(TextDrawing, InkInsideThePlacedRectangle) {
  MakeScreen(320, 180);
  TTextRig rig(
      {"object T:Text", "Text=\"Hello\"", "TextColor=#FF0000", "ShadowEnable=0", "object KeyPoint1:KeyPoint",
       "Time=0", "ScaleX=30", "ScaleY=30", "Position=-20,10", "end", "end"},
      320, 180);
  rig.MoveTo(0);
  auto* t = rig.Find<TXylText>(u"T");
  ASSERT_NE(t->Picture(), nullptr);
  core::TRef<raster::TImage> frame =
      Frame([&](render3d::T3DDrawer* D) { D->DrawItem(rig.Slide); }, 0xFF000000u);
  ASSERT_NE(frame, nullptr);
  auto* rows = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
  core::TFloatPoint corners[4];
  t->GetScreenCorners(corners, 4, 0);
  int32_t ink = 0, outside = 0;
  for (int32_t y = 0; y < 180; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const uint32_t p = rows->ScanLines32(y)[x];
      if ((p >> 16 & 255) < 100) continue;
      ++ink;
      if (x + 1 < corners[0].X - 1 || x > corners[2].X + 1 || y + 1 < corners[0].Y - 1 ||
          y > corners[2].Y + 1)
        ++outside;
    }
  EXPECT_GT(ink, 50);
  EXPECT_EQ(outside, 0);
  // 30 percent of the slide's height.
  EXPECT_NEAR(corners[2].Y - corners[0].Y, 54, 0.5);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// Hostile text keys: a long font name, extreme spacing, many lines; bounded.
TEST(TextObject, HostileKeysStayBounded) {
  std::string many;
  for (int32_t i = 0; i < 1000; ++i) many += "line\\n";
  const auto start = std::chrono::steady_clock::now();
  TTextRig rig({"object T:Text", "Text=\"" + many + "\"", "FontName=" + std::string(5000, 'F'),
                "LineSpacing=2000000000", "TextAlign=sideways", "end"});
  for (double time : {0.0, 40.0, 80.0}) rig.MoveTo(time);
  auto* t = rig.Find<TXylText>(u"T");
  ASSERT_NE(t, nullptr);
  EXPECT_LE(t->TextParams().LineSpacing, text::kMaxTextKeyLineSpacing);
  EXPECT_EQ(t->TextParams().Align, taCenter);
  if (t->Picture()) {
    EXPECT_LE(t->PictureSize().Width, text::kMaxTextBitmapSide);
    EXPECT_LE(t->PictureSize().Height, text::kMaxTextBitmapSide);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// With an asynchronous producer on the host, a text that already shows a
// picture renders its edit on the producer: the old picture stays until the
// new one is delivered on this thread, which then asks the slide to repaint.
TEST(TextObjectThreads, EditsArriveFromTheProducer) {
  core::testing_support::TTestApplication app;
  TTextRig rig({"object T:Text", "Text=\"before\"", "ShadowEnable=0", "end"});
  rig.Host->AsyncTextProducer = core::New<text::TAsynTextProducer>(rig.Host->Accessor());
  int32_t repaints = 0;
  rig.Slide->OnRepaint = [&](TXylSlide*) { ++repaints; };
  rig.MoveTo(0);
  auto* t = rig.Find<TXylText>(u"T");
  ASSERT_NE(t->Picture(), nullptr);
  raster::TImage* first = t->Picture();
  const core::UString firstName = t->PictureName();
  t->SetLine(0, u"after the edit");
  rig.MoveTo(0);
  EXPECT_EQ(t->Picture(), first);  // still shown while the producer works
  ASSERT_TRUE(core::testing_support::ProcessUntil(app, [&] { return t->Picture() != first; }));
  EXPECT_NE(t->PictureName(), firstName);
  EXPECT_GE(repaints, 1);
  EXPECT_GT(t->NaturalSize.X, 0);
  rig.Host->AsyncTextProducer->Stop();
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

std::atomic<int32_t> gMetadataOpens{0};
void CountMetadataOpen(const core::UString&, core::TRef<core::TStream>&) { ++gMetadataOpens; }

// The macros' values are asked for when the text is made, not every frame: a
// shown text with metadata macros reads the main picture's file no more
// until it is edited. A size macro whose picture opens after the text was
// made is filled in once it is open.
TEST(TextObject, MacroValuesAreNotReadEveryFrame) {
  TTempFolder dir;
  const std::string jpg = dir / "tagged.jpg";
  test_support::CommandOutput("convert -size 32x24 xc:'#336699' '" + jpg + "'");
  test_support::CommandOutput("exiftool -q -overwrite_original '-DateTimeOriginal=2019:05:04 10:20:30' '" +
                              jpg + "'");
  TTextRig rig({"object S:Text", "Text=\"<%MainImg.Width%>\"", "end", "object P:Image", "ImageName=" + jpg,
                "ImageIndex=0", "end", "object T:Text",
                "Text=\"<%MainImg.Exif.Date%> <%MainImg.Exif.Time%> <%MainImg.Exif.Date%>\"", "end"});
  rig.Host->Accessor()->Intercept = &CountMetadataOpen;
  gMetadataOpens = 0;
  rig.MoveTo(0);
  auto* t = rig.Find<TXylText>(u"T");
  auto* s = rig.Find<TXylText>(u"S");
  ASSERT_TRUE(t && s);
  ASSERT_NE(t->Picture(), nullptr);
  EXPECT_EQ(LinesOf(t->Lines()), (std::vector<std::u16string>{u"2019:05:04 10:20:30 2019:05:04"}));
  for (int32_t frame = 1; frame <= 3; ++frame) rig.MoveTo(frame * 40);
  // Made before the picture opened, the size macro waited for it.
  EXPECT_EQ(LinesOf(s->Lines()), (std::vector<std::u16string>{u"32"}));
  gMetadataOpens = 0;
  for (int32_t frame = 4; frame <= 30; ++frame) rig.MoveTo(frame * 40);
  EXPECT_EQ(gMetadataOpens.load(), 0);
  // An edit asks again.
  t->SetLine(0, u"<%MainImg.Exif.Time%>");
  rig.MoveTo(31 * 40);
  EXPECT_GT(gMetadataOpens.load(), 0);
  EXPECT_EQ(LinesOf(t->Lines()), (std::vector<std::u16string>{u"10:20:30"}));
  rig.Host->Accessor()->Intercept = nullptr;
}

// A font name no font has falls back to a font of the system, however long
// it is; the text is drawn.
TEST(TextObject, MissingFontKeepsItsFallback) {
  for (size_t length : {size_t(0), size_t(990), size_t(1100), size_t(5000)}) {
    const std::string name = length == 0 ? std::string("No Such Font Anywhere") : std::string(length, 'F');
    SCOPED_TRACE(name.size());
    TTextRig rig({"object T:Text", "Text=\"Hello\"", "FontName=" + name,
                  "FontStyle=Bold,Italic,Underline,StrikeOut", "end"});
    rig.MoveTo(0);
    auto* t = rig.Find<TXylText>(u"T");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->Picture(), nullptr);
    EXPECT_GT(t->NaturalSize.X, 0);
  }
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// Two texts whose blocks carry the same GUID (a copied block) are edited in
// the same frame while the producer is busy: each gets its own picture.
TEST(TextObjectThreads, TextsSharingAGuidEachGetTheirEdit) {
  core::testing_support::TTestApplication app;
  const std::string guid = "GUID={2A4C0F31-5D7E-4B19-9E62-0C1A7F3D8B54}";
  TTextRig rig({"object C:Text", "Text=\"busy\"", "ShadowEnable=0", "end", "object A:Text", guid,
                "Text=\"one\"", "ShadowEnable=0", "end", "object B:Text", guid, "Text=\"two\"",
                "ShadowEnable=0", "end"});
  rig.Host->AsyncTextProducer = core::New<text::TAsynTextProducer>(rig.Host->Accessor());
  rig.MoveTo(0);
  auto* a = rig.Find<TXylText>(u"A");
  auto* b = rig.Find<TXylText>(u"B");
  auto* c = rig.Find<TXylText>(u"C");
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->GetGUIDText(), b->GetGUIDText());
  raster::TImage* firstA = a->Picture();
  raster::TImage* firstB = b->Picture();
  ASSERT_TRUE(firstA && firstB);
  // A long line first keeps the producer busy while the two are queued.
  std::u16string busy;
  for (int32_t i = 0; i < 100; ++i) busy += u"busy words ";
  c->SetLine(0, busy);
  a->SetLine(0, u"one edited");
  b->SetLine(0, u"two edited");
  rig.MoveTo(0);
  EXPECT_TRUE(core::testing_support::ProcessUntil(app, [&] { return a->Picture() != firstA; }));
  EXPECT_TRUE(core::testing_support::ProcessUntil(app, [&] { return b->Picture() != firstB; }));
  rig.Host->AsyncTextProducer->Stop();
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// A text freed while its picture is being made on the producer (its slide
// goes, the host and its producer stay): the result is not delivered to it.
TEST(TextObjectThreads, FreedWhileItsPictureIsMade) {
  core::testing_support::TTestApplication app;
  for (int32_t round = 0; round < 3; ++round) {
    TTextRig rig({"object T:Text", "Text=\"before\"", "ShadowEnable=0", "end"});
    rig.Host->AsyncTextProducer = core::New<text::TAsynTextProducer>(rig.Host->Accessor());
    text::TAsynTextProducer* producer = rig.Host->AsyncTextProducer.Get();
    rig.MoveTo(0);
    auto* t = rig.Find<TXylText>(u"T");
    ASSERT_NE(t->Picture(), nullptr);
    t->SetLine(0, std::u16string(400, u'W'));
    rig.MoveTo(0);
    ASSERT_EQ(producer->TaskCount(), 1);
    rig.SlideRef = nullptr;
    rig.Slide = nullptr;
    EXPECT_TRUE(core::testing_support::ProcessUntil(app, [&] { return producer->TaskCount() == 0; }));
    producer->Stop();
  }
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// The picture's name carries the fractional render scale and offset, and
// the keys fractional numbers: under a decimal comma both read and name the
// same as under the C locale.
TEST(TextObject, NumbersIgnoreTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  const std::vector<std::string> lines = {"object T:Text",
                                          "Text=\"Hello\"",
                                          "LineSpacing=25",
                                          "Center=12.5,-7.25",
                                          "object KeyPoint1:KeyPoint",
                                          "Time=0",
                                          "ScaleX=33.3",
                                          "ScaleY=33.3",
                                          "Position=0.37,0.61",
                                          "end",
                                          "end"};
  const auto made = [&] {
    TTextRig rig(lines, 1000, 777);
    rig.MoveTo(0);
    auto* t = rig.Find<TXylText>(u"T");
    EXPECT_NE(t->Picture(), nullptr);
    return std::make_pair(t->PictureName(), t->RenderScale());
  };
  const auto plain = made();
  std::pair<core::UString, double> comma;
  {
    core::testing_tools::TGermanNumbers numbers(german);
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    comma = made();
  }
  EXPECT_EQ(comma.first, plain.first);
  EXPECT_EQ(comma.second, plain.second);
  EXPECT_NE(plain.second, std::floor(plain.second));  // the scale is fractional
}

}  // namespace
}  // namespace scene
