#include "os/process_launch.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/case_folding.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/string_utils.h"
#include "os/command_line.h"
#include "os/file_api.h"
#include "os/file_info_list.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "platform/kernel/process.h"
#include "platform/shell/desktop.h"

namespace os {

const char16_t kProhibitedCommandMessage[] =
    u"Command line contains prohibited command and will not be performed.";

namespace {

constexpr std::array<const char16_t*, 37> kProhibitedWords = {
    u">",        u"at",       u"attrib", u"call",   u"cmd",     u"command", u"copy",  u"del",
    u"deltree",  u"erase",    u"for",    u"format", u"fdisk",   u"runonce", u"move",  u"net",
    u"runas",    u"net1",     u"ren",    u"rename", u"replace", u"rmdir",   u"rd",    u"recover",
    u"regedit",  u"rundll",   u"qstart", u"start",  u"sys",     u"type",    u"xcopy", u"regsrv",
    u"regedt32", u"regsvr32", u"rcp",    u"ftp",    u"tftp"};

struct THooks {
  std::mutex Lock;
  TCommandConfirmation Confirm;
  TCommandMessage Message;
  std::vector<UString> ExitList;
  bool ExitRegistered = false;
};

// Kept for the exit list, which runs from the process's exit handlers.
THooks& Hooks() {
  static THooks* hooks = new THooks;
  return *hooks;
}

void ShowMessage(TWindowHandle Window, const UString& Text) {
  TCommandMessage hook;
  {
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    hook = Hooks().Message;
  }
  if (hook)
    hook(Window, Text);
  else
    core::GetLog()->Add(Text);
}

std::vector<UString> SplitArguments(const UString& Text) {
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  SplitCommandLine(Text, list.Get());
  std::vector<UString> args;
  for (int32_t i = 0; i < list->GetCount(); ++i) args.push_back(list->GetString(i));
  return args;
}

// What separates the words of a command line: space and tab.
bool IsCommandLineBlank(char16_t C) { return C == u' ' || C == u'\t'; }

// "http://", "https://" and "mailto:" go to the desktop's handler as they are.
bool IsWebAddress(const UString& Text) {
  const UString lower = core::UnicodeLowerCase(Text.substr(0, 8));
  return lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0 ||
         lower.rfind(u"mailto:", 0) == 0;
}

// Both surrounding double quotes off, when there are both.
UString WithoutQuotes(const UString& Text) {
  if (Text.size() >= 2 && Text.front() == u'"' && Text.back() == u'"') return Text.substr(1, Text.size() - 2);
  return Text;
}

// A text longer than 5 characters loses a leading and then a trailing quote.
UString Unquote(UString Text) {
  if (Text.size() > 5) {
    if (Text.front() == u'"') Text.erase(0, 1);
    if (!Text.empty() && Text.back() == u'"') Text.pop_back();
  }
  return Text;
}

bool PathExists(const std::string& Path) {
  struct stat st;
  return ::stat(Path.c_str(), &st) == 0;
}

bool ParentExists(const std::string& Path) {
  const size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return true;
  struct stat st;
  return ::stat(slash == 0 ? "/" : Path.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file a program word names: a bare name in Directory or else in PATH, a
// relative path from Directory. Empty with Missing set to the result code.
std::string ResolveFile(const UString& File, const UString& Directory, int32_t& Missing) {
  std::string path = ToNativePath(File);
  const std::string folder = Directory.empty() ? std::string() : ToNativePath(Directory);
  Missing = srFileNotFound;
  if (path.find('/') == std::string::npos) {
    if (!folder.empty() && PathExists(folder + "/" + path)) return folder + "/" + path;
    // Never the current folder: that is wherever the editor happens to stand.
    const std::string found = platform::FindProgram(path);
    return found;
  }
  if (path[0] != '/' && !folder.empty()) path = folder + "/" + path;
  if (PathExists(path)) return path;
  if (!ParentExists(path)) Missing = srPathNotFound;
  return {};
}

bool DirectoryExistsNative(const std::string& Path) {
  struct stat st;
  return ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Asks the confirmation hook about Request; without a hook nobody can agree,
// and Unasked followed by the file is logged.
bool Confirmed(const TCommandRequest& Request, const char16_t* Unasked) {
  TCommandConfirmation hook;
  {
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    hook = Hooks().Confirm;
  }
  if (!hook) {
    core::GetLog()->Add(Unasked + Request.Program);
    return false;
  }
  return hook(Request);
}

int32_t Launch(TWindowHandle Window, const UString& Verb, const UString& File, const UString& Parameters,
               const UString& Directory, bool Confirm) {
  const UString verb = core::UnicodeLowerCase(Verb);
  if (!verb.empty() && verb != u"open" && verb != u"explore") return srNoAssociation;
  const UString file = WithoutQuotes(core::TrimSpaces(File));
  if (file.empty() || HoldsNul(file) || HoldsNul(Parameters) || HoldsNul(Directory)) return srFileNotFound;
  if (IsWebAddress(file)) return platform::OpenWithDesktop(ToUtf8(file)) ? srStarted : srNoAssociation;
  int32_t missing = srFileNotFound;
  const std::string path = ResolveFile(file, Directory, missing);
  if (path.empty()) return missing;
  TCommandRequest request;
  request.Folder = Directory;
  request.Window = Window;
  if (!platform::IsExecutableFile(path)) {
    // The desktop runs some files by their type (".desktop" launchers,
    // scripts): from outside input a file is opened only when the user
    // agreed, as a program is run. A folder only opens the file manager.
    if (Confirm && !DirectoryExistsNative(path)) {
      request.Program = FromNativePath(path);
      request.Document = true;
      if (!Confirmed(request, u"File not opened, nobody to confirm it: ")) return srAccessDenied;
    }
    return platform::OpenWithDesktop(path) ? srStarted : srNoAssociation;
  }
  request.Program = FromNativePath(platform::FindProgram(path));
  request.Arguments = SplitArguments(Parameters);
  if (request.Program.empty()) return srFileNotFound;
  if (Confirm && !Confirmed(request, u"Command not run, nobody to confirm it: ")) return srAccessDenied;
  // The resolved file is what runs; the child sees its name as the command
  // wrote it, since a program reached through a link of another name (a
  // decompressor that is its compressor under another name) acts on that name.
  std::vector<std::string> argv{ToNativePath(file)};
  for (const UString& arg : request.Arguments) argv.push_back(ToUtf8(arg));
  const std::string folder = Directory.empty() ? std::string() : ToNativePath(Directory);
  return platform::SpawnProcess(argv, folder, false, ToNativePath(request.Program)).Started ? srStarted
                                                                                            : srAccessDenied;
}

// Cuts at every comma outside double quotes; each part trimmed of spaces.
std::vector<UString> SplitCommands(const UString& Text) {
  if (Text.find(u',') == UString::npos) return {Text};
  std::vector<UString> commands;
  const UString text = Text + u",";
  bool inside = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'"') inside = !inside;
    if (text[i] == u',' && !inside) {
      commands.push_back(core::TrimSpaces(std::u16string_view(text).substr(start, i - start)));
      start = i + 1;
    }
  }
  return commands;
}

UString TrimBlanks(const UString& S) {
  size_t a = 0, b = S.size();
  while (a < b && S[a] == u' ') ++a;
  while (b > a && S[b - 1] == u' ') --b;
  return S.substr(a, b - a);
}

void SplitProgram(const UString& Command, UString& Program, UString& Parameters) {
  const bool quoted = !Command.empty() && Command[0] == u'"';
  size_t i = 0;
  for (; i < Command.size(); ++i) {
    const char16_t c = Command[i];
    if (i > 0 && (c == u'"' || (!quoted && c == u' '))) break;
    if (c != u'"') Program += c;
  }
  UString rest = i < Command.size() ? Command.substr(i) : UString();
  const bool paramsQuoted = rest.find(u'"') != UString::npos;
  UString params;
  for (const char16_t c : rest)
    if (c != u'"') params += c;
  Program = TrimBlanks(Program);
  Parameters = TrimBlanks(params);
  if (quoted) Program = u"\"" + Program + u"\"";
  if (paramsQuoted) Parameters = u"\"" + Parameters + u"\"";
}

bool NotFound(int32_t Result) { return Result == srFileNotFound || Result == srPathNotFound; }

void RunOneCommand(const UString& Command, const UString& Folder, TWindowHandle Window) {
  UString program, parameters;
  SplitProgram(Command, program, parameters);
  if (program.empty()) return;
  if (!NotFound(Launch(Window, {}, program, parameters, {}, true))) return;
  if (!parameters.empty()) {
    Launch(Window, {}, Unquote(program), Unquote(parameters), {}, true);
    return;
  }
  if (!NotFound(Launch(Window, {}, ExtractLastPathElement(Unquote(program)), {}, Folder, true))) return;
  UString folder = Folder;
  if (folder.size() > 3 && IsPathSeparator(folder.back())) folder.pop_back();
  Launch(Window, {}, folder + u"\\" + Unquote(program), {}, {}, true);
}

}  // namespace

bool RunProcess(const std::vector<UString>& Argv, bool Wait, uint8_t ShowMode) {
  (void)ShowMode;
  if (Argv.empty()) return false;
  std::vector<std::string> argv;
  for (const UString& arg : Argv) {
    if (HoldsNul(arg)) return false;
    argv.push_back(ToUtf8(arg));
  }
  // A program path is a path of this system, whichever separator it was written with.
  if (Argv[0].find(u'\\') != UString::npos || Argv[0].find(u'/') != UString::npos)
    argv[0] = ToNativePath(Argv[0]);
  return platform::SpawnProcess(argv, {}, Wait).Started;
}

bool RunProcess(const UString& CommandLine, bool Wait, uint8_t ShowMode) {
  if (int64_t(CommandLine.size()) > kMaxCommandLine) return false;
  return RunProcess(SplitArguments(CommandLine), Wait, ShowMode);
}

void RunExitList() {
  std::vector<UString> list;
  {
    std::lock_guard<std::mutex> guard(Hooks().Lock);
    list.swap(Hooks().ExitList);
  }
  // Each entry is a file name (AddRunAtExit checked it exists), so it is the
  // program whole, blanks and all, never split into arguments.
  for (const UString& entry : list) RunProcess(std::vector<UString>{entry}, false, rsDefault);
}

bool AddRunAtExit(const UString& FileName) {
  if (!FileExists(FileName)) return false;
  // The file that exists now, wherever the current folder is at exit; a bare
  // name would otherwise be looked for in PATH.
  UString absolute;
  MakeAbsolutePathEx(absolute, FileName, false);
  std::lock_guard<std::mutex> guard(Hooks().Lock);
  Hooks().ExitList.push_back(absolute);
  if (!Hooks().ExitRegistered) {
    Hooks().ExitRegistered = true;
    std::atexit(&RunExitList);
  }
  return true;
}

UString NormalizeCommandWord(const UString& CommandLine) {
  if (CommandLine.find(u'>') != UString::npos) return u">";
  UString text;
  bool inside = false;
  for (char16_t c : CommandLine) {
    if (c == u'"') inside = !inside;
    if (inside && IsCommandLineBlank(c)) c = u'_';
    if (c == u'@' || c == u'"' || c == u'|') continue;
    text += c;
  }
  size_t start = 0;
  while (start < text.size() && IsCommandLineBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !IsCommandLineBlank(text[end])) ++end;
  UString word = text.substr(start, end - start);
  for (char16_t& c : word)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  if (word.empty()) return word;
  size_t cut = word.rfind(u'\\');
  if (cut != UString::npos) word.erase(0, cut + 1);
  cut = word.rfind(u'/');
  if (cut != UString::npos) word.erase(0, cut + 1);
  cut = word.find(u'.');
  if (cut != UString::npos) word.erase(cut);
  return word;
}

bool IsAllowedCommand(const UString& CommandLine) {
  const UString word = core::UnicodeLowerCase(NormalizeCommandWord(CommandLine));
  for (const char16_t* prohibited : kProhibitedWords)
    if (word == prohibited) return false;
  return true;
}

XYL_DECLARE_HOOK(g_CommandConfirmationHook, "os::SetCommandConfirmation");
void SetCommandConfirmation(TCommandConfirmation Hook) {
  if (Hook) g_CommandConfirmationHook.MarkInstalled();
  std::lock_guard<std::mutex> guard(Hooks().Lock);
  Hooks().Confirm = std::move(Hook);
}

XYL_DECLARE_HOOK(g_CommandMessageHook, "os::SetCommandMessageHook");
void SetCommandMessageHook(TCommandMessage Hook) {
  if (Hook) g_CommandMessageHook.MarkInstalled();
  std::lock_guard<std::mutex> guard(Hooks().Lock);
  Hooks().Message = std::move(Hook);
}

void RunCommandText(const UString& CommandText, const UString& Folder, TWindowHandle Window) {
  if (CommandText.empty()) return;
  const std::vector<UString> commands = SplitCommands(CommandText);
  for (const UString& command : commands) {
    if (!IsAllowedCommand(command)) {
      ShowMessage(Window, kProhibitedCommandMessage);
      return;
    }
  }
  for (const UString& command : commands) RunOneCommand(command, Folder, Window);
}

void RunAppInFolder(const UString& Folder, const UString& FileName, const UString& SearchFolder) {
  RunCommandText(Folder + FileName, SearchFolder, 0);
}

int32_t ShellExecuteRun(TWindowHandle Window, const UString& Verb, const UString& File,
                        const UString& Parameters, const UString& Directory, int32_t ShowCommand) {
  (void)ShowCommand;
  return Launch(Window, Verb, File, Parameters, Directory, false);
}

void ShowInExplorer(const UString& Path) {
  if (Path.empty() || HoldsNul(Path)) return;
  if (DirectoryExists(Path))
    platform::OpenWithDesktop(ToNativePath(Path));
  else
    platform::ShowInFileManager(ToNativePath(Path));
}

int64_t GetFileSizeByName(const UString& FileName) {
  TFileParams params;
  return GetFileInfo(FileName, params) ? params.Size : -1;
}

int64_t GetFolderSize(const UString& Folder, const UString& Mask, bool Recursive) {
  int64_t total = 0;
  {
    TFileInfoList files;
    GetFileListMask(Folder, Mask, files.List());
    for (int32_t i = 0; i < files.Count(); ++i)
      if (!files[i]->Params.IsDirectory) total += files[i]->Params.Size;
  }
  if (Recursive) {
    TFileInfoList entries;
    GetFileList(Folder, entries.List());
    for (int32_t i = 0; i < entries.Count(); ++i)
      // A link is not walked into: it may lead out of the folder or back up
      // it. Nor is a name holding a "\": as a path it names another folder.
      if (entries[i]->Params.IsDirectory && !(entries[i]->Params.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          entries[i]->Params.Name.find(u'\\') == UString::npos)
        total += GetFolderSize(JoinPath(Folder, entries[i]->Params.Name), Mask, true);
  }
  return total;
}

void ListFileNames(std::vector<UString>& Names, const UString& Folder, const UString& Mask) {
  Names.clear();
  TFileInfoList files;
  GetFileListMask(Folder, Mask, files.List());
  for (int32_t i = 0; i < files.Count(); ++i)
    if (!files[i]->Params.IsDirectory) Names.push_back(files[i]->Params.Name);
}

}  // namespace os
