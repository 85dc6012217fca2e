// Watches a set of single files and reports each one whose size or last
// write time changed, through one folder monitor per folder of them.
//
// GUI thread only; reports arrive there through the folder monitors.
#pragma once

#include <cstdint>
#include <functional>

#include "core/date_time.h"
#include "core/event_list.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "os/folder_monitor.h"

namespace os {

using core::UString;

// What a watched file looked like when last seen.
class TModFileInfo : public core::TRefObject {
 public:
  int64_t Size = 0;
  core::TSystemTime WriteTime{};
};

class TFilesMonitor {
 public:
  using TChangedEvent = std::function<void(TFilesMonitor* Sender, int32_t Index, const UString& FileName)>;

  // Events: handed to every folder monitor made (the application); borrowed.
  explicit TFilesMonitor(core::TPostEventListEx* Events);
  virtual ~TFilesMonitor();
  TFilesMonitor(const TFilesMonitor&) = delete;
  TFilesMonitor& operator=(const TFilesMonitor&) = delete;

  TChangedEvent OnChanged;

  int32_t Count() const { return Files_->GetCount(); }
  core::TStringList* Files() const { return Files_; }  // each name with its TModFileInfo
  int32_t WatcherCount() const { return Watchers_->Count(); }
  TFolderChangeMonitor* Watcher(int32_t I) const {
    return static_cast<TFolderChangeMonitor*>(Watchers_->GetItem(I));
  }

  // Makes the folder monitors match the folders of the files.
  virtual void Rebuild();
  virtual void FolderChanged(TFolderChangeMonitor* Monitor);
  virtual void Clear();
  // False when FileName cannot be read or is a folder.
  virtual bool Add(const UString& FileName);
  // False when Index is out of range.
  virtual bool Delete(int32_t Index);

 private:
  TModFileInfo* Info(int32_t I) const;
  core::TStringList* Files_;
  core::TList* Watchers_;
  core::TPostEventListEx* Events_;
};

}  // namespace os
