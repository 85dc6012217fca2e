// A capture of the installed log for a test's lifetime.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"

namespace test_support {

// Installs a log that collects its lines (as UTF-8) and puts the previous log back on
// destruction. Lines may come from any thread; the accessors copy under the lock.
class TLogCapture {
 public:
  TLogCapture() : Saved_(core::GetLog()) {
    Saved_->_AddRef();  // SetLog frees the log it replaces; this one comes back
    core::TLog* log = core::Create<core::TLog>();
    log->OnOutput = [this](const core::UString& Line) {
      std::lock_guard guard(Lock_);
      Lines_.push_back(core::UTF16ToUTF8(Line));
    };
    core::SetLog(log);
  }
  ~TLogCapture() { core::SetLog(Saved_); }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard guard(Lock_);
    return Lines_;
  }
  // How many lines contain Text.
  int32_t Count(const std::string& Text) {
    std::vector<std::string> lines = Lines();
    return int32_t(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& Line) { return Line.find(Text) != std::string::npos; }));
  }
  bool Contains(const std::string& Text) { return Count(Text) > 0; }
  // Whether one line is exactly Line.
  bool HasLine(const std::string& Line) {
    std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), Line) != lines.end();
  }

 private:
  core::TLog* Saved_;
  std::mutex Lock_;
  std::vector<std::string> Lines_;
};

}  // namespace test_support
