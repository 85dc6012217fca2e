#include "os/path_macros.h"

#include <cstdlib>
#include <string>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/string_utils.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"

namespace os {

namespace {

const core::TCharSet& InvalidFileNameChars() {
  static const core::TCharSet set = core::TCharSet(u"*|\\:\"<>?/").IncludeRange(0, 31);
  return set;
}

UString WithTrailing(UString Path, bool WithBackslash) {
  SetTrailingBackslash(Path, WithBackslash);
  return Path;
}

UString FileNameWithoutExtension(const UString& Path) {
  const UString name = ExtractLastPathElement(Path);
  return name.substr(0, size_t(FindExtensionPos(name)) - 1);
}

// The root part of Base that ".." never climbs above.
size_t RootLength(const UString& Base) { return size_t(GetPathRootLength(Base)); }

}  // namespace

int32_t ReplaceInvalidFileNameChars(UString& Name, char Replacement) {
  XYL_ASSERT(!InvalidFileNameChars().Contains(uint8_t(Replacement)), "");
  int32_t count = 0;
  for (char16_t& c : Name) {
    if (!InvalidFileNameChars().Contains(c)) continue;
    c = c < 32 ? u' ' : char16_t(uint8_t(Replacement));
    ++count;
  }
  return count;
}

bool IsRootFolder(const UString& Path) {
  const int32_t root = GetPathRootLength(Path);
  if (root <= 0) return false;
  return Path.size() == size_t(root) || (Path.size() == size_t(root) + 1 && IsPathSeparator(Path.back()));
}

void SetTrailingBackslash(UString& Path, bool Want) {
  if (Path.empty()) return;
  Path = Want ? IncludeTrailingBackslash(Path) : ExcludeTrailingBackslash(Path);
}

bool ReplaceChar(UString& Result, const UString& S, char16_t NewChar, char16_t OldChar) {
  if (S.find(OldChar) == UString::npos) return false;
  Result = S;
  for (char16_t& c : Result)
    if (c == OldChar) c = NewChar;
  return true;
}

void CombinePath(UString& Result, const UString& Base, const UString& Path, char16_t Separator) {
  if (Separator != u'/' && Separator != u'\\') {
    UString base = Base, path = Path;
    ReplaceChar(base, Base, u'/', Separator);
    ReplaceChar(path, Path, u'/', Separator);
    CombinePath(Result, base, path, u'/');
    return;
  }
  // "/x" is absolute here; a lone leading "\" is taken relative to Base, as
  // the stored projects mean it.
  const bool backslashRelative = !Path.empty() && Path[0] == u'\\' && (Path.size() == 1 || Path[1] != u'\\');
  if (!backslashRelative && GetPathRootLength(Path) > 0) {
    Result = Path;
    return;
  }
  size_t rest = 0;
  int32_t climbs = 0;
  while (Path.size() >= rest + 3 && Path[rest] == u'.' && Path[rest + 1] == u'.' &&
         IsPathSeparator(Path[rest + 2])) {
    rest += 3;
    ++climbs;
  }
  if (rest < Path.size() && IsPathSeparator(Path[rest])) ++rest;
  size_t end = Base.size();  // the base part is Base[0 .. end)
  if (climbs > 0) {
    const size_t floor = RootLength(Base);
    if (end > floor && IsPathSeparator(Base[end - 1])) --end;
    for (int32_t i = 0; i < climbs && end > floor; ++i) {
      while (end > floor && !IsPathSeparator(Base[end - 1])) --end;
      if (end > floor) --end;  // past the separator, to climb again
    }
    // Keep the separator the last climb stopped at.
    if (end < Base.size() && IsPathSeparator(Base[end])) ++end;
  }
  const UString basePart = Base.substr(0, end);
  if (rest < Path.size())
    Result = JoinPath(basePart, Path.substr(rest));
  else
    Result = basePart.size() > RootLength(basePart) ? ExcludeTrailingBackslash(basePart) : basePart;
}

void MakeAbsolutePath(UString& Result, const UString& Path, char16_t Separator) {
  CombinePath(Result, ExePath(), Path, Separator);
}

void MakeAbsolutePathEx(UString& Result, const UString& Path, bool UseProgramFolder, char16_t Separator) {
  CombinePath(Result, UseProgramFolder ? ExePath() : GetCurrentDir(true), Path, Separator);
}

bool FindPathMacro(const UString& Path, int32_t& Pos, UString& Macro, bool FoldCase, bool Search) {
  if (Pos < 2) Pos = 1;
  const size_t n = Path.size();
  size_t open = size_t(Pos) - 1;
  if (Search) {
    while (open + 1 < n && Path[open] != u'%') ++open;
    if (open + 1 >= n) return false;
  } else if (Pos != 1 || n == 0 || Path[0] != u'%') {
    return false;
  }
  const size_t close = Path.find(u'%', open + 1);
  if (close == UString::npos) {
    Pos = int32_t(n) + 1;
    return false;
  }
  Pos = int32_t(close) + 2;
  Macro = Path.substr(open, close - open + 1);
  if (FoldCase) Macro = core::FoldCase(Macro);
  return true;
}

UString PathMacroValue(const UString& Macro, bool WithBackslash, bool AllowEnvironment) {
  if (Macro.empty() || Macro == u"%") return {};
  if (Macro.front() != u'%' && Macro.back() != u'%')
    return PathMacroValue(u"%" + Macro + u"%", false, AllowEnvironment);
  UString value;
  auto is = [&](const char16_t* Name) { return core::SameText(Macro, Name); };
  if (is(u"%TEMP%"))
    value = GetTempFolder(false);
  else if (is(u"%TARGETOS%"))
    value = u"Win64";
  else if (is(u"%APPNAME%"))
    value = FileNameWithoutExtension(ExeName());
  else if (is(u"%APPPATH%"))
    value = ExtractParentPath(ExeName(), false);
  else if (is(u"%EXENAME%"))
    value = ExeName();
  else if (is(u"%APPDATA%"))
    value = GetAppDataFolder(2, false);
  else if (is(u"%LOCALAPPDATA%"))
    value = GetAppDataFolder(1, false);
  else if (is(u"%PROGRAMDATA%"))
    value = GetAppDataFolder(0, false);
  else if (is(u"%SYSTEMROOT%"))
    value = GetWindowsFolder(false);
  else if (AllowEnvironment)
    value = ExpandEnvVar(Macro);
  return WithTrailing(value, WithBackslash);
}

bool ExpandPathMacros(UString& Path, bool OnlyAtStart, bool AllowEnvironment) {
  bool expanded = false;
  int32_t pos = 1;
  UString macro;
  while (FindPathMacro(Path, pos, macro, false, !OnlyAtStart)) {
    const UString value = PathMacroValue(macro, false, AllowEnvironment);
    if (value.empty()) continue;
    const size_t start = size_t(pos) - 1 - macro.size();
    Path.replace(start, macro.size(), value);
    pos = int32_t(start + value.size()) + 1;
    expanded = true;
  }
  return expanded;
}

void ExpandPathVar(UString& Path) {
  ExpandPathMacros(Path, false);
  UString absolute;
  MakeAbsolutePath(absolute, Path);
  Path = absolute;
}

UString ExpandPath(const UString& Path) {
  UString path = Path;
  ExpandPathVar(path);
  return path;
}

}  // namespace os
