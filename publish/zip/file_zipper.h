// TFileZipper: whole folders packed into one new zip file, each file named
// relative to a common base, for the outputs that deliver a show as a zip.
//
// The zip is written by TZipPackEx: under a temporary name beside the
// target, renamed over it once complete, so a failure or a cancel leaves no
// zip (and an old file of that name as it was). Entry names use "/"; entry
// times are the files' modification times.
//
// Links are not walked: a link to a folder (a given folder included, however
// spelt: "dir//" and "dir/." are the link too) is left out, and so is a
// given folder whose last element is "..", and a link to a file
// outside the given folders, a dangling link or one to a device or pipe; a
// link to a file inside them is packed with that file's content. Each is
// logged. A name holding "\" cannot be reached by the file layer here and is
// left out (logged) too, and so is a device, pipe or socket in the tree, and
// a name not stored as UTF-8 (its decoded form names no entry, or another).
// A file found by the walk is read only while it is still that file, or a
// regular file inside the given folders that took its name (a save): one
// replaced since by a link leading out (itself or a folder on its path)
// fails the zip.
//
// One thread at a time; OnFile is called on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"

namespace publish {

using core::UString;

class TFileZipper : public core::TRefObject {
 public:
  // Called as the file FileName (the Index-th of Count, from 0) is about to
  // be packed; setting Cancel stops the zip (ZipFolders answers false).
  using TFileEvent =
      std::function<void(TFileZipper* Sender, const UString& FileName, int32_t Index, int32_t Count, bool& Cancel)>;

  TFileZipper();

  TFileEvent OnFile;
  // Why the last ZipFolders answered false.
  UString ErrorText;
  // Set by the constructor; nothing reads it.
  bool Created = false;
  // Files deflated at once, each on a worker thread (TZipPackEx::Threads);
  // 0: the packer's default. The zip's bytes are the same for every count.
  int32_t Threads = 0;

  // Packs every file below Folders (paths; "/" or "\" separators) into a new
  // zip file ZipFile. The base of the entry names is the parent of the first
  // folder with UseParent (so that folder's name leads every entry), else
  // the first folder itself; a later folder outside that base is named from
  // its own parent. Files come in the order the file system lists them, a
  // folder's files where the folder is met. True when the zip was written;
  // false with ErrorText when no file was found (no zip is made), when
  // writing failed or OnFile cancelled. A folder that cannot be listed raises
  // the listing's folder error (os::EFolderError) before anything is written.
  bool ZipFolders(const UString& ZipFile, core::TStringList* Folders, bool UseParent);

  // The full paths packed by the last ZipFolders, in their order.
  core::TStringList* Files() const { return Files_.Get(); }

 protected:
  void Dispose() override;

 private:
  core::TRef<core::TStringList> Files_;
};

}  // namespace publish
