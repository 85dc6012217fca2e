// Resource links and the chain of resource folders of the style and
// transition library.
//
// The library lives in one writable folder of the user and further
// read-only folders; a path relative to the library ("Slide Styles/...",
// "Transitions/...") is found in whichever folder of the chain holds it.
// Several styles share one file without copies through link files:
//
//   - a link file, the link name + ".xyllnk" at the place of the link name,
//     holds "item1" = the target's path relative to the base folder;
//   - the target keeps a registry, its own name + ".xyllnk" beside it, with
//     "item1", "item2", ... = every link name (relative, numbered without gaps).
//
// Both are INI text (UTF-8 with a byte-order mark) with keys at the top
// level. Paths are written with "/" and read with either separator.
//
// Safety, whatever a link or registry file holds (they come with imported
// style packages):
//   - every name read from a link or registry file is canonicalised ("." and
//     ".." resolved) and refused when it is absolute or lies outside the base
//     folder, also by way of a symbolic link on the way or at its end; a
//     refused link leads nowhere and a refused registry name is no link, so
//     nothing outside the base folder is ever deleted, copied over or written;
//   - link chains are followed at most kMaxLinkDepth steps and a name met
//     twice ends the chain (the chain then leads nowhere);
//   - a registry larger than 1 MiB or listing more than kMaxLinks names is
//     refused like a held one, and a name that a link file cannot hold
//     unchanged (control characters, a space at either end) is never written;
//   - a shared file is deleted only once it is handed over to a link, and
//     only a copy under kMirrorFolder goes with its last link;
//   - link and registry files are saved through a temporary file renamed over
//     the old one; a save through a symbolic link goes to the file it names
//     only when that lies inside the base folder;
//   - a linker holds its target's registry under an exclusive advisory lock
//     (flock) for its life: a second linker of the same target, in this or
//     another process, fails to load (false) instead of racing it.
//
// Threads: the chain is built and replaced under a lock and read through a
// snapshot, so ResolveLinkedPath (the file accessor's hook) may be called from
// any thread. The editing entry points (linking, deleting, copying) run on the
// thread that works on the library.
#pragma once

#include <cstdint>

#include "core/byte_string_lists.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/types.h"
#include "os/file_stream.h"

namespace effects {

using core::UString;

// The extension of link and registry files.
inline constexpr char16_t kLinkExtension[] = u".xyllnk";
// The folder of the writable folder that takes copies of files of the
// read-only folders that are linked from it.
inline constexpr char16_t kMirrorFolder[] = u"Mirror";
// How many link files one resolution follows at most.
constexpr int32_t kMaxLinkDepth = 40;
// How many links one file may have: a registry listing more fails to load
// (a package's registry costs bounded work, and a save bounded writes).
constexpr int32_t kMaxLinks = 1024;

// --- TFileLinker -------------------------------------------------------------------

// One file of a base folder with the links that share it; lives for one
// operation. Names given to it are full paths inside BaseFolder or paths
// relative to it.
class TFileLinker : public core::TRefObject {
 public:
  // BaseFolder gets a trailing "/". An absolute FileName outside BaseFolder
  // is an assertion failure ("TFileLinker.Create: AFileName Error"); one that
  // reaches outside only through a symbolic link makes a linker that refuses
  // everything. Loads at once.
  TFileLinker(const UString& BaseFolder, const UString& FileName, bool ReadOnly);

  // Follows the link chain to the target and opens the target's registry
  // (made empty when missing, unless read-only) under an exclusive lock.
  // False when the registry is held elsewhere, cannot be opened or read,
  // is larger than 1 MiB or lists more than kMaxLinks names.
  bool Load();
  // Where the name leads: Name itself when it exists; else through Name +
  // ".xyllnk" to what its "item1" names, and on (each missing name counted in
  // Missing); the last name of a chain that breaks; Name itself for a chain
  // that loops, runs past kMaxLinkDepth or names something outside the base.
  static UString FollowLink(const UString& BaseFolder, const UString& Name, int32_t& Missing);

  // Writes the registry and every link file (nothing when read-only); with no
  // links the registry goes. False when a file could not be written.
  bool Save();
  // Name is relative (an absolute one is an assertion failure: "TFileLinker.
  // AddLink: AFilName is absolute"). False for a known name, a name outside
  // the base folder or the target itself, and when the file has kMaxLinks;
  // also for a name (of the link or the target) that a link file cannot
  // hold as it is: one with a control character (a line break) or with a
  // space at its start or end.
  bool AddLink(const UString& Name);
  // Relative (assertion "TFileLinker.RemoveLink: AFileName is Absolute"). The
  // target itself is handed over to its first link (HandOverTarget).
  bool RemoveLink(const UString& Name);
  // Deletes the link's file and the folders it leaves empty. With no link
  // left the registry goes, and a target under kMirrorFolder goes too (a copy
  // made for the links); any other target is a file of its own and stays.
  bool RemoveLinkAt(int32_t Index);
  // Without links: deletes the target and its registry (true). With links:
  // the target is copied to the first link, which becomes the target of the
  // others, and the old target and its registry go (false; false with
  // nothing changed when the copy fails). A link name that holds a file of
  // its own is no link here: it is left out, its file never overwritten.
  bool HandOverTarget();

  int32_t LinkCount() const { return Links_->GetCount(); }
  UString GetLink(int32_t Index) const;
  // The target, or the file as addressed when none was found.
  UString GetTargetFileName() const;
  const UString& FileName() const { return FileName_; }
  const UString& BaseFolder() const { return BaseFolder_; }
  bool ReadOnly() const { return ReadOnly_; }
  bool Loaded() const { return Loaded_; }

 protected:
  // Releases the registry; an empty one held here is deleted.
  void Dispose() override;

 private:
  bool EnsureLoaded();
  void CloseRegistry();
  // Name made canonical and relative to the base; false when outside it.
  bool LinkNameOf(const UString& Name, UString& Relative) const;
  bool SaveRegistry();
  // Removes Path and then its parent folders while they are empty and inside the base.
  void DeleteWithEmptyParents(const UString& Path);

  UString FileName_, TargetFileName_, BaseFolder_;
  core::TRef<core::TStringList> Links_;
  core::TRef<os::TFileStream> RegistryStream_;
  bool ReadOnly_ = false;
  bool Loaded_ = false;
  bool Refused_ = false;  // FileName reaches outside the base folder
};

// --- TVirtualStream ------------------------------------------------------------------

class TVirtFileSystem;

// A stream over a file of a resource folder. A stream opened through a link
// reads the shared target; its first write or clear gives the link name a
// plain file of its own (the target and its other links keep their content).
// Writing or clearing a file of a read-only folder raises EFileWriteError.
class TVirtualStream : public core::TStream {
 public:
  core::TRef<os::TFileStream> Inner;
  UString RealFileName;
  UString Folder;
  UString LinkName;  // relative to Folder; empty for a direct file
  bool OpenedForWrite = false;
  // The node whose OnBeforeWrite runs before every write or clear; nil: none.
  core::TRef<TVirtFileSystem> BeforeWrite;

  // Closes Inner; opens an existing file (read, or read and write with
  // ForWrite; others may read, write and delete it meanwhile), else creates
  // it with its folders (which counts as opened for writing). Raises the
  // file errors of os/file_stream.h.
  void OpenFile(const UString& Folder, const UString& RealFileName, bool ForWrite);

  int64_t GetPosition() override;
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;
  void LoadFromStream(core::TStream* Source) override;
  void Clear() override;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;

 protected:
  void Dispose() override;

 private:
  void PrepareWrite();
};

// --- TVirtFileSystem ---------------------------------------------------------------

// One folder of the chain. Each operation walks from this node along Next.
class TVirtFileSystem : public core::TRefObject {
 public:
  // Folder made absolute with a trailing "/"; writable; MirrorFolder "Mirror".
  explicit TVirtFileSystem(const UString& Folder);

  UString Folder;
  core::TRef<TVirtFileSystem> Next;
  UString MirrorFolder = kMirrorFolder;
  bool ReadOnly = false;

  // A relative path that stays inside the folder, or an absolute one inside it.
  bool Owns(const UString& Path) const;
  // The full path where Path lives (see the file comment of the cpp).
  UString Resolve(const UString& Path);
  bool Exists(const UString& Path, bool SearchNext);
  core::TRef<TVirtualStream> OpenInNode(const UString& Path, bool Create);
  // Nil when no node has it and none may create it.
  core::TRef<TVirtualStream> Open(const UString& Path);
  core::TRef<TVirtualStream> LinkFile(const UString& Source, const UString& LinkName);
  // Copies Source of SourceNode to "Mirror/<its relative path>" here; the
  // mirrored relative name, empty when the copy failed.
  UString MirrorCopy(const UString& Source, TVirtFileSystem* SourceNode);
  // Removes Path's link, or hands a shared file over to its first link, and
  // deletes the file; a shared file that cannot be handed over (its registry
  // held elsewhere, the copy failed) stays. A relative path is deleted in
  // the following folders too; the last answer counts.
  bool DeleteFile(const UString& Path);
  core::TRef<TVirtualStream> CreateStream(const UString& RealFileName, const UString& LinkName);
  void OnBeforeWrite(TVirtualStream* Stream);

  // Path relative to Folder, and Folder + that, canonical; false when Path
  // lies outside (a symbolic link on the way included).
  bool RelativeOf(const UString& Path, UString& Relative, UString& Full) const;

 private:
  TVirtFileSystem* FirstWritableOwner(const UString& Path);
};

// --- The front end -------------------------------------------------------------------

// "%store%\x" → "x", "%styles%\x" → "Slide Styles\x", "%effects%\x" →
// "Transitions\x" (macros without case; the separator after the macro
// dropped); any other path unchanged.
UString ExpandFolderMacros(const UString& Path);
// Builds the chain in list order; every folder but WritableIndex is
// read-only; empty entries are left out. Installs ResolveLinkedPath as the
// file accessor's hook.
void SetVirtualResourceFolders(const core::TCommaList& Folders, int32_t WritableIndex);
void ClearVirtualResourceFolders();
// The first node (from the head) whose folder differs from Folder; nil at the end.
core::TRef<TVirtFileSystem> FindResourceFolder(const UString& Folder);
core::TRef<TVirtFileSystem> GetResourceFolder(int32_t Index);
// Without a chain the path itself.
UString ResolveLinkedPath(const UString& Path);
core::TRef<TVirtualStream> OpenResourceFile(const UString& Path);
bool ResourceFileExists(const UString& Path);
bool LinkResourceFile(const UString& Source, const UString& LinkName);
bool DeleteResourceFile(const UString& Path);
// Deletes the files of a folder tree through DeleteResourceFile (a link file
// whose name file exists is skipped; one without it deletes the name, which
// dissolves the link). No symbolic link is followed.
void DeleteResourceFolderFiles(const UString& Folder);
// Copies a folder tree; a link file is replaced by a copy of its target under
// the link's name (one whose name file exists is skipped). No symbolic link
// is followed. False when something could not be copied.
bool CopyResourceFolder(const UString& Source, const UString& Target);

}  // namespace effects
