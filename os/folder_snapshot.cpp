#include "os/folder_snapshot.h"

#include <algorithm>
#include <vector>

#include "core/case_folding.h"
#include "core/utf8.h"
#include "os/folder_operations.h"

namespace os {

TFolderSnapshot::TFolderSnapshot() : Items(core::Create<core::TList>()) {}

void TFolderSnapshot::Dispose() {
  if (Items) {
    Items->FreeItems();
    core::FreeAndNilObj(Items);
  }
  core::TRefObject::Dispose();
}

std::string TFolderSnapshot::GetKey(const UString& Name) {
  return core::UTF16ToUTF8(core::UnicodeLowerCase(Name));
}
bool TFolderSnapshot::IsWanted(TFileInfo*) { return true; }
bool TFolderSnapshot::IsChanged(TFileInfo* Old, TFileInfo* New) {
  return Old->Params.Name != New->Params.Name || Old->Params.Size != New->Params.Size;
}
void TFolderSnapshot::ItemAdded(TFileInfo*) {}
void TFolderSnapshot::ItemRemoved(TFileInfo*) {}

int32_t TFolderSnapshot::CompareItems(TFileInfo* A, TFileInfo* B) {
  const int32_t byTime = core::CompareSystemTime(A->Params.CreationTime, B->Params.CreationTime);
  if (byTime != 0) return byTime;
  if (A->Index != B->Index) return A->Index < B->Index ? -1 : 1;
  return A->Params.Name.compare(B->Params.Name) < 0 ? -1 : A->Params.Name == B->Params.Name ? 0 : 1;
}

bool TFolderSnapshot::Update(const UString& Folder) {
  const int32_t oldCount = Items->Count();
  if (DirectoryExists(Folder)) GetFileList(Folder, Items);
  {
    std::vector<TFileInfo*> fresh;
    for (int32_t i = oldCount; i < Items->Count(); ++i) fresh.push_back(GetItem(i));
    std::sort(fresh.begin(), fresh.end(),
              [this](TFileInfo* A, TFileInfo* B) { return CompareItems(A, B) < 0; });
    for (size_t i = 0; i < fresh.size(); ++i) Items->ReplaceItem(oldCount + int32_t(i), fresh[i]);
  }
  bool changed = false;
  for (int32_t j = oldCount; j < Items->Count(); ++j) {
    TFileInfo* entry = GetItem(j);
    if (!IsWanted(entry)) {
      Items->ReplaceItem(j, nullptr);
      entry->Free();
      continue;
    }
    // The index holds the items of the last update only (it is rebuilt
    // below), so a hit is an old item, or one cleared by a name that shares
    // its key.
    const int32_t old = NameIndex.GetValue(GetKey(entry->Params.Name), -1);
    TFileInfo* previous = old >= 0 && old < oldCount ? GetItem(old) : nullptr;
    if (!previous) {
      ItemAdded(entry);
      changed = true;
      continue;
    }
    if (!IsChanged(previous, entry)) {
      Items->ReplaceItem(j, previous);
      entry->Free();
    } else {
      previous->Free();
    }
    Items->ReplaceItem(old, nullptr);
  }
  for (int32_t i = 0; i < oldCount; ++i) {
    TFileInfo* gone = GetItem(i);
    if (!gone) continue;
    ItemRemoved(gone);
    Items->ReplaceItem(i, nullptr);
    gone->Free();
    changed = true;
  }
  Items->Pack();
  NameIndex.Clear();
  for (int32_t i = 0; i < Items->Count(); ++i) NameIndex.SetValue(GetKey(GetItem(i)->Params.Name), i);
  return changed;
}

}  // namespace os
