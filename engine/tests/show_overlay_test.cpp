// The show overlay: the nine positions of the placement functions, the logo
// in an engine snapshot measured by ImageMagick, the dialog and navigation
// fades on an injected tick counter (a wrap mid-fade included), and shows
// whose values would divide by zero or overflow.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/ticks.h"
#include "engine/show_overlay.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/color_profile.h"
#include "engine/tests/engine_rig.h"
#include "engine/tests/engine_test_support.h"
#include "scene/file_accessor.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"

namespace engine {
namespace {

using test_support::ShowDocument;
using test_support::TEngineRig;

// ---- the injected tick counter ----
uint32_t g_Tick = 0;
// Tests move g_Tick by hand between updates, so elapsed time is exact and no fade depends on how
// fast the machine runs.
uint32_t InjectedTick() { return g_Tick; }
// Swaps the 32-bit tick source for the lifetime of a test's scope. The source is a plain function
// pointer, so the tick lives in a global, and each scope sets it afresh. Declared first in a test,
// it outlives the overlay rig, whose teardown still runs on injected ticks.
struct TTickScope {
  explicit TTickScope(uint32_t Start) {
    g_Tick = Start;
    core::SetTickSource32(&InjectedTick);
  }
  // Null takes the injected function out again, so tests that run later in the process do not see
  // a frozen clock.
  ~TTickScope() { core::SetTickSource32(nullptr); }
};

// Parses the show from memory, which lets a test state just the keys it is about. Text needs its
// own section headers and line ends.
core::TRef<ini::TIniFile> Document(const std::string& Text) {
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(Text));
  return Doc;
}

// Builds an overlay straight from show text, without an engine or a screen. Params get bare
// pointers to Doc and Accessor, so the rig holds the references itself. The destructor's body
// frees Overlay before the members are released.
struct TOverlayRig {
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor = scene::CreateRealFileAccessor();
  TThirdSlide* Overlay = nullptr;
  explicit TOverlayRig(const std::string& Text, raster::TSize View = {160, 120}) : Doc(Document(Text)) {
    TThirdSlideParams P;
    P.Document = Doc.Get();
    P.Accessor = Accessor.Get();
    P.ViewSize = View;
    // Null when the show is refused, as ShowOverlayHostile expects; the destructor allows for
    // that.
    Overlay = MakeShowOverlay(P);
  }
  ~TOverlayRig() {
    if (Overlay) Overlay->Free();
  }
  // An unchecked cast: null stays null, so a test whose show might be refused checks Overlay
  // before it goes through Get().
  TShowOverlay* Get() const { return static_cast<TShowOverlay*>(Overlay); }
};

// A dialog of the show named Name (a bare slide over a host of its own).
struct TDialogMaker {
  core::TRef<scene::TXylSlideHost> Host = scene::test_support::MakeTestHost(nullptr, 160, 120);
  // Returns a bare pointer that the tests hand straight to AddDialog and never free themselves,
  // whether the dialog is kept or turned away.
  scene::TXylDialog* Make(const core::UString& Name, bool Pause = true) {
    auto* D = core::Create<scene::TXylDialog>(Host.Get());
    D->DialogKey = Name;
    D->DialogPause = Pause;
    D->NaturalSize = {160, 120};
    return D;
  }
};

TEST(ShowOverlayPlacement, AnchorPointsOfTheNinePositions) {
  struct TCase {
    int32_t Position;
    core::TPoint C, I;
  };
  // Positions run clockwise from left-top (0) to left-middle (7), and 8 is the centre. 9 and -1
  // stand for values out of range, which fall back to the centre.
  const TCase Cases[] = {{0, {-90, -90}, {-100, -100}}, {1, {0, -90}, {0, -100}},   {2, {90, -90}, {100, -100}},
                         {3, {90, 0}, {100, 0}},        {4, {90, 90}, {100, 100}},   {5, {0, 90}, {0, 100}},
                         {6, {-90, 90}, {-100, 100}},   {7, {-90, 0}, {-100, 0}},    {8, {0, 0}, {0, 0}},
                         {9, {0, 0}, {0, 0}},           {-1, {0, 0}, {0, 0}}};
  for (const TCase& Case : Cases) {
    core::TPoint C, I;
    AnchorPoints(Case.Position, 10, C, I);
    EXPECT_EQ(C, Case.C) << Case.Position;
    EXPECT_EQ(I, Case.I) << Case.Position;
  }
  // Margin 10 at left-top: the item's corner at 5 % of the container.
  core::TPoint C, I;
  AnchorPoints(0, 10, C, I);
  // C.X = -90 lies (100 - 90) / 200 = 5 % along the width: 50 of 1000, and likewise 30 of 600
  // down. I = (-100, -100) puts the item's own left-top corner there, so its size of 100 x 50 does
  // not enter into Left and Top.
  const core::TRect R = PlaceRect(C, I, {0, 0, 1000, 600}, 100, 50);
  EXPECT_EQ(R.Left, 50);
  EXPECT_EQ(R.Top, 30);
  // A hostile margin does not overflow.
  AnchorPoints(0, INT32_MIN, C, I);
  // -(100 - INT32_MIN) would be -2147483748, just under the 32-bit range, so the result has to
  // stop at INT32_MIN instead of wrapping to a positive value.
  EXPECT_EQ(C.X, INT32_MIN);
}

TEST(ShowOverlayPlacement, LogoPositionsMapToTheirAnchors) {
  // The show's logo numbering differs from the anchors' clockwise one: 0 to 3 are the middles of
  // the left, top, right and bottom sides, 4 is the centre, and 5 to 8 are the corners from
  // left-top clockwise. Anything else becomes anchor 8, the centre.
  const int32_t Expected[] = {7, 1, 3, 5, 8, 0, 2, 4, 6};
  for (int32_t P = 0; P < 9; ++P) EXPECT_EQ(LogoAnchorPosition(P), Expected[P]) << P;
  EXPECT_EQ(LogoAnchorPosition(9), 8);
  EXPECT_EQ(LogoAnchorPosition(-3), 8);
}

// ---- hostile shows ----

TEST(ShowOverlayHostile, NoMainOrAnEmptyScreenGivesNoOverlay) {
  EXPECT_EQ(TOverlayRig("[Other]\nx=1\n").Overlay, nullptr);
  EXPECT_EQ(TOverlayRig("[Main]\nopt_scr_width=0\n").Overlay, nullptr);
  EXPECT_EQ(TOverlayRig("[Main]\nopt_scr_height=-5\n").Overlay, nullptr);
  // The upper end is accepted: a huge screen is a valid show, and later arithmetic has to cope
  // with it.
  EXPECT_NE(TOverlayRig("[Main]\nopt_scr_width=2147483647\nopt_scr_height=2147483647\n").Overlay, nullptr);
}

class ShowOverlayLogo : public ::testing::Test {
 protected:
  // The fatal assertion keeps the test's body from running without a logo file, where "no image"
  // would pass for the wrong reason.
  void SetUp() override {
    Logo = Dir.Path() + "/logo.png";
    test_support::CommandOutput("convert -size 40x20 xc:red '" + Logo + "' 2>&1");
    ASSERT_TRUE(std::ifstream(Logo).good()) << "convert could not make the logo";
  }
  // Extra lands at the end of [Main], so it can add keys there or open further sections; each line
  // of it needs its own line end.
  std::string Main(const std::string& Extra) const {
    return "[Main]\nopt_scr_width=160\nopt_scr_height=120\nopt_logo=1\nopt_logo_fn=" + Logo + "\n" + Extra;
  }
  core::test_support::TTempFolder Dir;
  std::string Logo;
};

TEST_F(ShowOverlayLogo, ZeroOrNegativeSizesGiveNoLogo) {
  // 1e-9 is above zero but comes to less than a pixel, so a check for the sign alone would not
  // catch it.
  for (const char* Size : {"0", "-10", "1e-9"}) {
    TOverlayRig Rig(Main(std::string("opt_logo_size=") + Size + "\n"));
    ASSERT_NE(Rig.Overlay, nullptr);
    // The record stays even when there is no picture to draw, so code that walks Images has to
    // expect a null Image.
    ASSERT_EQ(Rig.Get()->Images.size(), 1u) << Size;
    EXPECT_EQ(Rig.Get()->Images[0].Image, nullptr) << Size;
  }
  // A huge size is bounded and the picture halves nothing it cannot.
  TOverlayRig Huge(Main("opt_logo_size=1e12\n"));
  ASSERT_EQ(Huge.Get()->Images.size(), 1u);
  ASSERT_NE(Huge.Get()->Images[0].Image, nullptr);
  // 20 is the source's height, so ScaleY * 20 is the height as placed. The bound is 16384, with
  // half a pixel of room for float rounding.
  EXPECT_LE(Huge.Get()->Images[0].ScaleY * 20, 16384.5f);
  // The largest screen and a full-height logo: no 32-bit product overflows.
  TOverlayRig Tall("[Main]\nopt_scr_width=2147483647\nopt_scr_height=2147483647\nopt_logo=1\nopt_logo_fn=" +
                   Logo + "\nopt_logo_size=100\n");
  ASSERT_EQ(Tall.Get()->Images.size(), 1u);
  ASSERT_NE(Tall.Get()->Images[0].Image, nullptr);
  // A logo wider than the largest side keeps its aspect, capped.
  TOverlayRig Wide("[Main]\nopt_scr_width=100000\nopt_scr_height=100000\n");
  // Size 100 asks for the screen's full height: 200000 x 100000 for a 40 x 20 source. The width is
  // capped at 16384 and the height follows at 8192, keeping 2:1. LogoRect is called directly, so
  // this show needs no logo.
  const core::TRect R = Wide.Get()->LogoRect(40, 20, {-100, -100}, {-100, -100}, 100);
  EXPECT_EQ(R.Right - R.Left, 16384);
  EXPECT_EQ(R.Bottom - R.Top, 8192);
}

TEST_F(ShowOverlayLogo, ALargePictureIsHalvedToAtMostTwiceItsPlace) {
  const std::string Big = Dir.Path() + "/big.png";
  test_support::CommandOutput("convert -size 1000x500 xc:blue '" + Big + "' 2>&1");
  TOverlayRig Rig("[Main]\nopt_scr_width=160\nopt_scr_height=120\nopt_logo=1\nopt_logo_fn=" + Big +
                  "\nopt_logo_size=25\n");
  // 25 % of the screen's 120 gives a height of 30, and the 2:1 picture a width of 60. Halving goes
  // on while the picture is more than twice that: 125 > 120 halves once more, 63 does not. Odd
  // sides round up.
  const TShowOverlay::TImageRecord& R = Rig.Get()->Images.at(0);
  ASSERT_NE(R.Image, nullptr);
  // Placed 60 x 30: 1000 x 500 halves to 500, 250, 125, 63 x 32 (not 32 x 16).
  EXPECT_EQ(R.Image->Params().Size.Width, 63);
  EXPECT_EQ(R.Image->Params().Size.Height, 32);
  // The scale covers what halving leaves over: 60 / 63 across and 30 / 32 down. The two differ
  // because each side was rounded on its own.
  EXPECT_NEAR(R.ScaleX * 63, 60, 1e-3);
  EXPECT_NEAR(R.ScaleY * 32, 30, 1e-3);
}

// ---- the logo in an engine snapshot ----

// The snapshot as a PPM file; ImageMagick's trimmed box of it.
std::string TrimmedBox(raster::TImage* Image, const std::string& Path) {
  raster::TDirectBitmap* B = Image->GetDirectBitmap();
  // This text does not parse as a box, so the caller's sscanf check fails and prints it.
  if (!B) return "no bitmap";
  // Bytes per pixel, taken from the row's length; this holds while a row's padding is shorter than
  // Width bytes.
  const int32_t Bytes = B->RowBytes() / B->Width();
  std::ofstream Out(Path, std::ios::binary);
  Out << "P6\n" << B->Width() << " " << B->Height() << "\n255\n";
  for (int32_t Y = 0; Y < B->Height(); ++Y)
    for (int32_t X = 0; X < B->Width(); ++X) {
      const uint8_t* P = B->Lines8(Y) + X * Bytes;
      // The bitmap stores blue, green, red, and PPM wants red first. A fourth byte, if there is
      // one, is dropped.
      Out.put(char(P[2])).put(char(P[1])).put(char(P[0]));
    }
  // Closed by hand because convert reads the file on the next line, while Out is still in scope
  // and might hold unwritten data.
  Out.close();
  // -trim cuts away the border of uniform colour, which leaves the logo. %X%Y print the offsets
  // with their signs, so a centred 60 x 30 logo on 160 x 120 reads 60x30+50+45. Errors join the
  // output and so reach the failure message.
  std::string Box = test_support::CommandOutput("convert '" + Path + "' -trim -format '%wx%h%X%Y' info: 2>&1");
  while (!Box.empty() && (Box.back() == '\n' || Box.back() == ' ')) Box.pop_back();
  return Box;
}

class ShowOverlayDraw : public scene::test_support::TRenderFixture {
 protected:
  core::test_support::TTempFolder Dir;
};

// Compares rendered pixels with the placement functions: each position is drawn by a fresh engine,
// captured as a snapshot and measured by an outside tool. Position 9 is one past the last and has
// to match the centre.
TEST_F(ShowOverlayDraw, EveryLogoPositionWithMarginsZeroAndTen) {
  const std::string Logo = Dir.Path() + "/logo.png";
  test_support::CommandOutput("convert -size 40x20 xc:red '" + Logo + "' 2>&1");
  ASSERT_TRUE(std::ifstream(Logo).good());
  MakeScreen(160, 120);
  std::string Centre;
  for (int32_t Margin : {0, 10}) {
    for (int32_t Pos = 0; Pos <= 9; ++Pos) {
      TEngineRig Rig(Screen.Get());
      core::TRef<raster::TImage> Snap;
      Rig.Engine->OnEvent = [&](TCustomXylEngine*, TXylEventData* D) {
        // Recording the notice here keeps Rig.Count(enStarted) usable below, since this handler
        // occupies the engine's event slot.
        Rig.Notices.push_back({D->Id, D->Args, {}});
        // The reference keeps the image alive after the event's data is gone.
        if (D->Id == enSnapshot) Snap = core::TRef<raster::TImage>(dynamic_cast<raster::TImage*>(D->Value));
      };
      Rig.Open(ShowDocument({1000}, {"opt_scr_width=160", "opt_scr_height=120", "opt_logo=1",
                                     "opt_logo_fn=" + Logo, "opt_logo_size=25",
                                     "opt_logo_pos=" + std::to_string(Pos),
                                     "opt_logo_offset=" + std::to_string(Margin), "opt_pausewheninactive=0"})
                   .Get());
      // The engine moves on only as passes are run, so each poll runs one. The snapshot is asked
      // for after enStarted, when there is a show to capture.
      ASSERT_TRUE(core::testing_support::Eventually([&] {
        Rig.Pass(true);
        return Rig.Count(enStarted) == 1;
      }));
      // The engine's drawer reads its frame back only when it knows it is off screen.
      ASSERT_NE(Rig.Engine->DrawController()->Drawer(), nullptr);
      Rig.Engine->DrawController()->Drawer()->Offscreen = 1;
      // The request is queued; a later pass handles it and answers with enSnapshot.
      Rig.Engine->Events()->Post(erSnapshot, nullptr);
      ASSERT_TRUE(core::testing_support::Eventually([&] {
        Rig.Pass(true);
        return bool(Snap);
      }));
      core::TPoint C, I;
      AnchorPoints(LogoAnchorPosition(Pos), Margin, C, I);
      // 60 x 30 is the logo at 25 % of the height. For example, position 5 with margin 10 maps to
      // anchor 0 and gives Left = 5 % of 160 = 8 and Top = 5 % of 120 = 6.
      const core::TRect R = PlaceRect(C, I, {0, 0, 160, 120}, 60, 30);
      const std::string Box = TrimmedBox(Snap.Get(), Dir.Path() + "/snap.ppm");
      int32_t W = 0, H = 0, X = 0, Y = 0;
      ASSERT_EQ(std::sscanf(Box.c_str(), "%dx%d+%d+%d", &W, &H, &X, &Y), 4) << Box;
      const std::string Where = "pos " + std::to_string(Pos) + " margin " + std::to_string(Margin) + ": " + Box;
      EXPECT_NEAR(X, R.Left, 1) << Where;
      EXPECT_NEAR(Y, R.Top, 1) << Where;
      EXPECT_NEAR(W, 60, 1) << Where;
      EXPECT_NEAR(H, 30, 1) << Where;
      // Position 4 comes before 9 in the loop, so Centre is filled by the time it is compared.
      if (Pos == 4 && Margin == 0) Centre = Box;
      if (Pos == 9 && Margin == 0) {
        EXPECT_EQ(Box, Centre);
      }
    }
  }
}

// The engine's overlay makes the show's dialogs: "help" opens the section
// marked "help", sized as the show's slides; a name without a section opens
// none; the opened dialog is drawn with the next frame.
TEST_F(ShowOverlayDraw, TheEnginesOverlayOpensTheShowsDialogs) {
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  // The section's own name does not matter to OpenDialog here: the key help=1 inside [dialog_1_]
  // is what ties it to "help".
  core::TRef<ini::TIniFile> Doc = Document(
      "[Main]\nopt_scr_width=160\nopt_scr_height=120\nopt_pausewheninactive=0\n[Times]\nopt_slidescount=1\n"
      "opt_synchpos1=1000\n[Slide1]\nobject Slide:Root\nend\n[dialog_1_]\nhelp=1\nDialogPause=0\n"
      "object Slide:Root\nend\n");
  Rig.Open(Doc.Get());
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 1;
  }));
  auto* O = dynamic_cast<TShowOverlay*>(Rig.Engine->Overlay());
  ASSERT_NE(O, nullptr);
  // Opening by name goes through this callback, so it is checked before the first OpenDialog.
  ASSERT_TRUE(bool(O->MakeDialog));
  O->OpenDialog(u"nothing");
  EXPECT_EQ(O->Dialogs->Count(), 0);
  O->OpenDialog(u"help");
  ASSERT_EQ(O->Dialogs->Count(), 1);
  scene::TXylDialog* D = O->TopDialog();
  EXPECT_EQ(D->DialogKey, u"help");
  EXPECT_FALSE(D->DialogPause);
  EXPECT_FLOAT_EQ(D->NaturalSize.X, 160);
  EXPECT_FLOAT_EQ(D->NaturalSize.Y, 120);
  Rig.Pass(true);
  // DialogDrawn runs parallel to Dialogs, one flag per open dialog; the fades wait for it.
  ASSERT_EQ(O->DialogDrawn.size(), 1u);
  EXPECT_TRUE(O->DialogDrawn[0]);
}

// A logo in Adobe RGB, drawn with colour management on, shows the colour
// Little CMS's transicc gives for it in the output profile (sRGB).
TEST_F(ShowOverlayDraw, AnAdobeRgbLogoMatchesTransicc) {
  const std::string Adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!std::ifstream(Adobe).good()) GTEST_SKIP() << "colord's profiles are missing";
  codecs::StartIccColorProfileUnit();
  raster::SetColorManagementEnabled(true);
  raster::SetOutputColorProfile(nullptr, false);
  const std::string Logo = Dir.Path() + "/logo.jpg";
  test_support::CommandOutput("convert -size 40x20 xc:'#c05878' -quality 100 -profile '" + Adobe + "' '" + Logo +
                              "' 2>&1");
  const std::string Srgb = Dir.Path() + "/srgb.icc";
  {
    // transicc gets the very profile bytes the program uses for output, so a difference can't come
    // from two variants of sRGB. The temporary stream is closed at the end of its statement,
    // before transicc reads the file.
    raster::TColorProfile* P = raster::SRGBColorProfile();
    std::ofstream(Srgb, std::ios::binary).write(reinterpret_cast<const char*>(P->Data.Data()),
                                                 std::streamsize(P->Data.Length()));
  }
  // JPEG is lossy, so the reference starts from the pixel as decoded, not from the colour asked
  // for. Standard error is left out because the output has to be exactly three raw bytes.
  const std::string Decoded = test_support::CommandOutput("convert '" + Logo + "' -crop 1x1+20+10 -depth 8 rgb:-");
  ASSERT_EQ(Decoded.size(), 3u);
  const std::string Answer = test_support::CommandOutput(
      "echo " + std::to_string(uint8_t(Decoded[0])) + " " + std::to_string(uint8_t(Decoded[1])) + " " +
      std::to_string(uint8_t(Decoded[2])) + " | transicc -t0 -i '" + Adobe + "' -o '" + Srgb + "' 2>&1");
  double R = -1, G = -1, B = -1;
  // Searching from the end skips whatever transicc prints before its result.
  const size_t At = Answer.rfind("R=");
  ASSERT_NE(At, std::string::npos) << Answer;
  ASSERT_EQ(std::sscanf(Answer.c_str() + At, "R=%lf G=%lf B=%lf", &R, &G, &B), 3) << Answer;
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  core::TRef<raster::TImage> Snap;
  Rig.Engine->OnEvent = [&](TCustomXylEngine*, TXylEventData* D) {
    Rig.Notices.push_back({D->Id, D->Args, {}});
    if (D->Id == enSnapshot) Snap = core::TRef<raster::TImage>(dynamic_cast<raster::TImage*>(D->Value));
  };
  Rig.Open(ShowDocument({1000}, {"opt_scr_width=160", "opt_scr_height=120", "opt_logo=1", "opt_logo_fn=" + Logo,
                                 "opt_logo_size=25", "opt_logo_pos=4", "opt_logo_offset=0",
                                 "opt_pausewheninactive=0"})
               .Get());
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 1;
  }));
  ASSERT_NE(Rig.Engine->DrawController()->Drawer(), nullptr);
  Rig.Engine->DrawController()->Drawer()->Offscreen = 1;
  Rig.Engine->Events()->Post(erSnapshot, nullptr);
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return bool(Snap);
  }));
  raster::TDirectBitmap* Bits = Snap->GetDirectBitmap();
  ASSERT_NE(Bits, nullptr);
  const int32_t Bytes = Bits->RowBytes() / Bits->Width();
  // Position 4 without a margin centres the logo on 160 x 120, so row 60, column 80 lies well
  // inside it, away from blended edges.
  const uint8_t* P = Bits->Lines8(60) + 80 * Bytes;  // the logo's centre
  EXPECT_NEAR(double(P[2]), R, 3) << Answer;
  EXPECT_NEAR(double(P[1]), G, 3) << Answer;
  EXPECT_NEAR(double(P[0]), B, 3) << Answer;
}

// ---- fades ----

TEST(ShowOverlayFades, ReopeningADialogClosesItAndOneOpenedDuringAFadeIsDiscarded) {
  TTickScope Tick(1000);
  TOverlayRig Rig("[Main]\nopt_scr_width=160\nopt_scr_height=120\n");
  TShowOverlay* O = Rig.Get();
  TDialogMaker Dialogs;
  O->AddDialog(Dialogs.Make(u"about"));
  ASSERT_EQ(O->Dialogs->Count(), 1);
  // Nothing is drawn in this rig, so the flag is set by hand. The next update then starts the fade
  // at the current tick, and 200 ms later it is complete.
  O->DialogDrawn[0] = true;  // drawn once
  O->UpdateOverlay(0);
  g_Tick += 200;
  O->UpdateOverlay(0);
  EXPECT_FLOAT_EQ(O->TopDialog()->Opacity, 100);
  // The same name again: the open one starts closing, none is added.
  O->AddDialog(Dialogs.Make(u"ABOUT"));
  // Names are compared without regard to case: "ABOUT" matches the open "about".
  EXPECT_EQ(O->Dialogs->Count(), 1);
  EXPECT_TRUE(O->Closing);
  // Another dialog while that one fades out is discarded.
  O->UpdateOverlay(0);
  // Half of the 200 ms fade, hence an opacity of 50 on the way down.
  g_Tick += 100;
  O->UpdateOverlay(0);
  EXPECT_NEAR(O->TopDialog()->Opacity, 50, 0.01);
  O->AddDialog(Dialogs.Make(u"other"));
  EXPECT_EQ(O->Dialogs->Count(), 1);
  g_Tick += 100;
  O->UpdateOverlay(0);  // reaches 0
  O->UpdateOverlay(0);  // below 1: removed
  EXPECT_EQ(O->Dialogs->Count(), 0);
  EXPECT_FALSE(O->Closing);
}

TEST(ShowOverlayFades, TheDialogFadeIsSeamlessAcrossTheTickWrap) {
  // The wrap falls in the sixth step of 10 ms, where the tick becomes 9. Unsigned subtraction
  // still gives 60 ms since the start; comparing ticks by size would see time run backwards.
  TTickScope Tick(0xFFFFFFFFu - 50);
  TOverlayRig Rig("[Main]\nopt_scr_width=160\nopt_scr_height=120\n");
  TShowOverlay* O = Rig.Get();
  TDialogMaker Dialogs;
  O->AddDialog(Dialogs.Make(u"about"));
  O->DialogDrawn[0] = true;
  O->UpdateOverlay(0);
  float Last = O->TopDialog()->Opacity;
  for (int32_t K = 0; K < 20; ++K) {
    g_Tick += 10;
    O->UpdateOverlay(0);
    const float Now = O->TopDialog()->Opacity;
    // 10 ms of a 200 ms fade is 5 %, so 20 equal steps end at 100. Checking each step shows a jump
    // at the wrap that the end value alone would hide.
    EXPECT_NEAR(Now - Last, 5, 0.01) << "step " << K << " at tick " << g_Tick;
    Last = Now;
  }
  EXPECT_FLOAT_EQ(Last, 100);
}

// A fade-out of 1000 ms and a fade-in of 500 ms, so a mix-up of the two shows in the numbers.
// Extra supplies opt_nav_hideinterval, in seconds.
std::string NavShow(const std::string& Extra) {
  return "[Main]\nopt_scr_width=160\nopt_scr_height=120\nopt_fcp=1\nopt_hidenavbar=1\n"
         "opt_nav_hidefadeout=1000\nopt_nav_fadein=500\n" +
         Extra;
}

// Feeds bare positions to HandlePointer and drops its results; the tests look only at the panel's
// state afterwards.
struct TPointer {
  TShowOverlay* O;
  void MoveTo(int32_t X, int32_t Y) {
    TPointerRecord P;
    P.X = X, P.Y = Y;
    project::TXylActionInfo A;
    bool Handled = false;
    core::UString T1, T2;
    O->HandlePointer(P, A, Handled, T1, T2);
  }
};

TEST(ShowOverlayFades, IntervalZeroHidesOnTheNextStillFrame) {
  TTickScope Tick(5000);
  TOverlayRig Rig(NavShow("opt_nav_hideinterval=0\n"));
  TShowOverlay* O = Rig.Get();
  ASSERT_NE(O->NavPanel, nullptr);
  O->UpdateOverlay(0);
  // With no move so far the panel starts out hidden at opacity 0, without a fade.
  EXPECT_TRUE(O->NavHidden);
  EXPECT_FLOAT_EQ(O->NavOpacity, 0);
  TPointer P{O};
  P.MoveTo(10, 10);
  // 3 across plus 2 down. Neither this nor the first position, which has nothing to be compared
  // with, brings the panel up.
  P.MoveTo(13, 12);  // 5 pixels: jitter
  O->UpdateOverlay(0);
  EXPECT_TRUE(O->NavHidden);
  P.MoveTo(20, 10);
  O->UpdateOverlay(0);  // the same frame's tick: shown
  // At the move's own tick the idle time is 0, which does not exceed the interval of 0; 16 ms
  // later it does.
  EXPECT_FALSE(O->NavHidden);
  g_Tick += 16;
  O->UpdateOverlay(0);  // the next frame without a move: hidden
  EXPECT_TRUE(O->NavHidden);
}

TEST(ShowOverlayFades, AFadeReversedAtThirtyPercentResumesFromSeventy) {
  // Fade-out begins 1001 ms after Start and is looked at after 1301; the second Start wraps at
  // 1201, between the two.
  for (uint32_t Start : {5000u, 0xFFFFFFFFu - 1200}) {  // the second wraps during the fade-out
    TTickScope Tick(Start);
    TOverlayRig Rig(NavShow("opt_nav_hideinterval=1\n"));
    TShowOverlay* O = Rig.Get();
    TPointer P{O};
    P.MoveTo(10, 10);
    P.MoveTo(30, 10);
    O->UpdateOverlay(0);
    EXPECT_FALSE(O->NavHidden);
    g_Tick += 250;
    O->UpdateOverlay(0);
    EXPECT_NEAR(O->NavOpacity, 50, 0.01);
    g_Tick += 250;
    O->UpdateOverlay(0);
    EXPECT_FLOAT_EQ(O->NavOpacity, 100);
    g_Tick += 501;  // 1001 ms after the move: idle, fade-out of 1000 ms
    O->UpdateOverlay(0);
    EXPECT_TRUE(O->NavHidden);
    g_Tick += 300;
    O->UpdateOverlay(0);
    // 300 of the 1000 ms are gone. NavHidden already tells the direction of the fade, not that the
    // panel is out of sight.
    EXPECT_NEAR(O->NavOpacity, 70, 0.01) << Start;
    // A move reverses it: back in from 70 % over 30 % of the 500 ms fade-in.
    P.MoveTo(60, 10);
    O->UpdateOverlay(0);
    EXPECT_FALSE(O->NavHidden);
    // The update before turned the fade round; this one, at the same tick, shows that the opacity
    // carries on from 70 without a jump.
    O->UpdateOverlay(0);
    EXPECT_NEAR(O->NavOpacity, 70, 0.01) << Start;
    g_Tick += 75;
    O->UpdateOverlay(0);
    // 75 of 500 ms adds 15 %; another 75 ms makes up the rest of the missing 30 %.
    EXPECT_NEAR(O->NavOpacity, 85, 0.01) << Start;
    g_Tick += 75;
    O->UpdateOverlay(0);
    EXPECT_FLOAT_EQ(O->NavOpacity, 100);
  }
}

TEST(ShowOverlayFades, NoPanelWithHideCursorOrWithoutFcp) {
  // The first show has opt_fcp=1 and still gets no panel, so hiding the cursor wins. The second
  // repeats opt_fcp and relies on the later value counting.
  for (const char* Extra : {"opt_hidecursor=1\n", "opt_fcp=0\n"}) {
    TOverlayRig Rig(std::string("[Main]\nopt_fcp=1\n") + Extra);
    // Leaving the screen size out is not the same as giving 0: the overlay is still made.
    ASSERT_NE(Rig.Overlay, nullptr);
    EXPECT_EQ(Rig.Get()->NavPanel, nullptr) << Extra;
    EXPECT_EQ(Rig.Get()->MouseState(), 0) << Extra;
  }
}

}  // namespace
}  // namespace engine
