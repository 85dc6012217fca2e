/*
 * Checks how TCommandLine splits an option text into commands at a prefix character, and how a
 * command gives its parameters back as text. A table covers the splitting with '-', and two
 * shorter tests cover the quote marks, the lookup by name and another prefix.
 */
#include "publish/audio/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace publish {
namespace {

// Params holds the values with their enclosing quotes removed; ParamsText is the joined text with
// the quotes put back.
struct TExpected {
  std::string Name;
  std::vector<std::string> Params;  // values
  std::string ParamsText;
};

std::string A(const core::UString& S) { return core::UTF16ToUTF8(S); }

// A token that starts with the prefix begins a command even if it looks like a number, so "-qp -1"
// gives "qp" and "1". Words before the first prefix go to a command with an empty name. A quote
// inside a word, as in x"y", is an ordinary character.
TEST(CommandLine, OptionTexts) {
  struct TCase {
    const char* Text;
    std::vector<TExpected> Commands;
  } cases[] = {
      {"-crf 0 -preset \"very slow\"", {{"crf", {"0"}, "0"}, {"preset", {"very slow"}, "\"very slow\""}}},
      {"-qp -1", {{"qp", {}, ""}, {"1", {}, ""}}},
      {"fast 2 -crf 18", {{"", {"fast", "2"}, "fast 2"}, {"crf", {"18"}, "18"}}},
      {"-g\t25\r\n-bf\n2", {{"g", {"25"}, "25"}, {"bf", {"2"}, "2"}}},
      {"-x264-params \"a=1\tb=2\nc\"", {{"x264-params", {"a=1\tb=2\nc"}, "\"a=1\tb=2\nc\""}}},
      {"", {}},
      {" \t\r\n ", {}},
      {"-", {{"", {}, ""}}},
      {"-a \" -b", {{"a", {" -b"}, "\" -b\""}}},        // an unclosed quote runs to the end
      {"-a \"", {{"a", {""}, "\"\""}}},                  // a lone quote
      {"-a x\"y\" \"", {{"a", {"x\"y", ""}, "\"x\"y\" \"\""}}},
      {"-crf 0 -crf 1", {{"crf", {"0"}, "0"}, {"crf", {"1"}, "1"}}},
  };
  for (const TCase& c : cases) {
    core::TRef<TCommandLine> line = core::New<TCommandLine>(core::UTF8ToUTF16(c.Text), u'-');
    // Fatal, because the loop below indexes the commands by the expected count.
    ASSERT_EQ(line->Count(), int32_t(c.Commands.size())) << c.Text;
    for (size_t i = 0; i < c.Commands.size(); ++i) {
      const TCommand* command = line->Commands(int32_t(i));
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(A(command->GetName()), c.Commands[i].Name) << c.Text;
      EXPECT_EQ(command->Name.View(), c.Commands[i].Name);
      ASSERT_EQ(command->ParamCount(), int32_t(c.Commands[i].Params.size())) << c.Text;
      for (size_t p = 0; p < c.Commands[i].Params.size(); ++p)
        EXPECT_EQ(A(command->Params(int32_t(p))->Value), c.Commands[i].Params[p]) << c.Text;
      EXPECT_EQ(A(command->GetParamsText()), c.Commands[i].ParamsText) << c.Text;
      // An index just outside either end answers null.
      EXPECT_EQ(command->Params(-1), nullptr);
      EXPECT_EQ(command->Params(command->ParamCount()), nullptr);
    }
    EXPECT_EQ(line->Commands(-1), nullptr);
    EXPECT_EQ(line->Commands(line->Count()), nullptr);
  }
}

TEST(CommandLine, QuotedMarksTheParametersThatLostAQuote) {
  core::TRef<TCommandLine> line = core::New<TCommandLine>(u"-p \"a b\" c \"d e\"", u'-');
  ASSERT_EQ(line->Count(), 1);
  const TCommand* p = line->Commands(0);
  ASSERT_EQ(p->ParamCount(), 3);
  EXPECT_TRUE(p->Params(0)->Quoted);
  EXPECT_FALSE(p->Params(1)->Quoted);
  EXPECT_TRUE(p->Params(2)->Quoted);
  // The middle parameter lost no quotes, so it gets none back.
  EXPECT_EQ(p->GetParamsText(), u"\"a b\" c \"d e\"");
}

TEST(CommandLine, NamesAreFoundAndOtherPrefixesWork) {
  core::TRef<TCommandLine> line = core::New<TCommandLine>(u"/crf 0 /preset slow /crf 1", u'/');
  ASSERT_EQ(line->Count(), 3);
  ASSERT_NE(line->Find(u"preset"), nullptr);
  EXPECT_EQ(line->Find(u"preset")->GetParamsText(), u"slow");
  // With a repeated name the last one wins: 1, not 0.
  EXPECT_EQ(line->Find(u"crf")->GetParamsText(), u"1");
  // Names are compared with their case.
  EXPECT_EQ(line->Find(u"CRF"), nullptr);
  EXPECT_EQ(line->Find(u"tune"), nullptr);
  // Names and parameters count alike: three of each.
  EXPECT_EQ(line->Tokens().size(), 6u);
}

}  // namespace
}  // namespace publish
