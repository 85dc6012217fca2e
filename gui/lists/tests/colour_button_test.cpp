// The colour button: the swatch painter's cases (checkerboard, flat, no
// colour, outline, the smallest and empty sizes, a colour profile other than
// sRGB against Little CMS's transicc), and the helper on a control tree
// without a window: fitting its owner, the alpha switch, the mixed state and
// a click through the dialog hook (the default one keeps the colour).
#include "gui/lists/colour/colour_button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/core/tests/frame_fixture.h"

namespace lists {
namespace {

uint32_t At(raster::TImage* Image, int32_t X, int32_t Y) { return Image->GetDirectBitmap()->Lines32(Y)[X]; }

// Straight-alpha Color over an opaque Back, each channel rounded: the rule
// the checker cells follow, written out apart from the raster layer.
uint32_t Over(uint32_t Back, uint32_t Color) {
  const double a = double(Color >> 24) / 255.0;
  uint32_t out = 0xFF000000u;
  for (int32_t shift : {0, 8, 16}) {
    const double c = double((Color >> shift) & 255), b = double((Back >> shift) & 255);
    out |= uint32_t(std::lround(c * a + b * (1 - a))) << shift;
  }
  return out;
}

bool Near(uint32_t A, uint32_t B, int32_t Tolerance) {
  for (int32_t shift : {0, 8, 16, 24})
    if (std::abs(int32_t((A >> shift) & 255) - int32_t((B >> shift) & 255)) > Tolerance) return false;
  return true;
}

bool IsBorder(int32_t X, int32_t Y, int32_t W, int32_t H) {
  return X == 0 || Y == 0 || X == W - 1 || Y == H - 1;
}

TEST(ColourSwatch, TranslucentTwelveByTwelveHasFourCheckerCells) {
  raster::EnsureRasterUnits();
  const uint32_t c = 0x80FF2010u;
  core::TRef<raster::TImage> swatch = MakeColorSwatch(12, 12, c, false, true, nullptr);
  ASSERT_TRUE(swatch);
  ASSERT_EQ(swatch->Params().Size, (raster::TSize{12, 12}));
  const uint32_t light = Over(kSwatchLight, c), dark = Over(kSwatchDark, c);
  ASSERT_NE(light, dark);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const uint32_t expected = IsBorder(x, y, 12, 12) ? kSwatchOutline : ((x < 6) == (y < 6) ? light : dark);
      EXPECT_TRUE(Near(At(swatch.Get(), x, y), expected, 1))
          << x << "," << y << " " << std::hex << At(swatch.Get(), x, y) << " vs " << expected;
    }
  EXPECT_EQ(At(swatch.Get(), 0, 0), 0x40000000u);
  EXPECT_EQ(At(swatch.Get(), 11, 5), 0x40000000u);
  EXPECT_EQ(At(swatch.Get(), 6, 11), 0x40000000u);
}

TEST(ColourSwatch, FlatNoColourAndTheSmallestSizes) {
  raster::EnsureRasterUnits();
  const struct {
    uint32_t Color;
    bool NoColor, AllowAlpha;
    uint32_t Face;
  } cases[] = {
      {0xFF336699u, false, false, 0xFF336699u},  // opaque: flat
      {0xFF336699u, false, true, 0xFF336699u},   // opaque with the alpha switch: still flat
      {0x20336699u, false, false, 0xFF336699u},  // translucent without the switch: shown opaque
      {0xFF336699u, true, false, 0x00336699u},   // no colour: transparent face
      {0x20336699u, true, true, 0x00336699u},
  };
  for (const auto& c : cases) {
    core::TRef<raster::TImage> swatch = MakeColorSwatch(9, 7, c.Color, c.NoColor, c.AllowAlpha, nullptr);
    ASSERT_TRUE(swatch);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 9; ++x)
        EXPECT_EQ(At(swatch.Get(), x, y), IsBorder(x, y, 9, 7) ? kSwatchOutline : c.Face)
            << std::hex << c.Color << " " << std::dec << x << "," << y;
  }
  core::TRef<raster::TImage> one = MakeColorSwatch(1, 1, 0x80FF0000u, false, true, nullptr);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->Params().Size, (raster::TSize{1, 1}));
  EXPECT_EQ(At(one.Get(), 0, 0), kSwatchOutline);
  EXPECT_FALSE(MakeColorSwatch(0, 10, 0xFF000000u, false, false, nullptr));
  EXPECT_FALSE(MakeColorSwatch(10, 0, 0xFF000000u, false, false, nullptr));
  EXPECT_FALSE(MakeColorSwatch(-3, 10, 0xFF000000u, false, false, nullptr));
  EXPECT_FALSE(MakeColorSwatch(100000, 100000, 0xFF000000u, false, false, nullptr));  // refused, no assertion
}

// With an output profile other than sRGB the face shows the colour
// converted into it: Little CMS's transicc (perceptual intent) gives the
// reference. Our converter goes through a 32-point lattice with trilinear
// weights, so each channel may differ by up to 3.
TEST(ColourSwatch, ANonSrgbProfileShowsTheConvertedColour) {
  const std::string adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  std::ifstream file(adobe, std::ios::binary);
  if (!file.good()) GTEST_SKIP() << "icc-profiles-free is missing";
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  raster::EnsureRasterUnits();
  codecs::StartIccColorProfileUnit();
  core::TRef<raster::TColorProfile> profile = raster::NewColorProfile(bytes, u"adobe");
  ASSERT_TRUE(profile);
  for (uint32_t colour : {0xFFC05878u, 0x80C05878u, 0xFF10E040u, 0xFF808080u}) {
    const std::string answer = core::test_support::CommandText(
        "echo " + std::to_string((colour >> 16) & 255) + " " + std::to_string((colour >> 8) & 255) + " " +
        std::to_string(colour & 255) + " | transicc -t0 -i '*sRGB' -o '" + adobe + "' 2>&1");
    double r = -1, g = -1, b = -1;
    const size_t at = answer.rfind("R=");
    ASSERT_NE(at, std::string::npos) << answer;
    ASSERT_EQ(std::sscanf(answer.c_str() + at, "R=%lf G=%lf B=%lf", &r, &g, &b), 3) << answer;
    const uint32_t expected = 0xFF000000u | uint32_t(std::lround(r)) << 16 | uint32_t(std::lround(g)) << 8 |
                              uint32_t(std::lround(b));
    // Flat without the alpha switch; over the checkerboard with it, the
    // colour's own alpha deciding.
    core::TRef<raster::TImage> flat = MakeColorSwatch(8, 8, colour, false, false, profile.Get());
    ASSERT_TRUE(flat);
    EXPECT_TRUE(Near(At(flat.Get(), 3, 3), expected, 3))
        << std::hex << At(flat.Get(), 3, 3) << " vs " << expected;
    core::TRef<raster::TImage> checked = MakeColorSwatch(8, 8, colour, false, true, profile.Get());
    const uint32_t face = (colour >> 24) == 255
                              ? expected
                              : Over(kSwatchLight, (expected & 0xFFFFFFu) | (colour & 0xFF000000u));
    EXPECT_TRUE(Near(At(checked.Get(), 3, 3), face, 3))
        << std::hex << At(checked.Get(), 3, 3) << " vs " << face;
  }
  // The built-in sRGB converts nothing.
  core::TRef<raster::TImage> plain =
      MakeColorSwatch(4, 4, 0xFFC05878u, false, false, raster::SRGBColorProfile());
  EXPECT_EQ(At(plain.Get(), 1, 1), 0xFFC05878u);
  // The helper takes the process's output profile.
  raster::SetOutputColorProfile(profile.Get(), false);
  core::TRef<raster::TImage> viaOutput =
      MakeColorSwatch(4, 4, 0xFFC05878u, false, false, raster::CurrentColorProfile().Get());
  EXPECT_NE(At(viaOutput.Get(), 1, 1), 0xFFC05878u);
  raster::SetOutputColorProfile(nullptr, false);
}

// --- The helper on a tree ----------------------------------------------------------

class TFakeForm : public gui::TFormServices {
 public:
  TFakeForm() : gui::TFormServices(0) {}
  core::UString GetCaption() override { return {}; }
  void SetCaption(const core::UString&) override {}
  bool GetState(int32_t) override { return false; }
  void SetState(int32_t, bool) override {}
  core::TRect GetBoundsRect() override { return {}; }
  void SetBoundsRect(const core::TRect&) override {}
  bool IsForeground() override { return false; }
  uint8_t ExecuteModal(gui::TFormServices*) override { return 0; }
  void ProcessPending() override { ++Repaints; }
  bool SetOwnerForm(gui::TFormServices*) override { return true; }
  void EndModal(uint8_t) override {}
  core::TRect GetNormalBounds() override { return {}; }
  bool IsKeyDown(uint32_t) override { return false; }
  int32_t Repaints = 0;
};

// Counts event 1 of a control and what the helper's RunState was then.
class TChangeLog : public os::TEventHandler {
 public:
  TColorDlgHelper* Helper = nullptr;
  std::vector<int32_t> States;
  std::vector<void*> Params;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    if (Tag == gui::ceChanged) {
      States.push_back(Helper ? Helper->RunState : -1);
      Params.push_back(Param);
    }
    os::TEventHandler::HandleEvent(Sender, Tag, Param);
  }
};

struct THookScript {
  bool Answer = false;
  uint32_t Chosen = 0;
  std::vector<uint32_t> Previews;
  int32_t Calls = 0;
  uint32_t SeenColor = 0;
  bool SeenAlpha = false;
};
THookScript g_Script;

bool ScriptedDialog(gui::TFormServices*, uint32_t& Color, bool AllowAlpha,
                    const TColorDialogChange& OnChange) {
  ++g_Script.Calls;
  g_Script.SeenColor = Color;
  g_Script.SeenAlpha = AllowAlpha;
  if (OnChange)
    for (uint32_t c : g_Script.Previews) OnChange(c);
  if (g_Script.Answer) Color = g_Script.Chosen;
  return g_Script.Answer;
}

class ColourButton : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(200, 100);
    Button = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    Button->SetBoundsRect({10, 10, 50, 40});
    g_Script = {};
  }
  void TearDown() override {
    SetColorDialogHook(nullptr);
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  gui::TFrameControl* Button = nullptr;
  core::TRef<TFakeForm> Form = core::New<TFakeForm>();
};

TEST_F(ColourButton, FitsItsOwnerAndFollowsItsSize) {
  TColorDlgHelper* helper = GetColorDlgHelper(Button);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(GetColorDlgHelper(Button), helper);
  EXPECT_EQ(helper->Owner, Button);
  EXPECT_EQ(helper->GetBoundsRect(), (core::TRect{5, 5, 35, 25}));  // 10 pixels less, centred
  ASSERT_TRUE(helper->Swatch);
  EXPECT_EQ(helper->Swatch->Params().Size, (raster::TSize{30, 20}));
  EXPECT_FALSE(helper->ContainsPoint(10, 10));  // clicks reach the button
  Button->SetSize(61, 15);
  EXPECT_EQ(helper->GetBoundsRect(), (core::TRect{5, 5, 56, 10}));
  EXPECT_EQ(helper->Swatch->Params().Size, (raster::TSize{51, 5}));
  Button->SetSize(8, 30);  // narrower than the margin: no swatch
  EXPECT_EQ(helper->Width, 0);
  EXPECT_FALSE(helper->Swatch);
  EXPECT_EQ(GetColorDlgHelper(nullptr), nullptr);
}

TEST_F(ColourButton, AlphaSwitchAndMixedState) {
  TColorDlgHelper* helper = GetColorDlgHelper(Button);
  EXPECT_EQ(helper->DefaultColor, 0xFFFFFFFFu);
  helper->SetColor(0x40102030u);
  EXPECT_EQ(helper->Color, 0xFF102030u);  // without the switch the alpha is 255
  EXPECT_EQ(helper->GetColor(), 0xFF102030u);
  EXPECT_EQ(At(helper->Swatch.Get(), 10, 10), 0xFF102030u);
  helper->AllowAlpha = 1;
  helper->SetColor(0x40102030u);
  EXPECT_EQ(helper->GetColor(), 0x40102030u);
  EXPECT_NE(At(helper->Swatch.Get(), 10, 10) >> 24, 0x40u);  // checkerboard, opaque
  helper->SetMixed(true);
  EXPECT_EQ(helper->GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(At(helper->Swatch.Get(), 10, 10) >> 24, 0u);  // only the outline shows
  EXPECT_EQ(At(helper->Swatch.Get(), 0, 10), kSwatchOutline);
  helper->SetColor(0xFF00FF00u);
  EXPECT_EQ(helper->Mixed, 0);
  EXPECT_EQ(At(helper->Swatch.Get(), 10, 10), 0xFF00FF00u);
}

TEST_F(ColourButton, AClickWithTheDefaultHookChangesNothing) {
  TColorDlgHelper* helper = GetColorDlgHelper(Button);
  helper->SetColor(0xFF123456u);
  core::TRef<TChangeLog> log = core::New<TChangeLog>();
  log->Helper = helper;
  Button->GetEvents()->Add(gui::ceChanged, log.Get());
  helper->GetEvents()->Add(gui::ceChanged, log.Get());
  Button->DoEvent(gui::ceClick, nullptr);  // no host form: nothing at all
  helper->GetHostForm = [this] { return Form.Get(); };
  helper->LivePreview = 1;
  Button->DoEvent(gui::ceClick, nullptr);
  EXPECT_EQ(helper->GetColor(), 0xFF123456u);
  EXPECT_EQ(helper->RunState, 0);
  EXPECT_EQ(helper->HostForm, nullptr);
  // Cancel with live preview restores and fires, so two events (owner, helper) at state 3.
  EXPECT_EQ(log->States, (std::vector<int32_t>{3, 3}));
  helper->LivePreview = 0;
  log->States.clear();
  Button->DoEvent(gui::ceClick, nullptr);
  EXPECT_TRUE(log->States.empty());
  EXPECT_EQ(helper->GetColor(), 0xFF123456u);
  EXPECT_FALSE(ExecuteColorDialog(nullptr, helper->Color, false, {}));
}

TEST_F(ColourButton, TheHookAcceptsPreviewsAndCancels) {
  SetColorDialogHook(ScriptedDialog);
  TColorDlgHelper* helper = GetColorDlgHelper(Button);
  helper->GetHostForm = [this] { return Form.Get(); };
  helper->SetColor(0xFF010203u);
  core::TRef<TChangeLog> owner = core::New<TChangeLog>(), own = core::New<TChangeLog>();
  owner->Helper = own->Helper = helper;
  Button->GetEvents()->Add(gui::ceChanged, owner.Get());
  helper->GetEvents()->Add(gui::ceChanged, own.Get());
  // Accepted: state 2, the owner's event carries the helper.
  g_Script.Answer = true;
  g_Script.Chosen = 0x80AABBCCu;
  Button->DoEvent(gui::ceClick, nullptr);
  EXPECT_EQ(g_Script.Calls, 1);
  EXPECT_EQ(g_Script.SeenColor, 0xFF010203u);
  EXPECT_FALSE(g_Script.SeenAlpha);
  EXPECT_EQ(helper->GetColor(), 0xFFAABBCCu);  // made opaque without the alpha switch
  EXPECT_EQ(owner->States, (std::vector<int32_t>{2}));
  EXPECT_EQ(owner->Params, (std::vector<void*>{helper}));
  EXPECT_EQ(own->States, (std::vector<int32_t>{2}));
  // A mixed helper opens with the default colour; live previews reach the
  // helper only, and a cancel restores colour and mixed state.
  owner->States.clear();
  own->States.clear();
  helper->SetMixed(true);
  helper->LivePreview = 1;
  g_Script = {};
  g_Script.Previews = {0xFF111111u, 0xFF222222u};
  Button->DoEvent(gui::ceClick, nullptr);
  EXPECT_EQ(g_Script.SeenColor, 0xFFFFFFFFu);
  EXPECT_EQ(own->States, (std::vector<int32_t>{1, 1, 3}));
  EXPECT_EQ(Form->Repaints, 2);  // each preview repainted the host form at once
  EXPECT_EQ(owner->States, (std::vector<int32_t>{3}));
  EXPECT_EQ(helper->Mixed, 1);
  EXPECT_EQ(helper->GetColor(), 0xFFFFFFFFu);
  EXPECT_EQ(helper->RunState, 0);
}

// The helper paints its swatch over the button's face, leaving the margin;
// the outline darkens what lies below it.
TEST(ColourButtonPaint, TheSwatchCoversTheFaceInsideTheMargin) {
  raster::EnsureRasterUnits();
  gui::THandlerScope scope;
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>();
  core::TRef<gui::TDrawFrame> frame = device->CreateRootFrame();
  auto* root = core::Create<gui::TFrameControl>(frame.Get());
  frame.Detach();
  root->SetSize(60, 50);
  auto* button = core::Create<gui::fixture::TColorControl>(root->CreateChildFrame(), 0xFF20A040u);
  button->SetBoundsRect({10, 10, 50, 40});
  TColorDlgHelper* helper = GetColorDlgHelper(button);
  helper->SetColor(0xFFC00000u);
  gui::fixture::TPaintingCanvas canvas(60, 50);
  canvas.Drawer->FillRect({0, 0, 60, 50}, 0xFF000000u);
  gui::fixture::ExposeAndPaint(root->Frame, device.Get(), &canvas, 60, 50);
  auto pixel = [&](int32_t X, int32_t Y) {
    const raster::TFColor c = canvas.Drawer->DIB()->ScanLines24(Y)[X];
    return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  };
  // The face (the drawer's blending of an opaque picture may be one step off).
  EXPECT_TRUE(Near(pixel(30, 25), 0xC00000u, 1)) << std::hex << pixel(30, 25);
  EXPECT_EQ(pixel(12, 12), 0x20A040u);  // the button's margin
  // The outline (black at alpha 64) over the button's colour at the swatch's corner.
  EXPECT_TRUE(Near(pixel(15, 15) | 0xFF000000u, Over(0xFF20A040u, kSwatchOutline), 1))
      << std::hex << pixel(15, 15);
  EXPECT_GE(canvas.BitmapDraws, 1);
  core::Free(root);
  gui::ReleaseSharedControlStyles();
}

// Hostile swatches: sides of 0 and 40000 (past the bitmap rules' cap: no
// image), a long thin strip, and profiles cut short or garbled, which give
// no profile or one the swatch survives.
TEST(ColourSwatch, HugeSizesAndBrokenProfiles) {
  raster::EnsureRasterUnits();
  codecs::StartIccColorProfileUnit();
  EXPECT_FALSE(MakeColorSwatch(0, 0, 0xFF102030u, false, false, nullptr));
  EXPECT_FALSE(MakeColorSwatch(40000, 40000, 0xFF102030u, false, true, nullptr));
  EXPECT_FALSE(MakeColorSwatch(-5, 40000, 0xFF102030u, false, true, nullptr));
  core::TRef<raster::TImage> strip = MakeColorSwatch(40000, 1, 0xFF102030u, false, false, nullptr);
  ASSERT_TRUE(strip);
  EXPECT_EQ(At(strip.Get(), 20000, 0), kSwatchOutline);
  const std::string adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  std::ifstream file(adobe, std::ios::binary);
  if (!file.good()) GTEST_SKIP() << "icc-profiles-free is missing";
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GT(bytes.size(), 200u);
  std::vector<std::vector<uint8_t>> broken;
  for (size_t n : {size_t(0), size_t(4), size_t(128), size_t(132), bytes.size() / 2, bytes.size() - 1})
    broken.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
  std::vector<uint8_t> garbled = bytes;
  for (size_t i = 128; i < garbled.size(); i += 7) garbled[i] ^= 0x5A;
  broken.push_back(garbled);
  std::vector<uint8_t> manyTags = bytes;
  manyTags[128] = manyTags[129] = 0xFF;  // a tag count in the billions
  broken.push_back(manyTags);
  for (size_t i = 0; i < broken.size(); ++i) {
    SCOPED_TRACE(i);
    core::TRef<raster::TColorProfile> profile = raster::NewColorProfile(broken[i], u"broken");
    core::TRef<raster::TImage> swatch = MakeColorSwatch(8, 8, 0xFFC05878u, false, false, profile.Get());
    ASSERT_TRUE(swatch);
    EXPECT_EQ(At(swatch.Get(), 0, 0), kSwatchOutline);
    EXPECT_EQ(At(swatch.Get(), 3, 3) >> 24, 255u);
    if (!profile) {
      EXPECT_EQ(At(swatch.Get(), 3, 3), 0xFFC05878u);
    }
  }
}

}  // namespace
}  // namespace lists
