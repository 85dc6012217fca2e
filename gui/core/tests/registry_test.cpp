/*
 * Runs the registry object against store files in a temporary folder, both through key handles and
 * through the helpers that use an object's open key. The usual path is to write values, set the
 * same store paths again so that the next read comes from the file, and compare. Some tests lay
 * down the store file by hand, damaged, too large or very long, and others fork processes that
 * write one file at once or are killed while saving. Refusals are checked by their error code and
 * by what is left on disk.
 */
#include "gui/core/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "ini/ini_document.h"

namespace gui {
namespace {

using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

core::UString RegistryU(const std::string& S) { return core::UTF8ToUTF16(S); }

// Points the process-wide store paths at files in Temp. Neither file nor the user store's folder
// exists yet, so a test that lays down its own user store makes the folder first.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", Temp.Native("config").c_str(), 1);
    setenv("HOME", Temp.Path().c_str(), 1);
    UserFile = Temp.Native("config/xylomar/registry.ini");
    MachineFile = Temp.Native("machine.ini");
    SetRegistryStoreFiles(RegistryU(UserFile), RegistryU(MachineFile));
  }
  // Empty names bring back the default places, so the next test does not inherit these paths.
  void TearDown() override { SetRegistryStoreFiles(u"", u""); }

  // A fresh object with Path of the user's keys open (made when Create).
  core::TRef<TRegistry> Open(const core::UString& Path, bool Create = true) {
    core::TRef<TRegistry> r = CreateRegistry();
    if (Create) {
      HKEY key = 0;
      // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
      // has one to give.
      EXPECT_TRUE(r->CreateKey(HKEY_CURRENT_USER, Path, KEY_ALL_ACCESS, key));
      r->CloseKey(key);
    }
    // The result is not checked here; a caller that depends on the key looks at Opened.
    RegOpen(r.Get(), HKEY_CURRENT_USER, Path, 2);
    return r;
  }

  // Answers UINT32_MAX when the value is missing or does not fit into four bytes, so tests must
  // not store that number. The type is not looked at.
  static uint32_t Dword(TRegistry* R, const core::UString& Name) {
    uint32_t type = 0, value = 0, size = 4;
    if (!R->QueryValue(R->Key, Name, type, reinterpret_cast<uint8_t*>(&value), size)) return UINT32_MAX;
    return value;
  }
  static bool SetDword(TRegistry* R, const core::UString& Name, uint32_t Value) {
    return R->SetValue(R->Key, Name, REG_DWORD, reinterpret_cast<const uint8_t*>(&Value), 4);
  }

  TTempFolder Temp;
  std::string UserFile, MachineFile;
};

TEST_F(Registry, ValueSizeIsMinusOneForAMissingValueAndWithoutAnOpenKey) {
  core::TRef<TRegistry> r = CreateRegistry();
  EXPECT_EQ(RegGetValueSize(r.Get(), u"x"), -1);
  // A null object is taken as one without an open key.
  EXPECT_EQ(RegGetValueSize(nullptr, u"x"), -1);
  r = Open(u"Software\\Test");
  ASSERT_TRUE(r->Opened);
  EXPECT_EQ(RegGetValueSize(r.Get(), u"missing"), -1);
  ASSERT_TRUE(SetDword(r.Get(), u"n", 7));
  EXPECT_EQ(RegGetValueSize(r.Get(), u"n"), 4);
  RegClose(r.Get());
  // The value is still in the store; it is the closed key that makes the answer -1.
  EXPECT_EQ(RegGetValueSize(r.Get(), u"n"), -1);
}

TEST_F(Registry, ValuesReadBackAsSetWhateverTheirNamesAndBytes) {
  // These names hold characters with a meaning in an INI file, outer spaces, control characters
  // and letters beyond ASCII. Each is stored with its index as the value, so two names mixed up
  // show as a wrong number.
  const std::vector<core::UString> names = {u"",          u"plain",    u"with space ",  u" lead",   u"a=b",
                                            u"[x]",       u"100%",     u"\"quoted\"",  u"object",  u"end",
                                            u";comment",  u"back\\sl", u"tab\there",    u"line\nbreak",
                                            u"\u00c4rger", u"\u05e9\u05dc\u05d5\u05dd"};
  {
    core::TRef<TRegistry> r = Open(u"Software\\Names");
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(SetDword(r.Get(), names[i], uint32_t(i))) << i;
    // Zero bytes, a line break and an equals sign would cut or split the line if the data were
    // written raw.
    const uint8_t bytes[] = {0, 1, 0xFF, '\r', '\n', '=', 0};
    ASSERT_TRUE(r->SetValue(r->Key, u"bin", REG_BINARY, bytes, sizeof bytes));
    ASSERT_TRUE(RegWriteString(r.Get(), u"text", u"caf\u00e9 = [ok]\r\n"));
  }
  SetRegistryStoreFiles(RegistryU(UserFile), RegistryU(MachineFile));  // read from the file again
  core::TRef<TRegistry> r = Open(u"Software\\Names", false);
  ASSERT_TRUE(r->Opened);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(Dword(r.Get(), names[i]), i) << i;
  // u"plain" is at index 1, hence the 1.
  EXPECT_EQ(Dword(r.Get(), u"PLAIN"), 1u);  // names compare ignoring case
  uint8_t got[16] = {};
  // size goes in as the room in the buffer, 16, and comes back as the bytes stored, 7.
  uint32_t type = 0, size = sizeof got;
  ASSERT_TRUE(r->QueryValue(r->Key, u"bin", type, got, size));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(got[2], 0xFF);
  EXPECT_EQ(got[5], '=');
  EXPECT_EQ(RegReadString(r.Get(), u"text", u"-"), u"caf\u00e9 = [ok]\r\n");
  // A buffer too small: the size, and ERROR_MORE_DATA.
  size = 2;
  EXPECT_FALSE(r->QueryValue(r->Key, u"bin", type, got, size));
  EXPECT_EQ(r->LastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, 7u);
  // Every value enumerates once.
  std::vector<core::UString> seen;
  for (uint32_t i = 0;; ++i) {
    core::UString name;
    uint32_t length = 0, t = 0, dataSize = 0;
    // With a null data pointer the call gives only name, type and size.
    if (!r->EnumValue(r->Key, i, name, length, t, dataSize, nullptr)) {
      EXPECT_EQ(r->LastError(), ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(length, name.size());
    seen.push_back(name);
  }
  // The 16 names above and the values bin and text make 18.
  EXPECT_EQ(seen.size(), names.size() + 2);
}

TEST_F(Registry, NamesThatCouldLeaveTheStoreAreRefused) {
  core::TRef<TRegistry> r = CreateRegistry();
  // Refused are the parts "." and "..", a slash, an empty part between two backslashes, a NUL and
  // half of a surrogate pair. The name with the NUL needs its length, or it would end there and be
  // a good one.
  for (const core::UString& bad : {core::UString(u".."), core::UString(u"Software\\..\\..\\x"),
                                   core::UString(u"a\\.\\b"), core::UString(u"a/b"), core::UString(u"../x"),
                                   core::UString(u"a\\\\b"), core::UString(u"nul\0in", 6),
                                   core::UString(u"lone\xDC00"), core::UString(u"cut\xD800")}) {
    HKEY key = 0;
    EXPECT_FALSE(r->CreateKey(HKEY_CURRENT_USER, bad, KEY_ALL_ACCESS, key));
    EXPECT_EQ(r->LastError(), ERROR_INVALID_PARAMETER);
    // Opening gives the same error as creating, so a malformed path cannot be mistaken for a key
    // that is merely absent, which gives ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(r->OpenKey(HKEY_CURRENT_USER, bad, KEY_READ, key));
    EXPECT_EQ(r->LastError(), ERROR_INVALID_PARAMETER);
  }
  r = Open(u"Software\\Ok");
  // Value names are freer than key names: a backslash or an equals sign is allowed there, but not
  // a NUL or half of a surrogate pair.
  for (const core::UString& bad : {core::UString(u"a\0b", 3), core::UString(u"\xD800"), core::UString(u"x\xDC00y")}) {
    EXPECT_FALSE(SetDword(r.Get(), bad, 1));
    EXPECT_EQ(r->LastError(), ERROR_INVALID_PARAMETER);
  }
  // A pair is a character like any other.
  EXPECT_TRUE(SetDword(r.Get(), u"\U0001F600", 1));
  EXPECT_EQ(Dword(r.Get(), u"\U0001F600"), 1u);
  // Nothing was made beside the store.
  std::vector<std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(Temp.Path()))
    if (e.is_regular_file()) files.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared. The
  // lock file beside the store is expected.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"registry.ini", "registry.ini.lock"}));
}

TEST_F(Registry, LongSubKeyNamesEnumerate) {
  // Longer than a buffer of 256 characters would hold, so the helper has to return the name whole.
  const core::UString longName(300, u'k');
  core::TRef<TRegistry> r = Open(u"Software\\Long\\" + longName);
  ASSERT_TRUE(r->Opened);
  r = Open(u"Software\\Long\\short");
  ASSERT_TRUE(RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software\\Long", 0));
  core::UString name;
  ASSERT_TRUE(RegEnumKeyName(r.Get(), 0, name));
  // The long name comes first both by creation and by alphabet, so this does not tell which order
  // the store keeps.
  EXPECT_EQ(name, longName);
  ASSERT_TRUE(RegEnumKeyName(r.Get(), 1, name));
  EXPECT_EQ(name, u"short");
  EXPECT_FALSE(RegEnumKeyName(r.Get(), 2, name));
  EXPECT_EQ(r->LastError(), ERROR_NO_MORE_ITEMS);
  RegClose(r.Get());
  EXPECT_FALSE(RegEnumKeyName(r.Get(), 0, name));
}

TEST_F(Registry, DeleteKeyNeedsItsSubKeysGoneFirst) {
  // Creating the path makes its missing parents too: Software, then A, then B.
  core::TRef<TRegistry> r = Open(u"Software\\A\\B");
  ASSERT_TRUE(RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software", 2));
  EXPECT_FALSE(r->DeleteKey(r->Key, u"A"));
  EXPECT_EQ(r->LastError(), ERROR_ACCESS_DENIED);
  // The path is relative to the open key, so the grandchild can go first; A is then empty and can
  // be deleted as well.
  EXPECT_TRUE(r->DeleteKey(r->Key, u"A\\B"));
  EXPECT_TRUE(r->DeleteKey(r->Key, u"A"));
  EXPECT_FALSE(RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software\\A", 0));
  EXPECT_EQ(r->LastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, TheMachineKeyIsReadOnly) {
  // A section is a key path, and the empty quoted name is the key's default value. After the
  // equals sign come the type number, here 1 for REG_SZ, a colon and the data in hexadecimal.
  WriteAll(MachineFile, "[SOFTWARE\\Classes\\.txt]\n\"\"=1:74007800740000000000\n");
  core::TRef<TRegistry> r = CreateRegistry();
  // HKEY_CLASSES_ROOT answers from SOFTWARE\Classes of the machine's store, so .txt is found
  // without the longer path.
  ASSERT_TRUE(RegOpen(r.Get(), HKEY_CLASSES_ROOT, u".txt", 0));
  EXPECT_EQ(RegReadString(r.Get(), u"", u"-"), u"txt");
  EXPECT_FALSE(RegOpen(r.Get(), HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.txt", 1));
  EXPECT_EQ(r->LastError(), ERROR_ACCESS_DENIED);
  HKEY key = 0;
  // Creating changes the store, so it is refused even when only KEY_READ is asked.
  EXPECT_FALSE(r->CreateKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", KEY_READ, key));
  EXPECT_EQ(ReadAll(MachineFile), "[SOFTWARE\\Classes\\.txt]\n\"\"=1:74007800740000000000\n");
}

TEST_F(Registry, TheUserStoreLivesInTheConfigFolder) {
  // With the paths emptied, the place follows from XDG_CONFIG_HOME, which SetUp has set.
  SetRegistryStoreFiles(u"", u"");
  EXPECT_EQ(GetUserRegistryFile(), RegistryU(Temp.Native("config/xylomar/registry.ini")));
  core::TRef<TRegistry> r = Open(u"Software\\Here");
  // Creating the key has already written the file and made its folders; no separate save is
  // called.
  EXPECT_TRUE(std::filesystem::exists(Temp.Native("config/xylomar/registry.ini")));
}

TEST_F(Registry, ASymlinkedStoreKeepsItsLink) {
  const std::string target = Temp.Native("elsewhere.ini");
  WriteAll(target, "");
  std::filesystem::create_directories(Temp.Native("config/xylomar"));
  // A save that put a new file in place of this path would replace the link by a plain file. The
  // checks below want both the link kept and the change written to its target.
  std::filesystem::create_symlink(target, UserFile);
  core::TRef<TRegistry> r = Open(u"Software\\Linked");
  ASSERT_TRUE(SetDword(r.Get(), u"v", 5));
  EXPECT_TRUE(std::filesystem::is_symlink(UserFile));
  EXPECT_NE(ReadAll(target).find("Linked"), std::string::npos);
}

TEST_F(Registry, AHostileStoreGivesDefaults) {
  std::filesystem::create_directories(Temp.Native("config/xylomar"));
  // Among them another spelling of a name ("%61"), and a name whose last line does not decode.
  std::string junk = "[Software\\H]\n\"a\"=4:2A000000\n\"%61\"=3:07\n\"a2\"=4:01000000\n\"a2\"=4:ZZ\n\"b\"=4:2A0\n\"c\"=99999999999:00\n\"d\"=4:ZZ\n"
                     "e=4:01000000\n\"f%G1\"=4:01000000\n[Software\\H%]\n\"x\"=1:00\nobject o:t\n";
  // The length is given because the text begins with a NUL.
  junk += std::string("\0\xff\xfe[\x80]\n\"\"=:\n", 12);
  // Two hexadecimal digits make one byte, so this is kMaxRegValueData + 1 bytes, one more than a
  // value may have.
  junk += "\"big\"=3:" + std::string(size_t(kMaxRegValueData) * 2 + 2, 'A') + "\n";

  WriteAll(UserFile, junk);
  core::TRef<TRegistry> r = CreateRegistry();
  ASSERT_TRUE(RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software\\H", 2));
  // 2A000000 is 42 with the lowest byte first. The line "%61" would spell the same name with the
  // single byte 07, but it does not replace this value.
  EXPECT_EQ(Dword(r.Get(), u"a"), 42u);
  for (const char16_t* name : {u"b", u"c", u"d", u"e", u"f%G1", u"big", u""})
    EXPECT_EQ(RegGetValueSize(r.Get(), name), -1) << core::UTF16ToUTF8(name);
  // The last line of a name decides even when it does not decode, so the good line before it is
  // not brought back.
  EXPECT_EQ(RegGetValueSize(r.Get(), u"a2"), -1);
  // Every value listed is found by its name, with the size listed.
  int listed = 0;
  for (uint32_t i = 0;; ++i) {
    core::UString value;
    uint32_t length = 0, type = 0, size = 0;
    if (!r->EnumValue(r->Key, i, value, length, type, size, nullptr)) break;
    ++listed;
    EXPECT_EQ(RegGetValueSize(r.Get(), value), int64_t(size)) << core::UTF16ToUTF8(value);
  }
  // Only "a" is left: the damaged lines are not listed either, and listing and lookup agree.
  EXPECT_EQ(listed, 1);
  core::UString name;
  EXPECT_FALSE(RegEnumKeyName(r.Get(), 0, name));
  // Writing keeps what could be read.
  ASSERT_TRUE(SetDword(r.Get(), u"new", 1));
  EXPECT_EQ(Dword(r.Get(), u"a"), 42u);
  EXPECT_EQ(Dword(r.Get(), u"new"), 1u);
}

TEST_F(Registry, AnOversizedStoreReadsEmptyAndIsNotOverwritten) {
  std::filesystem::create_directories(Temp.Native("config/xylomar"));
  {
    std::string big = "[Software\\Big]\n\"a\"=4:2A000000\n";
    // The key at the top is well formed and the filling is one comment line, so it is the size
    // alone, ten bytes over 16 MiB, that keeps the store from being read.
    big.resize((16 << 20) + 10, ';');
    WriteAll(UserFile, big);
  }
  const auto size = std::filesystem::file_size(UserFile);
  core::TRef<TRegistry> r = CreateRegistry();
  EXPECT_FALSE(RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software\\Big", 2));
  HKEY key = 0;
  // The store was read as empty, so saving it with the new key would throw away everything in the
  // file. The write fails instead, and the size stays.
  EXPECT_FALSE(r->CreateKey(HKEY_CURRENT_USER, u"Software\\Other", KEY_ALL_ACCESS, key));
  EXPECT_EQ(r->LastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(std::filesystem::file_size(UserFile), size);
}

TEST_F(Registry, SaveKeyWritesTheSubtreeAsANewFileOnly) {
  core::TRef<TRegistry> r = Open(u"Software\\Tree\\Child\\Leaf");
  ASSERT_TRUE(SetDword(r.Get(), u"leaf", 3));
  // The parent is opened in a new object; the value in the leaf is already in the store and is
  // saved with the subtree.
  r = Open(u"Software\\Tree");
  ASSERT_TRUE(SetDword(r.Get(), u"top", 1));
  const std::string out = Temp.Native("tree.ini");
  ASSERT_TRUE(r->SaveKey(r->Key, RegistryU(out)));
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(RegistryU(out)));
  // Names in the saved file are relative to the saved key: its own values stand before the first
  // section, and the grandchild is the section Child\Leaf.
  EXPECT_EQ(doc->FindValue(u"\"top\"")->GetValue(), u"4:01000000");
  ASSERT_NE(doc->FindSection(u"Child\\Leaf"), nullptr);
  EXPECT_EQ(doc->FindSection(u"Child\\Leaf")->FindValue(u"\"leaf\"")->GetValue(), u"4:03000000");
  // Never over anything: a file, or a link (dangling or not).
  EXPECT_FALSE(r->SaveKey(r->Key, RegistryU(out)));
  EXPECT_EQ(r->LastError(), ERROR_ALREADY_EXISTS);
  const std::string link = Temp.Native("link.ini");
  // The link's target does not exist, so a save that followed the link would create victim.ini.
  std::filesystem::create_symlink(Temp.Native("victim.ini"), link);
  EXPECT_FALSE(r->SaveKey(r->Key, RegistryU(link)));
  EXPECT_FALSE(std::filesystem::exists(Temp.Native("victim.ini")));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// Children write through their own objects after the fork and end with _exit.
pid_t Spawn(const std::function<void()>& Body) {
  const pid_t pid = fork();
  if (pid == 0) {
    Body();
    // _exit runs no static destructors and flushes no inherited stdio buffers, so the child does
    // not finish the test program a second time.
    _exit(0);
  }
  return pid;
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  // The key is made before the fork, so the children only have to open it and their writes are the
  // sole contest.
  Open(u"Software\\Race");
  constexpr int kEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p)
    children.push_back(Spawn([&, p] {
      // Setting the paths again makes the child read the file itself instead of going on with what
      // the parent had read.
      SetRegistryStoreFiles(RegistryU(UserFile), RegistryU(MachineFile));
      core::TRef<TRegistry> r = CreateRegistry();
      // A child cannot report through gtest to the parent, so its exit status tells what failed: 2
      // for opening the key, 3 for a write.
      if (!RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software\\Race", 2)) _exit(2);
      for (int i = 0; i < kEach; ++i)
        if (!SetDword(r.Get(), RegistryU("p" + std::to_string(p) + "_" + std::to_string(i)), uint32_t(i))) _exit(3);
    }));
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  SetRegistryStoreFiles(RegistryU(UserFile), RegistryU(MachineFile));
  core::TRef<TRegistry> r = Open(u"Software\\Race", false);
  // The names p0_0 to p1_39 make 80 different values. A process that saved from an outdated copy
  // would wipe out some of the other's.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(Dword(r.Get(), RegistryU("p" + std::to_string(p) + "_" + std::to_string(i))), uint32_t(i)) << p << " " << i;
}

TEST_F(Registry, AKillMidSaveLeavesTheOldOrTheNewStoreWhole) {
  // Each save writes one large value whose bytes all equal its generation.
  constexpr uint32_t kSize = 64 * 1024;
  {
    core::TRef<TRegistry> r = Open(u"Software\\Kill");
    // Generation 0 is stored before any kill, so the value exists even if a child dies before its
    // first save.
    const std::vector<uint8_t> first(kSize, 0);
    ASSERT_TRUE(r->SetValue(r->Key, u"blob", REG_BINARY, first.data(), kSize));
  }
  for (int round = 0; round < 25; ++round) {
    const pid_t child = Spawn([&] {
      SetRegistryStoreFiles(RegistryU(UserFile), RegistryU(MachineFile));
      core::TRef<TRegistry> r = CreateRegistry();
      RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software\\Kill", 2);
      std::vector<uint8_t> data(kSize);
      // The loop has no end of its own; the parent's SIGKILL stops it. The byte wraps after 255,
      // which does no harm, as only equality within one blob is compared.
      for (uint32_t g = 1;; ++g) {
        std::fill(data.begin(), data.end(), uint8_t(g));
        r->SetValue(r->Key, u"blob", REG_BINARY, data.data(), kSize);
      }
    });
    // The delay grows by 7919 microseconds a round, from 50000 in round 0 to 240056 in round 24,
    // so the kills fall at different moments of a save.
    usleep(useconds_t(50000 + (round * 7919) % 200000));
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the file is read, or it could still be changing it.
    waitpid(child, &status, 0);
    SetRegistryStoreFiles(RegistryU(UserFile), RegistryU(MachineFile));
    core::TRef<TRegistry> r = Open(u"Software\\Kill", false);
    ASSERT_TRUE(r->Opened) << round;
    ASSERT_EQ(RegGetValueSize(r.Get(), u"blob"), kSize) << round;
    std::vector<uint8_t> data(kSize);
    uint32_t type = 0, got = kSize;
    ASSERT_TRUE(r->QueryValue(r->Key, u"blob", type, data.data(), got));
    // A store mixed from two saves would show bytes of two generations.
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [&](uint8_t B) { return B == data[0]; })) << round;
  }
}


TEST_F(Registry, KeyPathsTooDeepOrTooLongAreRefused) {
  auto levels = [](size_t N) {
    core::UString path;
    for (size_t i = 0; i < N; ++i) path += u"k\\";
    return path;
  };
  core::TRef<TRegistry> r = CreateRegistry();
  HKEY key = 0;
  ASSERT_TRUE(r->CreateKey(HKEY_CURRENT_USER, levels(kMaxRegKeyDepth), KEY_ALL_ACCESS, key));
  // One more below the deepest key, whether in one path or from the key.
  HKEY deeper = 0;
  // Depth counts from the top of the store and not from the handle, so a short path below a deep
  // key is refused too.
  EXPECT_FALSE(r->CreateKey(key, u"k", KEY_ALL_ACCESS, deeper));
  EXPECT_EQ(r->LastError(), ERROR_INVALID_PARAMETER);
  r->CloseKey(key);
  EXPECT_FALSE(r->CreateKey(HKEY_CURRENT_USER, levels(kMaxRegKeyDepth + 1), KEY_ALL_ACCESS, key));
  EXPECT_EQ(r->LastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(r->CreateKey(HKEY_CURRENT_USER, levels(20000), KEY_ALL_ACCESS, key));
  EXPECT_EQ(r->LastError(), ERROR_INVALID_PARAMETER);
  const core::UString name(kMaxRegName, u'n');
  // Each name alone is of the permitted length; it is the whole path, 3 * kMaxRegName + 2
  // characters, that is too long.
  EXPECT_FALSE(r->CreateKey(HKEY_CURRENT_USER, name + u"\\" + name + u"\\" + name, KEY_ALL_ACCESS, key));
  EXPECT_EQ(r->LastError(), ERROR_INVALID_PARAMETER);
  // The refused paths have left nothing behind in the file.
  EXPECT_LT(std::filesystem::file_size(UserFile), 1u << 20);
}

TEST_F(Registry, AStoreNeverGrowsPastWhatItsReaderTakes) {
  core::TRef<TRegistry> r = Open(u"Software\\Big");
  ASSERT_TRUE(SetDword(r.Get(), u"small", 3));
  // The largest size a single value may have, so a refusal below concerns the store's total. In
  // the file the data takes two digits a byte, twice this size.
  const std::vector<uint8_t> data(kMaxRegValueData, 0x11);
  int refused = 0;
  for (int i = 0; i < 10; ++i)
    if (!r->SetValue(r->Key, RegistryU("b" + std::to_string(i)), REG_BINARY, data.data(), kMaxRegValueData)) {
      EXPECT_EQ(r->LastError(), ERROR_NOT_ENOUGH_QUOTA);
      ++refused;
    }
  EXPECT_GT(refused, 0);
  EXPECT_LE(std::filesystem::file_size(UserFile), 16u << 20);
  // The store still reads, and takes small changes.
  SetRegistryStoreFiles(RegistryU(UserFile), RegistryU(MachineFile));
  r = Open(u"Software\\Big", false);
  ASSERT_TRUE(r->Opened);
  EXPECT_EQ(Dword(r.Get(), u"small"), 3u);
  EXPECT_EQ(RegGetValueSize(r.Get(), u"b0"), int64_t(kMaxRegValueData));
  // After the refusals the object has to go on working: replacing four bytes by four others does
  // not make the store larger.
  EXPECT_TRUE(SetDword(r.Get(), u"small", 4));
  EXPECT_EQ(Dword(r.Get(), u"small"), 4u);
}

TEST_F(Registry, AKeyOfManyValuesIsListedInOnePass) {
  std::filesystem::create_directories(Temp.Native("config/xylomar"));
  constexpr uint32_t kCount = 20000;
  std::string text = "[Software\\Many]\n";
  // The file is written in one piece, so the time measured below is that of listing alone.
  for (uint32_t i = 0; i < kCount; ++i) text += "\"v" + std::to_string(i) + "\"=4:01000000\n";
  text += "\"V7\"=4:02000000\n";  // the last line of a name decides, in its place
  WriteAll(UserFile, text);
  core::TRef<TRegistry> r = CreateRegistry();
  ASSERT_TRUE(RegOpen(r.Get(), HKEY_CURRENT_USER, u"Software\\Many", 0));
  const auto start = std::chrono::steady_clock::now();
  uint32_t listed = 0;
  core::UString name, last;
  // listed serves as index and as count, and the first failing call ends the loop.
  for (uint32_t length = 0, type = 0, size = 0; r->EnumValue(r->Key, listed, name, length, type, size, nullptr);)
    ++listed, last = name;
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(listed, kCount);
  // V7 and v7 are one name, so the count stays at 20000, and the value moves to the place of its
  // last line, the end of the list.
  EXPECT_EQ(last, u"V7");
  EXPECT_EQ(Dword(r.Get(), u"v7"), 2u);
  // Quadratic listing took over a minute here for the first index alone.
  EXPECT_LT(seconds, 20.0);
}

}  // namespace
}  // namespace gui
