#include "platform/shell/folder_watch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/kernel/wait.h"

namespace platform {

namespace {
// Deeper trees than this are not followed (a loop of bind mounts, a hostile tree).
constexpr int kMaxDepth = 64;
// How often a folder that went with its parent is looked for.
constexpr uint32_t kLostFolderPollMs = 1000;

std::string ParentOf(const std::string& Folder) {
  const size_t slash = Folder.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : Folder.substr(0, slash);
}
}  // namespace

TFolderChangeHandle::~TFolderChangeHandle() {
  if (Fd_ >= 0) ::close(Fd_);
}

bool TFolderChangeHandle::Open(const std::string& Folder, uint32_t Flags) {
  if (Fd_ >= 0 || !Stop_.Valid() || Folder.empty() || Folder.find('\0') != std::string::npos) return false;
  struct stat st;
  if (::stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  Fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (Fd_ < 0) return false;
  Flags_ = Flags;
  Mask_ = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE_SELF |
          IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
  if (Flags & fwAttributes) Mask_ |= IN_ATTRIB;
  const int wd = ::inotify_add_watch(Fd_, Folder.c_str(), Mask_);
  if (wd < 0) {
    ::close(Fd_);
    Fd_ = -1;
    return false;
  }
  Folders_[wd] = Folder;
  Root_ = Folder;
  while (Root_.size() > 1 && Root_.back() == '/') Root_.pop_back();
  RootWd_ = wd;
  if (Flags & fwSubtree) AddTree(Folder, 0);
  return true;
}

void TFolderChangeHandle::WatchParent() {
  if (ParentWd_ >= 0 || Root_ == "/") return;
  ParentWd_ = ::inotify_add_watch(Fd_, ParentOf(Root_).c_str(),
                                  IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

bool TFolderChangeHandle::Rearm() {
  struct stat st;
  if (::lstat(Root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const int wd = ::inotify_add_watch(Fd_, Root_.c_str(), Mask_);
  if (wd < 0) return false;
  if (ParentWd_ >= 0) ::inotify_rm_watch(Fd_, ParentWd_);
  ParentWd_ = -1;
  RootWd_ = wd;
  RootLost_ = false;
  Folders_[wd] = Root_;
  if (Flags_ & fwSubtree) AddTree(Root_, 0);
  return true;
}

void TFolderChangeHandle::AddTree(const std::string& Folder, int Depth) {
  if (Depth >= kMaxDepth) return;
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = Folder + (Folder.back() == '/' ? "" : "/") + name;
    struct stat st;
    // lstat: a link to a folder is an entry of this tree, not a way into another.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const int wd = ::inotify_add_watch(Fd_, path.c_str(), Mask_);
    if (wd < 0) continue;
    Folders_[wd] = path;
    AddTree(path, Depth + 1);
  }
  ::closedir(dir);
}

void TFolderChangeHandle::ForgetTree(int Wd, const char* Name) {
  const auto folder = Folders_.find(Wd);
  if (folder == Folders_.end()) return;
  const std::string path = folder->second + "/" + Name;
  // Their IN_IGNORED events take them out of Folders_.
  for (const auto& watched : Folders_)
    if (watched.second == path || watched.second.rfind(path + "/", 0) == 0)
      ::inotify_rm_watch(Fd_, watched.first);
}

bool TFolderChangeHandle::Drain() {
  bool counted = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(Fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      // (An overflow of the queue comes with wd -1: a change like any other.)
      if (ParentWd_ >= 0 && event->wd == ParentWd_) {
        // Only the parent going matters here (then the folder is looked for
        // by time); its other entries are not ours.
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(Fd_, ParentWd_);
          ParentWd_ = -1;
        }
        continue;
      }
      if (event->mask & IN_IGNORED) {
        Folders_.erase(event->wd);
        if (RootWd_ >= 0 && event->wd == RootWd_) {
          RootWd_ = -1;
          RootLost_ = true;
          counted = true;
        }
        continue;
      }
      // Moved away, the folder watched would be another path: it counts as
      // gone, and so do its subfolders' watches, which moved with it.
      if (RootWd_ >= 0 && event->wd == RootWd_ && (event->mask & IN_MOVE_SELF))
        for (const auto& folder : Folders_) ::inotify_rm_watch(Fd_, folder.first);
      counted = true;
      if ((event->mask & IN_ISDIR) && (event->mask & IN_MOVED_FROM) && event->len > 0)
        ForgetTree(event->wd, event->name);
      if ((Flags_ & fwSubtree) && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
          event->len > 0) {
        const auto folder = Folders_.find(event->wd);
        if (folder != Folders_.end()) {
          const std::string path = folder->second + "/" + event->name;
          const int wd = ::inotify_add_watch(Fd_, path.c_str(), Mask_);
          if (wd >= 0) {
            Folders_[wd] = path;
            AddTree(path, 1);
          }
        }
      }
    }
  }
  if (RootLost_) {
    WatchParent();
    // Also when it came back before the parent was watched.
    if (Rearm()) counted = true;
  }
  return counted;
}

TFolderWake TFolderChangeHandle::WaitForChange(uint32_t TimeoutMs) {
  if (Fd_ < 0) return TFolderWake::Failed;
  for (;;) {
    // With neither the folder nor its parent watched, only time tells when it is back.
    const bool polling = RootLost_ && ParentWd_ < 0;
    const uint32_t wait = polling ? std::min(TimeoutMs, kLostFolderPollMs) : TimeoutMs;
    switch (Stop_.Wait(Fd_, POLLIN, wait)) {
      case TFdWake::Ready:
        // An event of a folder already gone (IN_IGNORED alone) is no change.
        if (Drain()) return TFolderWake::Changed;
        continue;
      case TFdWake::Stopped:
        return TFolderWake::Stopped;
      case TFdWake::TimedOut:
        if (polling && Rearm()) return TFolderWake::Changed;
        if (polling && wait < TimeoutMs) {
          if (TimeoutMs != kInfinite) TimeoutMs -= wait;
          continue;
        }
        return TFolderWake::TimedOut;
      case TFdWake::Failed:
        return TFolderWake::Failed;
    }
  }
}

bool TFolderChangeHandle::Pause(uint32_t TimeoutMs) {
  return Stop_.Wait(-1, 0, TimeoutMs) == TFdWake::Stopped;
}

}  // namespace platform
