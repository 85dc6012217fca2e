// Encoder option texts: a text in command-line form ("-crf 0 -preset \"very
// slow\"") parsed into an ordered list of commands, each with its parameters,
// which the encoder driver hands to the encoder one by one.
//
// Tokens end at any character below 33 (blanks, tabs, line breaks) outside
// double quotes; a double quote toggles quoting and stays in the token. A
// token that starts with the prefix starts a command (so "-1" is a command
// named "1"); other tokens are parameters of the command before them, and
// those before the first command form a command with an empty name.
//
// Threads: an object is built at once and then only read; no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_string.h"
#include "core/name_map.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace publish {

class TCommandParam : public core::TRefObject {
 public:
  explicit TCommandParam(const core::UString& Token);
  // The token without one leading and one trailing double quote (the
  // trailing one only when more than one character is left).
  core::UString Value;
  // Whether a quote was removed.
  bool Quoted = false;
};

class TCommand : public core::TRefObject {
 public:
  explicit TCommand(const core::UString& Name);
  core::UString GetName() const { return NameText_; }
  int32_t ParamCount() const { return int32_t(Params_.size()); }
  // Nil outside 0 .. ParamCount - 1.
  TCommandParam* Params(int32_t Index) const;
  // The parameters joined with single blanks, quoted ones in double quotes
  // again; empty without parameters.
  core::UString GetParamsText() const;
  void AddParam(const core::UString& Token);

  core::TByteString Name;  // UTF-8, without the prefix

 private:
  core::UString NameText_;
  std::vector<core::TRef<TCommandParam>> Params_;
};

class TCommandLine : public core::TRefObject {
 public:
  TCommandLine(const core::UString& Text, char16_t Prefix);

  int32_t Count() const { return int32_t(Commands_.size()); }
  // Nil outside 0 .. Count - 1.
  TCommand* Commands(int32_t Index) const;
  // A command named Name (exact; of a repeated name, which makes a command
  // each time, the last one), nil when none.
  TCommand* Find(const core::UString& Name) const;
  const std::vector<core::UString>& Tokens() const { return Tokens_; }

 private:
  void Split(const core::UString& Text);

  core::TNameMap Names_;
  std::vector<core::TRef<TCommand>> Commands_;
  std::vector<core::UString> Tokens_;
};

}  // namespace publish
