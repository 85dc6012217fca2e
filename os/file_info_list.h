// A listing of TFileInfo entries (os/folder_listing.h) owned for one scope:
// the entries and the list are freed when it ends, also on an exception.
#pragma once

#include "core/list.h"
#include "core/ref_object.h"
#include "os/folder_listing.h"

namespace os {

class TFileInfoList {
 public:
  TFileInfoList() : List_(core::Create<core::TList>()) {}
  ~TFileInfoList() {
    List_->FreeItems();
    List_->Free();
  }
  TFileInfoList(const TFileInfoList&) = delete;
  TFileInfoList& operator=(const TFileInfoList&) = delete;

  core::TList* List() const { return List_; }
  int32_t Count() const { return List_->Count(); }
  TFileInfo* operator[](int32_t I) const { return static_cast<TFileInfo*>(List_->GetItem(I)); }

 private:
  core::TList* List_;
};

}  // namespace os
