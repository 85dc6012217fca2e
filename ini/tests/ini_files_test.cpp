// Loading from streams and files (encodings, limits, failures) and saving
// through a temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/log.h"
#include "core/stream.h"
#include "ini/ini_scanner.h"
#include "ini/tests/ini_test_support.h"

namespace ini {
namespace {

using testing_support::Load;
using testing_support::Saved;
using testing_support::TTempDir;

core::UString U(const std::string& Ascii) { return core::AsciiToUString(Ascii); }

// Binary mode keeps CR LF pairs as they are, so callers can compare exact bytes. A file that
// cannot be opened yields an empty string, not an error.
std::string IniFilesReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unnamed stream is destroyed at the end of its statement, so the bytes are flushed and the
// file closed before a test opens it again.
void IniFilesWriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

core::TRef<core::TMemoryStream> StreamOf(const std::string& Bytes) {
  auto s = core::New<core::TMemoryStream>();
  s->WriteData(Bytes.data(), int32_t(Bytes.size()));
  // Writing comes first, then the rewind, so the stream is handed over standing at its first byte.
  s->SetPosition(0);
  return s;
}

struct TEncodingCase {
  const char* Name;
  // A std::string, because the UTF-16 text holds zero bytes ('k' is 6B 00) that would end a C
  // string early.
  std::string Bytes;
};

TEST(IniFiles, EveryEncodingLoadsToTheSameTree) {
  // The inputs use LF, CR LF or CR, and one lacks the final break; saving has to bring all of them
  // to CR LF with a closing break.
  const std::string expected = "[M\xC3\xA4in]\r\nk=\xE2\x82\xAC 5\r\n";
  std::string utf16 = "\xFF\xFE";
  // Low byte first, matching the FF FE mark: the euro sign U+20AC becomes AC 20.
  for (char16_t c : std::u16string(u"[Mäin]\nk=€ 5\n")) {
    utf16 += char(c & 0xFF);
    utf16 += char(c >> 8);
  }
  const TEncodingCase cases[] = {
      {"UTF-8 with mark", "\xEF\xBB\xBF[M\xC3\xA4in]\nk=\xE2\x82\xAC 5\n"},
      {"UTF-8 without mark", "[M\xC3\xA4in]\r\nk=\xE2\x82\xAC 5"},
      {"UTF-16 LE", utf16},
      {"Windows-1252", "[M\xE4in]\rk=\x80 5\r"},
  };
  for (const TEncodingCase& c : cases) {
    auto doc = core::New<TIniFile>();
    EXPECT_TRUE(doc->LoadFromStream(StreamOf(c.Bytes).Get())) << c.Name;
    EXPECT_EQ(Saved(doc.Get()), expected) << c.Name;
  }
}

// A stream that claims a size and fails every read.
class THugeStream : public core::TStream {
 public:
  explicit THugeStream(int64_t Size) : Size_(Size) {}
  // Lets a test tell a refusal based on the claimed size from one that came after trying to read.
  int64_t Reads = 0;
  int64_t GetPosition() override { return 0; }
  void SetPosition(int64_t) override {}
  int64_t GetSize() override { return Size_; }
  void SetSize(int64_t) override {}
  int32_t Read(core::TByteSpan, int32_t, int32_t) override {
    ++Reads;
    return 0;
  }
  int32_t Write(core::TConstByteSpan, int32_t, int32_t) override { return 0; }

 private:
  int64_t Size_;
};

TEST(IniFiles, OversizedAndBrokenStreamsAreRefused) {
  auto doc = Load("k=1\r\n");
  // 128 * 1,048,576 = 134,217,728 bytes, which are claimed but never allocated. The zero read
  // count below proves that the size alone led to the refusal.
  auto huge = core::New<THugeStream>(int64_t(128) << 20);
  EXPECT_FALSE(doc->LoadFromStream(huge.Get()));
  EXPECT_EQ(huge->Reads, 0);
  // A refused load also discards the earlier k=1; callers cannot count on keeping the old content.
  EXPECT_EQ(doc->Count(), 0);
  // Promises 100 bytes but delivers none, which must count as a failure and not as an empty text.
  auto broken = core::New<THugeStream>(100);
  EXPECT_FALSE(doc->LoadFromStream(broken.Get()));
  EXPECT_FALSE(doc->LoadFromStream(nullptr));
  EXPECT_FALSE(doc->SaveToStream(nullptr, true));
}

TEST(IniFiles, MissingFileLoadsAsAnEmptyDocument) {
  TTempDir dir;
  auto doc = Load("k=1\r\n");
  EXPECT_FALSE(doc->LoadFromFile(U(dir.File("missing.ini"))));
  EXPECT_EQ(doc->Count(), 0);
}

TEST(IniFiles, SaveWritesMarkAndCrLfThroughATemporaryFile) {
  TTempDir dir;
  const std::string path = dir.File("project.ini");
  IniFilesWriteAll(path, std::string(100000, 'x'));  // longer than the new text
  auto doc = Load("[Main]\nName=n\n");
  ASSERT_TRUE(doc->SaveToFile(U(path)));
  EXPECT_EQ(IniFilesReadAll(path), "\xEF\xBB\xBF[Main]\r\nName=n\r\n");
  EXPECT_EQ(dir.EntryCount(), 1);  // no temporary file left behind
  // Loading takes the mark off again, so it does not turn up as part of the first line.
  auto back = core::New<TIniFile>();
  ASSERT_TRUE(back->LoadFromFile(U(path)));
  EXPECT_EQ(Saved(back.Get()), "[Main]\r\nName=n\r\n");
}

TEST(IniFiles, ACanonicalFileSavesByteIdentical) {
  TTempDir dir;
  const std::string text =
      "\xEF\xBB\xBF; c\r\n[Main]\r\nk=v = w\r\nnotes=a\\nb\\\\c\r\nobject P:Image\r\n  object F\r\n"
      "    w=3\r\n  end\r\nend\r\nend\r\n\r\n[S\xC3\xA4]\r\nx=\r\n";
  IniFilesWriteAll(dir.File("a.ini"), text);
  auto doc = core::New<TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(U(dir.File("a.ini"))));
  ASSERT_TRUE(doc->SaveToFile(U(dir.File("b.ini"))));
  EXPECT_EQ(IniFilesReadAll(dir.File("b.ini")), text);
}

TEST(IniFiles, AFailedSaveLeavesTheOldFileAndSaysSo) {
  TTempDir dir;
  auto doc = Load("[Main]\nName=new\n");
  // The target is a folder: the rename cannot replace it.
  const std::string folder = dir.File("folder.ini");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_FALSE(doc->SaveToFile(U(folder)));
  // The one entry is the folder itself, so the temporary file was removed after the failed rename.
  EXPECT_EQ(dir.EntryCount(), 1);
  // Saving does not create missing parent folders.
  EXPECT_FALSE(doc->SaveToFile(U(dir.File("no/such/folder/x.ini"))));
  // An immutable old file (root can set the flag where the file system has it).
  const std::string old = dir.File("old.ini");
  IniFilesWriteAll(old, "[Main]\r\nName=old\r\n");
  // A non-zero exit status, for example without root rights, skips only the checks below; those
  // above have already run.
  if (std::system(("chattr +i '" + old + "' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no immutable flag";
  EXPECT_FALSE(doc->SaveToFile(U(old)));
  EXPECT_EQ(IniFilesReadAll(old), "[Main]\r\nName=old\r\n");
  // Just folder.ini and old.ini: neither failed save since the last count added an entry.
  EXPECT_EQ(dir.EntryCount(), 2);
}

TEST(IniFiles, ReadingNeverChangesTheDocumentOrTheFile) {
  TTempDir dir;
  const std::string path = dir.File("settings.ini");
  const std::string text = "\xEF\xBB\xBF[Main]\r\nk=1\r\n";
  IniFilesWriteAll(path, text);
  struct stat before {};
  stat(path.c_str(), &before);
  auto doc = core::New<TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(U(path)));
  EXPECT_EQ(doc->ReadInteger(u"Main", u"k", 0), 1);
  // Lookups that miss return the default or null and must not create the section, object or key;
  // the Saved comparison below would show any addition.
  EXPECT_EQ(doc->ReadInteger(u"Other", u"k", 0), 0);
  EXPECT_EQ(doc->FindValueByPath(u"Main:Obj:k"), nullptr);
  EXPECT_EQ(doc->ReadString(u"Main", u"missing", u"d"), u"d");
  // Saved returns text without the mark, so its three bytes are cut from the expected text.
  EXPECT_EQ(Saved(doc.Get()), text.substr(3));
  struct stat after {};
  stat(path.c_str(), &after);
  EXPECT_EQ(IniFilesReadAll(path), text);
  // The modification time would reveal a rewrite with identical bytes, which the content
  // comparison cannot see.
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

struct TFastCase {
  const char* Text;
  const char16_t* Section;
  const char16_t* Key;
  // "-" means the key was not found, while an empty string means it was found without a value.
  const char16_t* Expected;  // the default is u"-"
};

TEST(IniFiles, SingleKeyReaderFindsOneValue) {
  // Names match without regard to case, and only the first equals sign splits, so "k = a = b"
  // gives "a = b". A k before any section or in another one does not count, nor does the longer
  // name "key". "[ Main ]" is not found here, although IniParserNext trims that header to "Main".
  const TFastCase cases[] = {
      {"\xEF\xBB\xBF[Main]\r\nMinorVersion = 12  \r\n", u"main", u"MINORVERSION", u"12"},
      {"[A]\r\nk=1\r\n[Main]\r\n\r\n  \tk = a = b\r\n", u"Main", u"k", u"a = b"},
      {"[Main]\r\nother=1\r\n[Next]\r\nk=2\r\n", u"Main", u"k", u"-"},
      {"k=1\r\n", u"Main", u"k", u"-"},
      {"", u"Main", u"k", u"-"},
      {"[Main]\r\nk\r\n", u"Main", u"k", u""},
      {"[Main]\r\nk=", u"Main", u"k", u""},
      {"[ Main ]\r\nk=1\r\n", u"Main", u"k", u"-"},
      {"[Main]\nkey=1\nk=2", u"Main", u"k", u"2"},
      {"[M\xC3\xA4in]\nk=\xC3\xA4", u"Mäin", u"k", u"ä"},
  };
  for (const TFastCase& c : cases) {
    auto stream = StreamOf(c.Text);
    EXPECT_EQ(ReadIniValueFast(stream.Get(), c.Section, c.Key, u"-"), c.Expected) << c.Text;
  }
  EXPECT_EQ(ReadIniValueFast(nullptr, u"a", u"b", u"-"), u"-");
}

}  // namespace
}  // namespace ini
