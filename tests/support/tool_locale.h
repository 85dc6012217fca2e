// The locale of the reference tools that tests run (hb-shape, xprop, fribidi, python3, ...).
//
// Such tools read their arguments and write their output in the character set of their
// locale. Under the C locale of an empty environment (no LANG, as CI or a chroot may give)
// hb-shape refuses a UTF-8 argument ("Invalid byte sequence in conversion input") and xprop
// prints non-ASCII text as octal escapes, so a comparison with them fails for reasons of
// the tool alone. The tests therefore give the tool, and only the tool, the C.UTF-8 locale
// (always there: the C library carries it). The test program itself and the programs under
// test keep the caller's environment: they must handle UTF-8 names and text whatever LANG
// says, and a test that ran them in C.UTF-8 would hide it when they do not.
#pragma once

#include <string>

namespace test_support {

// The locale name given to reference tools.
inline constexpr char kToolLocale[] = "C.UTF-8";

// Command, a line for /bin/sh (a pipeline, a list, redirections: what popen and std::system
// take), with LC_ALL set to kToolLocale for everything on it.
inline std::string InToolLocale(const std::string& Command) {
  return std::string("LC_ALL=") + kToolLocale + "; export LC_ALL; " + Command;
}

}  // namespace test_support
