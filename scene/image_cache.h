// The process-wide image cache: every user of the same file through the same
// source shares one decoded picture, kept while any image of it lives.
//
// Keys are the upper-cased names; under a key each source has its own
// handles, and names that differ only in case share a handle only when the
// source says they name the same file (TFileSource::FileIdentity). A handle
// is loaded once: by the source's image providers, else by decoding the
// file, else as a placeholder picture, which is cached like a real one.
//
// Lifetime: a handle lives while an image refers to it; the last reference
// goes under the cache lock, which also drops the key with its last handle,
// and a lookup never takes up a handle whose count has reached 0. A picture
// no longer used is decoded again next time.
//
// Threads: one cache lock (lookups, handle creation and release) and one lock
// per handle, held while that handle loads, so that one file decodes once
// while other files decode in parallel. The cache lock is never held during
// loading.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"

namespace core {
class TKeyItem;
}

namespace scene {

class TFileSource;

namespace file_access {

class TImageHandle : public core::TRefObject {
 public:
  // Bucket: the key's item of the cache's table, whose list holds the key's
  // handles (borrowed). Made under the cache lock.
  TImageHandle(core::TKeyItem* Bucket, uint32_t SourceId, core::UString Identity);

  // The decoded store, nil until loaded (and when nothing could be made).
  raster::TBitmapStore* Store() const { return Store_.load(std::memory_order_acquire); }
  bool Loaded() const { return Loaded_.load(std::memory_order_acquire); }
  uint32_t SourceId() const { return SourceId_; }
  const core::UString& Identity() const { return Identity_; }
  // Pixel bytes of the decoded levels its store holds.
  int64_t DecodedBytes() const;

 protected:
  // Under the cache lock: leaves its key (the key goes with its last
  // handle), releases the store.
  void Dispose() override;

 private:
  friend class TImageCacheAccess;
  std::mutex Lock_;                                    // held while the handle loads
  core::TKeyItem* Bucket_;                             // guarded by the cache lock
  std::atomic<raster::TBitmapStore*> Store_{nullptr};  // one reference, set once under Lock_
  std::atomic<bool> Loaded_{false};
  const uint32_t SourceId_;
  const core::UString Identity_;
};

// Called as a handle starts to go (with the cache lock held), before it
// leaves its key; for tests of the lookups that race with it. Nil: none.
using THandleDisposeHook = void (*)(TImageHandle* Handle);
void SetHandleDisposeHook(THandleDisposeHook Hook);

// A picture of the cache: an image over its handle's store that holds a
// reference to the handle.
class TXylImage : public raster::TImage {
 public:
  // Asserted: Handle assigned and loaded with a store. Takes a reference.
  explicit TXylImage(TImageHandle* Handle);
  TImageHandle* Handle() const { return Handle_; }
  // Another image over the same handle.
  core::TRef<raster::TImage> Clone() override;

 protected:
  void Dispose() override;

 private:
  TImageHandle* Handle_;
};

}  // namespace file_access

// The shared picture of Name through Source (see above), or nil when not
// even a placeholder could be made. Any thread.
core::TRef<file_access::TXylImage> LoadCachedImage(TFileSource* Source, const core::UString& Name);

// What the cache holds now: live handles, keys, and the pixel bytes of the
// decoded levels of all handles. Any thread (under the cache lock).
int32_t ImageCacheHandleCount();
int32_t ImageCacheKeyCount();
int64_t ImageCacheBytes();

// The picture shown for a file that is missing, or that opened but did not
// decode (LoadError), as a picture or as a video: two lines of grey text, the
// message and the file's last path element, each with a blank on either
// side. Nil only when no picture can be made.
core::TRef<raster::TImage> CreateMissingImageBitmap(const core::UString& FileName, bool LoadError,
                                                    bool Video);
// The two lines of that picture.
std::vector<core::UString> MissingImageLines(const core::UString& FileName, bool LoadError, bool Video);

}  // namespace scene
