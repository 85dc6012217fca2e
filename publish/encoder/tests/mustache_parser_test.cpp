/*
 * Feeds small templates to TMustacheParser and compares what comes out, byte for byte. Tests of
 * the rendering rules set the two callbacks and the template, call Execute, then look at Output or
 * GetResult; many go through TParserRun, whose map and set answer the callbacks. The file tests
 * work in a temporary folder of their own and run the chain LoadFromFile, Execute, SaveToFile,
 * reading the page back from disk. Execute has to come between setting a template and looking at
 * its output.
 */
#include "publish/encoder/mustache_parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/utf8.h"
#include "tests/support/small_stack.h"

namespace publish {
namespace {

// A parser over a template with the values and sections of a test.
struct TParserRun {
  // The value of "markup" has the five characters that must come out escaped, and that of "braces"
  // looks like a tag, to show that a value is not rendered again. The std::less<> comparator lets
  // the callbacks look up a string_view without building a string.
  std::map<std::string, std::string, std::less<>> Values = {
      {"name", "clip"}, {"w", "640"}, {"markup", "<b>Tom & \"Jerry\" 'n'</b>"}, {"braces", "{{w}}"}};
  std::set<std::string, std::less<>> Sections = {"on"};

  // Makes a new parser for each call, so no output carries over between renders. The default Start
  // of -1 skips a leading byte-order mark, while an explicit 0 keeps it.
  std::string Render(const std::string& Template, int32_t Start = -1) {
    core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
    auto value = [this](std::string_view Name) {
      auto it = Values.find(Name);
      return it == Values.end() ? core::UString() : core::UTF8ToUTF16(it->second);
    };
    auto section = [this](std::string_view Name) { return Sections.contains(Name); };
    parser->OnValue = value;
    parser->OnSection = section;
    parser->SetTemplate(Template);
    parser->Execute(Start);
    return parser->Output();
  }
};

// A hidden section ends at the first end tag of its name, without counting inner sections of that
// name: in "nested same name off" the first {{/off}} ends the hiding, so "c" shows, the second is
// a stray and "d" follows. In "nested", "1" shows, everything from "2" to "4" is skipped, and "5",
// "6" and "7" show, giving "1567".
TEST(MustacheParser, RendersTagsAsTheirKindsSay) {
  struct Case {
    const char* Name;
    const char* Template;
    const char* Expected;
  } cases[] = {
      {"literal", "no tags at all", "no tags at all"},
      {"variable", "a {{name}} b", "a clip b"},
      {"blanks", "[{{ name }}][{{\tname\r\n}}][{{name}}]", "[clip][clip][clip]"},
      {"unknown", "[{{nothing}}]", "[]"},
      {"case", "[{{Name}}]", "[]"},
      {"empty name", "[{{}}][{{  }}]", "[][]"},
      {"section on", "x{{#on}}shown{{/on}}y", "xshowny"},
      {"section off", "x{{#off}}hidden {{name}}{{/off}}y", "xy"},
      {"inverted on", "x{{^on}}hidden{{/on}}y", "xy"},
      {"inverted off", "x{{^off}}shown {{name}}{{/off}}y", "xshown clipy"},
      {"section name kept", "{{# on}}a{{/on}}b", ""},  // " on": off, and "/on" does not end it
      {"nested", "{{#on}}1{{#off}}2{{^on}}3{{/on}}4{{/off}}5{{^off}}6{{/off}}{{/on}}7", "1567"},
      {"nested same name off", "{{#off}}a{{#off}}b{{/off}}c{{/off}}d", "cd"},
      {"comment", "a{{! anything {{name here }}b", "ab"},
      {"comment bang only", "a{{!}}b{{ !name}}c", "abc"},
      {"unclosed section runs to the end", "a{{#on}}b{{name}}", "abclip"},
      {"unclosed false section hides the rest", "a{{#off}}b{{name}}", "a"},
      {"stray end tag", "a{{/on}}b{{/}}c", "abc"},
      {"open braces without close", "a {{name b", "a {{name b"},
      {"close braces alone", "a }} b {{name}}", "a }} b clip"},
      {"triple braces", "{{{name}}}", "}"},  // the name is "{name"
      {"value not parsed again", "{{braces}}", "{{w}}"},
      {"escaping", "<p title=\"{{markup}}\">{{markup}}</p>",
       "<p title=\"&lt;b&gt;Tom &amp; &quot;Jerry&quot; &#39;n&#39;&lt;/b&gt;\">"
       "&lt;b&gt;Tom &amp; &quot;Jerry&quot; &#39;n&#39;&lt;/b&gt;</p>"},
      {"template text is not escaped", "<b>&amp;</b>", "<b>&amp;</b>"},
      {"byte-order mark skipped", "\xEF\xBB\xBFhi {{name}}", "hi clip"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TParserRun run;
    EXPECT_EQ(run.Render(c.Template), c.Expected);
  }
}

TEST(MustacheParser, ExecuteStartsWhereItIsTold) {
  TParserRun run;
  // The expected literal is split because "c" is a hex digit and would otherwise be read as part
  // of the \xBF escape.
  EXPECT_EQ(run.Render("\xEF\xBB\xBF{{name}}", 0), "\xEF\xBB\xBF" "clip");
  EXPECT_EQ(run.Render("abc{{name}}", 2), "cclip");
  // A start at the end of the template or far beyond it gives empty output rather than an error.
  EXPECT_EQ(run.Render("abc", 3), "");
  EXPECT_EQ(run.Render("abc", 1000), "");
  EXPECT_EQ(run.Render("{{name}}", 1), "{name}}");  // the tag starts before the start
}

// With no callback set, {{name}} gives nothing and "on" counts as false, so "c" is hidden and the
// inverted "d" shows.
TEST(MustacheParser, NoCallbacksGiveEmptyValuesAndFalseSections) {
  core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
  parser->SetTemplate("a{{name}}b{{#on}}c{{/on}}{{^on}}d{{/on}}");
  parser->Execute();
  EXPECT_EQ(parser->Output(), "abd");
}

TEST(MustacheParser, DeepNestingRendersWithoutRecursion) {
  // 200000 open sections, all shown: a recursive renderer would run out of stack.
  std::string open, close;
  for (int i = 0; i < 200000; ++i) open += "{{#on}}x";
  for (int i = 0; i < 200000; ++i) close += "{{/on}}";
  TParserRun run;
  std::string rendered;
  // Only the rendering runs on the small stack; the template of about 3 MB is put together in the
  // lambda too, but its two halves and the comparison stay outside.
  ASSERT_TRUE(::test_support::RunOnSmallStack([&] { rendered = run.Render(open + close + "end"); }));
  EXPECT_EQ(rendered, std::string(200000, 'x') + "end");
}

TEST(MustacheParser, ResultDecodesTheOutput) {
  TParserRun run;
  run.Values["name"] = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xAC";
  core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
  auto value = [&](std::string_view) { return core::UTF8ToUTF16(run.Values["name"]); };
  parser->OnValue = value;
  parser->SetTemplate("\xEF\xBB\xBF[{{name}}] \xFF!");
  parser->Execute();
  // GetResult turns the invalid byte \xFF into U+FFFD, whereas Output keeps it raw. The byte-order
  // mark is in neither, as Execute started after it.
  EXPECT_EQ(parser->GetResult(), u"[Grüße 🎬] \uFFFD!");
  // Browsers read the page: a character past U+FFFF goes in as one four-byte sequence.
  EXPECT_EQ(parser->Output(), "[Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xAC] \xFF!");
}

class MustacheFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must be a writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/xyl-mustache-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + Dir_ + "'").c_str()); }
  std::string Path(const std::string& Name) const { return Dir_ + "/" + Name; }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next step reads it.
  static void Write(const std::string& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }
  // A file that cannot be opened also reads as "", so a test expecting an empty page has to check
  // first that the save succeeded.
  static std::string Read(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Dir_;
};

TEST_F(MustacheFiles, ByteOrderMarkIsSavedOnceAndOnlyWhenTheTemplateHasIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF<p>{{#on}}x{{/on}}</p>", "\xEF\xBB\xBF<p></p>"},
      {"<p>{{^on}}x{{/on}}</p>", "<p>x</p>"},
  };
  for (const auto& [text, expected] : cases) {
    Write(Path("t.ini"), text);
    core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
    ASSERT_TRUE(parser->LoadFromFile(core::UTF8ToUTF16(Path("t.ini"))));
    // Loading keeps the mark in the template; Execute skips it and the saved page has it again,
    // once.
    EXPECT_EQ(parser->Template(), text);
    parser->Execute();
    ASSERT_TRUE(parser->SaveToFile(core::UTF8ToUTF16(Path("page.html"))));
    EXPECT_EQ(Read(Path("page.html")), expected);
  }
}

TEST_F(MustacheFiles, MissingOrUnreadableTemplateIsEmptyAndSavesAnEmptyPage) {
  core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
  // Starting from a non-empty template shows that a failed load clears it instead of leaving the
  // old text to be rendered.
  parser->SetTemplate("old");
  EXPECT_FALSE(parser->LoadFromFile(core::UTF8ToUTF16(Path("missing.ini"))));
  EXPECT_EQ(parser->Template(), "");
  EXPECT_FALSE(parser->LoadFromFile(core::UTF8ToUTF16(Dir_)));  // a folder
  EXPECT_EQ(parser->Template(), "");
  parser->Execute();
  Write(Path("page.html"), "older page");
  ASSERT_TRUE(parser->SaveToFile(core::UTF8ToUTF16(Path("page.html"))));
  EXPECT_EQ(Read(Path("page.html")), "");
  // An empty file is a template, an empty one.
  Write(Path("empty.ini"), "");
  EXPECT_TRUE(parser->LoadFromFile(core::UTF8ToUTF16(Path("empty.ini"))));
}

TEST_F(MustacheFiles, TemplatePastTheCapIsRefusedUnread) {
  // A sparse file: its size is all the loader may look at.
  const std::string big = Path("big.ini");
  Write(big, "x");
  // truncate extends the one-byte file to one byte past the cap without writing the data.
  ASSERT_EQ(truncate(big.c_str(), TMustacheParser::kMaxTemplateSize + 1), 0);
  core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
  EXPECT_FALSE(parser->LoadFromFile(core::UTF8ToUTF16(big)));
  EXPECT_EQ(parser->Template(), "");
}

TEST_F(MustacheFiles, SaveIntoAMissingFolderFailsAndLeavesNothing) {
  core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
  parser->SetTemplate("x");
  parser->Execute();
  EXPECT_FALSE(parser->SaveToFile(core::UTF8ToUTF16(Path("no/such/page.html"))));
  // Checks the topmost missing folder, so that not even part of the path may have been created.
  EXPECT_NE(access(Path("no").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace publish
