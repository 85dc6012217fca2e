#include "os/folder_operations.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "os/file_utils.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"

extern char** environ;

namespace os {

namespace {

bool Has(uint32_t Attributes, uint32_t Flag) {
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & Flag) != 0;
}

bool IsDotEntry(const UString& Name) { return Name == u"." || Name == u".."; }

// A path that is nothing but a root ("C:", "C:\", "/", "\\srv\share\") has no
// entry of its own to find.
bool IsRootOnly(const UString& Path) {
  const UString p = Path.size() > 1 ? ExcludeTrailingBackslash(Path) : Path;
  return p.empty() || GetPathRootLength(p) == int32_t(p.size());
}

// Runs Visit(entry) for each entry of Folder but "." and ".."; stops at the
// first false. Answers false when the folder cannot be read or a visit failed.
template <class TVisit>
bool ForEachEntry(const UString& Folder, TVisit Visit) {
  TFindData data;
  const THandle search = FileAPI()->FindFirstFile(Folder + u"/*.*", data);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    if (!IsDotEntry(data.FileName) && !Visit(data)) {
      ok = false;
      break;
    }
  } while (FileAPI()->FindNextFile(search, data));
  FileAPI()->FindClose(search);
  return ok;
}

// The environment variable Name: exact first, then without case; false when
// it is not defined.
bool LookUpEnvironment(const UString& Name, UString& Value) {
  const std::string name = ToUtf8(Name);
  if (const char* v = std::getenv(name.c_str())) {
    Value = FromNativePath(v);
    return true;
  }
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    if (eq != std::string::npos && core::SameText(FromNativePath(entry.substr(0, eq)), Name)) {
      Value = FromNativePath(entry.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// The name on disk of the entry Name in Folder that equals it without case.
bool FindNameWithoutCase(const UString& Folder, const UString& Name, UString& Found) {
  bool found = false;
  ForEachEntry(Folder.empty() ? UString(u".") : Folder, [&](const TFindData& Entry) {
    if (!core::SameText(Entry.FileName, Name)) return true;
    Found = Entry.FileName;
    found = true;
    return false;
  });
  return found;
}

}  // namespace

const UString& ExeName() {
  static const UString name = FileAPI()->GetModuleFileName(0);
  return name;
}

const UString& ExePath() {
  static const UString path = ExtractParentPath(ExeName(), true);
  return path;
}

UString GetCurrentDir(bool WithBackslash) {
  const UString dir = FileAPI()->GetCurrentDirectory();
  if (!WithBackslash) return dir.size() > 1 ? ExcludeTrailingBackslash(dir) : dir;
  return IncludeTrailingBackslash(dir);
}

bool SetCurrentDir(const UString& Path) { return FileAPI()->SetCurrentDirectory(Path); }

TFileStatus FileStatus(const UString& Path, TFindData& FindData) {
  if (IsRootOnly(Path) || (Path.size() <= 3 && GetPathRootLength(Path) == 2)) return fsOther;
  const bool wantsFolder = IsPathSeparator(Path.back());
  const UString path = wantsFolder ? ExcludeTrailingBackslash(Path) : Path;
  const THandle search = FileAPI()->FindFirstFile(path, FindData);
  if (search == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ENOENT: {
        const UString parent = ExtractParentPath(path, false);
        return parent.empty() || DirectoryExists(parent) ? fsNotFound : fsPathNotFound;
      }
      case ENOTDIR:
        return fsPathNotFound;
      case EACCES:
      case EPERM:
        return fsAccessDenied;
      default:
        return fsOther;
    }
  }
  FileAPI()->FindClose(search);
  if (Has(FindData.FileAttributes, FILE_ATTRIBUTE_DIRECTORY)) return fsFolder;
  return wantsFolder ? fsOther : fsFile;
}

bool DirectoryExists(const UString& Path) {
  return Has(FileAPI()->GetFileAttributes(Path), FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const UString& Path) {
  const uint32_t a = FileAPI()->GetFileAttributes(Path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileGetAttrQuiet(const UString& Path, uint16_t& Attributes) {
  const uint32_t a = FileAPI()->GetFileAttributes(Path);
  if (a != INVALID_FILE_ATTRIBUTES) {
    Attributes = uint16_t(a);
    return true;
  }
  TFindData data;
  const THandle search = FileAPI()->FindFirstFile(Path, data);
  if (search == INVALID_HANDLE_VALUE) return false;
  Attributes = uint16_t(data.FileAttributes);
  FileAPI()->FindClose(search);
  return true;
}

bool ForceDirectories(const UString& Path) {
  if (Path.empty() || HoldsNul(Path)) return false;
  // A path the system cannot hold could never be made or reached: no need
  // to try each of its folders first.
  if (ToNativePath(Path).size() >= size_t(PATH_MAX)) {
    SetLastError(ENAMETOOLONG);
    return false;
  }
  if (DirectoryExists(Path)) return true;
  const UString path = Path.size() > 1 ? ExcludeTrailingBackslash(Path) : Path;
  // The folders to make, innermost first, as lengths of prefixes of path:
  // walking up without copies keeps time and memory linear in the depth.
  std::vector<size_t> missing;
  size_t length = path.size();
  for (;;) {
    missing.push_back(length);
    size_t separator = UString::npos;
    for (size_t i = length - 1; i-- > 0;)
      if (IsPathSeparator(path[i])) {
        separator = i;
        break;
      }
    if (separator == UString::npos) return false;  // no parent to make it in
    if (separator == 0) {
      if (IsPathSeparator(path[0])) break;  // the parent is the root, which is there
      return false;
    }
    if (DirectoryExists(path.substr(0, separator))) break;
    length = IsPathSeparator(path[separator - 1]) && separator > 1 ? separator - 1 : separator;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const UString folder = path.substr(0, *it);
    // Made meanwhile by someone else is as good as made here.
    if (!FileAPI()->CreateDirectory(folder, nullptr) &&
        !(GetLastError() == EEXIST && DirectoryExists(folder)))
      return false;
  }
  return true;
}

bool RemoveDir(const UString& Path) {
  if (Path.empty()) return false;
  const UString path = IncludeTrailingBackslash(Path);
  const uint32_t old = FileAPI()->GetFileAttributes(path);
  const bool cleared = Has(old, FILE_ATTRIBUTE_READONLY);
  if (cleared && !FileAPI()->SetFileAttributes(path, FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (FileAPI()->RemoveDirectory(path)) return true;
  if (cleared) FileAPI()->SetFileAttributes(path, old);
  return false;
}

bool DeleteFolderTree(const UString& Path) { return !Path.empty() && FileAPI()->DeleteTree(Path); }

void DeleteFileForced(const UString& Name) {
  // Cut at the NUL, the name would be that of another file.
  if (HoldsNul(Name)) throw EFileAccessError(std::to_string(EINVAL) + " " + ToUtf8(Name), EINVAL);
  if (FileAPI()->DeleteFile(Name) || !FileExists(Name)) return;
  const uint32_t old = FileAPI()->GetFileAttributes(Name);
  FileAPI()->SetFileAttributes(Name, FILE_ATTRIBUTE_NORMAL);
  if (FileAPI()->DeleteFile(Name)) return;
  const uint32_t code = GetLastError();
  FileAPI()->SetFileAttributes(Name, old);
  throw EFileAccessError(std::to_string(code) + " " + ToUtf8(Name), int32_t(code));
}

bool RenameFile(const UString& OldName, const UString& NewName) {
  if (HoldsNul(OldName) || HoldsNul(NewName)) {
    SetLastError(EINVAL);
    return false;
  }
  return platform::RenamePath(ToNativePath(OldName), ToNativePath(NewName), false);
}

UString GetTruePathCase(const UString& Prefix, const UString& Path) {
  UString result;
  UString s = Path;
  while (!s.empty()) {
    TFindData data;
    const TFileStatus status = FileStatus(Prefix + s, data);
    UString stored;
    if (status >= fsNotFound) {
      // Names are case-sensitive here: a stored path written in another case
      // still finds its entry when exactly one spelling of it is on disk.
      const UString element = ExtractLastPathElement(s);
      if (status != fsNotFound || IsRootOnly(s) ||
          !FindNameWithoutCase(Prefix + ExtractParentPath(ExcludeTrailingBackslash(s), false), element,
                               stored)) {
        result = core::UnicodeUpperCase(s) + result;
        break;
      }
    } else {
      stored = data.FileName.substr(0, 259);
    }
    result = result.empty() ? stored : stored + u'/' + result;
    s = ExtractParentPath(s, true);
  }
  return result;
}

UString ExpandEnvStrings(const UString& Text) {
  UString out;
  size_t i = 0;
  while (i < Text.size()) {
    const size_t open = Text.find(u'%', i);
    const size_t close = open == UString::npos ? UString::npos : Text.find(u'%', open + 1);
    if (close == UString::npos) {
      out += Text.substr(i);
      break;
    }
    UString value;
    out += Text.substr(i, open - i);
    if (close > open + 1 && LookUpEnvironment(Text.substr(open + 1, close - open - 1), value)) {
      out += value;
      i = close + 1;
    } else {
      // Not a variable: the first % stays and the second may open one.
      out += u'%';
      i = open + 1;
    }
  }
  return out;
}

UString ExpandEnvVar(const UString& Value) {
  if (Value.empty() || Value == u"%") return {};
  const bool first = Value.front() == u'%', last = Value.back() == u'%';
  if (!first && !last) return ExpandEnvVar(u"%" + Value + u"%");
  if (first != last) return {};
  const UString expanded = ExpandEnvStrings(Value);
  return core::SameText(expanded, Value) ? UString() : expanded;
}

}  // namespace os
