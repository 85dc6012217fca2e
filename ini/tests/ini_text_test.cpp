#include "ini/ini_text.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "core/log.h"
#include "core/stream.h"
#include "core/tests/external_tool.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "ini/tests/ini_test_support.h"

namespace ini {
namespace {

using testing_support::Bytes;
using testing_support::Load;
using testing_support::Saved;
using testing_support::Text;

// Every line kind, nested blocks, an escaped value, a repeated name, a
// comment, a stray "end", empty names and values and non-ASCII text, written
// exactly as the savers write it.
const char kCanonical[] =
    "; project\r\n"
    "top=1\r\n"
    "\r\n"
    "[Main]\r\n"
    "Title=Summer \xE2\x80\x94 2026\r\n"
    "Empty=\r\n"
    "Notes=line one\\nline \\\\two\\n\r\n"
    "Equation=a = b = c\r\n"
    "Float=-48.8429985046386719\r\n"
    "end\r\n"
    "object Pic:Image\r\n"
    "  File=C:\\pics\\a.jpg\r\n"
    "  object Frame:Border\r\n"
    "    Width=3\r\n"
    "    object\r\n"
    "      Deep=yes\r\n"
    "    end\r\n"
    "  end\r\n"
    "  ; inside\r\n"
    "\r\n"
    "end\r\n"
    "object a:b:c\r\n"
    "end\r\n"
    "object :OnlyType\r\n"
    "end\r\n"
    "\r\n"
    "[]\r\n"
    "k=v\r\n"
    "[Slide1]\r\n"
    "Color=1\r\n"
    "color=2\r\n";

TEST(IniText, CanonicalTextRoundTripsByteIdentical) {
  auto doc = Load(kCanonical);
  EXPECT_EQ(Saved(doc.Get()), kCanonical);
  const std::string withBom = Text(doc->SaveToBytes(true));
  EXPECT_EQ(withBom, std::string("\xEF\xBB\xBF") + kCanonical);
  auto again = Load(Saved(doc.Get()));
  EXPECT_EQ(Saved(again.Get()), kCanonical);
  EXPECT_EQ(doc->SectionCount(), 3);
  EXPECT_EQ(GetValue(doc->GetValueByPath(u"Main:Pic:Frame::Deep")), u"yes");
  EXPECT_EQ(UnescapeIniText(doc->FindSection(u"Main")->FindValue(u"Notes")->GetValueBytes()),
            u"line one\r\nline \\two\r\n");
}

TEST(IniText, EverySaverWritesTheSameBytesWhateverTheLineLengths) {
  // Lines longer than a stream saver's buffer, lines that end just past a
  // buffer's end, many short ones: written in one piece or piece by piece,
  // the text is the same.
  std::string text = kCanonical;
  text += "[Long]\r\nk=" + std::string(40000, 'x') + "\r\nobject " + std::string(40000, 'y') + ":T\r\n";
  for (int i = 0; i < 3000; ++i)
    text += "  key" + std::to_string(i) + "=" + std::string(size_t(i % 97), 'v') + "\r\n";
  text += "  object " + std::string(33000, 'z') + "\r\n  end\r\nend\r\n";
  auto doc = Load(text);
  EXPECT_EQ(Saved(doc.Get()), text);
  auto stream = core::New<core::TMemoryStream>();
  ASSERT_TRUE(doc->SaveToStream(stream.Get(), false));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize())), text);
  // An escaping saver takes every piece through its own writers.
  auto escaped = core::New<TIniFile>();
  ASSERT_TRUE(escaped->LoadFromEscapedText(doc->GetEscapedText()));
  EXPECT_EQ(Saved(escaped.Get()), text);
}

TEST(IniText, SkippedItemsAreLeftOutWithAllTheyHold) {
  auto doc = Load(
      "top=1\r\n[A]\r\nx=1\r\nobject Gone:T\r\n  x=2\r\nend\r\nobject Kept:T\r\n  x=3\r\n  y=4\r\nend\r\n"
      "[B]\r\ny=5\r\n");
  const auto save = [&](TTextSaver::TSkipItem Skip) {
    auto stream = core::New<core::TMemoryStream>();
    EXPECT_TRUE(doc->SaveToStream(stream.Get(), false, Skip));
    return std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize()));
  };
  EXPECT_EQ(save(nullptr), Saved(doc.Get()));
  EXPECT_EQ(save([](const TIniItem* Item) {
              const std::string_view name = Item->GetNameBytes().View();
              return name == "x" || name == "Gone";
            }),
            "top=1\r\n[A]\r\nobject Kept:T\r\n  y=4\r\nend\r\n[B]\r\ny=5\r\n");
  EXPECT_EQ(
      save([](const TIniItem* Item) { return Item->GetNameBytes().View() == "B"; }),
      "top=1\r\n[A]\r\nx=1\r\nobject Gone:T\r\n  x=2\r\nend\r\nobject Kept:T\r\n  x=3\r\n  y=4\r\nend\r\n");
}

// A name or value holding a line break cannot be one line of the text: the
// stream save answers false (a text that would read back as another
// document is no save); a U+2028 is text like any other.
TEST(IniText, ALineBreakInAPartFailsTheStreamSave) {
  const struct {
    const char* Part;
    void (*Put)(TIniFile* Document, const core::UString& Text);
  } parts[] = {
      {"value", [](TIniFile* D, const core::UString& T) { D->GetOrAddSection(u"S")->GetOrAddValue(u"k")->SetValue(T); }},
      {"key", [](TIniFile* D, const core::UString& T) { D->GetOrAddSection(u"S")->GetOrAddValue(T)->SetValue(u"1"); }},
      {"section", [](TIniFile* D, const core::UString& T) { D->GetOrAddSection(T)->GetOrAddValue(u"k")->SetValue(u"1"); }},
      {"object", [](TIniFile* D, const core::UString& T) { TIniObject::Create(D->GetOrAddSection(u"S"), T, u"Type"); }},
  };
  const struct {
    core::UString Text;
    bool Saves;
  } texts[] = {{u"a\rb", false}, {u"a\nb", false}, {u"ab\r\n", false}, {u"a\u2028b", true}, {u"ab", true}};
  for (const auto& part : parts) {
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(part.Part) + " " + core::UTF16ToUTF8(text.Text));
      auto doc = core::New<TIniFile>();
      part.Put(doc.Get(), text.Text);
      auto stream = core::New<core::TMemoryStream>();
      EXPECT_EQ(doc->SaveToStream(stream.Get(), false), text.Saves);
      if (text.Saves) {
        stream->SetPosition(0);
        auto again = core::New<TIniFile>();
        ASSERT_TRUE(again->LoadFromStream(stream.Get()));
        EXPECT_EQ(Saved(again.Get()), Saved(doc.Get()));
      }
    }
  }
}

struct TNormalizeCase {
  const char* In;
  const char* Out;
};

// Leading and trailing blanks go, every line ends with CR LF, blocks are
// indented two spaces per level, keywords are written in lower case.
const TNormalizeCase kNormalizeCases[] = {
    {"a=1\nb=2", "a=1\r\nb=2\r\n"},
    {"a=1\rb=2\r", "a=1\r\nb=2\r\n"},
    {"a=1\n\rb=2", "a=1\r\nb=2\r\n"},
    {"  key  =  value  \t\n", "key=value\r\n"},
    {"\t; note  \n", "; note\r\n"},
    {"OBJECT Pic:Image\nx=1\nEND\n", "object Pic:Image\r\n  x=1\r\nend\r\n"},
    {"object\nend", "object\r\nend\r\n"},
    {"[S]\nEnd\n", "[S]\r\nend\r\n"},
    {"[ Main ] trailing\n", "[Main]\r\n"},
    {"[Main\n", "[Main\r\n"},
    {"[A]\na=1\n[B]\nb=1\n[a]\nc=1\n", "[A]\r\na=1\r\nc=1\r\n[B]\r\nb=1\r\n"},
    {"[S]\nobject O\nk=1\n", "[S]\r\nobject O\r\n  k=1\r\nend\r\n"},
    {"[S]\nobject O\nk=1\n[T]\nm=2\n", "[S]\r\nobject O\r\n  k=1\r\nend\r\n[T]\r\nm=2\r\n"},
    {"end\nend\n", "end\r\nend\r\n"},
    {"      deep=1\n", "deep=1\r\n"},
    {"object ::\nend\n", "object ::\r\nend\r\n"},
    {"object a::\nend\n", "object a::\r\nend\r\n"},
};

TEST(IniText, TextIsWrittenInItsCanonicalForm) {
  for (const TNormalizeCase& c : kNormalizeCases) {
    auto doc = Load(c.In);
    EXPECT_EQ(Saved(doc.Get()), c.Out) << c.In;
    auto again = Load(Saved(doc.Get()));
    EXPECT_EQ(Saved(again.Get()), c.Out) << c.In;
  }
}

TEST(IniText, LfOnlyInputIsSavedWithMarkAndCrLf) {
  auto doc = Load("[Main]\nName=x\nobject A:B\n  k=1\nend\n");
  EXPECT_EQ(Text(doc->SaveToBytes(true)), "\xEF\xBB\xBF[Main]\r\nName=x\r\nobject A:B\r\n  k=1\r\nend\r\n");
}

TEST(IniText, InvalidUtf8BytesAreKeptAsTheyWere) {
  const std::string text = "k=\xFF\xFE\xC3(\r\n[\x80]\r\nx=\xED\xA0\x80\r\n";
  auto doc = Load(text);
  EXPECT_EQ(Saved(doc.Get()), text);
  EXPECT_EQ(doc->SectionCount(), 1);
}

TEST(IniText, OverDeepBlocksAreFlattenedNotFollowed) {
  std::string text = "[S]\n";
  const int depth = 5000;
  for (int i = 0; i < depth; ++i) text += "object o\n";
  text += "k=1\n";
  for (int i = 0; i < depth; ++i) text += "end\n";
  text += "after=2\n";
  auto doc = Load(text);
  TIniList* list = doc->FindSection(u"S");
  int levels = 0;
  while (TIniObject* o = list->GetFirstObject()) {
    list = o;
    ++levels;
  }
  EXPECT_EQ(levels, kMaxObjectDepth);
  EXPECT_EQ(GetValue(list->FindValue(u"k")), u"1");
  EXPECT_EQ(GetValue(doc->FindSection(u"S")->FindValue(u"after")), u"2");
  const std::string saved = Saved(doc.Get());
  auto again = Load(saved);
  EXPECT_EQ(Saved(again.Get()), saved);
  doc.Reset();  // freeing the tree must not exhaust the stack either
}

// Over-deep headers without their "end": the saved text closes every block,
// and those "end" lines must close the same blocks when the text is read again.
TEST(IniText, UnclosedOverDeepBlocksSaveStableTheFirstTime) {
  std::string text = "[S]\n";
  for (int i = 0; i < kMaxObjectDepth + 40; ++i) text += "object o" + std::to_string(i) + "\n";
  text += "k=1\n[T]\nend\nx=2\n";
  auto doc = Load(text);
  const std::string first = Saved(doc.Get());
  auto again = Load(first);
  EXPECT_EQ(Saved(again.Get()), first);
  EXPECT_EQ(GetValue(again->FindSection(u"T")->FindValue(u"x")), u"2");
}

// Deep nesting must not multiply the size of a text: a save of what loaded
// has to load again (under the size limit), so indentation stops growing.
TEST(IniText, DeepTextDoesNotGrowPastWhatLoadsAgain) {
  std::string text = "[S]\n";
  for (int i = 0; i < 170000; ++i) text += "object\n";
  auto doc = Load(text);
  const std::string saved = Saved(doc.Get());
  // With two spaces per level each line of the deepest block took 512 more
  // bytes; a 12 MB text of this kind then saved as hundreds of megabytes.
  EXPECT_LT(saved.size(), 6 * text.size());
  auto again = Load(saved);
  EXPECT_EQ(Saved(again.Get()), saved);
}

TEST(IniText, ATextThatWouldNotLoadAgainIsNotSaved) {
  auto doc = core::New<TIniFile>();
  doc->GetOrAddValue(u"k")->SetValueBytes(
      core::TByteString(core::TByteDynArray(int32_t(kMaxIniTextSize) - 4)));
  auto stream = core::New<core::TMemoryStream>();
  EXPECT_FALSE(doc->SaveToStream(stream.Get(), false));  // "k=", the value, CR LF: just at the limit
  EXPECT_GE(stream->GetSize(), kMaxIniTextSize);
  testing_support::TTempDir dir;
  const core::UString file = core::AsciiToUString(dir.File("big.ini"));
  core::test_support::WriteAll(dir.File("big.ini"), "old=1\r\n");
  EXPECT_FALSE(doc->SaveToFile(file));
  EXPECT_EQ(core::test_support::ReadAll(dir.File("big.ini")), "old=1\r\n");
}

TEST(IniText, PathsCreateNoBlockDeeperThanTheLoaderReads) {
  auto doc = core::New<TIniFile>();
  core::UString path = u"S:";
  for (int i = 0; i < 100000; ++i) path += u"o:";
  path += u"k";
  EXPECT_EQ(doc->GetValueByPath(path), nullptr);
  TIniList* list = doc->FindSection(u"S");
  int levels = 0;
  while (TIniObject* o = list->GetFirstObject()) {
    list = o;
    ++levels;
  }
  EXPECT_EQ(levels, kMaxObjectDepth);
  const std::string saved = Saved(doc.Get());  // within the stack
  EXPECT_EQ(Saved(Load(saved).Get()), saved);
  core::UString fits = u"S:";
  for (int i = 0; i < kMaxObjectDepth; ++i) fits += u"o:";
  EXPECT_NE(doc->GetValueByPath(fits + u"k"), nullptr);
}

TEST(IniText, BytesWithAMarkLoadLikeAFile) {
  auto doc = Load("\xEF\xBB\xBF[S]\r\nk=1\r\n");
  EXPECT_EQ(doc->ReadString(u"S", u"k", u""), u"1");
  auto again = core::New<TIniFile>();
  EXPECT_TRUE(again->LoadFromBytes(doc->SaveToBytes(true)));
  EXPECT_EQ(Saved(again.Get()), "[S]\r\nk=1\r\n");
}

// U+FEFF in UTF-8, as an encoding mark or as text.
#define XYL_FEFF "\xEF\xBB\xBF"
// The UTF-16 little-endian mark.
#define XYL_FFFE "\xFF\xFE"

struct TInnerMarkCase {
  const char* In;
  const char16_t* Section;  // u"" for the lines before the first header
  int32_t Item;             // index in that section
  const char* Name;         // the item's bytes, U+FEFF kept
  const char* Value;
};

// Only a mark at byte 0 is the encoding mark: a U+FEFF after blanks, in a
// name, a value or a comment is text.
const TInnerMarkCase kInnerMarkCases[] = {
    {"\t" XYL_FEFF, u"", 0, "", XYL_FEFF},
    {" " XYL_FEFF "a=1", u"", 0, XYL_FEFF "a", "1"},
    {"\t" XYL_FEFF "; note", u"", 0, "", XYL_FEFF "; note"},
    {"[s]\n\t" XYL_FEFF "k=1", u"s", 0, XYL_FEFF "k", "1"},
    {"\t" XYL_FEFF "k=1\n[s]\nm=2\n", u"", 0, XYL_FEFF "k", "1"},
    {"k=" XYL_FEFF "v", u"", 0, "k", XYL_FEFF "v"},
    {"\n " XYL_FEFF "a=1", u"", 1, XYL_FEFF "a", "1"},
    {XYL_FEFF XYL_FEFF "a=1", u"", 0, XYL_FEFF "a", "1"},
    {XYL_FEFF "\t" XYL_FEFF XYL_FEFF, u"", 0, "", XYL_FEFF XYL_FEFF},
    {"  " XYL_FEFF "=x", u"", 0, XYL_FEFF, "x"},
    // After each kind of line break, and in a section's name.
    {"k=1\r" XYL_FEFF "a=2", u"", 1, XYL_FEFF "a", "2"},
    {"k=1\r\n" XYL_FEFF "a=2", u"", 1, XYL_FEFF "a", "2"},
    {"k=1\n\r" XYL_FEFF "a=2", u"", 1, XYL_FEFF "a", "2"},
    {XYL_FEFF "[" XYL_FEFF "s]\r\n" XYL_FEFF "k=1", u"\uFEFFs", 0, XYL_FEFF "k", "1"},
    // FF FE (the UTF-16 mark) opening the text is no mark for bytes, but a
    // stream starting with it is read as UTF-16: a UTF-8 mark behind a UTF-16
    // one, or a first line that begins with those bytes after blanks.
    {XYL_FEFF XYL_FFFE "a=1\n[s]\nk=2", u"", 0, XYL_FFFE "a", "1"},
    {"\t" XYL_FFFE, u"", 0, "", XYL_FFFE},
    {XYL_FFFE "a=1", u"", 0, XYL_FFFE "a", "1"},
};

void ExpectInnerMarkKept(TIniFile* Doc, const TInnerMarkCase& C, const std::string& Route) {
  SCOPED_TRACE(testing::Message() << "in: \"" << C.In << "\" via " << Route);
  const TIniSection* section = Doc->FindSection(C.Section);
  ASSERT_NE(section, nullptr);
  ASSERT_GT(section->Count(), C.Item);
  const TIniItem* item = section->Items()[size_t(C.Item)];
  EXPECT_EQ(Text(item->GetNameBytes()), C.Name);
  EXPECT_EQ(Text(item->GetValueBytes()), C.Value);
}

TEST(IniText, AByteOrderMarkInsideTheTextIsKeptThroughEverySave) {
  for (const TInnerMarkCase& c : kInnerMarkCases) {
    auto first = Load(c.In);
    ExpectInnerMarkKept(first.Get(), c, "the first load");
    const std::string saved = Text(first->SaveToBytes(false));
    // Bytes without a mark asked for, again and again.
    for (int round = 1; round <= 3; ++round) {
      auto doc = Load(saved);
      ExpectInnerMarkKept(doc.Get(), c, "bytes, round " + std::to_string(round));
      EXPECT_EQ(Text(doc->SaveToBytes(false)), saved) << c.In;
    }
    auto marked = Load(Text(first->SaveToBytes(true)));
    ExpectInnerMarkKept(marked.Get(), c, "bytes with a mark");
    EXPECT_EQ(Text(marked->SaveToBytes(false)), saved) << c.In;
    for (const bool withMark : {false, true}) {
      auto stream = core::New<core::TMemoryStream>();
      ASSERT_TRUE(first->SaveToStream(stream.Get(), withMark));
      stream->SetPosition(0);
      auto doc = core::New<TIniFile>();
      ASSERT_TRUE(doc->LoadFromStream(stream.Get()));
      ExpectInnerMarkKept(doc.Get(), c, withMark ? "a stream with a mark" : "a stream");
      EXPECT_EQ(Text(doc->SaveToBytes(false)), saved) << c.In;
    }
    auto unescaped = core::New<TIniFile>();
    ASSERT_TRUE(unescaped->LoadFromEscapedText(first->GetEscapedText()));
    ExpectInnerMarkKept(unescaped.Get(), c, "the escaped text");
    EXPECT_EQ(Text(unescaped->SaveToBytes(false)), saved) << c.In;
  }
}

TEST(IniText, AFileWhoseFirstLineBeginsWithAByteOrderMarkKeepsIt) {
  testing_support::TTempDir dir;
  const core::UString file = core::UTF8ToUTF16(dir.File("mark.ini"));
  auto doc = Load(" " XYL_FEFF "a=1\n[s]\nk=" XYL_FEFF "\n");
  ASSERT_TRUE(doc->SaveToFile(file));
  for (int round = 1; round <= 2; ++round) {
    auto again = core::New<TIniFile>();
    ASSERT_TRUE(again->LoadFromFile(file));
    EXPECT_EQ(again->ReadString(u"", u"\uFEFFa", u""), u"1") << round;
    EXPECT_EQ(again->ReadString(u"s", u"k", u""), u"\uFEFF") << round;
    ASSERT_TRUE(again->SaveToFile(file));
  }
}

// Random nested documents, hostile depths among them: what loaded once saves
// to bytes that load to the same tree and save to the same bytes.
TEST(IniText, RandomNestedDocumentsSaveStableTheFirstTime) {
  std::mt19937_64 random(1414);
  const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r"};
  const char* const blanks[] = {"", " ", "  ", "\t", " \t "};
  auto word = [&] {
    static const char kChars[] = "abcXYZ019_:=;[] .\x80\xC3\xA9";
    std::string w;
    for (int n = int(random() % 6); n > 0; --n) w += kChars[random() % (sizeof kChars - 1)];
    return w;
  };
  for (int doc = 0; doc < 1000; ++doc) {
    std::string text;
    const bool hostile = doc % 10 == 0;
    const int lines = hostile ? 600 : int(random() % 60);
    for (int i = 0; i < lines; ++i) {
      std::string line = blanks[random() % 5];
      const int kind = int(random() % 10);
      if (hostile && i < 250 + int(random() % 60)) {
        line += "object " + word();  // a run down to the depth limit and past it
      } else if (hostile && random() % 3) {
        line += random() % 4 ? "object " + word() : "end";
      } else if (kind == 0) {
        line += "[" + word() + "]" + word();
      } else if (kind == 1) {
        line += (random() % 2 ? "object " : "OBJECT ") + word() + (random() % 2 ? ":" + word() : "");
      } else if (kind == 2) {
        line += random() % 2 ? "end" : "End " + word();
      } else if (kind <= 6) {
        line += word() + "x=" + word();
      } else if (kind == 7) {
        line += ";" + word();
      } else if (kind == 8) {
        line += word();
      }
      text += line + blanks[random() % 5] + (i + 1 < lines || random() % 2 ? breaks[random() % 4] : "");
    }
    auto first = Load(text);
    const std::string saved = Saved(first.Get());
    auto second = Load(saved);
    ASSERT_EQ(Saved(second.Get()), saved) << "document " << doc;
  }
}

TEST(IniText, UnbalancedBlocksGiveACleanTree) {
  auto doc = Load("end\r\n[S]\r\nobject A\r\n  object B\r\n    k=1\r\n");
  EXPECT_EQ(Saved(doc.Get()), "end\r\n[S]\r\nobject A\r\n  object B\r\n    k=1\r\n  end\r\nend\r\n");
}

TEST(IniText, AVeryLongLineIsOneKey) {
  std::string value(8 << 20, 'x');
  auto doc = Load("k=" + value + "\r\n");
  EXPECT_EQ(doc->FindValue(u"k")->GetValueBytes().Length(), int32_t(value.size()));
}

TEST(IniText, OversizedTextIsRefused) {
  // Only the length matters; the bytes are never looked at.
  const core::TByteString huge{core::TByteDynArray(int32_t(kMaxIniTextSize))};
  auto doc = Load("k=1\r\n");
  EXPECT_FALSE(doc->LoadFromBytes(huge));
  EXPECT_EQ(doc->Count(), 0);
}

TEST(IniText, EscapingDropsControlsAndJoinsLines) {
  const core::TByteString escaped = EscapeIniText(u"a\tb\r\nc\\d\n\re\rf");
  EXPECT_EQ(Text(escaped), "ab\\nc\\\\d\\ne\\nf");
  EXPECT_EQ(UnescapeIniText(escaped), u"ab\r\nc\\d\r\ne\r\nf");
}

struct TUnescapeCase {
  const char* In;
  const char* Out;  // nullptr: malformed
};

TEST(IniText, MalformedEscapesAreRejected) {
  const TUnescapeCase cases[] = {{"a\\\\b", "a\\b"}, {"\\n", "\r\n"},    {"a\\", nullptr},
                                 {"a\\t", nullptr},  {"plain", "plain"}, {"", ""}};
  for (const TUnescapeCase& c : cases) {
    const core::TByteString in = Bytes(c.In);
    std::string target(64, '\0');
    const int32_t n = UnescapeIniBytes(in, reinterpret_cast<uint8_t*>(target.data()), 63, 0, in.Length());
    if (!c.Out) {
      EXPECT_EQ(n, -1) << c.In;
      EXPECT_TRUE(UnescapeIniValue(in, 0, in.Length()).IsEmpty()) << c.In;
    } else {
      EXPECT_EQ(target.substr(0, size_t(n)), c.Out) << c.In;
    }
  }
}

TEST(IniText, EscapedDocumentRoundTrips) {
  auto doc = Load(kCanonical);
  const core::TByteString escaped = doc->GetEscapedText();
  EXPECT_EQ(Text(escaped).find('\r'), std::string::npos);
  EXPECT_EQ(Text(escaped).find('\n'), std::string::npos);
  auto back = core::New<TIniFile>();
  ASSERT_TRUE(back->LoadFromEscapedText(escaped));
  EXPECT_EQ(Saved(back.Get()), kCanonical);
  EXPECT_FALSE(back->LoadFromEscapedText(Bytes("a=1\\x")));
  EXPECT_EQ(back->Count(), 0);
}

// --- Against Python's configparser ------------------------------------------------

std::string RandomBlockFreeText(std::mt19937& Random) {
  static const char* kWords[] = {"alpha", "Beta", "gamma", "x", "Title", "a b", "k1", "k2", "value=x", "[v]"};
  std::uniform_int_distribution<int> word(0, 9), small(0, 5), pad(0, 2);
  auto blanks = [&] { return std::string(size_t(pad(Random)), Random() % 2 ? ' ' : '\t'); };
  std::string text;
  const int sections = 1 + small(Random);
  for (int s = 0; s < sections; ++s) {
    // Names unique under case folding (configparser compares them exactly).
    // configparser keeps blanks inside the brackets; none are written there.
    text += "[Sec" + std::to_string(Random() % 4) + "]" + (Random() % 2 ? "\r\n" : "\n");
    const int lines = small(Random) * 2;
    for (int l = 0; l < lines; ++l) {
      switch (small(Random)) {
        case 0:
          text += "; comment " + std::string(kWords[word(Random)]);
          break;
        case 1:
          break;  // blank line
        default: {
          std::string key = "key" + std::to_string(word(Random));
          std::string value = word(Random) < 8 ? kWords[word(Random)] : "";
          if (Random() % 3 == 0) value += " = tail";
          text += key + blanks() + "=" + blanks() + value + blanks();
        }
      }
      text += Random() % 3 ? "\n" : "\r\n";
    }
  }
  return text;
}

// Documents are separated by NUL bytes; the dump of each ends with a line "#".
const char kConfigParserDump[] =
    "python3 -c \"import configparser,sys\n"
    "for text in sys.stdin.buffer.read().decode().split(chr(0)):\n"
    "  cp=configparser.ConfigParser(strict=False,interpolation=None)\n"
    "  cp.optionxform=str\n"
    "  cp.read_string(text)\n"
    "  for s in cp.sections():\n"
    "    for k,v in cp.items(s,raw=True): print(s+'|'+k+'|'+v)\n"
    "  print('#')\n\"";

std::set<std::string> OurDump(TIniFile* Doc) {
  std::set<std::string> lines;
  for (int32_t i = 0; i < Doc->SectionCount(); ++i) {
    TIniSection* s = Doc->GetSection(i);
    for (TIniItem* item : s->Items()) {
      if (!item->IsValue() || s->FindValueBytes(item->GetNameBytes()) != item) continue;
      lines.insert(Text(s->GetNameBytes()) + "|" + Text(item->GetNameBytes()) + "|" +
                   Text(item->GetValueBytes()));
    }
  }
  return lines;
}

std::vector<std::set<std::string>> Dumps(const std::string& Text) {
  std::vector<std::set<std::string>> dumps(1);
  size_t start = 0;
  for (size_t end; (end = Text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = Text.substr(start, end - start);
    if (line == "#")
      dumps.emplace_back();
    else
      dumps.back().insert(line);
  }
  dumps.pop_back();
  return dumps;
}

TEST(IniText, BlockFreeFilesReadLikeConfigParser) {
  if (!core::testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 missing";
  std::mt19937 random(6);
  std::vector<std::string> texts;
  std::string input;
  for (int round = 0; round < 200; ++round) {
    texts.push_back(RandomBlockFreeText(random));
    input += (round ? std::string(1, '\0') : std::string()) + texts.back();
  }
  std::string reference;
  ASSERT_TRUE(core::testing_tools::RunTool(kConfigParserDump, input, reference));
  const auto dumps = Dumps(reference);
  ASSERT_EQ(dumps.size(), texts.size());
  size_t keys = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    auto doc = Load(texts[i]);
    EXPECT_EQ(OurDump(doc.Get()), dumps[i]) << texts[i];
    keys += dumps[i].size();
  }
  EXPECT_GT(keys, texts.size());
}

}  // namespace
}  // namespace ini
