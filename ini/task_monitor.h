// TTask: one monitored task folder and its "task.info" (ini/task_data.h).
//
// Transactions: OpenTaskFile (or BeginWrite/Refresh) ... CloseTaskFile, one
// at a time. A writer holds the file exclusively, readers share it for
// reading; between processes these are advisory locks, and an opener that
// is refused retries every 10 ms until its time-out. Values are changed
// only inside a write transaction; CloseTaskFile writes them with a new
// stamp.
//
// Polling: with a post box, and when the folder exists, a thread of the task
// reads the file's 16-byte stamp every 50 ms; when it differs from the stamp
// of the data the main thread last took, the task is posted to the box with
// NotifyId (a counted reference travels with it) and the thread hands the
// lock over until the main thread has taken new data or a stop is asked.
// The main thread owns the values; the thread reads only the stamp.
//
// Lifetime: call StopPolling before the owner lets the task go (the running
// thread holds a reference of its own until it ends).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/monitors.h"
#include "ini/task_data.h"
#include "os/file_stream.h"

namespace ini {

using core::UString;

class TTask : public core::TActiveMonitor {
 public:
  static constexpr char16_t FileName[] = u"task.info";
  static constexpr uint32_t PollIntervalMs = 50;

  // Folder may end with a separator or not. The polling thread starts when
  // PostBox is given and the folder exists.
  static core::TRef<TTask> Create(core::TPostBox* PostBox, int32_t NotifyId, const UString& Folder);
  TTask(core::TPostBox* PostBox, int32_t NotifyId, const UString& Folder);

  // False at once for a missing folder, false after TimeoutMs when the file
  // stays locked. On success the file's values are in Data. A transaction
  // already open fails the consistency check.
  bool OpenTaskFile(uint32_t TimeoutMs, bool ForWrite);
  bool BeginWrite(uint32_t TimeoutMs) { return OpenTaskFile(TimeoutMs, true); }
  // Writes when values changed, then closes; requires an open transaction.
  void CloseTaskFile();
  // Reads the file (a read transaction that writes nothing).
  bool Refresh(uint32_t TimeoutMs);
  bool InTransaction() const { return bool(OpenFile_); }

  core::TByteString GetText(std::string_view Name) const;
  // 0 when absent or not a decimal number.
  int32_t GetInteger(std::string_view Name) const;
  // UTF-8 decoded; malformed bytes read as U+FFFD.
  UString GetString(std::string_view Name) const;
  // Only in a write transaction (consistency check); an equal value changes nothing.
  void SetText(std::string_view Name, const core::TByteString& Value);
  void SetInteger(std::string_view Name, int32_t Value);
  void SetString(std::string_view Name, const UString& Value);

  // Stops the polling thread and waits for it (not from the thread itself).
  void StopPolling();

  const UString& Folder() const { return Folder_; }
  int32_t NotifyId() const { return NotifyId_; }
  bool Idle() const { return Idle_; }
  bool FolderMissing() const { return FolderMissing_; }
  bool Dirty() const { return Dirty_; }
  TTaskData* Data() const { return Data_.Get(); }

 protected:
  void Dispose() override;

 private:
  void Poll();
  // The stamp at the start of the file; false when it cannot be read now.
  bool ReadFileStamp(core::TGuid& Stamp) const;
  UString FilePath() const { return Folder_ + FileName; }

  core::TRef<core::TPostBox> PostBox_;
  int32_t NotifyId_;
  UString Folder_;  // with a trailing '/'
  bool Idle_ = true;
  bool FolderMissing_ = false;
  core::TGuid SeenStamp_{};  // under the lock
  core::TRef<TTaskData> Data_;
  core::TRef<os::TFileStream> OpenFile_;
  bool OpenForWrite_ = false;
  bool Dirty_ = false;
};

// What the owner of a list of task folders supplies (the video-conversion
// monitor): the parent folder of the task folders, the post box that hears
// of changes (notification id 1), and the callbacks for tasks that appear and
// go. It reads and writes each task's values itself and chooses the
// time-outs.
class TTaskFileListOwner {
 public:
  virtual UString TaskParentFolder() = 0;
  virtual core::TPostBox* TaskPostBox() = 0;
  virtual void TaskAdded(TTask* Task) = 0;
  virtual void TaskRemoved(TTask* Task) = 0;

 protected:
  ~TTaskFileListOwner() = default;
};

}  // namespace ini
