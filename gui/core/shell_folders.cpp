/*
 * Turns folder ids into paths and lists what the folders hold. An id is first mapped to a path,
 * which must then exist as a directory before any name is returned. Enumeration builds on that
 * lookup: it gathers and sorts the names first, then inspects each entry and resolves links just
 * before the callback sees it.
 */
#include "gui/core/shell_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/case_folding.h"
#include "os/file_api.h"
#include "os/path_strings.h"
#include "os/special_folders.h"

namespace gui {

const char16_t* const FOLDERID_Documents = u"{FDD39AD0-238F-46AF-ADB4-6C85480369C7}";
const char16_t* const FOLDERID_Pictures = u"{33E28130-4E1E-4676-835A-98395C3BC3BB}";
const char16_t* const FOLDERID_Music = u"{4BD8D571-6D19-48D3-BE97-422220080E43}";
const char16_t* const FOLDERID_Videos = u"{18989B1D-99B5-455B-841C-AB7C74E4DDFC}";
const char16_t* const FOLDERID_Desktop = u"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}";
const char16_t* const FOLDERID_Downloads = u"{374DE290-123F-4565-9164-39C4925E467B}";
const char16_t* const FOLDERID_Profile = u"{5E6C858F-0E22-4760-9AFE-EA3317B67173}";

namespace {

// Stops at one character, so the root "/" survives, while "/home/u//" becomes "/home/u".
core::UString WithoutTrailingSlashes(core::UString Path) {
  while (Path.size() > 1 && (Path.back() == u'/' || Path.back() == u'\\')) Path.pop_back();
  return Path;
}

// The folder of a known-folder id; Known false for an id not listed.
core::UString KnownFolderPath(const core::UString& Id, bool& Known) {
  // Known and an empty result are separate answers: a listed id whose folder can't be determined
  // keeps Known true, which the caller turns into E_FAIL rather than E_NOTIMPL.
  Known = true;
  if (core::SameText(Id, FOLDERID_Documents)) return os::GetSpecialFolder(os::CSIDL_PERSONAL, false);
  if (core::SameText(Id, FOLDERID_Pictures)) return os::GetSpecialFolder(os::CSIDL_MYPICTURES, false);
  if (core::SameText(Id, FOLDERID_Music)) return os::GetSpecialFolder(os::CSIDL_MYMUSIC, false);
  if (core::SameText(Id, FOLDERID_Videos)) return os::GetSpecialFolder(os::CSIDL_MYVIDEO, false);
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives an empty profile. The joins below test for that, since joining to
  // nothing would not give a folder of the user.
  const core::UString profile = home && *home ? os::FromNativePath(home) : core::UString();
  if (core::SameText(Id, FOLDERID_Profile)) return profile;
  if (core::SameText(Id, FOLDERID_Desktop)) return profile.empty() ? profile : os::JoinPath(profile, u"Desktop");
  if (core::SameText(Id, FOLDERID_Downloads)) return profile.empty() ? profile : os::JoinPath(profile, u"Downloads");
  Known = false;
  return {};
}

// stat follows links, so a link that leads to a directory counts as a folder.
bool IsFolderAtUtf8Path(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int32_t GetKnownFolderNames(const core::UString& FolderId, core::UString& ParsingName, core::UString& DisplayName) {
  ParsingName.clear();
  DisplayName.clear();
  bool known = false;
  const core::UString path = WithoutTrailingSlashes(KnownFolderPath(FolderId, known));
  if (!known) return E_NOTIMPL;
  if (path.empty() || !IsFolderAtUtf8Path(os::ToNativePath(path))) return E_FAIL;
  ParsingName = path;
  DisplayName = os::ExtractLastPathElement(path);
  return S_OK;
}

int32_t ResolveShellLink(const core::UString& LinkFile, core::UString& Target) {
  Target.clear();
  const std::string link = os::ToNativePath(LinkFile);
  struct stat st {};
  // lstat looks at the link itself; stat would report its target and the S_ISLNK test could not
  // succeed.
  if (link.empty() || ::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return E_FAIL;
  // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(link.c_str(), nullptr), &std::free);
  if (!resolved) return E_FAIL;  // broken, looping or unreadable
  Target = os::FromNativePath(resolved.get());
  return S_OK;
}

int32_t EnumKnownFolderItems(const core::UString& FolderId, const TKnownFolderCallback& Callback) {
  core::UString folder, name;
  const int32_t result = GetKnownFolderNames(FolderId, folder, name);
  if (result != S_OK) return result;
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms report failure through error instead of throwing. A failure midway ends
  // the loop, and the check below returns E_FAIL before the callback has seen any entry.
  for (std::filesystem::directory_iterator it(os::ToNativePath(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (!entry.empty() && entry[0] != '.') names.push_back(entry);
    // Bounds memory for huge folders. The cut comes before sorting, so which names are kept
    // follows the directory's own order; the result is still S_OK.
    if (names.size() >= 100000) break;
  }
  if (error) return E_FAIL;
  // Compares bytes, not letters of a language: "Zoo" comes before "apple".
  std::sort(names.begin(), names.end());
  for (const std::string& entry : names) {
    const core::UString display = os::FromNativePath(entry);
    core::UString path = os::JoinPath(folder, display);
    struct stat st {};
    // An entry can vanish between the listing and this call; it is then skipped without failing
    // the whole enumeration.
    if (::lstat(os::ToNativePath(path).c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      core::UString target;
      if (ResolveShellLink(path, target) != S_OK) continue;
      path = target;
      // Refills st from the target, so the type test below judges the target and not the link.
      // display keeps the link's own name.
      if (::stat(os::ToNativePath(path).c_str(), &st) != 0) continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    bool stop = false;
    Callback(path, display, stop);
    if (stop) break;
  }
  return S_OK;
}

int32_t GetSpecialFolderNames(int32_t Csidl, core::UString& ParsingPath, core::UString& DisplayName) {
  // Unlike GetKnownFolderNames, this does not look at the disk itself: only an empty path gives
  // E_FAIL.
  ParsingPath = WithoutTrailingSlashes(os::GetSpecialFolder(Csidl, false));
  DisplayName.clear();
  if (ParsingPath.empty()) return E_FAIL;
  DisplayName = os::ExtractLastPathElement(ParsingPath);
  return S_OK;
}

}  // namespace gui
