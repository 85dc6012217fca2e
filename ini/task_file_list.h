// TTaskFileList: the task folders below the owner's parent folder, each with
// a TTask kept as its entry's attached object. A folder whose name starts
// with "." is not a task, and an existing task folder is never reported as
// changed. Tasks are made and released by the list; the owner hears of each
// (ini/task_monitor.h, TTaskFileListOwner). Main thread only.
#pragma once

#include "ini/task_monitor.h"
#include "os/folder_snapshot.h"

namespace ini {

class TTaskFileList : public os::TFolderSnapshot {
 public:
  // Owner is borrowed and must outlive the list; null makes a list that
  // lists nothing.
  explicit TTaskFileList(TTaskFileListOwner* Owner) : Owner_(Owner) {}

  // Lists the owner's parent folder again; true when a task came or went.
  bool Update();
  static TTask* TaskOf(os::TFileInfo* Item) { return static_cast<TTask*>(Item->Attached); }

 protected:
  // Stops and releases every task.
  void Dispose() override;
  bool IsWanted(os::TFileInfo* Item) override;
  bool IsChanged(os::TFileInfo*, os::TFileInfo*) override { return false; }
  void ItemAdded(os::TFileInfo* Item) override;
  void ItemRemoved(os::TFileInfo* Item) override;

 private:
  void ReleaseTask(os::TFileInfo* Item);
  TTaskFileListOwner* Owner_;
};

}  // namespace ini
