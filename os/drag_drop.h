// Drop targets of forms: files and text dragged from other programs onto a
// drawn form's window, and the process-wide factory that gives a form one.
//
// TDragDropTarget is what a form sees: three events, the effects accepted
// without a handler, and, while a drag is over the window, queries of the
// data kinds on offer and the data itself. TWinDragDropTarget is the target
// of a drawn form's window over the window layer's drops from other
// programs (platform/window/x11_drag_drop.h): files come as "text/uri-list"
// file URIs, text as UTF-8 ("UTF8_STRING", "text/plain;charset=utf-8") or
// plain text, pictures as "image/png" or "image/bmp" (offered, not read).
// There is no drag image: ShowDragImage stays false.
//
// Dropped data is outside input: a URI list is read up to
// kMaxDropUriListBytes and kMaxDropNames names, each URI's escapes decoded
// once, and only "file:" URIs of this machine whose path holds no NUL are
// taken, whole at any length; text is read up to kMaxDropTextBytes. A source
// that does not answer within the window layer's bounds, or goes away, makes
// GetData false, and once the drop is over the drag ends as a leave (State
// 0, OnDragLeave).
//
// Threads: the factory is set at start-up and read afterwards; a target
// belongs to its form's GUI thread, where every event runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"

namespace os {

// What a form offers the drop-target factory.
class TFormServices : public core::TRefObject {
 public:
  // The native window of a drawn form; 0 for every other kind of form.
  virtual uintptr_t DrawnFormWindow() const { return 0; }
};

// Effects as a set of bits, and the index of one of them (bit = 1 << index).
constexpr uint32_t deNone = 0, deCopy = 1, deMove = 2, deLink = 4;
constexpr int32_t kEffectCopy = 0, kEffectMove = 1, kEffectLink = 2;
// Key and button bits of the events' Keys (bit 0 is never set).
constexpr uint32_t ksShift = 1u << 1, ksAlt = 1u << 2, ksControl = 1u << 3, ksLeftButton = 1u << 4,
                   ksRightButton = 1u << 5, ksMiddleButton = 1u << 6;
// Data kinds.
constexpr int32_t dkNone = 0, dkFiles = 1, dkBitmap = 2, dkText = 3;
// Caps on what a drop may hand us.
constexpr size_t kMaxDropUriListBytes = size_t(16) << 20;
constexpr int32_t kMaxDropNames = 100000;
constexpr size_t kMaxDropTextBytes = size_t(16) << 20;

class TDragDropTarget : public core::TRefObject {
 public:
  // Screen and client points in pixels; Allowed the effects offered (bits);
  // EffectIndex comes preset by ChooseEffect and may be changed. True accepts.
  using TDragEvent =
      core::TKeptMethod<bool(TDragDropTarget* Sender, core::TPoint ScreenPoint, core::TPoint ClientPoint,
                             uint32_t Keys, uint32_t Allowed, int32_t& EffectIndex)>;
  using TLeaveEvent = core::TKeptMethod<void(TDragDropTarget* Sender)>;

  bool ShowDragImage = false;
  uint32_t AllowedEffects = deNone;  // accepted when no OnDragOver is set
  uint8_t State = 0;                 // 0 idle or left, 1 entered, 2 dragging over, 3 dropping
  TDragEvent OnDragOver;
  TDragEvent OnDrop;
  TLeaveEvent OnDragLeave;

  virtual void SetShowDragImage(bool Value) { ShowDragImage = Value; }
  virtual void SetAllowedEffects(uint32_t Effects) { AllowedEffects = Effects & (deCopy | deMove | deLink); }
  // Ends the registration; answers the window that was registered (0: none).
  virtual uintptr_t Detach() = 0;
  // While a drag is over the window: whether data of Kind is offered.
  virtual bool HasFormat(int32_t Kind) = 0;
  // Appends the dropped file names when a URI list naming local files is
  // offered, else the lines of the first text type the source gives; false
  // when neither can be read.
  virtual bool GetData(core::TStringList* List) = 0;

 protected:
  // Detaches, then the inherited end.
  void Dispose() override;
};

// The target of a drawn form's window.
class TWinDragDropTarget : public TDragDropTarget {
 public:
  // Attaches Window (0: none).
  explicit TWinDragDropTarget(uintptr_t Window);

  // The attached window (0: none) and whether the window layer took it.
  uintptr_t Window() const { return Window_; }
  bool Registered() const { return Registered_; }

  // Registers Window (0: none), ending the registration of the one before;
  // nothing when it is the window attached already.
  void Attach(uintptr_t Window);
  uintptr_t Detach() override;
  void SetShowDragImage(bool Value) override;
  bool HasFormat(int32_t Kind) override;
  bool GetData(core::TStringList* List) override;

  // The effect index for the effects Allowed (bits) and the keys held:
  // control alone -> copy; alt alone or control with shift -> link; else
  // move, copy, link, the first allowed (link when none is).
  static int32_t ChooseEffect(uint32_t Allowed, uint32_t Keys);

  // The window layer's events (also what tests drive): the effect taken as
  // bits, deNone to refuse. Entered: the first position of the drag.
  uint32_t DoDragOver(core::TPoint ScreenPoint, core::TPoint ClientPoint, uint32_t Offered, uint32_t Keys);
  uint32_t DragOver(core::TPoint ScreenPoint, core::TPoint ClientPoint, uint32_t Offered, uint32_t Keys,
                    bool Entered);
  void DragLeave();
  uint32_t Drop(core::TPoint ScreenPoint, core::TPoint ClientPoint, uint32_t Offered, uint32_t Keys);

 protected:
  void Dispose() override;
  // The window layer's data of Type (a MIME type or X target) during the
  // drag, at most MaxBytes; false when not offered or not read.
  virtual bool OffersType(const char* Type);
  virtual bool FetchType(const char* Type, size_t MaxBytes, std::string& Bytes);
  // True when a read of this drag failed because the source went silent or away.
  virtual bool SourceFailed();

 private:
  class TSink;
  uintptr_t Window_ = 0;
  bool Registered_ = false;
  TSink* Sink_ = nullptr;  // owned
  uint32_t Offered_ = 0;
};

// Appends to List every line of Text: a line ends at a NUL, LF or CR, and
// after LF or CR the other one of the two is part of the same break (CR LF
// and LF CR are one break, CR CR two); empty lines count, a NUL ends the
// text.
void AppendDropTextLines(std::u16string_view Text, core::TStringList* List);
// Appends the local file paths of a "text/uri-list" (lines ending at CR LF or
// LF; "#" lines are comments) to List, at most kMaxDropNames of them, as
// the file names the system gives; URIs that are not local "file:" URIs,
// or that decode to a name holding NUL, are left out. Answers how many.
int32_t AppendUriListNames(std::string_view UriList, core::TStringList* List);

using TDropTargetFactory = core::TRef<TDragDropTarget> (*)(TFormServices* Services);

// The factory in force; at start the default, which answers nil.
TDropTargetFactory DropTargetFactory();
// Installs Factory (nil restores the default); answers the previous one.
TDropTargetFactory SetDropTargetFactory(TDropTargetFactory Factory);
// Asks the factory in force.
core::TRef<TDragDropTarget> CreateDragDropTarget(TFormServices* Services);

// A TWinDragDropTarget for a drawn form's services; nil for other services.
core::TRef<TDragDropTarget> CreateWinDropTarget(TFormServices* Services);

}  // namespace os
