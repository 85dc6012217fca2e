/*
 * Parses option text in two steps: Split cuts it into tokens with their quotes still in, then the
 * TCommandLine constructor groups the tokens into commands. Quotes come off only when a token
 * becomes a TCommandParam, so a quoted "-5" begins with a quote, not the prefix, and stays a
 * parameter. Commands_ holds the references, while Names_ is given plain pointers to the same
 * objects for Find.
 */
#include "publish/audio/command_line.h"

#include "core/utf8.h"

namespace publish {

namespace {

core::TByteString Utf8Bytes(const core::UString& Text) {
  return core::TByteString::FromString(core::UTF16ToUTF8(Text));
}

}  // namespace

// Each end is tested by itself, so a token quoted on one side only also counts as Quoted, and
// GetParamsText then writes it with both quotes.
TCommandParam::TCommandParam(const core::UString& Token) : Value(Token) {
  if (!Value.empty() && Value.front() == u'"') {
    Value.erase(0, 1);
    Quoted = true;
  }
  if (Value.size() > 1 && Value.back() == u'"') {
    Value.pop_back();
    Quoted = true;
  }
}

TCommand::TCommand(const core::UString& Name) : Name(Utf8Bytes(Name)), NameText_(Name) {}

TCommandParam* TCommand::Params(int32_t Index) const {
  return Index >= 0 && Index < ParamCount() ? Params_[size_t(Index)].Get() : nullptr;
}

void TCommand::AddParam(const core::UString& Token) { Params_.push_back(core::New<TCommandParam>(Token)); }

core::UString TCommand::GetParamsText() const {
  core::UString Text;
  for (const auto& Param : Params_) {
    if (!Text.empty()) Text += u' ';
    Text += Param->Quoted ? u"\"" + Param->Value + u"\"" : Param->Value;
  }
  return Text;
}

TCommandLine::TCommandLine(const core::UString& Text, char16_t Prefix) {
  Split(Text);
  TCommand* Current = nullptr;
  for (const core::UString& Token : Tokens_) {
    // Split stores no empty token, so front() is valid here.
    const bool Starts = Token.front() == Prefix;
    // With prefix '-', "a -b c" gives a nameless command holding a, then b holding c.
    if (Starts || !Current) {
      Commands_.push_back(core::New<TCommand>(Starts ? Token.substr(1) : core::UString()));
      Current = Commands_.back().Get();
      core::NameMapAdd(Names_, Current->Name, Current);
    }
    if (!Starts) Current->AddParam(Token);
  }
}

void TCommandLine::Split(const core::UString& Text) {
  core::UString Token;
  bool Quoted = false;
  for (const char16_t C : Text) {
    if (C == u'"') Quoted = !Quoted;
    // An unclosed quote keeps blanks and line breaks in the token up to the end of the text.
    if (C < 33 && !Quoted) {
      if (!Token.empty()) Tokens_.push_back(std::move(Token));
      // A moved-from string has an unspecified value, so it is emptied before reuse.
      Token.clear();
      continue;
    }
    Token += C;
  }
  if (!Token.empty()) Tokens_.push_back(std::move(Token));
}

TCommand* TCommandLine::Commands(int32_t Index) const {
  return Index >= 0 && Index < Count() ? Commands_[size_t(Index)].Get() : nullptr;
}

TCommand* TCommandLine::Find(const core::UString& Name) const {
  return static_cast<TCommand*>(core::NameMapFind(Names_, Utf8Bytes(Name), false));
}

}  // namespace publish
