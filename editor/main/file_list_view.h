// What the editor's queries read of the file browser's file list: its items
// (a file or folder name each) and which of them are selected. The browser's
// list view implements it; tests fill their own.
//
// Indexes run from 0 to GetItemCount() - 1. GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace editor {

struct TFileItemData {
  core::UString FileName;
  bool IsFolder = false;
};

class TFileListView {
 public:
  virtual ~TFileListView() = default;
  virtual int32_t GetItemCount() const = 0;
  // Borrowed; nil outside the range.
  virtual const TFileItemData* GetItem(int32_t Index) const = 0;
  virtual bool IsItemSelected(int32_t Index) const = 0;
  virtual int32_t GetSelectedCount() const = 0;
};

}  // namespace editor
