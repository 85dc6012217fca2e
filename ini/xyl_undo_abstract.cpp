/*
 * Wraps saving and restoring of states, which subclasses supply, so that listeners hear of each
 * step after it is done.
 */
#include "ini/xyl_undo_abstract.h"

namespace ini {

int32_t TAbstractXylUndo::GetCount() { return History_ ? History_->StateCount() : 0; }

TAbstractXylUndo* TAbstractXylUndo::SetModified() {
  Modified = true;
  return this;
}

bool TAbstractXylUndo::NotifyEvents(int32_t Code) {
  if (!Events_) return false;
  core::TRef<TUndoEvents> keep(Events_);  // a handler may drop the list
  return keep->Notify(this, Code, nullptr);
}

int32_t TAbstractXylUndo::Commit() {
  SaveState();
  NotifyEvents(kUndoCommitted);
  // Read after the listeners ran, so a move of the history by a handler shows in the answer.
  return GetPosition();
}

bool TAbstractXylUndo::Restore(int32_t Index) {
  RestoreState(Index);
  return NotifyEvents(kUndoRestored);
}

void TAbstractXylUndo::CallChangeHandler(bool Changed) {
  if (OnChange) OnChange(this, Changed);
}

void TAbstractXylUndo::SetHistory(TIniUndo* History) {
  core::FreeAndNilObj(History_);
  History_ = History;
}

void TAbstractXylUndo::SetEvents(TUndoEvents* Events) {
  // Taken before the old reference goes, so setting the same object again keeps it alive.
  core::AddRef(Events);
  core::FreeAndNilObj(Events_);
  Events_ = Events;
}

void TAbstractXylUndo::Dispose() {
  NotifyEvents(kUndoDisposed);
  core::FreeAndNilObj(Events_);
  core::FreeAndNilObj(History_);
  TRefObject::Dispose();
}

}  // namespace ini
