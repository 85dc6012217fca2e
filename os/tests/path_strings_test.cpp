/*
 * Checks the path functions as plain text work: roots, trailing separators, parents, extensions,
 * relative paths, joining, long-path prefixes and the change to UTF-8 names. Several tests walk a
 * table and stream the path into the check, so a failing row names itself. Windows and POSIX forms
 * stand side by side, because both separators are accepted on input, while joins and steps up are
 * written with "/". The last test compares random UTF-16 texts with an encoder of its own, so that
 * the expected bytes do not come from the code under test.
 */
#include "os/path_strings.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "os/file_api.h"

namespace os {
namespace {

// Failure messages go to a narrow stream, which cannot print UTF-16 text as such.
std::string U8(const UString& S) { return ToUtf8(S); }

TEST(PathStrings, RootLength) {
  // The root leaves out the separator after it, so "C:\dir" gives 2. A network root is server plus
  // share: "\\srv\share\dir" gives 2 + 3 + 1 + 5 = 11. Without both names there is no root, and a
  // digit is not a drive letter.
  struct TCase {
    const char16_t* Path;
    int32_t Expected;
  } cases[] = {{u"C:", 2},
               {u"C:\\dir", 2},
               {u"c:/dir", 2},
               {u"1:", 0},
               {u"\\\\srv\\share\\dir", 11},
               {u"//srv/share/dir", 11},
               {u"\\\\srv\\share", 11},
               {u"\\\\srv", 0},
               {u"\\\\srv\\", 0},
               {u"\\\\\\share", 0},
               {u"\\\\srv\\\\x", 0},
               {u"/home/x", 1},
               {u"/", 1},
               {u"relative/x", 0},
               {u"", 0}};
  for (const TCase& c : cases) EXPECT_EQ(GetPathRootLength(c.Path), c.Expected) << U8(c.Path);
  EXPECT_EQ(ExtractPathRoot(u"\\\\srv\\share\\dir"), u"\\\\srv\\share");
}

TEST(PathStrings, NetworkRootBoundaries) {
  // Where the server name ends (the first separator from the fourth
  // character on), and the share after it: one-letter names, the ends of the
  // text, doubled separators and mixed separators.
  struct TCase {
    // The third character always belongs to the server name, which is why the search starts at the
    // fourth. "\\a\b" gives 2 + 1 + 1 + 1 = 5, while "\\a\\" has an empty share and gives 0.
    const char16_t* Path;
    int32_t Expected;
  } cases[] = {{u"\\\\a\\b", 5},
               {u"\\\\a\\b\\c", 5},
               {u"\\\\ab\\c\\d\\e", 6},
               {u"\\\\abc", 0},
               {u"\\\\srv\\share\\", 11},
               {u"\\\\a\\", 0},
               {u"\\\\a\\\\", 0},
               {u"\\\\srv/share\\x", 11},
               {u"\\\\s\\sh", 6},
               {u"\\\\\\\\", 0},
               {u"\\\\a", 0}};
  for (const TCase& c : cases) EXPECT_EQ(GetPathRootLength(c.Path), c.Expected) << U8(c.Path);
}

TEST(PathStrings, TrailingSeparators) {
  // Even an empty path gets the separator, which turns it into the root folder.
  EXPECT_EQ(IncludeTrailingBackslash(u""), u"/");
  // A trailing "\" counts as a separator, so no "/" is added after it.
  EXPECT_EQ(IncludeTrailingBackslash(u"C:\\a\\"), u"C:\\a\\");
  EXPECT_EQ(IncludeTrailingBackslash(u"/a"), u"/a/");
  EXPECT_EQ(ExcludeTrailingBackslash(u"C:\\a\\"), u"C:\\a");
  // One separator is removed per call, not the whole run.
  EXPECT_EQ(ExcludeTrailingBackslash(u"/a//"), u"/a/");
  EXPECT_EQ(ExcludeTrailingBackslash(u"a"), u"a");
}

TEST(PathStrings, ParentAndLastElement) {
  // A trailing separator is passed over first, so "C:\a\b\" and "C:\a\b" have the same parent and
  // last element. For "/home/" the parent is "/", which becomes empty when its separator is
  // dropped.
  struct TCase {
    const char16_t *Path, *With, *Without, *Last;
  } cases[] = {{u"C:\\a\\b\\", u"C:\\a\\", u"C:\\a", u"b"},
               {u"C:\\a\\b", u"C:\\a\\", u"C:\\a", u"b"},
               {u"/home/user/file.txt", u"/home/user/", u"/home/user", u"file.txt"},
               {u"/home/", u"/", u"", u"home"},
               {u"file.txt", u"", u"", u"file.txt"},
               {u"", u"", u"", u""}};
  for (const TCase& c : cases) {
    EXPECT_EQ(ExtractParentPath(c.Path, true), c.With) << U8(c.Path);
    EXPECT_EQ(ExtractParentPath(c.Path, false), c.Without) << U8(c.Path);
    EXPECT_EQ(ExtractLastPathElement(c.Path), c.Last) << U8(c.Path);
  }
}

TEST(PathStrings, Extensions) {
  // Pos is the dot's position counted from 1, or the length plus 1 when the last element has no
  // dot: "x.tar.gz" gives 6, and so does "noext". A dot in a folder name does not count. "name."
  // gives the dot's position although its extension is empty.
  struct TCase {
    const char16_t* Name;
    int32_t Pos;
    const char16_t* Ext;
  } cases[] = {{u"a.b\\c", 6, u""},      {u"a.b/c", 6, u""},
               {u"name.", 5, u""},       {u".profile", 1, u".profile"},
               {u"x.tar.gz", 6, u".gz"}, {u"C:\\d.x\\f.png", 9, u".png"},
               {u"noext", 6, u""}};
  for (const TCase& c : cases) {
    EXPECT_EQ(FindExtensionPos(c.Name), c.Pos) << U8(c.Name);
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext) << U8(c.Name);
    // The length includes the dot, so ".gz" counts 3, but a lone trailing dot counts 0.
    EXPECT_EQ(GetExtensionLength(c.Name), int32_t(std::char_traits<char16_t>::length(c.Ext)));
  }
  EXPECT_EQ(ChangeFileExt(u"x.txt", u"png"), u"x.png");
  EXPECT_EQ(ChangeFileExt(u"x", u".png"), u"x.png");
  // An empty extension takes the dot away as well.
  EXPECT_EQ(ChangeFileExt(u"x.txt", u""), u"x");
  EXPECT_EQ(ChangeFileExt(u"/a.b/x", u"c"), u"/a.b/x.c");
}

TEST(PathStrings, RelativePaths) {
  // Steps up are written as "../", while the rest keeps the target's own separators, hence
  // "../c\f.txt". Whole elements are compared, so "/a/b/" and "/a/bc/x" share only "/a". A target
  // on another drive, or a base without a root, gives the target back unchanged.
  struct TCase {
    const char16_t *Base, *Target, *Expected;
  } cases[] = {{u"C:\\a\\b\\", u"C:\\a\\c\\f.txt", u"../c\\f.txt"},
               {u"C:\\a\\b", u"C:\\a\\b", u""},
               {u"C:\\a\\b\\", u"D:\\a\\c.txt", u"D:\\a\\c.txt"},
               {u"c:\\A\\B\\", u"C:\\a\\b\\x\\y.txt", u"x\\y.txt"},
               {u"a\\b\\", u"a\\b\\c", u"a\\b\\c"},
               {u"/home/user/show/", u"/home/user/pics/p.jpg", u"../pics/p.jpg"},
               {u"/home/user/show", u"/home/user/show/media/a.mp3", u"media/a.mp3"},
               {u"/a/b/", u"/a/bc/x", u"../bc/x"},
               {u"/a/b/c/", u"/x/y", u"../../../x/y"},
               {u"\\\\srv\\share\\a\\", u"\\\\SRV\\share\\b", u"../b"}};
  for (const TCase& c : cases)
    EXPECT_EQ(ExtractRelativePath(c.Base, c.Target), c.Expected) << U8(c.Base) << " " << U8(c.Target);
}

TEST(PathStrings, Joining) {
  EXPECT_EQ(JoinPath(u"C:\\a\\", u"\\b"), u"C:\\a\\b");
  EXPECT_EQ(JoinPath(u"", u"b"), u"b");
  EXPECT_EQ(JoinPath(u"/a", u"b"), u"/a/b");
  EXPECT_EQ(JoinPath(u"/a", u""), u"/a");
  EXPECT_EQ(JoinPath(u"/a/", u"b"), u"/a/b");
  // A leading separator in the second part does not make it absolute here, unlike in CombinePath;
  // the two separators at the joint become one.
  EXPECT_EQ(JoinPath(u"/a", u"/b"), u"/a/b");
  EXPECT_EQ(JoinPaths({u"/a", u"b/", u"/c"}, false), u"/a/b/c");
  // The separators already inside a part stay as they are; those added between and after the parts
  // are "/".
  EXPECT_EQ(JoinPaths({u"C:\\x", u"y"}, true), u"C:\\x/y/");
  EXPECT_EQ(JoinPaths({}, false), u"");
}

TEST(PathStrings, NamesWithoutCase) {
  EXPECT_TRUE(SameFileName(u"Photo.JPG", u"photo.jpg"));
  // Case is ignored beyond ASCII too: the first letters are the capital and small form of the same
  // umlaut.
  EXPECT_TRUE(SameFileName(u"\u00C4rger.txt", u"\u00E4RGER.TXT"));
  EXPECT_FALSE(SameFileName(u"a.txt", u"a.txt "));
  // Names that differ only in case share one key, so keys can be compared directly.
  EXPECT_EQ(FileNameKey(u"ABC.Txt"), FileNameKey(u"abc.tXT"));
}

TEST(LongPathPrefix, Rules) {
  const UString base = u"C:\\" + UString(244, u'x');  // 247 characters
  EXPECT_EQ(AddLongPathPrefix(base), base);
  // One character more than base makes 248, the first length that gets the prefix.
  EXPECT_EQ(AddLongPathPrefix(base + u"y"), u"\\\\?\\" + base + u"y");
  // Twelve characters of server and share plus 240 make 252, which is over the limit.
  const UString unc = u"\\\\srv\\share\\" + UString(240, u'z');
  // "\\?\UNC\" takes the place of the two leading backslashes instead of standing before them.
  EXPECT_EQ(AddLongPathPrefix(unc), u"\\\\?\\UNC\\srv\\share\\" + UString(240, u'z'));
  EXPECT_EQ(AddLongPathPrefix(u"\\\\?\\" + base + u"y"), u"\\\\?\\" + base + u"y");
  const UString posix = u"/" + UString(300, u'p');
  EXPECT_EQ(AddLongPathPrefix(posix), posix);
  EXPECT_TRUE(HasLongPathPrefix(u"\\\\?\\C", 5));
  // The four prefix characters alone do not count; at least one must follow.
  EXPECT_FALSE(HasLongPathPrefix(u"\\\\?\\", 4));
  EXPECT_EQ(RemoveLongPathPrefix(u"\\\\?\\UNC\\srv\\share", 17), u"\\\\srv\\share");
  EXPECT_EQ(RemoveLongPathPrefix(u"\\\\?\\unc\\srv", 11), u"\\\\srv");
  EXPECT_EQ(RemoveLongPathPrefix(u"\\\\?\\C:\\x", 8), u"C:\\x");
  EXPECT_EQ(RemoveLongPathPrefix(u"/plain", 6), u"/plain");
  // A negative length reads nothing and gives an empty text.
  EXPECT_EQ(RemoveLongPathPrefix(u"abc", -1), u"");
  EXPECT_EQ(ToNativePath(u"\\\\?\\C:\\x\\y"), "C:/x/y");
}

TEST(NativeNames, Utf8BothWays) {
  const UString name = u"caf\u00e9 \U0001F600.txt";
  EXPECT_EQ(ToUtf8(name), "caf\xC3\xA9 \xF0\x9F\x98\x80.txt");
  EXPECT_EQ(FromNativePath(ToUtf8(name)), name);
  // A byte that is not valid UTF-8 becomes U+FFFD, and the text after it is kept.
  EXPECT_EQ(FromNativePath("bad\xFFname"), u"bad\uFFFDname");
  // A lone surrogate has no UTF-8 form, so the three bytes of U+FFFD stand for it.
  EXPECT_EQ(ToUtf8(UString(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}


// Every mix of ASCII (backslashes too), two- and three-byte units, pairs and
// lone surrogates against an encoder written here from the UTF-8 rules, with
// and without the long-path prefix: the native name is that UTF-8 with '/'
// for each backslash.
TEST(NativeNames, RandomTextsEncodeAsTheUtf8RulesSay) {
  auto reference = [](const UString& Text) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
      uint32_t c = Text[i];
      // A high unit followed by a low one makes one character, and ++i consumes the second: D83D
      // DE00 gives 10000 + F400 + 200 = 1F600 in hex. Other surrogates fall through to the
      // replacement character.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
      else if (c >= 0xD800 && c < 0xE000)
        c = 0xFFFD;
      if (c < 0x80) {
        out += char(c);
      } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        // For 20AC the three bytes are E2 82 AC: the top 4 bits, then twice 6 bits.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
      } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
      }
    }
    return out;
  };
  // The values sit on both sides of the limits where the number of bytes changes, and at the ends
  // of the surrogate ranges.
  const char16_t pool[] = {u'a', u'Z', u'/', u'\\', u'.', u'0', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC,
                           0xFFFD, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00};
  // A fixed start gives the same texts on each run, so the round number in a failure is enough to
  // find the text again.
  uint32_t seed = 12345;
  for (int round = 0; round < 20000; ++round) {
    UString text;
    const int length = int(seed % 24);
    for (int i = 0; i < length; ++i) {
      // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform with
      // a 32-bit int.
      seed = seed * 1664525u + 1013904223u;
      // Mostly ASCII, as paths are, so both the ASCII run and the rest are met.
      text += (seed >> 28) < 10 ? char16_t(u'a' + (seed >> 8) % 26) : pool[(seed >> 8) % std::size(pool)];
    }
    // This step is needed when the length is 0: the inner loop then leaves seed alone, and without
    // it the remaining rounds would all test the empty text.
    seed = seed * 1664525u + 1013904223u;
    const std::string utf8 = reference(text);
    ASSERT_EQ(ToUtf8(text), utf8) << round;
    // Replacing byte by byte is correct because UTF-8 uses values below 80 hex for ASCII
    // characters alone.
    std::string native = utf8;
    for (char& c : native)
      if (c == '\\') c = '/';
    ASSERT_EQ(ToNativePath(text), native) << round;
    // An empty text is left out because the bare prefix is not taken as one.
    if (!text.empty() && text[0] != u'\\') {
      ASSERT_EQ(ToNativePath(u"\\\\?\\" + text), native) << round;
    }
  }
}

}  // namespace
}  // namespace os
