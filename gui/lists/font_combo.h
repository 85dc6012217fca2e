// The font chooser's pieces that stand on their own: the recently chosen
// font names (the favourites shown above the drop-down's separator) with
// their settings text, the fitting of a face's size to a row height, and the
// drop-down's font rows with the search of a typed prefix among them.
//
// Sizes are points (TFontParams::Size); heights are pixels of the font
// service's metrics.
// Threads: the GUI thread only (the process-wide favourites are one plain
// list).
#pragma once

#include <cstdint>

#include "core/string_list.h"
#include "core/types.h"
#include "gui/controls/combo_helpers.h"
#include "gui/core/draw_frames.h"
#include "gui/lists/frame_list.h"
#include "os/events.h"
#include "text/font_params.h"
#include "text/font_thread.h"

namespace lists {

// The recently chosen font names, most recent first. Only the first
// kShownFavourites are shown and saved; the list itself may hold more.
class TFontFavourites : public core::TStringList {
 public:
  static constexpr int32_t kShownFavourites = 5;

  // A font was chosen: Name (compared exactly) moves, or is added, to the
  // front. An empty name changes nothing.
  void Choose(const core::UString& Name);
};

// The process-wide favourites, made on first use (the callers load and
// save them as text); released when the program ends.
TFontFavourites* FontFavourites();

// The first min(count, 5) names of List joined by ","; "" for nil.
core::UString FavouritesToText(core::TStringList* List);
// Clears List and fills it from Text split at ",": a settings text may hold
// any number of names, so empty names are skipped and only the first five
// are kept. Nothing for a nil List.
void FavouritesFromText(core::TStringList* List, const core::UString& Text);

// The text height (pixels) of a font: the font service's metrics'.
int32_t FontServiceTextHeight(const text::TFontParams& Font);

// Gives Font a size whose text height fits Height pixels (below 1 counts as
// 1), by text::SizeForHeight on Measure (the fonts layer's metrics when
// none): scaled by Height over the text height, then a fraction of a point
// smaller when it still measures higher; a font that reports no height keeps
// its size. A size that is not finite or not positive is left as it is.
void FitFontSize(text::TFontParams& Font, int32_t Height);
void FitFontSize(text::TFontParams& Font, int32_t Height, const text::TMeasureFontHeight& Measure);

// Puts the favourites at the top of Names (the installed fonts, in list
// order): each of the first five favourites that Names holds goes in at the
// next top place, above one empty entry (the separator) put in before the
// first of them. Answers the number put in plus one for the separator; 0,
// with Names unchanged, when none of them is installed or for nil lists.
int32_t InsertFavourites(core::TStringList* Names, core::TStringList* Favourites);

// A row of the font drop-down: one face's name, ItemHeight pixels high and
// 250 scaled pixels (truncated) wide; SeparatorBelow marks the last
// favourite, above the line that parts them from the full list.
class TFontListItem : public TFrameListItem {
 public:
  static constexpr int32_t kRowWidth = 250;  // before scaling

  TFontListItem(TFrameList* List, int32_t Index, const core::UString& FontName, int32_t ItemHeight);

  core::UString FontName;
  int32_t ItemHeight = 0;
  bool SeparatorBelow = false;

  // Stores the flag and repaints the row.
  void SetSeparatorBelow(bool Below);

  // The sample's font: the row font with this face, fitted to the row's
  // height; prepared on the first paint (SampleFontReady).
  text::TFontParams SampleFont;
  bool SampleFontReady = false;

  // Rows out of the list's view draw nothing: the name in the row font,
  // clipped 88 scaled pixels before the right margin, "Sample" in the face
  // itself at the right, and under the last favourite the separator line.
  // The text elements are made on the first paint of a row in view.
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  static constexpr int32_t kSampleSpace = 88;  // before scaling

 protected:
  void Dispose() override;
  int32_t MeasureWidth() override;
  int32_t MeasureHeight(int32_t W) override;

 private:
  core::TRef<text::TTextElement> NameElement_, SampleElement_;
};

// The drop-down's row factory: with a name a TFontListItem of ItemHeight
// pixels at Index; with an empty one (the separator) the last row so far
// draws the separator below it and an invisible divider row goes in at
// Index. Answers the new row; nil for a nil List.
TFrameListItem* CreateFontListItem(TFrameList* List, int32_t Index, const core::UString& Name,
                                   int32_t ItemHeight);

// The first visible font row of List at or after Start (below 0 counts as
// 0) whose name begins with Prefix, compared case-folded; its index in
// Index. False (Index unchanged) when there is none or for a nil List.
bool FindItemByPrefix(const core::UString& Prefix, TFrameList* List, int32_t Start, int32_t& Index);

// Incremental search in a font list: letters typed within kTypingPauseMs
// of each other make a prefix, and the first visible row whose name begins
// with it is selected (from the selected row on, else from the top); after
// a longer pause the prefix starts again from the row after the selected
// one, so typing a letter again steps through the rows beginning with it.
// It hears the key presses of the list and of an optional edit.
// Ownership: the caller's reference; it forgets a list or edit that ends.
class TFontSearchHelper : public os::TEventHandler {
 public:
  static constexpr uint32_t kTypingPauseMs = 500;

  TFrameList* List = nullptr;          // borrowed; nil while detached
  gui::TFrameControl* Edit = nullptr;  // borrowed; may be nil
  core::UString Prefix;                // case-folded
  uint32_t LastKeyTick = 0;            // low 32 bits of core::GetCurrentTicks
  // Set while the search changes the selection (handlers of the list's
  // selection change can tell a typed choice from a click).
  bool SelectingBySearch = false;

  // Listens to List's (and Edit's) key events; detaches first.
  void Attach(TFrameList* List, gui::TFrameControl* Edit);
  void Detach();
  // One key: presses (key down) other than Enter count; true when handled.
  bool KeyPressed(gui::TKeyboardData* Data);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;
};

// A font combo: its list is the installed families (the font enumeration
// thread, made on the first drop-down and stopped with the helper), the
// favourites above a separator on top, each row drawing its name and
// "Sample" in its face; letters typed while it is open search by prefix
// (TFontSearchHelper). A choice moves the font to the front of the
// favourites; a cancelled list leaves them as they were. While the list is
// closed the navigation keys step through the full list (after the
// favourites) as the standard combo steps through its items.
// Ownership: a tag of its root control, as every combo helper; it owns its
// enumeration thread and search helper and borrows the favourites (the
// process-wide list unless a caller puts another in).
class TFontComboHelper : public controls::TComboHelper {
 public:
  static constexpr int32_t kItemHeight = 22;  // before scaling

  explicit TFontComboHelper(gui::TFrameControl* RootControl);

  core::TRef<text::TFontThread> FontProvider;      // nil until the first drop-down
  int32_t ItemHeight = kItemHeight;                // scaled (truncated) by the root's styles
  TFontFavourites* Favourites = nullptr;           // borrowed
  bool OnlyUsable = false, WithFixedPitch = true;  // the provider's filter
  core::TRef<TFontSearchHelper> Search;            // made on the first drop-down
  int32_t ShownFavourites = 0;                     // favourites on top plus the separator; 0 for none

  // Refills Items from the provider (made now when missing) with the
  // favourites on top. False, Items left empty, when no enumeration is
  // installed.
  bool FillItems();

  void DropDown(controls::TComboData* Binding) override;
  void ClosedUp(bool Cancelled, const core::UString& Text) override;
  void UnhandledKey(gui::TFrameControl* Control, gui::TKeyboardData* Data) override;

 protected:
  void Dispose() override;
};

// Makes Control (a button, speed button or caption-carrying control) a font
// combo: a TFontComboHelper on Control's root, bound to Control's caption
// (the chosen name is read from it and shown in it); WithArrow adds the
// drop-down arrow. Answers the helper, the existing one when Control has a
// combo already; nil for nil.
TFontComboHelper* AttachFontCombo(gui::TFrameControl* Control, bool WithArrow);

}  // namespace lists
