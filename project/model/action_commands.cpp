#include "project/model/action_commands.h"

#include <string_view>

#include "core/case_folding.h"
#include "core/string_utils.h"

namespace project {

namespace {

// Command codes of ParseActionText, in the order the words are tried.
enum TCommandCode : int32_t {
  ccNone = 0,
  ccExit,
  ccNextSlide,
  ccPrevSlide,
  ccHelp,
  ccGotoFirstSlide,
  ccPause,
  ccPrint,
  ccStop,
  ccCloseDialog,
  ccSaveSlide,
  ccChangePrinter,
  ccGotoSlide,
  ccOpenWebSite,
  ccWriteEmail,
  ccRunApp,
  ccRunAppAndExit,
  ccRunPresentation,
  ccRunPresentationAndReturn,
  ccOpenDialog,
};

struct TCommandWord {
  std::u16string_view Word;
  TCommandCode Code;
  int32_t Kind;
};

constexpr TCommandWord kBareWords[] = {
    {u"exit", ccExit, akExit},
    {u"nextslide", ccNextSlide, akNextSlide},
    {u"prevslide", ccPrevSlide, akPrevSlide},
    {u"help", ccHelp, akHelp},
    {u"gotofirstslide", ccGotoFirstSlide, akGotoSlide},
    {u"pause", ccPause, akPause},
    {u"print", ccPrint, akPrint},
    {u"stop", ccStop, akStop},
    {u"closedialog", ccCloseDialog, akCloseDialog},
    {u"saveslide", ccSaveSlide, akSaveSlide},
    {u"changeprinter", ccChangePrinter, akChangePrinter},
};

// No call word is a prefix of another: each ends in "(".
constexpr TCommandWord kCallWords[] = {
    {u"gotoslide(", ccGotoSlide, akGotoSlide},
    {u"openwebsite(", ccOpenWebSite, akOpenWebSite},
    {u"writeemail(", ccWriteEmail, akWriteEmail},
    {u"runapp(", ccRunApp, akRunApp},
    {u"runappandexit(", ccRunAppAndExit, akRunAppAndExit},
    {u"runpresentation(", ccRunPresentation, akRunPresentation},
    {u"runpresentationandreturn(", ccRunPresentationAndReturn, akRunPresentationAndReturn},
    {u"opendialog(", ccOpenDialog, akOpenDialog},
};

int32_t KindOfCode(int32_t Code) {
  for (const TCommandWord& w : kBareWords)
    if (w.Code == Code) return w.Kind;
  for (const TCommandWord& w : kCallWords)
    if (w.Code == Code) return w.Kind;
  return akNone;
}

// The Count characters of Text from Start, empty when Count <= 0.
core::UString Cut(const core::UString& Text, size_t Start, int64_t Count) {
  if (Count <= 0 || Start >= Text.size()) return {};
  return Text.substr(Start, size_t(Count));
}

}  // namespace

const TXylActionInfo& EmptyActionInfo() {
  // Constant-initialisable parts only, so it outlives every reader at exit.
  static const TXylActionInfo empty;
  return empty;
}

int32_t ParseActionText(const core::UString& Text, core::UString& Argument) {
  Argument.clear();
  // Command words are ASCII, and a character whose lower case differs in
  // length (U+0130 gives "i" and a combining dot) always leaves a non-ASCII
  // unit, so a matched call word covers the same positions in Text as in the
  // lower-cased copy.
  const core::UString lower = core::UnicodeLowerCase(Text);
  for (const TCommandWord& w : kBareWords)
    if (lower == w.Word) return w.Code;
  const int64_t length = int64_t(Text.size());
  for (const TCommandWord& w : kCallWords) {
    if (!std::u16string_view(lower).starts_with(w.Word)) continue;
    const int64_t n = int64_t(w.Word.size());
    if (w.Code == ccGotoSlide)
      Argument = Cut(Text, size_t(n), length - n - 1);  // up to the closing ")"
    else
      Argument = Cut(Text, size_t(n + 1), length - n - 3);  // inside the quotes
    return w.Code;
  }
  return ccNone;
}

TXylActionInfo ParseActionInfo(const core::UString& Text) {
  core::UString argument;
  const int32_t code = ParseActionText(Text, argument);
  if (code == ccNone) return EmptyActionInfo();
  TXylActionInfo info;
  int32_t param = 0;
  if (code == ccGotoSlide) {
    int64_t value = 0;
    param = core::TryStrToInt64(argument, value, INT32_MIN, INT32_MAX) ? int32_t(value) : -1;
  }
  SetActionInfo(info, KindOfCode(code), param, argument);
  return info;
}

void SetActionInfo(TXylActionInfo& Info, int32_t Kind, int32_t Param, const core::UString& Text) {
  Info.Kind = Kind;
  Info.Param = Param;
  Info.Text = Text;
}

void ParseObjectAction(const core::UString& Text, int32_t& Kind, core::UString& Argument) {
  const TXylActionInfo info = ParseActionInfo(Text);
  Kind = info.Kind;
  Argument = info.Text;
}

}  // namespace project
