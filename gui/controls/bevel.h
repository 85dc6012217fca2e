// TFrameBevel: a control that wraps one content control, its first child,
// and puts a border around it. Descendants decide the border: the content
// rectangle for a bevel size, and the bevel size for a content size.
//
// With FitContent the content is kept filling the content rectangle and the
// bevel follows the content's own resizes. With FollowContentMove a move of
// the content (by a caller that places the content as if it stood in the
// bevel's parent) moves the bevel there instead, and the content goes back
// to its place inside. A bevel is transparent to the mouse from creation:
// only its content (and other children) is hit.
//
// TDefFrameBevel has no border and draws nothing: a mouse-transparent holder
// of its content. New bevels are made through the replaceable BevelCreator.
//
// Ownership: a bevel belongs to its parent as every control does; Content is
// borrowed (it is a child, held by the child list) and cleared when it goes.
// Coordinates are pixels of the bevel.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/frame_controls.h"

namespace controls {

class TFrameBevel : public gui::TFrameControl {
 public:
  gui::TFrameControl* Content = nullptr;  // borrowed: the first child; nil when none
  // Both take effect from the next resize or move on.
  uint8_t FitContent = 0;
  uint8_t FollowContentMove = 0;
  int32_t PositionLock = 0;  // non-zero while the bevel itself moves the content
  uint8_t MouseTransparent = 1;
  uint8_t Syncing = 0;  // the bevel is sizing or moving itself after its content
  uint8_t OptionA = 0, OptionB = 0;
  uint8_t ResizingContent = 0;  // the bevel is sizing its content

  explicit TFrameBevel(gui::TDrawFrame* Frame);

  virtual int32_t GetBorderWidth() = 0;
  virtual void SetBorderWidth(int32_t Width) = 0;
  // R: where the content goes in a bevel of Size.
  virtual void ContentRectFromSize(core::TRect& R, core::TPoint Size) = 0;
  // The bevel's Size for a content of ContentSize, and the content's Offset in it.
  virtual void SizeFromContent(core::TPoint ContentSize, core::TPoint& Offset, core::TPoint& Size) = 0;
  // Stored for descendants that have options; the base does nothing else.
  virtual void SetOptionB(uint8_t Value) { OptionB = Value; }
  virtual void SetOptionA(uint8_t Value) { OptionA = Value; }
  virtual void GetClientRect(core::TRect& R) = 0;

  // The content's resizes (8), moves (10) and end (0).
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Resized() override;
  void ChildInserted(gui::TFrameControl* Child) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

 private:
  void TakeContent(gui::TFrameControl* Child);
  void FitContentToBevel();
  void FollowContentSize();
  void FollowContentPosition();
};

class TDefFrameBevel : public TFrameBevel {
 public:
  int32_t BorderWidth = 0;  // stored and answered; no border is drawn

  using TFrameBevel::TFrameBevel;

  int32_t GetBorderWidth() override { return BorderWidth; }
  void SetBorderWidth(int32_t Width) override { BorderWidth = Width; }
  // (0, 0, Size).
  void ContentRectFromSize(core::TRect& R, core::TPoint Size) override;
  // Offset (0, 0), Size = ContentSize.
  void SizeFromContent(core::TPoint ContentSize, core::TPoint& Offset, core::TPoint& Size) override;
  // (0, 0, Width, Height).
  void GetClientRect(core::TRect& R) override;
};

// Frame in, a new bevel on it out (nil for a nil frame).
using TBevelCreator = TFrameBevel* (*)(gui::TDrawFrame* Frame);

// The process-wide creator CreateBevel calls; CreateDefFrameBevel until
// someone replaces it (nil counts as CreateDefFrameBevel).
TBevelCreator& BevelCreator();

// A new TDefFrameBevel on Frame; nil for a nil frame.
TFrameBevel* CreateDefFrameBevel(gui::TDrawFrame* Frame);

// The bevel BevelCreator makes on Frame (a fresh child frame of the parent,
// CreateChildFrame), given BorderWidth; nil when none was made.
TFrameBevel* CreateBevel(gui::TDrawFrame* Frame, int32_t BorderWidth);

}  // namespace controls
