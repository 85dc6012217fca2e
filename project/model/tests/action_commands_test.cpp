/*
 * Checks how action texts become records of kind, number and argument, with a table of texts run
 * through both ParseActionInfo and ParseObjectAction. Further tests cover the recognising step by
 * itself, records filled in directly, and very long texts. No state passes from one test to the
 * next.
 */
#include "project/model/action_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace project {
namespace {

// One input text and the record it must give; Argument is the expected Text field of
// TXylActionInfo.
struct ActionCase {
  std::u16string Text;
  int32_t Kind;
  int32_t Param;
  std::u16string Argument;
};

TEST(ActionCommands, TextsToRecords) {
  // Plain names match whatever their case but only as whole texts, so a blank at either end gives
  // akNone. For gotoslide the argument runs from the bracket to just before the last character,
  // and Param is -1 when that is no int32 number. The quoted forms drop one character after the
  // bracket and two at the end: opendialog(xHelpyz leaves Help.
  const ActionCase cases[] = {
      {u"", akNone, 0, u""},
      {u"exit", akExit, 0, u""},
      {u"EXIT", akExit, 0, u""},
      {u"prevslide", akPrevSlide, 0, u""},
      {u"NextSlide", akNextSlide, 0, u""},
      {u"NEXTSLIDE", akNextSlide, 0, u""},
      {u"nextslide ", akNone, 0, u""},
      {u" nextslide", akNone, 0, u""},
      {u"help", akHelp, 0, u""},
      {u"pause", akPause, 0, u""},
      {u"print", akPrint, 0, u""},
      {u"gotofirstslide", akGotoSlide, 0, u""},
      {u"GotoSlide(12)", akGotoSlide, 12, u"12"},
      {u"gotoslide(0)", akGotoSlide, 0, u"0"},
      {u"gotoslide(x)", akGotoSlide, -1, u"x"},
      {u"gotoslide(-4)", akGotoSlide, -4, u"-4"},
      {u"gotoslide(99999999999)", akGotoSlide, -1, u"99999999999"},
      {u"gotoslide()", akGotoSlide, -1, u""},
      {u"gotoslide(", akGotoSlide, -1, u""},
      {u"gotoslide(7) ", akGotoSlide, -1, u"7)"},  // the cut works by position
      {u"gotoslide 3", akNone, 0, u""},
      {u"OpenWebSite(\"Page.html\")", akOpenWebSite, 0, u"Page.html"},
      {u"writeemail(\"a@b.org\")", akWriteEmail, 0, u"a@b.org"},
      {u"runapp(\"notes.exe\")", akRunApp, 0, u"notes.exe"},
      {u"runappandexit(\"notes.exe\")", akRunAppAndExit, 0, u"notes.exe"},
      {u"runpresentation(\"b.xyl\")", akRunPresentation, 0, u"b.xyl"},
      {u"runpresentationandreturn(\"b.xyl\")", akRunPresentationAndReturn, 0, u"b.xyl"},
      {u"opendialog(\"help\")", akOpenDialog, 0, u"help"},
      {u"opendialog(xHelpyz", akOpenDialog, 0, u"Help"},  // skipped characters may be anything
      {u"opendialog(\"\")", akOpenDialog, 0, u""},
      {u"opendialog(", akOpenDialog, 0, u""},
      {u"opendialog(\"", akOpenDialog, 0, u""},
      {u"stop", akStop, 0, u""},
      {u"closedialog", akCloseDialog, 0, u""},
      {u"saveslide", akSaveSlide, 0, u""},
      {u"changeprinter", akChangePrinter, 0, u""},
      {u"jump", akNone, 0, u""},
      {u"exitnow", akNone, 0, u""},
      {u"\u0130xit", akNone, 0, u""},                                   // lower-cases to two units
      {u"gotoslide(\u0130)", akGotoSlide, -1, u"\u0130"},                // the argument keeps its case
      {u"RUNAPP(\"\u00C4rger.exe\")", akRunApp, 0, u"\u00C4rger.exe"},
  };
  for (const ActionCase& c : cases) {
    const TXylActionInfo info = ParseActionInfo(c.Text);
    EXPECT_EQ(info.Kind, c.Kind) << std::string(c.Text.begin(), c.Text.end());
    EXPECT_EQ(info.Param, c.Param) << std::string(c.Text.begin(), c.Text.end());
    EXPECT_EQ(info.Text, c.Argument) << std::string(c.Text.begin(), c.Text.end());
    // Both outputs start out stale, to show that they are written even when the text is no action.
    int32_t kind = -1;
    core::UString argument = u"stale";
    ParseObjectAction(c.Text, kind, argument);
    EXPECT_EQ(kind, c.Kind);
    EXPECT_EQ(argument, c.Argument);
  }
}

TEST(ActionCommands, FirstSlideAndSlideZeroDifferOnlyInText) {
  // Text is the one field that tells the two apart, so code that must distinguish them has to look
  // there.
  const TXylActionInfo first = ParseActionInfo(u"gotofirstslide");
  const TXylActionInfo zero = ParseActionInfo(u"gotoslide(0)");
  EXPECT_EQ(first.Kind, zero.Kind);
  EXPECT_EQ(first.Param, zero.Param);
  EXPECT_EQ(first.Text, u"");
  EXPECT_EQ(zero.Text, u"0");
}

TEST(ActionCommands, RecognisingStepAlone) {
  core::UString argument = u"stale";
  EXPECT_EQ(ParseActionText(u"nothing", argument), 0);
  EXPECT_TRUE(argument.empty());
  EXPECT_NE(ParseActionText(u"runapp(\"a\")", argument), 0);
  EXPECT_EQ(argument, u"a");
  // runapp is also the beginning of runappandexit, so the step must not settle for the shorter
  // name. The codes are only compared with each other; their numbers are not fixed here.
  EXPECT_NE(ParseActionText(u"runapp(\"a\")", argument), ParseActionText(u"runappandexit(\"a\")", argument));
}

TEST(ActionCommands, SetAndEmptyRecord) {
  TXylActionInfo info;
  SetActionInfo(info, akOpenDialog, 3, u"D");
  EXPECT_EQ(info.Kind, akOpenDialog);
  EXPECT_EQ(info.Param, 3);
  EXPECT_EQ(info.Text, u"D");
  EXPECT_EQ(EmptyActionInfo().Kind, akNone);
  EXPECT_EQ(EmptyActionInfo().Param, 0);
  EXPECT_TRUE(EmptyActionInfo().Text.empty());
  // The same address twice: one shared record is returned by reference, not a fresh one for each
  // call.
  EXPECT_EQ(&EmptyActionInfo(), &EmptyActionInfo());
}

TEST(ActionCommands, HugeTextsCostLinearTime) {
  // No time is measured; a parse quadratic in these 1048576 characters would take about 10^12
  // steps and stand out by itself.
  core::UString big(1 << 20, u'a');
  EXPECT_EQ(ParseActionInfo(big).Kind, akNone);
  const core::UString call = u"openwebsite(\"" + big + u"\")";
  const TXylActionInfo site = ParseActionInfo(call);
  EXPECT_EQ(site.Kind, akOpenWebSite);
  EXPECT_EQ(site.Text.size(), big.size());
  const TXylActionInfo slide = ParseActionInfo(u"gotoslide(" + core::UString(1 << 20, u'9') + u")");
  EXPECT_EQ(slide.Kind, akGotoSlide);
  EXPECT_EQ(slide.Param, -1);
}

}  // namespace
}  // namespace project
