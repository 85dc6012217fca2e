/*
 * Works on URIs as plain bytes, with no locale and no general URI parser. SchemeLength finds the
 * colon that ends the scheme, and the public functions cut the text there. Both LocalPathOfFileUri
 * and DisplayNameOfUri split off host, query or folders while the text is still escaped and decode
 * afterwards, so an escaped delimiter cannot change where the text is cut.
 */
#include "os/file_uris.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace os {
namespace {

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

char Lower(char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; }

bool EqualsNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (Lower(A[i]) != Lower(B[i])) return false;
  return true;
}

// The length of the scheme at the start ("file" of "file:..."); 0 for none.
size_t SchemeLength(std::string_view Text) {
  if (Text.empty() || !((Lower(Text[0]) >= 'a' && Lower(Text[0]) <= 'z'))) return 0;
  for (size_t i = 1; i < Text.size(); ++i) {
    const char c = Lower(Text[i]);
    if (c == ':') return i;
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return 0;
  }
  return 0;
}

bool IsOurHost(std::string_view Host) {
  if (Host.empty() || EqualsNoCase(Host, "localhost")) return true;
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the array is offered, so the last one stays zero and the name is terminated
  // even if the call fills its space.
  if (gethostname(name, sizeof name - 1) != 0) return false;
  return EqualsNoCase(Host, name);
}

}  // namespace

bool DecodePercentEscapes(std::string_view Text, std::string& Out) {
  Out.clear();
  Out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '%') {
      if (Text[i] == '\0') return false;
      Out.push_back(Text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" fails here, while "%41" gives 4 * 16 + 1 = 65, an
    // "A". The decoded byte is not looked at again, so an escaped "%" starts no new escape.
    if (i + 2 >= Text.size()) return false;
    const int hi = HexValue(Text[i + 1]), lo = HexValue(Text[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    Out.push_back(char(hi * 16 + lo));
    i += 2;
  }
  return true;
}

bool LooksLikeUri(std::string_view Text) {
  const size_t scheme = SchemeLength(Text);
  if (scheme == 0) return false;
  const std::string_view rest = Text.substr(scheme + 1);
  // The "//" is required of other schemes because a colon alone proves little: "C:/x" has the
  // scheme "C" but is no URI here.
  return rest.starts_with("//") || (EqualsNoCase(Text.substr(0, scheme), "file") && rest.starts_with("/"));
}

bool LocalPathOfFileUri(std::string_view Uri, std::string& Path) {
  const size_t scheme = SchemeLength(Uri);
  if (scheme == 0 || !EqualsNoCase(Uri.substr(0, scheme), "file")) return false;
  std::string_view rest = Uri.substr(scheme + 1);
  // Tested before decoding, so a file name may still hold these characters when they are escaped,
  // as in "%23" for "#".
  if (rest.find_first_of("?#") != std::string_view::npos) return false;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    if (!IsOurHost(rest.substr(0, slash))) return false;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with("/")) return false;
  std::string decoded;
  if (!DecodePercentEscapes(rest, decoded)) return false;
  // An escaped "/" is a character of one name, which no file name here can
  // hold: decoded, it would make one name a path of several ("x%2F..%2Fetc").
  if (std::count(decoded.begin(), decoded.end(), '/') != std::count(rest.begin(), rest.end(), '/'))
    return false;
  // Path is assigned only after the last check, so the caller's value survives every failure.
  Path = std::move(decoded);
  return true;
}

std::string DisplayNameOfUri(std::string_view Uri) {
  std::string_view rest = Uri;
  const size_t scheme = SchemeLength(Uri);
  if (scheme) rest.remove_prefix(scheme + 1);
  if (const size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const size_t slash = rest.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  std::string decoded;
  // A decoded "/" would make the name read as a relative path.
  if (last.empty() || !DecodePercentEscapes(last, decoded) || decoded.empty() ||
      decoded.find('/') != std::string::npos)
    return std::string(Uri);
  return decoded;
}

}  // namespace os
