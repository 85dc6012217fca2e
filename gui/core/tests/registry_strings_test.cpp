// Text values of the registry and the code-page fonts the machine's store
// answers from fontconfig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "gui/core/code_page_fonts.h"
#include "gui/core/registry.h"
#include "gui/core/system_registry_keys.h"
#include "text/font_replacer.h"

namespace gui {
namespace {

using core::test_support::TTempFolder;

// Test names are built with TTempFolder as UTF-8 std::string, while the store takes UTF-16 paths,
// so paths pass through here.
core::UString RegistryStringsU(const std::string& S) { return core::UTF8ToUTF16(S); }

// Each test gets its own folder with a user store and a machine store, and an object with
// Software\Strings open for writing, so a test can write through Registry->Key at once.
class RegistryStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever looks up the configuration folder through this variable lands in the temporary
    // folder, not in the home of whoever runs the tests.
    setenv("XDG_CONFIG_HOME", Temp.Native("config").c_str(), 1);
    SetRegistryStoreFiles(RegistryStringsU(Temp.Native("user.ini")), RegistryStringsU(Temp.Native("machine.ini")));
    Registry = CreateRegistry();
    HKEY key = 0;
    // CreateKey hands out a separate handle and leaves the object's own key alone. The handle is
    // closed, and RegOpen then opens the same path into Registry->Key, which the helpers work on.
    ASSERT_TRUE(Registry->CreateKey(HKEY_CURRENT_USER, u"Software\\Strings", KEY_ALL_ACCESS, key));
    Registry->CloseKey(key);
    ASSERT_TRUE(RegOpen(Registry.Get(), HKEY_CURRENT_USER, u"Software\\Strings", 2));
  }
  void TearDown() override {
    // The object goes while its store files are still the ones set; only then do the empty names
    // take the paths away.
    Registry = nullptr;
    SetRegistryStoreFiles(u"", u"");
  }
  // Bytes is given apart from Text so that a case can leave out the terminator or cut a character
  // in half. It must not exceed the text's storage. A failed assertion returns from this helper
  // only, and the test goes on.
  void SetBytes(const core::UString& Name, const std::u16string& Text, uint32_t Bytes) {
    ASSERT_TRUE(Registry->SetValue(Registry->Key, Name, REG_SZ, reinterpret_cast<const uint8_t*>(Text.data()), Bytes));
  }
  // Makes the machine's store from keys written as the user's.
  void MachineStoreOf(void (*Write)(TRegistry*)) {
    // The machine's store refuses writes, so Write works on a file that stands as the user's store
    // for the moment. The object is released before that file is renamed to machine.ini, and the
    // paths are set again last so that the new machine store is the one read.
    SetRegistryStoreFiles(RegistryStringsU(Temp.Native("machine_src.ini")), RegistryStringsU(Temp.Native("machine.ini")));
    core::TRef<TRegistry> r = CreateRegistry();
    Write(r.Get());
    r = nullptr;
    std::rename(Temp.Native("machine_src.ini").c_str(), Temp.Native("machine.ini").c_str());
    SetRegistryStoreFiles(RegistryStringsU(Temp.Native("user.ini")), RegistryStringsU(Temp.Native("machine.ini")));
  }

  TTempFolder Temp;
  core::TRef<TRegistry> Registry;
};

TEST_F(RegistryStrings, ReadStringTakesTheValueAsItsBytesSay) {
  // The length is given because a literal taken by pointer would end at its first NUL: five
  // letters and the terminator make six characters, 12 bytes.
  const std::u16string arial(u"Arial\0", 6);
  struct TCase {
    const char16_t* Name;
    std::u16string Text;
    uint32_t Bytes;
    const char16_t* Expected;
  } cases[] = {
      {u"arial", arial, 12, u"Arial"},            // with its terminator
      {u"bare", arial, 10, u"Arial"},             // no NUL: the last letter stays
      {u"terminator", std::u16string(1, 0), 2, u""},
      {u"one", u"A", 2, u""},                     // one character: below three bytes
      {u"byte", u"A", 1, u""},
      {u"empty", u"", 0, u""},
      {u"two", std::u16string(u"AB"), 4, u"AB"},  // two characters, no NUL
      {u"inner", std::u16string(u"A\0B\0", 4), 8, std::u16string(u"A\0B", 3).c_str()},
  };
  for (const TCase& c : cases) SetBytes(c.Name, c.Text, c.Bytes);
  for (const TCase& c : cases) {
    // The starting text shows that a successful read replaces it even when the answer is empty.
    core::UString value = u"untouched";
    EXPECT_TRUE(Registry->ReadString(c.Name, value)) << core::UTF16ToUTF8(c.Name);
    // A plain pointer would be compared only up to its first NUL, as u"A"; the length 3 keeps the
    // inner NUL in the expected text.
    if (core::UString(c.Name) == u"inner")
      EXPECT_EQ(value, std::u16string(u"A\0B", 3));
    else
      EXPECT_EQ(value, c.Expected) << core::UTF16ToUTF8(c.Name);
  }
  // An odd size leaves the last byte without room: the read fails, "".
  SetBytes(u"odd", arial, 11);
  core::UString odd = u"untouched";
  EXPECT_FALSE(Registry->ReadString(u"odd", odd));
  // This failure empties the caller's text, unlike a missing value, which leaves it as it was.
  EXPECT_EQ(odd, u"");
  // A DWORD is read as text too: the type is not asked.
  const uint32_t dword = 0x00420041;
  // In little-endian order the number lies in memory as 41 00 42 00, the characters A and B with
  // no NUL, so both stay.
  ASSERT_TRUE(Registry->SetValue(Registry->Key, u"dword", REG_DWORD, reinterpret_cast<const uint8_t*>(&dword), 4));
  core::UString value;
  EXPECT_TRUE(Registry->ReadString(u"dword", value));
  EXPECT_EQ(value, u"AB");
}

TEST_F(RegistryStrings, AMissingValueAnswersFalseAndLeavesTheText) {
  core::UString value = u"untouched";
  EXPECT_FALSE(Registry->ReadString(u"missing", value));
  EXPECT_EQ(value, u"untouched");
  Registry->ReadStringDef(value, u"missing", u"default");
  EXPECT_EQ(value, u"default");
  SetBytes(u"there", std::u16string(u"yes\0", 4), 8);
  Registry->ReadStringDef(value, u"there", u"default");
  EXPECT_EQ(value, u"yes");
  // The default value of the key (empty name).
  SetBytes(u"", std::u16string(u"class\0", 6), 12);
  EXPECT_TRUE(Registry->ReadString(u"", value));
  EXPECT_EQ(value, u"class");
  // No open key.
  RegClose(Registry.Get());
  value = u"untouched";
  EXPECT_FALSE(Registry->ReadString(u"there", value));
  EXPECT_EQ(value, u"untouched");
}

TEST_F(RegistryStrings, TheCodePageDatabaseNamesFontconfigsChoices) {
  // Nothing writes machine.ini in this test, so the code pages found here are the ones the store
  // answers by itself.
  core::TRef<TRegistry> r = CreateRegistry();
  ASSERT_TRUE(RegOpen(r.Get(), HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\MIME\\Database\\Codepage", 0));
  std::vector<core::UString> pages;
  core::UString name;
  // The indexes run from 0 without gaps, and the first false marks the end.
  for (uint32_t i = 0; RegEnumKeyName(r.Get(), i, name); ++i) pages.push_back(name);
  EXPECT_EQ(pages.size(), CodePageLanguages().size());
  for (const char16_t* page : {u"932", u"1251", u"1252"})
    EXPECT_NE(std::find(pages.begin(), pages.end(), core::UString(page)), pages.end());
  const struct {
    const char16_t* Page;
    const char* Lang;
  } cases[] = {{u"932", "ja"}, {u"1251", "ru"}, {u"1252", "en"}};
  core::TRef<TRegistry> page = CreateRegistry();
  for (const auto& c : cases) {
    // The page is opened relative to r's key, so r has to stay open through the loop.
    ASSERT_TRUE(RegOpen(page.Get(), r->Key, c.Page, 0)) << c.Lang;
    core::UString fixed, proportional;
    ASSERT_TRUE(ReadCodePageFont(page.Get(), true, fixed));
    ASSERT_TRUE(ReadCodePageFont(page.Get(), false, proportional));
    // The installed fonts differ between machines, so the expected family is asked of fontconfig
    // itself: for 932 that is fc-match with monospace:lang=ja.
    EXPECT_EQ(core::UTF16ToUTF8(fixed), core::test_support::CommandText(std::string("fc-match -f '%{family[0]}' 'monospace:lang=") + c.Lang + "'"))
        << c.Lang;
    EXPECT_EQ(core::UTF16ToUTF8(proportional),
              core::test_support::CommandText(std::string("fc-match -f '%{family[0]}' 'sans-serif:lang=") + c.Lang + "'"))
        << c.Lang;
  }
  // A code page outside the table, and a missing value, are not there.
  EXPECT_FALSE(RegOpen(page.Get(), r->Key, u"65001", 0));
  // The key itself opens, so the failed read below is due to the value alone.
  ASSERT_TRUE(RegOpen(page.Get(), r->Key, u"1252", 0));
  core::UString font = u"stale";
  core::UString value;
  EXPECT_FALSE(page->ReadString(u"BodyFont", value));
  // ReadCodePageFont empties its answer first.
  RegClose(page.Get());
  EXPECT_FALSE(ReadCodePageFont(page.Get(), true, font));
  EXPECT_TRUE(font.empty());
}

TEST_F(RegistryStrings, AFamilyNamedByTwoCodePagesIsAddedOnce) {
  MachineStoreOf([](TRegistry* R) {
    for (const char16_t* page : {u"SOFTWARE\\Classes\\MIME\\Database\\Codepage\\90001",
                                 u"SOFTWARE\\Classes\\MIME\\Database\\Codepage\\90002"}) {
      HKEY key = 0;
      ASSERT_TRUE(R->CreateKey(HKEY_CURRENT_USER, page, KEY_ALL_ACCESS, key));
      // The new handle is put into the object by hand, with Opened set, so that RegWriteString
      // writes to this key and RegClose closes it.
      R->Key = key;
      R->Opened = 1;
      ASSERT_TRUE(RegWriteString(R, u"FixedWidthFont", u"DejaVu Sans Mono"));
      RegClose(R);
    }
  });
  core::TRef<TRegistry> r = CreateRegistry();
  ASSERT_TRUE(RegOpen(r.Get(), HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\MIME\\Database\\Codepage\\90002", 0));
  core::UString font;
  ASSERT_TRUE(ReadCodePageFont(r.Get(), true, font));
  EXPECT_EQ(font, u"DejaVu Sans Mono");
  EXPECT_FALSE(ReadCodePageFont(r.Get(), false, font));  // no proportional font: skipped
  EXPECT_GT(LoadCodePageFontFallbacks(), 0);
  LoadCodePageFontFallbacks();  // again: nothing is added twice
  const auto& list = text::FontReplacer()->FallbackList();
  std::vector<core::UString> names;
  for (text::TFontItem* item : list) names.push_back(item->Font.Name);
  // Two code pages name this family and the load has run twice, yet one entry remains.
  EXPECT_EQ(std::count(names.begin(), names.end(), core::UString(u"DejaVu Sans Mono")), 1);
  // The written file names no Japanese font, so finding this one shows that fontconfig's pages
  // stand beside those of the file.
  const core::UString japanese = RegistryStringsU(core::test_support::CommandText("fc-match -f '%{family[0]}' 'sans-serif:lang=ja'"));
  EXPECT_EQ(std::count(names.begin(), names.end(), japanese), 1);
  for (text::TFontItem* item : list)
    if (item->Font.Name == japanese) {
      EXPECT_EQ(item->Font.Size, 12);
      EXPECT_TRUE(item->Prepared);  // the proportional font is prepared at once
    }
}

TEST_F(RegistryStrings, WithoutTheDatabaseNothingIsAdded) {
  // The user's store has no code-page database: nothing to open there.
  core::TRef<TRegistry> r = CreateRegistry();
  EXPECT_FALSE(RegOpen(r.Get(), HKEY_CURRENT_USER, u"SOFTWARE\\Classes\\MIME\\Database\\Codepage", 0));
  // Writes under the machine's database stay refused.
  HKEY key = 0;
  // Asking for KEY_WRITE is enough to be refused; no write needs to be tried.
  EXPECT_FALSE(r->OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\MIME\\Database\\Codepage", KEY_WRITE, key));
}

}  // namespace
}  // namespace gui
