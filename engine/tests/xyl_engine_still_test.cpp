// The engine's answer how long the picture stays as it is: a table of slides
// (a photo, a photo that appears later, a pan and zoom, a video, an
// animated picture, a transition, a still and a moving text) with the show
// time each is still until; a mouse-over that makes a still picture due
// again; and a host that sleeps while the picture is still and still draws
// the first frame of the following transition within one frame period.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "engine/tests/engine_rig.h"
#include "engine/tests/engine_test_support.h"
#include "engine/xyl_engine.h"
#include "render3d/draw_screen.h"
#include "scene/image_object.h"
#include "scene/root_item.h"
#include "scene/tests/scene_render_support.h"
#include "text/win_vectorizer.h"

namespace engine {
namespace {

using test_support::FakeClock;
using test_support::ShowDocument;
using test_support::TEngineRig;

const std::string kStillNoPause = "opt_pausewheninactive=0";
constexpr double kStillPeriod = 1000.0 / 60;

class EngineStill : public scene::test_support::TRenderFixture {
 protected:
  void SetUp() override {
    scene::test_support::TRenderFixture::SetUp();
    text::InstallWinVectorizer();  // the texts' outlines, as the programs have them
  }
};

// Presents are not paced in real time: the show runs on the fake clock.
struct TStillUnpaced {
  TStillUnpaced() { render3d::SetScreenSleep([](uint32_t) {}); }
  ~TStillUnpaced() { render3d::SetScreenSleep(nullptr); }
  TStillUnpaced(const TStillUnpaced&) = delete;
  TStillUnpaced& operator=(const TStillUnpaced&) = delete;
};

struct TStillPictures {
  core::test_support::TTempFolder Dir;
  std::string Photo = Dir.Path() + "/photo.png";
  std::string Clip = Dir.Path() + "/clip.mp4";
  bool Made() {
    test_support::CommandOutput("convert -size 320x240 gradient:red-blue '" + Photo + "' 2>&1");
    test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=160x120:r=25:d=20 "
                                "-c:v libx264 -pix_fmt yuv420p -g 25 '" + Clip + "' 2>&1");
    return std::ifstream(Photo).good() && std::ifstream(Clip).good();
  }
};

// Two slides of 10 s; the second comes in with a dissolve of 2 s when
// Transition, else with a cut.
core::TRef<ini::TIniFile> StillTwoSlides(const std::string& Objects, bool Transition = false) {
  std::vector<std::string> Main = {"opt_repeat=repeat", kStillNoPause};
  std::vector<std::string> Slides;
  if (Transition) {
    Main.push_back("object TheEffect:AnEffect\n  time=2000\n  object dissolve:dissolve\n    key=checked\n"
                   "    checked=1\n  end\nend");
    const std::string Ref = "object TheEffect:AnEffect\n  ref=default\nend\n";
    Slides = {Ref, Ref};
  }
  return ShowDocument({10000, 10000}, Main, Slides, {Objects, Objects});
}

// Plays Document from Start until the engine has drawn a ready picture (or
// any picture: a video's frames come in real time, not on the fake clock).
bool StillPlayFrom(TEngineRig& Rig, ini::TIniFile* Document, double Start, bool Ready = true) {
  FakeClock = 0;
  Rig.Open(Document, Start);
  Rig.Engine->SetPause(false);
  return core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Engine->Active() && Rig.Engine->MusicPlayer()->ClockRunning() && (!Ready || Rig.Engine->IsReady(true));
  });
}

TEST_F(EngineStill, HowLongEachKindOfSlideStaysAsItIs) {
  TStillPictures Pictures;
  ASSERT_TRUE(Pictures.Made()) << "ImageMagick or ffmpeg could not make the pictures";
  const std::string Photo = "object P:Image\nImageName=" + Pictures.Photo + "\n";
  const std::string Zoom = "object KeyPoint1:KeyPoint\nTime=0\nZoom=100\nend\n"
                           "object KeyPoint2:KeyPoint\nTime=6000\nZoom=150\nend\n";
  const std::string Same = "object KeyPoint1:KeyPoint\nTime=0\nZoom=120\nend\n"
                           "object KeyPoint2:KeyPoint\nTime=6000\nZoom=120\nend\n";
  const std::string Moves = "object KeyPoint1:KeyPoint\nTime=0\nPosition=0,0\nend\n"
                            "object KeyPoint2:KeyPoint\nTime=9000\nPosition=30,20\nend\n";
  struct TCase {
    std::string Name;
    core::TRef<ini::TIniFile> Document;
    double Start;  // ms
    double Until;  // the show time it is still until; NaN: not still
    bool Video = false;
  };
  const double No = NAN;
  const std::vector<TCase> Cases = {
      {"a photo", StillTwoSlides(Photo + "end\n"), 2000, 10000},
      {"a photo, two keyframes alike", StillTwoSlides(Photo + Same + "end\n"), 2000, 10000},
      {"a photo before its transition", StillTwoSlides(Photo + "end\n", true), 2000, 10000},
      {"a photo that appears at 5 s", StillTwoSlides(Photo + "DeltaTime1=5000\nend\n"), 2000, 5000},
      {"a pan and zoom", StillTwoSlides(Photo + Zoom + "end\n"), 2000, No},
      {"a video",
       ShowDocument({300000, 300000}, {kStillNoPause}, {},
                    {"object V:Video\nFileName=" + Pictures.Clip + "\nDuration=20000\nend\n"}),
       0, No, true},
      {"an animated picture", StillTwoSlides(Photo + "AnimEnable=1\nAnimColumns=2\nAnimCount=2\nend\n"), 2000, No},
      {"a transition", StillTwoSlides(Photo + "end\n", true), 10500, No},
      {"a still text", StillTwoSlides("object T:Text\nText=\"Hello\"\nend\n"), 2000, 10000},
      {"a moving text", StillTwoSlides("object T:Text\nText=\"Hello\"\n" + Moves + "end\n"), 2000, No},
  };
  MakeScreen(320, 240);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A video's frames are decoded in real time: its passes keep the pacing.
    std::optional<TStillUnpaced> Unpaced;
    if (!Case.Video) Unpaced.emplace();
    TEngineRig Rig(Screen.Get());
    Rig.Engine->DrawController()->SetViewport({0, 0, 320, 240});
    ASSERT_TRUE(StillPlayFrom(Rig, Case.Document.Get(), Case.Start, !Case.Video)) << "the show never played";
    for (int32_t I = 0; I < 3; ++I) {
      FakeClock = FakeClock.load() + kStillPeriod;
      Rig.Pass(true);
    }
    const double Until = Rig.Engine->StillUntil() + Rig.Engine->DrawLead();
    if (std::isnan(Case.Until)) {
      EXPECT_EQ(Rig.Engine->StillUntil(), -HUGE_VAL);
      EXPECT_EQ(Rig.Engine->StillFor(), 0);
      EXPECT_TRUE(Rig.Engine->FrameDue());
    } else {
      // The lead is the present latency's estimate, which the frame's own
      // present may have moved by up to a period since.
      EXPECT_LE(Until, Case.Until + 0.5);
      EXPECT_GE(Until, Case.Until - 2 * kStillPeriod);
      EXPECT_GT(Rig.Engine->StillFor(), 0);
      EXPECT_FALSE(Rig.Engine->FrameDue());  // nothing new to draw
    }
  }
}

TEST_F(EngineStill, AMouseOverMakesAStillPictureDue) {
  TStillUnpaced Unpaced;
  MakeScreen(320, 240);
  TEngineRig Rig(Screen.Get());
  Rig.Engine->DrawController()->SetViewport({0, 0, 320, 240});
  // A text that reacts to the mouse over the whole slide.
  auto Doc = StillTwoSlides("object T:Text\nText=\"Hello\"\nAction=next\nend\n");
  ASSERT_TRUE(StillPlayFrom(Rig, Doc.Get(), 2000));
  // The text's picture is made on a worker and comes as a message.
  auto TextShown = [&] {
    for (int32_t I = 0; I < Rig.Engine->Slides()->Count(); ++I)
      if (scene::TDrawContainer* C = Rig.Engine->Slides()->Item(I); C && C->Slide)
        for (scene::TXylObject* Child : C->Slide->Children)
          if (Child->NaturalSize.X > 0) return true;
    return false;
  };
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return TextShown();
  })) << "the text never got its picture";
  Rig.Pass(true);
  ASSERT_GT(Rig.Engine->StillFor(), 0);
  ASSERT_FALSE(Rig.Engine->FrameDue());
  // Over the text (found by the engine's own hit test): its look changes,
  // so the picture is due once.
  TPointerRecord Over{0, -1, -1, 0, 0};
  bool Due = false;
  for (int32_t Y = 8; Y < 240 && !Due; Y += 16)
    for (int32_t X = 8; X < 320 && !Due; X += 16) {
      Over = {0, X, Y, 0, 0};
      Rig.Engine->HitTest(Over);
      Due = Rig.Engine->FrameDue();
    }
  ASSERT_TRUE(Due) << "no place over the text changed the picture";
  Rig.Engine->SetPointer(Over);
  Rig.Pass(true);
  EXPECT_GT(Rig.Engine->StillFor(), 0);
  EXPECT_FALSE(Rig.Engine->FrameDue());
  // Leaving it (for the bar above the slide) changes the picture again.
  TPointerRecord Away{0, 160, 2, 0, 0};
  Rig.Engine->SetPointer(Away);
  Rig.Engine->HitTest(Away);
  EXPECT_TRUE(Rig.Engine->FrameDue());
}

// The host's loop on the fake clock: a tick every period, or a sleep as long
// as the engine says the picture stays; a frame is drawn when due.
TEST_F(EngineStill, AfterAStillSlideTheTransitionStartsOnTime) {
  TStillPictures Pictures;
  ASSERT_TRUE(Pictures.Made());
  TStillUnpaced Unpaced;
  MakeScreen(320, 240);
  TEngineRig Rig(Screen.Get());
  Rig.Engine->DrawController()->SetViewport({0, 0, 320, 240});
  auto Doc = StillTwoSlides("object P:Image\nImageName=" + Pictures.Photo + "\nend\n", true);
  ASSERT_TRUE(StillPlayFrom(Rig, Doc.Get(), 2000));
  struct TPresent {
    double ShowTime;  // ms: the time the frame was drawn for
    bool InTransition;
  };
  std::vector<TPresent> Presents;
  int32_t Ticks = 0;
  auto ShowTime = [&] { return Rig.Engine->Loader()->Clock()->GetTime() + Rig.Engine->DrawLead(); };
  while (ShowTime() < 11500) {
    const double Still = Rig.Engine->StillFor();
    FakeClock = FakeClock.load() + (Still > 0 ? std::min(std::ceil(Still), 1000.0) : kStillPeriod);
    ++Ticks;
    Rig.App->ProcessMessages();
    if (!Rig.Engine->FrameDue()) continue;
    Rig.Engine->Draw();
    Presents.push_back({ShowTime(), Rig.Engine->Root()->InTransition});
    ASSERT_LT(Ticks, 100000);
  }
  // The still part costs a tick a second at most, and draws nothing new;
  // the transition's 1.5 s a tick a period.
  EXPECT_LT(Ticks, 20 + 1500 / kStillPeriod);
  size_t First = 0;
  while (First < Presents.size() && !Presents[First].InTransition) ++First;
  ASSERT_LT(First, Presents.size()) << "no frame of the transition";
  EXPECT_LE(First, 3u) << "frames drawn while the slide stood still";
  // Its first frame is drawn for no later than one period after it begins,
  // and from then on a frame every period, none late.
  EXPECT_LE(Presents[First].ShowTime, 10000 + kStillPeriod + 0.5);
  for (size_t I = First + 1; I < Presents.size(); ++I)
    EXPECT_LE(Presents[I].ShowTime - Presents[I - 1].ShowTime, 1.5 * kStillPeriod) << "present " << I;
  EXPECT_GT(Presents.size() - First, 20u);
}

}  // namespace
}  // namespace engine
