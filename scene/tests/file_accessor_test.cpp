/*
 * Checks how scene files are found and opened, from the disk source up to the accessor that wraps
 * it. The fixture gives each test a temporary folder, a fresh source and a %lib% macro pointing
 * into that folder; tests write small files there, open them by various names and compare the
 * bytes that come back. Further tests cover callbacks, cloning, image providers and the shared
 * default accessor. Macros and the shared accessor are global state, so whatever a test changes
 * there is put back.
 */
#include "scene/file_accessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/stream_utils.h"
#include "core/tests/test_support.h"
#include "graphics/raster/sys_image.h"
#include "os/file_stream.h"
#include "scene/image_cache.h"
#include "scene/library_macros.h"
#include "scene/tests/file_access_support.h"

namespace scene {
namespace {

using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using test_support::U;

// Collects the whole stream in reads of at most Step bytes, until a read gives zero or less. A
// small Step forces several reads: "fallback" with Step 7 arrives as 7 bytes and then 1.
std::string ReadStream(core::TStream* Stream, int32_t Step) {
  std::string bytes;
  std::vector<uint8_t> buffer(static_cast<size_t>(Step));
  for (;;) {
    const int32_t got = Stream->ReadData(buffer.data(), Step);
    if (got <= 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), size_t(got));
  }
  return bytes;
}

class FileSources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro list is global, so it must be saved before SetLibraryMacros replaces it; TearDown
    // restores it for tests outside this fixture.
    GetLibraryMacros(Saved_);
    TLibraryMacroList list;
    AddLibraryMacro(list, u"%lib%", U(Temp_ / "lib"), false);
    SetLibraryMacros(list);
  }
  void TearDown() override { SetLibraryMacros(Saved_); }
  void Make(const std::string& Name, const std::string& Bytes) {
    std::filesystem::create_directories(std::filesystem::path(Temp_ / Name).parent_path());
    WriteAll(Temp_ / Name, Bytes);
  }

  TTempFolder Temp_;
  // GoogleTest builds a new fixture object for each test, so hooks and providers set on this
  // source don't carry over to the next one.
  core::TRef<TRealFileSource> Source_ = core::New<TRealFileSource>();

 private:
  TLibraryMacroList Saved_;
};

TEST_F(FileSources, RealSourceOpensFilesMacrosBackslashesAndContainers) {
  Make("lib/sub/a.bin", "abc");
  Make("pack.zip", "zipped");
  struct TCase {
    UString Name;
    const char* Expected;  // nullptr: no stream
  };
  // The name is cut at the bar: "pack.zip|member/3" opens pack.zip itself, while "|x" leaves no
  // file name and gives no stream. Macro names match in either case, and an unknown macro yields
  // null rather than an exception.
  const TCase cases[] = {
      {U(Temp_ / "lib/sub/a.bin"), "abc"},
      {u"%LIB%/sub/a.bin", "abc"},
      {u"%lib%\\sub\\a.bin", "abc"},                     // stored Windows separators
      {U(Temp_ / "pack.zip") + u"|member/3", "zipped"},  // the container itself
      {U(Temp_ / "pack.zip") + u"|", "zipped"},
      {U(Temp_ / "missing.bin"), nullptr},
      {U(Temp_ / "lib"), nullptr},  // a folder is no file
      {u"|x", nullptr},
      {u"", nullptr},
      {u"%nomacro%/a.bin", nullptr},
  };
  for (const TCase& c : cases) {
    core::TRef<core::TStream> stream = Source_->OpenFile(c.Name);
    const std::string name(c.Name.begin(), c.Name.end());
    if (!c.Expected) {
      EXPECT_FALSE(stream) << name;
      continue;
    }
    // Stops the test here on null, because the next line reads through the pointer.
    ASSERT_TRUE(stream) << name;
    EXPECT_EQ(ReadStream(stream.Get(), 100), c.Expected) << name;
  }
}

TEST_F(FileSources, BufferedStreamEqualsTheFileWithOneHookCallPerBlock) {
  const int64_t size = 10 * 1000 * 1000 + 123;
  std::string bytes(size_t(size), '\0');
  // The fixed seed produces the same bytes on every run, so a mismatch can be reproduced.
  std::mt19937 random(52);
  for (char& c : bytes) c = char(random());
  Make("big.bin", bytes);
  int32_t calls = 0;
  Source_->WorkHook = [&calls](const void*) {
    ++calls;
    return false;  // reading goes on whatever the hook answers
  };
  core::TRef<core::TStream> stream = Source_->OpenBufferedStream(U(Temp_ / "big.bin"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetSize(), size);
  EXPECT_TRUE(dynamic_cast<core::TPartialStream*>(stream.Get()));
  {
    // Read in one go into a copy, compared by a tool of its own.
    std::vector<uint8_t> all(static_cast<size_t>(size));
    ASSERT_EQ(stream->ReadData(all.data(), int32_t(size)), size);
    // The temporary ofstream closes at the end of this statement, so the copy is completely on
    // disk before cmp reads it.
    std::ofstream(Temp_ / "copy.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data()), size);
  }
  EXPECT_TRUE(RunQuietly("cmp '" + (Temp_ / "big.bin") + "' '" + (Temp_ / "copy.bin") + "'"));
  EXPECT_EQ(calls, int32_t((size + 32767) / 32768));
  // Pins the rounded-up division above to a plain number: 305 full blocks of 32768 cover 9,994,240
  // bytes, and the remaining 5,883 need one more call.
  EXPECT_EQ(calls, 306);
  EXPECT_FALSE(Source_->OpenBufferedStream(U(Temp_ / "nothing.bin")));
}

TEST_F(FileSources, AccessorFallsBackAndIntercepts) {
  Make("a.bin", "disk");
  core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(Source_.Get());
  EXPECT_EQ(ReadStream(accessor->OpenStream(U(Temp_ / "a.bin")).Get(), 7), "disk");
  EXPECT_FALSE(accessor->OpenStream(U(Temp_ / "b.bin")));
  // Records each name the fallback is asked for, so the test can prove it ran once, for b.bin, and
  // not for the file that exists.
  std::vector<UString> asked;
  accessor->FallbackLoader = [&asked](const UString& Name) -> core::TRef<core::TStream> {
    asked.push_back(Name);
    return core::New<core::TStringStream>(std::string("fallback"));
  };
  EXPECT_EQ(ReadStream(accessor->OpenStream(U(Temp_ / "b.bin")).Get(), 7), "fallback");
  EXPECT_EQ(ReadStream(accessor->OpenStream(U(Temp_ / "a.bin")).Get(), 7),
            "disk");  // not asked for a found file
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], U(Temp_ / "b.bin"));
  // The stream comes in by reference, so assigning to it replaces what OpenStream returns, here
  // for a file that was found on disk.
  accessor->Intercept = [](const UString&, core::TRef<core::TStream>& Stream) {
    Stream = core::New<core::TStringStream>(std::string("intercepted"));
  };
  EXPECT_EQ(ReadStream(accessor->OpenStream(U(Temp_ / "a.bin")).Get(), 7), "intercepted");
  // Intercept sees only opened streams; the fallback still answers the rest.
  EXPECT_EQ(ReadStream(accessor->OpenStream(U(Temp_ / "b.bin")).Get(), 7), "fallback");
}

TEST_F(FileSources, FindFileTriesTheNameTheMacrosAndTheProjectFolder) {
  Make("lib/pic.jpg", "x");
  Make("project/moved.jpg", "y");
  core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(Source_.Get());
  accessor->ProjectFolder = U(Temp_ / "project");
  struct TCase {
    UString Name;
    bool Found;
    UString Result;
  };
  // Result is what the name must hold afterwards: the path that was found, or the unchanged input
  // on failure. For a moved file only the last part counts, even after backslashes, so
  // "C:\\Users\\someone\\Pictures\\moved.jpg" becomes project/moved.jpg.
  const TCase cases[] = {
      {U(Temp_ / "lib/pic.jpg"), true, U(Temp_ / "lib/pic.jpg")},
      {u"%LIB%/pic.jpg", true, U(Temp_ / "lib") + u"/pic.jpg"},
      {u"C:\\Users\\someone\\Pictures\\moved.jpg", true, U(Temp_ / "project/moved.jpg")},
      {U(Temp_ / "elsewhere/moved.jpg"), true, U(Temp_ / "project/moved.jpg")},
      {U(Temp_ / "elsewhere/gone.jpg"), false, U(Temp_ / "elsewhere/gone.jpg")},
      {u"", false, u""},
  };
  for (const TCase& c : cases) {
    // FindFile rewrites its argument, so it works on a copy and the table entry stays available
    // for the failure message.
    UString name = c.Name;
    EXPECT_EQ(accessor->FindFile(name), c.Found) << std::string(c.Name.begin(), c.Name.end());
    EXPECT_EQ(name, c.Result);
  }
  // The same kind of name that was found above must now fail, which shows that the project folder
  // alone made the match.
  accessor->ProjectFolder.clear();
  UString name = U(Temp_ / "elsewhere/moved.jpg");
  EXPECT_FALSE(accessor->FindFile(name));
}

TEST_F(FileSources, OpenFileDirectIsPlainAndFindsMovedFiles) {
  Make("project/clip.mp4", "video bytes");
  core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(Source_.Get());
  accessor->ProjectFolder = U(Temp_ / "project");
  int32_t calls = 0;
  // Counts calls as in the buffered test, but here the count must stay zero: the direct stream
  // reads the file without going through the hook.
  Source_->WorkHook = [&calls](const void*) { return ++calls > 0; };
  core::TRef<core::TStream> stream = accessor->OpenFileDirect(u"D:\\Media\\clip.mp4");
  ASSERT_TRUE(stream);
  EXPECT_TRUE(dynamic_cast<os::TFileStream*>(stream.Get()));
  EXPECT_EQ(ReadStream(stream.Get(), 4), "video bytes");
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(accessor->OpenFileDirect(u"D:\\Media\\other.mp4"));
}

TEST_F(FileSources, CloneKeepsSourceAndFolderButNoCallbacks) {
  core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(Source_.Get());
  accessor->ProjectFolder = u"/projects/a";
  // Both callbacks are set to real functions first; otherwise finding them empty in the copy would
  // prove nothing.
  accessor->FallbackLoader = [](const UString&) { return core::TRef<core::TStream>(); };
  accessor->Intercept = [](const UString&, core::TRef<core::TStream>&) {};
  core::TRef<TFileAccessor> copy = accessor->Clone();
  // The clone shares the very same source object rather than getting one of its own.
  EXPECT_EQ(copy->Source(), Source_.Get());
  EXPECT_EQ(copy->ProjectFolder, u"/projects/a");
  EXPECT_FALSE(copy->FallbackLoader);
  EXPECT_FALSE(copy->Intercept);
}

TEST_F(FileSources, AccessorNeedsASourceAndLoadImageAnAccessor) {
  EXPECT_THROW(core::New<TFileAccessor>(nullptr), core::EAssertionFailed);
  // A try block is used instead of EXPECT_THROW because the message has to name the requested
  // file. FAIL is reached only if LoadImage returns normally.
  try {
    LoadImage(nullptr, u"pics/a.jpg");
    FAIL() << "no assertion";
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("TFileAccessor not Assigned for fn: \"pics/a.jpg\""),
              std::string::npos)
        << e.what();
  }
}

TEST_F(FileSources, SourcesHaveTheirOwnIds) {
  core::TRef<TRealFileSource> other = core::New<TRealFileSource>();
  EXPECT_NE(other->Id(), Source_->Id());
  EXPECT_NE(other->Id(), 0u);
}

TEST_F(FileSources, ProvidersAnswerInOrderUntilTheirHandleGoes) {
  // Builds a provider that answers only the key "wanted" and returns null for others, which passes
  // the question on. The image carries the provider's own name, so the result shows who answered.
  auto answer = [](const char* Name) {
    return [Name](TFileSource*, const UString& Key) -> core::TRef<raster::TImage> {
      if (Key != u"wanted") return nullptr;
      return raster::CreateImageFromBitmap(
          raster::TDirectBitmap::TryCreate(1, 1, raster::pfA8R8G8B8).Detach(), true, U(Name));
    };
  };
  core::TRef<TCallbackHandle> first = Source_->AddImageProvider(answer("first"));
  core::TRef<TCallbackHandle> second = Source_->AddImageProvider(answer("second"));
  EXPECT_EQ(first->Owner(), Source_.Get());
  EXPECT_FALSE(Source_->AskImageProviders(u"other"));
  EXPECT_EQ(Source_->AskImageProviders(u"wanted")->Params().Name, u"first");
  // Releasing the handle removes its provider, so the same question now reaches the second one.
  first.Reset();
  EXPECT_EQ(Source_->AskImageProviders(u"wanted")->Params().Name, u"second");
  // A handle may outlive its source.
  Source_.Reset();
  // With the source gone the handle reports no owner instead of a stale pointer, and releasing it
  // afterwards must still work.
  EXPECT_EQ(second->Owner(), nullptr);
  second.Reset();
}

TEST_F(FileSources, DefaultAccessorIsSharedAndRealFileAccessorsTakeItsFolder) {
  TFileAccessor* shared = SharedFileAccessor();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared, DefaultFileAccessor());
  EXPECT_TRUE(dynamic_cast<TRealFileSource*>(shared->Source()));
  // The shared accessor outlives this test, so its folder is saved and written back at the end.
  // The checks in between are EXPECT ones, which don't leave the function on failure and so can't
  // skip that step.
  const UString saved = shared->ProjectFolder;
  shared->ProjectFolder = u"/projects/default";
  core::TRef<TFileAccessor> created = CreateRealFileAccessor();
  EXPECT_EQ(created->ProjectFolder, u"/projects/default");
  // Only the folder is taken over; the new accessor reads through a source of its own.
  EXPECT_NE(created->Source(), shared->Source());
  shared->ProjectFolder = saved;
}

}  // namespace
}  // namespace scene
