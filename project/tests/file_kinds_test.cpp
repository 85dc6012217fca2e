// File kinds by extension, the dialog filters and the media hooks.

#include "project/file_kinds.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "ini/localisation.h"
#include "media/media_units.h"
#include "tests/support/test_paths.h"

namespace project {
namespace {

// Pins down how a file name is classified by its extension, what text the file dialogs get as
// filters, and what sizes the media hooks report. Most tests walk a table of inputs and expected
// results, with the word lists typed out again here so that a changed list in the program shows up
// as a failure. The filter tests share one piece of global state, the translation hook: the
// English captions they expect hold only while no hook is installed. The media tests need the
// fixture folder, and the size test also runs external tools for its reference values.
std::string KindN(const UString& S) { return core::UTF16ToUTF8(S); }
UString KindU(const std::string& S) { return core::UTF8ToUTF16(S); }

// The masks of a space-separated list as the dialogs expect them, made here
// from the list text by a split of the standard library.
std::string MasksOf(const std::string& List) {
  // Extraction skips runs of whitespace, so an empty list gives an empty string. "icc icm" becomes
  // "*.icc;*.icm": the semicolon goes in front of each word but the first.
  std::istringstream words(List);
  std::string word, masks;
  while (words >> word) masks += (masks.empty() ? "*." : ";*.") + word;
  return masks;
}

TEST(FileKinds, KindsFromTheExtension) {
  // The extension is the text after the last dot of the last path component, with both slashes as
  // separators. So "a.mp3.png" is an image, "dir.png/file" has no extension, and ".JPG" counts
  // although nothing stands before its dot.
  struct TCase {
    const char16_t* Name;
    bool Image, Video, Audio, Effect;
  } cases[] = {
      {u".JPG", true, false, false, false},
      {u"photo.JPG", true, false, false, false},
      {u"/home/u/photo.jfif", true, false, false, false},
      {u"c:\\clips\\clip.M2TS", false, true, false, false},
      {u"clip.WebM", false, true, false, false},
      {u"song.Flac", false, false, true, false},
      {u"wipe.XYLF", false, false, false, true},
      {u"a.b.c", false, false, false, false},
      {u"a.mp3.png", true, false, false, false},
      {u"a.png.mp3", false, false, true, false},
      {u"name.", false, false, false, false},
      {u"png.", false, false, false, false},
      {u"png", false, false, false, false},
      {u"c:\\dir.x\\file", false, false, false, false},
      {u"dir.x/file", false, false, false, false},
      {u"dir.png/file", false, false, false, false},
      {u"c:\\dir.png\\", false, false, false, false},
      {u"", false, false, false, false},
      {u"a.pn", false, false, false, false},
      {u"a.pngx", false, false, false, false},
  };
  // Each name goes through all four predicates, so a name accepted by a second kind fails as well.
  for (const TCase& c : cases) {
    EXPECT_EQ(IsImageFileName(c.Name), c.Image) << KindN(c.Name);
    EXPECT_EQ(IsVideoFileName(c.Name), c.Video) << KindN(c.Name);
    EXPECT_EQ(IsAudioFileName(c.Name), c.Audio) << KindN(c.Name);
    EXPECT_EQ(IsEffectFileName(c.Name), c.Effect) << KindN(c.Name);
  }
}

TEST(FileKinds, EveryWordOfTheListsInAnyCase) {
  // The order matters as much as the words: the loop expects each word's position in this text as
  // its index in the program's list.
  const std::string video = "avi mpg mpeg mpe mp2 mov mp4 mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm";
  std::istringstream words(video);
  std::string word;
  int32_t index = 0;
  while (words >> word) {
    std::string upper = word;
    // The cast is needed because toupper is undefined for negative char values.
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ExtIndexInList(KindU("x." + upper), kVideoExtensions), index) << word;
    // The folder has a dot of its own, so a search that stopped at the first dot would fail here.
    EXPECT_TRUE(IsVideoFileName(KindU("c:\\a.b\\x." + word))) << word;
    ++index;
  }
  // Shows that the loop really ran over the whole text; 22 words take the indices 0 to 21, which
  // puts webm at 21.
  EXPECT_EQ(index, 22);
  EXPECT_EQ(ExtIndexInList(u"x.webm", kVideoExtensions), 21);
  EXPECT_EQ(ExtIndexInList(u"x.krgfx", kImageExtensions), 7);
}

TEST(FileKinds, ListWordsSplitAtAnyRunOfControlCharacters) {
  // The index counts words, not separators: in "  bmp \t png\r\ngif " bmp is 0, png 1 and gif 2. A
  // repeated word gives its first position, and no match gives -1. An empty extension matches
  // nothing, even in a blank list.
  struct TCase {
    const char16_t* Name;
    const char16_t* List;
    int32_t Index;
  } cases[] = {
      {u"a.png", u"bmp  png", 1},
      {u"a.png", u"bmp\t\tpng", 1},
      {u"a.gif", u"  bmp \t png\r\ngif ", 2},
      {u"a.gif", u"bmp\x01gif", 1},
      {u"a.GIF", u"gif gif", 0},
      {u"a.gif", u"", -1},
      {u"a.gif", u"   \t ", -1},
      {u"a.", u"  ", -1},
      {u"a", u"a", -1},
      {u"a.bmp png", u"bmp png", -1},  // the extension holds the blank
      {u"a.\u00C4BC", u"x \u00E4bc", 1},
  };
  for (const TCase& c : cases) EXPECT_EQ(ExtIndexInList(c.Name, c.List), c.Index) << KindN(c.Name) << " in " << KindN(c.List);
}

// The program's lists are looked up in packed tables, other list texts are
// walked: a copy of each list (another address) answers the same.
TEST(FileKinds, PackedListsAnswerAsTheirText) {
  // Chosen for the edges of a look-up: letters that fold from outside ASCII, near misses such as
  // "webmx", a trailing blank, a nine-letter extension, a surrogate pair and an empty extension.
  const char16_t* names[] = {u"a.MP4",     u"a.m2TS",   u"a.webm",  u"a.webmx", u"a.M\u212AV", u"a.\u017Fcr",
                             u"a.jpeg",    u"a.krgfx",  u"a.KRGFX", u"a.xylf",  u"a.xyleff",  u"a.XYL",
                             u"a.icm",     u"a.exe",    u"a.zip",   u"a.flac",  u"a.\u00E9",  u"a.mp4 ",
                             u"a.abcdefghi", u"a.\xD83D\xDE00", u"a.", u"a.m"};
  for (std::u16string_view list : {std::u16string_view(kVideoExtensions), std::u16string_view(kImageExtensions),
                                   std::u16string_view(kAudioExtensions), std::u16string_view(kEffectFileExtensions),
                                   std::u16string_view(kEffectPackageExtensions), std::u16string_view(kZipExtensions),
                                   std::u16string_view(kApplicationExtensions), std::u16string_view(kProjectExtensions),
                                   std::u16string_view(kScreenSaverExtensions),
                                   std::u16string_view(kColorProfileExtensions)}) {
    const std::u16string copy(list);
    for (const char16_t* name : names) {
      const std::u16string_view n(name);
      // Only agreement between the two look-ups is checked here; the literal indices elsewhere in
      // these tests fix the actual positions.
      EXPECT_EQ(ExtIndexInList(n, list), ExtIndexInList(n, copy)) << KindN(UString(n)) << " in " << KindN(copy);
    }
  }
  // A NUL is no padding: "mp4" and "rm" followed by NULs are other words.
  for (const std::u16string_view n :
       {std::u16string_view(u"a.mp4\0", 6), std::u16string_view(u"a.rm\0\0", 6), std::u16string_view(u"a.\0", 3)}) {
    // The explicit lengths keep the NULs in the view; built from the pointer alone, it would end
    // before the first one.
    EXPECT_EQ(ExtIndexInList(n, kVideoExtensions), -1) << n.size();
    EXPECT_EQ(ExtIndexInList(n, std::u16string(kVideoExtensions)), -1) << n.size();
  }
  // The sign folds to "k" and the long s to "s", as case-insensitive text compares them.
  EXPECT_EQ(ExtIndexInList(u"a.M\u212AV", kVideoExtensions), 7);
  EXPECT_EQ(ExtIndexInList(u"a.\u017Fcr", kScreenSaverExtensions), 0);
  // This list is not one of the program's own, so the folding is checked on the walked path too: x
  // is 0 and mkv is 1.
  EXPECT_EQ(ExtIndexInList(u"a.M\u212AV", UString(u"x mkv")), 1);
}

TEST(FileKinds, GifAndIcoExtensions) {
  for (const char16_t* name : {u"a.gif", u"A.GIF", u"c:\\x.y\\a.Gif", u".gif"}) EXPECT_TRUE(IsGifExtension(name));
  // In "a.gif." the last dot leaves an empty extension, and in "c:\\x.gif\\y" the dot belongs to a
  // folder.
  for (const char16_t* name : {u"a.gif2", u"gif", u"a.gi", u"c:\\x.gif\\y", u"a.gif."}) EXPECT_FALSE(IsGifExtension(name));
  // Upper-cased, as the names are compared: the dotless i is an I, the long s an S.
  EXPECT_TRUE(IsGifExtension(u"anim.g\u0131f"));
  EXPECT_TRUE(IsIcoExtension(u"app.\u0131co"));
  EXPECT_FALSE(IsGifExtension(u"anim.g\u0130f"));  // its upper case is itself
  EXPECT_TRUE(IsIcoExtension(u"App.ICO"));
  EXPECT_FALSE(IsIcoExtension(u"App.ICON"));
  EXPECT_FALSE(IsIcoExtension(u"ico"));
}

TEST(FileKinds, VideoOrAnimatedGif) {
  const std::string dir = test_support::FixtureDir("single_media");
  // Without this stop an empty folder name would let the negative checks below pass merely because
  // the files are not found.
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(IsVideoOrAnimatedGif(KindU(dir + "anim.gif")));
  EXPECT_FALSE(IsVideoOrAnimatedGif(KindU(dir + "still.gif")));
  // A GIF has to exist and be animated to count, unlike the video name further down, which is
  // judged unread.
  EXPECT_FALSE(IsVideoOrAnimatedGif(KindU(dir + "missing.gif")));
  EXPECT_FALSE(IsVideoOrAnimatedGif(KindU(dir + "big.png")));
  // By extension alone: the file need not exist.
  EXPECT_TRUE(IsVideoOrAnimatedGif(u"/nowhere/clip.mkv"));
  core::test_support::TTempFolder scratch;
  // The same animated bytes under a .png name: the content counts only once the extension says
  // GIF.
  std::filesystem::copy_file(dir + "anim.gif", scratch / "anim.png");
  EXPECT_FALSE(IsVideoOrAnimatedGif(scratch("anim.png")));
}

TEST(FileDialogFilters, KindsAndJoins) {
  const std::string images = MasksOf("bmp png gif jpeg jpg jpe jfif krgfx");
  const std::string video =
      MasksOf("avi mpg mpeg mpe mp2 mov mp4 mkv divx xvid 3gp wmv flv rm ram rmvb mts m2ts m2v m2t f4v webm");
  const std::string audio = MasksOf("mp3 wma ogg wav m4a flac");
  // Kind 4 puts the image and video masks under one caption, joined by a semicolon. Numbers
  // outside 1 to 12, negative ones included, fall back to all files.
  struct TCase {
    int32_t Kind;
    std::string Filter;
  } cases[] = {
      {1, "Graphic Files|" + images},
      {2, "Audio Files|" + audio},
      {3, "Video Files|" + video},
      {4, "All Supported|" + images + ";" + video},
      {5, "Effect Files|*.xylf"},
      {6, "Zip archives|*.zip"},
      {7, "Effect Files|*.xyleff"},
      {8, "All Supported|*.zip;*.xylf;*.xyleff"},
      {9, "Applications|*.exe"},
      {10, "Xylorun Projects|*.xyl"},
      {11, "ScreenSavers|*.scr"},
      {12, "Color Profiles|*.icc;*.icm"},
      {0, "All Files|*.*"},
      {13, "All Files|*.*"},
      {99, "All Files|*.*"},
      {-1, "All Files|*.*"},
  };
  for (const TCase& c : cases) EXPECT_EQ(KindN(GetFileDialogFilter(c.Kind)), c.Filter) << c.Kind;
  // Several kinds are joined by a bar in the order asked for, so captions and masks alternate; an
  // empty request still yields the all-files entry.
  EXPECT_EQ(KindN(GetFileDialogFilters({1, 2})), "Graphic Files|" + images + "|Audio Files|" + audio);
  EXPECT_EQ(KindN(GetFileDialogFilters({12, 0})), "Color Profiles|*.icc;*.icm|All Files|*.*");
  EXPECT_EQ(KindN(GetFileDialogFilters({})), "All Files|*.*");
  EXPECT_EQ(KindN(ExtensionListMasks(u" \ticc  icm ")), "*.icc;*.icm");
  EXPECT_EQ(KindN(ExtensionListMasks(u"")), "");
}

// Installs the hook for the lifetime of the object. The destructor sets an empty hook, not the
// previous one, so instances must not be nested.
struct TGermanCaptions {
  static void Hook(UString& Text, const UString& Section, const UString& Key, const UString& Default) {
    // A single key is translated and the rest get their default, which lets the test see that
    // other captions stay as they were.
    Text = Section == u"Messages" && Key == u"OpenDialogImages" ? u"Bilder" : Default;
  }
  TGermanCaptions() { ini::TranslationHook = ini::TTranslationHook(&Hook); }
  ~TGermanCaptions() { ini::TranslationHook = ini::TTranslationHook(); }
};

TEST(FileDialogFilters, CaptionsComeThroughTheTranslationHook) {
  // Has to be a named local: a temporary would remove the hook again before the first filter is
  // built.
  TGermanCaptions german;
  EXPECT_EQ(KindN(GetFileDialogFilter(1)), "Bilder|" + MasksOf("bmp png gif jpeg jpg jpe jfif krgfx"));
  EXPECT_EQ(KindN(GetFileDialogFilter(2)).substr(0, 12), "Audio Files|");
}

TEST(MediaHooks, SizesFromHeadersAndVideoParameters) {
  media::EnsureMediaUnits();
  const std::string dir = test_support::FixtureDir("single_media");
  ASSERT_FALSE(dir.empty());
  const TMediaHooks hooks = FileKindMediaHooks();
  // Comparing the function addresses is enough, since the functions themselves are tested above.
  EXPECT_EQ(hooks.IsImage, &IsImageFileName);
  EXPECT_EQ(hooks.IsVideo, &IsVideoFileName);
  // Starting from -1 makes a hook that leaves its outputs alone fail.
  int32_t w = -1, h = -1;
  hooks.ImageSize(KindU(dir + "big.png"), w, h);
  EXPECT_EQ(core::test_support::CommandText("identify -format '%w %h' '" + dir + "big.png'"),
            std::to_string(w) + " " + std::to_string(h));
  // Both variables still hold the size of big.png, so the zeros prove that a failure overwrites
  // them.
  hooks.ImageSize(KindU(dir + "missing.png"), w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  hooks.VideoSize(KindU(dir + "clip2.mp4"), w, h);
  EXPECT_EQ(core::test_support::CommandText("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                            "-of csv=s=x:p=0 '" +
                                            dir + "clip2.mp4'"),
            std::to_string(w) + "x" + std::to_string(h));
  core::test_support::TTempFolder scratch;
  // PNG headers alone; a side past 16 bits is no size, not its low bits.
  struct TPng {
    uint32_t Width, Height;
    int32_t WantWidth, WantHeight;
  } pngs[] = {{65535, 3, 65535, 3}, {70000, 3, 0, 0}, {3, 65536, 0, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 0, 0}};
  // 70000 is 65536 + 4464, so keeping only the low 16 bits would report 4464. One side out of
  // range clears both: 3 by 65536 must give 0 by 0.
  for (const TPng& p : pngs) {
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores numbers with the high byte first: 70000 is written as 00 01 11 70 in hexadecimal.
    for (uint32_t side : {p.Width, p.Height})
      for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(side >> shift));
    png.insert(png.end(), {8, 2, 0, 0, 0});
    core::test_support::WriteFileBytes(scratch / "p.png", png);
    // Reset on each round, because zeros left by one row would satisfy the next row that expects
    // zeros.
    w = h = -1;
    hooks.ImageSize(scratch("p.png"), w, h);
    EXPECT_EQ(w, p.WantWidth) << p.Width << " x " << p.Height;
    EXPECT_EQ(h, p.WantHeight) << p.Width << " x " << p.Height;
  }
  core::test_support::WriteAll(scratch / "text.mp4", "not a video");
  hooks.VideoSize(scratch("text.mp4"), w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

}  // namespace
}  // namespace project
