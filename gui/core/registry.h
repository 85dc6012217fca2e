// Registry keys over INI stores.
//
// Two stores hold the keys: the user's ("registry.ini" in the program's
// folder under $XDG_CONFIG_HOME), which HKEY_CURRENT_USER opens, and the
// machine's ("registry.ini" in the program's data folder), which
// HKEY_LOCAL_MACHINE opens and which is only read; HKEY_CLASSES_ROOT is the
// machine's "SOFTWARE\Classes". A key is a section named by its path below
// the root, its values are the section's lines, name and data written so that
// any name and any bytes read back as they were set.
//
// Names: key paths are split at backslashes; a key name that is empty, "." or
// "..", or holds NUL or "/", and a value name holding NUL are refused
// (ERROR_INVALID_PARAMETER), as are names holding an unpaired surrogate
// (they could not be stored apart from U+FFFD) and key paths deeper or
// longer than kMaxRegKeyDepth / kMaxRegKeyPath. Names compare ignoring case and keep the case
// they were made with.
//
// Writes: each change takes the store's lock file (flock, between processes),
// reads the store again, applies the change and saves the whole store through
// a temporary file renamed over it (a symbolic link to the store stays and its
// target is replaced), so that writers in several processes lose nothing and
// a killed save leaves the old or the new store whole. A store that cannot be
// read (larger than 16 MiB, not a file) reads as empty and refuses writes;
// lines it cannot decode read as absent values. A change that would make the
// store larger than 16 MiB is refused (ERROR_NOT_ENOUGH_QUOTA).
//
// Threads: each TRegistry object is used by one thread at a time; the stores
// and the key handles are shared under a lock, so separate objects may run on
// separate threads.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"

namespace gui {

using HKEY = uintptr_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;

// Access rights.
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;
// RegOpen's access kinds 0, 1, 2 as rights; another kind gives KEY_READ.
uint32_t RegAccessOfKind(int32_t Kind);

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Results (LastError).
constexpr int32_t ERROR_SUCCESS = 0;
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_INVALID_HANDLE = 6;
constexpr int32_t ERROR_WRITE_FAULT = 29;
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t ERROR_ALREADY_EXISTS = 183;
constexpr int32_t ERROR_MORE_DATA = 234;
constexpr int32_t ERROR_NO_MORE_ITEMS = 259;
constexpr int32_t ERROR_NOT_ENOUGH_QUOTA = 1816;

// Largest value data and name accepted (bytes, UTF-16 units).
constexpr uint32_t kMaxRegValueData = 1 << 20;
constexpr uint32_t kMaxRegName = 16383;
// Deepest key path below a root (keys) and its longest text (UTF-16 units,
// backslashes included); a deeper or longer one is ERROR_INVALID_PARAMETER.
constexpr size_t kMaxRegKeyDepth = 512;
constexpr size_t kMaxRegKeyPath = 32767;

class TRegistry : public core::TRefObject {
 public:
  HKEY Key = 0;        // the key RegOpen opened
  uint8_t Opened = 0;  // whether Key is open

  // Each answers true for ERROR_SUCCESS; LastError() keeps the result.
  // Name := the Index-th sub-key's name (from 0), ERROR_NO_MORE_ITEMS past them.
  virtual bool EnumKey(HKEY Key, uint32_t Index, core::UString& Name);
  // Opens SubKey of Parent, making it and the keys on its way when missing.
  virtual bool CreateKey(HKEY Parent, const core::UString& SubKey, uint32_t Access, HKEY& Key);
  // Removes SubKey with its values; ERROR_ACCESS_DENIED while it has sub-keys.
  virtual bool DeleteKey(HKEY Parent, const core::UString& SubKey);
  virtual bool OpenKey(HKEY Parent, const core::UString& SubKey, uint32_t Access, HKEY& Key);
  virtual bool CloseKey(HKEY Key);
  // Writes Key with its sub-keys as a file of the store's form, Key's values
  // first and its sub-keys as sections named by their paths below Key.
  // ERROR_ALREADY_EXISTS when anything (a symbolic link too) has that name;
  // the file appears whole or not at all.
  virtual bool SaveKey(HKEY Key, const core::UString& FileName);
  // The Index-th value: Name, NameLength := its length; Type; DataSize := its
  // size. Data (may be nil) gets the bytes when DataSize was large enough on
  // entry, else ERROR_MORE_DATA. NameLength on entry is ignored.
  virtual bool EnumValue(HKEY Key, uint32_t Index, core::UString& Name, uint32_t& NameLength, uint32_t& Type,
                         uint32_t& DataSize, uint8_t* Data);
  virtual bool DeleteValue(HKEY Key, const core::UString& Name);
  // Type and Size of the value; Data (may be nil: only the size) gets the
  // bytes when Size was large enough on entry, else ERROR_MORE_DATA.
  virtual bool QueryValue(HKEY Key, const core::UString& Name, uint32_t& Type, uint8_t* Data, uint32_t& Size);
  virtual bool SetValue(HKEY Key, const core::UString& Name, uint32_t Type, const uint8_t* Data, uint32_t Size);
  virtual bool SetValue(HKEY Key, const core::UString& Name, uint32_t Type, const uint8_t* Data, uint32_t Ignored,
                        uint32_t Size);

  int32_t LastError() const { return LastError_; }

  // The value Name of the open key as text (Name empty: the key's default
  // value), whatever its type; a value of fewer than 3 bytes reads as "".
  // One terminating NUL is dropped (a last character that is not NUL stays).
  // False with Value untouched when no key is open or the value is missing;
  // false with Value "" when reading it fails.
  bool ReadString(const core::UString& Name, core::UString& Value);
  // Value := ReadString's text, or Default when it answers false.
  void ReadStringDef(core::UString& Value, const core::UString& Name, const core::UString& Default);

 protected:
  void Dispose() override;

 private:
  bool Answer(int32_t Result) {
    LastError_ = Result;
    return Result == ERROR_SUCCESS;
  }
  int32_t LastError_ = ERROR_SUCCESS;
};

// The process-wide factory of registry objects, set at start-up (a plain
// TRegistry until another is installed); CreateRegistry calls it.
using TCreateRegistryFunc = core::TRef<TRegistry> (*)();
void SetCreateRegistryHook(TCreateRegistryFunc Hook);
core::TRef<TRegistry> CreateRegistry();

// Closes an open key first, then opens Path under Root with the rights of
// Kind; Opened := the result.
bool RegOpen(TRegistry* Registry, HKEY Root, const core::UString& Path, int32_t Kind);
void RegClose(TRegistry* Registry);
// EnumKey of the open key; false when none is open.
bool RegEnumKeyName(TRegistry* Registry, uint32_t Index, core::UString& Name);
// The data size of the named value of the open key; -1 without an open key
// or when the query fails.
int64_t RegGetValueSize(TRegistry* Registry, const core::UString& Name);
// Text values (REG_SZ, REG_EXPAND_SZ) of the open key: the text up to its
// first NUL; Default when the value is missing, of another type or no key is
// open. RegWriteString writes REG_SZ with its NUL.
core::UString RegReadString(TRegistry* Registry, const core::UString& Name, const core::UString& Default);
bool RegWriteString(TRegistry* Registry, const core::UString& Name, const core::UString& Text);

// The files behind the stores (tests point them elsewhere; empty restores the
// defaults). Open keys keep working on the store they were opened in.
void SetRegistryStoreFiles(const core::UString& UserFile, const core::UString& MachineFile);
core::UString GetUserRegistryFile();
core::UString GetMachineRegistryFile();

}  // namespace gui
