// Helpers of the output dialogs' tests: a scratch folder with a small
// project, the settings document and the project's option store, hooks that
// record what a dialog asks and starts, and the shipped preset folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "publish/encoder/encoder_params.h"
#include "publish/video_dialogs/output_fields.h"
#include "tests/support/test_paths.h"

namespace publish::test_support {

inline UString U(const std::string& S) { return core::UTF8ToUTF16(S); }
inline std::string N(const UString& S) { return core::UTF16ToUTF8(S); }

// Sets an environment variable for a scope.
class TEnv {
 public:
  TEnv(const char* Name, const std::string& Value) : Name_(Name) {
    if (const char* old = std::getenv(Name)) Old_ = old, Had_ = true;
    ::setenv(Name, Value.c_str(), 1);
  }
  ~TEnv() { Had_ ? (void)::setenv(Name_, Old_.c_str(), 1) : (void)::unsetenv(Name_); }
  TEnv(const TEnv&) = delete;
  TEnv& operator=(const TEnv&) = delete;

 private:
  const char* Name_;
  std::string Old_;
  bool Had_ = false;
};

// A show of two solid slides, 4 s, 1024 x 768.
inline std::string SmallProjectText() {
  return "[Main]\r\nMinorVersion=33\r\nopt_scr_width=1024\r\nopt_scr_height=768\r\n"
         "[Times]\r\nopt_slidescount=2\r\nopt_synchpos1=2000\r\nopt_synchpos2=4000\r\n"
         "[Slide1]\r\nbstyle=1\r\nbcolor=255\r\n[Slide2]\r\nbstyle=1\r\nbcolor=65280\r\n";
}

// What the hooks saw.
struct THookLog {
  std::vector<std::vector<UString>> Launches;
  std::vector<UString> Questions, Errors;
  bool Answer = true;      // of the replace question
  bool LaunchOk = true;
  UString Prefix;          // the adapter's prefix
};

inline TOutputDialogHooks RecordingHooks(THookLog& Log) {
  TOutputDialogHooks hooks;
  hooks.HardwarePrefix = [&Log] { return Log.Prefix; };
  hooks.ConfirmReplace = [&Log](const UString& Text) {
    Log.Questions.push_back(Text);
    return Log.Answer;
  };
  hooks.ShowError = [&Log](const UString& Text) { Log.Errors.push_back(Text); };
  hooks.Launch = [&Log](const std::vector<UString>& Argv) {
    Log.Launches.push_back(Argv);
    return Log.LaunchOk;
  };
  hooks.ProgramFile = u"/opt/xylomar/bin/Xylomar";
  return hooks;
}

// The shipped presets, with a trailing separator.
inline UString PresetFolder() { return U(::test_support::SourceDir() + "/data/"); }

// A scratch folder: "out/" for outputs, "tmp/" as the temporary folder
// (TMPDIR), "videos/" as the user's Videos folder, the project in "projects/".
class TOutputFolder {
 public:
  TOutputFolder()
      : Tmp_("TMPDIR", Temp / "tmp"), Videos_("XDG_VIDEOS_DIR", Temp / "videos"),
        Config_("XDG_CONFIG_HOME", Temp / "config") {
    for (const char* sub : {"out", "tmp", "videos", "projects", "config"})
      std::filesystem::create_directories(Temp / sub);
    core::test_support::WriteAll(Temp / "projects/Trip.xyl", SmallProjectText());
    Settings = core::New<ini::TIniFile>();
    ProjectDoc = core::New<ini::TIniFile>();
    Options = core::New<ini::TIniOptionsStore>(ProjectDoc.Get());
  }
  UString operator()(const std::string& Name) const { return Temp(Name); }
  UString Project() const { return Temp("projects/Trip.xyl"); }

  core::test_support::TTempFolder Temp;

 private:
  TEnv Tmp_, Videos_, Config_;

 public:
  core::TRef<ini::TIniFile> Settings, ProjectDoc;
  core::TRef<ini::TIniOptionsStore> Options;
};

// The 23 fields of a parameter string.
inline std::vector<UString> Fields(const UString& Text) {
  std::vector<UString> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = Text.find(u'|', start);
    fields.push_back(Text.substr(start, bar == UString::npos ? UString::npos : bar - start));
    if (bar == UString::npos) return fields;
    start = bar + 1;
  }
}

}  // namespace publish::test_support
