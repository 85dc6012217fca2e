/*
 * Turns the process arguments into a token list and a hash table of switches, both built when an
 * accessor is first called. AddCommandTokens fills the table here and also for ParseCommandLine,
 * which splits a text with SplitTokens first. The table makes its switches through CreateItem, and
 * the values are added to the switch that is current.
 */
#include "os/command_line.h"

#include "core/exceptions.h"
#include "os/file_api.h"
#include "platform/kernel/file_io.h"

namespace os {

const UString& TCommand::Value(int32_t I) const {
  // The casts are unchecked and rely on AddCommandTokens putting only TCommandItem objects into a
  // switch.
  return static_cast<const TCommandItem*>(static_cast<core::TRefObject*>(GetItem(I)))->Value;
}

// Making every entry a TCommand is what lets FindCommand and GetCommand downcast without a check.
core::TKeyItem* TCommandsStorage::CreateItem(core::THashItem* Bucket, const UString& Key) {
  return core::Create<TCommand>(Bucket, Key);
}

TCommand* TCommandsStorage::FindCommand(const UString& Name) {
  core::TKeyItem* item = nullptr;
  return Find(Name, item) ? static_cast<TCommand*>(item) : nullptr;
}

TCommand* TCommandsStorage::GetCommand(const UString& Name) { return static_cast<TCommand*>(GetOrAdd(Name)); }

void TCommandsStorage::Dispose() {
  Clear(true);
  THashList::Dispose();
}

namespace {

std::vector<UString> SplitTokens(std::u16string_view Text) {
  std::vector<UString> tokens;
  size_t i = 0;
  while (i < Text.size()) {
    if (Text[i] < 33) {
      ++i;
      continue;
    }
    UString token;
    bool quoted = false;
    // Quotes may open and close inside a token: -a "b c"d "" gives -a, then b cd, then an empty
    // token. An unclosed quote runs to the end of the text.
    for (; i < Text.size() && (quoted || Text[i] >= 33); ++i) {
      if (Text[i] == u'"')
        quoted = !quoted;
      else
        token += Text[i];
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

struct TProcessCommandLine {
  UString ExeFileName, CommandLineText;
  core::TStringList* Params = nullptr;
  TCommandsStorage* Commands = nullptr;

  TProcessCommandLine() {
    ExeFileName = FileAPI()->GetModuleFileName(0);
    CommandLineText = FileAPI()->GetCommandLine();
    // Each argument whole: the kernel hands them over split already.
    std::vector<UString> tokens;
    for (const std::string& argument : platform::CommandLineArguments())
      tokens.push_back(FromNativePath(argument));
    Params = core::Create<core::TStringList>();
    for (const UString& token : tokens) Params->Add(token);
    Commands = core::Create<TCommandsStorage>(251);
    AddCommandTokens(tokens, Commands);
  }
  ~TProcessCommandLine() {
    core::FreeAndNilObj(Commands);
    core::FreeAndNilObj(Params);
  }
};

TProcessCommandLine& ProcessCommandLine() {
  // A local static is built once even if several threads make the first call together.
  static TProcessCommandLine state;
  return state;
}

}  // namespace

void SplitCommandLine(std::u16string_view Text, core::TStringList* List) {
  for (const UString& token : SplitTokens(Text)) List->Add(token);
}

// The tokens prog -size 10 20 -x file prog under the empty name, 10 and 20 under size, and leave x
// without values. A repeated switch gathers its values in one entry. A negative number such as -5
// is taken as a switch named 5.
void AddCommandTokens(const std::vector<UString>& Tokens, TCommandsStorage* Storage) {
  TCommand* current = nullptr;  // the empty switch, made on its first value
  for (const UString& token : Tokens) {
    if (token.empty()) continue;
    if (token[0] == u'-') {
      current = Storage->GetCommand(token.substr(1));
      continue;
    }
    if (!current) current = Storage->GetCommand(UString());
    current->Add(core::Create<TCommandItem>(token));
  }
}

void ParseCommandLine(std::u16string_view Text, core::TStringList* List, TCommandsStorage* Storage) {
  const std::vector<UString> tokens = SplitTokens(Text);
  for (const UString& token : tokens) List->Add(token);
  AddCommandTokens(tokens, Storage);
}

const UString& ExeFileName() { return ProcessCommandLine().ExeFileName; }
const UString& CommandLineText() { return ProcessCommandLine().CommandLineText; }
core::TStringList* Params() { return ProcessCommandLine().Params; }
TCommandsStorage* Commands() { return ProcessCommandLine().Commands; }
TCommand* FindCommand(const UString& Name) { return Commands()->FindCommand(Name); }

}  // namespace os
