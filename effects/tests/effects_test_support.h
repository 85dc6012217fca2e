// What the effect library's tests share: documents from text, texts of
// documents, and the reference scripts they are compared with.
#pragma once

#include <string>
#include <string_view>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "ini/ini_document.h"
#include "tests/support/test_paths.h"
#include "text/tests/run_command.h"

namespace effects::test_support {

inline core::TRef<ini::TIniFile> Document(std::string_view Text) {
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(Text));
  return doc;
}

inline std::string Text(ini::TIniFile* Doc) { return std::string(Doc->SaveToBytes(false).View()); }

inline std::string Utf8(const core::UString& Text) { return std::string(core::StrToByteString(Text).View()); }

// What a shell command printed (empty when it could not start).
inline std::string CommandOutput(const std::string& Command) { return text::test_support::RunCommand(Command); }

// Runs one of effects/tests/data's scripts with Debian's interpreter.
inline std::string RunReference(const std::string& Script, const std::string& Arguments) {
  return CommandOutput("/usr/bin/python3 '" + ::test_support::SourceDir() + "/effects/tests/data/" + Script +
                       "' " + Arguments);
}

inline std::string DataFile(const std::string& Name) {
  return ::test_support::SourceDir() + "/effects/tests/data/" + Name;
}

}  // namespace effects::test_support
