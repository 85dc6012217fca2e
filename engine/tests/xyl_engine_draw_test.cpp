// The show engine drawing on a GL screen off screen: notice 1 after the
// first frame and again after a device loss; a snapshot; steady main-loop
// passes, drawn or not, that take nothing from the heap; a pan and zoom read
// back from the drawn frames that moves by even steps on a stepwise device
// clock; frames drawn for the time their present returns (the clock plus the
// measured present latency, never past the show's end); and 100 opens of a
// show of photos in one engine that leave no objects and no memory behind.
#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "engine/tests/engine_rig.h"
#include "engine/tests/engine_test_support.h"
#include "engine/xyl_engine.h"
#include "graphics/raster/image.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/draw_screen.h"
#include "scene/image_object.h"
#include "scene/root_item.h"
#include "scene/tests/scene_render_support.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes();
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));
#endif

namespace engine {
namespace {

using test_support::FakeClock;
using test_support::ShowDocument;
using test_support::TEngineRig;

const std::string kNoPause = "opt_pausewheninactive=0";

class EngineDraw : public scene::test_support::TRenderFixture {};

// The screen paces its presents to its frame interval in real time. Passes on
// the fake device clock need no pacing (what they draw follows that clock),
// and 720 sleeps of 15 ms a show were most of these cases' time; the pacing's
// own code still runs, only the sleep is skipped. Real pacing is restored when
// the scope ends.
struct TUnpacedPresents {
  TUnpacedPresents() { render3d::SetScreenSleep([](uint32_t) {}); }
  ~TUnpacedPresents() { render3d::SetScreenSleep(nullptr); }
  TUnpacedPresents(const TUnpacedPresents&) = delete;
  TUnpacedPresents& operator=(const TUnpacedPresents&) = delete;
};

TEST_F(EngineDraw, NoticeOneAfterTheFirstFrameAndAgainAfterADeviceLoss) {
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kNoPause}).Get());
  EXPECT_EQ(Rig.Count(enOpened), 0);  // not before the GUI thread's turn
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 1;
  }));
  EXPECT_EQ(Rig.Count(enOpened), 1);
  EXPECT_TRUE(Rig.Engine->FirstFrameDrawn());
  for (int32_t I = 0; I < 5; ++I) Rig.Pass(true);
  EXPECT_EQ(Rig.Count(enStarted), 1);
  // The device goes at a present and the screen makes it again.
  platform::d3d9::InjectResult(platform::d3d9::TCallKind::Present, platform::d3d9::D3DERR_DEVICELOST, 1);
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 2;
  }));
  for (int32_t I = 0; I < 5; ++I) Rig.Pass(true);
  EXPECT_EQ(Rig.Count(enStarted), 2);
}

// The device goes in the middle of a frame of a playing show (at a clear,
// a draw or a present): the show stops, comes back with notice 1
// once the device is made again, and plays on from where it was.
TEST_F(EngineDraw, ADeviceLostMidFrameResumesThePlayingShow) {
  using platform::d3d9::TCallKind;
  for (TCallKind Kind : {TCallKind::Clear, TCallKind::Draw, TCallKind::Present}) {
    SCOPED_TRACE(int(Kind));
    MakeScreen(160, 120);
    TEngineRig Rig(Screen.Get());
    Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kNoPause}).Get());
    ASSERT_TRUE(Rig.Play());
    ASSERT_TRUE(core::testing_support::Eventually([&] {
      FakeClock = FakeClock.load() + 10;
      Rig.Pass(true);
      return Rig.Count(enStarted) == 1;
    }));
    const double Before = Rig.Engine->Loader()->Clock()->GetTime();
    platform::d3d9::InjectResult(Kind, platform::d3d9::D3DERR_DEVICELOST, 1);
    ASSERT_TRUE(core::testing_support::Eventually([&] {
      FakeClock = FakeClock.load() + 10;
      Rig.Pass(true);
      return Rig.Count(enStarted) == 2 && Rig.Engine->Active();
    })) << Rig.Count(enStarted) << " started notices, active " << Rig.Engine->Active();
    EXPECT_GE(Rig.Engine->Loader()->Clock()->GetTime(), Before);
    for (int32_t I = 0; I < 20; ++I) {
      FakeClock = FakeClock.load() + 10;
      Rig.Pass(true);
    }
    EXPECT_TRUE(Rig.Engine->Active());
    EXPECT_GT(Rig.Engine->Loader()->Clock()->GetTime(), Before);
    platform::d3d9::ResetTestHooks();
  }
}

TEST_F(EngineDraw, ASnapshotComesAsNoticeFourteen) {
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kNoPause}).Get());
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enStarted) == 1;
  }));
  Rig.Engine->Events()->Post(erSnapshot, nullptr);
  ASSERT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass(true);
    return Rig.Count(enSnapshot) == 1;
  }));
}

// A show of one long slide: a 1920 x 1080 grey picture with a 2-pixel black
// line at x = 1500, zoomed about its middle from 100 to 100/0.9 percent in
// the first 3 s (the line moves 20 px/s) and on at that rate to 6 s.
struct TZoomShow {
  static constexpr double kColumn = 1501;  // the line's middle, in picture columns
  static constexpr double kZoomPerMs = (1 / 0.9 - 1) / 3000;
  core::test_support::TTempFolder Dir;
  std::string Picture = Dir.Path() + "/line.png";
  bool Made() {
    test_support::CommandOutput("convert -size 1920x1080 xc:'rgb(128,128,128)' -fill black "
                                "-draw 'rectangle 1500,0 1501,1079' '" + Picture + "' 2>&1");
    return std::ifstream(Picture).good();
  }
  core::TRef<ini::TIniFile> Document() const {
    const std::string Zoom = std::to_string(100 * (1 + kZoomPerMs * 6000));
    return ShowDocument({600000}, {"opt_scr_width=1920", "opt_scr_height=1080", "opt_repeat=repeat", kNoPause}, {},
                        {"object A:Image\nImageName=" + Picture +
                         "\nobject KeyPoint1:KeyPoint\nTime=0\nZoom=100\nend\n"
                         "object KeyPoint2:KeyPoint\nTime=6000\nZoom=" + Zoom + "\nend\nend\n"});
  }
  // True once the slide's image object holds its picture.
  static bool Loaded(const TEngineRig& Rig) {
    for (int32_t I = 0; I < Rig.Engine->Slides()->Count(); ++I)
      if (scene::TDrawContainer* C = Rig.Engine->Slides()->Item(I); C && C->Slide)
        for (scene::TXylObject* Child : C->Slide->Children)
          if (auto* Image = dynamic_cast<scene::TXylImage*>(Child); Image && Image->Picture()) return true;
    return false;
  }
  // Where the line's middle is drawn at show time T on a 1920-pixel-wide view.
  static double LineAt(double T) { return 960 + (kColumn - 960) * (1 + kZoomPerMs * std::clamp(T, 0.0, 6000.0)); }
};

#if defined(__SANITIZE_ADDRESS__)
// The allocation counter. In the narrow mode it counts only allocations whose
// first caller outside the runtime (sanitizer, C and C++ libraries, unwinder,
// loader) is in this program: the GL driver below the device layer allocates
// per frame for itself, which is none of the program's doing.
struct TCodeSegment {
  uintptr_t Begin, End;
  bool Program, Runtime;
};
std::vector<TCodeSegment> gSegments;  // filled before counting starts
int AddSegments(dl_phdr_info* Info, size_t, void*) {
  const char* Name = Info->dlpi_name ? Info->dlpi_name : "";
  const bool Program = gSegments.empty() && !*Name;  // the first entry is the program
  bool Runtime = false;
  for (const char* Lib : {"libasan", "libubsan", "libstdc++", "libc.so", "libgcc_s", "libm.so", "ld-linux"})
    Runtime = Runtime || std::strstr(Name, Lib);
  for (int I = 0; I < Info->dlpi_phnum; ++I) {
    const ElfW(Phdr)& P = Info->dlpi_phdr[I];
    if (P.p_type == PT_LOAD && (P.p_flags & PF_X))
      gSegments.push_back({Info->dlpi_addr + P.p_vaddr, Info->dlpi_addr + P.p_vaddr + P.p_memsz, Program, Runtime});
  }
  return 0;
}
const TCodeSegment* SegmentOf(const void* Address) {
  const auto A = reinterpret_cast<uintptr_t>(Address);
  for (const TCodeSegment& S : gSegments)
    if (A >= S.Begin && A < S.End) return &S;
  return nullptr;
}

thread_local bool tArmed = false;
thread_local bool tProgramCallersOnly = false;
thread_local bool tInHook = false;
thread_local int64_t tAllocations = 0;
constexpr int kCallerDepth = 10;
thread_local void* tCallers[8][kCallerDepth];  // the first counted callers' frames, for the message
void CountAllocation(const volatile void*, size_t) {
  if (!tArmed || tInHook) return;
  if (!tProgramCallersOnly) {
    ++tAllocations;
    return;
  }
  tInHook = true;
  void* Frames[64];
  const int N = backtrace(Frames, 64);
  // The unwinder's frames, this hook's, then the runtime's allocator; the
  // first frame after those is the caller.
  int I = 0;
  auto Is = [&](bool TCodeSegment::*Kind) {
    const TCodeSegment* S = I < N ? SegmentOf(Frames[I]) : nullptr;
    return S && S->*Kind;
  };
  while (I < N && !Is(&TCodeSegment::Program)) ++I;
  while (I < N && Is(&TCodeSegment::Program)) ++I;
  while (I < N && Is(&TCodeSegment::Runtime)) ++I;
  if (Is(&TCodeSegment::Program)) {
    if (tAllocations < 8)
      for (int K = 0; K < kCallerDepth; ++K) tCallers[tAllocations][K] = I + K < N ? Frames[I + K] : nullptr;
    ++tAllocations;
  }
  tInHook = false;
}
void IgnoreFree(const volatile void*) {}

bool InstallAllocationCounter() {
  static const bool Installed = [] {
    dl_iterate_phdr(&AddSegments, nullptr);
    void* Warm[4];
    backtrace(Warm, 4);  // loads the unwinder before any count
    return __sanitizer_install_malloc_and_free_hooks(&CountAllocation, &IgnoreFree) != 0;
  }();
  return Installed;
}

// The counted callers' frames as "name +offset" (offsets into their object,
// for addr2line where the name is not exported).
std::string CallerNames(int64_t Count) {
  std::string Text;
  for (int64_t I = 0; I < std::min<int64_t>(Count, 8); ++I) {
    Text += "\n ";
    for (void* Frame : tCallers[I]) {
      if (!Frame) break;
      Dl_info Info{};
      char Offset[32] = "";
      if (dladdr(Frame, &Info) && Info.dli_fbase)
        std::snprintf(Offset, sizeof Offset, "+0x%zx",
                      size_t(reinterpret_cast<uintptr_t>(Frame) - reinterpret_cast<uintptr_t>(Info.dli_fbase)));
      Text += std::string(" ") + (Info.dli_sname ? Info.dli_sname : "") + Offset;
    }
  }
  return Text;
}

// 600 passes of a playing show at 60 Hz: apart from the passes that post a
// position notice (a posted object of its own), the main loop takes nothing
// from the heap. The root's drawing is left out: below it the device layer
// and the GL driver allocate per frame.
TEST_F(EngineDraw, SteadyPassesAllocateNothing) {
  ASSERT_TRUE(InstallAllocationCounter());
  tProgramCallersOnly = false;
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({600000}, {"opt_repeat=repeat", kNoPause}).Get());
  ASSERT_TRUE(Rig.Play());
  for (int32_t I = 0; I < 120; ++I) {  // warm: the smoother, the drawer's pools
    FakeClock = FakeClock.load() + 1000.0 / 60;
    Rig.Pass();
  }
  int64_t Passes = 0, Allocations = 0, Notices = 0;
  double Reported = Rig.Engine->Loader()->Clock()->GetTime();
  for (int32_t I = 0; I < 600; ++I) {
    FakeClock = FakeClock.load() + 1000.0 / 60;
    Rig.App->ProcessMessages();
    tAllocations = 0;
    tArmed = true;
    Rig.Engine->Update();
    tArmed = false;
    const double T = Rig.Engine->Loader()->Clock()->GetTime();
    // Passes that posted a position notice (every 20 ms of show time).
    if (std::abs(std::trunc(T) - Reported) <= 20 || tAllocations == 0) {
      ++Passes;
      Allocations += tAllocations;
    } else {
      Reported = std::trunc(T);
      ++Notices;
    }
  }
  EXPECT_TRUE(Rig.Engine->Active());
  EXPECT_GT(Passes, 200);
  EXPECT_EQ(Allocations, 0) << "in " << Passes << " passes without a notice";
}

// Count drawn passes of a playing show at 60 Hz, the program's own
// allocations counted in each (not the GL driver's). The passes that post a
// position notice (a posted object of its own) are left out.
struct TDrawnAllocations {
  int64_t Passes = 0, Allocations = 0;
  std::string Callers;  // the first counted ones
};
TDrawnAllocations CountDrawnAllocations(TEngineRig& Rig, int32_t Count) {
  TDrawnAllocations Got;
  double Reported = Rig.Engine->Loader()->Clock()->GetTime();
  tProgramCallersOnly = true;
  for (int32_t I = 0; I < Count; ++I) {
    FakeClock = FakeClock.load() + 1000.0 / 60;
    Rig.App->ProcessMessages();
    tAllocations = 0;
    tArmed = true;
    Rig.Engine->Draw();
    tArmed = false;
    const double T = Rig.Engine->Loader()->Clock()->GetTime();
    if (std::abs(std::trunc(T) - Reported) <= 20 || tAllocations == 0) {
      ++Got.Passes;
      if (tAllocations && Got.Callers.empty()) Got.Callers = CallerNames(tAllocations);
      Got.Allocations += tAllocations;
    } else {
      Reported = std::trunc(T);
    }
  }
  tProgramCallersOnly = false;
  return Got;
}

// Drawn passes warming up: the smoother, the drawer's pools, the textures.
void WarmDrawnPasses(TEngineRig& Rig) {
  for (int32_t I = 0; I < 120; ++I) {
    FakeClock = FakeClock.load() + 1000.0 / 60;
    Rig.Pass(true);
  }
}

// 600 drawn passes of a playing pan and zoom at 60 Hz: apart from the passes
// that post a position notice, neither the main loop nor the drawing below
// it (drawer, screen, device layer) takes anything from the heap. Only
// allocations the program makes count, not those of the GL driver.
TEST_F(EngineDraw, SteadyPassesAndTheirDrawsAllocateNothing) {
  ASSERT_TRUE(InstallAllocationCounter());
  TUnpacedPresents Unpaced;
  TZoomShow Show;
  ASSERT_TRUE(Show.Made()) << "ImageMagick's convert could not make the picture";
  MakeScreen(480, 270);
  TEngineRig Rig(Screen.Get());
  Rig.Engine->DrawController()->SetViewport({0, 0, 480, 270});
  Rig.Open(Show.Document().Get());
  ASSERT_TRUE(Rig.PassUntil([&] { return Show.Loaded(Rig); })) << "the picture was never loaded";
  ASSERT_TRUE(Rig.Play());
  WarmDrawnPasses(Rig);
  ASSERT_TRUE(Rig.Engine->FirstFrameDrawn());
  const TDrawnAllocations Got = CountDrawnAllocations(Rig, 600);
  EXPECT_TRUE(Rig.Engine->Active());
  EXPECT_GT(Got.Passes, 200);
  EXPECT_EQ(Got.Allocations, 0) << "in " << Got.Passes << " drawn passes without a notice; first callers:"
                                << Got.Callers;
}

// The other objects drawn every frame take nothing from the heap either: a
// moving text with its shadow, a playing video, and two slides in the
// middle of a transition.
TEST_F(EngineDraw, SteadyDrawsOfATextAVideoAndTransitionsAllocateNothing) {
  ASSERT_TRUE(InstallAllocationCounter());
  core::test_support::TTempFolder Dir;
  const std::string Clip = Dir.Path() + "/clip.mp4";
  test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=320x240:r=25:d=30 "
                              "-c:v libx264 -pix_fmt yuv420p -g 25 '" + Clip + "' 2>&1");
  ASSERT_TRUE(std::ifstream(Clip).good()) << "ffmpeg could not make the clip";
  // Two slides of 30 s joined by a transition of 20 s: opened at 32 s, the
  // counted passes stay inside it.
  auto Transition = [](const std::string& Kind) {
    const std::string Effect = "object TheEffect:AnEffect\n  time=20000\n  object " + Kind + ":" + Kind +
                               "\n    key=checked\n    checked=1\n  end\nend";
    const std::string Ref = "object TheEffect:AnEffect\n  ref=default\nend\n";
    return ShowDocument({30000, 30000}, {"opt_repeat=repeat", kNoPause, Effect}, {Ref, Ref});
  };
  struct TCase {
    std::string Name;
    core::TRef<ini::TIniFile> Document;
    double Start;  // show time opened at, ms
    bool InTransition;
    bool Video = false;
  };
  std::vector<TCase> Cases = {
      {"a moving text",
       ShowDocument({600000}, {"opt_repeat=repeat", kNoPause}, {},
                    {"object T:Text\nText=\"Hello, world\"\nShadowEnable=1\n"
                     "object KeyPoint1:KeyPoint\nTime=0\nPosition=0,0\nend\n"
                     "object KeyPoint2:KeyPoint\nTime=60000\nPosition=30,20\nend\nend\n"}),
       0, false},
      {"a playing video",
       ShowDocument({300000, 300000}, {kNoPause}, {},
                    {"object V:Video\nFileName=" + Clip + "\nDuration=30000\nend\n"}),
       0, false, true},
  };
  // A blend, a tiled one and a 3D one (each of the eleven built-in kinds was
  // seen clean once; three keep the run short).
  for (const char* Kind : {"dissolve", "mosaic", "flip"})
    Cases.push_back({std::string("a transition: ") + Kind, Transition(Kind), 32000, true});
  for (TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The video's frames are decoded on the extractor's thread in real time:
    // its passes keep the real pacing, so each counted pass still meets new
    // frames at the rate the show plays them.
    std::optional<TUnpacedPresents> Unpaced;
    if (!Case.Video) Unpaced.emplace();
    MakeScreen(320, 240);
    TEngineRig Rig(Screen.Get());
    Rig.Engine->DrawController()->SetViewport({0, 0, 320, 240});
    Rig.Open(Case.Document.Get(), Case.Start);
    // Drawn passes from the start: a video is ready once its first frame is.
    Rig.Engine->SetPause(false);
    ASSERT_TRUE(core::testing_support::Eventually([&] {
      Rig.Pass(true);
      return Rig.Engine->Active() && Rig.Engine->MusicPlayer()->ClockRunning();
    })) << "the show never played: ready " << Rig.Engine->IsReady(true);
    WarmDrawnPasses(Rig);
    ASSERT_TRUE(Rig.Engine->FirstFrameDrawn());
    EXPECT_EQ(Rig.Engine->Root()->InTransition, Case.InTransition);
    const TDrawnAllocations Got = CountDrawnAllocations(Rig, 600);
    EXPECT_EQ(Rig.Engine->Root()->InTransition, Case.InTransition);
    EXPECT_TRUE(Rig.Engine->Active());
    EXPECT_GT(Got.Passes, 200);
    EXPECT_EQ(Got.Allocations, 0) << "in " << Got.Passes << " drawn passes without a notice; first callers:"
                                  << Got.Callers;
  }
}
#endif

// Where the line's middle is in a drawn frame, to a small fraction of a
// pixel: the picture's columns as the device's bilinear filter spreads them
// (the line 2 columns wide, the zoom Scale), fitted with its grey and its
// depth to the mean of some rows; the offset with the least squared error.
// Nan when the frame shows no line near Guess.
double FittedLinePosition(raster::TSysBitmap* Rows, double Guess, double Scale) {
  const int32_t From = int32_t(Guess) - 12, To = int32_t(Guess) + 12;
  if (From < 0 || To >= Rows->Size().Width) return NAN;
  std::vector<double> Seen(size_t(To - From), 0.0);
  const int32_t Height = Rows->Size().Height;
  int32_t Count = 0;
  for (int32_t Y = Height / 8; Y < Height; Y += Height / 8, ++Count) {
    const uint32_t* Row = Rows->ScanLines32(Y);
    for (int32_t X = From; X < To; ++X) Seen[size_t(X - From)] += double(Row[X] & 255);
  }
  for (double& V : Seen) V /= Count;
  // The share of line in the filtered sample at screen pixel X for the line's
  // middle at P: texel centres sit at column + 0.5.
  auto Coverage = [&](int32_t X, double P) {
    const double F = TZoomShow::kColumn + (X + 0.5 - P) / Scale - 0.5;
    const double K = std::floor(F), W = F - K;
    auto Line = [](double Column) { return Column == 1500 || Column == 1501 ? 1.0 : 0.0; };
    return (1 - W) * Line(K) + W * Line(K + 1);
  };
  // Seen = Grey - Depth * Coverage, by least squares for a given P; answers the error.
  auto Error = [&](double P) -> double {
    double N = 0, SC = 0, SCC = 0, SV = 0, SCV = 0;
    for (int32_t X = From; X < To; ++X) {
      const double C = Coverage(X, P), V = Seen[size_t(X - From)];
      N += 1, SC += C, SCC += C * C, SV += V, SCV += C * V;
    }
    const double D = N * SCC - SC * SC;
    if (D <= 0) return HUGE_VAL;
    const double Slope = (N * SCV - SC * SV) / D, Grey = (SV - Slope * SC) / N;
    if (Slope > -32) return HUGE_VAL;  // no dark line there
    double E = 0;
    for (int32_t X = From; X < To; ++X) {
      const double R = Seen[size_t(X - From)] - (Grey + Slope * Coverage(X, P));
      E += R * R;
    }
    return E;
  };
  // The best of a 1/32-pixel grid around the guess, then narrowed by thirds.
  double Best = NAN, BestError = HUGE_VAL;
  for (double P = Guess - 3; P <= Guess + 3; P += 1.0 / 32)
    if (const double E = Error(P); E < BestError) BestError = E, Best = P;
  if (std::isnan(Best)) return NAN;
  double Low = Best - 1.0 / 32, High = Best + 1.0 / 32;
  for (int32_t I = 0; I < 40; ++I) {
    const double A = Low + (High - Low) / 3, B = High - (High - Low) / 3;
    if (Error(A) < Error(B))
      High = B;
    else
      Low = A;
  }
  return (Low + High) / 2;
}

// The engine draws the pan and zoom at exact 60 Hz instants while the device
// clock moves in passes of 1024 samples at 44.1 kHz (so it stands still for
// one frame in about three). Read back from the drawn frames, the line moves
// by even steps, each frame where the show clock says it should be: the
// smoother hides the device's steps.
TEST_F(EngineDraw, APanAndZoomReadBackMovesEvenlyOnAStepwiseDeviceClock) {
  TZoomShow Show;
  ASSERT_TRUE(Show.Made()) << "ImageMagick's convert could not make the picture";
  MakeScreen(1920, 1080);
  TEngineRig Rig(Screen.Get());
  Rig.Engine->DrawController()->SetViewport({0, 0, 1920, 1080});
  Rig.Open(Show.Document().Get());
  // The engine's drawer reads its frame back only when it knows it is off screen.
  core::TRef<raster::TImage> Image;
  auto Drawn = [&]() -> raster::TSysBitmap* {
    render3d::T3DDrawer* Drawer = Rig.Engine->DrawController()->Drawer();
    if (!Drawer) return nullptr;
    Drawer->Offscreen = 1;
    Image = Drawer->CaptureFrame();
    return Image ? dynamic_cast<raster::TSysBitmap*>(Image->GetBitmap()) : nullptr;
  };
  ASSERT_TRUE(Rig.PassUntil([&] { return Show.Loaded(Rig); })) << "the picture was never loaded";
  ASSERT_TRUE(Rig.Play());
  const double Pass = 1024 * 1000.0 / 44100;
  auto DeviceAt = [&](int32_t Frame) { return std::floor(Frame * (1000.0 / 60) / Pass) * Pass; };
  std::vector<double> Got, Off, RawSteps;
  double RawAt = NAN;
  for (int32_t Frame = 0; Frame < 48 + 180; ++Frame) {
    FakeClock = DeviceAt(Frame);
    Rig.Pass(true);
    if (Frame < 48) continue;  // the smoother's warm-up and first ring
    // The time the frame was drawn for: the clock and the lead of its present.
    const double T = Rig.Engine->Loader()->Clock()->GetTime() + Rig.Engine->DrawLead();
    raster::TSysBitmap* Rows = Drawn();
    ASSERT_NE(Rows, nullptr) << "frame " << Frame;
    const double Want = TZoomShow::LineAt(T);
    const double At = FittedLinePosition(Rows, Want, 1 + TZoomShow::kZoomPerMs * T);
    ASSERT_FALSE(std::isnan(At)) << "frame " << Frame << ": no line near " << Want;
    Got.push_back(At);
    Off.push_back(At - Want);
    const double Raw = TZoomShow::LineAt(Rig.Engine->MusicPlayer()->GetTime());
    if (!std::isnan(RawAt)) RawSteps.push_back(Raw - RawAt);
    RawAt = Raw;
  }
  std::vector<double> Steps;
  for (size_t I = 1; I < Got.size(); ++I) Steps.push_back(Got[I] - Got[I - 1]);
  auto MeanOf = [](const std::vector<double>& V) {
    double M = 0;
    for (double X : V) M += X / double(V.size());
    return M;
  };
  const double Mean = MeanOf(Steps);
  double Var = 0, Worst = 0;
  for (double S : Steps) Var += (S - Mean) * (S - Mean) / double(Steps.size());
  for (double O : Off) Worst = std::max(Worst, std::fabs(O));
  RecordProperty("step_sd", std::to_string(std::sqrt(Var)));
  RecordProperty("mean_offset", std::to_string(MeanOf(Off)));
  RecordProperty("worst_offset", std::to_string(Worst));
  std::printf("steps: mean %.4f px, s.d. %.4f px; offset from the clock: mean %.4f, worst %.4f px\n", Mean,
              std::sqrt(Var), MeanOf(Off), Worst);
  EXPECT_NEAR(Mean, 20.04 / 60, 0.01);
  EXPECT_LE(std::sqrt(Var), 0.06);
  EXPECT_LE(std::fabs(MeanOf(Off)), 0.01);
  EXPECT_LE(Worst, 0.02);
  // The device clock itself steps unevenly: drawn on it, the line would jerk.
  Var = 0;
  const double RawMean = MeanOf(RawSteps);
  for (double S : RawSteps) Var += (S - RawMean) * (S - RawMean) / double(RawSteps.size());
  EXPECT_GT(std::sqrt(Var), 0.15);
}

// A host that presents each frame 30 ms after the engine drew it: the frames
// are drawn that much ahead of the clock, so they show at their own time;
// near the end of a show that does not repeat, never past its end.
TEST_F(EngineDraw, FramesAreDrawnForTheTimeTheirPresentReturns) {
  TUnpacedPresents Unpaced;
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=stop", kNoPause}).Get());
  ASSERT_TRUE(Rig.Play());
  // The engine's drawer leaves presenting to the host.
  ASSERT_NE(Rig.Engine->DrawController()->Drawer(), nullptr);
  Rig.Engine->DrawController()->Drawer()->Offscreen = 1;
  const render3d::TRect All{0, 0, 160, 120};
  for (int32_t Frame = 0; Frame < 20; ++Frame) {
    FakeClock = FakeClock.load() + 40;
    Rig.Pass(true);
    core::SleepMs(30);
    ASSERT_TRUE(Screen->Present(All, true)) << "frame " << Frame;
  }
  ASSERT_TRUE(Rig.Engine->Active());
  const double Lead = Rig.Engine->DrawLead();
  EXPECT_GE(Lead, 30);
  // Above the delay by what drawing and presenting took (a sanitizer build, a loaded machine).
  EXPECT_LT(Lead, 30 + TPresentLatency::kMaxSampleMs);
  EXPECT_GE(Rig.Engine->PresentLatency().Samples(), 15);
  const double Clock = Rig.Engine->Loader()->Clock()->GetTime();
  EXPECT_DOUBLE_EQ(Rig.Engine->Root()->Time, Clock + Lead);
  // Closer to the end than the lead: drawn for the end, not past it.
  while (Rig.Engine->Loader()->Clock()->GetTime() < 3000 - Lead / 2 && FakeClock.load() < 4000) {
    FakeClock = FakeClock.load() + 5;
    Rig.Pass(true);
  }
  ASSERT_TRUE(Rig.Engine->Active());
  const double Near = Rig.Engine->Loader()->Clock()->GetTime();
  ASSERT_LT(Near, 3000);
  EXPECT_NEAR(Rig.Engine->DrawLead(), 3000 - Near, 1e-9);
  EXPECT_NEAR(Rig.Engine->Root()->Time, 3000, 1e-9);
}

// Paused while its frames are drawn ahead of the clock: the frozen picture is
// the last frame played (the clock plus the lead it had), not the clock's
// frame a lead earlier; a positioning while paused shows the time asked for.
TEST_F(EngineDraw, APausedFrameShowsTheTimeItWasPausedAt) {
  TUnpacedPresents Unpaced;
  MakeScreen(160, 120);
  TEngineRig Rig(Screen.Get());
  Rig.Open(ShowDocument({1000, 1000, 1000}, {"opt_repeat=stop", kNoPause}).Get());
  ASSERT_TRUE(Rig.Play());
  ASSERT_NE(Rig.Engine->DrawController()->Drawer(), nullptr);
  Rig.Engine->DrawController()->Drawer()->Offscreen = 1;
  const render3d::TRect All{0, 0, 160, 120};
  auto Frame = [&] {
    Rig.Pass(true);
    core::SleepMs(30);
    return Screen->Present(All, true);
  };
  for (int32_t I = 0; I < 20; ++I) {
    FakeClock = FakeClock.load() + 40;
    ASSERT_TRUE(Frame()) << "frame " << I;
  }
  ASSERT_TRUE(Rig.Engine->Active());
  const double Played = Rig.Engine->Root()->Time;
  const double Lead = Played - Rig.Engine->Loader()->Clock()->GetTime();
  ASSERT_GE(Lead, 30);
  Rig.Engine->SetPause(true);
  for (int32_t I = 0; I < 5; ++I) {
    FakeClock = FakeClock.load() + 40;
    ASSERT_TRUE(Frame()) << "paused frame " << I;
    ASSERT_FALSE(Rig.Engine->Active());
    EXPECT_DOUBLE_EQ(Rig.Engine->Root()->Time, Played) << "paused frame " << I;
  }
  Rig.Engine->SetPosition(1500);
  for (int32_t I = 0; I < 3; ++I) ASSERT_TRUE(Frame());
  EXPECT_DOUBLE_EQ(Rig.Engine->Root()->Time, 1500);
  EXPECT_EQ(Rig.Engine->DrawLead(), 0);
}

int64_t XylEngineDrawProcessMemoryBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream Statm("/proc/self/statm");
  int64_t Pages = 0, Resident = 0;
  Statm >> Pages >> Resident;
  return Resident * sysconf(_SC_PAGESIZE);
#endif
}

// 100 opens of a 20-photo show in one engine: once the kill thread has
// disposed of every retired loader and player, the live objects are those
// after the first open and the memory stays within 64 MiB of it.
TEST(EngineMemory, AHundredOpensLeaveNothingBehind) {
  core::test_support::TTempFolder Dir;
  const std::string First = Dir.Path() + "/p0.jpg";
  test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=800x600 "
                              "-frames:v 1 -q:v 6 '" + First + "' 2>&1");
  ASSERT_TRUE(std::ifstream(First).good()) << "ffmpeg could not make the photo";
  std::vector<int32_t> Lengths(20, 2000);
  std::vector<std::string> Slides;
  for (int32_t I = 0; I < 20; ++I) {
    const std::string Name = Dir.Path() + "/p" + std::to_string(I) + ".jpg";
    if (I) test_support::CommandOutput("cp '" + First + "' '" + Name + "'");
    Slides.push_back("bstyle=2\nbfn=" + Name + "\n");
  }
  TEngineRig Rig;
  auto OpenAndSettle = [&] {
    Rig.Open(ShowDocument(Lengths, {"opt_repeat=repeat", kNoPause}, Slides).Get(), 3000);
    ASSERT_TRUE(Rig.PassUntil([&] { return Rig.Engine->Slides()->Count() == 3; }));
  };
  auto Drained = [&] {
    return core::testing_support::Eventually([&] {
      Rig.Pass();
      return Rig.Engine->KillThread()->PendingCount() == 0;
    });
  };
  OpenAndSettle();
  ASSERT_TRUE(Drained());
  core::SleepMs(50);
  Rig.Pass();
  const size_t Live = core::LiveInstanceCount();
  const int64_t Memory = XylEngineDrawProcessMemoryBytes();
  int64_t Peak = Memory;
  for (int32_t I = 0; I < 100; ++I) {
    OpenAndSettle();
    Peak = std::max(Peak, XylEngineDrawProcessMemoryBytes());
  }
  ASSERT_TRUE(Drained());
  EXPECT_TRUE(core::testing_support::Eventually([&] {
    Rig.Pass();
    return core::LiveInstanceCount() == Live;
  })) << core::LiveInstanceCount() << " live, " << Live << " after the first open";
  EXPECT_LT(Peak - Memory, int64_t(64) << 20) << (Peak - Memory) / (1 << 20) << " MiB";
  EXPECT_LT(XylEngineDrawProcessMemoryBytes() - Memory, int64_t(64) << 20);
}

}  // namespace
}  // namespace engine
