// Xylomar as a frame server for a consumer in another process: the test
// makes the shared render pool, starts "Xylomar -frameserver" on a show of
// its own, reads frames 0 .. 99, then seeks to frame 500; the frames are
// compared with a raster of the expected picture drawn here. Also the
// process's refusals: a bad block name, a pool that does not exist, no mode.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/utf8.h"
#include "editor/main/process_modes.h"
#include "editor/main/tests/mode_process.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "publish/encoder/render_pool.h"
#include "publish/encoder/tests/peer_process.h"
#include "publish/frame_server/tests/frame_server_test_support.h"

namespace editor {
namespace {

using publish::test_support::ShowText;
using publish::test_support::TTempFolder;
using test_modes::XylomarProgram;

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
  test_helpers::TPeerProcess server({XylomarProgram(), "-frameserver", Params(name, show)});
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
  // Before the first frame: no such frame, at once; then back into the red.
  EXPECT_FALSE(pool->GetFrame(-1, frame.Get()));
  for (int32_t i : {50, 51, 749}) {
    ASSERT_TRUE(pool->GetFrame(i, frame.Get())) << "frame " << i;
    EXPECT_LE(WorstDifference(frame.Get(), i < 250 ? red : blue), 2) << "frame " << i;
  }
  // The consumer is done: the server's loop ends and the process with it.
  pool->Stop();
  watch.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ExitCodeOf(status), ecOk);
}

// A short show: the server puts its last frames and ends with 0 only once
// the consumer has taken them; its end stops the pool, and frames still in
// the pool then would be lost to the consumer.
TEST(FrameServerProcess, TheLastFramesAreReadBeforeTheServerEnds) {
  TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  // 25 fps over 2 s: frames 0 .. 49, all red.
  const std::string show = folder.Write("show.xyl", ShowText({{2000, 0x0000FF}}, 1920, 1080));
  auto pool = core::New<publish::TSharedRenderPool>(core::UString(), raster::TSize{kW, kH}, 3);
  ASSERT_NE(pool->Monitor(), nullptr) << pool->LastError();
  const std::string name = core::UTF16ToUTF8(pool->Monitor()->Name());
  test_helpers::TPeerProcess server({XylomarProgram(), "-frameserver", Params(name, show)});
  int status = 0;
  bool ended = false;
  // A server that dies early must not leave the reads waiting.
  std::thread watch([&] {
    ended = server.WaitEnd(status, 120000);
    if (!ended) pool->Stop();
  });
  auto frame = raster::CreateSysBitmap({kW, kH}, raster::pfR8G8B8.Get());
  const raster::TFColor red{0, 0, 255};
  int32_t read = 0, wrong = 0;
  for (int32_t i = 0; i < 50 && pool->GetFrame(i, frame.Get()); ++i) {
    ++read;
    if (WorstDifference(frame.Get(), red) > 2) ++wrong;
    // Three slots: once frame 46 is taken the server can put the rest and
    // finish its loop; a slow consumer takes them only later.
    if (i == 46) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  EXPECT_EQ(read, 50);
  EXPECT_EQ(wrong, 0);
  watch.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ExitCodeOf(status), ecOk);
}

// A line from Fd, without its end; empty after TimeoutMs or at the end.
std::string ReadLineOf(int Fd, int TimeoutMs) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(Fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

// The consumer that started the server is killed while the server waits for
// a free slot: nobody will read the pool again, and the server ends (with an
// exit of its own, not a signal) instead of waiting for ever.
TEST(FrameServerProcess, AConsumerKilledMidShowEndsTheServer) {
  TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  const std::string show = folder.Write("show.xyl", ShowText({{10000, 0x0000FF}, {30000, 0xFF0000}}, 1920, 1080));
  // The server outlives its parent, the consumer: it comes to this process.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t consumer = ::fork();
  ASSERT_GE(consumer, 0);
  if (consumer == 0) {
    ::close(fds[0]);
    auto pool = core::New<publish::TSharedRenderPool>(core::UString(), raster::TSize{kW, kH}, 3);
    if (!pool->Monitor()) ::_exit(3);
    const std::string name = core::UTF16ToUTF8(pool->Monitor()->Name());
    auto* server = new test_helpers::TPeerProcess({XylomarProgram(), "-frameserver", Params(name, show)});
    auto frame = raster::CreateSysBitmap({kW, kH}, raster::pfR8G8B8.Get());
    for (int32_t i = 0; i < 5; ++i)
      if (!pool->GetFrame(i, frame.Get())) ::_exit(4);
    const std::string said = name + " " + std::to_string(server->Pid()) + "\n";
    if (::write(fds[1], said.data(), said.size()) != ssize_t(said.size())) ::_exit(5);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  const std::string said = ReadLineOf(fds[0], 120000);
  ::close(fds[0]);
  const size_t space = said.find(' ');
  int status = 0;
  if (space == std::string::npos) {
    ::kill(consumer, SIGKILL);
    ::waitpid(consumer, &status, 0);
    FAIL() << "the consumer read no frames (status " << status << ")";
  }
  const std::string name = said.substr(0, space);
  const pid_t server = pid_t(std::stol(said.substr(space + 1)));
  // The server has filled the free slots by now and waits for one more.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(consumer, SIGKILL);
  ::waitpid(consumer, &status, 0);
  bool ended = false;
  for (int32_t waited = 0; waited < 60000 && !ended; waited += 10) {
    ended = ::waitpid(server, &status, WNOHANG) == server;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(server, SIGKILL);
    ::waitpid(server, &status, 0);
  }
  test_helpers::RemoveSharedBlock(name);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(ended) << "the server still waits for its dead consumer";
  // Its exit of its own, sanitizer reports included (they change the code).
  EXPECT_EQ(ExitCodeOf(status), ecOk) << status;
}

// Refusals end the process at once with its failure code, never a wait.
TEST(FrameServerProcess, RefusedStartsEndAtOnce) {
  TTempFolder folder;
  const std::string show = folder.Write("show.xyl", ShowText({{10000, 0x0000FF}}));
  // A pool smaller than the frame the string asks for: the server does not
  // write beyond its block.
  auto small = core::New<publish::TSharedRenderPool>(core::UString(), raster::TSize{16, 16}, 3);
  ASSERT_NE(small->Monitor(), nullptr) << small->LastError();
  const std::string smallName = core::UTF16ToUTF8(small->Monitor()->Name());
  struct TCase {
    std::vector<std::string> Args;
    int Code;
  } cases[] = {
      {{"-frameserver", Params(smallName, show)}, ecFailed},
      {{"-frameserver", Params(smallName, "/dev/zero")}, ecFailed},
      {{"-frameserver", Params("../../x", show)}, ecFailed},
      {{"-frameserver", Params("{0A1B2C3D-0000-4000-8000-00000000000A}", show)}, ecFailed},  // no such pool
      {{"-frameserver"}, ecUsage},
      {{"-encoder"}, ecUsage},
      {{"-audserver"}, ecUsage},
      {{"-nosuchmode", "x"}, ecUsage},
      {{}, ecUsage},
      // A parameter string that is not UTF-8 text (a title or path of
      // stray bytes) is refused, in each mode.
      {{"-frameserver", Params(smallName, show) + "\xff"}, ecUsage},
      {{"-encoder", show + "|0|out\xc3(.mp4|0|0|||||640|360|aac|libx264|2000|1|30|128|44100|0|0|||\xfe"}, ecUsage},
      {{"-audserver", "16:x\xff|" + show}, ecUsage},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> argv{XylomarProgram()};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    test_helpers::TPeerProcess process(argv);
    int status = 0;
    ASSERT_TRUE(process.WaitEnd(status, 60000)) << (c.Args.empty() ? "" : c.Args.back());
    EXPECT_EQ(ExitCodeOf(status), c.Code) << (c.Args.empty() ? "" : c.Args.back());
  }
}

// A refused frame server says so on its error output, as the audio server
// does, whatever was wrong with its string.
TEST(FrameServerProcess, ARefusedStartSaysSo) {
  for (const std::string& params : {std::string("x"), std::string(":"), std::string("1:b|/dev/zero")}) {
    test_helpers::TPeerProcess process(
        {"sh", "-c", "exec \"$0\" -frameserver \"$1\" 2>&1 </dev/null", XylomarProgram(), params});
    EXPECT_EQ(process.ReadLine(60000), "Xylomar -frameserver: not started") << params;
    int status = 0;
    ASSERT_TRUE(process.WaitEnd(status, 60000)) << params;
    EXPECT_EQ(ExitCodeOf(status), ecFailed) << params;
  }
}

}  // namespace
}  // namespace editor
