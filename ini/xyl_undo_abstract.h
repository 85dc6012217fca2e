// The undo interface the editor talks to, and its do-nothing variant.
//
// The project's concrete undo (which decides what changed) lives above this
// library. Listeners are reached through TUndoEvents, an abstract sink that
// the GUI layer implements over its multicast event list; this library only
// declares it, so that it does not depend on the layer above.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_undo.h"

namespace ini {

// Event codes sent to the listeners.
enum : int32_t { kUndoDisposed = 0, kUndoCommitted = 1, kUndoRestored = 2 };

class TUndoEvents : public core::TRefObject {
 public:
  // Tells every subscriber of Code; true when Code had subscribers.
  virtual bool Notify(core::TRefObject* Sender, int32_t Code, core::TRefObject* Param) = 0;
};

class TAbstractXylUndo : public core::TRefObject {
 public:
  using TChangeHandler = std::function<void(TAbstractXylUndo* Undo, bool Changed)>;

  bool Modified = false;
  TChangeHandler OnChange;

  // Number of states; 0 without a history.
  virtual int32_t GetCount();
  virtual void SaveState() = 0;
  virtual void RestoreState(int32_t Index) = 0;
  virtual bool Undo() { return false; }
  virtual bool Redo() { return false; }
  virtual void AddKey(const core::UString& Name) = 0;
  virtual void MarkChanged(int32_t Index) = 0;
  virtual void MarkAllChanged() = 0;

  // Sets Modified; answers the undo so that callers chain Commit.
  TAbstractXylUndo* SetModified();
  // SaveState, tells the listeners (code 1); the history's position, -1 without one.
  int32_t Commit();
  // RestoreState(Index), tells the listeners (code 2); true when they had subscribers.
  bool Restore(int32_t Index);
  bool CanUndo() const { return History_ && History_->CanStep(false); }
  bool CanRedo() const { return History_ && History_->CanStep(true); }
  // The history's position, -1 without one.
  int32_t GetPosition() const { return History_ ? History_->Position() : -1; }
  void CallChangeHandler(bool Changed);

  TIniUndo* History() const { return History_; }
  // Takes over the caller's reference (nil clears).
  void SetHistory(TIniUndo* History);
  TUndoEvents* Events() const { return Events_; }
  // Shares the events object (nil clears).
  void SetEvents(TUndoEvents* Events);

 protected:
  // Tells the listeners (code 0), releases them, then the history.
  void Dispose() override;

 private:
  bool NotifyEvents(int32_t Code);
  TIniUndo* History_ = nullptr;
  TUndoEvents* Events_ = nullptr;
};

// Records nothing: every operation does nothing, GetCount answers 0.
class TDumbUndo : public TAbstractXylUndo {
 public:
  int32_t GetCount() override { return 0; }
  void SaveState() override {}
  void RestoreState(int32_t) override {}
  void AddKey(const core::UString&) override {}
  void MarkChanged(int32_t) override {}
  void MarkAllChanged() override {}
};

}  // namespace ini
