#include "publish/encoder/shared_channel.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "core/string_utils.h"

namespace publish {
namespace {

// How often a writer waiting for room looks again at the abandon flag, ms.
constexpr int32_t kAbandonLookMs = 500;

}  // namespace

void TChannelMonitor::SetCapacity(int32_t Capacity) {
  Capacity_ = Capacity;
  if (!Owner()) return;
  SetByte(kChannelClosed, 0);
  SetInteger(kChannelReadPos, 0);
  SetInteger(kChannelWritePos, 0);
}

core::TRef<TSharedChannel> TSharedChannel::Open(const core::UString& Address) {
  const size_t colon = Address.find(u':');
  if (colon == core::UString::npos || colon == 0) return {};
  int64_t capacity = 0;
  // The ring must fit the block with its header in a 32-bit size.
  if (!core::TryStrToInt64(std::u16string_view(Address).substr(0, colon), capacity, 1,
                           INT32_MAX - kChannelHeaderSize))
    return {};
  const core::UString name = Address.substr(colon + 1);
  if (name.empty()) return {};
  core::TRef<TChannelMonitor> monitor = core::New<TChannelMonitor>();
  // Open refuses a block whose real size is below capacity + 14: a larger
  // capacity would let the writer run past the mapping.
  if (!monitor->Open(int32_t(capacity) + kChannelHeaderSize, name)) return {};
  monitor->SetCapacity(int32_t(capacity));
  core::TRef<TSharedChannel> channel = core::New<TSharedChannel>();
  channel->Monitor_ = monitor.Detach();
  return channel;
}

void TSharedChannel::Dispose() {
  if (Monitor_) Monitor_->Close();
  core::FreeAndNilObj(Monitor_);
  TRefObject::Dispose();
}

bool TSharedChannel::Ended() const {
  const int32_t capacity = Monitor_->Capacity();
  const int32_t writePos = Monitor_->GetInteger(kChannelWritePos);
  const int32_t fill = Monitor_->GetInteger(kChannelFillCount);
  const bool header = writePos >= 0 && writePos < capacity && fill >= 0 && fill <= capacity;
  return Abandoned_.load() || Monitor_->GetByte(kChannelClosed) != 0 || Monitor_->PeerDied() || !header;
}

int32_t TSharedChannel::Write(const uint8_t* Buffer, int32_t LastIndex, int32_t Start, int32_t Count) {
  XYL_ASSERT(Start >= 0 && Count >= 0 && int64_t(Start) + Count <= int64_t(LastIndex) + 1,
             " Not enought space in Data buffer");
  if (!Monitor_) return 0;
  TChannelMonitor& monitor = *Monitor_;
  const int32_t capacity = monitor.Capacity();
  uint8_t* ring = monitor.View() + kChannelHeaderSize;
  int32_t total = 0;
  while (total < Count) {
    monitor.Enter();
    // Bounded: an Abandon that came between the look at the flag and the
    // sleep would not wake this wait; the next look sees it.
    while (!Ended() && monitor.GetInteger(kChannelFillCount) >= capacity) monitor.Wait(kAbandonLookMs);
    if (Ended()) {
      monitor.Leave();
      return total;
    }
    int32_t position = monitor.GetInteger(kChannelWritePos);
    const int32_t room = capacity - monitor.GetInteger(kChannelFillCount);
    monitor.Leave();

    const int32_t n = std::min(room, Count - total);
    for (int32_t done = 0; done < n;) {
      const int32_t piece = std::min(n - done, capacity - position);
      std::memcpy(ring + position, Buffer + Start + total + done, size_t(piece));
      done += piece;
      position += piece;
      if (position >= capacity) position -= capacity;
    }

    monitor.Enter();
    if (Ended()) {
      monitor.Leave();
      return total;
    }
    monitor.SetInteger(kChannelFillCount, monitor.GetInteger(kChannelFillCount) + n);
    monitor.SetInteger(kChannelWritePos, position);
    monitor.Leave();
    total += n;
  }
  return total;
}

bool TSharedChannel::WriteInteger(int32_t Value) {
  const uint32_t v = uint32_t(Value);
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return Write(bytes, 3, 0, 4) == 4;
}

bool TSharedChannel::IsClosed() {
  if (!Monitor_) return true;
  Monitor_->Enter();
  // What ends Write counts as closed here too: a caller that writes while the
  // channel is open would otherwise write nothing, for ever.
  const bool closed = Ended();
  Monitor_->Leave();
  return closed;
}

void TSharedChannel::Abandon() {
  Abandoned_ = true;
  // The waiter sleeps until an entry or the dead-holder check: woken now,
  // it sees the flag.
  if (Monitor_) Monitor_->Wake();
}

void TSharedChannel::Close() {
  if (!Monitor_) return;
  Monitor_->Enter();
  Monitor_->SetByte(kChannelClosed, 1);
  Monitor_->Leave();
}

}  // namespace publish
