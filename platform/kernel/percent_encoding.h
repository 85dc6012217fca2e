// Percent-encoding of bytes for URIs: the one encoder of the tree, for file
// URIs handed to the desktop and addresses written into pages. Header-only,
// like utf8_text.h, so that any layer can use it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Bytes with every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) and
// outside AlsoKept written as "%XX" (upper-case hex). The bytes are taken as
// they are: UTF-8 text gives the standard form of a non-ASCII character.
inline std::string PercentEncode(std::string_view Bytes, std::string_view AlsoKept = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Bytes.size());
  for (const char ch : Bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || AlsoKept.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace platform
