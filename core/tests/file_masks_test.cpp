/*
 * Checks how file mask text is parsed and how the resulting masks match names. A compound mask
 * holds a list of include masks and, after a bar, exclude masks; each single mask is a chain of
 * parts for stars, dots and literal text. SetMask parses and throws EFileMaskParsing on bad text,
 * and Matches then runs a name against the stored parts. The tests cover results, error messages,
 * the shape of the part chain, and the time taken by masks with many stars.
 */
#include "core/file_masks.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

bool Matches(const char16_t* Mask, const char16_t* Name) {
  TRef<TCompoundFileMask> mask = New<TCompoundFileMask>();
  mask->SetMask(Mask);
  return mask->Matches(Name);
}

// Letter case is ignored, beyond ASCII too. A comma or semicolon separates masks, blanks around it
// are dropped, and quotes keep a blank inside a name. With no include mask any name passes unless
// excluded, so "|*.tmp" accepts x.doc. A question mark takes exactly one character, which may be a
// dot. "*.*" also accepts names without a dot, while "*." accepts just those.
TEST(FileMasks, MatchTable) {
  struct {
    const char16_t* Mask;
    const char16_t* Name;
    bool Result;
  } cases[] = {
      {u"*.jpg,*.jpeg;*.png", u"photo.JPG", true},
      {u"*.jpg,*.jpeg;*.png", u"a.b.png", true},
      {u"*.jpg,*.jpeg;*.png", u"photo.jpg.bak", false},
      {u"*.*", u"readme", true},
      {u"*.*", u"a.b", true},
      {u"*.", u"readme", true},
      {u"*.", u"a.b", false},
      {u"*.txt", u"readme", false},
      {u"a.b.", u"a.b", true},
      {u"|*.tmp", u"x.doc", true},
      {u"|*.tmp", u"x.tmp", false},
      {u"*.jpg|thumb*", u"img.jpg", true},
      {u"*.jpg|thumb*", u"thumb1.jpg", false},
      {u"a?c", u"abc", true},
      {u"a?c", u"a.c", true},
      {u"a?c", u"ac", false},
      {u"a?c", u"abbc", false},
      {u"**x", u"abx", true},
      {u"*.jpg ; *.png", u"a.png", true},
      {u"*.jpg ; *.png", u"a.jpg", true},
      {u"\"my file\".txt", u"My File.txt", true},
      {u"", u"anything", true},
      {u"*", u"", true},
      {u"?", u"", false},
      {u"x*", u"x", true},
      {u"*x", u"", false},
      {u"\u00e9t\u00e9*", u"\u00c9T\u00c9.mp3", true},
      {u"*.tar.gz", u"a.tar.gz", true},
      {u"*.tar.gz", u"a.gz", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matches(c.Mask, c.Name), c.Result)
        << std::string(c.Mask, c.Mask + std::char_traits<char16_t>::length(c.Mask)) << " / "
        << std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name));
  }
}

// Positions count from 1: in "*.a||*.b" the second bar is at 5. Blanks after a separator or bar
// promise another mask and fail, although the same text without the blanks is accepted.
TEST(FileMasks, ErrorTable) {
  struct {
    const char16_t* Mask;
    const char* Message;
  } cases[] = {
      {u";*.a", "Incorrect separator \";\" at pos: 1"},
      {u" ,", "Incorrect separator \",\" at pos: 2"},
      {u"*.a||*.b", "Incorrect Exclude File Mask Prefix \"|\" at pos: 5"},
      {u"*.a,|", "Incorrect Exclude File Mask Prefix \"|\" at pos: 5"},
      {u"*.a|*.b|*.c", "Duplicate Exclude File Mask Prefix \"|\" at pos: 8"},
      {u"   ", "File Mask Expected"},
      {u"*.a, ", "File Mask Expected"},
      {u"*.a| ", "File Mask Expected"},
      {u"\"*\"", " Incorrect File Mask: Brace hasn't been closed "},
      {u"\"a.b", " Incorrect File Mask: Brace hasn't been closed "},
  };
  for (const auto& c : cases) {
    TRef<TCompoundFileMask> mask = New<TCompoundFileMask>();
    try {
      mask->SetMask(c.Mask);
      // Reached when SetMask did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "accepted " << c.Message;
    } catch (const EFileMaskParsing& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
    // The text is forgotten, so the same mask fails again.
    EXPECT_THROW(mask->SetMask(c.Mask), EFileMaskParsing);
  }
}

TEST(FileMasks, TrailingSeparatorOrBarIsAccepted) {
  // Empty ends are allowed, even after a doubled semicolon or with a bar alone.
  for (const char16_t* text : {u"*.a,", u"*.a;;", u"*.a|", u"|"}) {
    TRef<TCompoundFileMask> mask = New<TCompoundFileMask>();
    EXPECT_NO_THROW(mask->SetMask(text));
  }
}

TEST(FileMasks, PartsOfAMask) {
  TRef<TSingleFileMask> mask = New<TSingleFileMask>();
  mask->SetMask(u"**x");
  // Two stars in a row become one part, so the literal follows directly. The ASSERT leaves the
  // test before the next line could follow a null pointer.
  ASSERT_NE(dynamic_cast<TAnyChars*>(mask->Parts), nullptr);
  auto* literal = dynamic_cast<TEqualPart*>(mask->Parts->Next);
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->Text, u"x");
  EXPECT_EQ(literal->Next, nullptr);

  TRef<TCompoundFileMask> compound = New<TCompoundFileMask>();
  // Gives the chain star, dot, "jpg" for the first mask: the blank before the semicolon is not
  // part of the literal.
  compound->SetMask(u"*.jpg ;*.png");
  ASSERT_NE(compound->Includes, nullptr);
  TMaskPart* part = compound->Includes->Parts;
  ASSERT_NE(part, nullptr);
  ASSERT_NE(dynamic_cast<TDotChar*>(part->Next), nullptr);
  EXPECT_EQ(dynamic_cast<TDotChar*>(part->Next)->DotIndex, 0);
  auto* jpg = dynamic_cast<TEqualPart*>(part->Next->Next);
  ASSERT_NE(jpg, nullptr);
  EXPECT_EQ(jpg->Text, u"jpg");
  ASSERT_NE(compound->Includes->Next, nullptr);
  EXPECT_EQ(compound->Includes->Next->Next, nullptr);
}

TEST(FileMasks, SingleMaskRejectsASecondMask) {
  TRef<TSingleFileMask> mask = New<TSingleFileMask>();
  try {
    mask->SetMask(u"*.a;*.b");
    ADD_FAILURE();
  } catch (const EFileMaskParsing& e) {
    // The semicolon is the fourth character; a single mask has no room for what follows it.
    EXPECT_STREQ(e.what(), "Incorrect Single File Mask Format at pos: 4");
  }
  // A single mask that was never set matches nothing, whereas a compound mask set to empty text
  // matches any name.
  EXPECT_FALSE(New<TSingleFileMask>()->Matches(u"x"));
}

// Without remembering failed stars this mask tries every split of the name.
TEST(FileMasks, ManyStarsOnALongNameFinish) {
  TRef<TCompoundFileMask> mask = New<TCompoundFileMask>();
  mask->SetMask(u"*a*a*a*a*a*a*a*a*a*a*a*a*b");
  // The long run of a's satisfies the stars in a huge number of ways, and the missing b makes each
  // of them fail. The second name ends in b and must still match.
  EXPECT_FALSE(mask->Matches(std::u16string(250, u'a')));
  EXPECT_TRUE(mask->Matches(std::u16string(250, u'a') + u"b"));
}

TEST(FileMasks, SameTextIsNotParsedAgain) {
  TRef<TCompoundFileMask> mask = New<TCompoundFileMask>();
  mask->SetMask(u"*.a");
  TSingleFileMask* first = mask->Includes;
  mask->SetMask(u"*.a");
  // The parsed list is kept when the text is unchanged, so pointers into it stay valid until the
  // mask is cleared or given other text.
  EXPECT_EQ(mask->Includes, first);
  mask->Clear();
  EXPECT_EQ(mask->Includes, nullptr);
}

}  // namespace
}  // namespace core
