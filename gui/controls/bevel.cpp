#include "gui/controls/bevel.h"

#include <utility>

namespace controls {

namespace {

// Raises a flag for a scope and puts its previous value back after it, also
// when a handler of the events fired meanwhile raises.
template <class T>
class TRaised {
 public:
  TRaised(T& Flag, T Value) : Flag_(Flag), Saved_(std::exchange(Flag, Value)) {}
  ~TRaised() { Flag_ = Saved_; }
  TRaised(const TRaised&) = delete;
  TRaised& operator=(const TRaised&) = delete;

 private:
  T& Flag_;
  T Saved_;
};

TBevelCreator g_BevelCreator = &CreateDefFrameBevel;

}  // namespace

TFrameBevel::TFrameBevel(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {}

void TFrameBevel::ChildInserted(gui::TFrameControl* Child) {
  TFrameControl::ChildInserted(Child);
  TakeContent(FirstChild());
}

void TFrameBevel::TakeContent(gui::TFrameControl* Child) {
  if (Child == Content) return;
  // The old content's events are left; a destroyed one has no events left.
  if (Content && Content->Events) Content->Events->RemoveHandler(this);
  Content = Child;
  if (Content) Content->GetEvents()->AddCodes({gui::ceResized, gui::ceDisposing, gui::ceMoved}, this);
}

bool TFrameBevel::ContainsPoint(int32_t X, int32_t Y) {
  return !MouseTransparent && TFrameControl::ContainsPoint(X, Y);
}

void TFrameBevel::Resized() {
  TFrameControl::Resized();
  if (Syncing)
    Syncing = 0;
  else if (FitContent)
    FitContentToBevel();
}

void TFrameBevel::FitContentToBevel() {
  if (!Content) return;
  core::TRect r;
  ContentRectFromSize(r, {Width, Height});
  {
    TRaised<int32_t> lock(PositionLock, PositionLock + 1);
    Content->SetPosition(r.Left, r.Top);
  }
  TRaised<uint8_t> sizing(ResizingContent, 1);
  Content->SetSize(r.Right - r.Left, r.Bottom - r.Top);
}

void TFrameBevel::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameControl::HandleEvent(Sender, Tag, Param);
  if (!Content || Sender != Content) return;
  switch (Tag) {
    case gui::ceResized:
      if (!ResizingContent && FitContent) FollowContentSize();
      break;
    case gui::ceMoved:
      if (FollowContentMove && !Syncing && !PositionLock) FollowContentPosition();
      break;
    case gui::ceDisposing:
      Content = nullptr;
      break;
    default:
      break;
  }
}

void TFrameBevel::FollowContentSize() {
  core::TPoint offset, size;
  SizeFromContent({Content->Width, Content->Height}, offset, size);
  // Raised only for this call: a size that does not change the bevel runs
  // no Resized to clear it, and the next resize of the bevel's own would be
  // taken for this one and not fit the content.
  TRaised<uint8_t> syncing(Syncing, 1);
  SetSize(size.X, size.Y);
}

void TFrameBevel::FollowContentPosition() {
  TRaised<uint8_t> syncing(Syncing, 1);
  core::TRect r;
  ContentRectFromSize(r, {Width, Height});
  const core::TPoint at = Content->GetPosition();
  SetPosition(at.X - r.Left, at.Y - r.Top);
  // Moving the bevel may have ended the content (a handler of its move).
  if (!Content) return;
  TRaised<int32_t> lock(PositionLock, PositionLock + 1);
  Content->SetPosition(r.Left, r.Top);
}

void TDefFrameBevel::ContentRectFromSize(core::TRect& R, core::TPoint Size) { R = {0, 0, Size.X, Size.Y}; }

void TDefFrameBevel::SizeFromContent(core::TPoint ContentSize, core::TPoint& Offset, core::TPoint& Size) {
  Offset = {0, 0};
  Size = ContentSize;
}

void TDefFrameBevel::GetClientRect(core::TRect& R) { R = {0, 0, Width, Height}; }

TBevelCreator& BevelCreator() { return g_BevelCreator; }

TFrameBevel* CreateDefFrameBevel(gui::TDrawFrame* Frame) {
  return Frame ? core::Create<TDefFrameBevel>(Frame) : nullptr;
}

TFrameBevel* CreateBevel(gui::TDrawFrame* Frame, int32_t BorderWidth) {
  const TBevelCreator creator = g_BevelCreator ? g_BevelCreator : &CreateDefFrameBevel;
  TFrameBevel* bevel = Frame ? creator(Frame) : nullptr;
  if (bevel) bevel->SetBorderWidth(BorderWidth);
  return bevel;
}

}  // namespace controls
