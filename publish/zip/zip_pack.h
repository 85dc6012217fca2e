// Whole files and folders into a new zip file, and a zip file into a folder.
//
// TZipPackEx writes its zip beside the target under a temporary name and
// renames it over the target once complete, so a failed or cancelled pack
// leaves no zip (and an old one at that name untouched). A symbolic link at
// the target is saved through: the link stays, the file it names gets the zip.
//
// TFileUnzipper refuses, before it writes anything, an archive with an entry
// that could land outside the destination (".." elements, absolute and drive
// forms, backslashes, NUL in a name), a symbolic-link entry, two file
// entries of one name, entries whose data overlap, or more declared data
// than its size limit or the destination's free space. Each entry is written
// into a new file beside its name and renamed over the name only once its
// size and CRC hold, so a refused or failed entry leaves nothing under its
// name (what was there stays as it was) and no temporary. It never follows a
// symbolic link inside the destination: a link on an entry's folder path
// refuses the entry, a file in a file's place (a symbolic link, a file with
// other hard links) is replaced by the new file, the link's target untouched.
// Both are for one thread at a time; TZipPackEx packs its files on worker
// threads of its own (Threads), giving the same zip bytes for every count.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/hash_list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "publish/zip/zip_archive.h"

namespace publish {

class TZipPackEx : public core::TRefObject {
 public:
  // Called before each file is packed; setting Cancel stops the pack (Close answers false).
  using TProgress = std::function<void(TZipPackEx* Sender, const UString& SourceFile, int32_t FilesDone,
                                       int32_t FileCount, bool& Cancel)>;
  // Asked for each file a folder walk meets; setting Skip leaves it out.
  using TFilter = void (*)(TZipPackEx* Sender, const UString& Folder, const os::TFindData& Info, bool& Skip);

  TZipPackEx();

  // 1: Open while a zip is open, or AddFile while none is; 2: the archive
  // path is taken; 3: the zip could not be made or written (ErrorText says why).
  int32_t ErrorCode = 0;
  UString ErrorText;
  TProgress OnProgress;
  TFilter OnFilter = nullptr;
  int32_t FilesDone = 0;
  int32_t FileCount = 0;
  bool Utf8Names = true;
  // Close packs the files in the order they were added (else in the order of
  // the hash list that records them).
  bool AddedOrder = false;
  // Files deflated at once by Close, each on a worker thread (1: one after
  // the other on the calling thread). OnProgress is still called on the
  // calling thread, in the files' order, as each file's writing begins.
  int32_t Threads = DefaultThreads();
  static int32_t DefaultThreads();
  // Opens a recorded file for packing in place of opening it by its path;
  // null packs it empty, an exception fails the pack. Called on the packing
  // threads, several at once.
  std::function<core::TRef<os::TFileStream>(const UString& SourceFile)> OpenSourceFile;

  // Starts a new zip for FileName (written on Close).
  bool Open(const UString& FileName);
  // Records SourceFile under ArchiveFolder (empty: at the top). Nothing is read yet.
  bool AddFile(const UString& SourceFile, const UString& ArchiveFolder);
  // Every file of Folder and its subfolders; without KeepNames all of them go
  // into ArchiveFolder itself. True when every file was added (also for a
  // folder that does not exist). Links to folders are not walked into.
  bool AddFolder(const UString& Folder, const UString& ArchiveFolder, bool KeepNames);
  // Packs the recorded files (deflated) and puts the zip in place. False
  // when no zip was open, or with ErrorText when packing failed or was
  // cancelled: then no zip is left behind. Frees what was open in every case.
  bool Close();

 protected:
  void Dispose() override;

 private:
  void Release();
  // Calls OnProgress for the file Source about to be packed and counts it; a
  // cancel there aborts the pack.
  void ReportFile(TArchiveCallBack* Callback, const UString& Source);

  std::unique_ptr<os::TFileSave> Save_;  // the zip's new file until it is in place
  core::TRef<TZipArchive> Archive_;
  core::TRef<core::THashList> Files_;
  std::vector<core::TKeyItem*> Order_;  // Files_'s items as they were added (borrowed)
};

class TFileUnzipper : public core::TRefObject {
 public:
  static constexpr int64_t DefaultSizeLimit = int64_t(4) << 30;

  // The destination with a trailing separator (set by Unzip).
  UString Folder;
  // The most data an archive may declare in all.
  int64_t SizeLimit = DefaultSizeLimit;

  // Extracts every entry of ZipFile into DestFolder (made when missing),
  // with its times. Errors raise: the refusals above and a damaged archive
  // as EArchiveError, an unsupported method, file errors; a CRC mismatch, a
  // bad local header or data that ends before its size raises EArchiveError
  // naming the entry ("/" separators), after the entries before it. Entries
  // written before a failure stay.
  void Unzip(const UString& ZipFile, const UString& DestFolder);
};

}  // namespace publish
