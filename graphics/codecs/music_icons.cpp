/*
 * Answers requests for sound files with a shared icon store per extension, without reading the
 * file's contents. LoadMusicIconStore checks the name, then finds or creates the store in a
 * process-wide cache under one lock. The pixels come later: LoadLevel copies the store's base
 * picture and blends on the label made by the installed renderer. That renderer has to be
 * installed before a store's level is made, or that icon has no label.
 */
#include "graphics/codecs/music_icons.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hash_list.h"
#include "core/hook_registry.h"
#include "core/utf8.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "os/path_strings.h"

namespace codecs {

const char16_t* const kMusicIconExtensions[6] = {u"mp3", u"wma", u"ogg", u"wav", u"m4a", u"flac"};

namespace {

constexpr int32_t kIconSize = 256;
// Rows left free below the label: one 50 pixels high starts at 256 - 50 - 21 = 185.
constexpr int32_t kLabelBottom = 21;

// Atomic because loading threads may read it while another thread exchanges it.
std::atomic<TExtensionLabelRenderer> g_LabelRenderer{nullptr};

// The process's icons. The slots hold a reference each: a store that lived
// only by the holders' references could reach a count of 0 on one thread
// while another found it in its slot and took it up again. The cache lives
// for the whole process (loading threads may run during static teardown).
struct TIconCache {
  // Guards all the fields below. Stores only grows, so a slot number stays valid once given out.
  std::mutex Lock;
  core::TIntHashList Slots;           // upper-cased extension -> slot
  std::vector<TMusIcoStore*> Stores;  // one reference each
  core::TRef<raster::TImage> Base;
};

TIconCache& IconCache() {
  static TIconCache* const cache = new TIconCache;
  return *cache;
}

// Straight-alpha pixel of the base picture.
void Put(raster::TDirectBitmap* B, int32_t X, int32_t Y, raster::TColor32 C) {
  // Pixels outside the bitmap are dropped; the others are overwritten, not blended.
  if (X >= 0 && Y >= 0 && X < B->Width() && Y < B->Height()) B->Lines32(Y)[X] = C;
}

bool InEllipse(double X, double Y, double CX, double CY, double RX, double RY, double Tilt) {
  const double dx = X - CX, dy = Y - CY;
  // Turns the offset from the centre into the ellipse's own axes, so that the plain ellipse
  // equation applies. With Tilt 0 and RX 20, a point 20 to the right gives exactly 1 and still
  // counts as inside.
  const double u = dx * std::cos(Tilt) + dy * std::sin(Tilt), v = -dx * std::sin(Tilt) + dy * std::cos(Tilt);
  return (u * u) / (RX * RX) + (v * v) / (RY * RY) <= 1;
}

}  // namespace

core::TRef<raster::TDirectBitmap> DrawMusicIconBase() {
  auto B = core::New<raster::TDirectBitmap>(kIconSize, kIconSize, raster::pfA8R8G8B8.Get());
  const raster::TColor32 Paper = raster::MakeFColorA(255, 255, 255, 255);
  const raster::TColor32 Edge = raster::MakeFColorA(150, 150, 150, 255);
  const raster::TColor32 Fold = raster::MakeFColorA(215, 215, 215, 255);
  const raster::TColor32 Note = raster::MakeFColorA(40, 96, 200, 255);
  constexpr int32_t L = 40, T = 12, R = 215, Bottom = 243, Corner = 52;
  for (int32_t Y = 0; Y < kIconSize; ++Y)
    for (int32_t X = 0; X < kIconSize; ++X) {
      // Zero is fully transparent, which everything outside the page keeps.
      raster::TColor32 C = 0;
      // The last term cuts the top right corner along a diagonal: row 12 ends at column 163, and
      // from row 64 on the page reaches column 215.
      const bool InPage = X >= L && X <= R && Y >= T && Y <= Bottom && (X - (R - Corner)) <= (Y - T);
      if (InPage) C = (X == L || X == R || Y == T || Y == Bottom || X - (R - Corner) == Y - T) ? Edge : Paper;
      // The folded corner: a triangle below the cut.
      if (X > R - Corner && X <= R && Y >= T && Y <= T + Corner && X - (R - Corner) <= Y - T &&
          Y - T < Corner && X < R)
        C = (X - (R - Corner) == Y - T) ? Edge : Fold;
      Put(B.Get(), X, Y, C);
    }
  // The note: two heads joined by a beam on two stems.
  for (int32_t Y = 0; Y < kIconSize; ++Y)
    for (int32_t X = 0; X < kIconSize; ++X) {
      const bool Head = InEllipse(X, Y, 96, 170, 20, 14, -0.4) || InEllipse(X, Y, 160, 154, 20, 14, -0.4);
      const bool Stem =
          (X >= 110 && X <= 117 && Y >= 70 && Y <= 166) || (X >= 174 && X <= 181 && Y >= 54 && Y <= 150);
      // The beam's upper edge rises from 70 at column 110 to 54 at column 181, the tops of the two
      // stems, so all three shapes must be changed together.
      const double BeamY = 70 - (X - 110) * 16.0 / 71;
      const bool Beam = X >= 110 && X <= 181 && Y >= BeamY && Y <= BeamY + 16;
      if (Head || Stem || Beam) Put(B.Get(), X, Y, Note);
    }
  return B;
}

XYL_DECLARE_HOOK(g_ExtensionLabelRendererHook, "codecs::SetExtensionLabelRenderer");
TExtensionLabelRenderer SetExtensionLabelRenderer(TExtensionLabelRenderer Renderer) {
  if (Renderer) g_ExtensionLabelRendererHook.MarkInstalled();
  // Swaps in one step and answers the previous renderer, so a caller can put it back. Nil removes
  // the current one.
  return g_LabelRenderer.exchange(Renderer);
}

core::TRef<raster::TImage> RenderExtensionLabel(const core::UString& Text) {
  // Loaded once, so the test and the call use the same pointer even if another thread swaps the
  // renderer in between.
  const TExtensionLabelRenderer Renderer = g_LabelRenderer.load();
  return Renderer ? Renderer(Text) : nullptr;
}

int32_t MusicIconCacheCount() {
  TIconCache& C = IconCache();
  std::lock_guard<std::mutex> Guard(C.Lock);
  return int32_t(C.Stores.size());
}

TMusIcoStore::TMusIcoStore(const core::UString& Name, int32_t Slot, raster::TImage* Base,
                           const raster::TFixupChooser& Chooser)
    : TSysBitmapStore(Name, {kIconSize, kIconSize}, raster::pfA8R8G8B8.Get(), Chooser),
      Slot_(Slot),
      Base_(Base->Clone()) {}

void TMusIcoStore::Dispose() {
  Base_.Reset();
  TSysBitmapStore::Dispose();
}

raster::TMipLevelData TMusIcoStore::LoadLevel(int32_t Index) {
  if (Index != 0) return {nullptr, false, Index};
  raster::TDirectBitmap* Source = Base_->GetDirectBitmap();
  auto Icon = core::New<raster::TDirectBitmap>(Source->Width(), Source->Height(), raster::pfA8R8G8B8.Get());
  // The label is blended onto this copy, which leaves the base picture unmarked.
  Icon->CopyRect({0, 0, Source->Width(), Source->Height()}, Source, {0, 0});
  // Params_.Name is the name from the request that created the store; other names sharing it
  // differ in extension by case at most. "song.mp3" gives "MP3".
  core::UString Text = core::UnicodeUpperCase(os::ExtractFileExt(Params_.Name));
  if (!Text.empty() && Text[0] == u'.') Text.erase(0, 1);
  if (core::TRef<raster::TImage> Label = RenderExtensionLabel(Text)) {
    raster::TDirectBitmap* L = Label->GetDirectBitmap();
    // A label 100 wide starts at (256 - 100) / 2 = 78. One larger than the icon starts at 0, and
    // the loop bounds cut off the rest.
    const int32_t Left = std::max(0, (Icon->Width() - L->Width()) / 2);
    const int32_t Top = std::max(0, Icon->Height() - L->Height() - kLabelBottom);
    for (int32_t Y = 0; Y < L->Height() && Top + Y < Icon->Height(); ++Y) {
      uint32_t* Row = Icon->Lines32(Top + Y);
      const uint32_t* From = L->Lines32(Y);
      for (int32_t X = 0; X < L->Width() && Left + X < Icon->Width(); ++X)
        raster::BlendColorOver(Row[Left + X], From[X]);
    }
  }
  raster::TBitmap* Wrapper = core::Create<raster::TSysDirectWrapper>(Icon.Detach(), true);
  return {Wrapper, true, 0};
}

core::TRef<raster::TBitmapStore> LoadMusicIconStore(core::TStream* Stream, const core::UString& Name,
                                                    bool OwnsStream, const raster::TFixupChooser& Chooser) {
  // A name without one of the music extensions is not ours: the registry
  // lets every loader try a name without an extension, and this loader
  // never fails.
  // (The extension is compared after its dot: GCC 12 at -O3 warns falsely about the
  // copy in u"." + name.)
  const core::UString Extension = os::ExtractFileExt(Name);
  // On either nil answer the stream is not freed, even with OwnsStream, so it stays with the
  // caller.
  if (Extension.empty() || Extension[0] != u'.') return nullptr;
  const core::UString Bare = Extension.substr(1);
  if (std::none_of(std::begin(kMusicIconExtensions), std::end(kMusicIconExtensions),
                   [&Bare](const char16_t* E) { return core::SameText(Bare, core::UString(E)); }))
    return nullptr;
  core::TRef<raster::TBitmapStore> Result;
  {
    TIconCache& C = IconCache();
    // Held until Result has its own reference, so two threads asking for a new extension cannot
    // create two stores.
    std::lock_guard<std::mutex> Guard(C.Lock);
    if (!C.Base) C.Base = raster::CreateImageFromBitmap(DrawMusicIconBase().Detach(), true, u".png");
    XYL_ASSERT(C.Base, "");
    // "a.mp3" and "B.Mp3" both give the key ".MP3", dot included.
    const std::string Key = core::UTF16ToUTF8(core::UnicodeUpperCase(os::ExtractFileExt(Name)));
    // Slots count from 0, so -1 can only mean an unknown extension.
    int32_t Slot = C.Slots.GetValue(Key, -1);
    if (Slot < 0) {
      Slot = int32_t(C.Stores.size());
      C.Slots.SetValue(Key, Slot);
      C.Stores.push_back(nullptr);
    }
    // Tested apart from the slot: if creating the store throws, its slot stays empty and the next
    // request tries again. Name and Chooser of later requests are not used.
    if (!C.Stores[size_t(Slot)])
      C.Stores[size_t(Slot)] = core::Create<TMusIcoStore>(Name, Slot, C.Base.Get(), Chooser);
    Result = core::TRef<raster::TBitmapStore>(C.Stores[size_t(Slot)]);
  }
  if (OwnsStream) core::Free(Stream);
  return Result;
}

}  // namespace codecs

namespace codecs {

void RegisterMusicIconLoader() {
  raster::RegisterImageLoader(&LoadMusicIconStore,
                              {std::begin(kMusicIconExtensions), std::end(kMusicIconExtensions)});
}

}  // namespace codecs
