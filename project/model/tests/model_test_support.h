// Documents of the project-model tests, from their text.
#pragma once

#include <string>

#include "core/byte_string.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"

namespace project::testing_support {

inline core::TRef<ini::TIniFile> LoadText(const std::string& Text) {
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(ini::BytesOf(Text.data(), int32_t(Text.size())));
  return doc;
}

}  // namespace project::testing_support
