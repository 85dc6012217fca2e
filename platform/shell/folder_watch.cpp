#include "platform/shell/folder_watch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
// Deeper trees than this are not followed (a loop of bind mounts, a hostile tree).
constexpr int kMaxDepth = 64;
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
  if (Flags & fwSubtree) AddTree(Folder, 0);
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

bool TFolderChangeHandle::Drain() {
  bool counted = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(Fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += ssize_t(sizeof(inotify_event) + event->len);
      if (event->mask & IN_IGNORED) {
        Folders_.erase(event->wd);
        continue;
      }
      counted = true;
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
  return counted;
}

TFolderWake TFolderChangeHandle::WaitForChange(uint32_t TimeoutMs) {
  if (Fd_ < 0) return TFolderWake::Failed;
  for (;;) {
    switch (Stop_.Wait(Fd_, POLLIN, TimeoutMs)) {
      case TFdWake::Ready:
        // An event of a folder already gone (IN_IGNORED alone) is no change.
        if (Drain()) return TFolderWake::Changed;
        continue;
      case TFdWake::Stopped:
        return TFolderWake::Stopped;
      case TFdWake::TimedOut:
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
