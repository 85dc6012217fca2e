// The family fontconfig prefers for a generic family in a language: what the
// desktop would show for monospaced or sans-serif text of that language.
// Any thread.
#pragma once

#include <string>

namespace platform {

// The first family name of fontconfig's best match for Generic ("monospace",
// "sans-serif", "serif") with the language Lang ("ja", "zh-cn", "ru"); empty
// when fontconfig answers nothing or an argument is empty or holds NUL.
std::string MatchLanguageFamily(const std::string& Generic, const std::string& Lang);

}  // namespace platform
