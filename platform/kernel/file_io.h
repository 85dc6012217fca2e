// The POSIX file calls the file API of the os library stands on: opening with
// advisory share locks, whole transfers that survive signals, 64-bit seeks,
// file facts without following links, folder listings, and the durable
// replace (write a temporary, fsync, rename) used by every save.
//
// Paths are UTF-8 POSIX paths. Every function reports failure through its
// result and leaves the reason in errno; none raises. A descriptor of 0 is a
// valid file: failure is -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum TFileAccessBits : uint32_t { faRead = 1, faWrite = 2 };

enum class TFileCreation : uint8_t {
  CreateNew,         // fails when the file exists
  CreateAlways,      // created, or emptied when it exists
  OpenExisting,      // fails when the file is missing
  OpenAlways,        // opened, or created when missing
  TruncateExisting,  // emptied; fails when missing
};

// Advisory lock taken on open so that our own processes honour share modes.
enum class TFileLock : uint8_t { None, Shared, Exclusive };

// Opens Path; answers the descriptor or -1. The lock is tried without
// waiting: a file locked against us fails with errno EWOULDBLOCK. A folder
// fails with EISDIR, a FIFO or a socket at once with ENXIO (never waiting for
// a peer).
int OpenFile(const std::string& Path, uint32_t Access, TFileCreation Creation, TFileLock Lock);
bool CloseFile(int Fd);

// Reads up to Count bytes, retrying interrupted calls and short reads until
// Count bytes came or the file ended. Answers the bytes read, -1 on error.
int64_t ReadFull(int Fd, void* Buffer, size_t Count);
// Writes all Count bytes, retrying interrupted calls and partial writes.
// Answers the bytes written; fewer than Count means an error (errno set;
// ENOSPC when the device said it wrote nothing more).
int64_t WriteFull(int Fd, const void* Buffer, size_t Count);

// Copies up to Count bytes from In's file position to Out's inside the
// kernel (no pass through the caller's memory), advancing both positions;
// retries interrupted calls. Answers the bytes copied (0 at the end of In),
// or -1 with errno. CopyInKernelRefused(errno) tells the failures that only
// mean these two files cannot be copied so (read and write them instead)
// from those a write or read would meet too.
int64_t CopyInKernel(int In, int Out, size_t Count);
bool CopyInKernelRefused(int Error);

// Tells the kernel that the cached pages of the regular file at Path are not
// needed any more (a save is about to replace it): clean pages are dropped,
// dirty ones written back first. Opens nothing but a regular file (a link
// is followed to it), so never blocks on or acts on a pipe or device;
// nothing for other kinds of file, a missing or an unreadable one.
void DropCachedPages(const std::string& Path);

// Whence: 0 from the start, 1 from the current position, 2 from the end.
// Answers the new position or -1.
int64_t SeekFile(int Fd, int64_t Offset, int Whence);
int64_t FileSizeOf(int Fd);
bool TruncateFile(int Fd, int64_t Size);
bool SyncFile(int Fd);

struct TFileFacts {
  bool IsDirectory = false;  // for a link: its target is a folder
  bool IsLink = false;
  // Neither a folder nor a regular file (links followed): a device, a pipe or
  // a socket, whose opening may block and whose data has no end.
  bool IsSpecial = false;
  bool ReadOnly = false;  // the owner may not write
  uint32_t Mode = 0;      // the permission bits (07777) of the entry itself
  int64_t Size = 0;
  int64_t ModifiedNs = 0;  // Unix time in nanoseconds
  int64_t AccessedNs = 0;
  int64_t ChangedNs = 0;
  // When the file was made (its birth time) where the file system keeps
  // one, else ChangedNs.
  int64_t BornNs = 0;
};
// Facts of Path itself (a link is described as a link, flagged with what its
// target is). False when Path does not exist. Without WithBirthTime, BornNs
// is ChangedNs: the birth time costs a second system call, which existence
// and attribute checks of many files do not need.
bool GetFileFacts(const std::string& Path, TFileFacts& Facts, bool WithBirthTime = true);
// The last-write time (Unix time in ns) of the entry Path names, links
// followed, in one call (no birth time); IsDirectory tells a folder. False
// when nothing is reached (no entry, a dangling link or a loop).
bool GetTargetModifiedNs(const std::string& Path, int64_t& ModifiedNs, bool& IsDirectory);
// True when Path itself (a link is not followed) is the file open as Fd, by
// another spelling or another hard link.
bool IsFileOf(int Fd, const std::string& Path);
// The same with links followed: Path, or the file its links lead to, is the
// file open as Fd.
bool IsFileBehind(int Fd, const std::string& Path);
// The device and inode of the file Path names, links followed: two paths
// name the same file when both are equal. False when Path does not exist.
bool GetFileIdentity(const std::string& Path, uint64_t& Device, uint64_t& Inode);
// Gives or takes the owner's (and, when given back, the group's as the
// umask allows) write permission; a file its owner may write already is left
// as it is.
bool SetReadOnly(const std::string& Path, bool ReadOnly);

// The names in Folder, "." and ".." included, in the order the system gives
// them. False when the folder cannot be read.
bool ListFolder(const std::string& Folder, std::vector<std::string>& Names);

// What a folder's listing tells of an entry by itself (no call per entry).
enum class TListedKind : uint8_t {
  Folder,
  File,     // neither a folder nor a link: a regular file, a device, a pipe, a socket
  Unknown,  // a link (whose target the listing does not tell), or a file system that does not say
};
struct TListedName {
  std::string Name;  // bytes, as the file system holds them
  TListedKind Kind;
};
// The next part of the listing of Fd, a folder opened for reading
// (OpenFolderAt): its entries ("." and ".." left out) are appended with the
// kinds the listing gives, from at most about Bytes of the system's records
// (each takes 19 bytes and the name, rounded up to 8; a part is never less
// than 1 KB, room for the longest name). One system call, so a large folder
// may be read a part at a time. Answers 1 when more may follow, 0 at the end,
// -1 with errno when the read failed. An entry takes a sixth of a file
// check (GetFileFacts) or less (measured on ext4).
int ReadFolderKinds(int Fd, size_t Bytes, std::vector<TListedName>& Entries);

bool MakeFolder(const std::string& Path);
bool RemoveFolder(const std::string& Path);
// Removes a file or a link (never what a link points at). Fails with errno
// EBUSY when one of our own processes holds the file open with a share lock.
bool RemoveFile(const std::string& Path);
// Renames; with Replace an existing target is replaced atomically, without
// it an existing target fails with EEXIST.
bool RenamePath(const std::string& From, const std::string& To, bool Replace);
// Swaps what two existing names of one file system give, atomically (neither
// name is ever missing). False with errno EINVAL, ENOSYS or EOPNOTSUPP where
// the file system or the kernel cannot swap, else the rename's error.
bool ExchangePaths(const std::string& A, const std::string& B);
// Flushes a folder's entries so that a rename in it survives a crash.
bool SyncFolder(const std::string& Path);

std::string CurrentFolder();
bool ChangeFolder(const std::string& Path);
// The running program's file, resolved through /proc/self/exe.
std::string ExecutableFile();
// The process's arguments as the kernel holds them.
std::vector<std::string> CommandLineArguments();

// Walking a tree by descriptors: an entry is looked at without following it
// (fstatat) and opened only with O_NOFOLLOW, so an entry swapped for a link
// between listing and opening is never followed. Names are bytes, as the
// file system holds them (not necessarily UTF-8).
constexpr int kCurrentFolder = -100;  // the Dir of a plain path (AT_FDCWD)
struct TFolderEntry {
  std::string Name;
  TFileFacts Facts;  // of the entry itself: a link is IsLink, nothing of its target
};
// The folder Name of Dir (a path with kCurrentFolder), opened for listing;
// Name itself being a link fails with ELOOP, unless FollowLink. -1 on failure.
int OpenFolderAt(int Dir, const std::string& Name, bool FollowLink);
// The regular file Name of Dir opened for reading, never through a link
// (ELOOP) and never a device or pipe (ENXIO, not blocking). -1 on failure.
int OpenFileAt(int Dir, const std::string& Name);
// The regular file Name of Dir made anew (mode 0666 less the umask) and
// opened for writing. Whatever else is in its place (a file, a symbolic
// link, a file with other hard links, a pipe) is removed first, so nothing
// is ever written through a link; a folder there fails with EISDIR. -1 on
// failure.
int CreateFileAt(int Dir, const std::string& Name);
// Makes the folder Name in Dir (mode 0777 less the umask); true also when a
// folder (not a link) of that name is there already.
bool MakeFolderAt(int Dir, const std::string& Name);
// The bytes an unprivileged writer may still put on the volume holding
// Path; -1 when that cannot be told.
int64_t FreeSpaceOf(const std::string& Path);
// The entries of the open folder Dir, "." and ".." left out. False when it
// cannot be read or an entry cannot be looked at (errno says why); an entry
// that vanished meanwhile is left out.
bool ListFolderAt(int Dir, std::vector<TFolderEntry>& Entries);
// Facts of the open file Fd.
bool GetOpenFileFacts(int Fd, TFileFacts& Facts);
// Sets the access and write times (Unix nanoseconds) of the open file Fd.
bool SetOpenFileTimes(int Fd, int64_t AccessedNs, int64_t ModifiedNs);
// Sets the permission bits (07777 of Mode) of the open file Fd.
bool SetOpenFileMode(int Fd, uint32_t Mode);
// The same for Path itself (a link's own times, never its target's).
bool SetPathTimes(const std::string& Path, int64_t AccessedNs, int64_t ModifiedNs);

// Deletes the folder Path and everything in it through descriptors, so that
// no symbolic link is followed at any depth, whatever happens to the tree
// meanwhile: an entry that is (or has just become) a link is removed as the
// link. Path itself being a link removes only the link. Trailing '/' are
// ignored; a last element "." or ".." (or an empty path) is refused with
// EINVAL, since it names a folder by way of another one. A read-only folder
// inside is made writable first. A regular file one of our processes holds
// under a share lock stops the walk with EBUSY and leaves the rest; an entry
// that vanished meanwhile counts as deleted. A non-folder Path fails with
// ENOTDIR. Needs one descriptor per level of depth.
bool RemoveFolderTree(const std::string& Path);

// The file a save of Path must replace: Path itself, or for a symbolic link
// (a chain of them, at most 40) the name the last link points at, so that the
// links stay and their target gets the new content. Relative link texts are
// taken from the link's folder. Path when it is no link or does not exist;
// empty with ELOOP when the links go on past 40 (a loop).
std::string ResolveSaveTarget(const std::string& Path);

// A new empty file beside Path for a save that replaces it, opened for
// writing and held under an exclusive advisory lock until closed. Its name
// is short whatever the length of Path's last element (".~xyl-<8 hex of a
// hash of that element>-XXXXXX" in the same folder), so that any name the
// system takes can be saved. Keeps Path's permissions when it exists.
// Answers the descriptor or -1 with errno.
int CreateTemporaryBeside(const std::string& Path, std::string& TempName);
// Removes what saves of Path killed midway left behind: the temporary files
// CreateTemporaryBeside made for it that no running save holds.
void RemoveStaleTemporaries(const std::string& Path);

// A lock file that exists only while held: made under Staging (which must
// not exist), locked exclusively, then linked to Final; fails with EEXIST
// when Final exists. Nobody can find Final unlocked. Staging is removed.
// Answers the descriptor or -1 with errno.
int CreateHeldLockFile(const std::string& Staging, const std::string& Final);
// The same where the file system makes no hard links (FAT, exFAT: the link
// step of CreateHeldLockFile fails with EPERM): Path made anew (fails with
// EEXIST when it exists), then locked, and kept only while Path still gives
// it. Another process may find it unlocked between the two steps and take
// it first (and release it): -1 with EWOULDBLOCK, the file left to that
// holder. Answers the descriptor or -1 with errno.
int CreateLockFileInPlace(const std::string& Path);
// Takes the exclusive lock of the existing lock file Path when nobody holds
// it and Path still names the file locked; answers the descriptor (the lock
// lasts until it is closed) or -1 (held by someone: EWOULDBLOCK).
int TakeFreeLockFile(const std::string& Path);
// Unlinks a name, without the share-lock check of RemoveFile (for a lock
// file the caller holds itself).
bool UnlinkName(const std::string& Path);

}  // namespace platform
