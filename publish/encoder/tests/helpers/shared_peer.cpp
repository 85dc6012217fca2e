// The other process of the shared-block tests. Its first argument names the
// part it plays; it reports on stdout, one line at a time, and answers with
// its exit code (0 done, 2 bad arguments, 3 the block could not be had).
//
//   reader <capacity> <out file> <limit> [hold]
//     Creates a channel block of <capacity> and prints its address
//     ("<capacity>:<name>"), then reads what a writer sends into <out file>
//     until the writer closes the channel, or until <limit> bytes (-1: no
//     limit) are read: then it closes the channel itself and ends, or with
//     "hold" takes the lock, prints "held" and waits to be killed.
//   hold <name>
//     Opens the block <name>, takes its lock, prints "held" and waits to be
//     killed.
//   waithold <name>
//     Opens the block <name>, enters, prints "entered" and waits once: it
//     holds the lock again after the wait without having entered anew, then
//     prints "held" and waits to be killed.
//   producer <name> <width> <height> <slots> <frames>
//     Opens the render pool <name> and delivers frames 0 .. <frames>-1 (each
//     filled by FillFrame below), following the consumer's seeks, until all
//     are delivered or the pool stops; it says its frame count first and
//     its end last, as the frame server does.
//   stall <name> <width> <height> <slots> <frames> <at>
//     The producer above, which after frames 0 .. <at>-1 starts on frame
//     <at>, prints "rendering" and waits to be killed in the middle of it.
//   makepool <width> <height> <slots>
//     Creates a render pool; prints the error and answers 3 when it cannot.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "publish/encoder/render_pool.h"
#include "publish/encoder/shared_channel.h"
#include "publish/encoder/tests/helpers/frame_pattern.h"

namespace {

void Say(const std::string& Line) {
  std::printf("%s\n", Line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void HoldForEver() {
  Say("held");
  for (;;) ::pause();
}

int Reader(int32_t Capacity, const char* OutFile, int64_t Limit, bool Hold) {
  core::TRef<publish::TChannelMonitor> monitor = core::New<publish::TChannelMonitor>();
  if (!monitor->Open(Capacity + publish::kChannelHeaderSize, {})) {
    std::fprintf(stderr, "%s\n", monitor->LastError().c_str());
    return 3;
  }
  monitor->SetCapacity(Capacity);
  FILE* out = std::fopen(OutFile, "wb");
  if (!out) return 2;
  Say(std::to_string(Capacity) + ":" + core::UTF16ToUTF8(monitor->Name()));
  std::vector<uint8_t> taken(static_cast<size_t>(Capacity));
  int64_t total = 0;
  uint8_t* ring = monitor->View() + publish::kChannelHeaderSize;
  for (;;) {
    monitor->Enter();
    while (monitor->GetInteger(publish::kChannelFillCount) == 0 &&
           monitor->GetByte(publish::kChannelClosed) == 0)
      monitor->Wait(-1);
    int32_t fill = monitor->GetInteger(publish::kChannelFillCount);
    if (fill == 0) {  // closed by the writer and drained
      monitor->Leave();
      break;
    }
    if (Limit >= 0) fill = int32_t(std::min<int64_t>(fill, Limit - total));
    int32_t position = monitor->GetInteger(publish::kChannelReadPos);
    for (int32_t i = 0; i < fill; ++i) {
      taken[size_t(i)] = ring[position];
      if (++position == Capacity) position = 0;
    }
    monitor->SetInteger(publish::kChannelReadPos, position);
    monitor->SetInteger(publish::kChannelFillCount, monitor->GetInteger(publish::kChannelFillCount) - fill);
    total += fill;
    const bool done = Limit >= 0 && total >= Limit;
    if (done && Hold) HoldForEver();
    if (done) monitor->SetByte(publish::kChannelClosed, 1);
    monitor->Leave();
    std::fwrite(taken.data(), 1, size_t(fill), out);
    if (done) break;
  }
  std::fclose(out);
  monitor->Close();
  return 0;
}

int Hold(const char* Name) {
  core::TRef<publish::TSharedMonitor> monitor = core::New<publish::TSharedMonitor>();
  if (!monitor->Open(1, core::UTF8ToUTF16(Name))) return 3;
  monitor->Enter();
  HoldForEver();
}

int WaitHold(const char* Name) {
  core::TRef<publish::TSharedMonitor> monitor = core::New<publish::TSharedMonitor>();
  if (!monitor->Open(1, core::UTF8ToUTF16(Name))) return 3;
  monitor->Enter();
  Say("entered");
  monitor->Wait(5000);
  HoldForEver();
}

int Producer(const char* Name, int32_t Width, int32_t Height, int32_t Slots, int32_t Frames) {
  core::TRef<publish::TSharedRenderPool> pool =
      core::New<publish::TSharedRenderPool>(core::UTF8ToUTF16(Name), raster::TSize{Width, Height}, Slots);
  if (!pool->Monitor()) return 3;
  core::TRef<raster::TSysBitmap> frame =
      raster::CreateSysBitmap(raster::TSize{Width, Height}, raster::pfR8G8B8);
  pool->BeginFrames(Frames);
  int32_t index = 0;
  while (index < Frames && !pool->IsStopped()) {
    pool->SyncFrameIndex(index);
    if (index >= Frames) break;
    test_helpers::FillFrame(frame.Get(), index);
    if (!pool->PutFrame(frame.Get(), core::TRect{0, 0, Width, Height})) break;
    ++index;
  }
  pool->EndFrames();
  return 0;
}

int Stall(const char* Name, int32_t Width, int32_t Height, int32_t Slots, int32_t Frames, int32_t At) {
  core::TRef<publish::TSharedRenderPool> pool =
      core::New<publish::TSharedRenderPool>(core::UTF8ToUTF16(Name), raster::TSize{Width, Height}, Slots);
  if (!pool->Monitor()) return 3;
  core::TRef<raster::TSysBitmap> frame =
      raster::CreateSysBitmap(raster::TSize{Width, Height}, raster::pfR8G8B8);
  pool->BeginFrames(Frames);
  for (int32_t index = 0; index < At; ++index) {
    pool->SyncFrameIndex(index);
    test_helpers::FillFrame(frame.Get(), index);
    if (!pool->PutFrame(frame.Get(), core::TRect{0, 0, Width, Height})) return 4;
  }
  test_helpers::FillFrame(frame.Get(), At);
  Say("rendering");
  for (;;) ::pause();
}

int MakePool(int32_t Width, int32_t Height, int32_t Slots) {
  core::TRef<publish::TSharedRenderPool> pool =
      core::New<publish::TSharedRenderPool>(core::UString(), raster::TSize{Width, Height}, Slots);
  if (!pool->Monitor()) {
    Say(pool->LastError());
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::LeakReportOff = true;
  core::StartLinkedUnits();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "reader" && (argc == 5 || argc == 6))
    return Reader(std::atoi(argv[2]), argv[3], std::atoll(argv[4]),
                  argc == 6 && std::strcmp(argv[5], "hold") == 0);
  if (mode == "hold" && argc == 3) return Hold(argv[2]);
  if (mode == "waithold" && argc == 3) return WaitHold(argv[2]);
  if (mode == "producer" && argc == 7)
    return Producer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (mode == "stall" && argc == 8)
    return Stall(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                 std::atoi(argv[7]));
  if (mode == "makepool" && argc == 5)
    return MakePool(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  return 2;
}
