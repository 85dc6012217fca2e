// The settings of the push-button look of a control-style item: its default
// width and the margins around its content, read from the item's section
// ("def_w", "content_marg"). The style is kept in the item's theme list so
// that the store's item and its button style end together.
//
// The metrics answer scaled pixels for a control: its style set's factors,
// nearest integer with ties to even.
//
// GUI thread only (the style store is).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/stage_generator.h"

namespace gui {

class TFrameControl;
class TStyleItem;
class TStyleState;

class TButtonStyle : public core::TRefObject {
 public:
  static constexpr int32_t kDefaultWidth = 85;
  static constexpr float kDefaultMargin = 5;

  TStyleItem* StyleItem = nullptr;  // borrowed; its theme list holds a reference to this style
  int32_t DefaultWidth = kDefaultWidth;
  // Left, top, right, bottom in the order "content_marg" lists them.
  float ContentMargins[4] = {kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};

  // Binds the style to Item (nil: the defaults, bound to nothing), adds it to
  // the item's theme list and reads "def_w" (default 85) and "content_marg"
  // (split at ",", each missing or malformed part, or one past the range of
  // a single, 5). Numbers are read in the
  // file's own form, whatever the process's locale.
  // Bound to another item than before, the style leaves that item's list
  // (its reference there released).
  void Load(TStyleItem* Item);

  // Height of the text of state "def", unscaled pixels; 0 until DefaultSize
  // first measures it (Load clears it).
  double TextHeight = 0;

  // The default size of a button on Control (X: width, Y: height): the
  // default width scaled, and the scaled top and bottom margins plus the
  // text height, measured once on Control's frame with the font of "def".
  core::TPoint DefaultSize(TFrameControl* Control);
  // W plus the scaled left and right margins.
  int32_t WidthForContent(TFrameControl* Control, int32_t W) const;
  // H plus the scaled top and bottom margins.
  int32_t HeightForContent(TFrameControl* Control, int32_t H) const;
  // The content rectangle of a Width x Height button on Control.
  core::TRect ContentRect(TFrameControl* Control, int32_t Width, int32_t Height) const;
  // The item's state Name at Control's horizontal factor; nil when unbound.
  TStyleState* GetButtonState(TFrameControl* Control, const core::UString& Name) const;
  // The shared view of state "hittest" at that size, with the caller's
  // reference; nil when unbound or for a state without views.
  core::TRef<TStageView> GetButtonHitView(TFrameControl* Control, int32_t Width, int32_t Height) const;
};

// The button style of Control's store (its item "btn"): the one in the
// item's theme list, else a new one loaded into it. Nil when Control has no
// store. The list holds the style; the answer is borrowed.
TButtonStyle* GetButtonStyle(TFrameControl* Control);

}  // namespace gui
