/*
 * Accepts X11 drops for a form window and turns the dragged data into lines of a string list. The
 * window layer calls TSink, which converts the position to the form's coordinates and forwards to
 * TWinDragDropTarget; that picks an effect and asks the owner's handlers. HasFormat and GetData
 * reach the dragged data through the top-level window, so they answer false unless Attach managed
 * to register it. The factory functions at the end decide which target a form gets, and until a
 * factory is set that is none.
 */
#include "os/drag_drop.h"

#include <atomic>
#include <vector>

#include "core/hook_registry.h"
#include "os/file_api.h"
#include "os/file_uris.h"
#include "platform/window/windows.h"
#include "platform/window/x11_drag_drop.h"

namespace os {

namespace {

// Stands in for a missing factory, so CreateDragDropTarget can call the stored pointer without a
// null check.
core::TRef<TDragDropTarget> NoDropTarget(TFormServices*) { return nullptr; }

std::atomic<TDropTargetFactory> g_Factory{&NoDropTarget};

constexpr const char* kUriListType = "text/uri-list";
// In order of preference: GetData takes the first of these that is offered and can be fetched.
constexpr const char* kTextTypes[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"};
constexpr const char* kBitmapTypes[] = {"image/png", "image/bmp"};

// The window layer's key bits are ours; the checks keep them so.
static_assert(platform::kDragShift == ksShift && platform::kDragAlt == ksAlt &&
              platform::kDragControl == ksControl && platform::kDragLeftButton == ksLeftButton &&
              platform::kDragRightButton == ksRightButton && platform::kDragMiddleButton == ksMiddleButton);
static_assert(platform::kDragCopy == deCopy && platform::kDragMove == deMove &&
              platform::kDragLink == deLink);

}  // namespace

// The window layer's calls, passed on to the target (kept alive meanwhile:
// a handler may release it).
class TWinDragDropTarget::TSink final : public platform::TX11DropSink {
 public:
  explicit TSink(TWinDragDropTarget* Owner) : Owner_(Owner) {}
  uint32_t DragOver(const platform::TDragPosition& P, bool First) override {
    const core::TRef<TWinDragDropTarget> keep(Owner_);
    return Owner_->DragOver(Screen(P), Client(P), P.Offered, P.Keys, First);
  }
  void DragLeave() override {
    const core::TRef<TWinDragDropTarget> keep(Owner_);
    Owner_->DragLeave();
  }
  uint32_t Drop(const platform::TDragPosition& P) override {
    const core::TRef<TWinDragDropTarget> keep(Owner_);
    return Owner_->Drop(Screen(P), Client(P), P.Offered, P.Keys);
  }

 private:
  static core::TPoint Screen(const platform::TDragPosition& P) { return {P.ScreenX, P.ScreenY}; }
  // The window layer measures from the top-level window; a form window
  // inside it is offset by its own origin.
  core::TPoint Client(const platform::TDragPosition& P) const {
    // With the form's origin at (110, 250) and the top window's at (100, 200), the point (30, 80)
    // becomes (20, 30). If either origin is unknown the point stays as delivered.
    core::TPoint c{P.ClientX, P.ClientY};
    const auto window = platform::TWindowHandle(Owner_->Window());
    const platform::TWindowHandle top = platform::TopLevelWindow(window);
    platform::TWindowPoint own, outer;
    if (top && top != window && platform::ClientOrigin(window, own) && platform::ClientOrigin(top, outer))
      c = {c.X - (own.X - outer.X), c.Y - (own.Y - outer.Y)};
    return c;
  }
  // Not a counted reference: the target owns this sink, and a reference back would keep the target
  // alive for ever.
  TWinDragDropTarget* Owner_;
};

void TDragDropTarget::Dispose() {
  Detach();
  core::TRefObject::Dispose();
}

TWinDragDropTarget::TWinDragDropTarget(uintptr_t AWindow) {
  Attach(AWindow);
  SetShowDragImage(true);
}

void TWinDragDropTarget::Dispose() {
  // Revoking comes first, so the window layer no longer holds the sink when it is deleted.
  Detach();
  delete Sink_;
  Sink_ = nullptr;
  TDragDropTarget::Dispose();
}

void TWinDragDropTarget::Attach(uintptr_t AWindow) {
  if (AWindow == Window_) return;
  Detach();
  Window_ = AWindow;
  if (!Window_) return;
  // The sink is kept across Detach and serves the next window too.
  if (!Sink_) Sink_ = new TSink(this);
  const platform::TWindowHandle top = platform::TopLevelWindow(platform::TWindowHandle(Window_));
  // Window_ stays set even when registration fails; the data queries therefore test Registered_
  // and not the window.
  Registered_ = top && platform::RegisterX11DropTarget(top, Sink_);
}

uintptr_t TWinDragDropTarget::Detach() {
  const uintptr_t was = Window_;
  // Must come before Window_ is cleared, since the registered top-level window is looked up from
  // it.
  if (Registered_) platform::RevokeX11DropTarget(platform::TopLevelWindow(platform::TWindowHandle(Window_)));
  Registered_ = false;
  Window_ = 0;
  return was;
}

// No drag image exists on this system: it stays off.
void TWinDragDropTarget::SetShowDragImage(bool) { ShowDragImage = false; }

// A key combination wins only if the source allows its effect: Control alone asks for copy, Alt
// alone or Control with Shift for link. Otherwise move, copy and link are tried in that order, so
// Control with only move and link allowed gives move. Mouse button bits are masked off. The answer
// has meaning only when Allowed holds at least one effect.
int32_t TWinDragDropTarget::ChooseEffect(uint32_t Allowed, uint32_t Keys) {
  const uint32_t k = Keys & (ksShift | ksAlt | ksControl);
  if (k == ksControl && (Allowed & deCopy)) return kEffectCopy;
  if ((k == ksAlt || k == (ksControl | ksShift)) && (Allowed & deLink)) return kEffectLink;
  if (Allowed & deMove) return kEffectMove;
  if (Allowed & deCopy) return kEffectCopy;
  return kEffectLink;
}

namespace {

// Turns an index into its effect bit: 0, 1 and 2 give 1, 2 and 4. An index out of range becomes no
// effect instead of a bad shift.
uint32_t EffectOf(int32_t Index) { return Index >= 0 && Index <= 2 ? 1u << Index : deNone; }

}  // namespace

uint32_t TWinDragDropTarget::DoDragOver(core::TPoint ScreenPoint, core::TPoint ClientPoint, uint32_t Offered,
                                        uint32_t Keys) {
  const uint32_t allowed = Offered & (deCopy | deMove | deLink);
  Offered_ = allowed;
  // With a handler, its answer decides and AllowedEffects is not consulted. Without one, a source
  // offering copy and move to a target that allows only copy gets copy.
  if (OnDragOver) {
    int32_t index = ChooseEffect(allowed, Keys);
    return OnDragOver(this, ScreenPoint, ClientPoint, Keys, allowed, index) ? EffectOf(index) : deNone;
  }
  const uint32_t common = allowed & AllowedEffects;
  return common ? EffectOf(ChooseEffect(common, Keys)) : deNone;
}

uint32_t TWinDragDropTarget::DragOver(core::TPoint ScreenPoint, core::TPoint ClientPoint, uint32_t Offered,
                                      uint32_t Keys, bool Entered) {
  // State is 1 on entering, 2 on later moves, 3 during Drop and 0 after DragLeave.
  State = Entered ? 1 : 2;
  return DoDragOver(ScreenPoint, ClientPoint, Offered, Keys);
}

void TWinDragDropTarget::DragLeave() {
  State = 0;
  Offered_ = 0;
  if (OnDragLeave) OnDragLeave(this);
}

uint32_t TWinDragDropTarget::Drop(core::TPoint ScreenPoint, core::TPoint ClientPoint, uint32_t Offered,
                                  uint32_t Keys) {
  State = 3;
  const uint32_t allowed = Offered & (deCopy | deMove | deLink);
  Offered_ = allowed;
  uint32_t effect = deNone;
  if (OnDrop) {
    int32_t index = ChooseEffect(allowed, Keys);
    if (OnDrop(this, ScreenPoint, ClientPoint, Keys, allowed, index)) effect = EffectOf(index);
  }
  // A source that went silent or away during the drop: the drag is over.
  if (SourceFailed()) {
    DragLeave();
    return deNone;
  }
  return effect;
}

bool TWinDragDropTarget::OffersType(const char* Type) {
  return Registered_ &&
         platform::X11DragOffers(platform::TopLevelWindow(platform::TWindowHandle(Window_)), Type);
}

bool TWinDragDropTarget::FetchType(const char* Type, size_t MaxBytes, std::string& Bytes) {
  // Cleared first, so a failed fetch leaves no bytes of an earlier type behind.
  Bytes.clear();
  std::vector<uint8_t> data;
  if (!Registered_ || !platform::X11DragData(platform::TopLevelWindow(platform::TWindowHandle(Window_)), Type,
                                             MaxBytes, data))
    return false;
  Bytes.assign(data.begin(), data.end());
  return true;
}

bool TWinDragDropTarget::SourceFailed() {
  return Registered_ &&
         platform::X11DragSourceFailed(platform::TopLevelWindow(platform::TWindowHandle(Window_)));
}

// Files are decided by fetching and parsing the list, because one that names no local file does
// not count. Bitmaps and text are judged by the offered types alone, without a transfer.
bool TWinDragDropTarget::HasFormat(int32_t Kind) {
  switch (Kind) {
    case dkFiles: {
      std::string bytes;
      if (!FetchType(kUriListType, kMaxDropUriListBytes, bytes)) return false;
      core::TRef<core::TStringList> names = core::New<core::TStringList>();
      return AppendUriListNames(bytes, names.Get()) > 0;
    }
    case dkBitmap:
      for (const char* type : kBitmapTypes)
        if (OffersType(type)) return true;
      return false;
    case dkText:
      for (const char* type : kTextTypes)
        if (OffersType(type)) return true;
      return false;
    default:
      return false;  // no such kind
  }
}

// Appends to List without clearing it. A URI list that yields no local name has added nothing, so
// falling through to the text types leaves no partial result.
bool TWinDragDropTarget::GetData(core::TStringList* List) {
  if (!List) return false;
  std::string bytes;
  // File lists first: file managers here offer the same URIs as text too,
  // and a list of files must not arrive as lines of URI text.
  if (OffersType(kUriListType) && FetchType(kUriListType, kMaxDropUriListBytes, bytes) &&
      AppendUriListNames(bytes, List) > 0)
    return true;
  // The first text type offered that the source gives; one that went
  // silent or away is asked nothing more.
  for (const char* type : kTextTypes) {
    if (!OffersType(type)) continue;
    if (!FetchType(type, kMaxDropTextBytes, bytes)) {
      if (SourceFailed()) return false;
      continue;
    }
    AppendDropTextLines(FromNativePath(bytes), List);
    return true;
  }
  return false;
}

// Text of n breaks gives n + 1 lines: "a\r\nb" gives a and b, "a\n" gives a and an empty line, and
// empty text gives one empty line. A NUL ends the text early.
void AppendDropTextLines(std::u16string_view Text, core::TStringList* List) {
  size_t start = 0, i = 0;
  for (;;) {
    if (i == Text.size() || Text[i] == u'\0') {
      List->Add(core::UString(Text.substr(start, i - start)));
      return;
    }
    const char16_t c = Text[i];
    if (c != u'\n' && c != u'\r') {
      ++i;
      continue;
    }
    List->Add(core::UString(Text.substr(start, i - start)));
    ++i;
    // Two different break characters in a row are one break, in either order; two equal ones are
    // two breaks with an empty line between.
    if (i < Text.size() && (Text[i] == u'\n' || Text[i] == u'\r') && Text[i] != c) ++i;
    start = i;
  }
}

int32_t AppendUriListNames(std::string_view UriList, core::TStringList* List) {
  int32_t added = 0;
  std::string path;
  size_t start = 0;
  while (start < UriList.size() && added < kMaxDropNames) {
    size_t end = UriList.find('\n', start);
    // The last line may lack its newline; start then moves past the end and stops the loop.
    if (end == std::string_view::npos) end = UriList.size();
    std::string_view line = UriList.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Entries that are not local files are skipped and do not count towards kMaxDropNames or the
    // result.
    if (!LocalPathOfFileUri(line, path)) continue;
    List->Add(FromNativePath(path));
    ++added;
  }
  return added;
}

TDropTargetFactory DropTargetFactory() { return g_Factory.load(); }

XYL_DECLARE_HOOK(g_DropTargetFactoryHook, "os::SetDropTargetFactory");
// Null puts the empty default back. The former factory is returned, so a caller can restore it
// later.
TDropTargetFactory SetDropTargetFactory(TDropTargetFactory Factory) {
  if (Factory) g_DropTargetFactoryHook.MarkInstalled();
  return g_Factory.exchange(Factory ? Factory : &NoDropTarget);
}

core::TRef<TDragDropTarget> CreateDragDropTarget(TFormServices* Services) {
  return DropTargetFactory()(Services);
}

core::TRef<TDragDropTarget> CreateWinDropTarget(TFormServices* Services) {
  const uintptr_t window = Services ? Services->DrawnFormWindow() : 0;
  // A form without a window gets no target, so callers must expect null.
  if (!window) return nullptr;
  return core::New<TWinDragDropTarget>(window);
}

}  // namespace os
