// The process's command line, read once on first use: the plain token list
// (Params) and a table of switches with the values that follow each
// (Commands). Nothing is validated; users look up the switches they know.
//
// On this system a program receives its arguments already split (argv), so
// each argument is one token exactly as given: a file name may hold spaces or
// double quotes. The tokenizer SplitCommandLine is for command-line texts that
// the program hands around itself (a mode's parameter string, a stored
// command).
//
// Switches: a token beginning with "-" names the current switch (the rest of
// the token; "-" alone names the empty switch again); every other non-empty
// token is a value of the current switch. The program path and any values
// before the first switch belong to the switch with the empty name. Names
// compare exactly.
//
// Ownership: the storage owns its commands and their values. The process-wide
// state is made on first use and freed at process end.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/hash_list.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"

namespace os {

using core::UString;

class TCommandItem : public core::TRefObject {
 public:
  explicit TCommandItem(UString V) : Value(std::move(V)) {}
  UString Value;  // one token, quotes removed
};

// One switch; its list holds the TCommandItem values that followed it.
class TCommand : public core::TKeyItem {
 public:
  using core::TKeyItem::TKeyItem;
  int32_t ValueCount() const { return Count(); }
  const UString& Value(int32_t I) const;
};

class TCommandsStorage : public core::THashList {
 public:
  explicit TCommandsStorage(int32_t BucketCount = 251) : THashList(BucketCount) {}
  core::TKeyItem* CreateItem(core::THashItem* Bucket, const UString& Key) override;
  // The switch, or nil when it was not given.
  TCommand* FindCommand(const UString& Name);
  // The switch, made when absent.
  TCommand* GetCommand(const UString& Name);

 protected:
  void Dispose() override;
};

// Appends the tokens of Text to List: characters below 33 separate tokens
// except between double quotes; every double quote toggles quoting and is
// dropped; an empty token (a quoted empty string) is appended too.
void SplitCommandLine(std::u16string_view Text, core::TStringList* List);
// Files the tokens into Storage by the switch rule above.
void AddCommandTokens(const std::vector<UString>& Tokens, TCommandsStorage* Storage);
// SplitCommandLine into List, then the switch rule over the new tokens.
void ParseCommandLine(std::u16string_view Text, core::TStringList* List, TCommandsStorage* Storage);

// The program file (the editor starts its own child processes with it).
const UString& ExeFileName();
// The arguments joined by spaces, for showing (an argument with a space is
// quoted).
const UString& CommandLineText();
// Every argument in order; token 0 is the program path as it was started.
core::TStringList* Params();
// The switches of the arguments.
TCommandsStorage* Commands();
// Commands()->FindCommand(Name).
TCommand* FindCommand(const UString& Name);

}  // namespace os
