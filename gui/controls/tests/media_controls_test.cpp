// The media button, slider and panel on a control tree without a window,
// painted into a memory drawer: times and slider positions of the panel,
// the slider's clamping, its sub-pixel steps and what it signals, the press
// on the thumb, the built-in thumb at four display scales, and the skin
// pictures and a painted button against ImageMagick's reading of the files.
#include "gui/controls/media_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/raster/bitmap.h"
#include "gui/controls/media_panel.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/control_fixture.h"
#include "tests/support/test_paths.h"

namespace controls::media_tests {
namespace {

using gui::fixture::TPaintingCanvas;
using gui::fixture::TTextDevice;

constexpr int32_t kWidth = 320, kHeight = 60;

class TRecorder : public os::TEventHandler {
 public:
  std::vector<std::pair<core::TRefObject*, int32_t>> Seen;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void*) override { Seen.push_back({Sender, Tag}); }
  int Count(core::TRefObject* Sender, int32_t Tag) const {
    int n = 0;
    for (const auto& s : Seen) n += s.first == Sender && s.second == Tag;
    return n;
  }
};

class MediaTree {
 public:
  explicit MediaTree(float PixelsPerInch = 96) : Device(core::New<TTextDevice>(PixelsPerInch)) {
    // The style set is made once for the process at the first device's density.
    gui::ReleaseSharedControlStyles();
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(kWidth, kHeight);
    Recorder = core::New<TRecorder>();
  }
  ~MediaTree() {
    {
      gui::THandlerScope scope;
      core::Free(Root);
    }
    Recorder.Reset();
    gui::ReleaseSharedControlStyles();
  }
  void Listen(gui::TFrameControl* Control) {
    Control->GetEvents()->AddCodes({gui::ceChanged, gui::ceClick}, Recorder.Get());
  }
  void Paint() {
    Canvas.Drawer->FillRect({0, 0, kWidth, kHeight}, 0xFF000000);
    Root->Invalidate();
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &Canvas, kWidth, kHeight);
  }
  uint32_t Pixel(int32_t X, int32_t Y) const {
    const raster::TFColor c = Canvas.Drawer->DIB()->ScanLines24(Y)[X];
    return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  }
  core::TRef<TTextDevice> Device;
  gui::TFrameControl* Root = nullptr;
  core::TRef<TRecorder> Recorder;
  TPaintingCanvas Canvas{kWidth, kHeight};
};

core::TRef<gui::TMouseEx> MouseAt(int32_t Kind, int32_t X, int32_t Y, bool Captured) {
  core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
  m->Kind = Kind;
  m->Button = Kind == gui::maMove ? gui::mbNone : gui::mbLeft;
  m->Shift = Kind == gui::maUp ? 0 : 0x10;
  m->Pos = {X, Y};
  m->Captured = Captured ? 1 : 0;
  m->CaptureButton = Captured ? gui::mbLeft : 0;
  return m;
}

std::string Utf8(const core::UString& Text) { return std::string(Text.begin(), Text.end()); }

TEST(MediaPanel, ShowsTimesAndPutsTheSlider) {
  MediaTree tree;
  TFrameMediaPanel* panel = CreateMediaPanel(tree.Root, u"Play", mbkSmall);
  panel->SetBoundsRect({0, 0, kWidth, 30});
  tree.Listen(panel);
  EXPECT_EQ(panel->GetName(), u"Play");
  EXPECT_EQ(Utf8(panel->PositionText->Text), "00:00.000");
  EXPECT_EQ(Utf8(panel->LengthText->Text), "00:00");

  panel->SetTime(61500, 125000);
  EXPECT_EQ(Utf8(panel->PositionText->Text), "01:01.500");
  EXPECT_EQ(Utf8(panel->LengthText->Text), "02:05");
  EXPECT_FLOAT_EQ(panel->Slider->Position, 0.492f);
  EXPECT_EQ(panel->Position, 61500);  // the slider's own change did not move the time
  EXPECT_EQ(tree.Recorder->Count(panel, gui::ceChanged), 1);
  panel->SetShortTime(true);
  EXPECT_EQ(Utf8(panel->PositionText->Text), "01:01");
  EXPECT_EQ(Utf8(panel->LengthText->Text), "02:05");

  struct {
    int64_t Position, Length;
    const char *Shown, *Whole;
    float Slider;
  } cases[] = {
      {5000, 0, "00:05", "00:00", 0},     // no length: the slider at 0
      {-300, 1000, "00:00", "00:01", 0},  // clamped
      {3000, 1000, "00:03", "00:01", 1},  // past the end
      {6000000, 7200000, "100:00", "120:00", float(6000000.0 / 7200000.0)},
  };
  for (const auto& c : cases) {
    panel->SetTime(c.Position, c.Length);
    EXPECT_EQ(Utf8(panel->PositionText->Text), c.Shown);
    EXPECT_EQ(Utf8(panel->LengthText->Text), c.Whole);
    EXPECT_FLOAT_EQ(panel->Slider->Position, c.Slider);
    EXPECT_EQ(panel->Position, c.Position);
  }
  EXPECT_EQ(Utf8(TFrameMediaPanel::FormatTime(59999, false)), "00:59.999");
}

TEST(MediaPanel, LaysOutInOneRowAndFollowsTheSlider) {
  MediaTree tree;
  TFrameMediaPanel* panel = CreateMediaPanel(tree.Root, u"Play", mbkSmall);
  panel->SetBoundsRect({0, 0, kWidth, 30});
  panel->SetTime(0, 125000);
  TFrameMediaButton *first = panel->FirstButton, *second = panel->SecondButton;
  EXPECT_EQ(first->Glyph, mgStop);
  EXPECT_EQ(second->Glyph, mgPlay);
  EXPECT_EQ(first->GetBoundsRect(), (core::TRect{6, 7, 25, 24}));  // (30 - 17 + 1) div 2
  EXPECT_EQ(second->GetBoundsRect(), (core::TRect{28, 7, 47, 24}));
  const core::TRect pos = panel->PositionText->GetBoundsRect(), len = panel->LengthText->GetBoundsRect();
  // The slider's bounds answer its preferred width; its laid-out one is Width.
  const int32_t sliderLeft = panel->Slider->GetPosition().X;
  const core::TRect slider{sliderLeft, 0, sliderLeft + panel->Slider->Width, 0};
  EXPECT_EQ(pos.Left, 53);
  EXPECT_EQ(len.Right, kWidth - 6);
  EXPECT_EQ(slider.Left, pos.Right + 6);
  EXPECT_EQ(slider.Right, len.Left - 6);
  EXPECT_GT(pos.Right - pos.Left, 20);  // the fonts measured a text

  // Dragging the thumb sets the time to the nearest millisecond.
  TFrameMediaTracker* s = panel->Slider;
  const int32_t tw = s->ThumbWidth(), travel = s->Width - tw;
  s->MouseEvent(MouseAt(gui::maDown, tw / 2, 5, false).Get());
  s->MouseEvent(MouseAt(gui::maMove, tw / 2 + travel / 2, 5, true).Get());
  EXPECT_EQ(panel->Position, std::llround(125000.0 * double(s->Position)));
  EXPECT_NEAR(double(panel->Position), 125000.0 * (travel / 2) / travel, 1);
  s->MouseEvent(MouseAt(gui::maUp, s->Width + 50, 5, true).Get());
  EXPECT_EQ(panel->Position, 125000);
  EXPECT_EQ(Utf8(panel->PositionText->Text), "02:05.000");

  // Too narrow a panel is widened to what its parts need.
  panel->SetSize(10, 5);
  EXPECT_GE(panel->Width, 6 + 19 + 22 + 6 + (pos.Right - pos.Left) + tw + (len.Right - len.Left) + 6 + 12);
  EXPECT_EQ(panel->Height, 17);
}

TEST(MediaPanel, TimeLinkRewinds) {
  MediaTree tree;
  TFrameMediaPanel* panel = CreateMediaPanel(tree.Root, u"Play", mbkLarge);
  panel->SetBoundsRect({0, 0, kWidth, 30});
  panel->SetTime(40000, 100000);
  panel->SetTimeLink(true);
  gui::TFramePanel* text = panel->PositionText;
  text->MouseEvent(MouseAt(gui::maMove, 2, 2, false).Get());
  EXPECT_TRUE(text->OwnFontSet);
  EXPECT_TRUE(text->OwnFont.Style & text::fsUnderline);
  text->MouseEvent(MouseAt(gui::maDown, 2, 2, false).Get());
  EXPECT_EQ(panel->Position, 0);
  EXPECT_FLOAT_EQ(panel->Slider->Position, 0);
  text->MouseLeave();
  EXPECT_FALSE(text->OwnFont.Style & text::fsUnderline);
}

// The slider: a travel of 100 pixels (a 110-pixel slider, a 10-pixel thumb).
class MediaTracker : public ::testing::Test {
 protected:
  void SetUp() override {
    Slider = CreateMediaTracker(Tree.Root, 1, 1);
    Slider->SetBoundsRect({0, 0, 110, 16});
    ASSERT_EQ(Slider->ThumbWidth(), 10);
    Tree.Listen(Slider);
  }
  int Changes() const { return Tree.Recorder->Count(Slider, gui::ceChanged); }
  MediaTree Tree;
  TFrameMediaTracker* Slider = nullptr;
};

TEST_F(MediaTracker, ClampsIgnoresTinyChangesAndSignalsOnlyAMovedThumb) {
  struct {
    double Set;
    bool Moved;
    float Stored;
    int Signals;
  } steps[] = {
      {1.5, true, 1, 1},             // clamped to 1
      {-1, true, 0, 1},              // clamped to 0
      {0.5, true, 0.5f, 1},          // thumb at 50
      {0.5 + 5e-8, false, 0.5f, 0},  // below 1e-7: not even stored
      {0.504, false, 0.504f, 0},     // stored, but the thumb stays at 50
      {0.506, true, 0.506f, 1},      // now at 51
      {std::nan(""), true, 0, 1},    // NaN counts as 0
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Set);
    Tree.Paint();  // clears every mark
    const int before = Changes();
    EXPECT_EQ(Slider->SetPosition(s.Set), s.Moved);
    EXPECT_FLOAT_EQ(Slider->Position, s.Stored);
    EXPECT_EQ(Changes() - before, s.Signals);
    EXPECT_EQ(bool(Slider->Frame->Flags & gui::TDrawFrame::ffInvalid), s.Moved);
  }
  // A notified set tells the owner even when the thumb did not move.
  Slider->SetPosition(0.5);
  const int before = Changes();
  EXPECT_FALSE(Slider->SetPositionEx(0.502, true));
  EXPECT_EQ(Changes() - before, 1);
  EXPECT_FALSE(Slider->Dragging);
}

TEST_F(MediaTracker, SubPixelResolution) {
  Slider->SetResolution(-3);
  EXPECT_EQ(Slider->Resolution, 0);
  Slider->SetResolution(4);
  Slider->SetPosition(0.5);
  EXPECT_EQ(Slider->ThumbOffset(), 200);
  const int before = Changes();
  EXPECT_TRUE(Slider->SetPosition(0.5025));  // a quarter pixel
  EXPECT_EQ(Slider->ThumbOffset(), 201);
  EXPECT_FALSE(Slider->SetPosition(0.5035));  // not a further quarter
  EXPECT_EQ(Changes() - before, 1);
}

TEST_F(MediaTracker, PressOnTheThumbCentreSignalsOnce) {
  Slider->SetPosition(0.25);  // thumb at 25, centre at 30
  const int before = Changes();
  Slider->MouseEvent(MouseAt(gui::maDown, 30, 8, false).Get());
  EXPECT_TRUE(Slider->Dragging);
  EXPECT_FLOAT_EQ(Slider->Position, 0.25f);
  EXPECT_EQ(Changes() - before, 1);
  // A drag signals each move of the thumb; the release once more.
  Slider->MouseEvent(MouseAt(gui::maMove, 55, 8, true).Get());
  EXPECT_FLOAT_EQ(Slider->Position, 0.5f);
  EXPECT_EQ(Changes() - before, 2);
  Slider->MouseEvent(MouseAt(gui::maUp, 55, 8, true).Get());
  EXPECT_FALSE(Slider->Dragging);
  EXPECT_EQ(Changes() - before, 3);
  // A move without the button held does nothing.
  Slider->MouseEvent(MouseAt(gui::maMove, 90, 8, false).Get());
  EXPECT_FLOAT_EQ(Slider->Position, 0.5f);
  // A press elsewhere moves the thumb there: one signal, not two.
  Slider->MouseEvent(MouseAt(gui::maDown, 105, 8, false).Get());
  EXPECT_FLOAT_EQ(Slider->Position, 1);
  EXPECT_EQ(Changes() - before, 4);
  // Disabled while dragging: the drag ends, and the owner hears of it.
  Slider->SetEnabled(false);
  EXPECT_FALSE(Slider->Dragging);
  EXPECT_EQ(Changes() - before, 5);
  Slider->MouseEvent(MouseAt(gui::maDown, 30, 8, false).Get());
  EXPECT_FALSE(Slider->Dragging);
}

TEST_F(MediaTracker, SizesAndTrack) {
  EXPECT_EQ(Slider->GetWidth(), 10);
  EXPECT_EQ(Slider->GetHeight(), 16);
  Slider->SetSize(3, 2);
  EXPECT_EQ(Slider->Width, 10);
  EXPECT_EQ(Slider->Height, 16);
  Slider->SetSize(110, 16);
  EXPECT_EQ(Slider->TrackRect(), (core::TRect{1, 5, 109, 11}));
  Slider->InsetTrack = 1;
  EXPECT_EQ(Slider->TrackRect(), (core::TRect{4, 5, 106, 11}));
  // Painted: the track under the thumb's travel and the thumb at its offset.
  Slider->InsetTrack = 0;
  Slider->SetPosition(1);
  Tree.Paint();
  EXPECT_NE(Tree.Pixel(50, 8), 0u);   // the track
  EXPECT_EQ(Tree.Pixel(50, 1), 0u);   // above it
  EXPECT_NE(Tree.Pixel(105, 1), 0u);  // the thumb at the right end
  EXPECT_EQ(Tree.Pixel(5, 1), 0u);
}

// Which picture the slider's thumb is at display scales 1, 1.25, 1.49 and 1.5.
TEST(MediaThumb, ChosenByScale) {
  struct {
    float Dpi;
    int32_t Skin, W, H;
  } cases[] = {
      {96, msThumb100, 10, 16},
      {120, msThumb125, 12, 20},
      {96 * 1.49f, msThumb125, 14, 23},  // 12 x 149 div 125, 20 x 149 div 125: stretched
      {144, msThumb150, 14, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dpi);
    MediaTree tree(c.Dpi);
    TFrameMediaTracker* slider = CreateMediaTracker(tree.Root, 1, 1);
    const TThumbChoice choice = ChooseMediaThumb(tree.Root->GetControlStyles()->ScaleFactorX, 1, 1);
    EXPECT_EQ(choice.Skin, c.Skin);
    EXPECT_EQ(slider->ThumbWidth(), c.W);
    EXPECT_EQ(slider->ThumbHeight(), c.H);
    // Unstretched, the thumb is the built-in picture itself.
    EXPECT_EQ(slider->Thumb.Get() == MediaSkinImage(c.Skin), !choice.Stretch);
  }
  // The factors stretch any picture.
  const TThumbChoice wide = ChooseMediaThumb(1, 2, 1);
  EXPECT_TRUE(wide.Stretch);
  EXPECT_EQ(wide.Size, (core::TPoint{20, 16}));
}

TEST(MediaButton, PressReleaseClickAndSizes) {
  MediaTree tree;
  TFrameMediaButton* button = CreateMediaButton(tree.Root, mbkLarge);
  tree.Listen(button);
  button->SetBoundsRect({0, 0, 100, 100});
  EXPECT_EQ(button->Width, 22);
  EXPECT_EQ(button->Height, 20);
  button->MouseEvent(MouseAt(gui::maDown, 5, 5, false).Get());
  EXPECT_TRUE(button->Pressed);
  button->MouseEvent(MouseAt(gui::maMove, 50, 5, true).Get());  // out, still held
  EXPECT_FALSE(button->Pressed);
  button->MouseEvent(MouseAt(gui::maMove, 6, 5, true).Get());  // back in
  EXPECT_TRUE(button->Pressed);
  button->MouseEvent(MouseAt(gui::maUp, 6, 5, true).Get());
  EXPECT_FALSE(button->Pressed);
  EXPECT_EQ(tree.Recorder->Count(button, gui::ceClick), 1);
  // Released outside: no click.
  button->MouseEvent(MouseAt(gui::maDown, 5, 5, false).Get());
  button->MouseEvent(MouseAt(gui::maMove, 50, 5, true).Get());
  button->MouseEvent(MouseAt(gui::maUp, 50, 5, true).Get());
  EXPECT_EQ(tree.Recorder->Count(button, gui::ceClick), 1);
  // Disabling clears the press.
  button->MouseEvent(MouseAt(gui::maDown, 5, 5, false).Get());
  button->SetEnabled(false);
  EXPECT_FALSE(button->Pressed);
}

TEST(MediaButton, StretchedAtOtherScales) {
  MediaTree tree(144);
  TFrameMediaButton* small = CreateMediaButton(tree.Root, mbkSmall);
  EXPECT_EQ(small->CellCount, 6);
  EXPECT_EQ(small->Width, 28);   // 19 x 1.5 = 28.5, to even
  EXPECT_EQ(small->Height, 26);  // 17 x 1.5 = 25.5, to even
  EXPECT_TRUE(small->OwnsStrip);
}

// The skin's pixels as ImageMagick reads the committed files ("R, G, B, A"
// bytes), and as our decoder gives them.
std::vector<uint8_t> MagickRgba(const std::string& File, const std::string& Options = "") {
  return core::test_support::RunCommand("convert " + File + Options + " -depth 8 rgba:-").Output;
}

std::string SkinFile(const char* Name) {
  return test_support::SourceDir() + "/gui/controls/resources/" + Name;
}

TEST(MediaSkin, DecodedAsImageMagickReadsTheFiles) {
  const char* files[] = {"media_strip_small.bmp", "media_strip_large.bmp", "media_thumb_100.bmp",
                         "media_thumb_125.bmp", "media_thumb_150.bmp"};
  const int32_t sizes[][2] = {{114, 17}, {308, 20}, {10, 16}, {12, 20}, {14, 24}};
  for (int32_t i = 0; i < MediaSkinCount; ++i) {
    SCOPED_TRACE(files[i]);
    raster::TImage* image = MediaSkinImage(i);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Params().Size.Width, sizes[i][0]);
    ASSERT_EQ(image->Params().Size.Height, sizes[i][1]);
    const std::vector<uint8_t> want = MagickRgba(SkinFile(files[i]));
    ASSERT_EQ(want.size(), size_t(sizes[i][0] * sizes[i][1] * 4));
    raster::TDirectBitmap* bitmap = image->GetDirectBitmap();
    int visible = 0, translucent = 0;
    for (int32_t y = 0; y < sizes[i][1]; ++y)
      for (int32_t x = 0; x < sizes[i][0]; ++x) {
        const uint8_t* got = bitmap->Lines8(y) + x * 4;  // B, G, R, A
        const uint8_t* w = &want[size_t((y * sizes[i][0] + x) * 4)];
        ASSERT_EQ(got[3], w[3]) << x << "," << y;
        if (w[3] == 0) continue;
        ++visible;
        translucent += w[3] < 255;
        ASSERT_EQ(got[2], w[0]) << x << "," << y;
        ASSERT_EQ(got[1], w[1]) << x << "," << y;
        ASSERT_EQ(got[0], w[2]) << x << "," << y;
      }
    EXPECT_GT(visible, sizes[i][0] * sizes[i][1] / 4);
    EXPECT_GT(translucent, 0);  // smooth edges
  }
  EXPECT_EQ(MediaSkinImage(-1), nullptr);
  EXPECT_EQ(MediaSkinImage(MediaSkinCount), nullptr);
}

// The committed pictures are what their script draws now.
TEST(MediaSkin, TheFilesAreWhatTheirScriptDraws) {
  const std::string folder = test_support::SourceDir() + "/gui/controls/resources";
  const std::string out = ::testing::TempDir() + "media_skin";
  ASSERT_TRUE(core::test_support::RunCommand("mkdir -p " + out + " && python3 " + folder +
                                             "/make_media_skin.py " + out)
                  .Ok);
  for (const char* name : {"media_strip_small.bmp", "media_strip_large.bmp", "media_thumb_100.bmp",
                           "media_thumb_125.bmp", "media_thumb_150.bmp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> committed = core::test_support::ReadFileBytes(folder + "/" + name);
    EXPECT_FALSE(committed.empty());
    EXPECT_EQ(core::test_support::ReadFileBytes(out + "/" + name), committed);
  }
}

// A glyph index past the strip shows the last cell, over the normal
// background; disabled, the glyph is drawn at half its alpha. ImageMagick
// lays the same cells over black.
TEST(MediaButton, PaintsItsCellsAsImageMagickComposesThem) {
  MediaTree tree;
  TFrameMediaButton* button = CreateMediaButton(tree.Root, mbkLarge);
  button->SetPosition(0, 0);
  const std::string strip = SkinFile("media_strip_large.bmp");
  struct {
    int32_t Glyph;
    bool Enabled;
    std::string Magick;
  } cases[] = {
      {99, true,
       " \\( " + strip + " -crop 22x20+0+0 +repage \\) -composite \\( " + strip +
           " -crop 22x20+286+0 +repage \\) -composite"},
      {mgRecord, false,
       " \\( " + strip + " -crop 22x20+0+0 +repage \\) -composite \\( " + strip +
           " -crop 22x20+110+0 +repage -channel A -fx 'floor(a*255/2)/255' \\) -composite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Glyph);
    button->SetGlyph(c.Glyph);
    button->SetEnabled(c.Enabled);
    tree.Paint();
    const std::vector<uint8_t> want =
        core::test_support::RunCommand("convert -size 22x20 xc:black" + c.Magick + " -depth 8 rgb:-").Output;
    ASSERT_EQ(want.size(), size_t(22 * 20 * 3));
    int differing = 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 22; ++x) {
        const uint32_t got = tree.Pixel(x, y);
        const uint8_t* w = &want[size_t((y * 22 + x) * 3)];
        for (int ch = 0; ch < 3; ++ch)
          differing += std::abs(int((got >> (16 - 8 * ch)) & 0xFF) - int(w[ch])) > 2;
      }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace controls::media_tests
