/*
 * Pairs each listed folder with a task: ItemAdded makes one and stores it in the entry, while
 * ItemRemoved and Dispose hand it to ReleaseTask, which ends its polling and gives up the list's
 * reference.
 */
#include "ini/task_file_list.h"

namespace ini {

bool TTaskFileList::Update() { return Owner_ && TFolderSnapshot::Update(Owner_->TaskParentFolder()); }

void TTaskFileList::Dispose() {
  for (int32_t i = 0; i < Count(); ++i) ReleaseTask(GetItem(i));
  os::TFolderSnapshot::Dispose();
}

bool TTaskFileList::IsWanted(os::TFileInfo* Item) {
  return os::TFolderSnapshot::IsWanted(Item) && Item->Params.IsDirectory && !Item->Params.Name.empty() &&
         Item->Params.Name[0] != u'.';
}

void TTaskFileList::ItemAdded(os::TFileInfo* Item) {
  if (!Owner_) return;
  UString parent = Owner_->TaskParentFolder();
  if (!parent.empty() && parent.back() != u'/' && parent.back() != u'\\') parent += u'/';
  core::TRef<TTask> task = TTask::Create(Owner_->TaskPostBox(), 1, parent + Item->Params.Name);
  // The entry's plain pointer now carries the reference, which Free in ReleaseTask has to match.
  Item->Attached = task.Detach();
  Owner_->TaskAdded(TaskOf(Item));
}

void TTaskFileList::ItemRemoved(os::TFileInfo* Item) {
  if (!Owner_ || !Item->Attached) return;
  // The owner is told while the task is still attached; Dispose releases tasks without telling it.
  Owner_->TaskRemoved(TaskOf(Item));
  ReleaseTask(Item);
}

void TTaskFileList::ReleaseTask(os::TFileInfo* Item) {
  if (TTask* task = TaskOf(Item)) {
    Item->Attached = nullptr;
    task->StopPolling();
    task->Free();
  }
}

}  // namespace ini
