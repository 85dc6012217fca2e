#include "os/files_monitor.h"

#include <map>

#include "core/exceptions.h"
#include "os/folder_listing.h"
#include "os/path_strings.h"

namespace os {

TFilesMonitor::TFilesMonitor(core::TPostEventListEx* Events)
    : Files_(core::Create<core::TStringList>()), Watchers_(core::Create<core::TList>()), Events_(Events) {}

TFilesMonitor::~TFilesMonitor() {
  Clear();
  Files_->Free();
  Watchers_->Free();
}

TModFileInfo* TFilesMonitor::Info(int32_t I) const {
  auto* info = dynamic_cast<TModFileInfo*>(static_cast<core::TRefObject*>(Files_->GetObject(I)));
  XYL_ASSERT(info != nullptr, "fFiles.Objects[i] is not TModFileInfo");
  return info;
}

void TFilesMonitor::Clear() {
  for (int32_t i = 0; i < Files_->GetCount(); ++i)
    core::Free(static_cast<core::TRefObject*>(Files_->GetObject(i)));
  Files_->Clear();
  for (int32_t i = 0; i < Watchers_->Count(); ++i) core::Free(Watcher(i));
  Watchers_->Clear();
}

bool TFilesMonitor::Add(const UString& FileName) {
  TFileParams params;
  if (!GetFileInfo(FileName, params) || params.IsDirectory) return false;
  TModFileInfo* info = core::Create<TModFileInfo>();
  info->Size = params.Size;
  info->WriteTime = params.LastWriteTime;
  Files_->AddObject(FileName, info);
  Rebuild();
  return true;
}

bool TFilesMonitor::Delete(int32_t Index) {
  if (Index < 0 || Index >= Files_->GetCount()) return false;
  core::Free(static_cast<core::TRefObject*>(Files_->GetObject(Index)));
  Files_->Delete(Index);
  Rebuild();
  return true;
}

void TFilesMonitor::Rebuild() {
  // One monitor per folder as spelled: names are case-sensitive on disk
  // here, so "Music" and "music" are two folders, and a monitor of one never
  // hears of changes in the other.
  std::map<UString, UString> folders;
  for (int32_t i = 0; i < Files_->GetCount(); ++i) {
    const UString folder = ExtractParentPath(Files_->GetString(i), false);
    folders.emplace(folder, folder);
  }
  for (int32_t i = Watchers_->Count() - 1; i >= 0; --i) {
    TFolderChangeMonitor* monitor = Watcher(i);
    const auto kept = folders.find(monitor->Path);
    if (monitor->Active && kept != folders.end()) {
      folders.erase(kept);
    } else {
      Watchers_->Delete(i);
      monitor->Free();
    }
  }
  for (const auto& [key, folder] : folders) {
    TFolderChangeMonitor* monitor = NewFolderMonitor(Events_);
    monitor->OnChange = [this](TFolderChangeMonitor* Changed) { FolderChanged(Changed); };
    // A folder that cannot be watched now (gone, no permission) is tried
    // again at the next rebuild.
    if (monitor->Start(folder, fmAttributes))
      Watchers_->Add(monitor);
    else
      monitor->Free();
  }
}

void TFilesMonitor::FolderChanged(TFolderChangeMonitor* Monitor) {
  const UString path = Monitor->Path;
  for (int32_t i = 0; i < Files_->GetCount(); ++i) {
    const UString name = Files_->GetString(i);
    if (!SameFileName(ExtractParentPath(name, false), path)) continue;
    TModFileInfo* info = Info(i);
    TFileParams params;
    if (!GetFileInfo(name, params)) continue;
    if (params.Size == info->Size && core::CompareSystemTime(params.LastWriteTime, info->WriteTime) == 0)
      continue;
    info->Size = params.Size;
    info->WriteTime = params.LastWriteTime;
    if (OnChanged) OnChanged(this, i, name);
  }
}

}  // namespace os
