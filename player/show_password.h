// The show password.
//
// A show whose [Main] opt_usepass is set asks for its password before it
// plays. The stored opt_pass is either a password text made by
// MakeShowPasswordText (a salted PBKDF2-HMAC-SHA256 key, compared in
// constant time) or, in projects, previews and older shows, the password as
// the author typed it, compared exactly. A stored value that starts like a
// password text but is malformed, or that is longer than MaxStoredPassword,
// accepts nothing.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/types.h"

namespace gui {
class TKrForm;
}
namespace ini {
class TIniFile;
}
namespace player {

using core::UString;

// The texts of the password box.
struct TPasswordPromptTexts {
  UString Label, Caption, Ok, Cancel;
};
// Asks for a password with every character masked, owned by Host; true with
// Entered when confirmed, false when cancelled. The default runs zenity
// ("--entry --hide-text") as a child process; tests and the drawn input box
// install their own. Nil restores the default.
using TPasswordPrompt =
    std::function<bool(gui::TKrForm* Host, const TPasswordPromptTexts& Texts, UString& Entered)>;
void SetPasswordPrompt(TPasswordPrompt Prompt);

// The prefix of a password text: "pbkdf2-sha256$<iterations>$<salt, hex>$<key, hex>".
inline constexpr char16_t kPasswordTextPrefix[] = u"pbkdf2-sha256$";
constexpr uint32_t kDefaultPasswordIterations = 600000;
// Limits of what a stored text may ask: a million rounds take about half a
// second on a current desktop core; a text asking more is refused unworked.
constexpr uint32_t kMaxPasswordIterations = 1000000;
constexpr size_t kMaxStoredPassword = 4096;  // UTF-16 units

// A password text for Password (its UTF-8 form): a new random 16-byte salt,
// Iterations rounds (clamped to 1 .. kMaxPasswordIterations), a 32-byte key.
// Empty when the random source fails.
UString MakeShowPasswordText(const UString& Password, uint32_t Iterations = kDefaultPasswordIterations);
// Whether Entered opens a show whose stored value is Stored (see above).
bool ShowPasswordMatches(const UString& Stored, const UString& Entered);

// True when the show must not play: opt_usepass is set and the box was
// cancelled, or the entry does not match (no stored opt_pass matches
// nothing). False when the show plays. Ini nil: the show must not play.
bool AskShowPassword(gui::TKrForm* Host, const ini::TIniFile* Ini);
// True when the show may play: its INI exists and AskShowPassword is false.
bool CheckShowAccess(gui::TKrForm* Host, const ini::TIniFile* Ini);

}  // namespace player
