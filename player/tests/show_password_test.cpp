/*
 * Checks that a show opens only for the right password, both through the whole access check and by
 * making and matching stored password texts directly. One fixture replaces the password prompt
 * with a lambda that answers from Box and records the texts it was given. The other leaves the
 * default prompt in place and puts a shell script called zenity first on PATH, so the same check
 * goes through a child process. Both change state outside themselves, the prompt hook or PATH, and
 * put it back in TearDown.
 */
#include "player/show_password.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "ini/ini_document.h"

namespace player {
namespace {

core::TRef<ini::TIniFile> Show(const std::string& Text) {
  auto ini = core::New<ini::TIniFile>();
  // A failed load is reported but does not end the test, so the caller gets a document either way.
  EXPECT_TRUE(ini->LoadFromBytes(core::TByteString::FromString(Text)));
  return ini;
}

// The box answers with a prepared entry (or a cancel) and records its texts.
struct TBox {
  bool Confirm = true;
  core::UString Entry;
  TPasswordPromptTexts Seen;
  int Calls = 0;
};

class ShowPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPasswordPrompt([this](gui::TKrForm*, const TPasswordPromptTexts& Texts, core::UString& Entered) {
      ++Box.Calls;
      Box.Seen = Texts;
      // The entry is handed over even on a cancel, so a cancelled case can carry the right
      // password and still must be refused: the returned flag decides.
      Entered = Box.Entry;
      return Box.Confirm;
    });
  }
  // The lambda holds this fixture's address, so it has to be taken out before Box is gone.
  void TearDown() override { SetPasswordPrompt(nullptr); }
  // Loads a new document on each call, but Box.Calls keeps counting through the whole test.
  bool Plays(const std::string& Ini, const core::UString& Entry, bool Confirm = true) {
    Box.Entry = Entry;
    Box.Confirm = Confirm;
    auto ini = Show(Ini);
    return CheckShowAccess(nullptr, ini.Get());
  }
  TBox Box;
};

TEST_F(ShowPassword, PlainStoredPasswordsAreComparedExactly) {
  // The two f's are written as \x66 because a hex escape takes in every hex digit after it: \xB6
  // followed by a plain "ff" would be read as one oversized escape.
  const std::string ini = "[Main]\nopt_usepass=1\nopt_pass=Sesam \xC3\xB6\x66\x66ne dich\n";
  const struct {
    const char16_t* Entry;
    bool Confirm;
    bool Plays;
  } cases[] = {
      {u"Sesam \u00F6ffne dich", true, true},
      {u"sesam \u00F6ffne dich", true, false},
      {u"Sesam \u00D6ffne dich", true, false},
      {u"Sesam \u00F6ffne dich ", true, false},
      {u"Sesam", true, false},
      {u"", true, false},
      {u"Sesam \u00F6ffne dich", false, false},  // cancelled
  };
  for (const auto& c : cases)
    EXPECT_EQ(Plays(ini, c.Entry, c.Confirm), c.Plays) << core::UTF16ToUTF8(c.Entry);
}

TEST_F(ShowPassword, WithoutThePasswordOptionTheShowPlaysUnasked) {
  EXPECT_TRUE(Plays("[Main]\nopt_pass=x\n", u""));
  EXPECT_TRUE(Plays("[Main]\nopt_usepass=0\nopt_pass=x\n", u""));
  EXPECT_EQ(Box.Calls, 0);
  // No INI: no access.
  EXPECT_FALSE(CheckShowAccess(nullptr, nullptr));
  // Without a document this asking step says yes, so the refusal above belongs to CheckShowAccess
  // alone.
  EXPECT_TRUE(AskShowPassword(nullptr, nullptr));
}

TEST_F(ShowPassword, NoStoredPasswordAcceptsNothing) {
  // A missing opt_pass must stay distinct from an empty one. Reading both as an empty string would
  // let this empty entry in.
  EXPECT_FALSE(Plays("[Main]\nopt_usepass=1\n", u""));
  EXPECT_FALSE(Plays("[Main]\nopt_usepass=1\n", u"anything"));
  // A stored empty password opens with the empty entry.
  EXPECT_TRUE(Plays("[Main]\nopt_usepass=1\nopt_pass=\n", u""));
}

TEST_F(ShowPassword, TheBoxGetsTheShowsTextsOrTheDefaults) {
  Plays("[Main]\nopt_usepass=1\nopt_pass=x\n", u"x");
  EXPECT_EQ(Box.Seen.Label, u"Enter password:");
  EXPECT_EQ(Box.Seen.Caption, u"Password required");
  EXPECT_EQ(Box.Seen.Ok, u"OK");
  EXPECT_EQ(Box.Seen.Cancel, u"Cancel");
  Plays(
      "[Main]\nopt_usepass=1\nopt_pass=x\nopt_lng_password_label=Kennwort:\nopt_lng_password_caption="
      "Gesperrt\n"
      "opt_lng_button_ok=Ja\nopt_lng_button_cancel=Nein\n",
      u"x");
  EXPECT_EQ(Box.Seen.Label, u"Kennwort:");
  EXPECT_EQ(Box.Seen.Caption, u"Gesperrt");
  EXPECT_EQ(Box.Seen.Ok, u"Ja");
  EXPECT_EQ(Box.Seen.Cancel, u"Nein");
}

TEST_F(ShowPassword, AStoredKeyOpensWithTheExactTextOnly) {
  // The key sign lies outside the 16-bit range: two UTF-16 units, four UTF-8 bytes. It has to
  // survive the trip through the INI text unchanged.
  const core::UString stored = MakeShowPasswordText(u"Geheim \u00DF\U0001F511", 1000);
  ASSERT_TRUE(stored.starts_with(kPasswordTextPrefix));
  EXPECT_EQ(stored.find(u"Geheim"), core::UString::npos);
  const std::string ini = "[Main]\nopt_usepass=1\nopt_pass=" + core::UTF16ToUTF8(stored) + "\n";
  EXPECT_TRUE(Plays(ini, u"Geheim \u00DF\U0001F511"));
  EXPECT_FALSE(Plays(ini, u"geheim \u00DF\U0001F511"));
  EXPECT_FALSE(Plays(ini, u"Geheim \u00DF"));
  EXPECT_FALSE(Plays(ini, u"Geheim \u00DF\U0001F511", false));
  // The stored text itself is no password.
  EXPECT_FALSE(Plays(ini, stored));
  // Two texts of one password differ (their salts do), both open.
  const core::UString again = MakeShowPasswordText(u"Geheim \u00DF\U0001F511", 1000);
  EXPECT_NE(again, stored);
  EXPECT_TRUE(ShowPasswordMatches(again, u"Geheim \u00DF\U0001F511"));
}

// The key checked against OpenSSL's PBKDF2 run apart, from the text's own parts.
TEST_F(ShowPassword, TheKeyIsPbkdf2HmacSha256OfTheUtf8Password) {
  const core::UString stored = MakeShowPasswordText(u"p\u00E4ss", 4096);
  const std::string text = core::UTF16ToUTF8(stored);
  // The first $ closes the prefix; the next two end the rounds and the salt, and the key runs to
  // the end.
  const size_t a = text.find('$'), b = text.find('$', a + 1), c = text.find('$', b + 1);
  ASSERT_NE(c, std::string::npos);
  EXPECT_EQ(text.substr(a + 1, b - a - 1), "4096");
  const std::string saltHex = text.substr(b + 1, c - b - 1), keyHex = text.substr(c + 1);
  // Two hex digits per byte: 32 for the 16-byte salt, 64 for the 32-byte key. The decoding loop
  // below relies on the salt's length.
  ASSERT_EQ(saltHex.size(), 32u);
  ASSERT_EQ(keyHex.size(), 64u);
  unsigned char salt[16], key[32];
  for (int i = 0; i < 16; ++i) salt[i] = uint8_t(std::stoi(saltHex.substr(size_t(i) * 2, 2), nullptr, 16));
  const std::string utf8 = "p\xC3\xA4ss";
  ASSERT_EQ(PKCS5_PBKDF2_HMAC(utf8.data(), int(utf8.size()), salt, 16, 4096, EVP_sha256(), 32, key), 1);
  std::string hex;
  char digits[3];
  for (unsigned char k : key) {
    // Two lower-case digits with the leading zero kept, so byte 10 gives "0a". The comparison is
    // by text, so the stored key must be written the same way.
    std::snprintf(digits, sizeof digits, "%02x", k);
    hex += digits;
  }
  EXPECT_EQ(keyHex, hex);
}

TEST_F(ShowPassword, MalformedOrHugeStoredValuesAreRefusedQuickly) {
  const core::UString good = MakeShowPasswordText(u"pw", 1000);
  // The search from 14 must pass the prefix's closing $ yet not the one after the rounds. With
  // four-digit rounds that holds for a prefix of 10 to 14 characters.
  const core::UString salt = good.substr(good.find(u'$', 14) + 1, 32);
  const core::UString key = good.substr(good.rfind(u'$') + 1);
  const core::UString prefix = kPasswordTextPrefix;
  // The parts come from a text that does open, so each refusal is due to the change made here.
  // 4294967297, for one, would wrap to a harmless-looking 1.
  const core::UString cases[] = {
      prefix,
      prefix + u"1000",
      prefix + u"1000$" + salt,
      prefix + u"$" + salt + u"$" + key,
      prefix + u"0$" + salt + u"$" + key,
      prefix + u"-1$" + salt + u"$" + key,
      prefix + u"99999999$" + salt + u"$" + key,        // beyond the round limit
      prefix + u"4294967297$" + salt + u"$" + key,      // wraps 32 bits
      prefix + u"1000$" + salt.substr(1) + u"$" + key,  // odd hex
      prefix + u"1000$" + u"abcd" + u"$" + key,         // salt too short
      prefix + u"1000$" + salt + u"$" + key.substr(2),  // key too short
      prefix + u"1000$" + salt + u"$" + key + u"00",    // key too long
      prefix + u"1000$" + salt + u"$" + key.substr(0, 63) + u"g",
      prefix + u"1000$" + salt + u"$" + key + u"$",
      prefix + u"\uFF11000$" + salt + u"$" + key,  // a full-width digit
  };
  for (const core::UString& stored : cases) {
    EXPECT_FALSE(ShowPasswordMatches(stored, u"pw")) << core::UTF16ToUTF8(stored);
    // A malformed keyed text must not fall back to being compared as a plain password, where it
    // would equal itself.
    EXPECT_FALSE(ShowPasswordMatches(stored, stored)) << core::UTF16ToUTF8(stored);
  }
  EXPECT_TRUE(ShowPasswordMatches(good, u"pw"));
  // A 1 MB stored value, plain or keyed, opens with nothing, not even itself,
  // and costs nothing to refuse.
  const auto start = std::chrono::steady_clock::now();
  // 1048576 characters. Entry and stored text are equal, so only a length limit can refuse them.
  const core::UString huge(1 << 20, u'a');
  EXPECT_FALSE(ShowPasswordMatches(huge, huge));
  EXPECT_FALSE(ShowPasswordMatches(prefix + huge, u"pw"));
  const std::string ini = "[Main]\nopt_usepass=1\nopt_pass=" + std::string(1 << 20, 'a') + "\n";
  EXPECT_FALSE(Plays(ini, huge));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A stored round count that would cost seconds at every start is refused
// before any work, even with the right password: the key below is
// PBKDF2-HMAC-SHA256 of "pw" in 2000000 rounds, computed apart (Python's
// hashlib).
TEST_F(ShowPassword, ARoundCountThatWouldCostSecondsIsRefused) {
  const core::UString salt = u"00112233445566778899aabbccddeeff";
  const core::UString key = u"48f29e7dd8d598832ab397c5c60385a38435d5f364395fb8a6553d2a6d28b8f7";
  const core::UString prefix = kPasswordTextPrefix;
  EXPECT_LE(kMaxPasswordIterations, 1000000u);
  // Otherwise a text made with the default round count could not be opened again.
  EXPECT_GE(kMaxPasswordIterations, kDefaultPasswordIterations);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ShowPasswordMatches(prefix + u"2000000$" + salt + u"$" + key, u"pw"));
  // The first count past the limit. The key belongs to 2000000 rounds and would fail here anyway,
  // so the time check below carries the proof.
  EXPECT_FALSE(ShowPasswordMatches(
      prefix + core::UTF8ToUTF16(std::to_string(kMaxPasswordIterations + 1)) + u"$" + salt + u"$" + key,
      u"pw"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace player

namespace player {
namespace {

// The default box: zenity as a child, here a stand-in script on PATH.
class ShowPasswordZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/xyl_zenity_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder_ = pattern;
    const char* path = getenv("PATH");
    SavedPath_ = path ? path : "";
    // The folder comes first so that the stub wins over an installed zenity; the system folders
    // stay for the tools the stub scripts call.
    setenv("PATH", (Folder_ + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    // PATH goes back before rm is run, since a test may have left it without the system folders.
    setenv("PATH", SavedPath_.c_str(), 1);
    std::system(("rm -rf '" + Folder_ + "'").c_str());
  }
  // A zenity that writes its arguments down, prints Answer and exits with Code.
  void Stub(const std::string& Answer, int Code) {
    const std::string script = Folder_ + "/zenity";
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Answer is shell code, not the reply itself. The arguments go to the args file one per line,
    // and each run overwrites the last.
    std::fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > '%s/args'\n%s\nexit %d\n",
                 Folder_.c_str(), Answer.c_str(), Code);
    std::fclose(f);
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  }
  bool Plays(const std::string& Stored) {
    auto ini = core::New<ini::TIniFile>();
    ini->WriteBool(u"Main", u"opt_usepass", true);
    ini->WriteString(u"Main", u"opt_pass", core::UTF8ToUTF16(Stored));
    ini->WriteString(u"Main", u"opt_lng_password_caption", u"Locked show");
    return CheckShowAccess(nullptr, ini.Get());
  }
  // Gives an empty string if the stub never ran.
  std::string Args() {
    std::ifstream in(Folder_ + "/args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Folder_, SavedPath_;
};

TEST_F(ShowPasswordZenity, TheMaskedEntryIsRead) {
  // The shell's printf turns the octal \303\266 into the bytes C3 B6, an ö. The line end it adds
  // must not count as part of the entry.
  Stub("printf 'Sesam \\303\\266\\n'", 0);
  EXPECT_TRUE(Plays("Sesam \xC3\xB6"));
  EXPECT_EQ(Args(),
            "--entry\n--hide-text\n--title=Locked show\n--text=Enter "
            "password:\n--ok-label=OK\n--cancel-label=Cancel\n");
  EXPECT_FALSE(Plays("sesam \xC3\xB6"));
}

TEST_F(ShowPasswordZenity, CancelAnOverlongAnswerOrBadBytesAreRefused) {
  // The right password is printed, but exit code 1 outweighs it.
  Stub("printf 'x\\n'", 1);  // cancelled
  EXPECT_FALSE(Plays("x"));
  Stub("head -c 100000 /dev/zero | tr '\\\\0' x", 0);
  EXPECT_FALSE(Plays(std::string(100000, 'x')));
  // The bytes FF and FE never occur in UTF-8. The stored password is empty, so a failed decoding
  // passed on as an empty entry would open the show.
  Stub("printf '\\377\\376\\n'", 0);  // not UTF-8
  EXPECT_FALSE(Plays(""));
}

TEST_F(ShowPasswordZenity, WithoutZenityNothingIsAccepted) {
  // Only the empty folder is left to search, so no zenity can start. With an empty password
  // stored, that failure must not count as an empty entry.
  setenv("PATH", Folder_.c_str(), 1);
  EXPECT_FALSE(Plays(""));
}

}  // namespace
}  // namespace player
