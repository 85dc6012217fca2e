// TMustacheParser: a small template engine for pages written beside an export.
//
// Tags are "{{" name "}}"; the name loses its leading and trailing characters
// below "!" (blanks, control characters). By its first character a name is a
// section ("#x" ... "/x", rendered when IsSection(x)), an inverted section
// ("^x" ... "/x", rendered when not), a comment ("!..."), or a variable whose
// value replaces the tag. Values are HTML-escaped (& < > " ') as they go in,
// so a value never opens markup or leaves an attribute; a value that must be
// part of a URL is percent-encoded by whoever supplies it. A section without
// its end tag runs to the end of the template; an end tag that closes nothing
// is ignored; a "{{" without "}}" is literal text.
//
// Templates are UTF-8 and may begin with the byte-order mark EF BB BF, which a
// saved page then begins with too (once). Values go in as standard UTF-8.
// Rendering takes time and memory linear in the template and the values;
// nesting does not use the stack.
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace publish {

using core::UString;

class TMustacheParser : public core::TRefObject {
 public:
  // Names are the tag's UTF-8 bytes, compared exactly.
  using TValueCallback = core::TKeptMethod<UString(std::string_view Name)>;
  using TSectionCallback = core::TKeptMethod<bool(std::string_view Name)>;

  // Largest template LoadFromFile takes (bytes); a larger file is refused.
  static constexpr int64_t kMaxTemplateSize = 16 << 20;

  TValueCallback OnValue;
  TSectionCallback OnSection;

  // Reads the file from its start to its end into the template. False, with
  // an empty template, for a missing or unreadable file, a short read, or one
  // past kMaxTemplateSize.
  bool LoadFromFile(const UString& FileName);
  void SetTemplate(std::string Bytes) { Template_ = std::move(Bytes); }
  const std::string& Template() const { return Template_; }

  // Renders into a cleared output from byte Start of the template; a negative
  // Start skips the byte-order mark when there is one (a Start past the end
  // renders nothing).
  void Execute(int32_t Start = -1);
  // Replaces FileName with the byte-order mark (when the template has one)
  // followed by the output, as a save: written beside it and renamed over it,
  // an older file intact on failure. False on failure.
  bool SaveToFile(const UString& FileName);
  // The output as UTF-8 bytes, and decoded (malformed sequences become U+FFFD).
  const std::string& Output() const { return Output_; }
  UString GetResult() const;

  bool HasByteOrderMark() const;

 protected:
  // The variable's value: OnValue's answer, empty when none is set.
  virtual void GetValue(std::string_view Name, UString& Text);
  // OnSection's answer, false when none is set.
  virtual bool IsSection(std::string_view Name);

 private:
  void AppendEscaped(const UString& Value);

  std::string Template_;
  std::string Output_;
};

// Text with & < > " ' replaced by their character references.
std::string HtmlEscape(std::string_view Utf8);

}  // namespace publish
