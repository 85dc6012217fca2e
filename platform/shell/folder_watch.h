// Change notifications of one folder (optionally its whole subtree), backed
// by inotify.
//
// A handle is opened on a folder, then one thread waits on it; Stop may be
// called from any thread and cuts every wait short for good. Links are not
// followed into other trees. Subfolders made later are watched too when the
// subtree is. Watches the system refuses (its limit reached) are skipped:
// changes there go unreported rather than failing the whole watch.
//
// The watched folder itself going (deleted or moved away) is a change; the
// handle then watches its parent for a folder of that name (or, when the
// parent is gone too, looks once a second) and, when one comes back, watches
// it again and reports that as a change: a folder restored or extracted
// again is followed as before.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/shell/fd_wait.h"

namespace platform {

enum TFolderWatchFlags : uint32_t {
  fwSubtree = 1,     // every subfolder too
  fwAttributes = 2,  // attribute (mode, owner, times) changes count as changes
};

enum class TFolderWake { Changed, Stopped, TimedOut, Failed };

class TFolderChangeHandle {
 public:
  TFolderChangeHandle() = default;
  ~TFolderChangeHandle();
  TFolderChangeHandle(const TFolderChangeHandle&) = delete;
  TFolderChangeHandle& operator=(const TFolderChangeHandle&) = delete;

  // False when Folder is not a folder or inotify refuses it; nothing stays open then.
  bool Open(const std::string& Folder, uint32_t Flags);
  // The waiting thread: up to TimeoutMs (kInfinite: no limit) for a change
  // or Stop. Changed consumes every event queued at that moment.
  TFolderWake WaitForChange(uint32_t TimeoutMs);
  // The waiting thread: sleeps up to TimeoutMs; true when Stop came first.
  bool Pause(uint32_t TimeoutMs);
  // Any thread; for good.
  void Stop() { Stop_.Raise(); }
  bool Stopped() const { return Stop_.Raised(); }

 private:
  void AddTree(const std::string& Folder, int Depth);
  bool Drain();  // reads the queued events; true when one of them counts
  // A subfolder Name of the folder watched as Wd moved away: its watches and
  // those below it are removed (moved within the tree, it is watched anew
  // under its new name), so nothing outside the tree is followed.
  void ForgetTree(int Wd, const char* Name);
  // After the folder went: watches its parent for its return.
  void WatchParent();
  // Watches the folder again when it is back; true then.
  bool Rearm();

  std::string Root_;  // the folder watched, without trailing '/'
  int RootWd_ = -1, ParentWd_ = -1;
  bool RootLost_ = false;

  int Fd_ = -1;
  uint32_t Flags_ = 0;
  uint32_t Mask_ = 0;
  std::map<int, std::string> Folders_;  // watch descriptor -> folder, for new subfolders
  TStopSignal Stop_;
};

}  // namespace platform
