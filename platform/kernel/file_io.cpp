#include "platform/kernel/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {

namespace {

int CreationFlags(TFileCreation Creation) {
  switch (Creation) {
    case TFileCreation::CreateNew:
      return O_CREAT | O_EXCL;
    case TFileCreation::CreateAlways:
      return O_CREAT | O_TRUNC;
    case TFileCreation::OpenExisting:
      return 0;
    case TFileCreation::OpenAlways:
      return O_CREAT;
    case TFileCreation::TruncateExisting:
      return O_TRUNC;
  }
  return 0;
}

bool Truncates(TFileCreation Creation) {
  return Creation == TFileCreation::CreateAlways || Creation == TFileCreation::TruncateExisting;
}

int64_t ToNs(const struct timespec& T) { return int64_t(T.tv_sec) * 1000000000 + T.tv_nsec; }

// Keeps errno across cleanup calls that may change it.
class TErrnoKeeper {
 public:
  TErrnoKeeper() : Saved_(errno) {}
  ~TErrnoKeeper() { errno = Saved_; }

 private:
  int Saved_;
};

// Reads every name of an open folder but "." and "..", then closes it; false
// (errno kept from the read) when the read failed part way.
bool ReadNamesAndClose(DIR* Dir, std::vector<std::string>& Names) {
  errno = 0;
  while (const dirent* entry = ::readdir(Dir)) {
    const char* n = entry->d_name;
    if (!(n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))) Names.emplace_back(n);
  }
  const bool listed = errno == 0;
  TErrnoKeeper keep;
  ::closedir(Dir);
  return listed;
}

// The process's file-creation mask, read without changing it (umask() itself
// would briefly clear it for every other thread).
mode_t CurrentUmask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

}  // namespace

int OpenFile(const std::string& Path, uint32_t Access, TFileCreation Creation, TFileLock Lock) {
  int flags = O_CLOEXEC;
  if ((Access & faRead) && (Access & faWrite))
    flags |= O_RDWR;
  else if (Access & faWrite)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  // Emptying waits for the lock: truncating first would destroy data that
  // another of our processes holds open against writers.
  int creation = CreationFlags(Creation) & ~O_TRUNC;
  if (Truncates(Creation) && !(Access & faWrite)) flags = (flags & ~O_RDONLY) | O_RDWR;
  // Without waiting: opening a FIFO would block until a peer opens its other
  // end, which would hang whoever opened a name (a picture, a project file).
  int fd;
  do fd = ::open(Path.c_str(), flags | creation | O_NONBLOCK, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return -1;
  }
  // Reads and writes wait as usual from here on.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    TErrnoKeeper keep;
    ::close(fd);
    return -1;
  }
  if (Lock != TFileLock::None &&
      ::flock(fd, (Lock == TFileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    TErrnoKeeper keep;
    ::close(fd);
    return -1;
  }
  if (Truncates(Creation) && ::ftruncate(fd, 0) != 0) {
    TErrnoKeeper keep;
    ::close(fd);
    return -1;
  }
  return fd;
}

bool CloseFile(int Fd) {
  // Linux releases the descriptor even when close reports EINTR: never retry.
  return ::close(Fd) == 0 || errno == EINTR;
}

int64_t ReadFull(int Fd, void* Buffer, size_t Count) {
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = ::read(Fd, static_cast<char*>(Buffer) + done, Count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? int64_t(done) : -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

void DropCachedPages(const std::string& Path) {
  // Only a regular file is opened: opening a device or a pipe can act on it
  // (a tape rewinds when closed, a pipe's writer sees a reader come and go).
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

int64_t CopyInKernel(int In, int Out, size_t Count) {
  for (;;) {
    const ssize_t n = ::copy_file_range(In, nullptr, Out, nullptr, Count, 0);
    if (n >= 0 || errno != EINTR) return int64_t(n);
  }
}

bool CopyInKernelRefused(int Error) {
  // Other file systems (older kernels), special or appending files, no such call.
  return Error == EXDEV || Error == EINVAL || Error == ENOSYS || Error == EOPNOTSUPP || Error == EBADF ||
         Error == ETXTBSY;
}

int64_t WriteFull(int Fd, const void* Buffer, size_t Count) {
  size_t done = 0;
  while (done < Count) {
    const ssize_t n = ::write(Fd, static_cast<const char*>(Buffer) + done, Count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      errno = ENOSPC;
      break;
    }
    done += size_t(n);
  }
  return int64_t(done);
}

int64_t SeekFile(int Fd, int64_t Offset, int Whence) {
  static const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (Whence < 0 || Whence > 2) {
    errno = EINVAL;
    return -1;
  }
  const off_t r = ::lseek(Fd, off_t(Offset), whences[Whence]);
  return r < 0 ? -1 : int64_t(r);
}

int64_t FileSizeOf(int Fd) {
  struct stat st;
  if (::fstat(Fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool TruncateFile(int Fd, int64_t Size) {
  int r;
  do r = ::ftruncate(Fd, off_t(Size));
  while (r != 0 && errno == EINTR);
  return r == 0;
}

bool SyncFile(int Fd) {
  int r;
  do r = ::fsync(Fd);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

namespace {

// The birth time of Name in Dir (of Dir itself with an empty Name), not
// following a link; Fallback where the file system keeps none.
int64_t BirthNs(int Dir, const char* Name, int64_t Fallback) {
  struct statx stx;
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (Name[0] ? 0 : AT_EMPTY_PATH);
  if (::statx(Dir, Name, flags, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)) return Fallback;
  return int64_t(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec;
}

// Facts of st, an entry's own status (a link's when IsLink).
void FillFacts(const struct stat& st, TFileFacts& Facts) {
  Facts = TFileFacts();
  Facts.IsLink = S_ISLNK(st.st_mode);
  if (!Facts.IsLink) {
    Facts.IsDirectory = S_ISDIR(st.st_mode);
    Facts.IsSpecial = !Facts.IsDirectory && !S_ISREG(st.st_mode);
  }
  Facts.ReadOnly = !Facts.IsLink && !(st.st_mode & S_IWUSR);
  Facts.Mode = uint32_t(st.st_mode & 07777);
  Facts.Size = Facts.IsDirectory ? 0 : int64_t(st.st_size);
  Facts.ModifiedNs = ToNs(st.st_mtim);
  Facts.AccessedNs = ToNs(st.st_atim);
  Facts.ChangedNs = ToNs(st.st_ctim);
  Facts.BornNs = Facts.ChangedNs;
}

timespec ToSpec(int64_t Ns) {
  timespec t{};
  t.tv_sec = time_t(Ns / 1000000000);
  t.tv_nsec = long(Ns % 1000000000);
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1000000000;
    --t.tv_sec;
  }
  return t;
}

}  // namespace

int OpenFolderAt(int Dir, const std::string& Name, bool FollowLink) {
  return ::openat(Dir, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (FollowLink ? 0 : O_NOFOLLOW));
}

int OpenFileAt(int Dir, const std::string& Name) {
  const int fd = ::openat(Dir, Name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    ::close(fd);
    errno = error;
    return -1;
  }
  // Reads of a regular file never block; the flag only kept the open from waiting on a FIFO.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int CreateFileAt(int Dir, const std::string& Name) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  int fd = ::openat(Dir, Name.c_str(), flags, 0666);
  // Whatever is in the file's place goes first: emptying it in place would
  // write through a symbolic link or into the other names of a hard link.
  for (int attempt = 0; fd < 0 && errno == EEXIST && attempt < 3; ++attempt) {
    struct stat st;
    if (::fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (::unlinkat(Dir, Name.c_str(), 0) != 0 && errno != ENOENT) return -1;
    fd = ::openat(Dir, Name.c_str(), flags, 0666);
  }
  return fd;
}

bool MakeFolderAt(int Dir, const std::string& Name) {
  if (::mkdirat(Dir, Name.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  if (::fstatat(Dir, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = EEXIST;
  return false;
}

int64_t FreeSpaceOf(const std::string& Path) {
  struct statvfs v;
  if (::statvfs(Path.c_str(), &v) != 0) return -1;
  return int64_t(v.f_bavail) * int64_t(v.f_frsize);
}

bool ListFolderAt(int Dir, std::vector<TFolderEntry>& Entries) {
  Entries.clear();
  const int listing = ::dup(Dir);
  if (listing < 0) return false;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    TErrnoKeeper keep;
    ::close(listing);
    return false;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  if (!ReadNamesAndClose(dir, names)) return false;
  for (std::string& name : names) {
    struct stat st;
    if (::fstatat(Dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone meanwhile: not an entry any more. Any other failure (a folder
      // that may be read but not searched) leaves the listing incomplete.
      if (errno == ENOENT) continue;
      return false;
    }
    TFolderEntry entry;
    FillFacts(st, entry.Facts);
    entry.Facts.BornNs = BirthNs(Dir, name.c_str(), entry.Facts.ChangedNs);
    entry.Name = std::move(name);
    Entries.push_back(std::move(entry));
  }
  return true;
}

bool GetOpenFileFacts(int Fd, TFileFacts& Facts) {
  struct stat st;
  if (::fstat(Fd, &st) != 0) return false;
  FillFacts(st, Facts);
  Facts.BornNs = BirthNs(Fd, "", Facts.ChangedNs);
  return true;
}

bool SetOpenFileMode(int Fd, uint32_t Mode) { return ::fchmod(Fd, mode_t(Mode & 07777)) == 0; }

bool SetOpenFileTimes(int Fd, int64_t AccessedNs, int64_t ModifiedNs) {
  const timespec times[2] = {ToSpec(AccessedNs), ToSpec(ModifiedNs)};
  return ::futimens(Fd, times) == 0;
}

bool SetPathTimes(const std::string& Path, int64_t AccessedNs, int64_t ModifiedNs) {
  const timespec times[2] = {ToSpec(AccessedNs), ToSpec(ModifiedNs)};
  return ::utimensat(AT_FDCWD, Path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool GetFileFacts(const std::string& Path, TFileFacts& Facts, bool WithBirthTime) {
  struct stat st;
  if (::lstat(Path.c_str(), &st) != 0) return false;
  Facts = TFileFacts();
  Facts.IsLink = S_ISLNK(st.st_mode);
  if (Facts.IsLink) {
    struct stat target;
    const bool reached = ::stat(Path.c_str(), &target) == 0;
    Facts.IsDirectory = reached && S_ISDIR(target.st_mode);
    Facts.IsSpecial = reached && !S_ISDIR(target.st_mode) && !S_ISREG(target.st_mode);
  } else {
    Facts.IsDirectory = S_ISDIR(st.st_mode);
    Facts.IsSpecial = !Facts.IsDirectory && !S_ISREG(st.st_mode);
  }
  Facts.ReadOnly = !Facts.IsLink && !(st.st_mode & S_IWUSR);
  Facts.Mode = uint32_t(st.st_mode & 07777);
  Facts.Size = Facts.IsDirectory ? 0 : int64_t(st.st_size);
  Facts.ModifiedNs = ToNs(st.st_mtim);
  Facts.AccessedNs = ToNs(st.st_atim);
  Facts.ChangedNs = ToNs(st.st_ctim);
  Facts.BornNs = WithBirthTime ? BirthNs(AT_FDCWD, Path.c_str(), Facts.ChangedNs) : Facts.ChangedNs;
  return true;
}

bool GetTargetModifiedNs(const std::string& Path, int64_t& ModifiedNs, bool& IsDirectory) {
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0) return false;
  ModifiedNs = ToNs(st.st_mtim);
  IsDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool IsFileOf(int Fd, const std::string& Path) {
  struct stat held, named;
  return ::fstat(Fd, &held) == 0 && ::lstat(Path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool IsFileBehind(int Fd, const std::string& Path) {
  struct stat held, named;
  return ::fstat(Fd, &held) == 0 && ::stat(Path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool GetFileIdentity(const std::string& Path, uint64_t& Device, uint64_t& Inode) {
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0) return false;
  Device = uint64_t(st.st_dev);
  Inode = uint64_t(st.st_ino);
  return true;
}

bool SetReadOnly(const std::string& Path, bool ReadOnly) {
  struct stat st;
  if (::lstat(Path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link has no permissions of its own
  mode_t mode = st.st_mode & 07777;
  // A file that is writable already stays as it is: clearing the flag must
  // not open it to the group or others (the umask decides only new files).
  if (!ReadOnly && (mode & S_IWUSR)) return true;
  if (ReadOnly) {
    mode &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    const mode_t mask = CurrentUmask();
    mode |= S_IWUSR | ((S_IWGRP | S_IWOTH) & ~mask & ((mode & (S_IRGRP | S_IROTH)) >> 1));
  }
  return ::chmod(Path.c_str(), mode) == 0;
}

bool ListFolder(const std::string& Folder, std::vector<std::string>& Names) {
  Names.clear();
  DIR* dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (!dir) return false;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) Names.emplace_back(entry->d_name);
  const bool ok = errno == 0;
  TErrnoKeeper keep;
  ::closedir(dir);
  return ok;
}

namespace {

TListedKind KindOf(unsigned char Type) {
  switch (Type) {
    case DT_DIR:
      return TListedKind::Folder;
    case DT_LNK:
    case DT_UNKNOWN:
      return TListedKind::Unknown;
    default:
      return TListedKind::File;
  }
}

}  // namespace

int ReadFolderKinds(int Fd, size_t Bytes, std::vector<TListedName>& Entries) {
  constexpr size_t kLeast = 1024, kMost = size_t(1) << 20;
  std::vector<char> buffer(std::clamp(Bytes, kLeast, kMost));
  ssize_t n;
  do {
    n = ::getdents64(Fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return n == 0 ? 0 : -1;
  for (ssize_t at = 0; at < n;) {
    const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + at);
    at += record->d_reclen;
    const char* name = record->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    Entries.push_back({name, KindOf(record->d_type)});
  }
  return 1;
}

bool MakeFolder(const std::string& Path) { return ::mkdir(Path.c_str(), 0777) == 0; }

bool RemoveFolder(const std::string& Path) { return ::rmdir(Path.c_str()) == 0; }

bool RemoveFile(const std::string& Path) {
  struct stat st;
  if (::lstat(Path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    // A file that one of our processes holds under a share lock stays.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
      const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      ::close(fd);
      if (locked) {
        errno = EBUSY;
        return false;
      }
    }
  }
  return ::unlink(Path.c_str()) == 0;
}

bool RenamePath(const std::string& From, const std::string& To, bool Replace) {
  if (Replace) return ::rename(From.c_str(), To.c_str()) == 0;
  // link + unlink gives "fail when the target exists" without a race.
  struct stat st;
  if (::lstat(From.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::link(From.c_str(), To.c_str()) != 0) {
      if (errno == EEXIST) return false;
    } else {
      return ::unlink(From.c_str()) == 0;
    }
  }
  if (::lstat(To.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(From.c_str(), To.c_str()) == 0;
}

bool ExchangePaths(const std::string& A, const std::string& B) {
  return ::renameat2(AT_FDCWD, A.c_str(), AT_FDCWD, B.c_str(), RENAME_EXCHANGE) == 0;
}

bool SyncFolder(const std::string& Path) {
  const int fd = ::open(Path.empty() ? "." : Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = SyncFile(fd);
  TErrnoKeeper keep;
  ::close(fd);
  return ok;
}

std::string CurrentFolder() {
  std::string buffer(4096, '\0');
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

bool ChangeFolder(const std::string& Path) { return ::chdir(Path.c_str()) == 0; }

std::string ExecutableFile() {
  std::string buffer(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (size_t(n) < buffer.size()) {
      buffer.resize(size_t(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> CommandLineArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

namespace {

// A regular file that one of our processes holds under a share lock, opened
// at Name in folder Dir: such a file is not ours to delete.
bool IsHeldAt(int Dir, const char* Name) {
  const int fd = ::openat(Dir, Name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  const bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 &&
                    errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool RemoveEntryAt(int Dir, const char* Name);

// Deletes every entry of the open folder Dir.
bool EmptyFolderAt(int Dir) {
  const int listing = ::dup(Dir);
  if (listing < 0) return false;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    TErrnoKeeper keep;
    ::close(listing);
    return false;
  }
  // Names first, deletions after: a folder changed while it is read may
  // skip entries.
  std::vector<std::string> names;
  if (!ReadNamesAndClose(dir, names)) return false;
  for (const std::string& name : names)
    if (!RemoveEntryAt(Dir, name.c_str())) return false;
  return true;
}

// Deletes the entry Name of folder Dir, a folder with all it holds. The
// entry is looked at without following it and entered only through
// O_NOFOLLOW | O_DIRECTORY, so a link put in its place at any moment is
// never followed: it is found again and removed as what it is now.
bool RemoveEntryAt(int Dir, const char* Name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat st;
    if (::fstatat(Dir, Name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
      if (S_ISREG(st.st_mode) && IsHeldAt(Dir, Name)) {
        errno = EBUSY;
        return false;
      }
      if (::unlinkat(Dir, Name, 0) == 0 || errno == ENOENT) return true;
      if (errno == EISDIR || errno == EPERM) continue;  // became a folder meanwhile
      return false;
    }
    const int sub = ::openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      if (errno == ENOENT) return true;
      if (errno == ELOOP || errno == ENOTDIR) continue;  // swapped for a link or a file
      return false;
    }
    struct stat opened;
    bool ok = ::fstat(sub, &opened) == 0;
    // Entries of a folder can only go while the folder is writable.
    if (ok && !(opened.st_mode & S_IWUSR)) ok = ::fchmod(sub, (opened.st_mode & 07777) | S_IWUSR) == 0;
    ok = ok && EmptyFolderAt(sub);
    {
      TErrnoKeeper keep;
      ::close(sub);
    }
    if (!ok) return false;
    if (::unlinkat(Dir, Name, AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
    if (errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST) return false;
    // The folder emptied was moved away and something else put at its name
    // meanwhile: that is deleted in turn, as what it is.
  }
  errno = EAGAIN;  // the entry kept changing kind under us
  return false;
}

// A 32-bit FNV-1a hash, to give temporary names a short, stable tag of the
// name they stand in for.
uint32_t NameHash(const std::string& Text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : Text) h = (h ^ c) * 16777619u;
  return h;
}

// Folder (with a trailing '/', empty for the current folder) and last element of Path.
void SplitPath(const std::string& Path, std::string& Folder, std::string& Name) {
  const size_t slash = Path.rfind('/');
  Folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
  Name = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The part of a temporary name that ties it to the file it stands in for.
std::string TemporaryPrefix(const std::string& Name) {
  static const char hex[] = "0123456789abcdef";
  std::string tag = ".~xyl-";
  const uint32_t h = NameHash(Name);
  for (int shift = 28; shift >= 0; shift -= 4) tag += hex[(h >> shift) & 15];
  return tag + "-";
}

}  // namespace

bool RemoveFolderTree(const std::string& Path) {
  std::string path = Path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string folder, name;
  SplitPath(path, folder, name);
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  const int parent = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const bool ok = RemoveEntryAt(parent, name.c_str());
  TErrnoKeeper keep;
  ::close(parent);
  return ok;
}

std::string ResolveSaveTarget(const std::string& Path) {
  std::string path = Path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string text(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n <= 0 || size_t(n) >= text.size()) return path;
    text.resize(size_t(n));
    if (text[0] == '/') {
      path = text;
    } else {
      std::string folder, name;
      SplitPath(path, folder, name);
      path = folder + text;
    }
  }
  // Still a link after as many hops as the system follows: a loop, which a
  // save must not replace with a file.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return std::string();
  }
  return path;
}

int CreateTemporaryBeside(const std::string& Path, std::string& TempName) {
  std::string folder, name;
  SplitPath(Path, folder, name);
  std::string temp;
  int fd = -1;
  // Held while the save runs, so that the clean-up of another save of the
  // same file leaves it alone. Until the lock is on, such a clean-up may
  // take the new file for a stale one: a file lost that way is made anew.
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = folder + TemporaryPrefix(name) + "XXXXXX";
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Taken by a clean-up, which unlinks it; a file system without locks
      // leaves the file as it is.
      if (errno != EWOULDBLOCK) break;
    } else {
      // Locked, but a clean-up may have unlinked it just before.
      struct stat held, named;
      if (::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
          held.st_dev == named.st_dev)
        break;
    }
    ::close(fd);
    fd = -1;
    if (attempt >= 100) {
      errno = EAGAIN;
      return -1;
    }
  }
  // The replacement keeps the permissions of the file it replaces; a new one
  // gets those of any newly created file (mkostemp's are owner-only).
  struct stat st;
  mode_t mode;
  if (::stat(Path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode = 0666 & ~CurrentUmask();
  }
  ::fchmod(fd, mode);
  TempName = temp;
  return fd;
}

void RemoveStaleTemporaries(const std::string& Path) {
  std::string folder, name;
  SplitPath(Path, folder, name);
  const std::string prefix = TemporaryPrefix(name);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> names;
  if (ListFolder(folder.empty() ? "." : folder, names)) {
    for (const std::string& entry : names) {
      if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) continue;
      struct stat st;
      if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      // A save in progress holds its temporary file locked.
      const int fd = ::openat(dir, entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir, entry.c_str(), 0);
      ::close(fd);
    }
  }
  ::close(dir);
}

int CreateHeldLockFile(const std::string& Staging, const std::string& Final) {
  const int fd = ::open(Staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::link(Staging.c_str(), Final.c_str()) == 0;
  TErrnoKeeper keep;
  ::unlink(Staging.c_str());
  if (ok) return fd;
  ::close(fd);
  return -1;
}

int CreateLockFileInPlace(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // Another may have taken it between the two steps, and even released it
  // again (unlinking the name): only the file the name still gives counts.
  // A file taken by another is theirs, never removed here.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (IsFileOf(fd, Path)) return fd;
    errno = EWOULDBLOCK;
  }
  TErrnoKeeper keep;
  ::close(fd);
  return -1;
}

int TakeFreeLockFile(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // The name may have been unlinked (and made anew) between the open and
    // the lock: only the file the name still gives counts.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(Path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev && S_ISREG(named.st_mode))
      return fd;
    errno = EWOULDBLOCK;
  }
  TErrnoKeeper keep;
  ::close(fd);
  return -1;
}

bool UnlinkName(const std::string& Path) { return ::unlink(Path.c_str()) == 0; }

}  // namespace platform
