/*
 * Checks the way from a file or folder to its icon inside a temporary home whose XDG folders the
 * tests fill themselves. The fixture points the environment there and resets the desktop data,
 * then undoes both, so that no test sees another's folders. Most cases first compare the location
 * string chosen for a path, and others load a location and look at the size and pixels of the
 * bitmap. Small builders put together ICO and PNG bytes, which give the loader cut, oversized and
 * good files.
 */
#include "gui/core/icon_utils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/tests/test_support.h"
#include "tests/support/test_paths.h"
#include "core/utf8.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/ico_file.h"
#include "gui/core/icon_theme.h"
#include "gui/core/screen.h"
#include "gui/core/shell_folders.h"
#include "gui/core/win_icon_utils.h"

namespace gui {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// Paths are built here as UTF-8, while the functions under test take UTF-16.
core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

// A private home with its own XDG folders: Docs and Pics as the documents
// and pictures folders.
class DesktopFolders : public ::testing::Test {
 protected:
  // Variables, folders and the user-dirs file come first and the resets last, so that data read
  // afterwards comes from this home. With XDG_DATA_DIRS unset, the standard's default system
  // folders apply.
  void SetUp() override {
    setenv("HOME", Temp.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Temp.Native("config").c_str(), 1);
    setenv("XDG_DATA_HOME", Temp.Native("data").c_str(), 1);
    unsetenv("XDG_DATA_DIRS");
    std::filesystem::create_directories(Temp.Native("config"));
    std::filesystem::create_directories(Temp.Native("Docs"));
    std::filesystem::create_directories(Temp.Native("Pics"));
    // $HOME is written literally, for the reader of the file to expand.
    WriteAll(Temp.Native("config/user-dirs.dirs"),
             "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\n");
    ResetDesktopIconData();
    SetIconUtils(nullptr);  // made again, of the kind the library's start installed
  }
  // The environment goes back before the reset; the other way round, data could be read again from
  // the temporary home.
  void TearDown() override {
    Saved.Restore();
    ResetDesktopIconData();
  }

  // Asks the xdg-user-dir tool for the expected path, so the library is compared with an
  // independent answer. Kind is the tool's own word, such as DOCUMENTS.
  std::string UserDir(const std::string& Kind) {
    return core::test_support::CommandText("env HOME='" + Temp.Path() + "' XDG_CONFIG_HOME='" + Temp.Native("config") + "' xdg-user-dir " +
                  Kind);
  }

  TTempFolder Temp;
  // Built with the fixture, before SetUp runs, so it holds the earlier values. A variable that
  // SetUp changes has to be listed here to be restored.
  const core::test_support::TSavedEnvironment Saved{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
};

TEST_F(DesktopFolders, TheProcessWideObjectIsTheDesktopOne) {
  // SetUp has just dropped the object, so this call also shows that a new one is of the desktop
  // kind.
  EXPECT_NE(dynamic_cast<TWinIconUtils*>(GetIconUtils()), nullptr);
  EXPECT_EQ(GetIconUtils(), GetIconUtils());
}

TEST_F(DesktopFolders, KnownFoldersAreTheXdgUserFolders) {
  core::UString path, name;
  ASSERT_EQ(GetKnownFolderNames(FOLDERID_Documents, path, name), S_OK);
  EXPECT_EQ(core::UTF16ToUTF8(path), UserDir("DOCUMENTS"));
  // The display name is the last part of the folder's path.
  EXPECT_EQ(name, u"Docs");
  ASSERT_EQ(GetKnownFolderNames(u"{33e28130-4e1e-4676-835a-98395c3bc3bb}", path, name), S_OK);
  EXPECT_EQ(core::UTF16ToUTF8(path), UserDir("PICTURES"));
  ASSERT_EQ(GetSpecialFolderNames(39, path, name), S_OK);  // pictures
  EXPECT_EQ(core::UTF16ToUTF8(path), UserDir("PICTURES"));
  // An unknown id also has to clear the path, which still holds the pictures folder from the call
  // before.
  EXPECT_EQ(GetKnownFolderNames(u"{00000000-0000-0000-0000-000000000000}", path, name), E_NOTIMPL);
  EXPECT_TRUE(path.empty());
}

// Of the five entries in Docs two are reported: the dangling link, the link to itself and the
// hidden file drop out. The list is in name order, so a-link precedes b.txt although it was made
// later.
TEST_F(DesktopFolders, LinksAreFollowedAndBrokenOnesSkipped) {
  WriteAll(Temp.Native("Docs/b.txt"), "b");
  WriteAll(Temp.Native("target.txt"), "t");
  std::filesystem::create_symlink(Temp.Native("target.txt"), Temp.Native("Docs/a-link"));
  std::filesystem::create_symlink(Temp.Native("gone.txt"), Temp.Native("Docs/broken"));
  std::filesystem::create_symlink("loop", Temp.Native("Docs/loop"));
  WriteAll(Temp.Native("Docs/.hidden"), "h");
  std::vector<std::pair<std::string, std::string>> items;
  ASSERT_EQ(EnumKnownFolderItems(FOLDERID_Documents,
                                 [&](const core::UString& Path, const core::UString& Name, bool&) {
                                   items.emplace_back(core::UTF16ToUTF8(Path), core::UTF16ToUTF8(Name));
                                 }),
            S_OK);
  // A followed link is reported with its fully resolved target but under its own name. The
  // expected path is made canonical because the temporary folder may itself lie behind a link.
  const std::string real = std::filesystem::canonical(Temp.Native("target.txt")).string();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], std::make_pair(real, std::string("a-link")));
  EXPECT_EQ(items[1], std::make_pair(Temp.Native("Docs/b.txt"), std::string("b.txt")));
  core::UString target;
  EXPECT_EQ(ResolveShellLink(U(Temp.Native("Docs/broken")), target), E_FAIL);
  EXPECT_TRUE(target.empty());
  // The callback's stop ends the walk.
  int calls = 0;
  EnumKnownFolderItems(FOLDERID_Documents, [&](const core::UString&, const core::UString&, bool& Stop) {
    ++calls;
    Stop = true;
  });
  EXPECT_EQ(calls, 1);
}

// The screen's resolution is read once a process, from the display when a
// window system was opened first (other suites of this program open one):
// the case runs in a process of its own (the threadsafe style starts this
// program again for it), where it is 96.
TEST_F(DesktopFolders, APngsIconAt96PpiIs32By32) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A failed EXPECT in the child process would not reach the parent, so the child reports through
  // its exit code: check prints the reason and ends with 1, and only a full run ends with 0.
  EXPECT_EXIT(
      {
        const auto check = [](bool Ok, const char* What) {
          if (Ok) return;
          std::fprintf(stderr, "%s\n", What);
          std::_Exit(1);
        };
        check(GetScreen()->GetPixelsPerInch().X == 96, "not 96 pixels an inch");
        WriteAll(Temp.Native("photo.png"), "not really a picture");
        core::TRef<raster::TImage> image = GetFileIconBitmap(U(Temp.Native("photo.png")), false, 0, 0);
        check(image && image->GetBitmap()->Width() == 32 && image->GetBitmap()->Height() == 32, "not 32 by 32");
        // Asked exactly at another size, it is resampled to it.
        image = GetFileIconBitmap(U(Temp.Native("photo.png")), true, 20, 0);
        check(image && image->GetBitmap()->Width() == 20 && image->GetBitmap()->Height() == 20, "not 20 by 20");
        check(!GetFileIconBitmap(u"", false, 0, 0), "an icon for no name");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(DesktopFolders, FileIconsFollowTheMimeDatabase) {
  // Upper case in the extension does not matter.
  EXPECT_EQ(MimeTypeOfName(u"x.PNG"), "image/png");
  // The longer pattern wins: .tar.gz is a compressed tar and not merely a gzip file.
  EXPECT_EQ(MimeTypeOfName(u"/some/dir/a.tar.gz"), "application/x-compressed-tar");
  // A whole file name can be a pattern too, with no extension at all.
  EXPECT_EQ(MimeTypeOfName(u"Makefile"), "text/x-makefile");
  EXPECT_EQ(MimeTypeOfName(u"no-such-kind.zzzq"), "");
  core::UString location;
  // This call goes by the name alone, as no x.png exists. An unknown extension gets the generic
  // document location.
  GetIconUtils()->GetFileIconLocation(location, u"x.png");
  EXPECT_EQ(ThemeIconNameOf(location), "image-x-generic");
  GetIconUtils()->GetFileIconLocation(location, u"x.zzzq");
  EXPECT_EQ(location, u"%SystemRoot%\\system32\\imageres.dll,-2");
  // Programs and icon files are their own icon when they exist.
  WriteAll(Temp.Native("tool.exe"), "MZ");
  // The path variant does look at the disk: an existing program is its own location, while a
  // missing one gets the generic program icon. Two bytes of content are enough, since nothing is
  // loaded yet.
  GetIconUtils()->GetPathIconLocation(location, U(Temp.Native("tool.exe")));
  EXPECT_EQ(location, U(Temp.Native("tool.exe")));
  GetIconUtils()->GetPathIconLocation(location, U(Temp.Native("missing.exe")));
  EXPECT_EQ(location, u"%SystemRoot%\\system32\\imageres.dll,-15");
  GetIconUtils()->GetPathIconLocation(location, u"/");
  EXPECT_EQ(location, u"%SystemRoot%\\system32\\imageres.dll,-36");
}

TEST_F(DesktopFolders, AFolderHasItsOwnIconFromItsDirectoryFile) {
  std::filesystem::create_directories(Temp.Native("plain"));
  std::filesystem::create_directories(Temp.Native("music"));
  WriteAll(Temp.Native("music/.directory"), "[Desktop Entry]\nIcon=folder-music\nName=My Music\n");
  core::UString location, name;
  // The result says whether the folder has an icon of its own; the location is filled in either
  // way.
  EXPECT_FALSE(GetShellFileInfo(location, U(Temp.Native("plain"))));
  EXPECT_EQ(location, kStandardFolderIconLocation);
  EXPECT_TRUE(GetShellFileInfo(location, U(Temp.Native("music"))));
  EXPECT_EQ(ThemeIconNameOf(location), "folder-music");
  EXPECT_TRUE(GetIconUtils()->GetFolderInfo(U(Temp.Native("music")), location, name));
  EXPECT_EQ(name, u"My Music");
  // The user's special folders have the theme's icons of their kind.
  EXPECT_TRUE(GetShellFileInfo(location, U(Temp.Native("Pics"))));
  // Pics has no .directory file: its icon follows from its entry in the user-dirs file.
  EXPECT_EQ(ThemeIconNameOf(location), "folder-pictures");
  EXPECT_TRUE(HasIconResources(U(Temp.Native("Pics"))));
  EXPECT_FALSE(HasIconResources(U(Temp.Native("plain"))));
  // An icon file named by path; a hostile one (too large) gives the folder icon at load.
  WriteAll(Temp.Native("plain/.directory"), "[Desktop Entry]\nIcon=" + Temp.Native("nothing.png") + "\n");
  // The named icon file does not exist, so the folder counts as one without its own icon.
  EXPECT_FALSE(GetShellFileInfo(location, U(Temp.Native("plain"))));
  std::string big = "[Desktop Entry]\nIcon=folder-music\n";
  // The text starts with valid lines naming an icon that worked above, so only the size of 200000
  // bytes can be the reason for turning it down.
  big.resize(200000, ';');
  WriteAll(Temp.Native("plain/.directory"), big);
  EXPECT_FALSE(GetShellFileInfo(location, U(Temp.Native("plain"))));
}

TEST_F(DesktopFolders, DialogIconsAreBuiltIn) {
  core::UString location;
  GetIconUtils()->GetDialogIconLocation(location, 0);
  EXPECT_TRUE(location.empty());
  const char16_t* expected[] = {u"%SystemRoot%\\system32\\imageres.dll,-98", u"%SystemRoot%\\system32\\imageres.dll,-84",
                                u"%SystemRoot%\\system32\\imageres.dll,-99", u"%SystemRoot%\\system32\\imageres.dll,-81"};
  std::vector<uint32_t> centres;
  // Kinds run from 1 to 4, hence the table index kind - 1. Kind 0 means no icon and gives an empty
  // location, and 5 fails the assertion below.
  for (int kind = 1; kind <= 4; ++kind) {
    GetIconUtils()->GetDialogIconLocation(location, kind);
    EXPECT_EQ(location, expected[kind - 1]);
    for (bool large : {true, false}) {
      core::TRef<raster::TImage> image = LoadIconBitmap(location, large);
      ASSERT_TRUE(image) << kind;
      raster::TDirectBitmap* bitmap = image->GetDirectBitmap();
      const int32_t size = large ? 32 : 16;
      ASSERT_EQ(bitmap->Width(), size);
      ASSERT_EQ(bitmap->Height(), size);
      EXPECT_EQ(bitmap->Lines32(0)[0] >> 24, 0u) << kind;                   // a transparent corner
      // A point left of centre in the lower part: row 24, column 8 at size 32, and row 12, column
      // 4 at size 16.
      EXPECT_EQ(bitmap->Lines32(size * 3 / 4)[size / 4] >> 24, 255u) << kind;  // the opaque body
      // Only the large icons are collected, one colour without alpha for each kind, so indices 0
      // and 1 are kinds 1 and 2.
      if (large) centres.push_back(bitmap->Lines32(size * 3 / 4)[size / 4] & 0xFFFFFF);
    }
  }
  EXPECT_NE(centres[0], centres[1]);  // error and warning look apart
  EXPECT_THROW(GetIconUtils()->GetDialogIconLocation(location, 5), core::EAssertionFailed);
  // The other system locations come from the theme, by index, also through the shell library.
  core::TRef<raster::TImage> folder = LoadIconBitmap(kStandardFolderIconLocation, true);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->GetBitmap()->Width(), 32);
  EXPECT_TRUE(LoadIconBitmap(u"%SystemRoot%\\system32\\shell32.dll,-" +
                                 U(std::to_string(raster::MapImageresIndex(4))),
                             false));
  // An unknown library or a missing icon file gives nil, with no generic icon in its place.
  EXPECT_FALSE(LoadIconBitmap(u"%SystemRoot%\\system32\\nosuch.dll,-4", true));
  EXPECT_FALSE(LoadIconBitmap(U(Temp.Native("none.ico")), true));
}

// Low byte first, as ICO files store numbers: 0x0102 becomes 02 01. The value must fit in 16 bits.
std::string Le16(uint32_t V) { return std::string{char(V & 255), char(V >> 8)}; }
std::string Le32(uint32_t V) { return Le16(V & 0xFFFF) + Le16(V >> 16); }
// High byte first, as PNG stores its numbers.
std::string Be32(uint32_t V) { return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; }

// The length counts the data alone, while the checksum covers type and data together, which is why
// the two are joined first. An empty chunk has length 0 but still carries a checksum.
std::string PngChunk(const std::string& Type, const std::string& Data) {
  const std::string body = Type + Data;
  return Be32(uint32_t(Data.size())) + body +
         Be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A whole, valid grey PNG of Side x Side (small on disk: it is all zeros).
std::string BigPng(uint32_t Side) {
  // Each row is one filter byte followed by Side grey samples, so a side of 16 gives 16 * 17 = 272
  // bytes.
  std::string raw;
  raw.reserve(size_t(Side) * (Side + 1));
  for (uint32_t y = 0; y < Side; ++y) raw += std::string(Side + 1, '\0');
  // The bound is the worst case, so the buffer is sure to suffice. compress then replaces size
  // with the real length, to which the string is cut.
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(size);
  // The header's last five bytes mean 8 bits a sample, grey, and the default methods without
  // interlacing. Their explicit length is needed because a plain literal would end at its first
  // zero byte.
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         PngChunk("IHDR", Be32(Side) + Be32(Side) + std::string("\x08\x00\x00\x00\x00", 5)) +
         PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

// Builds a 6-byte header and one 16-byte directory entry, so the image starts at offset 22. The
// entry's width and height are 0, which the format reads as 256; the PNG inside carries its own
// size.
std::string IcoWith(const std::string& Image) {
  return Le16(0) + Le16(1) + Le16(1) + std::string("\0\0\0\0", 4) + Le16(1) + Le16(32) +
         Le32(uint32_t(Image.size())) + Le32(22) + Image;
}

TEST_F(DesktopFolders, TruncatedOrOversizedIconFilesGiveNilFast) {
  // The clock covers building the files as well as loading them, and the limit checked at the end
  // is a generous 20 seconds.
  const auto start = std::chrono::steady_clock::now();
  // A directory entry pointing past the end, a cut PNG, an icon image of
  // 4096 x 4096 and a picture of 2048 x 2048 (whole and valid, but far more
  // than an icon is worth decoding).
  WriteAll(Temp.Native("cut.ico"), IcoWith("").substr(0, 16));
  // Thirty bytes end inside the checksum of the PNG's first chunk. The directory entry gives the
  // same 30 bytes as its size, so the entry is right and the picture itself is incomplete.
  WriteAll(Temp.Native("cutpng.ico"), IcoWith(BigPng(16).substr(0, 30)));
  WriteAll(Temp.Native("huge.ico"), IcoWith(BigPng(4096)));
  WriteAll(Temp.Native("huge.png"), BigPng(2048));
  // Both ways of loading have to refuse each file.
  for (const char* name : {"cut.ico", "cutpng.ico", "huge.ico", "huge.png"}) {
    EXPECT_FALSE(LoadIconBitmap(U(Temp.Native(name)), true)) << name;
    EXPECT_FALSE(LoadIconAtLocation(U(Temp.Native(name)), 48, 48)) << name;
  }
  // A file above the size cap is not read at all.
  WriteAll(Temp.Native("large.ico"), IcoWith(BigPng(16)) + std::string(9 << 20, '\0'));
  // The file begins with the same bytes as the good one below and has 9 MiB of zeros after them,
  // so its length alone makes the difference.
  EXPECT_FALSE(LoadIconBitmap(U(Temp.Native("large.ico")), true));
  // A good one of each kind does load.
  WriteAll(Temp.Native("good.ico"), IcoWith(BigPng(16)));
  EXPECT_TRUE(LoadIconBitmap(U(Temp.Native("good.ico")), false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(DesktopFolders, WithoutAnIconThemeFilesAndFoldersKeepAnIcon) {
  setenv("XDG_DATA_DIRS", Temp.Native("no-data").c_str(), 1);
  setenv("HOME", Temp.Native("no-home").c_str(), 1);
  // SetUp has already reset this data once, but the variables have changed since, so it is done
  // again before the first lookup.
  ResetDesktopIconData();
  SetIconUtils(nullptr);
  WriteAll(Temp.Native("Docs/notes.txt"), "x");
  // A document, a folder, the root, a missing file and a missing name without extension: each
  // takes its own way to a fallback icon.
  for (const std::string& path : {Temp.Native("Docs/notes.txt"), Temp.Native("Docs"), std::string("/"),
                                  Temp.Native("missing.bin"), Temp.Native("no-extension")}) {
    SCOPED_TRACE(path);
    core::TRef<raster::TImage> image = GetFileIconBitmap(U(path), true, 32, 32);
    ASSERT_TRUE(image);
    raster::TDirectBitmap* bitmap = image->GetDirectBitmap();
    ASSERT_EQ(bitmap->Width(), 32);
    ASSERT_EQ(bitmap->Height(), 32);
    int opaque = 0;
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) opaque += (bitmap->Lines32(y)[x] >> 24) == 255;
    // More than 200 of the 1024 pixels must be fully opaque, so an empty bitmap of the right size
    // does not pass.
    EXPECT_GT(opaque, 200);
  }
  // The system library's and the shell library's locations of them too.
  for (const char16_t* location : {u"%SystemRoot%\\system32\\imageres.dll,-2", u"%SystemRoot%\\system32\\imageres.dll,-4",
                                   u"%SystemRoot%\\system32\\imageres.dll,-36", u"%SystemRoot%\\system32\\imageres.dll,-5000",
                                   u"%SystemRoot%\\system32\\shell32.dll,-5", u"%SystemRoot%\\system32\\shell32.dll,-1"})
    EXPECT_TRUE(LoadIconBitmap(location, true)) << core::UTF16ToUTF8(location);
}

TEST_F(DesktopFolders, AProgramWithoutAMainIconShowsItsFirstIconGroup) {
  const std::string seeds = test_support::FixtureDir("fuzz_seeds");
  ASSERT_FALSE(seeds.empty()) << "the fuzz_seeds fixture of the build tree is missing";
  // A program whose one icon group is numbered, not named.
  std::filesystem::copy_file(seeds + "pe_resources_fuzz/icon_group", Temp.Native("prog.exe"));
  const core::UString program = U(Temp.Native("prog.exe"));
  // ",0" asks for the first icon group by position, while the bare path below asks for the
  // program's own icon. Both have to give the same pixels.
  core::TRef<raster::TImage> first = LoadIconBitmap(program + u",0", true);
  ASSERT_TRUE(first);
  core::TRef<raster::TImage> own = LoadIconBitmap(program, true);
  ASSERT_TRUE(own);
  raster::TDirectBitmap *a = first->GetDirectBitmap(), *b = own->GetDirectBitmap();
  ASSERT_EQ(a->Width(), b->Width());
  ASSERT_EQ(a->Height(), b->Height());
  // Compares row by row and only the visible part, at 4 bytes a pixel.
  for (int32_t y = 0; y < a->Height(); ++y)
    EXPECT_EQ(std::memcmp(a->Lines8(y), b->Lines8(y), size_t(a->Width()) * 4), 0) << y;
}

TEST(IconUtilsBase, AnswersNothing) {
  core::TRef<TIconUtils> base = core::New<TIconUtils>();
  // Filled beforehand, so that the checks show the base class clearing its outputs and not leaving
  // them as they were.
  core::UString location = u"x", name = u"y";
  base->GetDialogIconLocation(location, 1);
  EXPECT_TRUE(location.empty());
  EXPECT_FALSE(base->GetFolderInfo(u"/", location, name));
  EXPECT_TRUE(name.empty());
  EXPECT_FALSE(base->GetFolderIconLocation(u"/", location));
  base->GetPathIconLocation(location, u"/x.png");
  EXPECT_TRUE(location.empty());
  EXPECT_FALSE(base->GetIconImage(u"/x.png", 32, 32));
  // Screen savers count as programs and a .dll only as a library; the case of the extension does
  // not matter.
  EXPECT_TRUE(IsExecutableName(u"A.SCR"));
  EXPECT_FALSE(IsExecutableName(u"a.dll"));
  EXPECT_TRUE(IsLibraryName(u"x.DLL"));
}

}  // namespace
}  // namespace gui
