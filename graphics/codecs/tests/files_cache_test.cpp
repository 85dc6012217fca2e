#include "graphics/codecs/files_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/exceptions.h"
#include "core/tests/german_locale.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/codecs/cache_dates.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"
#include "ini/ini_document.h"
#include "os/file_utils.h"

namespace codecs {
namespace {

namespace fs = std::filesystem;
using core::UString;
using core::test_support::ReadAll;
using core::test_support::RunCommand;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

UString Utf16Of(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string N(const UString& S) { return core::UTF16ToUTF8(S); }

// PNGs decoded by libpng, the reference decoder, into the registry. A
// stream of another kind is left where it was.
core::TRef<raster::TBitmapStore> LoadPng(core::TStream* Stream, const UString& Name, bool OwnsStream,
                                         const raster::TFixupChooser&) {
  std::vector<uint8_t> data(size_t(Stream->GetRemaining()));
  data.resize(size_t(Stream->ReadData(data.data(), int32_t(data.size()))));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return nullptr;
  image.format = PNG_FORMAT_BGRA;
  auto bitmap =
      raster::TDirectBitmap::TryCreate(int32_t(image.width), int32_t(image.height), raster::pfA8R8G8B8);
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!bitmap || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    std::copy_n(&pixels[size_t(y) * size_t(bitmap->RowBytes())], bitmap->RowBytes(), bitmap->Lines8(y));
  // Only a loader that succeeds takes the stream over.
  if (OwnsStream) Stream->Free();
  return core::New<raster::TWrapperBitmapStore>(Name, bitmap.Detach(), true, raster::TFixupChooser());
}

// Where the test writer notes each conversion (one line per name); kept
// across fork, so the children of a test note into the same file.
std::string g_ConversionLog;

// Stands in for the cached-graphics writer: "XGFX", the name, the size and
// the pixel bytes of each row.
core::TRef<core::TMemoryStream> WriteTestGfx(raster::TDirectBitmap* Bitmap, const UString& Name) {
  std::string bytes = "XGFX\n" + N(Name) + "\n" + std::to_string(Bitmap->Width()) + " " +
                      std::to_string(Bitmap->Height()) + "\n";
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    bytes.append(reinterpret_cast<const char*>(Bitmap->Lines8(y)), size_t(Bitmap->RowBytes()));
  if (!g_ConversionLog.empty()) {
    const int fd = ::open(g_ConversionLog.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const std::string line = N(Name) + "\n";
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  return core::test_support::MemoryOf(bytes);
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = Text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(Text.substr(start, end - start));
  return lines;
}

void SetMtime(const std::string& Path, time_t When) {
  struct timespec times[2] = {{When, 0}, {When, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

class FilesCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    raster::EnsureRasterUnits();
    raster::RegisterImageLoader(&LoadPng, {u".png"});
  }
  void SetUp() override {
    PreviousWriter_ = SetCacheGfxWriter(&WriteTestGfx);
    g_ConversionLog = Work_ / "conversions.log";
    fs::create_directory(Work_ / "src");
    CacheDir_ = Work_ / "cache";
  }
  void TearDown() override {
    SetCacheGfxWriter(PreviousWriter_);
    g_ConversionLog.clear();
  }

  // A PNG made by ImageMagick in the source folder.
  std::string MakePng(const std::string& Name, const std::string& Size = "3x2",
                      const std::string& Color = "#ff8000") {
    const std::string path = Work_ / ("src/" + Name);
    const std::string made = Work_ / ("made_" + Size + Color.substr(1) + ".png");
    if (!fs::exists(made)) {
      EXPECT_TRUE(RunQuietly("convert -size " + Size + " 'xc:" + Color + "' PNG32:'" + made + "'"));
    }
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(made, path, fs::copy_options::overwrite_existing);
    SetMtime(path, 1600000000);
    return path;
  }
  std::vector<std::string> Conversions() { return Lines(ReadAll(g_ConversionLog)); }
  core::TRef<TCacheConvertor> NewCache() {
    auto cache = core::New<TCacheConvertor>(Utf16Of(CacheDir_));
    cache->LockTimeoutMs = 60000;
    return cache;
  }
  // The entries of the index file on disk, unescaped.
  std::map<UString, UString> IndexOnDisk() {
    auto ini = core::New<ini::TIniFile>();
    std::map<UString, UString> entries;
    if (!ini->LoadFromFile(Utf16Of(CacheDir_ + "/XylCache.ini"))) return entries;
    if (ini::TIniSection* section = ini->FindSection(u"main"))
      for (ini::TIniItem* item : section->Items())
        if (!item->GetName().empty())
          entries[UnescapeCacheKey(item->GetName())] = UnescapeCacheKey(item->GetValue());
    return entries;
  }
  std::vector<std::string> CacheFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(CacheDir_))
      if (entry.path().extension() == ".krgfx") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void SetLastAccess(TFilesCache* Cache, const UString& Key, const UString& Text) {
    Cache->Index()->WriteString(u"main", EscapeCacheKey(Key + u"_LastAccess?"), EscapeCacheKey(Text));
  }

  // Converts Count pictures in one session, then gives every converted file
  // Size bytes (sparse: nothing is written).
  std::vector<UString> Fill(TFilesCache* Cache, int Count, int64_t Size) {
    std::vector<UString> paths;
    for (int i = 0; i < Count; ++i) paths.push_back(Cache->GetCachedFile(Utf16Of(MakePng(Source(i)))));
    Cache->Unlock();
    for (const UString& path : paths) fs::resize_file(N(path), uintmax_t(Size));
    return paths;
  }
  static std::string Source(int I) { return "f" + std::to_string(I) + ".png"; }
  UString SourceKey(int I) { return Utf16Of(Work_ / ("src/" + Source(I))); }
  // The converted files in the order the folder lists them.
  std::vector<std::string> Listed() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(CacheDir_))
      if (entry.path().extension() == ".krgfx") names.push_back(entry.path().string());
    return names;
  }

  TTempFolder Work_;
  std::string CacheDir_;

 private:
  TGfxWriter PreviousWriter_ = nullptr;
};

TEST_F(FilesCache, ConvertsOnceAndKeepsTheLevelPixels) {
  const std::string src = MakePng("photo.png", "4x3", "#10a0f0");
  auto cache = NewCache();
  const UString path = cache->GetCachedFile(Utf16Of(src));
  EXPECT_EQ(N(path), CacheDir_ + "/photo.png_xylconv_.krgfx");
  EXPECT_TRUE(cache->Locked());
  EXPECT_TRUE(fs::exists(CacheDir_ + "/LockedXylCache.plf"));
  // Level 0's bytes (B, G, R, A) as ImageMagick decodes the picture.
  auto reference = RunCommand("convert '" + src + "' -depth 8 bgra:-");
  ASSERT_TRUE(reference.Ok);
  const std::string converted = ReadAll(N(path));
  const std::string header = "XGFX\n" + src + "\n4 3\n";
  ASSERT_EQ(converted.substr(0, header.size()), header);
  EXPECT_EQ(converted.substr(header.size()), std::string(reference.Output.begin(), reference.Output.end()));
  EXPECT_EQ(cache->GetCachedFile(Utf16Of(src)), path);
  cache->Unlock();
  EXPECT_FALSE(fs::exists(CacheDir_ + "/LockedXylCache.plf"));

  auto again = NewCache();
  EXPECT_EQ(again->GetCachedFile(Utf16Of(src)), path);
  again->Unlock();
  EXPECT_EQ(Conversions().size(), 1u);
  auto index = IndexOnDisk();
  EXPECT_EQ(index[Utf16Of(src)], path);
  core::TSystemTime srcTime;
  ASSERT_TRUE(GetFileWriteTime(Utf16Of(src), srcTime));
  EXPECT_EQ(index[Utf16Of(src) + u"_Date?"], SystemTimeToText(srcTime));
  core::TSystemTime lastAccess;
  ASSERT_TRUE(TryTextToSystemTime(index[Utf16Of(src) + u"_LastAccess?"], lastAccess));
  EXPECT_EQ(EncodeDateNumber(lastAccess.Year, lastAccess.Month, lastAccess.Day), TodayDateNumber());
}

TEST_F(FilesCache, SameFileNameTakesTheNextCounter) {
  const std::string a = MakePng("a/photo.png");
  const std::string b = MakePng("b/photo.png");
  const std::string c = MakePng("c/photo.png");
  auto cache = NewCache();
  EXPECT_EQ(N(cache->GetCachedFile(Utf16Of(a))), CacheDir_ + "/photo.png_xylconv_.krgfx");
  EXPECT_EQ(N(cache->GetCachedFile(Utf16Of(b))), CacheDir_ + "/photo.png_xylconv_0.krgfx");
  EXPECT_EQ(N(cache->GetCachedFile(Utf16Of(c))), CacheDir_ + "/photo.png_xylconv_1.krgfx");
}

TEST_F(FilesCache, TouchedSourceIsConvertedAgainUnderTheFreedName) {
  const std::string src = MakePng("p.png", "2x2", "#00ff00");
  auto cache = NewCache();
  const UString first = cache->GetCachedFile(Utf16Of(src));
  cache->Unlock();
  MakePng("p.png", "5x1", "#0000ff");
  SetMtime(src, 1600000100);
  const UString second = cache->GetCachedFile(Utf16Of(src));
  EXPECT_EQ(second, first);
  EXPECT_NE(ReadAll(N(second)).find("\n5 1\n"), std::string::npos);
  EXPECT_EQ(Conversions().size(), 2u);
  EXPECT_EQ(CacheFiles().size(), 1u);
}

TEST_F(FilesCache, KeysWithBracketsAndSpacesAreEscapedInTheIndex) {
  const std::string src = MakePng("my [best] pics/a b.png");
  auto cache = NewCache();
  ASSERT_FALSE(cache->GetCachedFile(Utf16Of(src)).empty());
  cache->Unlock();
  const std::string text = ReadAll(CacheDir_ + "/XylCache.ini");
  EXPECT_NE(text.find("[main]"), std::string::npos);
  EXPECT_NE(text.find("my%20%5Bbest%5D%20pics/a%20b.png="), std::string::npos) << text;
  EXPECT_EQ(text.find("my [best]"), std::string::npos) << text;
  EXPECT_EQ(IndexOnDisk()[Utf16Of(src)], Utf16Of(CacheDir_ + "/a b.png_xylconv_.krgfx"));
}

TEST_F(FilesCache, LineBreakInASourceNameKeepsItsEntry) {
  const std::string src = MakePng("two\nlines [x]\r.png");
  const UString path = NewCache()->GetCachedFile(Utf16Of(src));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(IndexOnDisk()[Utf16Of(src)], path);
  EXPECT_EQ(NewCache()->GetCachedFile(Utf16Of(src)), path);
  EXPECT_EQ(ReadAll(g_ConversionLog), src + "\n");  // converted once
  EXPECT_EQ(CacheFiles().size(), 1u);
}

TEST_F(FilesCache, PictureChangedBehindALinkIsConvertedAgain) {
  const std::string real = MakePng("real.png", "2x2"), link = Work_ / "src/link.png";
  fs::create_symlink(real, link);
  const UString first = NewCache()->GetCachedFile(Utf16Of(link));
  ASSERT_FALSE(first.empty());
  MakePng("real.png", "5x1");
  SetMtime(real, 1600000100);  // the link itself is not touched
  const UString second = NewCache()->GetCachedFile(Utf16Of(link));
  EXPECT_EQ(second, first);
  EXPECT_NE(ReadAll(N(second)).find("\n5 1\n"), std::string::npos);
  EXPECT_EQ(Conversions().size(), 2u);
}

TEST_F(FilesCache, IndexSavedThroughALinkKeepsTheLink) {
  fs::create_directories(CacheDir_);
  const std::string kept = Work_ / "kept.ini";
  WriteAll(kept, "");
  fs::create_symlink(kept, CacheDir_ + "/XylCache.ini");
  const std::string src = MakePng("l.png");
  const UString path = NewCache()->GetCachedFile(Utf16Of(src));
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(fs::is_symlink(CacheDir_ + "/XylCache.ini"));
  EXPECT_NE(ReadAll(kept).find(src + "="), std::string::npos);
  EXPECT_EQ(NewCache()->GetCachedFile(Utf16Of(src)), path);
  EXPECT_EQ(Conversions().size(), 1u);
}

TEST_F(FilesCache, TimeTextsInTheIndexDoNotFollowTheNumericLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  core::testing_tools::TGermanNumbers comma(german);
  const std::string src = MakePng("de.png");
  SetMtime(src, 1700000000);
  const UString path = NewCache()->GetCachedFile(Utf16Of(src));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(IndexOnDisk()[Utf16Of(src) + u"_Date?"], u"2023,11,0,14,22,13,20,0");
  EXPECT_EQ(NewCache()->GetCachedFile(Utf16Of(src)), path);
  EXPECT_EQ(Conversions().size(), 1u);
}

TEST_F(FilesCache, NamesDifferingOnlyInCaseGetTheirOwnPictures) {
  // Two files here, one to an index whose names compare without case; the
  // same write time, so the dates cannot tell them apart.
  const std::string upper = MakePng("Pic.png", "2x2", "#ff0000"),
                    lower = MakePng("pic.png", "3x1", "#0000ff");
  for (int session = 0; session < 2; ++session) {
    auto cache = NewCache();
    for (const std::string& src : {upper, lower, upper}) {
      const UString path = cache->GetCachedFile(Utf16Of(src));
      ASSERT_FALSE(path.empty());
      EXPECT_EQ(ReadAll(N(path)).substr(0, src.size() + 6), "XGFX\n" + src + "\n") << session;
    }
  }
  auto index = IndexOnDisk();
  EXPECT_EQ(index.size(), 3u);
}

TEST_F(FilesCache, UnreadablePictureGivesNoFileAndNoEntry) {
  const std::string src = Work_ / "src/broken.png";
  WriteAll(src, "\x89PNG\r\n\x1a\n but nothing after");
  const std::string missing = Work_ / "src/missing.png";
  auto cache = NewCache();
  EXPECT_EQ(cache->GetCachedFile(Utf16Of(src)), u"");
  EXPECT_EQ(cache->GetCachedFile(Utf16Of(missing)), u"");
  cache->Unlock();
  EXPECT_TRUE(CacheFiles().empty());
  EXPECT_TRUE(IndexOnDisk().empty());
}

TEST_F(FilesCache, SourceThatStopsDecodingGivesNoStalePath) {
  const std::string src = MakePng("gone.png");
  auto cache = NewCache();
  const UString first = cache->GetCachedFile(Utf16Of(src));
  ASSERT_FALSE(first.empty());
  cache->Unlock();
  WriteAll(src, "no longer a picture");
  SetMtime(src, 1600000200);
  EXPECT_EQ(cache->GetCachedFile(Utf16Of(src)), u"");
  EXPECT_FALSE(fs::exists(N(first)));
  cache->Unlock();
  EXPECT_TRUE(IndexOnDisk().empty());
}

TEST_F(FilesCache, WithoutAWriterNothingIsConverted) {
  SetCacheGfxWriter(nullptr);
  const std::string src = MakePng("w.png");
  auto cache = NewCache();
  EXPECT_EQ(cache->GetCachedFile(Utf16Of(src)), u"");
}

TEST_F(FilesCache, LockingTwiceAndTheBaseConvertAssert) {
  auto cache = NewCache();
  cache->Lock();
  EXPECT_THROW(cache->Lock(), core::EAssertionFailed);
  cache->Unlock();
  cache->Unlock();  // nothing when unlocked
  auto base = core::New<TFilesCache>(Utf16Of(CacheDir_));
  base->LowerLimit = 1;
  base->UpperLimit = 2;
  base->TargetExt = u".x";
  base->NameInfix = u"_c_";
  try {
    base->GetCachedFile(Utf16Of(MakePng("b.png")));
    FAIL() << "no assertion";
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("Convert method in TFilesCache is not overrided."),
              std::string::npos);
  }
}

TEST_F(FilesCache, SecondHolderWaitsAndGivesUpAfterTheTimeout) {
  auto first = NewCache();
  first->Lock();
  auto second = NewCache();
  second->LockTimeoutMs = 1000;
  EXPECT_THROW(second->Lock(), os::EFileAccessError);
  EXPECT_FALSE(second->Locked());
  EXPECT_TRUE(fs::exists(CacheDir_ + "/LockedXylCache.plf"));
  first->Unlock();
  second->Lock();
  EXPECT_TRUE(second->Locked());
}

TEST_F(FilesCache, LockFileLeftByAnEndedProcessIsTakenOver) {
  fs::create_directories(CacheDir_);
  WriteAll(CacheDir_ + "/LockedXylCache.plf", "");
  auto cache = NewCache();
  cache->LockTimeoutMs = 0;
  cache->Lock();
  EXPECT_TRUE(cache->Locked());
}

TEST_F(FilesCache, LinkUnderTheLockNameGoesWithoutTouchingItsTarget) {
  fs::create_directories(CacheDir_);
  const std::string target = Work_ / "precious.txt";
  WriteAll(target, "precious");
  fs::create_symlink(target, CacheDir_ + "/LockedXylCache.plf");
  auto cache = NewCache();
  cache->LockTimeoutMs = 0;
  cache->Lock();
  EXPECT_TRUE(cache->Locked());
  EXPECT_FALSE(fs::is_symlink(CacheDir_ + "/LockedXylCache.plf"));
  cache->Unlock();
  EXPECT_EQ(ReadAll(target), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(CacheDir_ + "/LockedXylCache.plf")));
}

TEST_F(FilesCache, LockOfAProcessKilledWhileHoldingItIsTakenOver) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto cache = NewCache();
    cache->Lock();
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(fs::exists(CacheDir_ + "/LockedXylCache.plf"));
  auto cache = NewCache();
  cache->LockTimeoutMs = 0;  // no waiting: nobody holds it any more
  cache->Lock();
  EXPECT_TRUE(cache->Locked());
  for (int fd : ready) ::close(fd);
}

TEST_F(FilesCache, AnotherProcessHoldingTheLockExcludesUs) {
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = 0;
    auto cache = NewCache();
    cache->Lock();
    (void)!::write(ready[1], "r", 1);
    (void)!::read(release[0], &c, 1);
    cache->Unlock();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto cache = NewCache();
  cache->LockTimeoutMs = 1000;
  EXPECT_THROW(cache->Lock(), os::EFileAccessError);
  ASSERT_EQ(::write(release[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  cache->LockTimeoutMs = 60000;
  cache->Lock();
  EXPECT_TRUE(cache->Locked());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(FilesCache, TwoProcessesConvertingOneFolderConvertEachPictureOnce) {
  std::vector<std::string> sources;
  for (int i = 0; i < 8; ++i) sources.push_back(MakePng("pic" + std::to_string(i) + ".png"));
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < 2; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char c = 0;
      ::close(start[1]);
      (void)!::read(start[0], &c, 1);  // both start together when the pipe closes
      int failures = 0;
      try {
        auto cache = NewCache();
        // Each in its own order, so both want the same pictures at once.
        for (int i = 0; i < 8; ++i)
          if (cache->GetCachedFile(Utf16Of(sources[size_t(k ? 7 - i : i)])).empty()) ++failures;
        cache->Unlock();
      } catch (...) {
        failures = 100;
      }
      ::_exit(failures);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<std::string> converted = Conversions();
  std::sort(converted.begin(), converted.end());
  EXPECT_EQ(converted, sources);
  EXPECT_EQ(CacheFiles().size(), 8u);
  auto index = IndexOnDisk();
  for (const std::string& src : sources) {
    EXPECT_TRUE(fs::exists(N(index[Utf16Of(src)]))) << src;
    EXPECT_FALSE(index[Utf16Of(src) + u"_Date?"].empty()) << src;
    EXPECT_FALSE(index[Utf16Of(src) + u"_LastAccess?"].empty()) << src;
  }
  EXPECT_EQ(index.size(), 24u);
  EXPECT_FALSE(fs::exists(CacheDir_ + "/LockedXylCache.plf"));
}

constexpr char16_t kLongAgo[] = u"2000,1,0,1,0,0,0,0";

TEST_F(FilesCache, TenMillionBytesAreNeverPurged) {
  auto cache = NewCache();
  auto paths = Fill(cache.Get(), 10, 1000000);
  cache->Lock();
  for (int i = 0; i < 10; ++i) SetLastAccess(cache.Get(), SourceKey(i), kLongAgo);
  cache->Unlock();
  for (const UString& path : paths) EXPECT_TRUE(fs::exists(N(path)));
}

TEST_F(FilesCache, FiftyMillionBytesLoseOnlyOldUnusedFiles) {
  auto cache = NewCache();
  auto paths = Fill(cache.Get(), 5, 10000000);
  cache->Lock();
  EXPECT_EQ(cache->GetCachedFile(SourceKey(1)), paths[1]);  // handed out since the lock
  for (int i : {0, 1, 2}) SetLastAccess(cache.Get(), SourceKey(i), kLongAgo);
  cache->Unlock();
  EXPECT_FALSE(fs::exists(N(paths[0])));
  EXPECT_TRUE(fs::exists(N(paths[1])));
  EXPECT_FALSE(fs::exists(N(paths[2])));
  EXPECT_TRUE(fs::exists(N(paths[3])));
  EXPECT_TRUE(fs::exists(N(paths[4])));
  auto index = IndexOnDisk();
  EXPECT_EQ(index.size(), 9u);
  EXPECT_EQ(index.count(SourceKey(0)), 0u);
  EXPECT_EQ(index.count(SourceKey(0) + u"_Date?"), 0u);
  EXPECT_EQ(index.count(SourceKey(2) + u"_LastAccess?"), 0u);
  EXPECT_EQ(index[SourceKey(1)], paths[1]);
  EXPECT_EQ(Conversions().size(), 5u);
}

TEST_F(FilesCache, TwoHundredFiftyMillionBytesLoseTheEndOfTheListing) {
  auto cache = NewCache();
  Fill(cache.Get(), 25, 10000000);
  const std::vector<std::string> listed = Listed();
  ASSERT_EQ(listed.size(), 25u);
  cache->Lock();
  // The last listed file is handed out: the walk passes over it.
  const std::string kept = listed.back();
  const std::string name = fs::path(kept).filename().string();
  const std::string source = Work_ / ("src/" + name.substr(0, name.find("_xylconv_")));
  EXPECT_EQ(N(cache->GetCachedFile(Utf16Of(source))), kept);
  cache->Unlock();
  for (size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(fs::exists(listed[i]), i < 18 || i == 24) << i << " " << listed[i];
  uintmax_t total = 0;
  for (const auto& path : Listed()) total += fs::file_size(path);
  EXPECT_EQ(total, 190000000u);
  EXPECT_EQ(IndexOnDisk().size(), 19u * 3);
}

TEST_F(FilesCache, TamperedIndexDeletesNothingOutsideTheCache) {
  auto cache = NewCache();
  auto paths = Fill(cache.Get(), 2, 100000000);
  const std::string victim = Work_ / "victim.txt", inside = CacheDir_ + "/keep.txt",
                    lookalike = Work_ / "outside_xylconv_.krgfx", target = Work_ / "linked.txt";
  for (const std::string& path : {victim, inside, lookalike, target}) WriteAll(path, "precious");
  fs::create_symlink(target, CacheDir_ + "/link_xylconv_.krgfx");
  const std::vector<std::string> named = {victim,
                                          inside,
                                          lookalike,
                                          CacheDir_ + "/../outside_xylconv_.krgfx",
                                          CacheDir_ + "//../outside_xylconv_.krgfx",
                                          CacheDir_ + "/link_xylconv_.krgfx",
                                          CacheDir_ + "/sub/../../outside_xylconv_.krgfx"};
  cache->Lock();
  for (size_t i = 0; i < named.size(); ++i) {
    const UString key = Utf16Of("/evil/" + std::to_string(i) + ".png");
    cache->Index()->WriteString(u"main", EscapeCacheKey(key), EscapeCacheKey(Utf16Of(named[i])));
    SetLastAccess(cache.Get(), key, kLongAgo);
  }
  // A real source whose entry was turned to a user file: converted anew
  // (the old converted file, no longer its entry's, keeps its name), the
  // user file left alone.
  cache->Index()->WriteString(u"main", EscapeCacheKey(SourceKey(0)), EscapeCacheKey(Utf16Of(victim)));
  const UString fresh = cache->GetCachedFile(SourceKey(0));
  EXPECT_EQ(N(fresh), CacheDir_ + "/f0.png_xylconv_0.krgfx");
  cache->Unlock();
  for (const std::string& path : {victim, inside, lookalike, target})
    EXPECT_EQ(ReadAll(path), "precious") << path;
  EXPECT_TRUE(fs::is_symlink(CacheDir_ + "/link_xylconv_.krgfx"));
  // The size purge took converted files (never the one handed out) until
  // the folder was within the limit.
  EXPECT_TRUE(fs::exists(N(fresh)));
  EXPECT_NE(fs::exists(N(paths[0])), fs::exists(N(paths[1])));
  // A tampered entry is never handed out either.
  auto other = NewCache();
  other->Lock();
  EXPECT_EQ(other->GetCachedFile(u"/evil/0.png"), u"");
  EXPECT_TRUE(fs::exists(victim));
}

TEST_F(FilesCache, IndexChangedByAnotherCacheIsReloaded) {
  const std::string a = MakePng("a.png"), b = MakePng("b.png");
  auto first = NewCache();
  first->GetCachedFile(Utf16Of(a));
  first->Unlock();
  auto second = NewCache();
  second->GetCachedFile(Utf16Of(b));
  second->Unlock();
  EXPECT_FALSE(first->GetCachedFile(Utf16Of(b)).empty());
  first->Unlock();
  EXPECT_EQ(Conversions().size(), 2u);
  EXPECT_EQ(IndexOnDisk().size(), 6u);
}

TEST_F(FilesCache, ReleasingTheCacheUnlocksIt) {
  const std::string a = MakePng("a.png");
  {
    auto cache = NewCache();
    cache->GetCachedFile(Utf16Of(a));
  }
  EXPECT_FALSE(fs::exists(CacheDir_ + "/LockedXylCache.plf"));
  EXPECT_EQ(IndexOnDisk().size(), 3u);
}

TEST(NeedsConversion, ByExtensionAndExistence) {
  TTempFolder folder;
  for (const char* name : {"a.png", "b.PNG", "c.bmp", "d.gif", "e.jpg"}) WriteAll(folder / name, "x");
  struct {
    std::string Name;
    bool IncludeBmp, Needs;
  } cases[] = {
      {"a.png", false, true},
      {"b.PNG", false, true},
      {"c.bmp", false, false},
      {"c.bmp", true, true},
      {"d.gif", true, false},
      {"e.jpg", true, false},
      {"missing.png", false, false},
      {"d.gif|framesatlas", false, true},
      {"d.gif|FramesAtlas", false, true},
      {"a.png|framesatlas", false, false},
      {"x.gif|framesatlas", false, false},
      {"d.gif|other", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NeedsConversion(Utf16Of(folder / c.Name), c.IncludeBmp), c.Needs)
        << c.Name << " " << c.IncludeBmp;
}

UString ExpandTestMacro(const UString& Name) {
  const UString macro = u"%LIB%";
  return Name.compare(0, macro.size(), macro) == 0
             ? Utf16Of(fs::temp_directory_path().string()) + Name.substr(macro.size())
             : Name;
}

TEST(NeedsConversion, ExpandsLibraryMacros) {
  TTempFolder folder;
  WriteAll(folder / "m.png", "x");
  const std::string relative = folder.Path().substr(fs::temp_directory_path().string().size());
  const UString name = Utf16Of("%LIB%" + relative + "/m.png");
  EXPECT_FALSE(NeedsConversion(name, false));
  TLibraryMacroExpander previous = SetLibraryMacroExpander(&ExpandTestMacro);
  EXPECT_TRUE(NeedsConversion(name, false));
  EXPECT_EQ(ExpandLibraryMacros(name), Utf16Of(folder / "m.png"));
  SetLibraryMacroExpander(previous);
}

}  // namespace
}  // namespace codecs
