/*
 * Builds button images by copying nine template regions into a new bitmap, repeating the stretched
 * ones, and then shifting the colours. LoadFromStream has to run first, because it fills the
 * region table and template size that GetButtonImage works from. For each region GetButtonImage
 * asks the process-wide cache for the template; on a miss the cache calls back the producer's
 * OnLoadImage, and CopyRegion then moves the pixels. Unusable sizes, templates that fail to load
 * and an ended cache lead to ErrorImage. The host finds its producers by skin name and hands its
 * events to new ones.
 */
#include "text/button_producer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_list.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "text/color_adjust.h"

namespace text {
namespace {

// The largest button bitmap, in pixels (64 MB of 32-bit pixels).
constexpr int64_t kMaxButtonPixels = int64_t(4096) * 4096;

// Gives one part more than there are separators, so an empty text yields one empty part and
// callers may read index 0 unchecked. "a,,b" gives "a", "" and "b".
std::vector<core::UString> Split(const core::UString& Text, char16_t Separator) {
  std::vector<core::UString> parts;
  size_t start = 0;
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i == Text.size() || Text[i] == Separator) {
      parts.push_back(Text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// A decimal integer (an optional sign, then digits; blanks around it
// allowed); 0 for anything else, also for a number beyond 32 bits.
int32_t ParseInt(const core::UString& Field) {
  size_t a = 0, b = Field.size();
  while (a < b && Field[a] == u' ') ++a;
  while (b > a && Field[b - 1] == u' ') --b;
  std::string ascii;
  for (size_t i = a; i < b; ++i) {
    // The cast to char below would drop the high byte, and 0x0135 would pass as 0x35, the digit 5.
    if (Field[i] > 0x7F) return 0;
    ascii += char(Field[i]);
  }
  // std::from_chars accepts a minus sign but no plus.
  if (!ascii.empty() && ascii[0] == '+') ascii.erase(0, 1);
  int32_t value = 0;
  const char* end = ascii.data() + ascii.size();
  const auto [ptr, ec] = std::from_chars(ascii.data(), end, value);
  // The whole text must be consumed: "12px" stops at the "p" and gives 0, not 12. A number out of
  // range sets ec.
  return ec == std::errc() && ptr == end && !ascii.empty() ? value : 0;
}

std::mutex& CacheLock() {
  static auto* lock = new std::mutex;  // never freed: used until the last exit handler
  return *lock;
}
// These three are read and written only under CacheLock. g_CacheEnded tells a cache that has ended
// from one not made yet, and g_CacheExitHandler keeps the exit handler registered once even when
// the cache is made again after a restart.
THashBitmaps* g_Cache = nullptr;
bool g_CacheEnded = false;
bool g_CacheExitHandler = false;

void EndCache() {
  THashBitmaps* cache;
  {
    std::lock_guard guard(CacheLock());
    // The pointer is taken out under the lock and freed after it, so no caller can pick up a cache
    // that is being released and the release itself does not run under CacheLock.
    cache = std::exchange(g_Cache, nullptr);
    g_CacheEnded = true;
  }
  core::Free(cache);
}

// One region's copy: destination columns [X0, X1) take template column SrcX
// (Repeat) or SrcX + (x - X0); template rows [Y0, Y1) go to rows + Dy. In 64
// bits: the rectangles come from skin files and may hold any integer.
struct TRegionCopy {
  int64_t X0, X1, SrcX;
  bool Repeat;
  int64_t Y0, Y1, Dy;
};

}  // namespace

// --- skin values and keys ------------------------------------------------------------

TBtnIniString ParseBtnIniString(const core::UString& Value) {
  const std::vector<core::UString> fields = Split(Value, u',');
  TBtnIniString region;
  region.FileName = fields[0];
  int32_t* numbers[4] = {&region.Left, &region.Top, &region.Right, &region.Bottom};
  // Stops at whichever ends first, the four numbers or the fields: "a.png,5,7" sets Left 5 and Top
  // 7 and leaves Right and Bottom 0.
  for (size_t i = 0; i < 4 && i + 1 < fields.size(); ++i) *numbers[i] = ParseInt(fields[i + 1]);
  return region;
}

uint8_t ParseBtnFiltering(const core::UString& Value) {
  if (core::CompareStrings(Value, u"Nearest", true) == 0) return bfNearest;
  if (core::CompareStrings(Value, u"Bilinear", true) == 0) return bfBilinear;
  return bfDefault;
}

raster::TFColor IniItemGetRGB(const ini::TIniItem* Item, raster::TFColor Default) {
  if (!Item) return Default;
  return raster::ColorToFColor(
      core::ByteStringToColor(Item->GetValueBytes(), raster::FColorToFColorA(Default, 255)));
}

// Skin "Blue", state 1, width 120 and lightness -10 give "Button: Blue:1:120:0:0:-10".
// ParseButtonKey relies on this field order.
core::UString BuildButtonKey(const core::UString& Skin, int32_t State, int32_t Width, int32_t Hue,
                             int32_t Saturation, int32_t Lightness) {
  core::UString key = kButtonKeyPrefix + Skin;
  for (int32_t v : {State, Width, Hue, Saturation, Lightness}) {
    key += u':';
    for (char c : std::to_string(v)) key += char16_t(c);
  }
  return key;
}

TButtonKey ParseButtonKey(const core::UString& Key) {
  // std::size counts the terminating zero as well, hence the minus 1. The prefix is skipped by
  // length; its text is not compared.
  constexpr size_t prefix = std::size(kButtonKeyPrefix) - 1;
  std::vector<core::UString> fields = Split(Key.size() > prefix ? Key.substr(prefix) : core::UString(), u':');
  TButtonKey key;
  // The numbers are the last five fields; a skin name with ":" keeps the rest.
  const size_t skinFields = fields.size() > 6 ? fields.size() - 5 : 1;
  // "Button: a:b:0:120:0:0:0" splits into seven fields, so skinFields is 2: the skin is joined
  // back to "a:b" and the numbers start at field 2.
  key.Skin = fields[0];
  for (size_t i = 1; i < skinFields; ++i) key.Skin += u':' + fields[i];
  int32_t* numbers[5] = {&key.State, &key.Width, &key.Hue, &key.Saturation, &key.Lightness};
  for (size_t i = 0; i < 5 && skinFields + i < fields.size(); ++i)
    *numbers[i] = ParseInt(fields[skinFields + i]);
  return key;
}

// --- the image cache ---------------------------------------------------------------

core::TRef<raster::TImage> THashBitmaps::GetImage(const core::UString& Path, TButtonProducer* Owner) {
  // Held during the load too, so a second thread asking for the same path waits and then finds it
  // cached. The mutex is recursive, so a loader may call GetImage again on its own thread.
  std::lock_guard guard(Lock_);
  core::TKeyItem* item = nullptr;
  // An entry without items counts as not cached and is loaded below.
  if (Find(Path, item) && item->Count() > 0)
    return core::TRef<raster::TImage>(static_cast<raster::TImage*>(item->First()));
  if (!Owner || !Owner->OnLoadImage) return nullptr;
  // The owner is put back however the load ends: a loader that raises must
  // not leave a producer that may be freed as the owner of the cache.
  struct TOwnerScope {
    std::atomic<TButtonProducer*>& Slot;
    TButtonProducer* Previous;
    ~TOwnerScope() { Slot.store(Previous); }
  } scope{Owner_, Owner_.exchange(Owner)};
  core::TRef<raster::TImage> image = Owner->OnLoadImage(Path);
  // The list gets a reference of its own, detached from a copy, while the local one goes to the
  // caller. An empty result is not stored.
  if (image) GetOrAdd(Path)->Add(core::TRef<raster::TImage>(image).Detach());
  return image;
}

void THashBitmaps::Dispose() {
  {
    // The inner block ends the lock before the base Dispose runs, since the mutex is a member of
    // the object being torn down.
    std::lock_guard guard(Lock_);
    Clear(true);
  }
  THashList::Dispose();
}

core::TRef<THashBitmaps> GetHashBitmaps() {
  std::lock_guard guard(CacheLock());
  if (!g_Cache && !g_CacheEnded) {
    g_Cache = core::Create<THashBitmaps>();
    // Released before the leak report, which was set up before this handler.
    if (!std::exchange(g_CacheExitHandler, true)) std::atexit(&EndCache);
  }
  // Holds nothing once the cache has ended; GetButtonImage checks for that.
  return core::TRef<THashBitmaps>(g_Cache);
}

void EndHashBitmaps() { EndCache(); }

void RestartHashBitmaps() {
  std::lock_guard guard(CacheLock());
  g_CacheEnded = false;
}

// --- the producer --------------------------------------------------------------------

TButtonProducer::TButtonProducer() : TextProducer(core::New<TTextProducer>()) {}

void TButtonProducer::LoadFromStream(core::TStream* Stream, const core::UString& Skin) {
  XYL_ASSERT(Stream, "TButtonProducer.LoadFromStream without a document");
  const core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  ini->LoadFromStream(Stream);
  for (int32_t s = 0; s < kBtnStateCount; ++s) {
    const ini::TIniSection* section = ini->FindSection(kBtnStateSections[s]);
    for (int32_t r = 0; r < kBtnRegionCount; ++r)
      Regions[size_t(s)][size_t(r)] =
          ParseBtnIniString(ini::GetValue(ini::FindValue(section, kBtnRegionKeys[r])));
  }
  const ini::TIniSection* params = ini->FindSection(u"TextParams");
  TextColor = IniItemGetRGB(ini::FindValue(params, u"Color"), raster::TFColor{0, 0, 0});
  const auto number = [&](const char16_t* Key) {
    // The INI may hold any number: NaN and infinities become 0, and the clamp keeps the rest
    // within a billion either way before the cast to float.
    const double v = ini::GetFloat(ini::FindValue(params, Key), 0);
    return std::isfinite(v) ? float(std::clamp(v, -1e9, 1e9)) : 0.0f;
  };
  BtnOffset = number(u"BtnOffset");
  BtnMinWidth = number(u"BtnMinWidth");
  Filtering = ParseBtnFiltering(ini::GetValue(ini::FindValue(params, u"Filtering")));
  // Only the normal state sets the size. GetButtonImage compares the templates of all states with
  // it, so a hover template of another size gives an error image.
  TemplateWidth = Regions[0][brRight].Right;
  TemplateHeight = Regions[0][brBottom].Bottom;
  SkinName = Skin;
  Loaded = true;
}

core::TRef<raster::TImage> TButtonProducer::ErrorImage(const core::UString& Message) {
  const core::TRef<core::TStringList> lines = core::New<core::TStringList>();
  lines->Add(Message.substr(0, kMaxErrorTextLength));
  core::TRef<raster::TImage> image;
  if (core::TRef<TSimpleVectorText> text = CreateVectorText(DefaultFontParams(), lines.Get())) {
    // Detach gives up the local reference, so the text must not be used through this variable
    // afterwards.
    TextProducer->SetVectorText(text.Detach(), true);
    image = TextProducer->RenderBitmapEx(raster::MakeFColorA(255, 255, 0, 255),
                                         raster::MakeFColorA(0, 0, 255, 255), 1, false, false, {}, Message);
  }
  if (!image) {
    // No vectorizer (or no font): the message is at least the image's name.
    core::TRef<raster::TDirectBitmap> blue = raster::TDirectBitmap::TryCreate(1, 1, raster::pfA8R8G8B8);
    raster::FillBitmapRect(blue.Get(), {0, 0, 1, 1}, raster::MakeFColorA(0, 0, 255, 255));
    image = raster::CreateImageFromBitmap(blue.Detach(), true, Message);
  }
  return image;
}

namespace {

// Copies one region from Template into Button, cut to both, column by column;
// OnProgress may stop the region after any column.
void CopyRegion(TButtonProducer& Producer, raster::TDirectBitmap& Button, raster::TDirectBitmap& Template,
                const TRegionCopy& C) {
  const int64_t w = Button.Width(), h = Button.Height();
  const int64_t tw = Template.Width(), th = Template.Height();
  // Columns inside the button whose template column is inside the template.
  int64_t x0 = std::max<int64_t>(C.X0, 0), x1 = std::min(C.X1, w);
  if (C.Repeat) {
    if (C.SrcX < 0 || C.SrcX >= tw) return;
  } else {
    // Keeps the source column at 0 or above, and the next line keeps it below the template's
    // width; the source moves along with x here, so the limits are converted to button columns.
    x0 = std::max(x0, C.X0 - C.SrcX);
    x1 = std::min(x1, C.X0 - C.SrcX + tw);
  }
  // Rows inside the template whose destination row is inside the button.
  const int64_t y0 = std::max({C.Y0, int64_t(0), -C.Dy}), y1 = std::min({C.Y1, th, h - C.Dy});
  // A region cut to nothing returns here without calling OnProgress.
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t x = x0; x < x1; ++x) {
    // A clipped left side skips source columns as well. With X0 -2 and SrcX 90, button column 0
    // takes template column 92.
    const int64_t sx = C.Repeat ? C.SrcX : C.SrcX + (x - C.X0);
    for (int64_t y = y0; y < y1; ++y) Button.Lines32(int32_t(y + C.Dy))[x] = Template.Lines32(int32_t(y))[sx];
    if (Producer.OnProgress) {
      bool stop = false;
      Producer.OnProgress(&Producer, stop);
      // Ends this region only; GetButtonImage goes on with the next one.
      if (stop) return;
    }
  }
}

// The copies of the nine regions, in drawing order, for a button W wide.
std::array<std::pair<TBtnRegion, TRegionCopy>, kBtnRegionCount> RegionCopies(const TBtnIniSection& S,
                                                                             int64_t W, int64_t TH) {
  const TBtnIniString &center = S[brCenter], &top = S[brTop], &bottom = S[brBottom], &left = S[brLeft],
                      &right = S[brRight], &lt = S[brLeftTop], &rt = S[brRightTop], &rb = S[brRightBottom],
                      &lb = S[brLeftBottom];
  // The bands are anchored to the far edges by their own size. With template height 30 and bottom
  // rows 15 to 25, B is 20 and the band moves down by 5. With W 200 and a right band 10 wide, R is
  // 190.
  const int64_t B = TH - (int64_t(bottom.Bottom) - bottom.Top);  // first row of the bottom band
  const int64_t R = W - (int64_t(right.Right) - right.Left);     // first column of the right band
  // The centre spans columns L to R and rows T to B. When the button is narrower than both bands R
  // falls below L, the range is empty, and CopyRegion draws nothing for it.
  const int64_t L = left.Right, T = top.Bottom;
  // Corners keep their size and are only moved. The template column stays r.Left while the
  // destination shifts by dx.
  const auto block = [](const TBtnIniString& r, int64_t dx, int64_t dy) {
    return TRegionCopy{r.Left + dx, r.Right + dx, r.Left, false, r.Top, r.Bottom, dy};
  };
  // Later entries overwrite earlier ones where they overlap, so the edges cover the centre and the
  // corners cover the edges.
  return {{
      {brCenter, {L, R, center.Left, true, T, B, 0}},
      {brTop, {L, R, top.Left, true, top.Top, top.Bottom, 0}},
      {brBottom, {L, R, bottom.Left, true, bottom.Top, bottom.Bottom, B - bottom.Top}},
      {brLeft, {left.Left, left.Right, left.Left, false, T, B, 0}},
      {brRight, {R, R + (int64_t(right.Right) - right.Left), right.Left, false, T, B, 0}},
      {brLeftTop, block(lt, 0, 0)},
      {brRightTop, block(rt, R - rt.Left, 0)},
      {brRightBottom, block(rb, R - rb.Left, B - rb.Top)},
      {brLeftBottom, block(lb, 0, B - lb.Top)},
  }};
}

}  // namespace

core::TRef<raster::TImage> TButtonProducer::GetButtonImage(int32_t State, int32_t Width, int32_t Hue,
                                                           int32_t Saturation, int32_t Lightness) {
  const core::TRef<THashBitmaps> cache = GetHashBitmaps();
  if (!cache) return ErrorImage(u"FileOpenError");
  static const TBtnIniSection kNoRegions{};
  // An unknown state gets regions with empty file names, so the loop below ends in the error image
  // at its first region instead of indexing outside the table.
  const TBtnIniSection& regions = State >= 0 && State < kBtnStateCount ? Regions[size_t(State)] : kNoRegions;
  const int32_t width = std::clamp(Width, 1, kMaxButtonSide);
  const auto incorrect = [&](const TBtnIniString& Region) {
    return ErrorImage(u"Incorrect Image: " + Region.FileName);
  };
  // The product is taken in 64 bits. At the full width of 16384 a template may be at most 1024
  // high. A producer that was never loaded has size 0 and stops here too.
  if (TemplateWidth < 1 || TemplateHeight < 1 || TemplateWidth > kMaxButtonSide ||
      TemplateHeight > kMaxButtonSide || int64_t(width) * TemplateHeight > kMaxButtonPixels)
    return incorrect(regions[brCenter]);
  core::TRef<raster::TDirectBitmap> button =
      raster::TDirectBitmap::TryCreate(width, TemplateHeight, raster::pfA8R8G8B8);
  if (!button) return incorrect(regions[brCenter]);
  // The first region that fails discards the partly drawn button, and its file name goes into the
  // message; the centre is tried first.
  for (const auto& [region, copy] : RegionCopies(regions, width, TemplateHeight)) {
    const TBtnIniString& r = regions[size_t(region)];
    if (r.FileName.empty()) return incorrect(r);
    core::TRef<raster::TImage> image;
    try {
      image = cache->GetImage(SkinName + u"\\" + r.FileName, this);
    } catch (const core::TCommonException&) {
      image = nullptr;  // a template that fails to load is a missing one
    }
    // The region rectangles and the band positions are computed for the skin's one template size,
    // so an image of another size would be cut in the wrong places.
    if (!image || image->Params().Size.Width != TemplateWidth ||
        image->Params().Size.Height != TemplateHeight)
      return incorrect(r);
    raster::TBitmap* pixels = nullptr;
    try {
      pixels = image->Store()->GetMipLevel(0, raster::pfA8R8G8B8, raster::TDirectBitmap::StaticClass());
    } catch (const core::TCommonException&) {
      pixels = nullptr;
    }
    auto* templ = static_cast<raster::TDirectBitmap*>(pixels);
    if (!templ || templ->Width() != TemplateWidth || templ->Height() != TemplateHeight) return incorrect(r);
    CopyRegion(*this, *button, *templ, copy);
  }
  // Applied to the finished button and not to the templates, which stay unchanged in the cache for
  // other buttons.
  AdjustHueSaturationLightness(button.Get(), {0, 0, width, TemplateHeight}, Hue, Saturation, Lightness);
  // The key holds the Width asked for, not the clamped one, so ParseButtonKey gives back the
  // caller's values.
  return raster::CreateImageFromBitmap(button.Detach(), true,
                                       BuildButtonKey(SkinName, State, Width, Hue, Saturation, Lightness));
}

// --- the host ------------------------------------------------------------------------

TButtonProducerHost::TButtonProducerHost() : Producers(core::Create<core::TList>()) {}

TButtonProducer* TButtonProducerHost::GetProducer(const core::UString& Skin) {
  // A producer made below has an empty SkinName until LoadFromStream sets it, so load it before
  // asking for the same skin again, or a second one is added.
  for (int32_t i = Producers->Count(); i-- > 0;) {
    auto* producer = static_cast<TButtonProducer*>(Producers->GetItem(i));
    if (producer->SkinName == Skin) return producer;
  }
  auto* producer = core::Create<TButtonProducer>();
  // The events are copied now; changing the host's events later does not reach producers already
  // made.
  producer->OnLoadImage = OnLoadImage;
  producer->OnProgress = OnProgress;
  Producers->Add(producer);
  return producer;
}

void TButtonProducerHost::Dispose() {
  // The producers are freed through the list, so this comes before the list itself goes.
  Producers->FreeItems();
  core::FreeAndNilObj(Producers);
  TRefObject::Dispose();
}

}  // namespace text
