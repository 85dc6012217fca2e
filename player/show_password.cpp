/*
 * Decides whether a show that asks for a password may play, and makes the salted key text that
 * such a show can store. CheckShowAccess negates AskShowPassword, which takes the box texts from
 * the INI, runs the installed prompt and hands the entry to ShowPasswordMatches. A stored value
 * with the password-text prefix is parsed and its key derived again from the entry; another value
 * is compared unit for unit. The installed prompt and the crypto library's set-up are shared by
 * the whole process.
 */
#include "player/show_password.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "platform/kernel/process.h"

// Handed to the prompt program unchanged: zenity finds the display to open its box on through
// these variables.
extern char** environ;

namespace player {
namespace {

constexpr size_t kSaltBytes = 16, kKeyBytes = 32;
// Range for salts read from a stored text. The size written for new texts (16) must stay inside
// it, or MakeShowPasswordText would make texts that ParsePasswordText refuses.
constexpr size_t kMinSaltBytes = 8, kMaxSaltBytes = 64;
// The longest answer read from the prompt program.
constexpr size_t kMaxEntry = 4096;

// Clears a secret's bytes before its memory goes back (also on exceptions).
template <class S>
struct TWipe {
  // A reference, so the guard must be declared after the string it clears: locals are destroyed in
  // reverse order, and the wipe then runs while the buffer still exists.
  S& Secret;
  ~TWipe() {
    if (!Secret.empty()) OPENSSL_cleanse(Secret.data(), Secret.size() * sizeof(Secret[0]));
  }
};

std::string Hex(const uint8_t* Bytes, size_t Count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(Count * 2);
  for (size_t i = 0; i < Count; ++i) {
    text += kDigits[Bytes[i] >> 4];
    text += kDigits[Bytes[i] & 15];
  }
  return text;
}

int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// Two digits make one byte, high half first: "0a1F" gives 0x0A, 0x1F. An odd length or a foreign
// character fails, and Bytes may then hold the pairs read so far. Empty text succeeds with no
// bytes, so callers check the size.
bool ParseHex(std::u16string_view Text, std::vector<uint8_t>& Bytes) {
  if (Text.size() % 2) return false;
  Bytes.clear();
  for (size_t i = 0; i < Text.size(); i += 2) {
    const int hi = HexDigit(Text[i]), lo = HexDigit(Text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    Bytes.push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

// A password text's parts; false when malformed or beyond the limits.
bool ParsePasswordText(std::u16string_view Text, uint32_t& Iterations, std::vector<uint8_t>& Salt,
                       std::vector<uint8_t>& Key) {
  // The caller has already tested for the prefix; it is cut off here by length alone.
  Text.remove_prefix(std::u16string_view(kPasswordTextPrefix).size());
  const size_t a = Text.find(u'$');
  // Seven digits are enough for the largest count allowed, 1000000. For "600000$..." a is 6; an
  // empty count or a longer one is refused before any conversion.
  if (a == 0 || a == Text.npos || a > 7) return false;
  std::string digits;
  for (char16_t c : Text.substr(0, a)) {
    if (c < u'0' || c > u'9') return false;
    digits += char(c);
  }
  uint64_t rounds = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), rounds).ec != std::errc()) return false;
  if (rounds < 1 || rounds > kMaxPasswordIterations) return false;
  Iterations = uint32_t(rounds);
  Text.remove_prefix(a + 1);
  const size_t b = Text.find(u'$');
  if (b == Text.npos) return false;
  // The key part runs to the end of the text, so a further "$" fails as a non-hex character.
  if (!ParseHex(Text.substr(0, b), Salt) || !ParseHex(Text.substr(b + 1), Key)) return false;
  return Salt.size() >= kMinSaltBytes && Salt.size() <= kMaxSaltBytes && Key.size() == kKeyBytes;
}

// The crypto library set up once, without its clean-up at exit: a worker
// thread that used it may still be ending (its thread-exit handler taking
// the library's locks) while the process exits, and the clean-up would free
// those locks under it. The process's end gives the memory back anyway.
bool EnsureCrypto() {
  // Runs once, and a failure is kept: later calls answer false without trying again.
  static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  return ready;
}

bool DeriveKey(const std::string& Password, const std::vector<uint8_t>& Salt, uint32_t Iterations,
               uint8_t* Key) {
  // Must come before any other use of the library, which would otherwise set itself up with the
  // exit clean-up registered.
  if (!EnsureCrypto()) return false;
  return PKCS5_PBKDF2_HMAC(Password.data(), int(Password.size()), Salt.data(), int(Salt.size()),
                           int(Iterations), EVP_sha256(), int(kKeyBytes), Key) == 1;
}

bool SameBytes(const void* A, size_t LengthA, const void* B, size_t LengthB) {
  // The length test comes first, so the comparison never reads past the shorter buffer.
  return LengthA == LengthB && CRYPTO_memcmp(A, B, LengthA) == 0;
}

// The default prompt: zenity's masked entry, its answer read from a pipe.
bool ZenityPrompt(gui::TKrForm*, const TPasswordPromptTexts& Texts, UString& Entered) {
  Entered.clear();
  const std::string program = platform::FindProgram("zenity");
  if (program.empty()) return false;
  std::vector<std::string> args = {"zenity",
                                   "--entry",
                                   "--hide-text",
                                   "--title=" + core::UTF16ToUTF8(Texts.Caption),
                                   "--text=" + core::UTF16ToUTF8(Texts.Label),
                                   "--ok-label=" + core::UTF16ToUTF8(Texts.Ok),
                                   "--cancel-label=" + core::UTF16ToUTF8(Texts.Cancel)};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // list ends with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made by adddup2 as its standard
  // output does not inherit the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before reading: while it is open, read would never report the
  // end of the answer.
  close(fds[1]);
  std::string answer;
  TWipe<std::string> wipe{answer};
  if (started == 0) {
    char buffer[512];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (answer.size() + size_t(n) > kMaxEntry) {
        kill(pid, SIGTERM);
        answer.clear();
        break;
      }
      answer.append(buffer, size_t(n));
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
  }
  // Closed before the wait, so a child still writing gets an error instead of blocking on a full
  // pipe while we wait for it.
  close(fds[0]);
  // Without a child there is nothing to wait for, so this return must stay ahead of waitpid.
  if (started != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // zenity exits with 0 only for a confirmed box; cancelling, closing or a signal counts as not
  // confirmed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // zenity ends its output with one newline that is not part of the entry; just that one is
  // removed.
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  try {
    Entered = core::UTF8ToUTF16(answer);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

TPasswordPrompt& Prompt() {
  static TPasswordPrompt prompt = &ZenityPrompt;
  return prompt;
}

UString ReadMain(const ini::TIniFile* Ini, const char16_t* Key, const char16_t* Default) {
  return Ini->ReadString(u"Main", Key, Default);
}

}  // namespace

void SetPasswordPrompt(TPasswordPrompt NewPrompt) {
  // An empty function would throw when called, so the default takes its place and Prompt() can be
  // called at any time.
  Prompt() = NewPrompt ? std::move(NewPrompt) : &ZenityPrompt;
}

UString MakeShowPasswordText(const UString& Password, uint32_t Iterations) {
  Iterations = std::clamp<uint32_t>(Iterations, 1, kMaxPasswordIterations);
  std::vector<uint8_t> salt(kSaltBytes);
  // EnsureCrypto stands first because RAND_bytes would also start the library.
  if (!EnsureCrypto() || RAND_bytes(salt.data(), int(salt.size())) != 1) return {};
  std::string secret = core::UTF16ToUTF8(Password);
  TWipe<std::string> wipe{secret};
  uint8_t key[kKeyBytes];
  if (!DeriveKey(secret, salt, Iterations, key)) return {};
  // With 600000 rounds the whole text has 14 + 6 + 1 + 32 + 1 + 64 = 118 characters, well under
  // kMaxStoredPassword.
  const std::string text =
      std::to_string(Iterations) + "$" + Hex(salt.data(), salt.size()) + "$" + Hex(key, kKeyBytes);
  OPENSSL_cleanse(key, sizeof key);
  return kPasswordTextPrefix + core::UTF8ToUTF16(text);
}

bool ShowPasswordMatches(const UString& Stored, const UString& Entered) {
  if (Stored.size() > kMaxStoredPassword || Entered.size() > kMaxStoredPassword) return false;
  // Lengths are in UTF-16 units, hence the doubling to bytes. Case and spaces count.
  if (!Stored.starts_with(kPasswordTextPrefix))
    return SameBytes(Stored.data(), Stored.size() * 2, Entered.data(), Entered.size() * 2);
  uint32_t iterations = 0;
  std::vector<uint8_t> salt, expected;
  if (!ParsePasswordText(Stored, iterations, salt, expected)) return false;
  std::string secret = core::UTF16ToUTF8(Entered);
  TWipe<std::string> wipe{secret};
  uint8_t key[kKeyBytes];
  const bool derived = DeriveKey(secret, salt, iterations, key);
  const bool same = derived && SameBytes(key, kKeyBytes, expected.data(), expected.size());
  OPENSSL_cleanse(key, sizeof key);
  return same;
}

bool AskShowPassword(gui::TKrForm* Host, const ini::TIniFile* Ini) {
  if (!Ini) return true;
  if (!Ini->ReadBool(u"Main", u"opt_usepass", false)) return false;
  const TPasswordPromptTexts texts{ReadMain(Ini, u"opt_lng_password_label", u"Enter password:"),
                                   ReadMain(Ini, u"opt_lng_password_caption", u"Password required"),
                                   ReadMain(Ini, u"opt_lng_button_ok", u"OK"),
                                   ReadMain(Ini, u"opt_lng_button_cancel", u"Cancel")};
  UString entered;
  TWipe<UString> wipe{entered};
  if (!Prompt()(Host, texts, entered)) return true;
  // Looked up as an item rather than read with a default, so that a missing opt_pass refuses each
  // entry, while one that is present but empty is matched by an empty entry.
  const ini::TIniItem* stored = ini::FindValue(ini::FindSection(Ini, u"Main"), u"opt_pass");
  if (!stored) return true;
  UString value = stored->GetValue();
  TWipe<UString> wipeValue{value};
  return !ShowPasswordMatches(value, entered);
}

bool CheckShowAccess(gui::TKrForm* Host, const ini::TIniFile* Ini) {
  // No answer is kept: each call for a show with opt_usepass set asks again.
  return Ini && !AskShowPassword(Host, Ini);
}

}  // namespace player
