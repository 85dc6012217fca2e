#include "os/special_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"

namespace os {

namespace {

UString EnvironmentFolder(const char* Name) {
  const char* value = std::getenv(Name);
  // The base-directory rules ignore a relative value.
  if (!value || value[0] != '/') return {};
  return FromNativePath(value);
}

UString HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return FromNativePath(home);
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? FromNativePath(entry->pw_dir) : UString(u"/");
}

UString XdgFolder(const char* Variable, const char16_t* Default) {
  UString folder = EnvironmentFolder(Variable);
  return folder.empty() ? JoinPath(HomeFolder(), Default) : folder;
}

UString ProgramDataFolder() {
  const UString installed =
      JoinPath(ExtractParentPath(ExcludeTrailingBackslash(ExePath()), true), u"share/xylomar");
  if (DirectoryExists(installed)) return installed;
  return JoinPath(ExePath(), u"data");
}

UString FolderWithTrailing(UString Path, bool WithBackslash) {
  SetTrailingBackslash(Path, WithBackslash);
  return Path;
}

// The text of a user-dirs value as the shell reads it: a double-quoted word,
// a backslash taking the next character as it is, anything after the closing
// quote (a comment) ignored. A value without quotes is taken as it stands.
std::string UserDirWord(const std::string& Value) {
  const size_t start = Value.find_first_not_of(" \t");
  if (start == std::string::npos || Value[start] != '"') return Value;
  std::string word;
  for (size_t i = start + 1; i < Value.size(); ++i) {
    if (Value[i] == '"') return word;
    if (Value[i] == '\\' && i + 1 < Value.size()) ++i;
    word += Value[i];
  }
  return {};  // no closing quote
}

// One entry of the user-dirs file (XDG_DOCUMENTS_DIR="$HOME/Documents"), else
// the variable of that name; empty when unset or when it names the home
// folder itself (the desktop's way of switching a folder off).
UString UserDir(const std::string& Key) {
  std::string value;
  std::ifstream file(ToNativePath(JoinPath(XdgFolder("XDG_CONFIG_HOME", u".config"), u"user-dirs.dirs")));
  for (std::string line; std::getline(file, line);) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, Key.size() + 1, Key + "=") != 0) continue;
    value = UserDirWord(line.substr(start + Key.size() + 1));
  }
  if (value.empty()) {
    const char* env = std::getenv(Key.c_str());
    if (env) value = UserDirWord(env);
  }
  UString folder;
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
    folder = HomeFolder() + FromNativePath(value.substr(5));
  else if (!value.empty() && value[0] == '/')
    folder = FromNativePath(value);
  if (ExcludeTrailingBackslash(folder) == ExcludeTrailingBackslash(HomeFolder())) return {};
  return folder;
}

}  // namespace

UString GetXdgUserDir(const std::string& Name, bool WithBackslash) {
  if (Name.empty()) return {};
  UString folder = UserDir("XDG_" + Name + "_DIR");
  return folder.empty() ? folder : FolderWithTrailing(folder, WithBackslash);
}

UString GetSpecialFolder(int32_t Csidl, bool WithBackslash) {
  UString folder;
  switch (Csidl) {
    case CSIDL_PERSONAL:
    case CSIDL_MYDOCUMENTS:
      folder = UserDir("XDG_DOCUMENTS_DIR");
      break;
    case CSIDL_MYMUSIC:
      folder = UserDir("XDG_MUSIC_DIR");
      break;
    case CSIDL_MYVIDEO:
      folder = UserDir("XDG_VIDEOS_DIR");
      break;
    case CSIDL_MYPICTURES:
      folder = UserDir("XDG_PICTURES_DIR");
      break;
    case CSIDL_COMMON_DOCUMENTS:
      folder = UserDir("XDG_PUBLICSHARE_DIR");
      break;
    case CSIDL_APPDATA:
      return GetAppDataFolder(2, WithBackslash);
    case CSIDL_LOCAL_APPDATA:
      return GetAppDataFolder(1, WithBackslash);
    case CSIDL_COMMON_APPDATA:
      return GetAppDataFolder(0, WithBackslash);
    case CSIDL_WINDOWS:
      return GetWindowsFolder(WithBackslash);
    default:
      break;
  }
  return FolderWithTrailing(folder, WithBackslash);
}

UString GetTempFolder(bool WithBackslash) {
  UString folder = EnvironmentFolder("TMPDIR");
  if (folder.empty() || !DirectoryExists(folder)) folder = u"/tmp";
  return FolderWithTrailing(folder, WithBackslash);
}

UString GetAppDataFolder(int32_t Kind, bool WithBackslash) {
  UString folder;
  if (Kind == 0)
    folder = ProgramDataFolder();
  else if (Kind == 1)
    folder = XdgFolder("XDG_DATA_HOME", u".local/share");
  else
    folder = XdgFolder("XDG_CONFIG_HOME", u".config");
  return FolderWithTrailing(folder, WithBackslash);
}

UString GetWindowsFolder(bool WithBackslash) {
  UString folder = ExpandEnvVar(u"SYSTEMROOT");
  if (folder.empty()) folder = u"/";
  // The root keeps its only separator.
  return folder == u"/" ? folder : FolderWithTrailing(folder, WithBackslash);
}

UString GetDocumentsFolder(bool Common, bool WithBackslash) {
  UString folder = Common ? GetSpecialFolder(CSIDL_COMMON_DOCUMENTS, WithBackslash) : UString();
  if (folder.empty()) folder = GetSpecialFolder(CSIDL_PERSONAL, WithBackslash);
  return folder;
}

UString GetMediaFolder(int32_t Kind, bool WithBackslash) {
  static const int32_t kFolders[] = {CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO};
  UString folder = Kind >= 1 && Kind <= 3 ? GetSpecialFolder(kFolders[Kind - 1], WithBackslash) : UString();
  if (folder.empty()) folder = GetSpecialFolder(CSIDL_MYDOCUMENTS, WithBackslash);
  if (folder.empty()) folder = GetAppDataFolder(1, WithBackslash);
  return folder;
}

}  // namespace os
