/*
 * Cuts and joins paths by looking at their characters alone, with no shared state and no required
 * order of calls. The small helpers at the top decide what counts as a separator or an equal
 * character. GetPathRootLength feeds ExtractPathRoot, which ExtractRelativePath uses to see
 * whether two paths can be related. FindExtensionPos is the base of the extension functions, which
 * subtract 1 from its 1-based result before indexing.
 */
#include "os/path_strings.h"

#include "core/case_folding.h"

namespace os {

namespace {

bool EndsWithSeparator(const UString& S) { return !S.empty() && IsPathSeparator(S.back()); }
bool StartsWithSeparator(const UString& S) { return !S.empty() && IsPathSeparator(S.front()); }

bool IsAsciiLetter(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }

// Upper-case comparison of one code unit, every separator equal to every other.
bool SamePathChar(char16_t A, char16_t B) {
  if (IsPathSeparator(A) || IsPathSeparator(B)) return IsPathSeparator(A) && IsPathSeparator(B);
  return core::UnicodeUpperChar(A) == core::UnicodeUpperChar(B);
}

bool SamePathText(const UString& A, const UString& B) {
  // Characters are compared one for one, so equal texts have equal lengths; this also keeps B[i]
  // in range.
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (!SamePathChar(A[i], B[i])) return false;
  return true;
}

// 0-based index of the last separator before Before, or npos.
size_t LastSeparatorBefore(const UString& S, size_t Before) {
  // The test comes before the decrement, so Before itself is excluded and 0 ends the loop without
  // wrapping.
  for (size_t i = Before; i-- > 0;)
    if (IsPathSeparator(S[i])) return i;
  return UString::npos;
}

}  // namespace

UString IncludeTrailingBackslash(const UString& Path) { return EndsWithSeparator(Path) ? Path : Path + u'/'; }

UString ExcludeTrailingBackslash(const UString& Path) {
  return EndsWithSeparator(Path) ? Path.substr(0, Path.size() - 1) : Path;
}

int32_t GetPathRootLength(const UString& Path) {
  const size_t n = Path.size();
  if (n >= 2 && Path[1] == u':') return IsAsciiLetter(Path[0]) ? 2 : 0;
  // The n == 1 test keeps Path[1] from being read when the path is a lone separator.
  if (n >= 1 && IsPathSeparator(Path[0]) && (n == 1 || !IsPathSeparator(Path[1]))) return 1;
  if (n <= 4 || !IsPathSeparator(Path[0]) || !IsPathSeparator(Path[1])) return 0;
  // "\\server\share": the server name ends at the first separator from
  // position 4 on (1-based), and the share name at the next one.
  size_t serverEnd = UString::npos;
  // Starting at index 3 leaves index 2 for at least one character of the server name.
  for (size_t i = 3; i < n; ++i)
    if (IsPathSeparator(Path[i])) {
      serverEnd = i;
      break;
    }
  if (serverEnd == UString::npos) {
    // No server end before position 4: a separator at position 3 is an empty name.
    return 0;
  }
  if (IsPathSeparator(Path[2])) return 0;
  if (serverEnd + 1 >= n || IsPathSeparator(Path[serverEnd + 1])) return 0;
  // The separator after the share is not part of the root: "\\server\share\a" gives 14.
  for (size_t i = serverEnd + 1; i < n; ++i)
    if (IsPathSeparator(Path[i])) return int32_t(i);
  return int32_t(n);
}

UString ExtractPathRoot(const UString& Path) { return Path.substr(0, size_t(GetPathRootLength(Path))); }

UString ExtractParentPath(const UString& Path, bool WithBackslash) {
  // Without this, Path.size() - 1 would wrap around for an empty path.
  if (Path.empty()) return {};
  const size_t sep = LastSeparatorBefore(Path, Path.size() - 1);
  if (sep == UString::npos) return {};
  return Path.substr(0, WithBackslash ? sep + 1 : sep);
}

UString ExtractLastPathElement(const UString& Path) {
  const UString p = ExcludeTrailingBackslash(Path);
  const size_t sep = LastSeparatorBefore(p, p.size());
  return sep == UString::npos ? p : p.substr(sep + 1);
}

int32_t FindExtensionPos(const UString& Name) {
  for (size_t i = Name.size(); i-- > 0;) {
    if (Name[i] == u'.') return int32_t(i + 1);
    // A dot in a folder name does not count: "a.b/c" gives 6, length + 1.
    if (IsPathSeparator(Name[i])) break;
  }
  return int32_t(Name.size()) + 1;
}

UString ExtractFileExt(const UString& Name) {
  const size_t dot = size_t(FindExtensionPos(Name)) - 1;
  if (dot + 1 >= Name.size()) return {};  // none, or the dot is the last character
  return Name.substr(dot);
}

int32_t GetExtensionLength(const UString& Name) { return int32_t(ExtractFileExt(Name).size()); }

UString ChangeFileExt(const UString& Name, const UString& Ext) {
  // With no extension the position is length + 1, so the stem is the whole name.
  const UString stem = Name.substr(0, size_t(FindExtensionPos(Name)) - 1);
  if (Ext.empty() || Ext[0] == u'.') return stem + Ext;
  return stem + u'.' + Ext;
}

UString ExtractRelativePath(const UString& BaseFolder, const UString& Target) {
  // The added separator makes the last base folder count as one to climb.
  const UString base = IncludeTrailingBackslash(BaseFolder);
  const UString baseRoot = ExtractPathRoot(base);
  if (baseRoot.empty() || !SamePathText(baseRoot, ExtractPathRoot(Target))) return Target;
  // 0-based index of the last separator both agree on.
  size_t i = baseRoot.size();
  size_t agreed = baseRoot.size() - 1;
  const bool rootEndsWithSeparator = IsPathSeparator(baseRoot.back());
  // A root such as "C:" holds no separator, so nothing is agreed on until the loop meets one.
  if (!rootEndsWithSeparator) agreed = UString::npos;
  while (i < base.size() && i < Target.size() && SamePathChar(base[i], Target[i])) {
    // Only whole folder names count: "/ab/" and "/ac/" agree up to index 0, though the "a" matches
    // too.
    if (IsPathSeparator(base[i])) agreed = i;
    ++i;
  }
  // Target may name a folder above the base without a closing separator: base "/a/b/" and Target
  // "/a" agree at index 2, giving "../".
  if (i == Target.size() && i < base.size() && IsPathSeparator(base[i])) agreed = i;
  const size_t from = agreed == UString::npos ? baseRoot.size() : agreed + 1;
  UString result;
  // Base "/a/b" and Target "/a/c/d.txt" agree at index 2; "b/" is left of the base, so the result
  // is "../c/d.txt".
  for (size_t k = from; k < base.size(); ++k)
    if (IsPathSeparator(base[k])) result += u"../";
  return result + (from < Target.size() ? Target.substr(from) : UString());
}

UString JoinPath(const UString& Folder, const UString& Name) {
  if (!Folder.empty() && !EndsWithSeparator(Folder)) {
    if (Name.empty() || StartsWithSeparator(Name)) return Folder + Name;
    return Folder + u'/' + Name;
  }
  // Both sides bring a separator; the one from Name stays, so "a/" and "\b" give "a\b".
  if (StartsWithSeparator(Name) && !Folder.empty()) return Folder.substr(0, Folder.size() - 1) + Name;
  return Folder + Name;
}

UString JoinPaths(const core::TDynStringArray& Parts, bool KeepTrailingBackslash) {
  UString result;
  for (const UString& part : Parts) {
    // A non-empty result ends with a separator after each round, so pop_back removes just that.
    if (!result.empty() && StartsWithSeparator(part)) result.pop_back();
    result += part;
    if (!result.empty() && !EndsWithSeparator(result)) result += u'/';
  }
  if (!KeepTrailingBackslash && !result.empty()) result.pop_back();
  return result;
}

bool SameFileName(const UString& A, const UString& B) { return core::SameText(A, B); }

UString FileNameKey(const UString& Name) { return core::FoldCase(Name); }

}  // namespace os
