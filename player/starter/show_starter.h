// The show starter: the small program at the head of a show executable
// (built as "PCExecutable.dat" beside the player). It needs nothing of the
// target system beyond the C and C++ runtimes and zlib; the player and the
// libraries the player needs travel in the show container behind it.
//
// A start: find the container (appended to the starter's own file, else the
// ".xyshow" file beside it), make a private folder (mode 0700, owned by the
// user, under $XDG_RUNTIME_DIR, $TMPDIR or /tmp, see PrivateFolderBase;
// never the show's folder nor the current one), unpack the runtime entries into it and check each
// against the digest list the builder wrote (any mismatch: a message naming
// the file on stderr, the folder removed, exit code kExitDamaged), run the
// unpacked player on the show (kShowFileVariable names the show file; its
// library path is the folder's "lib", then the user's own absolute folders),
// forward SIGINT, SIGTERM and SIGHUP to it, wait, remove the folder without
// following any link in it, and exit with the player's code (a player
// ended by a signal: the starter then ends by the same signal).
//
// A starter killed outright takes its player along (the player gets
// SIGKILL when its parent dies). It leaves its folder: the next start removes every
// folder of ours whose starter and player are gone (each folder holds a lock
// while either runs).
//
// Threads: one; the process's own signal handlers while a player runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace starter {

// The environment variable the player reads (and clears) to learn the show
// file it stands for.
inline constexpr char kShowFileVariable[] = "XYL_SHOW_EXECUTABLE";
// The container section of the player and its libraries, and the entry of
// their digests ("<64 hex digits>  <entry name>" lines).
inline constexpr char kRuntimeSection[] = "xylruntime64";
inline constexpr char kCodecSection[] = "ffmpegdlls64";
inline constexpr char kDigestEntry[] = "xylruntime64.sha256";
inline constexpr char kPlayerName[] = "XylplayX";
// The name prefix of the private folders.
inline constexpr char kFolderPrefix[] = "xylshow-";
inline constexpr int kExitDamaged = 125;

// One entry of a show container's directory.
struct TPackedEntry {
  std::string Name;  // as stored, the container's escapes undone only for names the starter uses
  int64_t Position = 0;
  int64_t Size = 0;
  int32_t Method = 0;
};

// The directory of the container in the file Fd (read-only, any position):
// false with Error when there is no container or it is damaged. Every
// offset is checked against the file's size.
bool ReadContainerDirectory(int Fd, std::vector<TPackedEntry>& Entries, std::string& Error);

// The folder private folders are made in: the first of $XDG_RUNTIME_DIR
// (when it is a real folder of the user's not open to others), $TMPDIR and
// "/tmp" that the user may make folders in, that allows running programs and
// has Room bytes free (0: any).
std::string PrivateFolderBase(int64_t Room = 0);
// A new private folder under Base (created with mkdtemp, then checked to be
// a real folder, owned by the user, mode 0700), locked for this process and
// its children (LockFd, inherited by the player). Empty with Error on
// failure.
std::string MakePrivateFolder(const std::string& Base, int& LockFd, std::string& Error);
// Removes Folder and all in it; never follows a link (a link is removed
// itself, not what it names). False when something stayed.
bool RemoveTree(const std::string& Folder);
// Removes the folders of ours under Base whose lock nobody holds; leaves
// anything else (a link of that name, another user's folder) alone.
void RemoveStaleFolders(const std::string& Base);

// Unpacks the runtime entries named in the container's digest list into
// Folder ("XylplayX" at its top, the libraries under "lib/"), each checked
// against its digest. False with Error naming the file on a mismatch, a
// missing or damaged entry, or a name that would leave the folder.
bool UnpackRuntime(int Fd, const std::vector<TPackedEntry>& Entries, const std::string& Folder, std::string& Error);

// The whole start; Self is the starter's own file. Answers the exit code.
int RunShow(const std::string& Self, int Argc, char** Argv);

}  // namespace starter
