#include "core/stream_utils.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace core {

// --- TPartialStream ---------------------------------------------------------------

TPartialStream::TPartialStream(TStream* Source, int64_t Start, int64_t Length, bool OwnsSource)
    : Source_(Source), OwnsSource_(false), Start_(Start), Length_(Length) {
  if (!Source) throw EStreamError("Missing Source Stream");
  try {
    // Compared without forming Start + Length, which can pass the int64 range.
    if (Start < 0 || Length < 0 || Source->GetSize() < Start || Source->GetSize() - Start < Length)
      throw EStreamError("Insufficient Source Size");
    SetChunkNotify(nullptr, 0);
    SetPosition(0);
  } catch (...) {
    // The caller handed the source over; no window holds it now to free it.
    if (OwnsSource) FreeAndNilObj(Source_);
    throw;
  }
  OwnsSource_ = OwnsSource;
}

void TPartialStream::SetChunkNotify(TChunkNotify Handler, int32_t ChunkSize) {
  if (Handler) {
    ChunkNotify_ = std::move(Handler);
    ChunkSize_ = std::clamp(ChunkSize, 256, 1048576);
  } else {
    ChunkNotify_ = [](TStream*) {};
    ChunkSize_ = DefaultChunkSize;
  }
  Buffer_.assign(size_t(ChunkSize_), 0);
}

void TPartialStream::Notify() { ChunkNotify_(this); }

void TPartialStream::SetPosition(int64_t Position) {
  if (Position < 0 || Position > Length_) throw EStreamError("Incorrect Position");
  Source_->SetPosition(Start_ + Position);
}

void TPartialStream::SetSize(int64_t) { throw EStreamError("Stream Cannot be resized"); }

// Moves up to Count bytes chunk by chunk while the source position lies in
// the window; Move(Offset, N) moves N bytes and answers how many it moved.
template <class TTransfer>
int32_t TPartialStream::Transfer(int32_t Offset, int32_t Count, TTransfer Move) {
  int64_t pos = GetPosition();
  // A source moved outside the window by someone else has nothing of it here.
  if (pos < 0) return 0;
  int32_t left = Count;
  while (left > 0 && pos < Length_) {
    const int32_t n = int32_t(std::min<int64_t>({Length_ - pos, left, ChunkSize_}));
    const int32_t got = Move(Offset, n);
    Notify();
    if (got <= 0) break;
    pos += got;
    Offset += got;
    left -= got;
  }
  return Count - left;
}

int32_t TPartialStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  return Transfer(Offset, Count, [&](int32_t At, int32_t N) { return Source_->Read(Buffer, At, N); });
}

int32_t TPartialStream::Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  return Transfer(Offset, Count, [&](int32_t At, int32_t N) { return Source_->Write(Buffer, At, N); });
}

int64_t TPartialStream::CopyFrom(TStream* Other, int64_t Count) {
  const int64_t pos = GetPosition();
  // Like Write, a copy never runs past the window.
  Count = (pos < 0 || pos > Length_) ? 0 : std::min(Count, Length_ - pos);
  int64_t written = 0;
  while (Count > 0) {
    const int32_t got = Other->ReadData(Buffer_.data(), int32_t(std::min<int64_t>(Count, ChunkSize_)));
    if (got <= 0) break;
    Notify();
    const int32_t w = Source_->WriteData(Buffer_.data(), got);
    if (w != got) throw EStreamWriteError();
    Notify();
    written += w;
    Count -= got;
  }
  return written;
}

void TPartialStream::Dispose() {
  if (OwnsSource_) FreeAndNilObj(Source_);
  OwnsSource_ = false;
  TStream::Dispose();
}

// --- TCachedReadStream ----------------------------------------------------------------

TCachedReadStream::TCachedReadStream(TStream* Source, bool OwnsSource, int32_t BlockSize, int32_t BlockCount)
    : Source_(Source), OwnsSource_(false), BlockSize_(std::max(BlockSize, 64)) {
  XYL_ASSERT(Source != nullptr, "TCachedReadStream needs a source");
  XYL_ASSERT(BlockSize >= 1, "TCachedReadStream block size below 1");
  const int32_t fits = std::max<int32_t>(1, MaxMemoryStreamSize / BlockSize_);
  Slots_.resize(size_t(std::clamp(BlockCount, 1, fits)));
  OwnsSource_ = OwnsSource;
}

void TCachedReadStream::SetPosition(int64_t Position) {
  Position64_ = std::clamp<int64_t>(Position, 0, std::max<int64_t>(Source_->GetSize(), 0));
}

void TCachedReadStream::SetSize(int64_t NewSize) {
  Source_->SetSize(NewSize);
  // Bytes cached from beyond the new end, or from before a change, would be stale.
  for (TSlot& slot : Slots_) slot = TSlot();
}

void TCachedReadStream::Clear() {
  for (TSlot& slot : Slots_) slot = TSlot();
  TMemoryStream::Clear();
  Position64_ = 0;
}

int32_t TCachedReadStream::Write(TConstByteSpan, int32_t, int32_t) { return 0; }

int64_t TCachedReadStream::CopyFrom(TStream*, int64_t) { return 0; }

int32_t TCachedReadStream::BlockFill(int64_t Block) const {
  for (const TSlot& slot : Slots_)
    if (slot.Block == Block) return slot.Fill;
  return 0;
}

uint8_t* TCachedReadStream::SlotMemory(const TSlot& Slot) {
  const int64_t end = int64_t(&Slot - Slots_.data() + 1) * BlockSize_;
  // The cache's memory grows with the slots in use, never past them all.
  if (Size() < end) TMemoryStream::SetSize(end);
  return Memory() + (end - BlockSize_);
}

TCachedReadStream::TSlot& TCachedReadStream::Load(int64_t Block, int32_t Needed) {
  TSlot* slot = nullptr;
  for (TSlot& s : Slots_)
    if (s.Block == Block) slot = &s;
  if (!slot) {
    // A free slot, else the one used least recently.
    slot = &Slots_[0];
    for (TSlot& s : Slots_) {
      if (s.Block < 0) {
        slot = &s;
        break;
      }
      if (s.LastUse < slot->LastUse) slot = &s;
    }
    *slot = TSlot{Block, 0, 0};
  }
  slot->LastUse = ++Clock_;
  if (slot->Fill < Needed) {
    uint8_t* memory = SlotMemory(*slot);
    Source_->SetPosition(Block * BlockSize_ + slot->Fill);
    // Sources may hand out less than asked before their end: read on until
    // the block is full or the source has nothing more.
    while (slot->Fill < BlockSize_) {
      const int32_t got = Source_->ReadData(memory + slot->Fill, BlockSize_ - slot->Fill);
      if (got <= 0) break;
      slot->Fill += got;
    }
  }
  XYL_ASSERT(slot->Fill >= Needed, "TCachedReadStream: the source delivered less than its size");
  return *slot;
}

int32_t TCachedReadStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  const int64_t size = Source_->GetSize();
  const int64_t end = std::min(Position64_ + Count, size);
  if (end <= Position64_) return 0;
  int32_t done = 0;
  while (Position64_ < end) {
    const int64_t block = Position64_ / BlockSize_;
    const int64_t blockStart = block * BlockSize_;
    TSlot& slot = Load(block, int32_t(std::min<int64_t>(BlockSize_, end - blockStart)));
    const int32_t at = int32_t(Position64_ - blockStart);
    const int32_t n = int32_t(std::min<int64_t>(end - Position64_, BlockSize_ - at));
    std::memcpy(Buffer.data() + Offset + done, SlotMemory(slot) + at, size_t(n));
    done += n;
    Position64_ += n;
  }
  return done;
}

void TCachedReadStream::Dispose() {
  if (OwnsSource_) FreeAndNilObj(Source_);
  Source_ = nullptr;
  OwnsSource_ = false;
  TMemoryStream::Dispose();
}

// --- TCryptStream ------------------------------------------------------------------------

TCryptStream::TCryptStream(TStream* Source, bool OwnsSource, const std::string& Key)
    : Source_(Source), OwnsSource_(false) {
  XYL_ASSERT(Source != nullptr, "TCryptStream needs a source");
  XYL_ASSERT(!Key.empty(), "TCryptStream needs a key");
  MD5OfBuffer(KeyDigest_, Key.data(), int32_t(Key.size()) - 1, 0, int32_t(Key.size()));
  OwnsSource_ = OwnsSource;
}

namespace {

// Keystream blocks made per batch: 4 KiB on the stack.
constexpr int32_t kKeystreamBatch = 256;
// A long run is cut into pieces of this many blocks (64 KiB), which the
// caller and the helper threads take one at a time; a run of fewer than two
// pieces is not worth waking a helper for.
constexpr int64_t kPieceBlocks = 4096;
constexpr int64_t kMaxKeystreamHelpers = 7;

void XorBytes(uint8_t* Data, const uint8_t* Key, int32_t Count) {
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    uint64_t d, k;
    std::memcpy(&d, Data + i, 8);
    std::memcpy(&k, Key + i, 8);
    d ^= k;
    std::memcpy(Data + i, &d, 8);
  }
  for (; i < Count; ++i) Data[i] ^= Key[i];
}

// Combines the 16 x Blocks bytes at Data with key blocks First ..
// First + Blocks - 1.
void XorKeyBlocks(uint8_t* Data, const TMD5Digest& KeyDigest, int64_t First, int64_t Blocks) {
  uint8_t keystream[16 * kKeystreamBatch];
  for (int64_t done = 0; done < Blocks;) {
    const auto n = int32_t(std::min<int64_t>(Blocks - done, kKeystreamBatch));
    MD5OfCountedMessages(keystream, KeyDigest, uint64_t(First + done), n);
    XorBytes(Data + 16 * done, keystream, 16 * n);
    done += n;
  }
}

// One long run shared out in pieces. A piece is touched only by whoever
// claimed it, and the caller returns only once every piece is finished, so
// a helper that wakes late (holding the run after it ended) finds nothing
// left to claim and never touches Data.
struct TKeystreamRun {
  uint8_t* Data;
  TMD5Digest KeyDigest;
  int64_t First, Blocks, Pieces;
  std::atomic<int64_t> Next{0}, Finished{0};
};

// Helper threads for long runs, started on first use and kept for the life of
// the process: they wait on a condition variable and are never stopped, and
// the object is never freed, so nothing of theirs runs in static teardown.
// Each key block depends on its number alone, so the bytes are the same
// whoever computes which piece. The caller always takes pieces itself too:
// on a busy machine, helpers that are slow to be scheduled cost at most a
// wake-up, and a run never waits for a helper that has not started a piece.
class TKeystreamHelpers {
 public:
  // nullptr when no helper thread could be started, or in a child process
  // forked after they were (a child has none of its parent's threads).
  static TKeystreamHelpers* Get() {
    static TKeystreamHelpers* helpers = Start();
    return helpers && helpers->Pid_ == ::getpid() ? helpers : nullptr;
  }

  // Runs the run's pieces on the caller and the helpers; false (nothing done)
  // when another thread's run holds the helpers.
  bool Run(const std::shared_ptr<TKeystreamRun>& Job) {
    std::unique_lock<std::mutex> exclusive(RunLock_, std::try_to_lock);
    if (!exclusive.owns_lock()) return false;
    {
      const std::lock_guard<std::mutex> lock(Mutex_);
      Current_ = Job;
      ++Generation_;
    }
    Wake_.notify_all();
    Claim(*Job);
    std::unique_lock<std::mutex> lock(Mutex_);
    Done_.wait(lock, [&] { return Job->Finished.load() == Job->Pieces; });
    Current_.reset();
    return true;
  }

 private:
  static TKeystreamHelpers* Start() {
    const int64_t count =
        std::min<int64_t>(kMaxKeystreamHelpers, int64_t(std::thread::hardware_concurrency()) - 1);
    if (count <= 0) return nullptr;
    auto* helpers = new TKeystreamHelpers;
    // The helpers start with every signal blocked (a thread inherits its
    // creator's mask): they are started by whichever thread first needs them,
    // perhaps before the program blocks SIGTERM and the like to take them in
    // one thread, and a stop request sent to a helper would end the process.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int64_t started = 0;
    for (int64_t i = 0; i < count; ++i) {
      try {
        std::thread(&TKeystreamHelpers::Work, helpers).detach();
        ++started;
      } catch (const std::system_error&) {
        break;
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started > 0) return helpers;
    delete helpers;
    return nullptr;
  }

  void Claim(TKeystreamRun& Job) {
    for (int64_t piece; (piece = Job.Next.fetch_add(1)) < Job.Pieces;) {
      const int64_t from = piece * kPieceBlocks, count = std::min(kPieceBlocks, Job.Blocks - from);
      XorKeyBlocks(Job.Data + 16 * from, Job.KeyDigest, Job.First + from, count);
      if (Job.Finished.fetch_add(1) + 1 == Job.Pieces) {
        const std::lock_guard<std::mutex> lock(Mutex_);
        Done_.notify_all();
      }
    }
  }

  void Work() {
    uint64_t seen = 0;
    for (;;) {
      std::shared_ptr<TKeystreamRun> job;
      {
        std::unique_lock<std::mutex> lock(Mutex_);
        Wake_.wait(lock, [&] { return Generation_ != seen; });
        seen = Generation_;
        job = Current_;
      }
      if (job) Claim(*job);
    }
  }

  const pid_t Pid_ = ::getpid();
  std::mutex RunLock_;  // one run at a time
  std::mutex Mutex_;    // Current_, Generation_, and the waits
  std::condition_variable Wake_, Done_;
  std::shared_ptr<TKeystreamRun> Current_;
  uint64_t Generation_ = 0;
};

// The keystream of a run of whole key blocks, shared with the helper threads
// when the run is long.
void XorKeyBlocksShared(uint8_t* Data, const TMD5Digest& KeyDigest, int64_t First, int64_t Blocks) {
  const int64_t pieces = (Blocks + kPieceBlocks - 1) / kPieceBlocks;
  TKeystreamHelpers* helpers = pieces >= 2 ? TKeystreamHelpers::Get() : nullptr;
  if (helpers) {
    auto job = std::make_shared<TKeystreamRun>();
    job->Data = Data;
    job->KeyDigest = KeyDigest;
    job->First = First;
    job->Blocks = Blocks;
    job->Pieces = pieces;
    if (helpers->Run(job)) return;
  }
  XorKeyBlocks(Data, KeyDigest, First, Blocks);
}

}  // namespace

void TCryptStream::KeyBlock(int64_t Block) {
  if (Block == CachedBlock_) return;
  MD5OfCountedMessages(Keystream_.data(), KeyDigest_, uint64_t(Block), 1);
  CachedBlock_ = Block;
}

void TCryptStream::XorPartOfBlock(uint8_t* Data, int32_t Count, int64_t Position) {
  KeyBlock(Position >> 4);
  XorBytes(Data, Keystream_.data() + (Position & 15), Count);
}

void TCryptStream::Apply(uint8_t* Data, int32_t Count, int64_t Position) {
  if (Count <= 0) return;
  // The part of a key block before the first whole one, the whole ones in
  // one run, and the part of a block after them; a part block's keystream is
  // kept, as the next call often continues in that block.
  const int32_t head = std::min<int32_t>(Count, int32_t((16 - (Position & 15)) & 15));
  if (head > 0) XorPartOfBlock(Data, head, Position);
  const int64_t blocks = (Count - head) / 16;
  if (blocks > 0) XorKeyBlocksShared(Data + head, KeyDigest_, (Position + head) >> 4, blocks);
  const int32_t done = head + int32_t(16 * blocks);
  if (done < Count) XorPartOfBlock(Data + done, Count - done, Position + done);
}

int32_t TCryptStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  XYL_ASSERT(Offset >= 0 && (Count <= 0 || size_t(Offset) < Buffer.size()),
             "TCryptStream: offset outside the buffer");
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  const int64_t position = Source_->GetPosition();
  const int32_t n = Source_->Read(Buffer, Offset, Count);
  if (n > 0) Apply(Buffer.data() + Offset, n, position);
  return n;
}

int32_t TCryptStream::Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  XYL_ASSERT(Offset >= 0 && (Count <= 0 || size_t(Offset) < Buffer.size()),
             "TCryptStream: offset outside the buffer");
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  // The caller's bytes stay as they are: a copy is enciphered, a chunk at a time.
  uint8_t chunk[4096];
  int32_t written = 0;
  while (written < Count) {
    const int32_t n = std::min<int32_t>(Count - written, int32_t(sizeof chunk));
    std::memcpy(chunk, Buffer.data() + Offset + written, size_t(n));
    Apply(chunk, n, Source_->GetPosition());
    const int32_t w = Source_->WriteData(chunk, n);
    written += std::max(w, 0);
    if (w != n) break;
  }
  return written;
}

void TCryptStream::Dispose() {
  if (OwnsSource_) FreeAndNilObj(Source_);
  OwnsSource_ = false;
  TStream::Dispose();
}

}  // namespace core
