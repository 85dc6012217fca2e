#include "player/starter/show_starter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <memory>

#include "player/starter/sha256.h"

namespace starter {

namespace {

constexpr int64_t kMaxDirectoryBytes = int64_t(16) << 20;
constexpr char kLockName[] = ".lock";

bool Fail(std::string& Error, const std::string& Text) {
  Error = Text;
  return false;
}

bool ReadExact(int Fd, int64_t Position, void* Data, size_t Size) {
  auto* P = static_cast<char*>(Data);
  while (Size > 0) {
    const ssize_t Got = pread(Fd, P, Size, Position);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return false;
    P += Got;
    Size -= size_t(Got);
    Position += Got;
  }
  return true;
}

bool WriteExact(int Fd, const void* Data, size_t Size) {
  const auto* P = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t Put = write(Fd, P, Size);
    if (Put < 0 && errno == EINTR) continue;
    if (Put <= 0) return false;
    P += Put;
    Size -= size_t(Put);
  }
  return true;
}

int64_t Int64At(const char* P) {
  int64_t V;
  std::memcpy(&V, P, 8);
  return V;
}

bool ParseInt64(const std::string& Text, int64_t& Value) {
  if (Text.empty() || Text.size() > 19) return false;
  char* End = nullptr;
  errno = 0;
  const long long V = std::strtoll(Text.c_str(), &End, 10);
  if (errno || *End) return false;
  Value = V;
  return true;
}

// Streams the stored bytes of Entry (plain or raw deflate) to Sink, at most
// Limit bytes out.
template <typename TSink>
bool CopyEntry(int Fd, const TPackedEntry& Entry, int64_t Limit, TSink Sink) {
  std::unique_ptr<char[]> In(new char[1 << 16]), Out(new char[1 << 16]);
  int64_t Done = 0, Produced = 0;
  if (Entry.Method == 0) {
    while (Done < Entry.Size) {
      const size_t Take = size_t(std::min<int64_t>(Entry.Size - Done, 1 << 16));
      if (!ReadExact(Fd, Entry.Position + Done, In.get(), Take) || !Sink(In.get(), Take)) return false;
      Done += int64_t(Take);
    }
    return Entry.Size <= Limit;
  }
  if (Entry.Method != 1) return false;
  z_stream Z{};
  if (inflateInit2(&Z, -15) != Z_OK) return false;
  int Result = Z_OK;
  while (Result != Z_STREAM_END) {
    if (Z.avail_in == 0) {
      if (Done >= Entry.Size) break;
      const size_t Take = size_t(std::min<int64_t>(Entry.Size - Done, 1 << 16));
      if (!ReadExact(Fd, Entry.Position + Done, In.get(), Take)) break;
      Done += int64_t(Take);
      Z.next_in = reinterpret_cast<Bytef*>(In.get());
      Z.avail_in = uInt(Take);
    }
    Z.next_out = reinterpret_cast<Bytef*>(Out.get());
    Z.avail_out = 1 << 16;
    Result = inflate(&Z, Z_NO_FLUSH);
    if (Result != Z_OK && Result != Z_STREAM_END) break;
    const size_t Made = (1 << 16) - Z.avail_out;
    Produced += int64_t(Made);
    if (Produced > Limit || !Sink(Out.get(), Made)) {
      Result = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&Z);
  return Result == Z_STREAM_END;
}

// "[name]" and "key=value" lines; the sections the starter reads have plain
// names, so the container's escapes need no undoing.
std::map<std::string, std::map<std::string, std::string>> ParseDirectory(const std::string& Text) {
  std::map<std::string, std::map<std::string, std::string>> Sections;
  std::string Current;
  size_t At = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (At < Text.size()) {
    size_t End = Text.find('\n', At);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(At, End - At);
    At = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.size() >= 2 && Line.front() == '[' && Line.back() == ']') {
      Current = Line.substr(1, Line.size() - 2);
      Sections[Current];
      continue;
    }
    const size_t Equal = Line.find('=');
    if (Equal != std::string::npos) Sections[Current][Line.substr(0, Equal)] = Line.substr(Equal + 1);
  }
  return Sections;
}

bool IsOwnPrivate(const struct stat& S) { return S_ISDIR(S.st_mode) && S.st_uid == getuid() && (S.st_mode & 077) == 0; }

bool RemoveInside(int DirFd) {
  DIR* D = fdopendir(DirFd);
  if (!D) {
    close(DirFd);
    return false;
  }
  bool Ok = true;
  while (dirent* E = readdir(D)) {
    const char* Name = E->d_name;
    if (!std::strcmp(Name, ".") || !std::strcmp(Name, "..")) continue;
    struct stat S;
    if (fstatat(dirfd(D), Name, &S, AT_SYMLINK_NOFOLLOW) != 0) {
      Ok = false;
      continue;
    }
    if (S_ISDIR(S.st_mode)) {
      const int Sub = openat(dirfd(D), Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (Sub < 0 || !RemoveInside(Sub)) Ok = false;
      if (unlinkat(dirfd(D), Name, AT_REMOVEDIR) != 0) Ok = false;
    } else if (unlinkat(dirfd(D), Name, 0) != 0) {
      Ok = false;
    }
  }
  closedir(D);
  return Ok;
}

// The entry's file name inside the private folder: the player at the top,
// every library under "lib/"; nothing that could leave the folder.
bool LocalName(const std::string& Entry, std::string& Local) {
  std::string Section, File;
  const size_t Slash = Entry.find('\\');
  if (Slash == std::string::npos) return false;
  Section = Entry.substr(0, Slash);
  File = Entry.substr(Slash + 1);
  if (File.empty() || File[0] == '.' || File.find('/') != std::string::npos || File.find('\\') != std::string::npos)
    return false;
  if (Section == kRuntimeSection && File == kPlayerName) {
    Local = File;
    return true;
  }
  if (Section != kRuntimeSection && Section != kCodecSection) return false;
  Local = "lib/" + File;
  return true;
}

std::string ShowDataFile(const std::string& Self) {
  const size_t Slash = Self.rfind('/');
  const size_t Dot = Self.rfind('.');
  const std::string Stem = Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash) ? Self.substr(0, Dot) : Self;
  return Stem + ".xyshow";
}

// Opens a show file for reading: only a regular file is one (a pipe nobody
// writes would hold the open for ever, a folder or a device holds no show).
// -1 otherwise.
int OpenShowFile(const std::string& Path) {
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) return -1;
  struct stat S;
  if (fstat(Fd, &S) != 0 || !S_ISREG(S.st_mode)) {
    close(Fd);
    return -1;
  }
  return Fd;
}

// The player's library path: the private folder's "lib" first, so that the
// packed libraries win, then the user's own folders (a GL driver installed
// apart is found there), less the entries that would name the current
// folder (empty or relative ones).
std::string PlayerLibraryPath(const std::string& Own) {
  std::string Path = Own;
  const char* Given = std::getenv("LD_LIBRARY_PATH");
  for (std::string Rest = Given ? Given : ""; !Rest.empty();) {
    const size_t Colon = Rest.find(':');
    const std::string Entry = Rest.substr(0, Colon);
    Rest = Colon == std::string::npos ? std::string() : Rest.substr(Colon + 1);
    if (!Entry.empty() && Entry[0] == '/') Path += ":" + Entry;
  }
  return Path;
}

volatile sig_atomic_t g_Child = 0;

void Forward(int Signal) {
  if (g_Child > 0) kill(pid_t(g_Child), Signal);
}

}  // namespace

bool ReadContainerDirectory(int Fd, std::vector<TPackedEntry>& Entries, std::string& Error) {
  Entries.clear();
  struct stat S;
  if (fstat(Fd, &S) != 0) return Fail(Error, "the show file cannot be read");
  const int64_t Size = S.st_size;
  char Tail[20];
  int64_t End = 0, Shift = 0;
  if (Size >= 12 && ReadExact(Fd, Size - 4, Tail, 4) && std::memcmp(Tail, ".dne", 4) == 0) {
    End = Size;
  } else if (Size >= 20 && ReadExact(Fd, Size - 12, Tail, 12) && std::memcmp(Tail, ".dne", 4) == 0) {
    End = Size - 8;
    if (__builtin_sub_overflow(End, Int64At(Tail + 4), &Shift)) return Fail(Error, "the show file is damaged");
  } else {
    return Fail(Error, "no show is packed in this file");
  }
  char PosBytes[8];
  int64_t StrucPos = 0;
  if (!ReadExact(Fd, End - 12, PosBytes, 8) || __builtin_add_overflow(Int64At(PosBytes), Shift, &StrucPos) ||
      StrucPos < 0 || StrucPos > End - 12)
    return Fail(Error, "the show file is damaged");
  std::string Text;
  const TPackedEntry Directory{"", StrucPos, End - 12 - StrucPos, 1};
  if (!CopyEntry(Fd, Directory, kMaxDirectoryBytes, [&](const char* P, size_t N) {
        Text.append(P, N);
        return true;
      }))
    return Fail(Error, "the show file is damaged");
  const auto Sections = ParseDirectory(Text);
  auto Protection = Sections.find("$protection$");
  if (Protection != Sections.end()) {
    auto Stored = Protection->second.find("strucpos");
    if (Stored != Protection->second.end() && !Stored->second.empty() &&
        Stored->second != std::to_string(int32_t(uint32_t(uint64_t(StrucPos)))))
      return Fail(Error, "the show file was modified");
  }
  for (const auto& [Name, Keys] : Sections) {
    auto Ps = Keys.find("_ps"), Sz = Keys.find("_sz"), Pm = Keys.find("_pm");
    if (Ps == Keys.end() || Sz == Keys.end()) continue;
    TPackedEntry E;
    E.Name = Name;
    int64_t Method = 0, EndAt = 0;
    if (!ParseInt64(Ps->second, E.Position) || !ParseInt64(Sz->second, E.Size) || E.Size < 0 || E.Position < 0 ||
        __builtin_add_overflow(E.Position, E.Size, &EndAt) || EndAt > StrucPos ||
        (Pm != Keys.end() && !ParseInt64(Pm->second, Method)))
      return Fail(Error, "the show file is damaged");
    E.Method = int32_t(Method);
    Entries.push_back(E);
  }
  return true;
}

std::string PrivateFolderBase(int64_t Room) {
  std::vector<std::string> Candidates;
  if (const char* Runtime = std::getenv("XDG_RUNTIME_DIR"); Runtime && *Runtime == '/') {
    struct stat S;
    if (lstat(Runtime, &S) == 0 && IsOwnPrivate(S)) Candidates.push_back(Runtime);
  }
  if (const char* Temp = std::getenv("TMPDIR"); Temp && *Temp == '/') {
    struct stat S;
    if (lstat(Temp, &S) == 0 && S_ISDIR(S.st_mode)) Candidates.push_back(Temp);
  }
  Candidates.push_back("/tmp");
  // The player runs from there: a folder mounted without execution, one the
  // user may not make a folder in (a $TMPDIR of someone else's), or one too
  // small for what is unpacked (a runtime folder is often a small memory
  // file system), is passed over.
  for (const std::string& Base : Candidates) {
    struct statvfs V;
    if (statvfs(Base.c_str(), &V) != 0 || (V.f_flag & ST_NOEXEC)) continue;
    if (access(Base.c_str(), W_OK | X_OK) != 0) continue;
    if (Room > 0 && int64_t(V.f_bavail) * int64_t(V.f_frsize) < Room) continue;
    return Base;
  }
  return Candidates.front();
}

std::string MakePrivateFolder(const std::string& Base, int& LockFd, std::string& Error) {
  LockFd = -1;
  std::string Pattern = Base + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(Pattern.data())) {
    Error = "no private folder can be made in " + Base + ": " + std::strerror(errno);
    return {};
  }
  struct stat S;
  if (lstat(Pattern.c_str(), &S) != 0 || !IsOwnPrivate(S)) {
    Error = "the private folder " + Pattern + " is not the user's own";
    return {};
  }
  // Held by this process and the player it starts (the descriptor is
  // inherited): while either runs, no later start removes the folder. The
  // lock is taken under a name no cleaner looks at and only then given its
  // own: a start clearing stale folders meanwhile would otherwise find the
  // lock free and take the folder being made.
  const std::string Making = Pattern + "/" + kLockName + ".new";
  LockFd = open(Making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (LockFd < 0 || flock(LockFd, LOCK_EX | LOCK_NB) != 0 ||
      rename(Making.c_str(), (Pattern + "/" + kLockName).c_str()) != 0) {
    Error = "the private folder " + Pattern + " cannot be locked";
    if (LockFd >= 0) close(LockFd);
    LockFd = -1;
    RemoveTree(Pattern);
    return {};
  }
  return Pattern;
}

bool RemoveTree(const std::string& Folder) {
  struct stat S;
  if (lstat(Folder.c_str(), &S) != 0) return errno == ENOENT;
  if (!S_ISDIR(S.st_mode)) return unlink(Folder.c_str()) == 0;
  const int Fd = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Ok = RemoveInside(Fd);
  return rmdir(Folder.c_str()) == 0 && Ok;
}

void RemoveStaleFolders(const std::string& Base) {
  DIR* D = opendir(Base.c_str());
  if (!D) return;
  std::vector<std::string> Stale;
  while (dirent* E = readdir(D)) {
    if (std::strncmp(E->d_name, kFolderPrefix, std::strlen(kFolderPrefix)) != 0) continue;
    struct stat S;
    if (fstatat(dirfd(D), E->d_name, &S, AT_SYMLINK_NOFOLLOW) != 0 || !IsOwnPrivate(S)) continue;
    const std::string Folder = Base + "/" + E->d_name;
    const int Lock = open((Folder + "/" + kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    // No lock file: a start still making its folder (the lock gets its name
    // once held), one that died before that, or no folder of ours at all;
    // left alone.
    if (Lock < 0) continue;
    if (flock(Lock, LOCK_EX | LOCK_NB) == 0) Stale.push_back(Folder);
    close(Lock);
  }
  closedir(D);
  for (const std::string& Folder : Stale) RemoveTree(Folder);
}

bool UnpackRuntime(int Fd, const std::vector<TPackedEntry>& Entries, const std::string& Folder, std::string& Error) {
  std::map<std::string, const TPackedEntry*> ByName;
  for (const TPackedEntry& E : Entries) ByName[E.Name] = &E;
  auto Digests = ByName.find(kDigestEntry);
  if (Digests == ByName.end()) return Fail(Error, "the show carries no player");
  std::string List;
  if (!CopyEntry(Fd, *Digests->second, 1 << 20, [&](const char* P, size_t N) {
        List.append(P, N);
        return true;
      }))
    return Fail(Error, "the digest list of the show is damaged");
  if (mkdir((Folder + "/lib").c_str(), 0700) != 0) return Fail(Error, "the private folder cannot be filled");
  // The list is checked whole first, so that a bad name writes nothing.
  struct TJob {
    std::string Want, Name, Local;
    const TPackedEntry* Entry;
  };
  std::vector<TJob> Jobs;
  bool HasPlayer = false;
  size_t At = 0;
  while (At < List.size()) {
    size_t End = List.find('\n', At);
    if (End == std::string::npos) End = List.size();
    const std::string Line = List.substr(At, End - At);
    At = End + 1;
    if (Line.empty()) continue;
    if (Line.size() < 67 || Line.compare(64, 2, "  ") != 0) return Fail(Error, "the digest list of the show is damaged");
    TJob Job{Line.substr(0, 64), Line.substr(66), {}, nullptr};
    if (!LocalName(Job.Name, Job.Local)) return Fail(Error, "the show names a packed file it may not: " + Job.Name);
    auto Entry = ByName.find(Job.Name);
    if (Entry == ByName.end()) return Fail(Error, "the packed file " + Job.Name + " is missing");
    Job.Entry = Entry->second;
    if (Job.Local == kPlayerName) HasPlayer = true;
    Jobs.push_back(std::move(Job));
  }
  if (!HasPlayer) return Fail(Error, "the show carries no player");
  // Inflating and hashing a hundred megabytes is the start's cost: the
  // files go out on a few threads, each reading at its own offsets.
  std::atomic<size_t> Next{0};
  std::mutex Lock;
  std::string First;
  auto Work = [&] {
    for (size_t I; (I = Next++) < Jobs.size();) {
      const TJob& Job = Jobs[I];
      std::string Why;
      const std::string Path = Folder + "/" + Job.Local;
      const int Out = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
      if (Out < 0) {
        Why = "the packed file " + Job.Name + " cannot be written: " + std::strerror(errno);
      } else {
        TSha256 Hash;
        const bool Copied = CopyEntry(Fd, *Job.Entry, int64_t(1) << 32, [&](const char* P, size_t N) {
          Hash.Add(P, N);
          return WriteExact(Out, P, N);
        });
        const bool Closed = close(Out) == 0;
        if (!Copied || !Closed)
          Why = "the packed file " + Job.Name + " is damaged; the show is refused";
        else if (Hash.HexDigest() != Job.Want)
          Why = "the packed file " + Job.Name + " was changed (its digest does not match); the show is refused";
      }
      if (!Why.empty()) {
        std::lock_guard<std::mutex> Hold(Lock);
        if (First.empty()) First = Why;
        Next = Jobs.size();
      }
    }
  };
  const unsigned Threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> Pool;
  for (unsigned T = 1; T < Threads; ++T) Pool.emplace_back(Work);
  Work();
  for (std::thread& T : Pool) T.join();
  if (!First.empty()) return Fail(Error, First);
  return true;
}

int RunShow(const std::string& Self, int Argc, char** Argv) {
  const char* Program = Argc > 0 && Argv[0] ? Argv[0] : "show";
  auto Refuse = [&](const std::string& Text) {
    std::fprintf(stderr, "%s: %s\n", Program, Text.c_str());
    return kExitDamaged;
  };
  std::string Show = Self, Error;
  int Fd = OpenShowFile(Show);
  std::vector<TPackedEntry> Entries;
  if (Fd < 0 || !ReadContainerDirectory(Fd, Entries, Error)) {
    // A zipped show: the starter, and the show beside it.
    if (Fd >= 0) close(Fd);
    Show = ShowDataFile(Self);
    Fd = OpenShowFile(Show);
    std::string Second;
    if (Fd < 0 || !ReadContainerDirectory(Fd, Entries, Second)) {
      // The starter's own file unreadable (a show the user may run but
      // not read) and nothing beside it: that is what is wrong.
      if (Error.empty() && Second.empty()) Second = "the show file " + Self + " cannot be read";
      return Refuse(Error.empty() ? Second : Error);
    }
  }
  // What the runtime may unpack to: its stored size, inflated about three
  // times.
  int64_t Stored = 0;
  for (const TPackedEntry& E : Entries)
    if (E.Name.rfind(kRuntimeSection, 0) == 0 || E.Name.rfind(kCodecSection, 0) == 0) Stored += E.Size;
  const std::string Base = PrivateFolderBase(Stored * 3);
  RemoveStaleFolders(Base);
  int Lock = -1;
  const std::string Folder = MakePrivateFolder(Base, Lock, Error);
  if (Folder.empty()) return Refuse(Error);
  if (!UnpackRuntime(Fd, Entries, Folder, Error)) {
    close(Fd);
    RemoveTree(Folder);
    return Refuse(Error);
  }
  close(Fd);
  const std::string Player = Folder + "/" + kPlayerName;
  struct sigaction Action {};
  Action.sa_handler = Forward;
  sigemptyset(&Action.sa_mask);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(Signal, &Action, nullptr);
  const std::string LibraryPath = PlayerLibraryPath(Folder + "/lib");
  const pid_t Starter = getpid();
  const pid_t Child = fork();
  if (Child == 0) {
    // The show is one process to whoever started it: a starter killed
    // outright takes its player along, as killing the show did when the
    // player was the show.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != Starter) _exit(128 + SIGKILL);
    setenv(kShowFileVariable, Show.c_str(), 1);
    // A packed library that names a search folder of its own (DT_RUNPATH)
    // ignores the player's; this reaches it too.
    setenv("LD_LIBRARY_PATH", LibraryPath.c_str(), 1);
    std::vector<char*> Args(Argv, Argv + Argc);
    Args.push_back(nullptr);
    execv(Player.c_str(), Args.data());
    std::fprintf(stderr, "%s: the player cannot be started: %s\n", Program, std::strerror(errno));
    _exit(127);
  }
  int Code = 127, Killer = 0;
  if (Child > 0) {
    g_Child = Child;
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
    }
    g_Child = 0;
    Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : 1;
    if (WIFSIGNALED(Status)) Killer = WTERMSIG(Status);
  } else {
    std::fprintf(stderr, "%s: the player cannot be started: %s\n", Program, std::strerror(errno));
  }
  close(Lock);
  RemoveTree(Folder);
  // A player ended by a signal: the show ends by the same signal, as it did
  // when the player was the show (what started it sees the signal).
  if (Killer > 0) {
    signal(Killer, SIG_DFL);
    sigset_t Set;
    sigemptyset(&Set);
    sigaddset(&Set, Killer);
    sigprocmask(SIG_UNBLOCK, &Set, nullptr);
    raise(Killer);
  }
  return Code;
}

}  // namespace starter
