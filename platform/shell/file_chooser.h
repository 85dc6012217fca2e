// The desktop's file chooser: zenity's file-selection dialog run as a child
// process from an argument vector (no shell), its answer read from its
// standard output.
//
// Names of any length are read (the answer is capped at kMaxChooserOutput
// bytes). Chosen names are separated by kChooserSeparator, a control
// character no sensible file name holds; an answer holding a name with that
// character cannot be told apart from two names, so it is refused
// (TChooserResult::Refused, with a message), never split wrongly.
//
// Text is UTF-8. Threads: any, one chooser per caller; Idle runs on the
// calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

constexpr char kChooserSeparator = '\x1e';
constexpr size_t kMaxChooserOutput = size_t(16) << 20;

struct TChooserFilter {
  std::string Caption;
  std::vector<std::string> Patterns;  // "*.png"; empty: a type with no pattern
};

struct TFileChooserRequest {
  enum TMode : uint8_t { Open, Save, Folder };
  TMode Mode = Open;
  bool Multiple = false;
  bool ConfirmOverwrite = false;
  std::vector<TChooserFilter> Filters;  // the first is the one shown
  // The proposed path: a folder ending in "/" starts there; a path names the
  // folder and the proposed name. Empty: the chooser's own start.
  std::string FileName;
  uint64_t AttachWindow = 0;  // the X window the chooser is transient for; 0: none
};

enum class TChooserResult { Chosen, Cancelled, Refused, Failed, Unavailable };

// The arguments after the program's name.
std::vector<std::string> FileChooserArguments(const TFileChooserRequest& Request);
// Splits the chooser's answer into paths (one trailing newline dropped).
// False when a piece is no absolute path or, for Multiple, when any piece
// names nothing that exists: a chosen name held the separator. A piece that
// is a URI ("sftp://host/x": a place outside the file system) is taken as
// it stands.
bool SplitChooserAnswer(const std::string& Answer, bool Multiple, bool MustExist, std::vector<std::string>& Paths,
                        std::string& Error);

// The program run as the chooser: "zenity" looked up in PATH unless replaced
// (tests). Empty restores the default.
void SetFileChooserProgram(const std::string& Program);
// Where messages go (stderr by default); nil restores the default.
void SetFileChooserLog(std::function<void(const std::string& Line)> Log);
// True when the chooser program exists. Its absence is logged once per process
// (again after ResetFileChooserNotices).
bool FileChooserAvailable();
void ResetFileChooserNotices();

// Runs the chooser and waits for it, calling Idle about every 10 ms
// meanwhile (the caller's message loop). Paths receives the choice.
TChooserResult RunFileChooser(const TFileChooserRequest& Request, std::vector<std::string>& Paths,
                              const std::function<void()>& Idle);

}  // namespace platform
