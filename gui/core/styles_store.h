// The control styles store: the document ("styles.txt") from which every drawn
// control takes its colours, frames, corner radii, animation times, default
// sizes and small vector icons.
//
// The document holds two colour schemes ("lightcolors", index 0, and
// "darkcolors", index 1), each a colour ramp between "min" and "max" plus
// named colours; the section "icons" of vector icons; the section "default"
// of fallback states; and one section per control class whose object blocks
// are the class's visual states ("def", "hot", "down" ...). A store reads one
// scheme. A control class resolves to a TStyleItem, and an item plus a state
// name and a display scale to a cached TStyleState.
//
// Colour values (ParseColor): empty gives the default; "#RRGGBB[,alpha]" and
// the other forms of ByteStringToColor; a number ("-", digits, "." and digits,
// read the same under every locale) is the ramp colour at that position (0 min,
// 1 max, outside 0..1 extrapolated and clamped per channel); any other text
// names a key of the scheme section, whose value is read the same way. A chain
// of names deeper than kMaxColorNameDepth (a name that refers back to itself
// directly or through others) gives the default.
//
// Colours are 32-bit straight-alpha colours, A << 24 | R << 16 | G << 8 | B.
// Ownership: the store owns its document, items and states; items and states
// point back at it (borrowed). Stores of GetStylesStore live until the
// program ends (an exit handler frees them before the leak report). GUI
// thread only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/list.h"
#include "core/name_map.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/vector_icon.h"
#include "gui/core/stage_generator.h"
#include "ini/ini_document.h"
#include "text/font_params.h"

namespace gui {

class TStylesStore;

constexpr int32_t kMaxColorNameDepth = 16;
// State kinds ("typ").
constexpr uint8_t kStyleKindBox = 0;
constexpr uint8_t kStyleKindNinePatch = 1;

// One visual state of a control class at one display scale.
class TStyleState : public core::TRefObject {
 public:
  // Reads the colours of Source (a state object of Store's document,
  // borrowed). Scale above 0 builds the generator too.
  TStyleState(TStylesStore* Store, float Scale, ini::TIniList* Source);

  TStylesStore* Store;   // borrowed
  float Scale;           // 0: not yet made for a display scale
  ini::TIniList* Source;  // borrowed from the store's document
  raster::TColor32 TextColor = 0;  // "color"
  raster::TColor32 FrameColor = 0;  // "framecolor", default TextColor
  raster::TColor32 FillColor = 0;   // "fone"
  // The store's font with the text colour, "fone" as second colour and the flag set.
  text::TFontParams Font;
  uint8_t Kind = kStyleKindBox;
  // Owned; made on demand. A TBoxGenerator for a box state, none for a
  // nine-patch state.
  TStageGenerator* Generator = nullptr;

  // A colour value of the state's object (see the top of the file).
  raster::TColor32 ReadColor(const core::UString& Key, raster::TColor32 Default) const;
  // A float of the state's object; Default for a missing or malformed value.
  double ReadFloat(const core::UString& Key, double Default) const;
  // The generator's shared view of that size (the generator made first when
  // missing), with a reference of the caller's own; nil for a nine-patch
  // state or a state of scale 0.
  core::TRef<TStageView> GetView(int32_t Width, int32_t Height);
  // Replaces View with this state's view of that size when it differs (nil
  // when the state has none); true when View changed.
  bool GetViewInto(core::TRef<TStageView>& View, int32_t Width, int32_t Height);
  // Makes the generator for Scale (above 0): a box with "fone", "framecolor",
  // "frame" and "round". A nine-patch state gets none.
  void BuildGenerator();

 protected:
  void Dispose() override;

 private:
  friend class TStylesStore;
  void ReadColors();
};

// The handle a control class keeps: its section and its shared theme objects.
class TStyleItem : public core::TRefObject {
 public:
  TStyleItem(TStylesStore* Store, const core::UString& Name, ini::TIniSection* Section);

  core::UString Name;
  TStylesStore* Store;          // borrowed
  TStyleItem* Next = nullptr;   // the store's chain
  ini::TIniSection* Section;    // of the control class (or "default"); borrowed
  core::TList* Themes = nullptr;  // owned, with one reference to each theme object

  // The cached state; see TStylesStore::GetStyleState.
  TStyleState* GetState(const core::UString& StateName, float Scale);
  core::TList* GetThemeList();

 protected:
  void Dispose() override;

 private:
  // The states this item answered, by the exact name asked and the scale
  // (the document's lookups are without case; the memo only saves them).
  // A control class asks a handful of states: a short list scanned beats a
  // hash of the name, and names past kMemoSize take the document's lookups.
  static constexpr size_t kMemoSize = 64;
  struct TMemo {
    core::UString Name;
    float Scale;
    TStyleState* State;  // borrowed from the store
  };
  std::vector<TMemo> Memo_;
};

// The item's theme list, made on first use; nil for a nil item.
core::TList* GetThemeList(TStyleItem* Item);

class TStylesStore : public core::TRefObject {
 public:
  // Loads the document from Stream (nil or unreadable: an empty document) and
  // reads the scheme section SchemeName.
  TStylesStore(core::TStream* Stream, const core::UString& SchemeName);

  core::TRef<ini::TIniFile> Document;
  bool Loaded = false;  // the stream held a document
  core::TNameMap ItemNames;        // TStyleItem by name, without case
  TStyleItem* Items = nullptr;     // owned chain
  ini::TIniSection* Scheme = nullptr;          // added when missing
  ini::TIniSection* DefaultSection = nullptr;  // "default", added when missing
  ini::TIniObject* DefaultState = nullptr;     // "def" of it, added when missing
  core::TList* States = nullptr;  // owned, every TStyleState made
  raster::TColor32 MinColor = 0xFFFFFFFF, MaxColor = 0xFF000000;
  raster::TColor32 TextColor = 0, FillColor = 0;
  text::TFontParams Font;
  core::TRef<raster::TVectorIcon> IconReader;  // made on first use
  bool Dark = false;  // the average of MinColor's red, green and blue is below 128
  std::array<raster::TColor32, 256> Ramp{};  // entry i: GradientColor(i / 255)

  // Per channel c0 + round((c1 - c0) * T) limited to 0 .. 255 (c0 of
  // MinColor, c1 of MaxColor; halves to even; NaN counts as 0).
  raster::TColor32 GradientColor(float T) const;
  // The value of key Name of the scheme section parsed as a colour; a name
  // that is no key is parsed itself; empty gives Default.
  raster::TColor32 GetColor(const core::UString& Name, raster::TColor32 Default) const;
  // The key Name of the scheme section parsed as a colour; Default when the
  // scheme has no such key (a name such as "3DLight" is never read as a number).
  raster::TColor32 GetNamedColor(const core::UString& Name, raster::TColor32 Default) const;
  // A colour value text (UTF-8).
  raster::TColor32 ParseColor(std::string_view Text, raster::TColor32 Default) const;

  // The section of a control class: the section hook's answer, else the
  // section of that name, else "default".
  ini::TIniSection* GetSection(const core::UString& ClassName);
  // The item of that name, made once.
  TStyleItem* GetStyleItem(const core::UString& ClassName);
  // The state object of a class section: an alias key of that name ("sec.obj"
  // from the document's root, else an object of "default"), else the object
  // of that name; the same in "default"; else DefaultState.
  ini::TIniList* GetStateObject(ini::TIniSection* Section, const core::UString& StateName);
  // The cached state of the object GetStateObject finds, at Scale (not finite
  // or below 0 counts as 0, the unscaled state; above kMaxStateScale counts as
  // that). Never nil.
  TStyleState* GetStyleState(const core::UString& ClassName, const core::UString& StateName, float Scale);
  TStyleState* StateOfObject(ini::TIniList* Object, float Scale);

  // The named icon of "icons" drawn at Width x Height with Colour for layers
  // that name none, turned by Rotation degrees; nil when it is missing or
  // cannot be read.
  core::TRef<raster::TImage> GetIcon(const core::UString& Name, int32_t Width, int32_t Height,
                                     raster::TColor32 Colour, int32_t Rotation);

  static constexpr float kMaxStateScale = 16;

 protected:
  void Dispose() override;

 private:
  raster::TColor32 ParseColorAt(std::string_view Text, raster::TColor32 Default, int32_t Depth) const;
  ini::TIniList* FindStateIn(ini::TIniSection* Section, const core::UString& StateName);
  // The items answered, by the exact name asked (borrowed from the chain);
  // as the item's state memo, short and scanned.
  static constexpr size_t kItemMemoSize = 32;
  std::vector<std::pair<core::UString, TStyleItem*>> ItemMemo_;
};

// The section hook: answers a section for a class name, or nil to let the
// store go on. Installed at start as the light-button rule: on a store that is
// not dark, "btn" and "spdbtn" map to "light_btn" and "light_spdbtn" when the
// document has them.
using TStylesSectionHook = ini::TIniSection* (*)(TStylesStore* Store, const core::UString& ClassName);
TStylesSectionHook& StylesSectionHook();
ini::TIniSection* LightButtonSectionRule(TStylesStore* Store, const core::UString& ClassName);

// The section name of a scheme index (0 "lightcolors", anything else "darkcolors").
core::UString StylesSchemeName(int32_t Index);
// The styles file looked for: "styles.txt" in the program's data folder.
core::UString StylesFileName();
// Makes the built-in document known as the resource "STYLES" (any thread,
// again and again).
void RegisterStylesResource();
// A store of the scheme read from the styles file when it opens and loads,
// else from the built-in document.
core::TRef<TStylesStore> LoadStylesStore(int32_t Index);
// The store of a scheme index (0 or 1; others count as 1), loaded on first
// request and kept for the process. An index whose load gave nothing is not
// tried again and raises EAssertionFailed ("\"styles.txt\" not found!").
TStylesStore* GetStylesStore(int32_t Index);
// Frees both stores (tests; the program's end calls it by itself from an exit
// handler registered with the first load), the shared control style sets
// first (ReleaseSharedControlStyles). Other control styles made from them
// must be gone first.
void ReleaseStylesStores();

}  // namespace gui
