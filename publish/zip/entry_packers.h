// New archive entries packed on worker threads and handed to the updating
// thread in their order, so that it writes the same bytes it would have
// packed itself.
//
// Each entry is one pack stream of its own (the method and level of the
// update), fed from the stream its opener gives in 1 MiB reads, with the
// CRC-32 of what was read. Workers take the entries in their order; the
// updating thread takes the packed blocks of one entry after the other.
// Memory stays bounded: a worker whose entry is not the one being written
// waits while MaxBytesInFlight packed bytes are held already; the entry
// being written never waits (its blocks go out as they come), so an entry
// of any size streams through.
//
// Failures stay with their entry: an opener or read error (a raise, or a
// read answering a negative count), an entry that
// reaches 4 GiB, is raised by TakeBlock when the updating thread reaches
// that entry, as packing it there would have; later entries are dropped.
//
// Threads: the constructor, TakeBlock, the results, Abort and the
// destructor are for the updating thread; the opener runs on the workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "core/pack_method.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/threads.h"
#include "publish/zip/arch_items.h"

namespace publish {

// Opens the new data of an item for reading, or answers null (the entry is
// then packed empty). Called on worker threads, several at once: it may
// read the item but change nothing shared.
using TEntrySourceOpener = std::function<core::TRef<core::TStream>(const TArchItem& Item)>;

class TEntryPackers {
 public:
  static constexpr int64_t DefaultBytesInFlight = int64_t(64) << 20;

  // Starts Threads workers (at least one) on Items (borrowed, in archive
  // order). Progress becomes each pack stream's OnProgress, called on the
  // workers after each write (it may raise to fail the entry). Raises
  // EArchiveError when no worker thread can be started.
  TEntryPackers(std::vector<TArchItem*> Items, TEntrySourceOpener Open, core::TPackStreamClass Packer, int8_t Level,
                core::TStreamProgress Progress, int32_t Threads, int64_t MaxBytesInFlight = DefaultBytesInFlight);
  // Aborts what is still packing and waits for the workers.
  ~TEntryPackers();
  TEntryPackers(const TEntryPackers&) = delete;
  TEntryPackers& operator=(const TEntryPackers&) = delete;

  // The next packed block of entry Index into Block (replacing its bytes);
  // false once the entry is complete. Entries are taken in order (0, 1,
  // ...), each to its end. Raises the entry's failure, EArchiveAbort after
  // Abort, or EArchiveError when the workers have ended without packing it
  // (refused at start while the program closes down).
  bool TakeBlock(size_t Index, std::vector<uint8_t>& Block);
  // Bytes of entry Index read so far: all of them once TakeBlock answered false.
  int64_t BytesRead(size_t Index);
  // The CRC-32 of a complete entry's bytes.
  uint32_t CrcOf(size_t Index);
  // Stops the workers at their next block; TakeBlock raises from then on.
  void Abort();

  // The most packed bytes held at once since the start (for tests).
  int64_t PeakBytesInFlight();

 private:
  class TWorker;
  class TSink;
  struct TEntry {
    TArchItem* Item = nullptr;
    std::deque<std::vector<uint8_t>> Blocks;
    int64_t Read = 0;
    uint32_t Crc = 0;
    bool Done = false;
    std::exception_ptr Failure;
  };

  void Work();
  // Packs entry Index, reading through Buffer (ReadChunk bytes).
  void Pack(size_t Index, uint8_t* Buffer);
  // A worker's packed block of entry Index; waits while the cap is reached
  // and Index is not being written. Raises EArchiveAbort after Abort.
  void Put(size_t Index, const uint8_t* Data, int32_t Count);

  const TEntrySourceOpener Open_;
  const core::TPackStreamClass Packer_;
  const int8_t Level_;
  const core::TStreamProgress Progress_;
  const int64_t MaxBytesInFlight_;
  std::vector<core::TRef<TWorker>> Workers_;

  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::vector<TEntry> Entries_;  // the list is fixed; its fields are under Mutex_
  size_t NextToPack_ = 0;
  size_t Writing_ = 0;
  int64_t BytesInFlight_ = 0;
  int64_t PeakBytesInFlight_ = 0;
  bool Aborted_ = false;
};

}  // namespace publish
