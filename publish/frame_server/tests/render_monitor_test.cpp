// The render monitor: its geometry and frame times against values worked out
// by hand, the frame-server parameter string, the set-ups it refuses, the
// resource folders only a real set-up prepares, a frame
// loop that gives up on a frame that will not render, and the loop filling an
// in-process pool with frames of a show on the GL device off screen, followed
// by a seek.
#include "publish/frame_server/render_monitor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/string_utils.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "os/folder_operations.h"
#include "publish/frame_server/tests/frame_server_test_support.h"
#include "render3d/video_wrapper.h"
#include "scene/library_macros.h"

namespace publish {
namespace {

using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;
using test_support::ShowText;
using test_support::TTempFolder;

core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

// The lines logged while it is installed (any thread).
class TLinesLog : public core::TLog {
 public:
  void WriteLine(const core::UString& Line) override {
    std::lock_guard<std::mutex> hold(Lock_);
    Lines_.push_back(core::UTF16ToUTF8(Line));
  }
  int32_t CountOf(const std::string& Text) {
    std::lock_guard<std::mutex> hold(Lock_);
    int32_t n = 0;
    for (const std::string& line : Lines_) n += line.find(Text) != std::string::npos;
    return n;
  }

 private:
  std::mutex Lock_;
  std::vector<std::string> Lines_;
};

// Installs a TLinesLog for a scope.
class TLogCapture {
 public:
  TLogCapture() : Log(core::New<TLinesLog>()) { core::SetLog(core::TRef<TLinesLog>(Log).Detach()); }
  ~TLogCapture() { core::SetLog(nullptr); }
  core::TRef<TLinesLog> Log;
};

TEST(RenderGeometry, FitFillAndSourceSizes) {
  struct TCase {
    raster::TSize Frame, Project, Source;
    bool Fill;
    raster::TSize Render;
    core::TFloatRect View;
    core::TRect Dest;
  };
  const TCase cases[] = {
      // 1024 x 768 into 1920 x 1080: 1440 x 1080 at left 240.
      {{1920, 1080}, {1024, 768}, {0, 0}, false, {1440, 1080}, {0, 0, 1440, 1080}, {240, 0, 1680, 1080}},
      // Filled: 1920 x 1440, the view 180 above the frame's top.
      {{1920, 1080}, {1024, 768}, {0, 0}, true, {1920, 1440}, {0, -180, 1920, 1260}, {0, 0, 1920, 1080}},
      // 16:9 into 4:3 without fill: a band in the middle (h 405 = 720 x 9 / 16 rounded).
      {{720, 576}, {1920, 1080}, {0, 0}, false, {720, 405}, {0, 0, 720, 405}, {0, 86, 720, 490}},
      // A source size: 16:9 into a 4:3 source, the frame scaled by 1 x 0.75.
      {{640, 480}, {1920, 1080}, {640, 480}, false, {640, 480}, {0, 60, 640, 420}, {0, 0, 640, 480}},
      // A project without a size counts as 1 x 1: a square, no division by zero.
      {{200, 100}, {0, 0}, {0, 0}, false, {100, 100}, {0, 0, 100, 100}, {50, 0, 150, 100}},
      {{200, 100}, {0, 768}, {0, 0}, true, {200, 153600}, {0, -76750, 200, 76850}, {0, 0, 200, 100}},
  };
  for (const TCase& c : cases) {
    const TRenderGeometry g = ComputeRenderGeometry(c.Frame, c.Project, c.Source, c.Fill);
    const std::string at = std::to_string(c.Project.Width) + "x" + std::to_string(c.Project.Height) +
                           " fill " + std::to_string(c.Fill);
    EXPECT_EQ(g.RenderSize, c.Render) << at;
    EXPECT_FLOAT_EQ(g.ViewRect.Left, c.View.Left) << at;
    EXPECT_FLOAT_EQ(g.ViewRect.Top, c.View.Top) << at;
    EXPECT_FLOAT_EQ(g.ViewRect.Right, c.View.Right) << at;
    EXPECT_FLOAT_EQ(g.ViewRect.Bottom, c.View.Bottom) << at;
    EXPECT_EQ(g.DestRect, c.Dest) << at;
  }
}

TEST(RenderFrameTimes, CountsAndTimes) {
  EXPECT_EQ(FrameCountOf(10000, 29.97), 299);
  EXPECT_EQ(FrameCountOf(10000, 25), 250);
  EXPECT_EQ(FrameCountOf(0, 25), 0);
  EXPECT_EQ(FrameCountOf(1000, 0), 0);
  struct TCase {
    int32_t I;
    double Fps;
    int32_t Duration;
    bool Blur;
    double T, T2;
  };
  const TCase cases[] = {
      {298, 29.97, 10000, false, 9943, 0},
      {0, 29.97, 10000, true, 0, 17},
      {1, 25, 10000, true, 40, 60},
      // The last frame and its half-frame time are clamped to duration - 1.
      {249, 25, 9990, true, 9960, 9980},
      {250, 25, 9990, true, 9989, 9989},
      // Halves go to the even neighbour: 0.5 ms gives 0, 1.5 ms gives 2.
      {1, 2000, 10000, false, 0, 0},
      {3, 2000, 10000, false, 2, 0},
  };
  for (const TCase& c : cases) {
    double t = -1, t2 = -1;
    FrameTimesOf(c.I, c.Fps, c.Duration, c.Blur, t, t2);
    EXPECT_EQ(t, c.T) << c.I << " at " << c.Fps;
    EXPECT_EQ(t2, c.T2) << c.I << " at " << c.Fps;
  }
}

// Whole tables against sums Python computed apart (round() takes halves to
// even, as the loop does): frame count, the sums of t and of t2, and a
// position-weighted sum of t modulo 1000003.
TEST(RenderFrameTimes, TablesMatchAReferenceComputedApart) {
  struct TCase {
    int32_t Num, Den, Duration, Frames;
    int64_t SumT, SumT2, Weighted;
  } cases[] = {
      {30000, 1001, 10000, 299, 1486519, 1491507, 816357},
      {24000, 1001, 60000, 1438, 43093163, 43123164, 493353},
      {60000, 1001, 7777, 466, 1807557, 1811442, 943410},
      {25, 1, 9990, 249, 1235040, 1240020, 604348},
  };
  for (const TCase& c : cases) {
    const double fps = double(c.Num) / c.Den;
    const int32_t n = FrameCountOf(c.Duration, fps);
    EXPECT_EQ(n, c.Frames) << c.Num << "/" << c.Den;
    int64_t sumT = 0, sumT2 = 0, weighted = 0;
    for (int32_t i = 0; i < n; ++i) {
      double t = 0, t2 = 0;
      FrameTimesOf(i, fps, c.Duration, true, t, t2);
      sumT += int64_t(t);
      sumT2 += int64_t(t2);
      weighted = (weighted + i * int64_t(t)) % 1000003;
    }
    EXPECT_EQ(sumT, c.SumT) << c.Num << "/" << c.Den;
    EXPECT_EQ(sumT2, c.SumT2) << c.Num << "/" << c.Den;
    EXPECT_EQ(weighted, c.Weighted) << c.Num << "/" << c.Den;
  }
}

TEST(FrameServerParams, FieldsAndTheBlockName) {
  TFrameServerParams p;
  ASSERT_TRUE(ParseFrameServerParams(
      u"{0A1B2C3D-0000-4000-8000-00000000000A}|1920|1080|0|0|1001|30000|5|13|/tmp/show.xyl", p));
  EXPECT_EQ(p.BlockName, u"{0A1B2C3D-0000-4000-8000-00000000000A}");
  EXPECT_EQ(p.Frame, (raster::TSize{1920, 1080}));
  EXPECT_EQ(p.Source, (raster::TSize{0, 0}));
  EXPECT_EQ(p.TimeScale, 1001);
  EXPECT_EQ(p.TimeRate, 30000);
  EXPECT_EQ(p.LimitSeconds, 5);
  EXPECT_EQ(p.Flags, fsMotionBlur | fsOptionA | fsFill);
  EXPECT_EQ(p.ProjectFile, u"/tmp/show.xyl");
  // Missing and non-numeric fields read 0.
  ASSERT_TRUE(ParseFrameServerParams(u"{0a1b2c3d-0000-4000-8000-00000000000a}|x|12", p));
  EXPECT_EQ(p.Frame, (raster::TSize{0, 12}));
  EXPECT_EQ(p.TimeScale, 0);
  EXPECT_EQ(p.ProjectFile, u"");
  // A block name other than a braced GUID names no block of ours.
  for (const char16_t* bad : {u"", u"../../dev/shm/x|64|48", u"0A1B2C3D-0000-4000-8000-00000000000A|64",
                              u"{0A1B2C3D-0000-4000-8000-00000000000A}x|64", u"/xyl|64", u"{0A1B2C3D}|64"})
    EXPECT_FALSE(ParseFrameServerParams(bad, p)) << core::UTF16ToUTF8(bad);
}

// Numbers of another process: signs, spaces, overflow and extra fields; a
// project path with spaces, quotes and letters beyond ASCII stays whole.
TEST(FrameServerParams, OddNumbersAndPaths) {
  TFrameServerParams p;
  ASSERT_TRUE(ParseFrameServerParams(
      u"{0A1B2C3D-0000-4000-8000-00000000000A}|-64|99999999999|0x10|12abc|0|-1|-5|255|"
      u"/tmp/Sch\u00f6n \"\u30b7\u30e7\u30fc\"'.xyl|extra|7",
      p));
  EXPECT_EQ(p.Frame.Width, -64);
  EXPECT_EQ(p.Frame.Height, 0);  // beyond 32 bits: not a number
  EXPECT_EQ(p.TimeScale, 0);
  EXPECT_EQ(p.TimeRate, -1);
  EXPECT_EQ(p.LimitSeconds, -5);
  EXPECT_EQ(p.Flags, 255);
  EXPECT_EQ(p.ProjectFile, u"/tmp/Sch\u00f6n \"\u30b7\u30e7\u30fc\"'.xyl");
}

// A folder with a show and the button folder the project opener asks for.
class RenderMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Folder.Path.empty());
    std::filesystem::create_directories(Folder.Path + "/All/Buttons");
  }
  core::TRef<TRenderMonitor> NewMonitor() {
    auto m = core::New<TRenderMonitor>();
    m->ButtonsFolder = U(Folder.Path + "/All/Buttons/");
    return m;
  }
  bool SetupShow(TRenderMonitor* M, const std::string& Project, double Fps, raster::TSize Frame = {64, 48},
                 int32_t Limit = 0) {
    return M->Setup(U(Project), Frame, {0, 0}, Limit, Fps, false, false, false, false, false, false);
  }
  TTempFolder Folder;
  TTestApplication App;
};

// The default button folder is the program folder's "All/Buttons/" (the
// build makes it beside the programs): one separator between the parts.
TEST_F(RenderMonitorTest, TheDefaultButtonFolderIsBesideTheProgram) {
  auto m = core::New<TRenderMonitor>();
  const std::string exe = core::UTF16ToUTF8(os::ExePath());
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_EQ(core::UTF16ToUTF8(m->ButtonsFolder), exe + "All/Buttons/");
  EXPECT_EQ(core::UTF16ToUTF8(m->ButtonsFolder).find("//"), std::string::npos);
}

// A set-up refused leaves nothing to wait for: GetFrame answers false at once.
TEST_F(RenderMonitorTest, RefusedSetupsAndGetFrameAfterThem) {
  const std::string show = Folder.Write("show.xyl", ShowText({{5000, 0xFF}}));
  struct TCase {
    std::string Project;
    double Fps;
    raster::TSize Frame;
  } cases[] = {
      {show, 0, {64, 48}},                           // a time base with a 0 numerator
      {show, 1.0 / 0.0, {64, 48}},                   // or a 0 denominator
      {show, 25, {0, 48}},                           // no frame
      {show, 25, {kMaxFrameSide + 1, 16}},           // a frame beyond the bound
      {Folder.Path + "/missing.xyl", 25, {64, 48}},  // no project
      {Folder.Write("junk.xyl", std::string("\0\1\2junk", 7)), 25, {64, 48}},
  };
  // A renderer can be made (no engine: it would fail at its first frame).
  render3d::CreateDrawProxyHook = &render3d::CreateProxy3D;
  scene::InstallRootItemHook();
  for (const TCase& c : cases) {
    core::TRef<TRenderMonitor> m = NewMonitor();
    EXPECT_FALSE(SetupShow(m.Get(), c.Project, c.Fps, c.Frame)) << c.Project << " " << c.Fps;
    auto dest = raster::CreateSysBitmap({64, 48}, raster::pfR8G8B8.Get());
    EXPECT_FALSE(m->GetFrame(0, dest.Get()));
    EXPECT_EQ(m->State(), core::TActiveMonitor::stNeverStarted);
  }
  render3d::CreateDrawProxyHook = nullptr;
  render3d::CreateRootItemHook = nullptr;
}

// The project path comes from another process: only a regular file (or a
// link to one) is read. A device would be read without end, a FIFO would
// wait for a writer.
TEST_F(RenderMonitorTest, ProjectPathsThatAreNoFileAreRefused) {
  const std::string show = Folder.Write("show.xyl", ShowText({{5000, 0xFF}}));
  const std::string fifo = Folder.Path + "/fifo.xyl", folder = Folder.Path + "/folder.xyl",
                    link = Folder.Path + "/link.xyl", deviceLink = Folder.Path + "/zero.xyl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(show, link);
  std::filesystem::create_symlink("/dev/zero", deviceLink);
  render3d::CreateDrawProxyHook = &render3d::CreateProxy3D;
  scene::InstallRootItemHook();
  for (const std::string& path : {std::string("/dev/zero"), deviceLink, fifo, folder, folder + "/"}) {
    core::TRef<TRenderMonitor> m = NewMonitor();
    m->Shared = true;  // a consumer's pool: no loop either way
    EXPECT_FALSE(SetupShow(m.Get(), path, 25)) << path;
  }
  core::TRef<TRenderMonitor> m = NewMonitor();
  m->Shared = true;
  EXPECT_TRUE(SetupShow(m.Get(), link, 25));
  render3d::CreateDrawProxyHook = nullptr;
  render3d::CreateRootItemHook = nullptr;
}

// The consumer's side of a shared pool: the block is made under a new name
// for the producer elsewhere, and no loop runs here.
TEST_F(RenderMonitorTest, SharedWithoutANameMakesThePoolForAProducerElsewhere) {
  const std::string show = Folder.Write("show.xyl", ShowText({{5000, 0xFF}}));
  render3d::CreateDrawProxyHook = &render3d::CreateProxy3D;
  scene::InstallRootItemHook();
  core::TRef<TRenderMonitor> m = NewMonitor();
  m->Shared = true;
  ASSERT_TRUE(SetupShow(m.Get(), show, 25));
  core::TGuid guid;
  EXPECT_TRUE(core::TryStringToGUID(m->SharedName, guid)) << core::UTF16ToUTF8(m->SharedName);
  ASSERT_NE(m->ConsumerPool(), nullptr);
  EXPECT_EQ(m->ProducerPool(), nullptr);
  EXPECT_EQ(m->State(), core::TActiveMonitor::stNeverStarted);
  // Stopping stops that pool: a read answers false.
  m->Stop();
  auto dest = raster::CreateSysBitmap({64, 48}, raster::pfR8G8B8.Get());
  EXPECT_FALSE(m->GetFrame(0, dest.Get()));
  render3d::CreateDrawProxyHook = nullptr;
  render3d::CreateRootItemHook = nullptr;
}

TEST_F(RenderMonitorTest, DurationFromTheLastSyncPositionAndTheLimit) {
  const std::string show = Folder.Write("show.xyl", ShowText({{20000, 0xFF}, {60000, 0xFF00}}));
  core::TRef<TRenderMonitor> m = NewMonitor();
  // The loop would start: without a proxy factory the renderer is refused first.
  render3d::CreateDrawProxyHook = nullptr;
  EXPECT_FALSE(SetupShow(m.Get(), show, 25, {64, 48}, 3));
  EXPECT_EQ(m->Duration(), 3000);
  m = NewMonitor();
  EXPECT_FALSE(SetupShow(m.Get(), show, 25));
  EXPECT_EQ(m->Duration(), 60000);
}

// Only a real export makes the project's resource folders (its own
// ".resources" folder, the libraries of its styles and transitions) the
// process's; a trial sets up the rest alike and leaves them as they were.
TEST_F(RenderMonitorTest, OnlyARealSetupPreparesTheProjectsResourceFolders) {
  const std::string show = Folder.Write("show.xyl", ShowText({{2000, 0xFF}, {5000, 0xFF00}}, 1024, 768));
  const std::string resources = Folder.Path + "/show.resources";
  scene::TLibraryMacroList saved;
  scene::GetLibraryMacros(saved);
  render3d::CreateDrawProxyHook = &render3d::CreateProxy3D;
  scene::InstallRootItemHook();
  struct TCase {
    bool Trial, Prepared;
  } cases[] = {{true, false}, {false, true}};
  for (const TCase& c : cases) {
    scene::SetLibraryMacros({});
    core::TRef<TRenderMonitor> m = NewMonitor();
    m->Shared = true;  // a consumer's pool: no loop either way
    EXPECT_TRUE(m->Setup(U(show), {1280, 720}, {0, 0}, 0, 30, true, false, false, true, false, c.Trial));
    EXPECT_EQ(m->Duration(), 5000);
    EXPECT_EQ(m->Geometry().RenderSize.Height, 720);
    EXPECT_NE(m->Renderer(), nullptr) << "trial " << c.Trial;
    EXPECT_NE(m->ConsumerPool(), nullptr) << "trial " << c.Trial;
    scene::TLibraryMacroList now;
    scene::GetLibraryMacros(now);
    bool inResources = false;
    for (const scene::TLibraryMacro& item : now.Items)
      inResources |= core::UTF16ToUTF8(item.Folder).rfind(resources, 0) == 0;
    EXPECT_EQ(inResources, c.Prepared) << "trial " << c.Trial;
    EXPECT_EQ(now.Count() > 0, c.Prepared) << "trial " << c.Trial;
  }
  scene::SetLibraryMacros(saved);
  // A project that cannot be opened still fails the trial, and so does one
  // that cannot be rendered (no renderer to be made).
  core::TRef<TRenderMonitor> m = NewMonitor();
  EXPECT_FALSE(m->Setup(U(Folder.Path + "/none.xyl"), {1280, 720}, {0, 0}, 0, 30, false, false, false, false,
                        false, true));
  render3d::CreateDrawProxyHook = nullptr;
  render3d::CreateRootItemHook = nullptr;
  m = NewMonitor();
  EXPECT_FALSE(m->Setup(U(show), {1280, 720}, {0, 0}, 0, 30, false, false, false, false, false, true));
  scene::SetLibraryMacros(saved);
}

// Every render fails (no device): after a few attempts at the same frame the
// loop stops the pool, so the consumer's wait ends, and reports the failure.
class RenderMonitorThreads : public RenderMonitorTest {};

TEST_F(RenderMonitorThreads, AFrameThatNeverRendersStopsThePool) {
  const std::string show = Folder.Write("show.xyl", ShowText({{5000, 0xFF}}));
  render3d::CreateDrawProxyHook = &render3d::CreateProxy3D;  // a proxy, but no engine to draw with
  scene::InstallRootItemHook();
  core::TRef<TRenderMonitor> m = NewMonitor();
  std::atomic<bool> completed{false};
  m->Completion = [&completed](TRenderMonitor*) { completed = true; };
  TLogCapture capture;
  ASSERT_TRUE(SetupShow(m.Get(), show, 25));
  auto dest = raster::CreateSysBitmap({64, 48}, raster::pfR8G8B8.Get());
  std::atomic<bool> got{true}, returned{false};
  std::thread consumer([&] {
    got = m->GetFrame(0, dest.Get());
    returned = true;
  });
  const bool ended = ProcessUntil(App, [&] { return completed.load() && returned.load(); });
  EXPECT_TRUE(ended) << "the loop did not give up";
  if (!ended) m->Stop();
  consumer.join();
  EXPECT_FALSE(got);
  EXPECT_TRUE(m->Failed());
  EXPECT_EQ(m->FramesPut(), 0);
  EXPECT_TRUE(m->ProducerPool()->IsStopped());
  m->WaitFor();
  EXPECT_EQ(capture.Log->CountOf("Render Fail at Idx 0"), kRenderAttempts);
  render3d::CreateDrawProxyHook = nullptr;
  render3d::CreateRootItemHook = nullptr;
}

class RenderMonitorDrawing : public RenderMonitorTest {
 protected:
  void SetUp() override {
    RenderMonitorTest::SetUp();
    test_support::StartRendering();
  }
  void TearDown() override { test_support::StopRendering(); }
};

// The encoder's case: frames of the show in order, then a seek ahead; the
// frames are YCbCr, the picture placed in the frame by the geometry.
TEST_F(RenderMonitorDrawing, FramesInOrderThenASeek) {
  // 25 fps: frames 0 .. 249 red, 250 .. 749 blue.
  const std::string show =
      Folder.Write("show.xyl", ShowText({{10000, 0x0000FF}, {30000, 0xFF0000}}, 1024, 768));
  core::TRef<TRenderMonitor> m = NewMonitor();
  std::atomic<bool> completed{false};
  m->Completion = [&completed](TRenderMonitor*) { completed = true; };
  // 4:3 into 64 x 36: 48 x 36 at left 8.
  ASSERT_TRUE(SetupShow(m.Get(), show, 25, {64, 36}));
  EXPECT_EQ(m->Geometry().DestRect, (core::TRect{8, 0, 56, 36}));
  auto dest = raster::CreateSysBitmap({64, 36}, raster::pfR8G8B8.Get());
  std::vector<std::string> wrong;
  std::atomic<bool> done{false};
  double red[3], blue[3];
  test_support::YCbCrOf(255, 0, 0, red);
  test_support::YCbCrOf(0, 0, 255, blue);
  auto check = [&](int32_t Index, const double* Want) {
    const raster::TFColor c = dest->ScanLines24(18)[32];
    if (std::abs(c.B - Want[0]) > 1.5 || std::abs(c.G - Want[1]) > 1.5 || std::abs(c.R - Want[2]) > 1.5)
      wrong.push_back("frame " + std::to_string(Index) + ": " + std::to_string(c.B) + " " +
                      std::to_string(c.G) + " " + std::to_string(c.R));
  };
  std::thread consumer([&] {
    for (int32_t i = 0; i < 20; ++i) {
      if (!m->GetFrame(i, dest.Get())) {
        wrong.push_back("no frame " + std::to_string(i));
        break;
      }
      check(i, red);
    }
    if (m->GetFrame(500, dest.Get()))
      check(500, blue);
    else
      wrong.push_back("no frame 500");
    done = true;
  });
  const bool ended = ProcessUntil(App, [&] { return done.load(); });
  EXPECT_TRUE(ended);
  if (!ended) m->Stop();
  consumer.join();
  EXPECT_TRUE(wrong.empty()) << (wrong.empty() ? "" : wrong.front());
  m->Stop();
  EXPECT_TRUE(ProcessUntil(App, [&] { return completed.load(); }));
  m->WaitFor();
  // The jump skipped the frames in between: far fewer than 500 were put.
  EXPECT_LT(m->FramesPut(), 100);
  EXPECT_FALSE(m->Failed());
}

// A consumer that asks for frame 100 first: the loop jumps there after its
// first frame.
TEST_F(RenderMonitorDrawing, AFirstSeekJumpsTheLoop) {
  const std::string show =
      Folder.Write("show.xyl", ShowText({{2000, 0x0000FF}, {30000, 0x00FF00}}, 1024, 768));
  core::TRef<TRenderMonitor> m = NewMonitor();
  std::atomic<bool> completed{false};
  m->Completion = [&completed](TRenderMonitor*) { completed = true; };
  TLogCapture capture;
  ASSERT_TRUE(SetupShow(m.Get(), show, 25, {32, 24}));
  auto dest = raster::CreateSysBitmap({32, 24}, raster::pfR8G8B8.Get());
  std::atomic<bool> done{false}, got{false};
  std::thread consumer([&] {
    got = m->GetFrame(100, dest.Get());
    done = true;
  });
  const bool ended = ProcessUntil(App, [&] { return done.load(); });
  EXPECT_TRUE(ended);
  if (!ended) m->Stop();
  consumer.join();
  EXPECT_TRUE(got);
  double green[3];
  test_support::YCbCrOf(0, 255, 0, green);
  EXPECT_NEAR(dest->ScanLines24(12)[16].R, green[2], 1.5);  // Y
  m->Stop();
  EXPECT_TRUE(ProcessUntil(App, [&] { return completed.load(); }));
  m->WaitFor();
  EXPECT_EQ(capture.Log->CountOf("Seek found 100"), 1);
  EXPECT_EQ(capture.Log->CountOf(" Jump "), 1);
  // Frame 0 perhaps, then 100 and the slots after it, never the frames between.
  EXPECT_LT(m->FramesPut(), 10);
}

// The frames past the show's last answer false at once, while the loop still
// works and after it ended; the ones in between still come.
TEST_F(RenderMonitorDrawing, FramesPastTheLastAnswerFalseAtOnce) {
  // 25 fps over 1 s: frames 0 .. 24.
  const std::string show = Folder.Write("show.xyl", ShowText({{1000, 0x0000FF}}, 1024, 768));
  core::TRef<TRenderMonitor> m = NewMonitor();
  std::atomic<bool> completed{false};
  m->Completion = [&completed](TRenderMonitor*) { completed = true; };
  ASSERT_TRUE(SetupShow(m.Get(), show, 25, {32, 24}));
  auto dest = raster::CreateSysBitmap({32, 24}, raster::pfR8G8B8.Get());
  struct TAsk {
    int32_t Index;
    bool Got;
  };
  const TAsk asks[] = {{25, false}, {26, false}, {0, true}, {24, true}, {25, false}, {3, false}};
  std::vector<std::string> wrong;
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    for (const TAsk& a : asks) {
      // The loop's end comes once frame 24 is taken: the frame before it
      // can no longer come after that.
      if (a.Index == 3) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!completed.load() && std::chrono::steady_clock::now() < end)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const auto start = std::chrono::steady_clock::now();
      const bool got = m->GetFrame(a.Index, dest.Get());
      const auto took = std::chrono::steady_clock::now() - start;
      if (got != a.Got) wrong.push_back("frame " + std::to_string(a.Index) + (got ? " came" : " did not come"));
      if (!a.Got && took > std::chrono::seconds(1))
        wrong.push_back("frame " + std::to_string(a.Index) + " took over a second");
    }
    done = true;
  });
  const bool ended = ProcessUntil(App, [&] { return done.load(); });
  EXPECT_TRUE(ended);
  if (!ended) m->Stop();
  consumer.join();
  EXPECT_TRUE(wrong.empty()) << (wrong.empty() ? "" : wrong.front());
  m->Stop();
  EXPECT_TRUE(ProcessUntil(App, [&] { return completed.load(); }));
  m->WaitFor();
  EXPECT_FALSE(m->Failed());
}

// A project of an extreme aspect: the fitted picture rounds to no column (or
// row), the filled one to a huge slide area. The loop either delivers frames
// or ends; it never takes the consumer down with it.
TEST_F(RenderMonitorDrawing, ProjectsOfExtremeAspectsEnd) {
  struct TCase {
    int32_t W, H;
    bool Fill;
  } cases[] = {{1, 100000, false}, {100000, 1, false}, {100000, 1, true}, {1, 100000, true},
               {1, 2147483647, true}, {2147483647, 2147483647, false}, {-5, -7, true}};
  for (const TCase& c : cases) {
    const std::string show = Folder.Write("show.xyl", ShowText({{2000, 0x0000FF}}, c.W, c.H));
    core::TRef<TRenderMonitor> m = NewMonitor();
    std::atomic<bool> completed{false};
    m->Completion = [&completed](TRenderMonitor*) { completed = true; };
    if (!m->Setup(U(show), {64, 48}, {0, 0}, 0, 25, false, false, false, false, c.Fill, false)) continue;
    auto dest = raster::CreateSysBitmap({64, 48}, raster::pfR8G8B8.Get());
    std::atomic<bool> done{false};
    std::thread consumer([&] {
      for (int32_t i = 0; i < 3 && m->GetFrame(i, dest.Get()); ++i) {
      }
      done = true;
    });
    const bool ended = ProcessUntil(App, [&] { return done.load(); });
    EXPECT_TRUE(ended) << c.W << " x " << c.H << (c.Fill ? " filled" : "");
    m->Stop();
    consumer.join();
    EXPECT_TRUE(ProcessUntil(App, [&] { return completed.load(); }));
    m->WaitFor();
  }
}

}  // namespace
}  // namespace publish
