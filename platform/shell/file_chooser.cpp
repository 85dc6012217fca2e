/*
 * Turns a dialog request into a zenity command line, runs it with its standard output on a pipe,
 * and turns what it printed back into paths. RunFileChooser drives the rest in order:
 * availability, arguments, spawn, a read loop that also keeps the caller's Idle running, reaping,
 * and the check of the answer in SplitChooserAnswer. Paths is filled only when the result is
 * Chosen. The program name, log callback and once-only notice are shared by all callers behind one
 * mutex.
 */
#include "platform/shell/file_chooser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/kernel/process.h"

extern char** environ;

namespace platform {

namespace {

struct TChooserState {
  std::mutex Lock;
  std::string Program;
  std::function<void(const std::string&)> Log;
  bool MissingLogged = false;
};

TChooserState& State() {
  static TChooserState* state = new TChooserState;  // never freed: no static teardown
  return *state;
}

// Copies the callback under the lock and calls it after release: the mutex is not recursive, so a
// callback that calls SetFileChooserLog would otherwise deadlock.
void Log(const std::string& Line) {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard lock(State().Lock);
    log = State().Log;
  }
  if (log)
    log(Line);
  else
    std::fprintf(stderr, "%s\n", Line.c_str());
}

std::string ProgramPath() {
  std::string name;
  {
    std::lock_guard lock(State().Lock);
    name = State().Program.empty() ? "zenity" : State().Program;
  }
  return FindProgram(name);
}

std::string FilterArgument(const TChooserFilter& Filter) {
  // The chooser takes the caption up to the first "|" and the patterns
  // separated by blanks after it.
  std::string caption = Filter.Caption;
  // A "|" in the caption would end it early. "Images | all" with "*.png" and "*.jpg" becomes
  // "Images / all | *.png *.jpg".
  for (char& c : caption)
    if (c == '|') c = '/';
  std::string text = caption + " |";
  for (const std::string& p : Filter.Patterns) text.append(" ").append(p);
  return text;
}

// lstat looks at the name itself, so a link whose target is gone still counts as existing.
bool Exists(const std::string& Path) {
  struct stat info;
  return ::lstat(Path.c_str(), &info) == 0;
}

}  // namespace

std::vector<std::string> FileChooserArguments(const TFileChooserRequest& R) {
  std::vector<std::string> args = {"--file-selection", std::string("--separator=") + kChooserSeparator};
  if (R.Mode == TFileChooserRequest::Save) {
    args.push_back("--save");
    if (R.ConfirmOverwrite) args.push_back("--confirm-overwrite");
  } else if (R.Mode == TFileChooserRequest::Folder) {
    args.push_back("--directory");
  }
  if (R.Multiple && R.Mode == TFileChooserRequest::Open) args.push_back("--multiple");
  if (!R.FileName.empty()) args.push_back("--filename=" + R.FileName);
  for (const TChooserFilter& f : R.Filters) args.push_back("--file-filter=" + FilterArgument(f));
  if (R.AttachWindow) args.push_back("--attach=" + std::to_string(R.AttachWindow));
  return args;
}

namespace {

// "scheme://...": a scheme of ASCII letters, digits, "+", "-" and ".", starting with a letter.
bool IsUriAnswer(const std::string& Piece) {
  const size_t colon = Piece.find("://");
  // An absolute path cannot pass as a URI, even with "://" further in, because its first character
  // "/" is no letter.
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = Piece[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

}  // namespace

bool SplitChooserAnswer(const std::string& Answer, bool Multiple, bool MustExist, std::vector<std::string>& Paths,
                        std::string& Error) {
  Paths.clear();
  std::string text = Answer;
  // Only the newline that ends the output goes; a file name that itself ends in a newline keeps
  // its own.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) {
    Error = "the file chooser answered no name";
    return false;
  }
  std::vector<std::string> pieces;
  if (Multiple) {
    size_t start = 0;
    for (;;) {
      // "/a", U+001E, "/b" gives "/a" and "/b"; a separator at the very end gives an empty last
      // piece, which the check below refuses.
      const size_t end = text.find(kChooserSeparator, start);
      pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  } else {
    pieces.push_back(text);
  }
  for (const std::string& p : pieces) {
    // With one name expected, a separator is visible directly. With several it has already split
    // the name: "/d/x", U+001E, "y" arrives as "/d/x" and "y", and "y" fails for not starting with
    // "/".
    const bool separatorInside = !Multiple && p.find(kChooserSeparator) != std::string::npos;
    // A place the chooser reaches but the file system does not (another
    // machine's share) comes as a URI; whether it exists is not ours to see.
    if (!separatorInside && IsUriAnswer(p)) continue;
    if (p.empty() || p[0] != '/' || separatorInside || ((Multiple || MustExist) && !Exists(p))) {
      Error = "a chosen name holds the character U+001E, which separates the chooser's names, "
              "or names nothing: the choice is refused";
      return false;
    }
  }
  Paths = std::move(pieces);
  return true;
}

void SetFileChooserProgram(const std::string& Program) {
  std::lock_guard lock(State().Lock);
  State().Program = Program;
}

void SetFileChooserLog(std::function<void(const std::string& Line)> L) {
  std::lock_guard lock(State().Lock);
  State().Log = std::move(L);
}

void ResetFileChooserNotices() {
  std::lock_guard lock(State().Lock);
  State().MissingLogged = false;
}

bool FileChooserAvailable() {
  if (!ProgramPath().empty()) return true;
  bool first = false;
  {
    // Test and set happen under one lock, so of several threads only one sees first as true. Log
    // takes the same mutex and therefore runs after this block.
    std::lock_guard lock(State().Lock);
    first = !State().MissingLogged;
    State().MissingLogged = true;
  }
  if (first) Log("file dialogs: zenity was not found; file and folder dialogs answer as cancelled");
  return false;
}

TChooserResult RunFileChooser(const TFileChooserRequest& Request, std::vector<std::string>& Paths,
                              const std::function<void()>& Idle) {
  Paths.clear();
  if (!FileChooserAvailable()) return TChooserResult::Unavailable;
  const std::string program = ProgramPath();
  std::vector<std::string> args = FileChooserArguments(Request);
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn; that
  // is why the program's name was inserted before.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of other programs started meanwhile. The copy that
  // adddup2 makes at descriptor 1 does not carry the flag, so the chooser keeps its output.
  if (::pipe2(out, O_CLOEXEC) != 0) return TChooserResult::Failed;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawn returns its error number instead of setting errno. No child exists in this case,
  // so only the read end is left to close.
  if (spawned != 0) {
    ::close(out[0]);
    Log("file dialogs: zenity could not be started");
    return TChooserResult::Failed;
  }

  std::string answer;
  bool overflow = false;
  int status = 0;
  bool reaped = false;
  for (;;) {
    // A chooser that has ended said all it will say, even when a program it
    // started still holds its output open.
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    pollfd p{out[0], POLLIN, 0};
    // The 10 ms limit sets the pace of Idle while the chooser is silent. Once it is reaped the
    // limit is 0: output still in the pipe is read round by round, and the first empty poll ends
    // the loop.
    const int ready = ::poll(&p, 1, reaped ? 0 : 10);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && reaped) break;
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      // End of file can show here only because the parent closed its own write end after the
      // spawn.
      if (n == 0) break;  // the chooser closed its output: it is ending
      if (n < 0 && errno != EINTR && errno != EAGAIN) break;
      if (n > 0) {
        // Past the cap, data is dropped but reading goes on; otherwise the chooser could block on
        // a full pipe and not end.
        if (answer.size() + size_t(n) > kMaxChooserOutput)
          overflow = true;
        else
          answer.append(buffer, size_t(n));
      }
    }
    if (Idle) Idle();
  }
  ::close(out[0]);
  // Reached unreaped when the output closed before the exit was seen. A reaped pid must not be
  // waited for again, since the system may have given it to another process.
  while (!reaped && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (overflow) {
    Log("file dialogs: the chooser's answer is longer than " + std::to_string(kMaxChooserOutput) + " bytes");
    return TChooserResult::Refused;
  }
  if (!WIFEXITED(status)) return TChooserResult::Failed;
  // Zenity exits with 1 when the user cancels or closes the dialog, so this is an answer and not a
  // failure.
  if (WEXITSTATUS(status) == 1) return TChooserResult::Cancelled;
  if (WEXITSTATUS(status) != 0) return TChooserResult::Failed;
  std::string error;
  // Open and Folder must name something that exists; a single name to save under may be new.
  if (!SplitChooserAnswer(answer, Request.Multiple, Request.Mode != TFileChooserRequest::Save, Paths, error)) {
    Log("file dialogs: " + error);
    return TChooserResult::Refused;
  }
  return TChooserResult::Chosen;
}

}  // namespace platform
