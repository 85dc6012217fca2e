// A German numeric locale (decimal comma) for tests of number text that must
// not follow the locale. The machine need not have it: when the system does
// not know "de_DE.UTF-8", it is compiled once per test program with localedef
// (package locales) into a private folder named by LOCPATH while it loads.
// A test that needs it fails when it cannot be made; it is never skipped.
#pragma once

#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "core/tests/external_tool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace core::testing_tools {

// The locale object (LC_NUMERIC of de_DE.UTF-8), or (locale_t)0 with Why set.
inline locale_t GermanNumericLocale(std::string& Why) {
  static locale_t german = [] {
    if (locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0))) return l;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/xyl_locale_XXXXXX";
    if (!mkdtemp(dir.data())) return locale_t(0);
    std::string ignored;
    if (!RunTool("localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8'", "", ignored)) return locale_t(0);
    const char* old = std::getenv("LOCPATH");
    const std::string saved = old ? old : "";
    setenv("LOCPATH", dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The C library keeps (never frees) its copy of the search path.
    __lsan_disable();
#endif
    locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    if (old)
      setenv("LOCPATH", saved.c_str(), 1);
    else
      unsetenv("LOCPATH");
    // The loaded locale is mapped in memory; its files are no longer needed.
    RunTool("rm -rf '" + dir + "'", "", ignored);
    return l;
  }();
  if (!german) Why = "de_DE.UTF-8 is not installed and localedef (package locales) could not make it";
  return german;
}

// Makes the calling thread use the German decimal comma while it lives.
class TGermanNumbers {
 public:
  explicit TGermanNumbers(locale_t German) : Previous_(uselocale(German)) {}
  ~TGermanNumbers() { uselocale(Previous_); }
  TGermanNumbers(const TGermanNumbers&) = delete;
  TGermanNumbers& operator=(const TGermanNumbers&) = delete;

 private:
  locale_t Previous_;
};

// While it lives the leak checker counts nothing allocated: the C library
// keeps (never frees) its copies of a LOCPATH search path, so locales loaded
// under one are not the program's leaks.
class TLocPathLeaksIgnored {
 public:
  TLocPathLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~TLocPathLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  TLocPathLeaksIgnored(const TLocPathLeaksIgnored&) = delete;
  TLocPathLeaksIgnored& operator=(const TLocPathLeaksIgnored&) = delete;
};

}  // namespace core::testing_tools
