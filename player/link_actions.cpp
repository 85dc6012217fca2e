/*
 * Checks a show's link texts and passes them on to the desktop's handler or the program launcher.
 * RunLinkAction copies the replaceable runners, then either completes an address with LinkAddress
 * or has ProgramOfCommand look for the program; where a runner is not set, the os call is used.
 * The runners are the one shared state and sit behind a mutex.
 */
#include "player/link_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "core/case_folding.h"
#include "core/log.h"
#include "core/string_list.h"
#include "os/command_line.h"
#include "os/file_api.h"
#include "os/process_launch.h"

namespace player {

namespace {

struct TRunnerState {
  std::mutex Lock;
  TLinkRunners Runners;
};
TRunnerState& State() {
  static TRunnerState* state = new TRunnerState;
  return *state;
}

// Prefix must be in lower case, since Text alone is folded.
bool BeginsWithNoCase(const UString& Text, const UString& Prefix) {
  return Text.size() >= Prefix.size() && core::UnicodeLowerCase(Text.substr(0, Prefix.size())) == Prefix;
}

bool IsExecutableRegularFile(const std::string& Path) {
  struct stat st;
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

// A comma outside double quotes: the launcher would run several commands.
bool HoldsSeveralCommands(const UString& Text) {
  // Each quote flips the state: in "a,b" c the comma is inside and does not count, in a, b it
  // does.
  bool inside = false;
  for (char16_t c : Text) {
    if (c == u'"') inside = !inside;
    if (c == u',' && !inside) return true;
  }
  return false;
}

std::string SearchPath(const std::string& Name) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The last entry sets start to size + 1, which ends the loop; an empty entry, as between two
  // colons, is skipped.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    // Never the current folder: that is wherever the player was started.
    if (!folder.empty() && folder[0] == '/' && IsExecutableRegularFile(folder + "/" + Name)) return folder + "/" + Name;
    start = end + 1;
  }
  return {};
}

}  // namespace

UString LinkAddress(int32_t Type, const UString& Text) {
  if (Type == atMail) return BeginsWithNoCase(Text, u"mailto:") ? Text : u"mailto:" + Text;
  if (BeginsWithNoCase(Text, u"http://") || BeginsWithNoCase(Text, u"https://")) return Text;
  // A text with some other scheme gets the prefix too, so it does not reach the handler under that
  // scheme.
  return u"http://" + Text;
}

UString ProgramOfCommand(const UString& CommandText, const UString& Folder, UString& Why) {
  if (HoldsSeveralCommands(CommandText)) {
    Why = u"more than one command";
    return {};
  }
  auto tokens = core::New<core::TStringList>();
  os::SplitCommandLine(CommandText, tokens.Get());
  if (tokens->GetCount() == 0 || tokens->GetString(0).empty()) {
    Why = u"no program";
    return {};
  }
  const std::string word = os::ToNativePath(tokens->GetString(0));
  const std::string folder = Folder.empty() ? std::string() : os::ToNativePath(Folder);
  std::string path;
  if (word[0] == '/') {
    path = word;
  } else if (!folder.empty() && IsExecutableRegularFile(folder + "/" + word)) {
    path = folder + "/" + word;
  } else if (word.find('/') == std::string::npos) {
    // Reached by a bare name alone. A relative name with a slash that the program folder does not
    // hold leaves path empty and is refused below.
    path = SearchPath(word);
  }
  if (path.empty() || !IsExecutableRegularFile(path)) {
    Why = u"not an executable file";
    return {};
  }
  return os::FromNativePath(path);
}

void SetLinkRunners(TLinkRunners Runners) {
  std::lock_guard<std::mutex> guard(State().Lock);
  State().Runners = std::move(Runners);
}

bool RunLinkAction(int32_t Type, const UString& Text, const UString& ProgramFolder, intptr_t Window) {
  TLinkRunners runners;
  {
    std::lock_guard<std::mutex> guard(State().Lock);
    // Copied under the lock and called after it is released, so a runner may itself call
    // SetLinkRunners.
    runners = State().Runners;
  }
  if (Type == atWebSite || Type == atMail) {
    const UString address = LinkAddress(Type, Text);
    if (runners.OpenAddress) return runners.OpenAddress(address);
    // ShellExecute's convention: an answer above 32 means success.
    return os::ShellExecuteRun(Window, u"open", address, {}, {}, 0) > 32;
  }
  if (Type != atRunProgram && Type != atRunProgramAndExit) return false;
  UString why;
  // The path found serves as a test; the launcher gets the whole text, arguments included.
  if (ProgramOfCommand(Text, ProgramFolder, why).empty()) {
    core::GetLog()->Add(u"Program not run (" + why + u"): " + Text);
    return false;
  }
  if (runners.RunCommand)
    runners.RunCommand(Text, ProgramFolder);
  else
    os::RunCommandText(Text, ProgramFolder, Window);
  return true;
}

}  // namespace player
