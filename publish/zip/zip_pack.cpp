#include "publish/zip/zip_pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "core/sys_lock.h"
#include "core/utf8.h"
#include "platform/kernel/file_io.h"

namespace publish {

namespace {

constexpr int32_t CopyChunk = 1048576;

// An archive path's entry: the source file it packs.
class TPathItem : public core::TKeyItem {
 public:
  TPathItem(core::THashItem* Bucket, UString Key) : core::TKeyItem(Bucket, std::move(Key)) {}
  UString Source;
};

class TPathList : public core::THashList {
 public:
  TPathList() : core::THashList(251) {}
  core::TKeyItem* CreateItem(core::THashItem* Bucket, const UString& Key) override {
    return core::Create<TPathItem>(Bucket, Key);
  }
};

core::TSystemTime LocalTimeOfNs(int64_t Ns) {
  return core::UnixTimeToLocalSystemTime(Ns / 1000000000, uint16_t((Ns / 1000000) % 1000));
}

int64_t NsOfLocalTime(const core::TSystemTime& T) {
  tm t{};
  t.tm_year = T.Year - 1900;
  t.tm_mon = T.Month - 1;
  t.tm_mday = T.Day;
  t.tm_hour = T.Hour;
  t.tm_min = T.Minute;
  t.tm_sec = T.Second;
  t.tm_isdst = -1;
  const time_t s = mktime(&t);
  return s == time_t(-1) ? 0 : int64_t(s) * 1000000000;
}

// An archive path with '\' separators, without leading or doubled ones:
// ZIP names are relative.
UString CleanArchivePath(UString Path) {
  std::replace(Path.begin(), Path.end(), u'/', u'\\');
  UString out;
  for (char16_t c : Path)
    if (c != u'\\' || (!out.empty() && out.back() != u'\\')) out += c;
  return out;
}

std::string ErrnoText(int Code) { return std::strerror(Code); }

// A source file read forward for packing: a read that fails (or answers a
// negative count) fails the pack with the file's name, so that no entry is
// ever cut short by an error and the archive reported complete.
class TSourceReader : public core::TStream {
 public:
  TSourceReader(core::TRef<os::TFileStream> File, UString Name) : File_(std::move(File)), Name_(std::move(Name)) {}

  int64_t GetPosition() override { return File_->GetPosition(); }
  void SetPosition(int64_t Position) override { File_->SetPosition(Position); }
  int64_t GetSize() override { return File_->GetSize(); }
  void SetSize(int64_t) override { throw core::EStreamError("A packed file is only read"); }
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    int32_t n = -1;
    std::string why = "read error";
    try {
      n = File_->Read(Buffer, Offset, Count);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (n < 0) throw EArchiveError("Cannot read \"" + core::UTF16ToUTF8(Name_) + "\": " + why);
    return n;
  }
  int32_t Write(core::TConstByteSpan, int32_t, int32_t) override {
    throw core::EStreamError("A packed file is only read");
  }

 private:
  const core::TRef<os::TFileStream> File_;
  const UString Name_;
};

struct TFd {
  int Fd = -1;
  explicit TFd(int F) : Fd(F) {}
  ~TFd() {
    if (Fd >= 0) platform::CloseFile(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

}  // namespace

// --- TZipPackEx ------------------------------------------------------------------------

TZipPackEx::TZipPackEx() = default;

int32_t TZipPackEx::DefaultThreads() {
  // Past a few threads the writing thread and the disk set the pace.
  return int32_t(std::min<uint32_t>(core::GetProcessorCount(), 8));
}

void TZipPackEx::Dispose() {
  Release();
  core::TRefObject::Dispose();
}

void TZipPackEx::Release() {
  if (Archive_) Archive_->Callback = nullptr;
  Archive_.Reset();
  Save_.reset();  // a save not committed removes its new file
  Order_.clear();
  Files_.Reset();
}

bool TZipPackEx::Open(const UString& FileName) {
  if (Archive_) {
    ErrorCode = 1;
    return false;
  }
  ErrorText.clear();
  try {
    Save_ = std::make_unique<os::TFileSave>(FileName);
  } catch (const core::TCommonException& e) {
    ErrorCode = 3;
    ErrorText = core::UTF8ToUTF16(std::string("Cannot save the zip: ") + e.what());
    return false;
  }
  Archive_ = core::New<TZipArchive>();
  Archive_->SetStream(Save_->File());
  Files_ = core::TRef<core::THashList>::Adopt(core::Create<TPathList>());
  return true;
}

bool TZipPackEx::AddFile(const UString& SourceFile, const UString& ArchiveFolder) {
  if (!Archive_) {
    ErrorCode = 1;
    return false;
  }
  const size_t sep = SourceFile.find_last_of(u"/\\");
  const UString name = sep == UString::npos ? SourceFile : SourceFile.substr(sep + 1);
  UString path = name;
  if (!ArchiveFolder.empty())
    path = ArchiveFolder + (ArchiveFolder.back() == u'\\' || ArchiveFolder.back() == u'/' ? u"" : u"\\") + name;
  path = CleanArchivePath(path);
  bool added = false;
  auto* item = static_cast<TPathItem*>(Files_->GetOrAddEx(path, added));
  if (!added) {
    ErrorCode = 2;
    return false;
  }
  item->Source = SourceFile;
  Order_.push_back(item);
  return true;
}

bool TZipPackEx::AddFolder(const UString& Folder, const UString& ArchiveFolder, bool KeepNames) {
  os::TFileAPI* api = os::FileAPI();
  const uint32_t attributes = api->GetFileAttributes(Folder);
  if (attributes == os::INVALID_FILE_ATTRIBUTES || !(attributes & os::FILE_ATTRIBUTE_DIRECTORY)) return true;
  UString base = Folder;
  while (!base.empty() && (base.back() == u'/' || base.back() == u'\\')) base.pop_back();
  std::vector<os::TFindData> files, folders;
  os::TFindData data;
  const os::THandle search = api->FindFirstFile(base + u"/*", data);
  if (search != os::INVALID_HANDLE_VALUE) {
    do {
      if (data.FileName == u"." || data.FileName == u"..") continue;
      if (data.FileAttributes & os::FILE_ATTRIBUTE_DIRECTORY) {
        if (!(data.FileAttributes & os::FILE_ATTRIBUTE_REPARSE_POINT)) folders.push_back(data);
      } else {
        files.push_back(data);
      }
    } while (api->FindNextFile(search, data));
    api->FindClose(search);
  }
  bool all = true;
  for (const os::TFindData& f : files) {
    bool skip = false;
    if (OnFilter) OnFilter(this, base, f, skip);
    if (!skip && !AddFile(base + u"/" + f.FileName, ArchiveFolder)) all = false;
  }
  for (const os::TFindData& f : folders) {
    UString sub = ArchiveFolder;
    if (!sub.empty() && sub.back() != u'\\') sub += u'\\';
    if (KeepNames) sub += f.FileName;
    if (!AddFolder(base + u"/" + f.FileName, sub, KeepNames)) all = false;
  }
  return all;
}

void TZipPackEx::ReportFile(TArchiveCallBack* Callback, const UString& Source) {
  bool cancel = false;
  if (OnProgress) OnProgress(this, Source, FilesDone, FileCount, cancel);
  ++FilesDone;
  if (cancel) Callback->SetAborted(true);
}

bool TZipPackEx::Close() {
  if (!Archive_) return false;
  bool ok = false;
  FilesDone = FileCount = 0;
  try {
    Archive_->Structure()->Utf8Names = Utf8Names;
    core::TList all;
    if (AddedOrder)
      for (core::TKeyItem* item : Order_) all.Add(item);
    else
      Files_->GetAllItems(&all);
    // Read by the packing threads once filled.
    std::unordered_map<const TArchItem*, UString> sources;
    for (int32_t i = 0; i < all.Count(); ++i) {
      auto* entry = static_cast<TPathItem*>(all[i]);
      ++FileCount;
      platform::TFileFacts facts;
      const std::string native = os::ToNativePath(entry->Source);
      bool known = platform::GetFileFacts(native, facts);
      // A link is packed as the file it names, so it takes that file's
      // time, size and mode (a link's own mode is 0777).
      if (known && facts.IsLink) {
        const std::string target = platform::ResolveSaveTarget(native);
        known = !target.empty() && platform::GetFileFacts(target, facts) && !facts.IsLink;
      }
      // An executable keeps its mode (host 3), so that unzip keeps the execute bit.
      const uint32_t mode = known && (facts.Mode & 0111) ? facts.Mode : 0;
      // The size known now lets an entry too large for the format be refused before any work.
      TArchItem* item = Archive_->AddFileItem(entry->Key(), known ? facts.Size : -1, mode);
      if (known) {
        item->LastWriteTime = LocalTimeOfNs(facts.ModifiedNs);
        item->LastAccessTime = LocalTimeOfNs(facts.AccessedNs);
        item->CreationTime = LocalTimeOfNs(facts.BornNs);
      }
      sources[item] = entry->Source;
    }
    auto cb = core::New<TDefaultCallBack>();
    // A file gone by now is packed empty.
    const auto open = [this, &sources](const TArchItem& Item) -> core::TRef<core::TStream> {
      const auto it = sources.find(&Item);
      if (it == sources.end()) return nullptr;
      core::TRef<os::TFileStream> file =
          OpenSourceFile ? OpenSourceFile(it->second) : os::OpenFileStreamRead(it->second);
      if (!file) return nullptr;
      return core::New<TSourceReader>(std::move(file), it->second);
    };
    if (Threads > 1) {
      Archive_->PackThreads = Threads;
      Archive_->OpenSource = open;
      Archive_->OnPackEntry = [this, &sources, cb = cb.Get()](TArchItem* Item) { ReportFile(cb, sources.at(Item)); };
    }
    std::unique_ptr<uint8_t[]> buffer;  // made once, at the first file
    cb->OnSource = [this, &open, &sources, &buffer](TDefaultCallBack* Sender, core::TStream* Out) {
      TArchItem* item = Sender->CurrentItem;
      ReportFile(Sender, sources.at(item));
      if (core::TRef<core::TStream> in = open(*item)) {
        if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(CopyChunk);
        for (int32_t n; (n = in->Read(core::TByteSpan(buffer.get(), CopyChunk), 0, CopyChunk)) > 0;)
          if (Out->Write(core::TConstByteSpan(buffer.get(), size_t(n)), 0, n) != n)
            throw core::EStreamWriteError("Stream write error");
      }
    };
    Archive_->Callback = cb.Get();
    Archive_->Update(3);
    Archive_->Callback = nullptr;
    Archive_.Reset();
    Save_->Commit();
    ok = true;
  } catch (const std::exception& e) {
    ErrorCode = 3;
    ErrorText = core::UTF8ToUTF16(e.what());
  }
  Release();
  return ok;
}

// --- TFileUnzipper ----------------------------------------------------------------------

namespace {

// Why an entry's name may not be written under the destination; empty when it may.
std::string RefusalOf(const TZipItem& Entry, const UString& Decoded) {
  if (Entry.Name.find('\0') != std::string::npos) return "holds a NUL character";
  if (Entry.Name.find('\\') != std::string::npos) return "holds a backslash";
  if (Decoded.empty() || Entry.Name[0] == '/') return "is an absolute path";
  if (Entry.Name.size() >= 2 && Entry.Name[1] == ':') return "names a drive";
  size_t start = 0;
  const std::string& n = Entry.Name;
  while (start <= n.size()) {
    const size_t end = std::min(n.find('/', start), n.size());
    const std::string element = n.substr(start, end - start);
    if (element == "..") return "climbs out of the destination";
    if (element.find(':') != std::string::npos) return "names a drive";
    start = end + 1;
  }
  return {};
}

// True for an entry a Unix packer marked as a symbolic link: its data is the
// link's text, and written as a file it would be neither the link nor data.
bool IsLinkEntry(const TZipItem& Entry) {
  return Entry.HostSystem == 3 && (Entry.UnixMode & S_IFMT) == S_IFLNK;
}

// The file an entry names under the destination: its elements joined by
// "/", empty and "." elements left out (as they are when it is written).
std::string TargetKeyOf(const UString& Decoded) {
  std::string key;
  const std::string name = core::UTF16ToUTF8(Decoded);
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string element = name.substr(start, end - start);
    if (!element.empty() && element != ".") key += (key.empty() ? "" : "/") + element;
    start = end + 1;
  }
  return key;
}

// Where an entry's data ends: its local header says where the data begins
// (name and extra field), so that an extra field reaching over the next
// entry counts as an overlap; the central name length where the local
// header cannot be read (extraction reports that entry then).
int64_t DataEndOf(core::TStream& Stream, const TZipItem& Entry) {
  int64_t header = 30 + int64_t(Entry.Name.size());
  uint8_t h[30];
  Stream.SetPosition(Entry.LocalHeaderOffset);
  if (Stream.Read(core::TByteSpan(h, 30), 0, 30) == 30 && h[0] == 'P' && h[1] == 'K' && h[2] == 3 && h[3] == 4)
    header = 30 + int64_t(h[26] | h[27] << 8) + int64_t(h[28] | h[29] << 8);
  return Entry.LocalHeaderOffset + header + Entry.Size;
}

void CheckArchive(TZipArchive& Archive, const std::string& Destination, int64_t Limit) {
  TZipStructure* dir = Archive.Structure();
  struct TRange {
    int64_t From, To;
    const TZipItem* Entry;
  };
  std::vector<TRange> ranges;
  std::unordered_set<std::string> files;
  int64_t declared = 0;
  for (const auto& e : dir->Items) {
    const UString decoded = dir->DecodeText(reinterpret_cast<const uint8_t*>(e->Name.data()), int32_t(e->Name.size()), e->Flags);
    const std::string why = RefusalOf(*e, decoded);
    std::string shown;
    for (char c : core::UTF16ToUTF8(decoded)) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    if (!why.empty())
      throw EArchiveError("The archive entry \"" + shown + "\" " + why + ": nothing was extracted");
    if (IsLinkEntry(*e))
      throw EArchiveError("The archive entry \"" + shown + "\" is a symbolic link: nothing was extracted");
    if (e->Item && !e->Item->IsFolder()) {
      // A second entry of one name would replace the first: which one is
      // meant cannot be told.
      if (!files.insert(TargetKeyOf(decoded)).second)
        throw EArchiveError("The archive entry \"" + shown + "\" comes twice: nothing was extracted");
      declared += e->Item->Size;
      ranges.push_back({e->LocalHeaderOffset, DataEndOf(*Archive.GetStream(), *e), e.Get()});
    }
  }
  std::sort(ranges.begin(), ranges.end(), [](const TRange& A, const TRange& B) { return A.From < B.From; });
  for (size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].From < ranges[i - 1].To)
      throw EArchiveError("The data of the archive entries \"" + ranges[i - 1].Entry->Name + "\" and \"" +
                          ranges[i].Entry->Name + "\" overlap: nothing was extracted");
  if (declared > Limit)
    throw EArchiveError("The archive declares " + std::to_string(declared) + " bytes, more than the limit of " +
                        std::to_string(Limit) + ": nothing was extracted");
  const int64_t free = platform::FreeSpaceOf(Destination);
  if (free >= 0 && declared > free)
    throw EArchiveError("The archive declares " + std::to_string(declared) + " bytes, more than the " +
                        std::to_string(free) + " free at " + Destination + ": nothing was extracted");
}

void MakeFolders(const std::string& Path) {
  for (size_t at = 1; at <= Path.size(); ++at)
    if (at == Path.size() || Path[at] == '/') {
      const std::string part = Path.substr(0, at);
      platform::TFileFacts facts;
      if (platform::GetFileFacts(part, facts) && facts.IsDirectory) continue;
      if (!platform::MakeFolder(part) && errno != EEXIST)
        throw EArchiveError("Cannot make the folder " + part + ": " + ErrnoText(errno));
    }
}

// An item's path as its errors show it: "/" separators, as the archive names it.
std::string ShownPath(const TArchItem& Item) {
  std::string path = core::UTF16ToUTF8(Item.Path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// An entry's file while it is written: a new file under a short name of its
// own beside the entry's name (made exclusively, never through a link, short
// whatever the length of the entry's name), renamed over that name only once
// the entry's data has been checked. Until then the name keeps whatever it
// held; a temporary never put in place is removed, so a refused or failed
// entry leaves nothing.
class TEntryFile {
 public:
  // Dir: the folder (taken over); Name: the entry's last element there.
  TEntryFile(int Dir, std::string Name, std::string Shown)
      : Dir_(Dir), Name_(std::move(Name)), Shown_(std::move(Shown)) {
    // Names no other unzip is likely to pick at once; one taken all the same
    // is passed over (O_EXCL).
    static const uint32_t seed = std::random_device{}();
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 16 && Fd_ < 0; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, ".~unzip-%08x%08x", unsigned(seed ^ uint32_t(::getpid())),
                    unsigned(counter++));
      Fd_ = ::openat(Dir_.Fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
      if (Fd_ >= 0)
        Temp_ = name;
      else if (errno != EEXIST)
        break;
    }
    if (Fd_ < 0) throw EArchiveError("Cannot create \"" + Shown_ + "\": " + ErrnoText(errno));
  }
  ~TEntryFile() { Discard(); }
  TEntryFile(const TEntryFile&) = delete;
  TEntryFile& operator=(const TEntryFile&) = delete;

  int Fd() const { return Fd_; }

  // Puts the written file under the entry's name, replacing what is there
  // (a file, or a link itself: never what it points at). Raises
  // EArchiveError, the temporary removed then.
  void PutInPlace() {
    const int fd = Fd_;
    Fd_ = -1;
    if (!platform::CloseFile(fd) || ::renameat(Dir_.Fd, Temp_.c_str(), Dir_.Fd, Name_.c_str()) != 0) {
      const int code = errno;
      Discard();
      throw EArchiveError("Cannot write \"" + Shown_ + "\": " + ErrnoText(code));
    }
    Temp_.clear();
  }

  void Discard() noexcept {
    if (Fd_ >= 0) platform::CloseFile(Fd_);
    Fd_ = -1;
    if (!Temp_.empty()) ::unlinkat(Dir_.Fd, Temp_.c_str(), 0);
    Temp_.clear();
  }

 private:
  TFd Dir_;
  int Fd_ = -1;
  std::string Name_, Shown_, Temp_;
};

// Writes one item under the destination folder Root into a file of its own
// beside its name (never through a link), copying through Buffer (CopyChunk
// bytes, made once for all items). The file is put in place by the caller
// once the archive has checked the data; null for an item that names no file.
// Data that ends before the item's size raises EArchiveError.
std::unique_ptr<TEntryFile> WriteItem(int Root, TArchItem* Item, core::TStream* Data,
                                      std::vector<uint8_t>& Buffer) {
  const std::string path = core::UTF16ToUTF8(Item->Path);
  const std::string shown = ShownPath(*Item);
  std::vector<std::string> elements;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('\\', start), path.size());
    if (end > start && path.compare(start, end - start, ".") != 0) elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (elements.empty()) return nullptr;
  int dir = Root;
  std::vector<std::unique_ptr<TFd>> opened;
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    if (!platform::MakeFolderAt(dir, elements[i]))
      throw EArchiveError("Cannot make the folder for \"" + shown + "\": " + ErrnoText(errno));
    const int next = platform::OpenFolderAt(dir, elements[i], false);
    if (next < 0)
      throw EArchiveError("Cannot open the folder for \"" + shown + "\" (a link there is not followed): " +
                          ErrnoText(errno));
    opened.push_back(std::make_unique<TFd>(next));
    dir = next;
  }
  const int own = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (own < 0) throw EArchiveError("Cannot open the folder for \"" + shown + "\": " + ErrnoText(errno));
  auto out = std::make_unique<TEntryFile>(own, elements.back(), shown);
  Buffer.resize(CopyChunk);
  int64_t left = Item->Size;
  while (left > 0) {
    const int32_t n = Data->Read(core::TByteSpan(Buffer), 0, int32_t(std::min<int64_t>(left, CopyChunk)));
    if (n <= 0) break;
    if (platform::WriteFull(out->Fd(), Buffer.data(), size_t(n)) != n)
      throw EArchiveError("Cannot write \"" + shown + "\": " + ErrnoText(errno));
    left -= n;
  }
  if (left > 0)
    throw EArchiveError("The data of \"" + shown + "\" ends " + std::to_string(left) +
                        " bytes before its size of " + std::to_string(Item->Size));
  platform::SetOpenFileTimes(out->Fd(), NsOfLocalTime(Item->LastAccessTime),
                             NsOfLocalTime(Item->LastWriteTime));
  return out;
}

}  // namespace

void TFileUnzipper::Unzip(const UString& ZipFile, const UString& DestFolder) {
  std::string dest = os::ToNativePath(DestFolder);
  while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
  Folder = os::FromNativePath(dest + "/");
  auto stream = core::New<os::TFileStream>(ZipFile, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  auto archive = core::New<TZipArchive>();
  auto cb = core::New<TDefaultCallBack>();
  archive->Callback = cb.Get();
  archive->SetStream(stream.Get());
  archive->Open();
  MakeFolders(dest);
  CheckArchive(*archive, dest, SizeLimit);
  TFd root(platform::OpenFolderAt(platform::kCurrentFolder, dest, true));
  if (root.Fd < 0) throw EArchiveError("Cannot open the folder " + dest + ": " + ErrnoText(errno));
  // The first entry found damaged (a CRC mismatch, a bad local header) stops
  // the extraction and is the error, also when it is the last one.
  std::string failure;
  std::vector<uint8_t> buffer;
  // The entry written last, until the archive has checked its data: put in
  // place when its CRC holds, removed when it does not or the extraction
  // fails (the destructor, also on an exception).
  std::unique_ptr<TEntryFile> pending;
  cb->OnExtract = [&root, &buffer, &pending, &failure](TDefaultCallBack* Sender, core::TStream* Data) {
    pending.reset();
    if (failure.empty()) pending = WriteItem(root.Fd, Sender->CurrentItem, Data, buffer);
  };
  cb->OnVerified = [&pending](TDefaultCallBack*) {
    if (pending) std::exchange(pending, nullptr)->PutInPlace();
  };
  auto damaged = [&failure, &pending](TDefaultCallBack* Sender, const UString& Message) {
    pending.reset();
    if (failure.empty())
      failure = core::UTF16ToUTF8(Message) + ": \"" + ShownPath(*Sender->CurrentItem) + "\"";
    Sender->SetAborted(true);
  };
  cb->OnDataError = damaged;
  cb->OnHeaderError = damaged;
  archive->MarkForExtraction();
  try {
    archive->Extract();
  } catch (const EArchiveAbort&) {
    if (failure.empty()) throw;
  }
  archive->Callback = nullptr;
  pending.reset();
  if (!failure.empty()) throw EArchiveError(failure);
}

}  // namespace publish
