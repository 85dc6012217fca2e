// The reading end of a shared channel for the audio-server tests: makes the
// block as a reader does and takes what the writer sends, the way the
// channel's header describes it (publish/encoder/shared_channel.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "publish/encoder/shared_channel.h"

namespace publish::test_support {

class TChannelReader {
 public:
  explicit TChannelReader(int32_t Capacity) : Capacity_(Capacity) {
    Block_ = core::New<TChannelMonitor>();
    if (Block_->Open(Capacity + kChannelHeaderSize, {})) Block_->SetCapacity(Capacity);
    else Block_ = nullptr;
  }
  bool Ready() const { return Block_ != nullptr; }
  // "<capacity>:<name>", the channel spec of the writer.
  std::string Spec() const { return std::to_string(Capacity_) + ":" + core::UTF16ToUTF8(Block_->Name()); }

  // Takes bytes until the writer closed the channel and it is drained, or
  // until Limit bytes (-1: no limit) were taken; then, with CloseAtLimit,
  // closes the channel itself.
  std::vector<uint8_t> Read(int64_t Limit = -1, bool CloseAtLimit = true) {
    std::vector<uint8_t> out;
    uint8_t* ring = Block_->View() + kChannelHeaderSize;
    for (;;) {
      Block_->Enter();
      while (Block_->GetInteger(kChannelFillCount) == 0 && Block_->GetByte(kChannelClosed) == 0) Block_->Wait(-1);
      int32_t fill = Block_->GetInteger(kChannelFillCount);
      if (fill == 0) {
        Block_->Leave();
        return out;
      }
      if (Limit >= 0) fill = int32_t(std::min<int64_t>(fill, Limit - int64_t(out.size())));
      int32_t position = Block_->GetInteger(kChannelReadPos);
      for (int32_t i = 0; i < fill; ++i) {
        out.push_back(ring[position]);
        if (++position == Capacity_) position = 0;
      }
      Block_->SetInteger(kChannelReadPos, position);
      Block_->SetInteger(kChannelFillCount, Block_->GetInteger(kChannelFillCount) - fill);
      const bool done = Limit >= 0 && int64_t(out.size()) >= Limit;
      if (done && CloseAtLimit) Block_->SetByte(kChannelClosed, 1);
      Block_->Leave();
      if (done) return out;
    }
  }
  bool Closed() {
    Block_->Enter();
    const bool closed = Block_->GetByte(kChannelClosed) != 0;
    Block_->Leave();
    return closed;
  }
  int32_t Fill() {
    Block_->Enter();
    const int32_t fill = Block_->GetInteger(kChannelFillCount);
    Block_->Leave();
    return fill;
  }

  static uint32_t SizeOf(const std::vector<uint8_t>& Bytes) {
    return Bytes.size() < 4 ? 0
                            : uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 |
                                  uint32_t(Bytes[3]) << 24;
  }

 private:
  int32_t Capacity_;
  core::TRef<TChannelMonitor> Block_;
};

}  // namespace publish::test_support
