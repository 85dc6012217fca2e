// Starting other programs: child processes from an argument vector, the
// programs to start when the editor ends, the guarded runner for command
// texts that come from projects, shows and settings, the desktop's handler
// for documents and web addresses, the file manager, and three file-list
// helpers.
//
// Command texts from projects and shows are outside input. They pass the
// prohibited-word check first; then no shell is involved: each command's
// program is resolved to a real file and run from an argument vector, and
// only after the user agreed through the confirmation hook (which names the
// program and its arguments). Without an installed hook such a command is
// refused and logged. A file that is not a program goes to the desktop's
// handler from such a text only after the same confirmation too (the desktop
// runs ".desktop" launchers and scripts by their type); folders and web
// addresses go there without asking, as do all the program's own calls.
//
// Threads: RunProcess and ShellExecuteRun on any thread; the exit list, the
// hooks and the runner on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/types.h"

namespace os {

using core::UString;

// An owner window of the window layer, or 0 for none.
using TWindowHandle = intptr_t;

// Show modes of RunProcess. This system's children open their own windows;
// the mode is accepted for the callers' sake and has no effect.
enum TRunShowMode : uint8_t { rsDefault = 0, rsHidden = 1, rsMaximized = 2, rsMinimized = 3 };

// Longest command line RunProcess takes, in UTF-16 units.
constexpr int32_t kMaxCommandLine = 32768;

// Starts Argv (Argv[0] the program: a path, or a bare name looked up in PATH)
// with no shell; with Wait returns after the child ended. True when it started.
bool RunProcess(const std::vector<UString>& Argv, bool Wait, uint8_t ShowMode = rsDefault);
// The same for a command-line text, split into arguments (double quotes group
// and are dropped). Longer than kMaxCommandLine: not started, false.
bool RunProcess(const UString& CommandLine, bool Wait, uint8_t ShowMode = rsDefault);

// Appends FileName (made absolute against the current folder now) to the
// programs started (no wait, no arguments) when the process ends; false when
// no such file exists. GUI thread.
bool AddRunAtExit(const UString& FileName);
// Starts and empties the exit list now (also run once at process exit).
void RunExitList();

// The program word the prohibited-command check looks at.
UString NormalizeCommandWord(const UString& CommandLine);
// False when the program word is one of the prohibited commands.
bool IsAllowedCommand(const UString& CommandLine);

// What the confirmation hook is asked about: the resolved program file and
// the arguments it would get.
struct TCommandRequest {
  UString Program;        // with Document: the file to open
  bool Document = false;  // a file the desktop's handler opens by its type, no arguments
  std::vector<UString> Arguments;
  UString Folder;  // where it would start; empty: the editor's current folder
  TWindowHandle Window = 0;
};
// True: the user agreed. Installed by the GUI; tests install a spy.
using TCommandConfirmation = std::function<bool(const TCommandRequest& Request)>;
void SetCommandConfirmation(TCommandConfirmation Hook);
// Shows Text to the user over Window; without a hook the text is logged.
using TCommandMessage = std::function<void(TWindowHandle Window, const UString& Text)>;
void SetCommandMessageHook(TCommandMessage Hook);

// The refusal shown when a command text holds a prohibited command.
extern const char16_t kProhibitedCommandMessage[];

// Runs the commands of a comma-separated command text (see the header
// comment); nothing when it is empty or any command is prohibited.
void RunCommandText(const UString& CommandText, const UString& Folder, TWindowHandle Window);
// RunCommandText(Folder + FileName, SearchFolder, no window).
void RunAppInFolder(const UString& Folder, const UString& FileName, const UString& SearchFolder);

// Result codes of ShellExecuteRun (above 32: success).
enum TShellResult : int32_t {
  srFileNotFound = 2,
  srPathNotFound = 3,
  srAccessDenied = 5,  // also: the user refused, or nobody could be asked
  srNoAssociation = 31,
  srStarted = 42,
};
// Opens File: a web address, document or folder with the desktop's handler;
// an executable program is started with Parameters (split as command-line
// text) in Directory. Verb: empty, "open" or "explore"; others give
// srNoAssociation. For the program's own calls; the runner above adds the
// confirmation for outside input.
int32_t ShellExecuteRun(TWindowHandle Window, const UString& Verb, const UString& File,
                        const UString& Parameters, const UString& Directory, int32_t ShowCommand);

// A folder: opened in the file manager; a file: shown selected in it.
void ShowInExplorer(const UString& Path);

// The size of a file; -1 when it cannot be read.
int64_t GetFileSizeByName(const UString& FileName);
// The sizes of Folder's files matching Mask, with its subfolders' when Recursive.
int64_t GetFolderSize(const UString& Folder, const UString& Mask, bool Recursive);
// The names of Folder's files (not folders) matching Mask, in listing order.
void ListFileNames(std::vector<UString>& Names, const UString& Folder, const UString& Mask);

}  // namespace os
