// Xylomar as a frame server for a consumer in another process: the test
// makes the shared render pool, starts "Xylomar -frameserver" on a show of
// its own, reads frames 0 .. 99, then seeks to frame 500; the frames are
// compared with a raster of the expected picture drawn here. Also the
// process's refusals: a bad block name, a pool that does not exist, no mode.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/utf8.h"
#include "editor/main/process_modes.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "publish/encoder/render_pool.h"
#include "publish/encoder/tests/peer_process.h"
#include "publish/frame_server/tests/frame_server_test_support.h"

namespace editor {
namespace {

using publish::test_support::ShowText;
using publish::test_support::TTempFolder;

constexpr int32_t kW = 64, kH = 48;

// The expected frame: a 16:9 show fits 64 x 36 into 64 x 48, 6 rows down;
// the rows above and below keep what the new pool held (zero: black).
raster::TFColor Expected(int32_t Y, raster::TFColor Slide) {
  return Y >= 6 && Y < 42 ? Slide : raster::TFColor{0, 0, 0};
}

// The largest channel difference from the expected raster.
int32_t WorstDifference(raster::TSysBitmap* Frame, raster::TFColor Slide) {
  int32_t worst = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const raster::TFColor c = Frame->ScanLines24(y)[x], e = Expected(y, Slide);
      worst = std::max({worst, std::abs(c.B - e.B), std::abs(c.G - e.G), std::abs(c.R - e.R)});
    }
  return worst;
}

std::string Params(const std::string& Block, const std::string& Project) {
  // 64 x 48, no source size, 1 / 25 s a frame, no limit, no flags.
  return Block + "|" + std::to_string(kW) + "|" + std::to_string(kH) + "|0|0|1|25|0|0|" + Project;
}

int ExitCodeOf(int Status) { return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1; }

TEST(FrameServerProcess, ServesFramesInOrderThenASeek) {
  TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  // 25 fps: frames 0 .. 249 red, 250 .. 749 blue.
  const std::string show =
      folder.Write("show.xyl", ShowText({{10000, 0x0000FF}, {30000, 0xFF0000}}, 1920, 1080));
  auto pool = core::New<publish::TSharedRenderPool>(core::UString(), raster::TSize{kW, kH}, 3);
  ASSERT_NE(pool->Monitor(), nullptr) << pool->LastError();
  const std::string name = core::UTF16ToUTF8(pool->Monitor()->Name());
  test_helpers::TPeerProcess server({XYL_XYLOMAR_PROGRAM, "-frameserver", Params(name, show)});
  // A server that ends early (or never) must not leave the reads below
  // waiting: its end, or two minutes, stops the pool.
  int status = 0;
  bool ended = false;
  std::thread watch([&] {
    ended = server.WaitEnd(status, 120000);
    pool->Stop();
  });
  auto frame = raster::CreateSysBitmap({kW, kH}, raster::pfR8G8B8.Get());
  const raster::TFColor red{0, 0, 255}, blue{255, 0, 0};
  int32_t wrong = 0, read = 0;
  for (int32_t i = 0; i < 100 && pool->GetFrame(i, frame.Get()); ++i, ++read)
    if (WorstDifference(frame.Get(), red) > 2) ++wrong;
  EXPECT_EQ(read, 100);
  EXPECT_EQ(wrong, 0);
  for (int32_t i : {500, 501}) {
    ASSERT_TRUE(pool->GetFrame(i, frame.Get())) << "frame " << i;
    EXPECT_LE(WorstDifference(frame.Get(), blue), 2) << "frame " << i;
  }
  // The consumer is done: the server's loop ends and the process with it.
  pool->Stop();
  watch.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ExitCodeOf(status), ecOk);
}

// Refusals end the process at once with its failure code, never a wait.
TEST(FrameServerProcess, RefusedStartsEndAtOnce) {
  TTempFolder folder;
  const std::string show = folder.Write("show.xyl", ShowText({{10000, 0x0000FF}}));
  struct TCase {
    std::vector<std::string> Args;
    int Code;
  } cases[] = {
      {{"-frameserver", Params("../../x", show)}, ecFailed},
      {{"-frameserver", Params("{0A1B2C3D-0000-4000-8000-00000000000A}", show)}, ecFailed},  // no such pool
      {{"-frameserver"}, ecUsage},
      {{"-encoder", "x"}, ecUsage},
      {{}, ecUsage},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> argv{XYL_XYLOMAR_PROGRAM};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    test_helpers::TPeerProcess process(argv);
    int status = 0;
    ASSERT_TRUE(process.WaitEnd(status, 60000)) << (c.Args.empty() ? "" : c.Args.back());
    EXPECT_EQ(ExitCodeOf(status), c.Code) << (c.Args.empty() ? "" : c.Args.back());
  }
}

}  // namespace
}  // namespace editor
