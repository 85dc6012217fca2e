#include "gui/core/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/byte_string.h"
#include "core/case_folding.h"
#include "core/hook_registry.h"
#include "core/utf8.h"
#include "gui/core/system_registry_keys.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "platform/kernel/file_io.h"

namespace gui {

namespace {

constexpr int64_t kMaxStoreBytes = 16 << 20;
constexpr char kHex[] = "0123456789ABCDEF";

// --- Names as the store writes them -------------------------------------------

// Bytes a stored name keeps as they are: printable ASCII other than the
// store's syntax, and every byte of a non-ASCII character (so that case
// folding still sees the letters).
bool KeptNameByte(unsigned char C) {
  if (C >= 0x80) return true;
  if (C <= 0x20 || C == 0x7F) return false;
  return std::strchr("%\"=[];\\", C) == nullptr;
}

std::string EncodeName(const core::UString& Name) {
  const std::string bytes = core::UTF16ToUTF8(Name);
  std::string out;
  out.reserve(bytes.size() + 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptNameByte(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int HexValueOfChar(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// The name an encoded text stands for; false for text this store did not write.
bool DecodeName(std::string_view Text, core::UString& Name) {
  std::string bytes;
  bytes.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '%') {
      bytes += Text[i];
      continue;
    }
    const int hi = i + 1 < Text.size() ? HexValueOfChar(Text[i + 1]) : -1;
    const int lo = i + 2 < Text.size() ? HexValueOfChar(Text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    bytes += char(hi * 16 + lo);
    i += 2;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!core::TryUTF8ToUTF16(data, int32_t(bytes.size()) - 1, 0, int32_t(bytes.size()), Name) ||
      Name.size() > kMaxRegName)
    return false;
  // Only the form this store writes: another spelling of the same name would
  // be listed but never found again by it.
  return EncodeName(Name) == Text;
}

// A value's line name: the encoded name in double quotes (never empty, never
// a word the INI reader takes for syntax).
core::UString ValueKeyName(const core::UString& Name) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on a literal plus a temporary.
  std::string text(1, '"');
  text += EncodeName(Name);
  text += '"';
  return core::UTF8ToUTF16(text);
}

bool DecodeValueKeyName(const std::string_view Key, core::UString& Name) {
  if (Key.size() < 2 || Key.front() != '"' || Key.back() != '"') return false;
  return DecodeName(Key.substr(1, Key.size() - 2), Name);
}

// Data lines: "<type>:<hex bytes>".
std::string EncodeData(uint32_t Type, const uint8_t* Data, uint32_t Size) {
  std::string out = std::to_string(Type) + ":";
  out.reserve(out.size() + size_t(Size) * 2);
  for (uint32_t i = 0; i < Size; ++i) {
    out += kHex[Data[i] >> 4];
    out += kHex[Data[i] & 15];
  }
  return out;
}

bool DecodeData(std::string_view Text, uint32_t& Type, std::vector<uint8_t>& Data) {
  const size_t colon = Text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 10) return false;
  uint64_t type = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    type = type * 10 + uint64_t(Text[i] - '0');
  }
  if (type > UINT32_MAX) return false;
  const std::string_view hex = Text.substr(colon + 1);
  if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxRegValueData) return false;
  Data.resize(hex.size() / 2);
  for (size_t i = 0; i < Data.size(); ++i) {
    const int hi = HexValueOfChar(hex[2 * i]), lo = HexValueOfChar(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    Data[i] = uint8_t(hi * 16 + lo);
  }
  Type = uint32_t(type);
  return true;
}

// --- Key paths ---------------------------------------------------------------

using TPath = std::vector<core::UString>;

// No NUL and no unpaired surrogate: text that reads back as it was written.
bool StorableName(const core::UString& Name) {
  for (size_t i = 0; i < Name.size(); ++i) {
    const char16_t c = Name[i];
    if (c == u'\0' || core::IsLowSurrogate(c)) return false;
    if (core::IsHighSurrogate(c)) {
      if (i + 1 >= Name.size() || !core::IsLowSurrogate(Name[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

// AllowSlash: a name read from the machine's store, where the desktop's file
// types are keys named by MIME type ("image/png"); nothing is ever written there.
bool ValidKeyName(const core::UString& Name, bool AllowSlash = false) {
  if (Name.empty() || Name == u"." || Name == u".." || Name.size() > kMaxRegName) return false;
  return StorableName(Name) && (AllowSlash || Name.find(u'/') == core::UString::npos);
}

// Whether Path stays within the depth and length a key path may have (each
// change costs the depth times the length).
bool KeyPathFits(const TPath& Path) {
  if (Path.size() > kMaxRegKeyDepth) return false;
  size_t length = Path.empty() ? 0 : Path.size() - 1;
  for (const core::UString& name : Path) length += name.size();
  return length <= kMaxRegKeyPath;
}

// Path split at backslashes (one leading and one trailing are ignored) and
// appended; false for a refused name or a path too deep or too long.
bool SplitKeyPath(core::UString Text, TPath& Path, bool AllowSlash = false) {
  if (!Text.empty() && Text.front() == u'\\') Text.erase(0, 1);
  if (!Text.empty() && Text.back() == u'\\') Text.pop_back();
  if (Text.empty()) return true;
  if (Text.size() > kMaxRegKeyPath) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = Text.find(u'\\', start);
    core::UString part = Text.substr(start, slash == core::UString::npos ? core::UString::npos : slash - start);
    if (!ValidKeyName(part, AllowSlash)) return false;
    Path.push_back(std::move(part));
    if (Path.size() > kMaxRegKeyDepth) return false;
    if (slash == core::UString::npos) return KeyPathFits(Path);
    start = slash + 1;
  }
}

core::UString SectionName(const TPath& Path, size_t Count) {
  std::string out;
  for (size_t i = 0; i < Count; ++i) {
    if (i) out += '\\';
    out += EncodeName(Path[i]);
  }
  return core::UTF8ToUTF16(out);
}
core::UString SectionName(const TPath& Path) { return SectionName(Path, Path.size()); }

// The decoded path of a section name; false for one this store did not write.
bool DecodeSectionPath(std::string_view Text, TPath& Path) {
  size_t start = 0;
  while (start <= Text.size()) {
    const size_t slash = Text.find('\\', start);
    const std::string_view part = Text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    core::UString name;
    if (!DecodeName(part, name) || !ValidKeyName(name)) return false;
    Path.push_back(std::move(name));
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
  return false;
}

bool SamePrefix(const TPath& Path, const TPath& Prefix) {
  if (Path.size() < Prefix.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (!core::SameText(Path[i], Prefix[i])) return false;
  return true;
}

// --- Stores ------------------------------------------------------------------

struct TStore {
  bool ReadOnly = false;
  std::string File;  // native path; empty: the default, worked out on use
  core::TRef<ini::TIniFile> Doc;
  bool Readable = true;  // false: too large or no file, so never written
  bool HaveSignature = false;
  struct stat Signature {};
  uint64_t Generation = 0;
};

struct TValue {
  core::UString Name;
  uint32_t Type = REG_NONE;
  std::vector<uint8_t> Data;
};

struct TOpenKey {
  TStore* Store = nullptr;
  TPath Path;
  bool Write = false;
  // Sub-key names as last enumerated, for the store's Generation.
  uint64_t ChildrenGeneration = UINT64_MAX;
  std::vector<core::UString> Children;
  // Values as last enumerated, for the store's Generation.
  uint64_t ValuesGeneration = UINT64_MAX;
  std::vector<TValue> Values;
};

struct TRegistryState {
  std::mutex Lock;
  TStore User, Machine;
  std::map<HKEY, TOpenKey> Keys;
  HKEY NextKey = 0x1000;
};

TRegistryState& State() {
  static TRegistryState* state = [] {
    auto* s = new TRegistryState;  // lives to the end: keys may be closed in static teardown
    s->Machine.ReadOnly = true;
    return s;
  }();
  return *state;
}

std::string StoreFile(const TStore& Store) {
  if (!Store.File.empty()) return Store.File;
  if (Store.ReadOnly) return os::ToNativePath(os::JoinPath(os::GetAppDataFolder(0, false), u"registry.ini"));
  return os::ToNativePath(os::JoinPath(os::GetAppDataFolder(2, false), u"xylomar/registry.ini"));
}

bool SameSignature(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino && A.st_size == B.st_size &&
         A.st_mtim.tv_sec == B.st_mtim.tv_sec && A.st_mtim.tv_nsec == B.st_mtim.tv_nsec &&
         A.st_ctim.tv_sec == B.st_ctim.tv_sec && A.st_ctim.tv_nsec == B.st_ctim.tv_nsec;
}

void ResetDoc(TStore& Store, bool Readable) {
  Store.Doc = core::New<ini::TIniFile>();
  Store.Readable = Readable;
  Store.HaveSignature = false;
  ++Store.Generation;
}

// The store as its file holds it now; Force reads it even when it looks the same.
void Refresh(TStore& Store, bool Force) {
  const std::string file = StoreFile(Store);
  struct stat now {};
  if (::stat(file.c_str(), &now) != 0) {
    if (Store.Doc && !Store.HaveSignature && Store.Readable) return;
    ResetDoc(Store, errno == ENOENT || errno == ENOTDIR);
    return;
  }
  if (!Force && Store.Doc && Store.HaveSignature && SameSignature(now, Store.Signature)) return;
  if (!S_ISREG(now.st_mode) || now.st_size > kMaxStoreBytes) {
    ResetDoc(Store, false);
    return;
  }
  std::string bytes;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ResetDoc(Store, false);
    return;
  }
  struct stat opened {};
  bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= kMaxStoreBytes;
  if (ok) {
    bytes.resize(size_t(opened.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (!ok) {
    ResetDoc(Store, false);
    return;
  }
  ResetDoc(Store, true);
  Store.Doc->LoadFromBytes(core::TByteString::FromString(bytes));
  Store.Signature = opened;
  Store.HaveSignature = true;
}

// The store's lock file, held for one change.
class TStoreLock {
 public:
  explicit TStoreLock(const std::string& StoreFile) {
    const std::string target = platform::ResolveSaveTarget(StoreFile);
    if (target.empty()) return;
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos && slash > 0) os::ForceDirectories(os::FromNativePath(target.substr(0, slash)));
    Fd_ = ::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd_ < 0) return;
    while (::flock(Fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(Fd_);
        Fd_ = -1;
        return;
      }
    }
  }
  ~TStoreLock() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  bool Held() const { return Fd_ >= 0; }

 private:
  int Fd_ = -1;
};

// --- Store queries (under the state's lock) ------------------------------------

ini::TIniSection* FindKeySection(TStore& Store, const TPath& Path) {
  if (Path.empty()) return Store.Doc.Get();
  return Store.Doc->FindSection(SectionName(Path));
}

bool KeyExists(TStore& Store, const TPath& Path) {
  if (Path.empty() || FindKeySection(Store, Path)) return true;
  // A store written by hand may name a key only through its sub-keys.
  for (int32_t i = 0; i < Store.Doc->SectionCount(); ++i) {
    TPath path;
    if (DecodeSectionPath(Store.Doc->GetSection(i)->GetNameBytes().View(), path) && path.size() > Path.size() &&
        SamePrefix(path, Path))
      return true;
  }
  return false;
}

// The values of a section that decode, in the order of their last lines (a
// name given twice counts once, by its last line, as lookups find it, also
// when its data does not decode). Linear in the section's lines.
std::vector<TValue> SectionValues(ini::TIniList* Section) {
  std::vector<TValue> values;
  if (!Section) return values;
  struct TLine {
    ini::TIniItem* Item;
    core::UString Name;
  };
  std::vector<TLine> lines;
  std::unordered_map<core::UString, size_t> last;  // folded name -> its last line
  for (ini::TIniItem* item : Section->Items()) {
    if (!item->IsValue() || item->IsList()) continue;
    core::UString name;
    if (!DecodeValueKeyName(item->GetNameBytes().View(), name)) continue;
    last[core::FoldCase(name)] = lines.size();
    lines.push_back({item, std::move(name)});
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (last[core::FoldCase(lines[i].Name)] != i) continue;
    TValue value;
    value.Name = std::move(lines[i].Name);
    if (DecodeData(lines[i].Item->GetValueBytes().View(), value.Type, value.Data)) values.push_back(std::move(value));
  }
  return values;
}

bool FindValue(ini::TIniList* Section, const core::UString& Name, TValue& Value) {
  if (!Section) return false;
  ini::TIniItem* item = Section->FindValue(ValueKeyName(Name));
  if (!item || item->IsList()) return false;
  Value.Name = Name;
  return DecodeData(item->GetValueBytes().View(), Value.Type, Value.Data);
}

std::vector<core::UString> ChildNames(TStore& Store, const TPath& Path) {
  std::vector<core::UString> names;
  for (int32_t i = 0; i < Store.Doc->SectionCount(); ++i) {
    TPath path;
    if (!DecodeSectionPath(Store.Doc->GetSection(i)->GetNameBytes().View(), path)) continue;
    if (path.size() <= Path.size() || !SamePrefix(path, Path)) continue;
    const core::UString& name = path[Path.size()];
    if (std::none_of(names.begin(), names.end(), [&](const core::UString& N) { return core::SameText(N, name); }))
      names.push_back(name);
  }
  return names;
}

// ChildNames, and in the machine's store the keys the desktop answers too.
std::vector<core::UString> ListChildren(TStore& Store, const TPath& Path) {
  std::vector<core::UString> names = ChildNames(Store, Path);
  if (!Store.ReadOnly) return names;
  for (core::UString& name : SystemKeyChildren(Path))
    if (std::none_of(names.begin(), names.end(), [&](const core::UString& N) { return core::SameText(N, name); }))
      names.push_back(std::move(name));
  return names;
}

// Saves Doc as the store's file; a store that would pass the size the reader
// takes is not written (it would read back as empty), ERROR_NOT_ENOUGH_QUOTA.
int32_t SaveStore(ini::TIniFile* Doc, const std::string& File) {
  auto text = core::New<core::TMemoryStream>();
  if (!Doc->SaveToStream(text.Get(), true)) return ERROR_WRITE_FAULT;
  if (text->Size() > kMaxStoreBytes) return ERROR_NOT_ENOUGH_QUOTA;
  try {
    return os::SaveStreamToFile(text.Get(), os::FromNativePath(File)) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  } catch (const core::TCommonException&) {
    return ERROR_WRITE_FAULT;
  }
}

// Runs Change on the store read again under its lock file and saves it when
// Change answers ERROR_SUCCESS with Changed set.
template <class F>
int32_t ChangeStore(TStore& Store, F&& Change) {
  if (Store.ReadOnly) return ERROR_ACCESS_DENIED;
  const std::string file = StoreFile(Store);
  TStoreLock lock(file);
  if (!lock.Held()) return ERROR_WRITE_FAULT;
  Refresh(Store, true);
  if (!Store.Readable) return ERROR_WRITE_FAULT;
  bool changed = false;
  const int32_t result = Change(changed);
  if (result != ERROR_SUCCESS || !changed) return result;
  const int32_t saved = SaveStore(Store.Doc.Get(), file);
  // The file now says what it says: read it again on the next call.
  Store.HaveSignature = false;
  Store.Doc = nullptr;
  ++Store.Generation;
  return saved;
}

ini::TIniSection* MakeKeySections(TStore& Store, const TPath& Path, bool& Changed) {
  ini::TIniSection* section = Store.Doc.Get();
  for (size_t n = 1; n <= Path.size(); ++n) {
    const core::UString name = SectionName(Path, n);
    section = Store.Doc->FindSection(name);
    if (!section) {
      section = Store.Doc->GetOrAddSection(name);
      Changed = true;
    }
  }
  return section;
}

// --- Handles -----------------------------------------------------------------

// The store and path that Key names; Write asks for a key opened for writing.
int32_t ResolveKey(TRegistryState& S, HKEY Key, TStore*& Store, TPath& Path, bool* Writable) {
  Path.clear();
  if (Writable) *Writable = true;
  switch (Key) {
    case HKEY_CURRENT_USER:
      Store = &S.User;
      return ERROR_SUCCESS;
    case HKEY_LOCAL_MACHINE:
      Store = &S.Machine;
      return ERROR_SUCCESS;
    case HKEY_CLASSES_ROOT:
      Store = &S.Machine;
      Path = {u"SOFTWARE", u"Classes"};
      return ERROR_SUCCESS;
    default:
      break;
  }
  auto it = S.Keys.find(Key);
  if (it == S.Keys.end()) return ERROR_INVALID_HANDLE;
  Store = it->second.Store;
  Path = it->second.Path;
  if (Writable) *Writable = it->second.Write;
  return ERROR_SUCCESS;
}

bool WantsWrite(uint32_t Access) { return (Access & 0x6) != 0; }  // KEY_SET_VALUE | KEY_CREATE_SUB_KEY

HKEY NewHandle(TRegistryState& S, TStore* Store, TPath Path, bool Write) {
  const HKEY key = S.NextKey++;
  TOpenKey& open = S.Keys[key];
  open.Store = Store;
  open.Path = std::move(Path);
  open.Write = Write;
  return key;
}

int32_t OpenOrCreate(HKEY Parent, const core::UString& SubKey, uint32_t Access, HKEY& Key, bool Create) {
  Key = 0;
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  TStore* store = nullptr;
  TPath path;
  if (const int32_t r = ResolveKey(S, Parent, store, path, nullptr); r != ERROR_SUCCESS) return r;
  const bool write = WantsWrite(Access);
  if (!SplitKeyPath(SubKey, path, store->ReadOnly && !write && !Create)) return ERROR_INVALID_PARAMETER;
  if (write && store->ReadOnly) return ERROR_ACCESS_DENIED;
  if (Create) {
    const int32_t r = ChangeStore(*store, [&](bool& Changed) {
      MakeKeySections(*store, path, Changed);
      return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) return r;
  } else {
    Refresh(*store, false);
    if (!KeyExists(*store, path) && !(store->ReadOnly && SystemKeyExists(path))) return ERROR_FILE_NOT_FOUND;
  }
  Key = NewHandle(S, store, std::move(path), write);
  return ERROR_SUCCESS;
}

// Runs Query on the key's store as it is now.
template <class F>
int32_t ReadKey(HKEY Key, F&& Query) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  TStore* store = nullptr;
  TPath path;
  if (const int32_t r = ResolveKey(S, Key, store, path, nullptr); r != ERROR_SUCCESS) return r;
  Refresh(*store, false);
  if (!KeyExists(*store, path) && !(store->ReadOnly && SystemKeyExists(path))) return ERROR_FILE_NOT_FOUND;
  return Query(*store, path);
}

// Runs Change on the key's section (made when a hand-written store lacked it).
template <class F>
int32_t WriteKey(HKEY Key, F&& Change) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  TStore* store = nullptr;
  TPath path;
  bool writable = false;
  if (const int32_t r = ResolveKey(S, Key, store, path, &writable); r != ERROR_SUCCESS) return r;
  if (!writable || store->ReadOnly) return ERROR_ACCESS_DENIED;
  return ChangeStore(*store, [&](bool& Changed) {
    if (!KeyExists(*store, path)) return ERROR_FILE_NOT_FOUND;
    return Change(*store, path, Changed);
  });
}

int32_t CopyOut(const std::vector<uint8_t>& Bytes, uint8_t* Data, uint32_t& Size) {
  const uint32_t room = Size;
  Size = uint32_t(Bytes.size());
  if (!Data) return ERROR_SUCCESS;
  if (room < Bytes.size()) return ERROR_MORE_DATA;
  if (!Bytes.empty()) std::memcpy(Data, Bytes.data(), Bytes.size());
  return ERROR_SUCCESS;
}

bool ValidValueName(const core::UString& Name) { return Name.size() <= kMaxRegName && StorableName(Name); }

// Writes Doc to FileName as a new name only: a temporary beside it, linked to
// the name (which fails when anything has it) and removed.
int32_t WriteNewFile(ini::TIniFile* Doc, const std::string& FileName) {
  struct stat existing {};
  if (::lstat(FileName.c_str(), &existing) == 0) return ERROR_ALREADY_EXISTS;
  auto text = core::New<core::TMemoryStream>();
  if (!Doc->SaveToStream(text.Get(), true)) return ERROR_WRITE_FAULT;
  std::string temp;
  const int fd = platform::CreateTemporaryBeside(FileName, temp);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  const auto* bytes = reinterpret_cast<const char*>(text->Memory());
  size_t done = 0, size = size_t(text->Size());
  bool ok = true;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  int32_t result = ERROR_WRITE_FAULT;
  if (ok) result = ::link(temp.c_str(), FileName.c_str()) == 0 ? ERROR_SUCCESS
                   : errno == EEXIST                           ? ERROR_ALREADY_EXISTS
                                                               : ERROR_WRITE_FAULT;
  ::unlink(temp.c_str());
  ::close(fd);
  return result;
}

TCreateRegistryFunc& RegistryHook() {
  static TCreateRegistryFunc hook = nullptr;
  return hook;
}

}  // namespace

uint32_t RegAccessOfKind(int32_t Kind) {
  switch (Kind) {
    case 1:
      return KEY_WRITE;
    case 2:
      return KEY_ALL_ACCESS;
    default:
      return KEY_READ;
  }
}

// --- TRegistry ---------------------------------------------------------------

void TRegistry::Dispose() {
  if (Opened) CloseKey(Key);
  Opened = 0;
  Key = 0;
  core::TRefObject::Dispose();
}

bool TRegistry::EnumKey(HKEY Key, uint32_t Index, core::UString& Name) {
  Name.clear();
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  TStore* store = nullptr;
  TPath path;
  if (const int32_t r = ResolveKey(S, Key, store, path, nullptr); r != ERROR_SUCCESS) return Answer(r);
  Refresh(*store, false);
  if (!KeyExists(*store, path) && !(store->ReadOnly && SystemKeyExists(path))) return Answer(ERROR_FILE_NOT_FOUND);
  // Children listed once per state of the store, so that walking every index
  // costs one pass over the sections.
  std::vector<core::UString> scratch;
  std::vector<core::UString>* children = &scratch;
  auto open = S.Keys.find(Key);
  if (open != S.Keys.end()) {
    if (open->second.ChildrenGeneration != store->Generation) {
      open->second.Children = ListChildren(*store, path);
      open->second.ChildrenGeneration = store->Generation;
    }
    children = &open->second.Children;
  } else {
    scratch = ListChildren(*store, path);
  }
  if (Index >= children->size()) return Answer(ERROR_NO_MORE_ITEMS);
  Name = (*children)[Index];
  return Answer(ERROR_SUCCESS);
}

bool TRegistry::CreateKey(HKEY Parent, const core::UString& SubKey, uint32_t Access, HKEY& Key) {
  return Answer(OpenOrCreate(Parent, SubKey, Access, Key, true));
}

bool TRegistry::OpenKey(HKEY Parent, const core::UString& SubKey, uint32_t Access, HKEY& Key) {
  return Answer(OpenOrCreate(Parent, SubKey, Access, Key, false));
}

bool TRegistry::DeleteKey(HKEY Parent, const core::UString& SubKey) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  TStore* store = nullptr;
  TPath path;
  bool writable = false;
  if (const int32_t r = ResolveKey(S, Parent, store, path, &writable); r != ERROR_SUCCESS) return Answer(r);
  const size_t parentDepth = path.size();
  if (!SplitKeyPath(SubKey, path) || path.size() == parentDepth) return Answer(ERROR_INVALID_PARAMETER);
  if (!writable || store->ReadOnly) return Answer(ERROR_ACCESS_DENIED);
  return Answer(ChangeStore(*store, [&](bool& Changed) {
    if (!KeyExists(*store, path)) return ERROR_FILE_NOT_FOUND;
    if (!ChildNames(*store, path).empty()) return ERROR_ACCESS_DENIED;
    while (ini::TIniSection* section = FindKeySection(*store, path)) {
      section->Free();
      Changed = true;
    }
    return ERROR_SUCCESS;
  }));
}

bool TRegistry::CloseKey(HKEY Key) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  if (Key == HKEY_CURRENT_USER || Key == HKEY_LOCAL_MACHINE || Key == HKEY_CLASSES_ROOT)
    return Answer(ERROR_SUCCESS);
  return Answer(S.Keys.erase(Key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

bool TRegistry::SaveKey(HKEY Key, const core::UString& FileName) {
  if (FileName.empty() || FileName.find(u'\0') != core::UString::npos) return Answer(ERROR_INVALID_PARAMETER);
  return Answer(ReadKey(Key, [&](TStore& Store, const TPath& Path) {
    auto out = core::New<ini::TIniFile>();
    // The key's own values at the top, then each key below it.
    auto copyValues = [](ini::TIniList* From, ini::TIniList* To) {
      for (const TValue& value : SectionValues(From))
        To->GetOrAddValue(ValueKeyName(value.Name))
            ->SetValueBytes(core::TByteString::FromString(
                EncodeData(value.Type, value.Data.data(), uint32_t(value.Data.size()))));
    };
    copyValues(FindKeySection(Store, Path), out.Get());
    for (int32_t i = 0; i < Store.Doc->SectionCount(); ++i) {
      ini::TIniSection* section = Store.Doc->GetSection(i);
      TPath path;
      if (!DecodeSectionPath(section->GetNameBytes().View(), path)) continue;
      if (path.size() <= Path.size() || !SamePrefix(path, Path)) continue;
      const TPath below(path.begin() + ptrdiff_t(Path.size()), path.end());
      copyValues(section, out->GetOrAddSection(SectionName(below)));
    }
    return WriteNewFile(out.Get(), os::ToNativePath(FileName));
  }));
}

bool TRegistry::EnumValue(HKEY Key, uint32_t Index, core::UString& Name, uint32_t& NameLength, uint32_t& Type,
                          uint32_t& DataSize, uint8_t* Data) {
  Name.clear();
  NameLength = 0;
  return Answer(ReadKey(Key, [&](TStore& Store, const TPath& Path) {
    // Values listed once per state of the store, so that walking every index
    // costs one pass over the key's lines.
    std::vector<TValue> scratch;
    const std::vector<TValue>* values = &scratch;
    TRegistryState& S = State();  // its lock is held by ReadKey
    auto open = S.Keys.find(Key);
    if (open != S.Keys.end()) {
      if (open->second.ValuesGeneration != Store.Generation) {
        open->second.Values = SectionValues(FindKeySection(Store, Path));
        open->second.ValuesGeneration = Store.Generation;
      }
      values = &open->second.Values;
    } else {
      scratch = SectionValues(FindKeySection(Store, Path));
    }
    if (Index >= values->size()) return ERROR_NO_MORE_ITEMS;
    const TValue& value = (*values)[Index];
    Name = value.Name;
    NameLength = uint32_t(Name.size());
    Type = value.Type;
    return CopyOut(value.Data, Data, DataSize);
  }));
}

bool TRegistry::DeleteValue(HKEY Key, const core::UString& Name) {
  if (!ValidValueName(Name)) return Answer(ERROR_INVALID_PARAMETER);
  return Answer(WriteKey(Key, [&](TStore& Store, const TPath& Path, bool& Changed) {
    ini::TIniSection* section = FindKeySection(Store, Path);
    if (!section) return ERROR_FILE_NOT_FOUND;
    const core::UString key = ValueKeyName(Name);
    while (ini::TIniItem* item = section->FindValue(key)) {
      item->Free();
      Changed = true;
    }
    return Changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }));
}

bool TRegistry::QueryValue(HKEY Key, const core::UString& Name, uint32_t& Type, uint8_t* Data, uint32_t& Size) {
  if (!ValidValueName(Name)) return Answer(ERROR_INVALID_PARAMETER);
  return Answer(ReadKey(Key, [&](TStore& Store, const TPath& Path) {
    TValue value;
    if (!FindValue(FindKeySection(Store, Path), Name, value) &&
        !(Store.ReadOnly && SystemKeyValue(Path, Name, value.Type, value.Data)))
      return ERROR_FILE_NOT_FOUND;
    Type = value.Type;
    return CopyOut(value.Data, Data, Size);
  }));
}

bool TRegistry::SetValue(HKEY Key, const core::UString& Name, uint32_t Type, const uint8_t* Data, uint32_t Size) {
  if (!ValidValueName(Name) || Size > kMaxRegValueData || (Size && !Data)) return Answer(ERROR_INVALID_PARAMETER);
  const std::string data = EncodeData(Type, Data, Size);
  return Answer(WriteKey(Key, [&](TStore& Store, const TPath& Path, bool& Changed) {
    ini::TIniSection* section = MakeKeySections(Store, Path, Changed);
    ini::TIniItem* item = section->GetOrAddValue(ValueKeyName(Name));
    if (item->GetValueBytes().View() != data) {
      item->SetValueBytes(core::TByteString::FromString(data));
      Changed = true;
    }
    return ERROR_SUCCESS;
  }));
}

bool TRegistry::SetValue(HKEY Key, const core::UString& Name, uint32_t Type, const uint8_t* Data,
                         uint32_t /*Ignored*/, uint32_t Size) {
  return SetValue(Key, Name, Type, Data, Size);
}

bool TRegistry::ReadString(const core::UString& Name, core::UString& Value) {
  const int64_t size = RegGetValueSize(this, Name);
  if (size < 0) return false;
  if (size < 3) {
    Value.clear();
    return true;
  }
  std::vector<uint8_t> bytes(size_t(size / 2) * 2);
  uint32_t type = 0, got = uint32_t(bytes.size());
  if (!QueryValue(Key, Name, type, bytes.data(), got)) {
    Value.clear();
    return false;
  }
  core::UString text(std::min<size_t>(got, bytes.size()) / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  Value = std::move(text);
  return true;
}

void TRegistry::ReadStringDef(core::UString& Value, const core::UString& Name, const core::UString& Default) {
  if (!ReadString(Name, Value)) Value = Default;
}

// --- Factory and unit-level operations -------------------------------------------

XYL_DECLARE_HOOK(g_CreateRegistryHook, "gui::SetCreateRegistryHook");
void SetCreateRegistryHook(TCreateRegistryFunc Hook) {
  if (Hook) g_CreateRegistryHook.MarkInstalled();
  RegistryHook() = Hook;
}

core::TRef<TRegistry> CreateRegistry() {
  if (TCreateRegistryFunc hook = RegistryHook()) return hook();
  return core::New<TRegistry>();
}

bool RegOpen(TRegistry* Registry, HKEY Root, const core::UString& Path, int32_t Kind) {
  RegClose(Registry);
  HKEY key = 0;
  const bool opened = Registry->OpenKey(Root, Path, RegAccessOfKind(Kind), key);
  Registry->Key = opened ? key : 0;
  Registry->Opened = opened;
  return opened;
}

void RegClose(TRegistry* Registry) {
  if (Registry->Opened) Registry->CloseKey(Registry->Key);
  Registry->Opened = 0;
  Registry->Key = 0;
}

bool RegEnumKeyName(TRegistry* Registry, uint32_t Index, core::UString& Name) {
  if (!Registry->Opened) {
    Name.clear();
    return false;
  }
  return Registry->EnumKey(Registry->Key, Index, Name);
}

int64_t RegGetValueSize(TRegistry* Registry, const core::UString& Name) {
  if (!Registry || !Registry->Opened) return -1;
  uint32_t type = 0, size = 0;
  if (!Registry->QueryValue(Registry->Key, Name, type, nullptr, size)) return -1;
  return size;
}

core::UString RegReadString(TRegistry* Registry, const core::UString& Name, const core::UString& Default) {
  if (!Registry || !Registry->Opened) return Default;
  uint32_t type = 0, size = 0;
  if (!Registry->QueryValue(Registry->Key, Name, type, nullptr, size)) return Default;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return Default;
  std::vector<uint8_t> bytes(size);
  if (!Registry->QueryValue(Registry->Key, Name, type, bytes.data(), size)) return Default;
  core::UString text(size / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  const size_t nul = text.find(u'\0');
  if (nul != core::UString::npos) text.resize(nul);
  return text;
}

bool RegWriteString(TRegistry* Registry, const core::UString& Name, const core::UString& Text) {
  if (!Registry || !Registry->Opened) return false;
  const uint32_t size = uint32_t((Text.size() + 1) * 2);
  return Registry->SetValue(Registry->Key, Name, REG_SZ, reinterpret_cast<const uint8_t*>(Text.c_str()), size);
}

void SetRegistryStoreFiles(const core::UString& UserFile, const core::UString& MachineFile) {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  S.User.File = UserFile.empty() ? std::string() : os::ToNativePath(UserFile);
  S.Machine.File = MachineFile.empty() ? std::string() : os::ToNativePath(MachineFile);
  for (TStore* store : {&S.User, &S.Machine}) {
    store->Doc = nullptr;
    store->HaveSignature = false;
    ++store->Generation;
  }
}

core::UString GetUserRegistryFile() {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  return os::FromNativePath(StoreFile(S.User));
}

core::UString GetMachineRegistryFile() {
  TRegistryState& S = State();
  std::lock_guard<std::mutex> guard(S.Lock);
  return os::FromNativePath(StoreFile(S.Machine));
}

}  // namespace gui
