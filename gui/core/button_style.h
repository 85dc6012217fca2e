// The settings of the push-button look of a control-style item: its default
// width and the margins around its content, read from the item's section
// ("def_w", "content_marg"). The style is kept in the item's theme list so
// that the store's item and its button style end together.
//
// GUI thread only (the style store is).
#pragma once

#include <cstdint>

#include "core/ref_object.h"

namespace gui {

class TStyleItem;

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
  // (split at ",", each missing or malformed part 5). Numbers are read in the
  // file's own form, whatever the process's locale.
  void Load(TStyleItem* Item);
};

}  // namespace gui
