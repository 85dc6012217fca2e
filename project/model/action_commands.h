// The click action of a scene object: the object key "Action" holds a short
// command text ("nextslide", "gotoslide(3)", "openwebsite(\"page.html\")",
// ...) that is parsed into an action record at every click; the engine carries
// the record out.
//
// Commands are matched after full Unicode lower-casing; blanks are never
// trimmed: a bare word must be the whole text and a call word must open it.
// The argument of a call is cut out of the text as given, by position alone
// (it keeps its case). Nothing here fails: a text that is no command gives
// the empty record (kind akNone).
// Threads: any.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace project {

// Action kinds.
enum : int32_t {
  akNone = 0,
  akExit = 1,
  akPrevSlide = 2,
  akNextSlide = 3,
  akHelp = 4,
  akPause = 5,
  akPrint = 6,
  akGotoSlide = 7,  // also "gotofirstslide" (Param 0, Text empty)
  akOpenWebSite = 8,
  akWriteEmail = 9,
  akRunApp = 10,
  akRunAppAndExit = 11,
  akRunPresentation = 12,
  akStop = 13,
  akRunPresentationAndReturn = 14,
  akOpenDialog = 15,
  akCloseDialog = 16,
  akSaveSlide = 17,
  akChangePrinter = 18,
};

struct TXylActionInfo {
  int32_t Kind = akNone;
  int32_t Param = 0;  // the slide number of "gotoslide(n)"; -1 when n is no integer
  core::UString Text;  // the argument of a call; empty otherwise
};

// The shared empty record (akNone, 0, empty), alive for the whole run.
const TXylActionInfo& EmptyActionInfo();

// The recognising step alone: the command code of Text (private to this
// module; akNone's code is 0) and the argument cut out of it.
int32_t ParseActionText(const core::UString& Text, core::UString& Argument);

// The whole parse of an "Action" text.
TXylActionInfo ParseActionInfo(const core::UString& Text);

void SetActionInfo(TXylActionInfo& Info, int32_t Kind, int32_t Param, const core::UString& Text);

// The scene's form: Kind and Argument of ParseActionInfo (Argument is the
// record's Text).
void ParseObjectAction(const core::UString& Text, int32_t& Kind, core::UString& Argument);

}  // namespace project
