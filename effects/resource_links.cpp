// Resource links and the chain of resource folders (see resource_links.h).
//
// Resolution of a relative resource path: the chain is asked front to back;
// a file or link file of an earlier folder wins; a read-only folder defers a
// missing name to the folders after it; a writable folder claims a name that
// no later folder has, so a new file is made in the writable folder.
#include "effects/resource_links.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "effects/effect_names.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/file_copier.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "platform/kernel/file_io.h"
#include "scene/library_macros.h"

namespace effects {
namespace {

// A link or registry file larger than this is no link file: reading one
// costs bounded memory whatever a package holds.
constexpr int64_t kMaxLinkFileSize = 1 << 20;
// Folder walks go no deeper than this.
constexpr int32_t kMaxTreeDepth = 64;

bool IsSeparator(char16_t C) { return C == u'/' || C == u'\\'; }

// "/x" or a foreign absolute form ("C:\x", "\\server\x").
bool IsAbsolutePath(const UString& Path) {
  if (!Path.empty() && IsSeparator(Path[0])) return true;
  return Path.size() >= 2 && Path[1] == u':';
}

UString WithSlash(const UString& Folder) {
  UString result = Folder;
  for (char16_t& c : result)
    if (c == u'\\') c = u'/';
  if (result.empty() || result.back() != u'/') result += u'/';
  return result;
}

bool StartsWith(const UString& Text, const UString& Prefix) {
  return Text.size() >= Prefix.size() && Text.compare(0, Prefix.size(), Prefix) == 0;
}

// Path with both separators, "" and "." elements dropped and ".." taken
// back. False when a ".." would climb above the start of a relative path or
// above the root. An absolute path keeps its leading "/"; foreign absolute
// forms are left to fail the prefix tests of their callers.
bool Canonical(const UString& Path, UString& Result) {
  const bool absolute = !Path.empty() && IsSeparator(Path[0]);
  std::vector<UString> parts;
  size_t start = 0;
  while (start <= Path.size()) {
    size_t end = start;
    while (end < Path.size() && !IsSeparator(Path[end])) ++end;
    const UString part = Path.substr(start, end - start);
    if (part == u"..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  Result = absolute ? u"/" : u"";
  for (size_t i = 0; i < parts.size(); ++i) Result += (i ? u"/" : u"") + parts[i];
  return true;
}

std::string Native(const UString& Path) { return os::ToNativePath(Path); }

// The real path of a folder with a trailing "/"; empty when it does not exist.
std::string RealFolder(const UString& Folder) {
  char buffer[PATH_MAX];
  if (!::realpath(Native(Folder).c_str(), buffer)) return {};
  std::string result = buffer;
  if (result.back() != '/') result += '/';
  return result;
}

// Whether Full (canonical, lexically inside Base) stays inside Base when
// the symbolic links on its way are followed: every element that is a link
// must lead (through realpath) into Base's real folder. A dangling link
// counts as outside.
bool LinksStayInside(const UString& Base, const UString& Full) {
  const std::string real = RealFolder(Base);
  if (real.empty()) return true;  // nothing exists there: no link either
  const std::string native = Native(Full);
  size_t pos = Native(Base).size();
  while (pos <= native.size()) {
    size_t end = native.find('/', pos);
    if (end == std::string::npos) end = native.size();
    const std::string prefix = native.substr(0, end);
    struct stat st;
    if (::lstat(prefix.c_str(), &st) != 0) return true;  // the rest does not exist
    if (S_ISLNK(st.st_mode)) {
      char buffer[PATH_MAX];
      if (!::realpath(prefix.c_str(), buffer)) return false;
      std::string target = buffer;
      if (target.back() != '/') target += '/';
      if (target.compare(0, real.size(), real) != 0) return false;
    }
    pos = end + 1;
  }
  return true;
}

// Path (absolute, or relative to Base) made canonical inside Base; false
// when it lies outside, lexically or through a link.
bool InsideBase(const UString& Base, const UString& Path, bool AllowAbsolute, UString& Full) {
  if (Base.empty() || os::HoldsNul(Path)) return false;
  UString canonical;
  if (IsAbsolutePath(Path)) {
    if (!AllowAbsolute || !Canonical(Path, canonical)) return false;
  } else {
    UString relative;
    if (!Canonical(Path, relative) || relative.empty()) return false;
    canonical = Base + relative;
  }
  if (!StartsWith(canonical, Base) || canonical.size() == Base.size()) return false;
  if (!LinksStayInside(Base, canonical)) return false;
  Full = canonical;
  return true;
}

bool PlainFileExists(const UString& Path) { return os::FileExists(Path); }

// The bytes of a small file; false when missing, unreadable or too large.
bool ReadSmallFile(const UString& Path, core::TByteString& Bytes) {
  const int fd = platform::OpenFile(Native(Path), platform::faRead, platform::TFileCreation::OpenExisting,
                                    platform::TFileLock::None);
  if (fd < 0) return false;
  const int64_t size = platform::FileSizeOf(fd);
  bool ok = size >= 0 && size <= kMaxLinkFileSize;
  std::string data;
  if (ok) {
    data.resize(size_t(size));
    ok = platform::ReadFull(fd, data.data(), data.size()) == size;
  }
  platform::CloseFile(fd);
  if (ok) Bytes = core::TByteString::FromString(data);
  return ok;
}

core::TRef<ini::TIniFile> LoadSmallIni(const UString& Path) {
  core::TByteString bytes;
  if (!ReadSmallFile(Path, bytes)) return nullptr;
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  if (!doc->LoadFromBytes(bytes)) return nullptr;
  return doc;
}

UString ReadItem1(const UString& LinkFile) {
  const core::TRef<ini::TIniFile> doc = LoadSmallIni(LinkFile);
  return doc ? ini::GetValue(doc->FindValue(u"item1")) : UString();
}

// The numbered "item" values of a registry, in order, stopping at the first
// missing number and after one more than kMaxLinks.
std::vector<UString> ReadRegistryItems(const core::TByteString& Bytes) {
  std::vector<UString> items;
  const core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  if (!doc->LoadFromBytes(Bytes)) return items;
  for (int64_t n = 1; n <= int64_t(kMaxLinks) + 1; ++n) {
    const ini::TIniItem* item = doc->FindValue(u"item" + DecimalText(n));
    if (!item) break;
    items.push_back(item->GetValue());
  }
  return items;
}

core::TByteString ItemsText(const std::vector<UString>& Items) {
  const core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  for (size_t i = 0; i < Items.size(); ++i)
    doc->GetOrAddValue(u"item" + DecimalText(int64_t(i) + 1))->SetValue(Items[i]);
  return doc->SaveToBytes(true);
}

// Writes Bytes over Path through a temporary file beside it; a symbolic link
// at Path is saved through only to a file inside Base. Answers the new
// file's descriptor, still under the exclusive lock the temporary had, when
// Keep (else closes it): 0 or more on success, -1 on failure.
int SaveInside(const UString& Base, const UString& Path, const core::TByteString& Bytes, bool Keep) {
  const std::string target = platform::ResolveSaveTarget(Native(Path));
  if (target.empty()) return -1;
  UString checked;
  if (!InsideBase(Base, os::FromNativePath(target), true, checked)) return -1;
  if (!os::ForceDirectories(os::FromNativePath(target.substr(0, target.rfind('/'))))) return -1;
  platform::RemoveStaleTemporaries(target);
  std::string temp;
  const int fd = platform::CreateTemporaryBeside(target, temp);
  if (fd < 0) return -1;
  const bool ok = platform::WriteFull(fd, Bytes.Data(), size_t(Bytes.Length())) == Bytes.Length() &&
                  platform::SyncFile(fd) && platform::RenamePath(temp, target, true);
  if (!ok) {
    platform::CloseFile(fd);
    platform::UnlinkName(temp);
    return -1;
  }
  platform::SyncFolder(target.substr(0, target.rfind('/') + 1));
  if (Keep) return fd;
  platform::CloseFile(fd);
  return 0;
}

// The registry opened under an exclusive lock, checked to be the file the
// name still names (a save renames a new file over it); -1 with errno.
int LockRegistry(const UString& Path, bool ReadOnly) {
  const std::string native = Native(Path);
  const uint32_t access = ReadOnly ? platform::faRead : platform::faRead | platform::faWrite;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = platform::OpenFile(native, access, platform::TFileCreation::OpenExisting,
                                platform::TFileLock::Exclusive);
    if (fd < 0 && errno == ENOENT && !ReadOnly)
      fd = platform::OpenFile(native, access, platform::TFileCreation::CreateNew,
                              platform::TFileLock::Exclusive);
    if (fd < 0) {
      if (errno == EEXIST || errno == ENOENT) continue;
      return -1;
    }
    if (platform::IsFileOf(fd, native)) return fd;
    platform::CloseFile(fd);
  }
  errno = EWOULDBLOCK;
  return -1;
}

// Whether a relative name comes back unchanged from a link or registry
// file: the INI reader ends a value at a line break and trims control
// characters and spaces at both of its ends.
bool StorableName(const UString& Relative) {
  if (Relative.empty() || Relative.front() == u' ' || Relative.back() == u' ') return false;
  for (const char16_t c : Relative)
    if (c < 0x20) return false;
  return true;
}

bool RemoveName(const UString& Path) { return platform::UnlinkName(Native(Path)) || errno == ENOENT; }

}  // namespace

// --- TFileLinker -------------------------------------------------------------------

TFileLinker::TFileLinker(const UString& BaseFolder, const UString& FileName, bool ReadOnly)
    : Links_(core::New<core::TStringList>()), ReadOnly_(ReadOnly) {
  UString base;
  Canonical(WithSlash(BaseFolder), base);
  BaseFolder_ = WithSlash(base);
  UString lexical;
  const bool absolute = IsAbsolutePath(FileName);
  const bool canonical = Canonical(absolute ? FileName : BaseFolder_ + FileName, lexical);
  XYL_ASSERT(canonical && StartsWith(lexical, BaseFolder_) && lexical.size() > BaseFolder_.size(),
             "TFileLinker.Create: AFileName Error");
  FileName_ = lexical;
  Refused_ = !LinksStayInside(BaseFolder_, FileName_);
  if (!Refused_ && PlainFileExists(FileName_)) TargetFileName_ = FileName_;
  Load();
}

void TFileLinker::Dispose() {
  if (RegistryStream_ && Links_->GetCount() == 0 && !ReadOnly_) RemoveName(TargetFileName_ + kLinkExtension);
  CloseRegistry();
  Links_.Reset();
  core::TRefObject::Dispose();
}

void TFileLinker::CloseRegistry() {
  if (RegistryStream_) RegistryStream_->Close();
  RegistryStream_.Reset();
}

UString TFileLinker::FollowLink(const UString& BaseFolder, const UString& Name, int32_t& Missing) {
  const UString base = WithSlash(BaseFolder);
  std::set<UString> seen;
  UString current = Name;
  for (int32_t depth = 0;; ++depth) {
    if (PlainFileExists(current)) return current;
    ++Missing;
    if (!seen.insert(current).second || depth >= kMaxLinkDepth) return Name;
    const UString linkFile = current + kLinkExtension;
    UString checked;
    if (!InsideBase(base, linkFile, true, checked) || !PlainFileExists(linkFile)) return current;
    const UString value = ReadItem1(linkFile);
    UString next;
    if (value.empty() || !InsideBase(base, value, false, next)) return current;
    current = next;
  }
}

bool TFileLinker::Load() {
  CloseRegistry();
  Loaded_ = false;
  if (Refused_) return false;
  if (TargetFileName_.empty()) {
    int32_t missing = 0;
    TargetFileName_ = FollowLink(BaseFolder_, FileName_, missing);
    // The first load of a chain lists the name directly with the final target.
    if (missing > 1 && PlainFileExists(TargetFileName_)) {
      const UString relative = FileName_.substr(BaseFolder_.size());
      if (Links_->IndexOf(relative) < 0) Links_->Add(relative);
    }
  }
  const UString registry = TargetFileName_ + kLinkExtension;
  UString checked;
  if (!InsideBase(BaseFolder_, registry, true, checked)) return false;
  // Without a registry there is nothing to hold unless the target exists
  // (and may get one): a name that leads nowhere makes no files.
  if (!PlainFileExists(registry) && (ReadOnly_ || !PlainFileExists(TargetFileName_))) {
    Loaded_ = true;
    return true;
  }
  const int fd = LockRegistry(registry, ReadOnly_);
  if (fd < 0) return false;
  RegistryStream_ = core::New<os::TFileStream>();
  RegistryStream_->Adopt(os::THandle(fd), registry, os::GENERIC_READ | (ReadOnly_ ? 0 : os::GENERIC_WRITE),
                         0);
  const int64_t size = platform::FileSizeOf(fd);
  if (size != 0) {
    // A registry that is too large or cannot be read is not taken for an
    // empty one: its file would be handed over to nobody and deleted.
    std::string data;
    bool ok = size > 0 && size <= kMaxLinkFileSize;
    if (ok) {
      data.resize(size_t(size));
      ok = platform::ReadFull(fd, data.data(), data.size()) == size;
    }
    const std::vector<UString> items =
        ok ? ReadRegistryItems(core::TByteString::FromString(data)) : std::vector<UString>{};
    // More names than one file may have: no registry this linker writes.
    if (!ok || items.size() > size_t(kMaxLinks)) {
      CloseRegistry();
      return false;
    }
    for (const UString& item : items) {
      UString relative;
      if (LinkNameOf(item, relative) && Links_->IndexOf(relative) < 0) Links_->Add(relative);
    }
  }
  Loaded_ = true;
  return true;
}

bool TFileLinker::EnsureLoaded() { return Loaded_ || Load(); }

bool TFileLinker::LinkNameOf(const UString& Name, UString& Relative) const {
  UString full;
  if (!InsideBase(BaseFolder_, Name, false, full) || full == TargetFileName_) return false;
  Relative = full.substr(BaseFolder_.size());
  return StorableName(Relative);
}

UString TFileLinker::GetLink(int32_t Index) const {
  return Index >= 0 && Index < Links_->GetCount() ? Links_->GetString(Index) : UString();
}

UString TFileLinker::GetTargetFileName() const {
  return TargetFileName_.empty() ? FileName_ : TargetFileName_;
}

bool TFileLinker::SaveRegistry() {
  std::vector<UString> items;
  for (int32_t i = 0; i < Links_->GetCount(); ++i) items.push_back(Links_->GetString(i));
  const int fd = SaveInside(BaseFolder_, TargetFileName_ + kLinkExtension, ItemsText(items), true);
  if (fd < 0) return false;
  // The new file is locked already: the registry stays held across the save.
  CloseRegistry();
  RegistryStream_ = core::New<os::TFileStream>();
  RegistryStream_->Adopt(os::THandle(fd), TargetFileName_ + kLinkExtension, os::GENERIC_WRITE, 0);
  return true;
}

bool TFileLinker::Save() {
  if (ReadOnly_) return true;
  if (Links_->GetCount() == 0) {
    CloseRegistry();
    return RemoveName(TargetFileName_ + kLinkExtension);
  }
  if (!SaveRegistry()) return false;
  // Every link file names the target (relative, with "/").
  const core::TByteString text = ItemsText({TargetFileName_.substr(BaseFolder_.size())});
  bool ok = true;
  for (int32_t i = 0; i < Links_->GetCount(); ++i) {
    const UString linkFile = BaseFolder_ + Links_->GetString(i) + kLinkExtension;
    // A link file naming the target already is left as it is: a save costs
    // one write per changed link, not one per link.
    core::TByteString old;
    if (ReadSmallFile(linkFile, old) && old.View() == text.View()) continue;
    ok = SaveInside(BaseFolder_, linkFile, text, false) >= 0 && ok;
  }
  return ok;
}

bool TFileLinker::AddLink(const UString& Name) {
  if (!EnsureLoaded()) return false;
  XYL_ASSERT(!IsAbsolutePath(Name), "TFileLinker.AddLink: AFilName is absolute");
  UString relative;
  // Every link file names the target: its name must be storable too.
  if (Links_->GetCount() >= kMaxLinks || !StorableName(GetTargetFileName().substr(BaseFolder_.size())) ||
      !LinkNameOf(Name, relative) || Links_->IndexOf(relative) >= 0)
    return false;
  Links_->Add(relative);
  return Save();
}

bool TFileLinker::RemoveLink(const UString& Name) {
  if (!EnsureLoaded()) return false;
  XYL_ASSERT(!IsAbsolutePath(Name), "TFileLinker.RemoveLink: AFileName is Absolute");
  UString full;
  if (!InsideBase(BaseFolder_, Name, false, full)) return false;
  if (full == TargetFileName_) return HandOverTarget();
  return RemoveLinkAt(Links_->IndexOf(full.substr(BaseFolder_.size())));
}

void TFileLinker::DeleteWithEmptyParents(const UString& Path) {
  if (!RemoveName(Path)) return;
  UString folder = Path.substr(0, Path.rfind(u'/'));
  while (folder.size() + 1 > BaseFolder_.size() && StartsWith(folder + u"/", BaseFolder_) &&
         folder + u"/" != BaseFolder_) {
    if (!platform::RemoveFolder(Native(folder))) break;
    folder = folder.substr(0, folder.rfind(u'/'));
  }
}

bool TFileLinker::RemoveLinkAt(int32_t Index) {
  if (!EnsureLoaded() || Index < 0 || Index >= Links_->GetCount()) return false;
  const UString linkFile = BaseFolder_ + Links_->GetString(Index) + kLinkExtension;
  UString checked;
  if (PlainFileExists(linkFile) && InsideBase(BaseFolder_, linkFile, true, checked))
    DeleteWithEmptyParents(linkFile);
  Links_->Delete(Index);
  if (Links_->GetCount() > 0) return Save();
  CloseRegistry();
  if (!ReadOnly_) RemoveName(TargetFileName_ + kLinkExtension);
  // Only a copy the links made for themselves (under "Mirror") goes with its
  // last link. Any other target is some style's or transition's own file,
  // also one that a hand-over made of a link name: it stays.
  const UString relative = TargetFileName_.substr(BaseFolder_.size());
  const UString mirror = UString(kMirrorFolder) + u"/";
  if (core::SameText(std::u16string_view(relative).substr(0, mirror.size()), mirror)) HandOverTarget();
  return true;
}

bool TFileLinker::HandOverTarget() {
  if (!EnsureLoaded() || ReadOnly_) return false;
  CloseRegistry();
  const UString oldTarget = TargetFileName_;
  // A link name that holds a file of its own (an edited copy, what a failed
  // delete left behind) resolves to that file: it takes nothing over, and
  // its file is never copied over.
  for (int32_t i = Links_->GetCount() - 1; i >= 0; --i)
    if (PlainFileExists(BaseFolder_ + Links_->GetString(i))) Links_->Delete(i);
  if (Links_->GetCount() == 0) {
    DeleteWithEmptyParents(oldTarget + kLinkExtension);
    DeleteWithEmptyParents(oldTarget);
    return true;
  }
  const UString heir = BaseFolder_ + Links_->GetString(0);
  if (os::CopyOneFile(oldTarget, heir, true, true, true) != 0) return false;
  Links_->Delete(0);
  TargetFileName_ = heir;
  Save();
  DeleteWithEmptyParents(oldTarget);
  DeleteWithEmptyParents(oldTarget + kLinkExtension);
  return false;
}

// --- TVirtualStream ------------------------------------------------------------------

void TVirtualStream::Dispose() {
  if (Inner) Inner->Close();
  Inner.Reset();
  BeforeWrite.Reset();
  core::TStream::Dispose();
}

void TVirtualStream::OpenFile(const UString& AFolder, const UString& ARealFileName, bool ForWrite) {
  if (Inner) Inner->Close();
  Inner.Reset();
  Folder = AFolder;
  RealFileName = ARealFileName;
  const std::string native = Native(RealFileName);
  // Nobody is locked out: a link's target may be handed over (deleted) while
  // this stream still reads it.
  const bool exists = PlainFileExists(RealFileName);
  if (!exists) os::ForceDirectories(RealFileName.substr(0, RealFileName.rfind(u'/')));
  const bool write = ForWrite || !exists;
  const int fd = platform::OpenFile(
      native, write ? platform::faRead | platform::faWrite : platform::faRead,
      exists ? platform::TFileCreation::OpenExisting : platform::TFileCreation::CreateAlways,
      platform::TFileLock::None);
  if (fd < 0) throw os::EFileOpenError(native, int32_t(errno));
  Inner = core::New<os::TFileStream>();
  Inner->Adopt(os::THandle(fd), RealFileName, write ? os::GENERIC_READ | os::GENERIC_WRITE : os::GENERIC_READ,
               os::FILE_SHARE_READ | os::FILE_SHARE_WRITE | os::FILE_SHARE_DELETE);
  OpenedForWrite = write;
}

int64_t TVirtualStream::GetPosition() { return Inner ? Inner->GetPosition() : 0; }
void TVirtualStream::SetPosition(int64_t Position) {
  if (Inner) Inner->SetPosition(Position);
}
int64_t TVirtualStream::GetSize() { return Inner ? Inner->GetSize() : 0; }
void TVirtualStream::SetSize(int64_t NewSize) {
  if (Inner) Inner->SetSize(NewSize);
}
int32_t TVirtualStream::Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) {
  return Inner ? Inner->Read(Buffer, Offset, Count) : 0;
}

void TVirtualStream::LoadFromStream(core::TStream* Source) {
  Clear();
  if (!Inner || !Source) return;
  auto* virtualSource = dynamic_cast<TVirtualStream*>(Source);
  core::TStream* from = virtualSource ? virtualSource->Inner.Get() : Source;
  if (from) Inner->LoadFromStream(from);
}

void TVirtualStream::PrepareWrite() {
  // A file of a read-only folder (the installed library) is never changed.
  if (BeforeWrite && BeforeWrite->ReadOnly && Inner && !OpenedForWrite)
    throw os::EFileWriteError(Native(RealFileName), int32_t(EACCES));
  if (BeforeWrite) BeforeWrite->OnBeforeWrite(this);
  if (Inner && !OpenedForWrite) {
    const int64_t position = Inner->GetPosition();
    OpenFile(Folder, RealFileName, true);
    Inner->SetPosition(position);
  }
}

void TVirtualStream::Clear() {
  PrepareWrite();
  if (Inner) Inner->Clear();
}

int32_t TVirtualStream::Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  PrepareWrite();
  return Inner ? Inner->Write(Buffer, Offset, Count) : 0;
}

// --- TVirtFileSystem ---------------------------------------------------------------

TVirtFileSystem::TVirtFileSystem(const UString& AFolder) {
  UString folder = AFolder;
  if (!IsAbsolutePath(folder)) folder = os::GetCurrentDir(true) + folder;
  UString canonical;
  if (!Canonical(folder, canonical)) canonical = folder;
  Folder = WithSlash(canonical);
}

bool TVirtFileSystem::RelativeOf(const UString& Path, UString& Relative, UString& Full) const {
  if (!InsideBase(Folder, Path, true, Full)) return false;
  Relative = Full.substr(Folder.size());
  return true;
}

bool TVirtFileSystem::Owns(const UString& Path) const {
  UString relative, full;
  return RelativeOf(Path, relative, full);
}

UString TVirtFileSystem::Resolve(const UString& Path) {
  UString relative, full;
  if (!RelativeOf(Path, relative, full)) return Next ? Next->Resolve(Path) : Path;
  if (PlainFileExists(full)) return full;
  if (PlainFileExists(full + kLinkExtension)) {
    // Only the link files are read: resolving takes no registry lock, so the
    // hook may run on any thread beside an editing linker.
    int32_t missing = 0;
    return TFileLinker::FollowLink(Folder, full, missing);
  }
  if (IsAbsolutePath(Path)) return Path;
  if (Next && (ReadOnly || Next->Exists(Path, true))) return Next->Resolve(Path);
  return full;
}

bool TVirtFileSystem::Exists(const UString& Path, bool SearchNext) {
  UString relative, full;
  if (!RelativeOf(Path, relative, full)) return SearchNext && Next && Next->Exists(Path, SearchNext);
  if (PlainFileExists(full)) return true;
  if (PlainFileExists(full + kLinkExtension)) {
    int32_t missing = 0;
    const UString target = TFileLinker::FollowLink(Folder, full, missing);
    if (PlainFileExists(target)) return true;
    core::TByteString bytes;
    UString checked;
    for (const UString& item :
         ReadSmallFile(target + kLinkExtension, bytes) ? ReadRegistryItems(bytes) : std::vector<UString>{})
      if (InsideBase(Folder, item, false, checked) && checked != target) return true;
  }
  return SearchNext && !IsAbsolutePath(Path) && Next && Next->Exists(Path, SearchNext);
}

core::TRef<TVirtualStream> TVirtFileSystem::CreateStream(const UString& RealFileName,
                                                         const UString& LinkName) {
  core::TRef<TVirtualStream> stream = core::New<TVirtualStream>();
  stream->LinkName = LinkName;
  stream->BeforeWrite = core::TRef<TVirtFileSystem>(this);
  stream->OpenFile(Folder, RealFileName, false);
  return stream;
}

core::TRef<TVirtualStream> TVirtFileSystem::OpenInNode(const UString& Path, bool Create) {
  UString relative, full;
  if (!RelativeOf(Path, relative, full)) return nullptr;
  if (PlainFileExists(full)) return CreateStream(full, u"");
  if (PlainFileExists(full + kLinkExtension)) {
    int32_t missing = 0;
    const UString target = TFileLinker::FollowLink(Folder, full, missing);
    if (PlainFileExists(target)) return CreateStream(target, relative);
  }
  if (Create) return CreateStream(full, u"");
  return nullptr;
}

core::TRef<TVirtualStream> TVirtFileSystem::Open(const UString& Path) {
  if (!Owns(Path)) return Next ? Next->Open(Path) : nullptr;
  if (IsAbsolutePath(Path)) return OpenInNode(Path, !ReadOnly);
  if (core::TRef<TVirtualStream> stream = OpenInNode(Path, false)) return stream;
  if (Next) {
    if (core::TRef<TVirtualStream> stream = Next->Open(Path)) return stream;
  }
  return ReadOnly ? nullptr : OpenInNode(Path, true);
}

TVirtFileSystem* TVirtFileSystem::FirstWritableOwner(const UString& Path) {
  for (TVirtFileSystem* node = this; node; node = node->Next.Get())
    if (!node->ReadOnly && node->Owns(Path)) return node;
  return nullptr;
}

UString TVirtFileSystem::MirrorCopy(const UString& Source, TVirtFileSystem* SourceNode) {
  UString relative, full;
  if (!SourceNode || !SourceNode->RelativeOf(Source, relative, full)) return {};
  const UString mirrored = MirrorFolder + u"/" + relative;
  UString mirrorFull;
  if (!RelativeOf(mirrored, relative, mirrorFull)) return {};
  // The read-only file was mirrored before: later links share that copy.
  if (PlainFileExists(mirrorFull)) return relative;
  if (!os::ForceDirectories(mirrorFull.substr(0, mirrorFull.rfind(u'/')))) return {};
  if (os::CopyOneFile(full, mirrorFull, true, true, true) != 0) return {};
  return relative;
}

core::TRef<TVirtualStream> TVirtFileSystem::LinkFile(const UString& Source, const UString& LinkName) {
  TVirtFileSystem* writable = FirstWritableOwner(LinkName);
  if (!writable) return nullptr;
  UString linkRelative, linkFull;
  writable->RelativeOf(LinkName, linkRelative, linkFull);
  UString sourceRelative;
  for (TVirtFileSystem* node = writable; node && sourceRelative.empty(); node = node->Next.Get()) {
    UString relative, full;
    if (!node->RelativeOf(Source, relative, full) || !node->Exists(Source, false)) continue;
    sourceRelative = node == writable ? relative : writable->MirrorCopy(Source, node);
    if (sourceRelative.empty()) return nullptr;
  }
  if (!sourceRelative.empty()) {
    // A name linked to itself would delete its own content below.
    if (sourceRelative == linkRelative) return nullptr;
    writable->DeleteFile(linkRelative);
    const core::TRef<TFileLinker> linker =
        core::New<TFileLinker>(writable->Folder, sourceRelative, writable->ReadOnly);
    if (!linker->AddLink(linkRelative)) return nullptr;
    return writable->Open(linkRelative);
  }
  if (!PlainFileExists(Source)) return nullptr;
  if (!os::ForceDirectories(linkFull.substr(0, linkFull.rfind(u'/')))) return nullptr;
  if (os::CopyOneFile(Source, linkFull, true, true, true) != 0) return nullptr;
  return writable->Open(linkRelative);
}

bool TVirtFileSystem::DeleteFile(const UString& Path) {
  UString relative, full;
  if (ReadOnly || !RelativeOf(Path, relative, full)) return Next ? Next->DeleteFile(Path) : false;
  bool result = false;
  bool keep = false;
  {
    const core::TRef<TFileLinker> linker = core::New<TFileLinker>(Folder, relative, false);
    if (!linker->Loaded()) {
      // A registry that is held elsewhere (or cannot be read) may list links
      // that share the file: it stays.
      keep = PlainFileExists(full + kLinkExtension);
    } else if (linker->LinkCount() > 0) {
      result = linker->RemoveLink(relative);
      // A shared file whose hand-over failed still serves its links.
      keep = linker->LinkCount() > 0 && linker->GetTargetFileName() == full;
    }
  }
  if (!keep && PlainFileExists(full)) os::DeleteFileForced(full);
  if (IsAbsolutePath(Path) || !Next) return result;
  return Next->DeleteFile(Path);
}

void TVirtFileSystem::OnBeforeWrite(TVirtualStream* Stream) {
  if (!Stream || ReadOnly || !Stream->Inner) return;
  UString relative, full;
  if (!RelativeOf(Stream->RealFileName, relative, full)) return;
  if (!Stream->LinkName.empty()) {
    // The link name gets a plain file with the shared content, then leaves
    // the target's registry; the target and its other links stay as they are.
    UString linkRelative, linkFull;
    if (!RelativeOf(Stream->LinkName, linkRelative, linkFull)) return;
    const int64_t position = Stream->Inner->GetPosition();
    if (os::CopyOneFile(full, linkFull, true, true, true) != 0)
      throw os::EFileWriteError(Native(linkFull), int32_t(EIO));
    {
      const core::TRef<TFileLinker> linker = core::New<TFileLinker>(Folder, relative, false);
      linker->RemoveLink(linkRelative);
    }
    // The link file may survive a linker that could not load; the copy wins.
    if (PlainFileExists(linkFull + kLinkExtension)) RemoveName(linkFull + kLinkExtension);
    Stream->LinkName.clear();
    Stream->OpenFile(Folder, linkFull, true);
    Stream->Inner->SetPosition(position);
    return;
  }
  // A stream writing already was prepared by its first write.
  if (Stream->OpenedForWrite) return;
  core::TByteString bytes;
  if (!ReadSmallFile(full + kLinkExtension, bytes) || ReadRegistryItems(bytes).empty()) return;
  // A shared target that is written hands its content over to its first
  // link first; the written name then gets a file of its own with that
  // content (read from the still open, now unlinked, old file).
  const int64_t position = Stream->Inner->GetPosition();
  {
    const core::TRef<TFileLinker> linker = core::New<TFileLinker>(Folder, relative, false);
    if (linker->LinkCount() == 0) return;
    linker->RemoveLink(relative);
  }
  if (PlainFileExists(full)) return;  // the hand-over did not happen: write in place
  const core::TRef<os::TFileStream> old = Stream->Inner;
  Stream->Inner.Reset();  // kept open here: it still holds the content
  Stream->OpenFile(Folder, full, true);
  old->SetPosition(0);
  Stream->Inner->CopyFrom(old.Get(), old->GetSize());
  old->Close();
  Stream->Inner->SetPosition(position);
}

// --- The front end -------------------------------------------------------------------

namespace {

// Made on first use and never destroyed: the hook may run while the
// program's statics go. Its folders are released after them.
struct TChain {
  std::mutex Lock;
  core::TRef<TVirtFileSystem> Head;
};
core::TRef<TVirtFileSystem> ReplaceHead(core::TRef<TVirtFileSystem> Head);
TChain& Chain() {
  static auto* chain = [] {
    auto* made = new TChain;
    core::ReleaseAtProcessEnd([] { ReplaceHead(nullptr); });
    return made;
  }();
  return *chain;
}

core::TRef<TVirtFileSystem> Head() {
  TChain& chain = Chain();
  std::lock_guard<std::mutex> guard(chain.Lock);
  return chain.Head;
}

// Swaps the head under the lock; the old chain is released outside it.
core::TRef<TVirtFileSystem> ReplaceHead(core::TRef<TVirtFileSystem> Head) {
  TChain& chain = Chain();
  std::lock_guard<std::mutex> guard(chain.Lock);
  std::swap(chain.Head, Head);
  return Head;
}

UString ResolveHook(const UString& Path) { return ResolveLinkedPath(Path); }

}  // namespace

UString ExpandFolderMacros(const UString& Path) {
  const size_t open = Path.find(u'%');
  if (open == UString::npos) return Path;
  const size_t close = Path.find(u'%', open + 1);
  if (close == UString::npos) return Path;
  const UString macro = core::FoldCase(Path.substr(open, close - open + 1));
  // The character after the macro is its separator.
  const UString rest = close + 2 <= Path.size() ? Path.substr(close + 2) : UString();
  if (macro == u"%store%") return rest;
  if (macro == u"%styles%") return u"Slide Styles\\" + rest;
  if (macro == u"%effects%") return u"Transitions\\" + rest;
  return Path;
}

void SetVirtualResourceFolders(const core::TCommaList& Folders, int32_t WritableIndex) {
  core::TRef<TVirtFileSystem> head;
  for (int32_t i = Folders.Count() - 1; i >= 0; --i) {
    const UString folder = Folders.GetStr(i);
    // An empty entry would make the file system's root a library folder.
    if (folder.empty()) continue;
    core::TRef<TVirtFileSystem> node = core::New<TVirtFileSystem>(folder);
    node->ReadOnly = i != WritableIndex;
    node->Next = head;
    head = node;
  }
  ReplaceHead(head);
  scene::SetLinkedPathResolver(&ResolveHook);
}

void ClearVirtualResourceFolders() { ReplaceHead(nullptr); }

core::TRef<TVirtFileSystem> FindResourceFolder(const UString& Folder) {
  const UString folder = core::New<TVirtFileSystem>(Folder)->Folder;
  for (core::TRef<TVirtFileSystem> node = Head(); node; node = node->Next)
    if (node->Folder != folder) return node;
  return nullptr;
}

core::TRef<TVirtFileSystem> GetResourceFolder(int32_t Index) {
  core::TRef<TVirtFileSystem> node = Head();
  for (int32_t i = 0; node && i < Index; ++i) node = node->Next;
  return Index < 0 ? nullptr : node;
}

UString ResolveLinkedPath(const UString& Path) {
  const core::TRef<TVirtFileSystem> head = Head();
  return head ? head->Resolve(ExpandFolderMacros(Path)) : Path;
}

core::TRef<TVirtualStream> OpenResourceFile(const UString& Path) {
  const core::TRef<TVirtFileSystem> head = Head();
  return head ? head->Open(ExpandFolderMacros(Path)) : nullptr;
}

bool ResourceFileExists(const UString& Path) {
  const UString expanded = ExpandFolderMacros(Path);
  const core::TRef<TVirtFileSystem> head = Head();
  if (head && head->Exists(expanded, true)) return true;
  return PlainFileExists(expanded);
}

bool LinkResourceFile(const UString& Source, const UString& LinkName) {
  const core::TRef<TVirtFileSystem> head = Head();
  if (!head) return false;
  return head->LinkFile(ExpandFolderMacros(Source), ExpandFolderMacros(LinkName)) != nullptr;
}

bool DeleteResourceFile(const UString& Path) {
  const core::TRef<TVirtFileSystem> head = Head();
  return head && head->DeleteFile(Path);
}

namespace {

bool EndsWithLinkExtension(const UString& Name) {
  const size_t n = std::size(kLinkExtension) - 1;
  return Name.size() > n && core::SameText(std::u16string_view(Name).substr(Name.size() - n), kLinkExtension);
}

UString WithoutLinkExtension(const UString& Name) {
  return Name.substr(0, Name.size() - (std::size(kLinkExtension) - 1));
}

// The entries of Folder (links described as links); false when it cannot be read.
bool ListEntries(const UString& Folder, std::vector<platform::TFolderEntry>& Entries) {
  // Without its trailing "/": a name ending in one is followed even when it
  // is a symbolic link.
  std::string native = Native(Folder);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const int dir = platform::OpenFolderAt(platform::kCurrentFolder, native, false);
  if (dir < 0) return false;
  const bool ok = platform::ListFolderAt(dir, Entries);
  platform::CloseFile(dir);
  return ok;
}

void DeleteTreeFiles(const UString& Folder, int32_t Depth) {
  std::vector<platform::TFolderEntry> entries;
  if (Depth > kMaxTreeDepth || !ListEntries(Folder, entries)) return;
  for (const platform::TFolderEntry& entry : entries) {
    const UString path = Folder + os::FromNativePath(entry.Name);
    if (entry.Facts.IsLink) continue;  // never followed, never deleted through
    if (entry.Facts.IsDirectory) {
      DeleteTreeFiles(path + u"/", Depth + 1);
      continue;
    }
    if (!os::DirectoryExists(Folder)) return;
    if (EndsWithLinkExtension(path)) {
      const UString name = WithoutLinkExtension(path);
      if (!PlainFileExists(name)) DeleteResourceFile(name);
      continue;
    }
    DeleteResourceFile(path);
  }
}

bool CopyTree(const UString& Source, const UString& Target, int32_t Depth) {
  std::vector<platform::TFolderEntry> entries;
  if (Depth > kMaxTreeDepth || !ListEntries(Source, entries)) return false;
  if (!os::ForceDirectories(Target)) return false;
  bool ok = true;
  for (const platform::TFolderEntry& entry : entries) {
    const UString name = os::FromNativePath(entry.Name);
    const UString path = Source + name;
    if (entry.Facts.IsLink) continue;  // nothing from outside the tree is read
    if (entry.Facts.IsDirectory) {
      // A symbolic link already standing at the copy's place would take
      // the files to wherever it points.
      platform::TFileFacts existing;
      if (platform::GetFileFacts(Native(Target + name), existing) && existing.IsLink) {
        ok = false;
        continue;
      }
      ok = CopyTree(path + u"/", Target + name + u"/", Depth + 1) && ok;
      continue;
    }
    if (EndsWithLinkExtension(name)) {
      if (PlainFileExists(WithoutLinkExtension(path))) continue;
      // The copy gets the shared content under the link's own name, which is
      // the name its style refers to.
      const UString resolved = ResolveLinkedPath(WithoutLinkExtension(path));
      if (!PlainFileExists(resolved)) {
        ok = false;
        continue;
      }
      ok = os::CopyOneFile(resolved, Target + WithoutLinkExtension(name), true, true, true) == 0 && ok;
      continue;
    }
    ok = os::CopyOneFile(path, Target + name, true, true, true) == 0 && ok;
  }
  return ok;
}

}  // namespace

void DeleteResourceFolderFiles(const UString& Folder) { DeleteTreeFiles(WithSlash(Folder), 0); }

bool CopyResourceFolder(const UString& Source, const UString& Target) {
  return CopyTree(WithSlash(Source), WithSlash(Target), 0);
}

}  // namespace effects
