// Button images from button skins. A skin is a folder with "btn.ini" and its
// template images; the INI cuts a template (a button at its natural size)
// into nine regions for each of the three states (normal, hover, click). A
// producer builds a button of any width from those regions, the corners kept,
// the edges and the centre stretched by repeating one template column, then
// shifts its colours in HSL and names the image by its button key.
//
// Sizes are pixels; a button always has the template's height. Template
// images are loaded once per path into the process-wide image cache
// (THashBitmaps), through the producer's OnLoadImage.
//
// Threads: a producer and its host belong to the thread that builds the
// scene's images; the image cache is shared by all producers of the process
// and locks itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/hash_list.h"
#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "ini/ini_document.h"
#include "text/vector_text.h"

namespace text {

// One region: a template image file (relative to the skin folder) and the
// region's rectangle in it (right and bottom exclusive).
struct TBtnIniString {
  core::UString FileName;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TBtnIniString&) const = default;
};

// The regions of one state, in this order (also the INI key names).
enum TBtnRegion : int32_t {
  brLeftTop,
  brTop,
  brRightTop,
  brRight,
  brRightBottom,
  brBottom,
  brLeftBottom,
  brLeft,
  brCenter,
};
inline constexpr int32_t kBtnRegionCount = 9;
inline constexpr const char16_t* kBtnRegionKeys[kBtnRegionCount] = {
    u"LeftTop", u"Top", u"RightTop", u"Right", u"RightBottom", u"Bottom", u"LeftBottom", u"Left", u"Center"};
using TBtnIniSection = std::array<TBtnIniString, kBtnRegionCount>;

// The states and their INI sections.
inline constexpr int32_t kBtnStateCount = 3;  // 0 normal, 1 hover, 2 click
inline constexpr const char16_t* kBtnStateSections[kBtnStateCount] = {u"NormalState", u"HoverState",
                                                                      u"ClickState"};

// Image filtering of the scene's button objects.
enum : uint8_t { bfNearest = 0, bfBilinear = 1, bfDefault = 2 };

// The largest button width and template side drawn: a wider button is drawn
// this wide, a larger template is refused with an error image (so is a
// button of more than 4096 x 4096 pixels).
inline constexpr int32_t kMaxButtonSide = 16384;
// The most characters of a message an error image draws.
inline constexpr size_t kMaxErrorTextLength = 256;

// A region value: "file,left,top,right,bottom"; a missing or invalid number is
// 0, fields after the fifth are ignored.
TBtnIniString ParseBtnIniString(const core::UString& Value);
// "Nearest", "Bilinear" or "Default" without regard to case; anything else is
// bfDefault.
uint8_t ParseBtnFiltering(const core::UString& Value);

// The value of Item read as a colour text (core::ByteStringToColor), cut to
// its red, green and blue; Default when Item is nil or the text does not
// parse.
raster::TFColor IniItemGetRGB(const ini::TIniItem* Item, raster::TFColor Default);

// "Button: " + skin + ":" + state + ":" + width + ":" + hue + ":" +
// saturation + ":" + lightness, the numbers in decimal.
inline constexpr char16_t kButtonKeyPrefix[] = u"Button: ";
struct TButtonKey {
  core::UString Skin;
  int32_t State = 0, Width = 0, Hue = 0, Saturation = 0, Lightness = 0;
  bool operator==(const TButtonKey&) const = default;
};
core::UString BuildButtonKey(const core::UString& Skin, int32_t State, int32_t Width, int32_t Hue,
                             int32_t Saturation, int32_t Lightness);
// The values of a key: the part after the 8-character prefix split at ":"; the
// last five fields are the numbers (0 when not a valid decimal integer) and
// what comes before them the skin, so a skin name holding ":" comes back
// whole. A key with fewer fields leaves the missing numbers 0.
TButtonKey ParseButtonKey(const core::UString& Key);

class TButtonProducer;

// The process-wide cache of template images by path (exact comparison).
// Items hold the image as their first entry. GetImage takes the cache's
// lock; loading an image through its producer happens under it, so each path
// is loaded once. The list operations inherited from THashList take no lock:
// other threads reach the cache only through GetImage and Owner.
class THashBitmaps : public core::THashList {
 public:
  THashBitmaps() : THashList(200) {}

  // The cached image of Path, or the one Owner's OnLoadImage answers (added
  // to the cache; a path that loads nothing is asked again next time). Owner
  // is the producer on whose behalf the image is loaded; it is held only for
  // the call (also when OnLoadImage raises: the error goes on to the caller).
  // Nil when nothing is cached and Owner cannot load it.
  core::TRef<raster::TImage> GetImage(const core::UString& Path, TButtonProducer* Owner);
  // The producer of the load in progress (nil between requests); any thread
  // may ask, without waiting for the load.
  TButtonProducer* Owner() const { return Owner_.load(); }

 protected:
  void Dispose() override;

 private:
  std::recursive_mutex Lock_;
  std::atomic<TButtonProducer*> Owner_{nullptr};
};

// The cache, made on first use and released at process end (before the leak
// report); nil after that.
core::TRef<THashBitmaps> GetHashBitmaps();
// Releases the cache as process end does (GetHashBitmaps answers nil from
// then on), and lets it be made again; for tests.
void EndHashBitmaps();
void RestartHashBitmaps();

class TButtonProducer : public core::TRefObject {
 public:
  using TLoadImageEvent = core::TKeptMethod<core::TRef<raster::TImage>(const core::UString& FileName)>;
  using TProgressEvent = core::TKeptMethod<void(TButtonProducer* Sender, bool& Stop)>;

  TButtonProducer();

  std::array<TBtnIniSection, kBtnStateCount> Regions{};
  raster::TFColor TextColor{};  // the caption colour
  float BtnOffset = 0;          // the caption offset
  float BtnMinWidth = 0;        // pixels
  uint8_t Filtering = bfDefault;
  // Every template image of the skin has this size: Right of the normal
  // state's Right region and Bottom of its Bottom region.
  int32_t TemplateWidth = 0, TemplateHeight = 0;
  core::UString SkinName;
  core::TRef<TTextProducer> TextProducer;  // renders the error images
  bool Loaded = false;
  // Asked for SkinName + "\" + a region's file name.
  TLoadImageEvent OnLoadImage;
  // Called after every column copied; Stop skips the rest of the region.
  TProgressEvent OnProgress;

  // Reads the skin's "btn.ini" from Stream (an assertion failure for nil)
  // and names the producer SkinName.
  void LoadFromStream(core::TStream* Stream, const core::UString& Skin);
  // The button of state State (0 .. 2) and width Width, its colours shifted
  // by Hue degrees and Saturation and Lightness percent, named by its button
  // key; the caller owns it. The width is taken in 1 .. kMaxButtonSide. A
  // template that cannot be loaded (also one whose load raises) or has another size than the skin's, a
  // state without regions (any but 0 .. 2) and a template size out of bounds
  // give the error image "Incorrect Image: " + the region's file name; no
  // image cache gives the one of "FileOpenError". Regions reaching outside
  // the template or the button are cut to them (a button narrower than its
  // left and right bands shows what fits).
  core::TRef<raster::TImage> GetButtonImage(int32_t State, int32_t Width, int32_t Hue, int32_t Saturation,
                                            int32_t Lightness);
  // The message in opaque yellow on opaque blue at scale 1 (a 1 x 1 blue image
  // when no text can be drawn), named by the message. Only its first
  // kMaxErrorTextLength characters are drawn: a file name from a skin can be
  // of any length.
  core::TRef<raster::TImage> ErrorImage(const core::UString& Message);
};

// One producer per skin for a slide host.
class TButtonProducerHost : public core::TRefObject {
 public:
  TButtonProducerHost();

  core::TList* Producers;  // of TButtonProducer, owned
  TButtonProducer::TLoadImageEvent OnLoadImage;
  TButtonProducer::TProgressEvent OnProgress;

  // The producer named Skin (the most recently added first), or a new empty
  // one with the host's events, appended; the caller loads a new one's skin.
  TButtonProducer* GetProducer(const core::UString& Skin);

 protected:
  void Dispose() override;
};

}  // namespace text
