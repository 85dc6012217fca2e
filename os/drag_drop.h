// Drop targets of forms: the process-wide factory that gives a form a drop
// target, and the target kind for drawn forms' windows.
//
// Drops reach a target through the window layer (no OLE on this system):
// whoever receives a drop on the window hands its data to TWinDragDropTarget::
// Accept, and the form reads what was dropped from the target.
//
// Threads: the factory is set at start-up and read afterwards; a target
// belongs to its form's GUI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"

namespace os {

// What a form offers the drop-target factory.
class TFormServices : public core::TRefObject {
 public:
  // The native window of a drawn form; 0 for every other kind of form.
  virtual uintptr_t DrawnFormWindow() const { return 0; }
};

struct TDropData {
  std::vector<core::UString> FileNames;
  core::UString Text;
  bool HasBitmap = false;
};

class TDropTarget : public core::TRefObject {
 public:
  virtual bool HasFileNames() const = 0;
  virtual bool HasBitmap() const = 0;
  virtual bool HasText() const = 0;
  // The dropped text split into lines when there is text, else the file names.
  virtual std::vector<core::UString> GetStrings() const = 0;
};

// The target of a drawn form's window; it keeps the last drop.
class TWinDragDropTarget : public TDropTarget {
 public:
  explicit TWinDragDropTarget(uintptr_t Window) : Window(Window) {}
  const uintptr_t Window;

  void Accept(TDropData Data) { Data_ = std::move(Data); }
  bool HasFileNames() const override { return !Data_.FileNames.empty(); }
  bool HasBitmap() const override { return Data_.HasBitmap; }
  bool HasText() const override { return !Data_.Text.empty(); }
  std::vector<core::UString> GetStrings() const override;

 private:
  TDropData Data_;
};

using TDropTargetFactory = core::TRef<TDropTarget> (*)(TFormServices* Services);

// The factory in force; at start the default, which answers nil.
TDropTargetFactory DropTargetFactory();
// Installs Factory (nil restores the default); answers the previous one.
TDropTargetFactory SetDropTargetFactory(TDropTargetFactory Factory);
// Asks the factory in force.
core::TRef<TDropTarget> CreateDropTarget(TFormServices* Services);

// A TWinDragDropTarget for a drawn form's services; nil for other services.
core::TRef<TDropTarget> CreateWinDropTarget(TFormServices* Services);

}  // namespace os
