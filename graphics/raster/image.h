// TImage, TBitmapStore and the image-loader registry.
//
// A TImage is a light counted handle to a TBitmapStore, which owns the
// picture's pixels at every mip level (level 0 full size, each further level
// half the one before, rounded up) and caches, per level, the variants asked
// for in other formats or bitmap classes. Bitmaps answered by a store belong
// to it; callers never free them, and they live as long as the store.
//
// Decoders register a load function with the extensions they handle;
// LoadImageStream/File/Data pick the loader by the name's extension. The
// orientation fix-up chooser is a process-wide hook the image codecs set;
// until they do it is empty and no fix-up is applied.
//
// Threads: GetMipLevel may be called from any thread (one lock per store
// serialises loading, so each variant is made once); tag operations take the
// store's tag lock. The loader registry is filled at start-up and read
// afterwards without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/threads.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/section_guard.h"

namespace raster {

class TSysBitmapStore;
class TSysBitmap;

struct TImageParams {
  core::UString Name;                   // the file name or other identity of the picture
  TSize Size;                           // of level 0
  TPixelFormat* PixelFormat = nullptr;  // of level 0
};

struct TLevelCache {
  std::vector<TBitmap*> Bitmaps;
  // The store frees Bitmaps[FirstOwned ...]; element 0 may belong to someone else.
  int32_t FirstOwned = 0;
};

struct TMipLevelData {
  TBitmap* Bitmap = nullptr;
  bool Owned = false;  // the store owns (one reference of) Bitmap
  int32_t Level = 0;
};

// Applied by a store to every level its decoder gives; may replace the bitmap.
using TLevelFixup = void (*)(TSysBitmapStore* Store, TMipLevelData& Level);
// Chooses the fix-up for a picture; may change the parameters (swap sides).
using TFixupChooser = std::function<TLevelFixup(TImageParams& Params)>;

class TBitmapStore : public core::TRefObject {
 public:
  const TImageParams& Params() const { return Params_; }
  // Given to every bitmap the store makes.
  TBitmapProgress Progress;
  // Released in Dispose; nothing here sets it.
  core::TRefObject* Extra = nullptr;

  // Level Index in Format (any when nil) and class BitmapClass (any when nil);
  // loaded or made on first request and cached. Never nil: a level the store
  // cannot give fails an assertion.
  TBitmap* GetMipLevel(int32_t Index, TPixelFormat* Format = nullptr,
                       const TBitmapClass* BitmapClass = nullptr);

  // Attaches Object (the store then owns one reference of it).
  void AddTag(core::TRefObject* Object);
  // The first attached object that is a T, or nil.
  template <class T>
  T* FindTag() {
    TSectionGuard guard(TagLock_);
    int32_t index;
    return Tags_ && Tags_->FindByClass<T>(index)
               ? static_cast<T*>(static_cast<core::TRefObject*>((*Tags_)[index]))
               : nullptr;
  }
  // The first attached T, or a new T (made with no arguments) attached now,
  // in one step under the tag lock.
  template <class T>
  T* FindOrAddTag() {
    TSectionGuard guard(TagLock_);
    if (!Tags_) Tags_ = core::Create<core::TList>();
    int32_t index;
    if (Tags_->FindByClass<T>(index)) return static_cast<T*>(static_cast<core::TRefObject*>((*Tags_)[index]));
    T* tag = core::Create<T>();
    Tags_->Add(static_cast<core::TRefObject*>(tag));
    return tag;
  }
  // Detaches Object without freeing it; True when it was attached.
  bool RemoveTag(core::TRefObject* Object);

  // Pixel bytes of the levels and variants the store holds so far (they are
  // made on request and kept until the store goes). Any thread, no lock.
  int64_t DecodedBytes() const { return DecodedBytes_.load(std::memory_order_relaxed); }

 protected:
  TBitmapStore();
  void Dispose() override;

  // Fills the data for level Index (asked for in Format and BitmapClass).
  virtual TMipLevelData LoadMipLevel(int32_t Index, TPixelFormat* Format,
                                     const TBitmapClass* BitmapClass) = 0;
  // Bitmap itself when it satisfies Format and BitmapClass, else nil.
  virtual TBitmap* FindCompatible(TBitmap* Bitmap, const TBitmapClass* BitmapClass, TPixelFormat* Format);

  TImageParams Params_;

 private:
  void CountBytes(const TBitmap* Bitmap);

  core::TCriticalSection* TagLock_;    // guards Tags_
  core::TCriticalSection* LevelLock_;  // guards Levels_ and every level load (re-entered from level loads)
  std::vector<TLevelCache> Levels_;
  core::TList* Tags_ = nullptr;
  std::atomic<int64_t> DecodedBytes_{0};
};

class TImage : public core::TRefObject {
 public:
  // Asserted: Store assigned. Takes a reference of its own.
  explicit TImage(TBitmapStore* Store);

  TBitmapStore* Store() const { return Store_; }
  const TImageParams& Params() const { return Params_; }

  // Level 0 as loaded.
  TBitmap* GetBitmap();
  // Level 0 as a TDirectBitmap in "A8R8G8B8" (format with alpha) or "R8G8B8".
  TDirectBitmap* GetDirectBitmap();
  // Level 0 as a TSysBitmap: "A8r8g8b8" when the format has alpha, WantAlpha
  // is set and ForcePremultiplied is set or the format is premultiplied and
  // WantPremultiplied is set; "A8R8G8B8" with alpha and WantAlpha otherwise;
  // else "R8G8B8".
  TSysBitmap* GetSysBitmap(bool WantAlpha, bool WantPremultiplied, bool ForcePremultiplied);
  // The image's own tag list (owned by the image), made on first use.
  core::TList* GetTags();
  // A new image over the same store.
  virtual core::TRef<TImage> Clone();

 protected:
  void Dispose() override;

 private:
  TBitmapStore* Store_;
  TImageParams Params_;
  core::TList* Tags_ = nullptr;
};

// The deepest level still larger than MaxWidth x MaxHeight in both sides
// (at least 0). Asserted: MaxWidth >= 1 and MaxHeight >= 1.
int32_t MipLevelForSize(TSize Size, int32_t MaxWidth, int32_t MaxHeight);

// --- Loaders ----------------------------------------------------------------------

// Answers a store, or nil when the data is not the loader's. With OwnsStream
// a loader that succeeds takes over the caller's stream reference.
using TImageLoadFunc = core::TRef<TBitmapStore> (*)(core::TStream* Stream, const core::UString& Name,
                                                    bool OwnsStream, const TFixupChooser& Chooser);

struct TImageLoader {
  TImageLoadFunc Load = nullptr;
  std::vector<core::UString> Extensions;  // each begins with "."
};

// Threads: the table has no lock. It is filled while the program starts (the
// units' start, before main) and only read afterwards, so the loading calls
// below may run on any number of threads at once; registering or clearing
// while another thread loads is not allowed.
// Appends a loader; extensions are normalised ("*.png", "png", " .png" -> ".png").
void RegisterImageLoader(TImageLoadFunc Load, const std::vector<core::UString>& Extensions);
// Forgets every loader (unit end; tests).
void ClearImageLoaders();
// The extension with its dot ("" when none), as the loader choice sees it.
core::UString NormaliseImageExtension(const core::UString& Extension);

// The process-wide fix-up chooser (empty until the image codecs set it).
void SetOrientationFixupChooser(TFixupChooser Chooser);
TFixupChooser GetOrientationFixupChooser();

// Chooses the loader (by extension; x.bmp holding PNG data goes to ".png")
// and answers its store, made with Chooser; nil when no loader takes the
// data. With OwnsStream the caller's stream reference passes to this call.
core::TRef<TBitmapStore> CreateBitmapStoreFromStream(core::TStream* Stream, const core::UString& Name,
                                                     bool OwnsStream, const TFixupChooser& Chooser);
// The same with the process-wide chooser, the store wrapped in an image.
core::TRef<TImage> LoadImageStream(core::TStream* Stream, const core::UString& Name, bool OwnsStream);
// Through the file-open hook; nil when the file cannot be opened or read.
core::TRef<TImage> LoadImageFile(const core::UString& Name);
// Over a string stream of Data.
core::TRef<TImage> LoadImageData(const std::string& Data, const core::UString& Name);
// The caller keeps the stream.
core::TRef<TImage> LoadImageFromStream(core::TStream* Stream, const core::UString& Name);

// Alpha of pixel (X, Y) of level 0: 0 outside the picture, 255 without alpha.
uint8_t GetImageAlpha(TImage* Image, uint32_t X, uint32_t Y);

// --- The bitmap-to-image hook and the orientation fix-ups --------------------------

// Installed by the system-image unit; see CreateImageFromBitmap (sys_image.h).
// With Owns the caller's bitmap reference passes to the call.
using TCreateImageFromBitmapFunc = core::TRef<TImage> (*)(TBitmap* Bitmap, bool Owns,
                                                          const core::UString& Name);
void SetCreateImageFromBitmapHook(TCreateImageFromBitmapFunc Hook);
// Calls the hook; nil when it is empty (an owned bitmap is then released).
core::TRef<TImage> CreateImageFromBitmapVia(TBitmap* Bitmap, bool Owns, const core::UString& Name);

// The three fix-ups the codecs' choosers hand out (orientation values 3, 6, 8).
struct TOrientationFixups {
  TLevelFixup Rotate180 = nullptr;
  TLevelFixup RotateClockwise = nullptr;
  TLevelFixup RotateCounterClockwise = nullptr;
};
void SetOrientationFixups(const TOrientationFixups& Fixups);
TOrientationFixups GetOrientationFixups();

}  // namespace raster
