// ICC colour profiles: the profile objects, the built-in profiles, the output
// (display) profile, the loaders that take profiles out of files, the colour
// transforms made through an installable hook, the single-colour converter
// through a 32 x 32 x 32 lookup lattice, and the binding of the
// colour-management library (Little CMS 2, linked directly).
//
// Who does what
//   - Transforms of bitmaps are made by ColorTransformHook, which the image
//     codecs install at their start (graphics/codecs); without a hook no
//     transform exists and colours pass unchanged.
//   - The display's profile file is named by DisplayProfileHook, installed by
//     the same unit.
//
// Failures are soft: a missing hook, an unreadable, oversized or rejected
// profile give nil results, unchanged colours and empty texts; nothing raises.
//
// Threads: ConvertColor and ConvertColors may run on any thread (a profile's
// lattice is built once under one process-wide lock and only read after
// that). The output profile and the hooks are set from the main thread at
// start-up or from settings; the loader registry is filled at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/byte_dyn_array.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"

namespace raster {

class TSysBitmap;

// Grid index n (0 .. 31) of the lattice stands for the channel value
// 8 * n + n div 4 (0, 8, ..., 247, 255).
constexpr int32_t kLatticePoints = 32;
constexpr uint8_t LatticeValue(int32_t N) { return uint8_t(8 * N + N / 4); }

class TColorProfile : public core::TRefObject {
 public:
  // Shares Data (no copy).
  TColorProfile(core::UString Name, core::TByteDynArray Data);

  // The profile's label or the file it came from.
  core::UString Name;
  // The complete ICC profile (nil for a profile without ICC bytes).
  core::TByteDynArray Data;

  // True once the lattice was built or found unnecessary.
  bool Prepared() const { return Prepared_.load(std::memory_order_acquire); }
  // The lookup bitmap: 32 x 1024 pixels in "R8G8B8"; the pixel in row
  // Bi * 32 + Gi and column Ri holds the converted colour of the grid point
  // (V(Ri), V(Gi), V(Bi)). Nil until prepared, or when no transform was needed.
  TSysBitmap* Lattice() const { return Lattice_; }

  // Converts one colour from sRGB into Profile (the output profile when nil)
  // through its lattice, built on first use: trilinear over eight lattice
  // points with 16-bit weights. Without a profile, or without a transform,
  // Result equals Color.
  static void ConvertColor(TColorProfile* Profile, TFColor& Result, const TFColor& Color);
  // The same over Count colours (Dest may equal Source); bit for bit what
  // ConvertColor gives for each.
  static void ConvertColors(TColorProfile* Profile, TFColor* Dest, const TFColor* Source, int32_t Count);

 protected:
  void Dispose() override;

 private:
  // Builds the lattice once (under the process-wide lock); answers the flat
  // table of converted grid colours, or nil when no transform is needed.
  const TFColor* Prepare();

  std::atomic<bool> Prepared_{false};
  TSysBitmap* Lattice_ = nullptr;
  // The lattice's pixels in one block, index (Bi * 32 + Gi) * 32 + Ri.
  std::vector<TFColor> Table_;
};

// A colour transform from Source to Target; one reference held on each.
class TColorTransform : public core::TRefObject {
 public:
  // Asserted: both profiles assigned.
  TColorTransform(TColorProfile* Source, TColorProfile* Target);
  TColorProfile* Source() const { return Source_; }
  TColorProfile* Target() const { return Target_; }

  // Converts the pixels of a 24-bit (blue, green, red) bitmap in place from
  // Source to Target; descendants may take further formats. False when
  // nothing was converted.
  virtual bool TransformBitmap(TBitmap* Bitmap) = 0;

 protected:
  void Dispose() override;

 private:
  TColorProfile* Source_;
  TColorProfile* Target_;
};

// --- Built-in and output profiles ---------------------------------------------------

// The built-in profile of that name ("sRGB", "YUVsRGB", "AdobeRGB",
// "ZodivUDO"), or nil. Borrowed: the built-ins live until process end.
TColorProfile* BuiltinColorProfile(std::u16string_view Name);
// The built-in "sRGB" (borrowed).
TColorProfile* SRGBColorProfile();

// The output profile, or the built-in "sRGB" when none is set.
core::TRef<TColorProfile> CurrentColorProfile();
// Takes a reference of Profile unless Owned (the caller's reference passes to
// the call); releases the previous output profile. Nil clears it.
void SetOutputColorProfile(TColorProfile* Profile, bool Owned);

// Nil for empty data; the built-in "sRGB" (one more reference) when Data is a
// real sRGB profile (IsSRGBProfileData); otherwise a new profile sharing Data.
core::TRef<TColorProfile> CreateColorProfile(const core::TByteDynArray& Data, const core::UString& Name);
// A new profile over a copy of Bytes.
core::TRef<TColorProfile> NewColorProfile(std::span<const uint8_t> Bytes, const core::UString& Name);

// True when Data is the standard sRGB IEC61966-2.1 display profile: it names
// itself so within its first 512 bytes, its header is a well-formed RGB
// display profile, its description tag reads exactly "sRGB IEC61966-2.1",
// and its colorants, white point and tone curves are sRGB's.
bool IsSRGBProfileData(std::span<const uint8_t> Data);
// True when Data holds a well-formed ICC header and tag table: at least 132
// bytes, the "acsp" signature, a declared size within the data, and every
// tag inside the declared size.
bool IsWellFormedProfileData(std::span<const uint8_t> Data);

// The process-wide colour-management switch: while it is off, the scene's
// colours and pictures are not converted into the output profile. On at start;
// set from the main thread at start-up or from settings, read from any thread.
bool ColorManagementEnabled();
void SetColorManagementEnabled(bool On);

// --- Transforms -----------------------------------------------------------------------

// Makes a new transform; nil when it cannot (the hook decides).
using TColorTransformHook = core::TRef<TColorTransform> (*)(TColorProfile* Source, TColorProfile* Target);
// Installs Hook and answers the previous one (a chained hook passes the
// requests it does not serve on to it).
TColorTransformHook SetColorTransformHook(TColorTransformHook Hook);
TColorTransformHook GetColorTransformHook();

// A nil Source means the built-in "sRGB", a nil Target the output profile (or
// "sRGB"). Nil when no hook is installed or Source and Target are the same
// object; otherwise the hook's answer.
core::TRef<TColorTransform> GetColorTransform(TColorProfile* Source, TColorProfile* Target);

// --- The display profile -----------------------------------------------------------

// Sets Path to the file of the display's profile of that kind (0: the
// display's own) and answers true, or answers false when there is none.
using TDisplayProfileHook = bool (*)(core::UString& Path, int32_t Kind);
TDisplayProfileHook SetDisplayProfileHook(TDisplayProfileHook Hook);
// The hook's path for kind 0; empty without a hook or without a profile.
core::UString GetDisplayProfileName();

// --- Loading profiles ---------------------------------------------------------------

// A profile out of Stream (positioned where the caller found it), or nil.
using TProfileLoadFunc = core::TRef<TColorProfile> (*)(core::TStream* Stream, const core::UString& FileName);
// Adds a loader for extensions with the dot (".jpg"); an empty list takes
// every file. Like the picture loaders' table this one has no lock: it is
// filled at start-up and cleared at the unit's end, and read from any thread
// in between; registering or clearing while another thread loads is not
// allowed.
void RegisterProfileLoader(TProfileLoadFunc Loader, const std::vector<core::UString>& Extensions);
// Forgets every loader (unit end; tests).
void ClearProfileLoaders();
// The first registered loader whose extensions match FileName's (compared
// without case) and that gives a profile; a profile without a name is named
// after the file. Without Stream the file is opened here (nil when it cannot
// be). The stream goes back to where it was after each loader that fails.
core::TRef<TColorProfile> LoadColorProfile(core::TStream* Stream, const core::UString& FileName);
core::TRef<TColorProfile> LoadColorProfileFile(const core::UString& FileName);
// A profile file accepted only when it is well formed and the colour-management
// library builds a transform from it to the built-in sRGB; nil otherwise, and
// for a file over 8,388,607 bytes.
core::TRef<TColorProfile> LoadColorProfileChecked(const core::UString& FileName);
// The same check over bytes in memory (the file's content).
bool IsUsableProfileData(std::span<const uint8_t> Data);

// The profile's description (English, United States), or empty.
core::UString GetProfileDescription(const core::TByteDynArray& Data);

// --- The colour-management library ------------------------------------------------

// The binding of Little CMS 2. The library is linked, so the entries are
// always set; they keep the one place through which this unit calls it.
// Handles are the library's opaque profile and transform handles, made in a
// library context of the binding's own: SetAdaptationState holds for the
// transforms made through the binding only, not for other users of the
// library in the process.
class TLcmsDll : public core::TRefObject {
 public:
  struct TEntries {
    uint32_t (*GetColorSpace)(void* Profile) = nullptr;   // not called by the system
    uint32_t (*GetDeviceClass)(void* Profile) = nullptr;  // not called by the system
    // Copies the info text (type 0: description) into Buffer of Size bytes;
    // answers the bytes the text needs, its terminating zero included.
    uint32_t (*GetProfileInfo)(void* Profile, uint32_t Info, const char* Language, const char* Country,
                               wchar_t* Buffer, uint32_t Size) = nullptr;
    int32_t (*CloseProfile)(void* Profile) = nullptr;
    void* (*OpenProfileFromMem)(const void* Data, uint32_t Size) = nullptr;
    double (*SetAdaptationState)(double State) = nullptr;
    void* (*CreateTransform)(void* Input, uint32_t InputFormat, void* Output, uint32_t OutputFormat,
                             uint32_t Intent, uint32_t Flags) = nullptr;
    void (*DoTransform)(void* Transform, const void* Input, void* Output, uint32_t Count) = nullptr;
    void (*DeleteTransform)(void* Transform) = nullptr;
  };

  TLcmsDll();
  const TEntries& Entries() const { return Entries_; }
  // The first entry is set.
  bool Loaded() const { return Entries_.GetColorSpace != nullptr; }

 private:
  TEntries Entries_;
};

// The binding, made on first use (once, also when threads race). With Reload
// a binding already made is replaced by a new one. Borrowed: every binding
// answered stays valid until the unit ends at exit, also after a reload.
TLcmsDll* LcmsInstance(bool Reload = false);
bool IsColorManagementAvailable();
// Always empty.
core::UString GetColorManagementVersion();
// The library's profile handle over Data[From .. From + Count - 1], the range
// cut to the data; nil for no binding, an unloaded one or an empty range.
void* OpenProfileFromMem(TLcmsDll* Binding, const core::TByteDynArray& Data, int32_t From, int32_t Count);
// The library's flag word: 0x2000 for black-point compensation, 0x200 for a
// null transform; Precalc 1, 2, 3 add 0x100 (no optimisation), 0x400
// (high-resolution precalculation), 0x800 (low-resolution precalculation).
uint32_t MakeTransformFlags(bool BlackPointCompensation, int32_t Precalc, bool NullTransform);

}  // namespace raster
