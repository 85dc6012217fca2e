// TFolderSnapshot: successive listings of one folder compared, reporting the
// entries that came and went.
//
// Items are owned, ordered by creation time and then listing order. Entries
// are matched by GetKey (the lower-cased name). A match whose name or size
// changed is replaced by the new entry without a notification; an unchanged
// one keeps its old object. The first Update reports every entry as added. A
// missing folder lists as empty.
//
// Two names that differ only in case (possible on this system's disks) share
// a key: they stay listed, but may be reported as removed and added again on
// each update.
#pragma once

#include <cstdint>
#include <string>

#include "core/hash_list.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "os/folder_listing.h"

namespace os {

class TFolderSnapshot : public core::TRefObject {
 public:
  TFolderSnapshot();

  core::TList* Items;            // TFileInfo, owned
  core::TIntHashList NameIndex;  // key of a name to its item's index

  int32_t Count() const { return Items->Count(); }
  TFileInfo* GetItem(int32_t I) const {
    return static_cast<TFileInfo*>(static_cast<core::TRefObject*>(Items->GetItem(I)));
  }
  // Lists Folder again; true when an entry was added or removed.
  bool Update(const UString& Folder);

 protected:
  void Dispose() override;
  // The UTF-8 form of the lower-cased name.
  virtual std::string GetKey(const UString& Name);
  virtual bool IsWanted(TFileInfo* Item);
  // Names differ (exactly) or sizes differ.
  virtual bool IsChanged(TFileInfo* Old, TFileInfo* New);
  virtual void ItemAdded(TFileInfo* Item);
  virtual void ItemRemoved(TFileInfo* Item);
  // By creation time, then Index, then name (ordinal).
  virtual int32_t CompareItems(TFileInfo* A, TFileInfo* B);
};

}  // namespace os
