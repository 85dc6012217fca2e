// Link captions and path captions: two helpers on the caption control.
//
// THyperlinkHelper makes a caption look like a hyperlink: shown in the link
// colour (always, with Colored, or while hovered), underlined while the
// mouse is over its text, grey ("3DShadow") while the caption is disabled.
// It changes only the look; clicks are the caption's own click event (13).
// It can be switched off (Disabled: hovering changes nothing) and a
// switched-off link can let the mouse pass through (PassThrough), so that a
// plain label may become a link later.
//
// The path caption shows a file path so that the file name stays readable:
// the folder part in the caption itself (cut with "…" when there is no room),
// the last element in a child caption named "fn" beside it. Paths split at
// the last '/' or '\'; the separator before the last element goes with the
// element into the child.
//
// Ownership: a helper is one of its caption's tags (the tag list holds its
// reference; at most one helper a caption); it forgets the caption when the
// caption ends. The file-name child belongs to its caption like any child.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "gui/core/frame_caption.h"
#include "os/events.h"
#include "text/font_params.h"

namespace gui {
class TColorStyles;
}

namespace lists {

// The link colour of a style set: the scheme's named colour "HotLight", else
// a blue that reads on the scheme's background (light or dark); the light
// blue for nil.
raster::TColor32 StylesLinkColor(const gui::TColorStyles* Styles);

class THyperlinkHelper : public os::TEventHandler {
 public:
  gui::TFrameCaption* Caption = nullptr;  // borrowed; nil once the caption ends
  bool Colored = false, Disabled = false, PassThrough = false, Hot = false;
  text::TFontParams NormalFont;  // the caption's font when the helper came
  raster::TFColor LinkColor{};   // from the caption's control styles

  // Attaches to Caption (not nil): the caption takes the mouse, the helper
  // follows its end, enabled changes and mouse events and joins its tags
  // (handing its creation reference to the tag list). Use GetHyperlinkHelper
  // rather than making a second helper for one caption.
  explicit THyperlinkHelper(gui::TFrameCaption* Caption);

  // Each changes its flag and re-applies the look; nothing when unchanged.
  void SetColored(bool Value);
  void SetHot(bool Value);
  // Switching off keeps the current look and, with PassThrough, lets the
  // mouse pass through the caption (hit-tested again at once); switching on
  // makes the caption take the mouse again and re-applies the look.
  void SetDisabled(bool Value);
  // Stored; switched on while the link is off, the caption starts passing the
  // mouse through; switched off then, it takes effect at the next SetDisabled.
  void SetPassThrough(bool Value);
  // The link colour (IsLinkColor) or the normal font's colour; the low 24
  // bits of Color count.
  void SetColor(bool IsLinkColor, raster::TColor32 Color);
  // Gives the caption its look as its own font (nothing from the parent):
  // the normal font; enabled, in the link colour when Hot or Colored and
  // underlined alone when Hot; disabled, in the styles' "3DShadow" colour.
  void UpdateFont();

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;
};

// The helper attached to Caption, else a new one; nil for nil. A
// TLinkLabelCaption's first helper comes switched off with PassThrough.
THyperlinkHelper* GetHyperlinkHelper(gui::TFrameCaption* Caption);

// A caption that behaves as if it had a switched-off, pass-through link
// helper (the mouse passes through it) without making one: pages make
// hundreds of labels and few ever become links. GetHyperlinkHelper makes the
// helper, in that state, when first asked.
class TLinkLabelCaption : public gui::TFrameCaption {
 public:
  explicit TLinkLabelCaption(gui::TDrawFrame* Frame);
};

// The file-name child: a caption whose height follows its parent control's.
class TCaption2 : public gui::TFrameCaption {
 public:
  explicit TCaption2(gui::TDrawFrame* Frame);
  // Takes its natural width and the parent's height.
  void FitToParent();
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
};

// The name of the file-name child.
inline constexpr char16_t kFileNameCaptionName[] = u"fn";

// Caption's first child when it is a caption named "fn"; otherwise, with
// Create, a new TCaption2 named "fn" on a new frame of the caption (the
// caption's children then sit at its right edge); otherwise nil. Nil for nil.
gui::TFrameCaption* GetFileNameCaption(gui::TFrameCaption* Caption, bool Create);

// Shows Path: a path with a separator before its last character shows the
// folder in Caption and the separator with the last element in the
// file-name child ("/a/b/c.txt": "/a/b" and "/c.txt"; "/a/b/": "/a" and
// "/b"); a path without one shows in Caption alone and frees a file-name
// child. Answers the file-name child (nil when there is none or for nil).
gui::TFrameCaption* SetPathCaption(gui::TFrameCaption* Caption, const core::UString& Path);

}  // namespace lists
