/*
 * Packs entries on several threads while one consumer takes the packed blocks entry by entry. A
 * worker claims the next index in Work, and Pack pushes the source through a pack stream whose
 * output reaches the entry's queue by way of TSink and Put; TakeBlock empties that queue. Mutex_
 * guards the queues, counters and results. Workers wait for room and the consumer waits for data
 * on the same condition variable, so every change that may end a wait notifies all.
 */
#include "publish/zip/entry_packers.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/deflate_stream.h"
#include "core/utf8.h"
#include "publish/zip/arch_streams.h"

namespace publish {

namespace {

constexpr int32_t ReadChunk = 1048576;

}  // namespace

class TEntryPackers::TWorker : public core::TThread {
 public:
  explicit TWorker(TEntryPackers& Owner) : core::TThread(u"Zip entry packer"), Owner_(Owner) {}

 protected:
  void Execute() override { Owner_.Work(); }

 private:
  TEntryPackers& Owner_;
};

// Where a pack stream on a worker writes: every block goes to the entry's queue.
class TEntryPackers::TSink : public core::TStream {
 public:
  TSink(TEntryPackers& Owner, size_t Index) : Owner_(Owner), Index_(Index) {}

  int64_t GetPosition() override { return Written_; }
  void SetPosition(int64_t Position) override {
    // Setting the position to where it already stands is allowed; any other value raises.
    if (Position != Written_) throw core::EStreamError("A packed entry is written forwards only");
  }
  int64_t GetSize() override { return Written_; }
  void SetSize(int64_t) override { throw core::EStreamError("A packed entry is written forwards only"); }
  int32_t Read(core::TByteSpan, int32_t, int32_t) override { throw core::EStreamReadError("A packed entry is not read"); }
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
    Owner_.Put(Index_, Buffer.data() + Offset, Count);
    Written_ += Count;
    // The full count is always right here, because Put either queues the whole block or raises.
    return Count;
  }

 private:
  TEntryPackers& Owner_;
  const size_t Index_;
  int64_t Written_ = 0;
};

TEntryPackers::TEntryPackers(std::vector<TArchItem*> Items, TEntrySourceOpener Open, core::TPackStreamClass Packer,
                             int8_t Level, core::TStreamProgress Progress, int32_t Threads, int64_t MaxBytesInFlight)
    : Open_(std::move(Open)),
      Packer_(Packer),
      Level_(Level),
      Progress_(std::move(Progress)),
      MaxBytesInFlight_(MaxBytesInFlight),
      Entries_(Items.size()) {
  for (size_t i = 0; i < Items.size(); ++i) Entries_[i].Item = Items[i];
  // There are never more workers than entries, and at least one: 8 threads for 3 items give 3, and
  // 0 threads or no items give 1.
  const size_t count = std::clamp<size_t>(size_t(std::max(Threads, 1)), 1, std::max<size_t>(Items.size(), 1));
  for (size_t i = 0; i < count; ++i) {
    core::TRef<TWorker> worker = core::New<TWorker>(*this);
    if (worker->Start()) Workers_.push_back(std::move(worker));
  }
  if (Workers_.empty()) throw EArchiveError("Cannot start the threads that pack the archive's entries");
}

TEntryPackers::~TEntryPackers() {
  // Abort must come before the wait, since a worker may be blocked in Put with nobody left to take
  // blocks. The members the workers use are destroyed only after all of them have ended.
  Abort();
  for (const auto& worker : Workers_) worker->WaitFor();
  Workers_.clear();
}

void TEntryPackers::Abort() {
  std::lock_guard lock(Mutex_);
  Aborted_ = true;
  Changed_.notify_all();
}

void TEntryPackers::Work() {
  // One read buffer for all the entries of this worker (not zero-filled: a
  // fresh 1 MiB for each small file would cost more than packing it).
  const std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(ReadChunk);
  for (;;) {
    size_t index;
    {
      std::lock_guard lock(Mutex_);
      if (Aborted_ || NextToPack_ >= Entries_.size()) return;
      // Claiming under the lock gives each index to exactly one worker, in rising order.
      index = NextToPack_++;
    }
    Pack(index, buffer.get());
  }
}

void TEntryPackers::Pack(size_t Index, uint8_t* Buffer) {
  TArchItem* item = Entries_[Index].Item;  // fixed from the start
  uint32_t crc = 0;
  int64_t read = 0;
  std::exception_ptr failure;
  try {
    auto sink = core::New<TSink>(*this, Index);
    core::TRef<core::TPackStream> pack = Packer_(sink.Get(), Level_);
    pack->OnProgress = Progress_;
    // Without a source the loop is skipped and the entry ends with a CRC and a byte count of 0.
    if (core::TRef<core::TStream> in = Open_(*item)) {
      for (int32_t n; (n = in->Read(core::TByteSpan(Buffer, ReadChunk), 0, ReadChunk)) != 0;) {
        // A failed read is never the entry's end.
        if (n < 0) throw core::EStreamReadError("Cannot read the data of \"" + core::UTF16ToUTF8(item->Path) + "\"");
        const int32_t taken = pack->Write(core::TConstByteSpan(Buffer, size_t(n)), 0, n);
        // CRC and count cover just the bytes the pack stream took, and a short take then fails the
        // entry.
        crc = Crc32Of(crc, Buffer, size_t(std::max(taken, 0)));
        read += std::max(taken, 0);
        if (taken != n) throw core::EStreamWriteError("Stream write error");
        // Locked only after pack->Write has returned: that call can reach Put, which takes the
        // same mutex and would deadlock.
        std::lock_guard lock(Mutex_);
        Entries_[Index].Read = read;
      }
    }
    if (auto* deflate = dynamic_cast<core::TDeflateStream*>(pack.Get())) deflate->Finish();
  } catch (...) {
    // An exception cannot cross to the other thread by itself, so it is kept with the entry for
    // TakeBlock to rethrow.
    failure = std::current_exception();
  }
  std::lock_guard lock(Mutex_);
  TEntry& entry = Entries_[Index];
  entry.Crc = crc;
  entry.Read = read;
  entry.Failure = failure;
  // Set under the same lock as the CRC, count and failure, so whoever sees Done also sees the
  // final results.
  entry.Done = true;
  Changed_.notify_all();
}

void TEntryPackers::Put(size_t Index, const uint8_t* Data, int32_t Count) {
  // Copied before locking, so the other threads are not held up by the copy.
  std::vector<uint8_t> block(Data, Data + Count);
  std::unique_lock lock(Mutex_);
  TEntry& entry = Entries_[Index];
  // The entry being written may always hand over a block when the writer
  // has taken all it had, so the writer never waits for a full cap.
  Changed_.wait(lock, [&] {
    // With a cap of 64 MiB and 63 held, a block of 2 MiB waits. The entry being written passes if
    // its queue is empty, so the total can exceed the cap, and even a block larger than the cap
    // gets through.
    return Aborted_ || BytesInFlight_ + Count <= MaxBytesInFlight_ || (Index == Writing_ && entry.Blocks.empty());
  });
  if (Aborted_) throw EArchiveAbort("User aborted");
  entry.Blocks.push_back(std::move(block));
  BytesInFlight_ += Count;
  PeakBytesInFlight_ = std::max(PeakBytesInFlight_, BytesInFlight_);
  Changed_.notify_all();
}

bool TEntryPackers::TakeBlock(size_t Index, std::vector<uint8_t>& Block) {
  std::unique_lock lock(Mutex_);
  TEntry& entry = Entries_.at(Index);
  if (Writing_ != Index) {
    Writing_ = Index;
    // The worker of this entry may be waiting at the cap, and the new Writing_ can let it go on.
    Changed_.notify_all();
  }
  const auto ready = [&] { return Aborted_ || !entry.Blocks.empty() || entry.Done; };
  // A worker refused at start (the program closing down) never packs its
  // entries: a wait of a second without news looks whether any still runs.
  while (!Changed_.wait_for(lock, std::chrono::seconds(1), ready))
    if (std::none_of(Workers_.begin(), Workers_.end(), [](const auto& W) { return W->IsRunning(); }) && !ready())
      throw EArchiveError("The threads packing the archive's entries ended before their work");
  if (Aborted_) throw EArchiveAbort("User aborted");
  // Checked before the queue, so once a failure is recorded the blocks still queued are not handed
  // out.
  if (entry.Failure) std::rethrow_exception(entry.Failure);
  // With abort and failure ruled out, an empty queue here means that the entry is done.
  if (entry.Blocks.empty()) return false;
  // The swap hands the bytes over without copying. Block then has the size that Put had added,
  // which is what gets subtracted below.
  Block.swap(entry.Blocks.front());
  entry.Blocks.pop_front();
  BytesInFlight_ -= int64_t(Block.size());
  Changed_.notify_all();
  return true;
}

int64_t TEntryPackers::BytesRead(size_t Index) {
  std::lock_guard lock(Mutex_);
  return Entries_.at(Index).Read;
}

uint32_t TEntryPackers::CrcOf(size_t Index) {
  std::lock_guard lock(Mutex_);
  // Pack stores the CRC only at its end, so until then this answers 0.
  return Entries_.at(Index).Crc;
}

int64_t TEntryPackers::PeakBytesInFlight() {
  std::lock_guard lock(Mutex_);
  return PeakBytesInFlight_;
}

}  // namespace publish
