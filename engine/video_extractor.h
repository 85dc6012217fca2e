// The video frame extractor: decodes the frames of one clip ahead of need on
// a worker. The client gives it a few frame buffers and asks for the frame
// of a time; the worker seeks the frame source and decodes that frame into
// the buffer holding the frame farthest from it; the client takes the buffer
// nearest to its time, draws it and gives it back. One request is
// outstanding at a time; a newer one replaces it.
//
// Frame numbers in the pool: -2 empty, kInvalidFrame a buffer whose content
// was lost. A clip whose frame rate is not a positive finite number, or
// which has no frames, is refused at creation (logged once): it never
// decodes and every take answers false with no buffer.
//
// When the source cannot seek to a frame (a stream that refuses packets up
// to its next key frame), the request is dropped and no buffer is touched:
// the client keeps showing the last frame decoded; each such request costs
// one seek, and the first failure is logged once per extractor.
//
// Reading ahead: when a decode is done and nothing is asked for, the worker
// goes on with the next frame while some buffer holds a frame behind the
// one the client last took (or nothing): a clip playing forwards finds its
// frames decoded before it asks, and a paused one costs at most one decode
// per buffer. A request of the client always replaces it.
//
// Threads: every pool and request state is under the monitor's lock; the
// worker seeks and decodes outside it. The worker starts one priority step
// below its creator and returns to the creator's priority after its first
// decode; where the system refuses that raise (an unprivileged process), it
// stays a step down and the refusal is logged once per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/monitors.h"
#include "core/ref_object.h"
#include "graphics/codecs/frame_source.h"
#include "scene/video_object.h"

namespace engine {

constexpr int32_t kNoFrame = -2;
constexpr int32_t kInvalidFrame = -2147483647;

struct TExtractorItem {
  core::TRef<codecs::TYUVImage> Image;
  int32_t AskedFrame = kNoFrame;  // the frame asked for when taken
  int32_t Frame = kNoFrame;       // the frame in the buffer
};

class TXylVideoExtractor : public core::TActiveMonitor {
 public:
  // Source must be given (an assertion); it is referenced for the
  // extractor's life (OwnsSource kept for the callers that ask).
  TXylVideoExtractor(codecs::TFrameSource* Source, bool OwnsSource);

  bool Refused() const { return Refused_; }
  // Round half to even of Time x rate / 1000, at least 0; at or past the
  // count: mod count when looping (0 for a time no loop count reaches), else
  // count - 1. 0 when refused.
  int32_t FrameIndexOf(double TimeMs) const;
  void FrameTimeRange(int32_t Index, double& StartMs, double& EndMs) const;

  // Hooks the image's invalidation and pools it as an empty buffer.
  void AddBuffer(codecs::TYUVImage* Image);
  // Marks lost buffers invalid and asks for the frame of Time unless a
  // buffer holds it. With Wait, returns once the worker served it (or the
  // extractor stops, or no buffer is pooled to decode into).
  void RequestFrame(double TimeMs, bool Wait);
  // Takes the pooled buffer nearest to the frame of Time (below wins a tie)
  // and asks for the next frame (that of Time + 1000 / DisplayRate with a
  // positive rate, else the frame after). True when the buffer holds that
  // frame exactly; false with Item.Image nil when nothing is pooled.
  bool TakeFrame(TExtractorItem& Item, double TimeMs, double DisplayRate);
  // Puts a taken buffer back and clears the caller's copy (nil image: nothing).
  void ReturnFrame(TExtractorItem& Item);
  void OnBufferInvalidated(codecs::TYUVImage* Image);
  // Sets the stop flag and releases every pooled buffer.
  void StopAndClear();

  int32_t PoolCount();
  int32_t PoolFrame(int32_t Index);
  int32_t RequestedFrame();
  bool Finished();
  // Seeks that failed, decodes made (for tests).
  int32_t FailedSeeks() const { return FailedSeeks_.load(); }
  int32_t Decodes() const { return Decodes_.load(); }
  const codecs::TVideoParams& Params() const { return Params_; }

 protected:
  void Dispose() override;

 private:
  void Work();
  int32_t Normalize(double Index) const;
  // Under the lock: the position of the buffer holding Frame, or -1.
  int32_t FindFrame(int32_t Frame) const;
  // Under the lock: the buffer farthest from R (above wins a tie, invalid
  // ones first); -1 for an empty pool.
  int32_t Farthest(int32_t R) const;
  void RaisePriority();
  // Under the lock, after frame R was decoded and nothing is asked for.
  void ReadAhead(int32_t R);
  // Drops the pool's buffers, outside the lock.
  static void ReleaseItems(std::vector<TExtractorItem>& Items);

  core::TRef<codecs::TFrameSource> Source_;
  const bool OwnsSource_;
  codecs::TVideoParams Params_;
  bool Refused_ = false;
  bool Loop_ = false;
  std::vector<TExtractorItem> Pool_;  // under the lock
  int32_t Requested_ = kNoFrame;      // under the lock
  int32_t LastAsked_ = kNoFrame;      // the frame of the last take; under the lock
  bool Finished_ = false;             // under the lock
  int NormalPriority_ = 0;
  bool Raised_ = false;  // the worker's
  bool ToldSeek_ = false;  // the worker's
  std::atomic<int32_t> FailedSeeks_{0}, Decodes_{0};
  // Hooked into the buffers; holds the extractor weakly, so a late
  // invalidation after the extractor went does nothing.
  struct TSelf {
    std::mutex Lock;
    TXylVideoExtractor* Extractor = nullptr;  // nil once disposed
  };
  std::shared_ptr<TSelf> Self_;
};

// The scene's face of the threaded extractor; nil for a refused clip.
core::TRef<scene::TXylVideoExtractor> CreateThreadedVideoExtractor(codecs::TFrameSource* Source, bool Flag);
// Installs it into the scene's extractor hook (idempotent; done at start).
void InstallVideoExtractor();

}  // namespace engine
