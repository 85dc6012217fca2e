#include "publish/zip/file_zipper.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/folder_listing.h"
#include "platform/kernel/file_io.h"
#include "publish/zip/zip_pack.h"

namespace publish {

namespace {

bool IsSeparator(char16_t C) { return C == u'/' || C == u'\\'; }

// The path without trailing separators and "." elements ("/" stays), so
// that a link spelt "dir//" or "dir/." is seen as the link it is, not as the
// folder it names, and the folder's own name leads the entry names.
UString WithoutTrailingSeparators(UString Path) {
  for (;;) {
    while (Path.size() > 1 && IsSeparator(Path.back())) Path.pop_back();
    if (Path.size() < 3 || Path.back() != u'.' || !IsSeparator(Path[Path.size() - 2])) return Path;
    Path.pop_back();
  }
}

// True when Path's last element is "..": the folder is named by way of
// another, and the names below it would climb out of the base ("../").
bool EndsInParentElement(const UString& Path) {
  return Path == u".." || (Path.size() > 2 && Path.compare(Path.size() - 2, 2, u"..") == 0 &&
                           IsSeparator(Path[Path.size() - 3]));
}

// The folder part of Path with its separator; empty when Path has none.
UString ParentOf(const UString& Path) {
  const size_t sep = Path.find_last_of(u"/\\");
  return sep == UString::npos ? UString() : Path.substr(0, sep + 1);
}

UString Join(const UString& Folder, const UString& Name) {
  return Folder.empty() || IsSeparator(Folder.back()) ? Folder + Name : Folder + u"/" + Name;
}

void Log(const UString& What, const UString& Path) { core::GetLog()->Add(u"Zip: " + What + u": " + Path); }

// The path with every link resolved; empty when that cannot be done (a
// dangling link, a loop).
std::string RealPathOf(const UString& Path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(os::ToNativePath(Path).c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

// The listing decodes names leniently: bytes that are no UTF-8 become
// U+FFFD, and overlong forms decode to what they spell, "/" and "." among
// them. Such a name leads to no entry, or to another one ("x/.." is the
// folder itself, "../x" one outside it), so the entry is left out unless its
// name leads back to an entry of the kind listed. Facts: that entry's own.
bool NamesTheListedEntry(const os::TFileParams& Entry, const UString& Path, platform::TFileFacts& Facts) {
  const UString& name = Entry.Name;
  if (name.empty() || name == u"." || name == u".." || name.find(u'/') != UString::npos || os::HoldsNul(name))
    return false;
  if (!platform::GetFileFacts(os::ToNativePath(Path), Facts)) return false;
  return Facts.IsLink == bool(Entry.Attributes & os::FILE_ATTRIBUTE_REPARSE_POINT) &&
         Facts.IsDirectory == Entry.IsDirectory;
}

struct TFoundFile {
  UString Path;
  size_t Root = 0;  // the given folder it was found under
  // The file the walk found there (for a link: the one it leads to).
  uint64_t Device = 0, Inode = 0;
};

// True when Real (a path without links) is one of Roots or below one.
bool InsideRoots(const std::string& Real, const std::vector<std::string>& Roots) {
  for (const std::string& root : Roots) {
    if (root == "/" || Real == root) return true;
    if (Real.size() > root.size() && Real.compare(0, root.size(), root) == 0 && Real[root.size()] == '/') return true;
  }
  return false;
}

// Where the open file Fd lies (no links in it); empty when that cannot be told.
std::string PathOfOpenFile(int Fd) {
  std::string path(8192, '\0');
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), path.data(), path.size());
  if (n <= 0 || size_t(n) >= path.size()) return std::string();
  path.resize(size_t(n));
  return path;
}

// Opens a found file for packing while it is still the file the walk found,
// or a regular file inside the zipped folders that took its name (a save
// replaced it): a file, or a folder on its path, replaced by a link since
// the walk would otherwise be read through that link, from anywhere.
core::TRef<os::TFileStream> OpenFoundFile(const TFoundFile& Found, const std::vector<std::string>& RealRoots) {
  core::TRef<os::TFileStream> file = os::OpenFileStreamRead(Found.Path);
  if (!file) return file;
  const int fd = int(file->Handle());
  struct stat st;
  if (::fstat(fd, &st) == 0 &&
      ((uint64_t(st.st_dev) == Found.Device && uint64_t(st.st_ino) == Found.Inode) ||
       (S_ISREG(st.st_mode) && InsideRoots(PathOfOpenFile(fd), RealRoots))))
    return file;
  throw EArchiveError("\"" + os::ToNativePath(Found.Path) + "\" was replaced while the zip was made");
}

// The walk of the given folders, links left as the header says.
class TFolderWalk {
 public:
  explicit TFolderWalk(std::vector<TFoundFile>& Found) : Found_(Found) {}

  // Walks the given folder Path (without trailing separators) as root Root.
  void WalkRoot(const UString& Path, size_t Root) {
    if (Path.empty()) {
      Log(u"an empty folder path names no folder", Path);  // it would list the current folder
      return;
    }
    if (EndsInParentElement(Path)) {
      Log(u"a folder named through \"..\" is not walked", Path);
      return;
    }
    if (os::IsReparsePoint(Path)) {
      Log(u"a linked folder is not followed", Path);
      return;
    }
    Walk(Path, Root);
  }

  // The real path of every root, for telling where a file link leads.
  void AddRealRoot(const UString& Path) {
    std::string real = RealPathOf(Path);
    if (!real.empty()) RealRoots_.push_back(std::move(real));
  }
  const std::vector<std::string>& RealRoots() const { return RealRoots_; }

 private:
  void Walk(const UString& Folder, size_t Root) {
    auto list = core::New<core::TList>();
    struct TFreeItems {
      core::TList* List;
      ~TFreeItems() { List->FreeItems(); }
    } freeItems{list.Get()};
    os::GetFileList(Folder, list.Get());
    for (int32_t i = 0; i < list->Count(); ++i) {
      const os::TFileParams& entry = static_cast<os::TFileInfo*>(list->GetItem(i))->Params;
      const UString path = Join(Folder, entry.Name);
      platform::TFileFacts facts;
      if (entry.Name.find(u'\\') != UString::npos) {
        Log(u"a name holding \"\\\" is left out", path);
      } else if (!NamesTheListedEntry(entry, path, facts)) {
        Log(u"a name that is not UTF-8 as stored, or that changed, is left out", path);
      } else if (facts.IsLink) {
        AddLink(path, entry, Root);
      } else if (facts.IsDirectory) {
        Walk(path, Root);
      } else if (facts.IsSpecial) {
        Log(u"a device, pipe or socket is left out", path);  // a pipe blocks, a device may never end
      } else {
        AddFound(path, os::ToNativePath(path), Root);
      }
    }
  }

  void AddLink(const UString& Path, const os::TFileParams& Entry, size_t Root) {
    if (Entry.IsDirectory) {
      Log(u"a linked folder is not followed", Path);
      return;
    }
    const std::string real = RealPathOf(Path);
    platform::TFileFacts facts;
    if (real.empty() || !platform::GetFileFacts(real, facts)) {
      Log(u"a link that leads nowhere is left out", Path);
    } else if (facts.IsDirectory || facts.IsSpecial) {
      Log(u"a link to no regular file is left out", Path);
    } else if (!InsideRoots(real, RealRoots_)) {
      Log(u"a link to a file outside the zipped folders is left out", Path);
    } else {
      Log(u"a linked file is packed with its content", Path);
      AddFound(Path, real, Root);
    }
  }

  // Path, whose file is (for a link: leads to) Native.
  void AddFound(const UString& Path, const std::string& Native, size_t Root) {
    TFoundFile found{Path, Root};
    if (platform::GetFileIdentity(Native, found.Device, found.Inode))
      Found_.push_back(std::move(found));
    else
      Log(u"a file gone while the folders were walked is left out", Path);
  }

  std::vector<TFoundFile>& Found_;
  std::vector<std::string> RealRoots_;
};

}  // namespace

TFileZipper::TFileZipper() : Files_(core::New<core::TStringList>()) { Created = true; }

void TFileZipper::Dispose() {
  Files_.Reset();
  core::TRefObject::Dispose();
}

bool TFileZipper::ZipFolders(const UString& ZipFile, core::TStringList* Folders, bool UseParent) {
  ErrorText.clear();
  Files_->Clear();
  std::vector<UString> roots;
  for (int32_t i = 0; Folders && i < Folders->GetCount(); ++i)
    roots.push_back(WithoutTrailingSeparators(Folders->GetString(i)));
  UString base;
  if (!roots.empty()) base = UseParent ? ParentOf(roots[0]) : Join(roots[0], UString());
  if (!base.empty() && !IsSeparator(base.back())) base += u'/';

  std::vector<TFoundFile> found;
  TFolderWalk walk(found);
  for (const UString& root : roots) walk.AddRealRoot(root);
  for (size_t i = 0; i < roots.size(); ++i) walk.WalkRoot(roots[i], i);
  if (found.empty()) {
    ErrorText = u"There is no file to zip";
    return false;
  }

  // Read by the packing threads while Close runs.
  std::unordered_map<UString, const TFoundFile*> byPath;
  for (const TFoundFile& file : found) byPath.emplace(file.Path, &file);
  auto pack = core::New<TZipPackEx>();
  pack->AddedOrder = true;
  pack->OpenSourceFile = [&byPath, &walk](const UString& Path) {
    const auto it = byPath.find(Path);
    if (it == byPath.end()) throw EArchiveError("\"" + os::ToNativePath(Path) + "\" was not found by the walk");
    return OpenFoundFile(*it->second, walk.RealRoots());
  };
  if (Threads > 0) pack->Threads = Threads;
  pack->OnProgress = [this](TZipPackEx*, const UString& Source, int32_t Index, int32_t Count, bool& Cancel) {
    if (OnFile) OnFile(this, Source, Index, Count, Cancel);
  };
  if (!pack->Open(ZipFile)) {
    ErrorText = pack->ErrorText;
    return false;
  }
  for (const TFoundFile& file : found) {
    // A folder outside the base leads its own names.
    const UString& from = file.Path.compare(0, base.size(), base) == 0 ? base : ParentOf(roots[file.Root]);
    const UString relative = file.Path.substr(from.size());
    UString archiveFolder = ParentOf(relative);
    if (!archiveFolder.empty()) archiveFolder.pop_back();
    if (pack->AddFile(file.Path, archiveFolder)) {
      Files_->Add(file.Path);
    } else {
      Log(u"a second file of the same entry name is left out", file.Path);  // a folder given twice
    }
  }
  if (!pack->Close()) {
    ErrorText = pack->ErrorText;
    return false;
  }
  return true;
}

}  // namespace publish
