#include "publish/encoder/mustache_parser.h"

#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "os/file_api.h"
#include "os/file_stream.h"

namespace publish {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view TrimName(std::string_view Name) {
  while (!Name.empty() && uint8_t(Name.front()) < uint8_t('!')) Name.remove_prefix(1);
  while (!Name.empty() && uint8_t(Name.back()) < uint8_t('!')) Name.remove_suffix(1);
  return Name;
}

// An open section: the name its end tag carries, and whether its text goes out.
struct TOpenSection {
  std::string_view Name;
  bool Emit;
};

}  // namespace

std::string HtmlEscape(std::string_view Utf8) {
  std::string out;
  out.reserve(Utf8.size());
  for (char c : Utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c; break;
    }
  }
  return out;
}

bool TMustacheParser::LoadFromFile(const UString& FileName) {
  Template_.clear();
  try {
    core::TRef<os::TFileStream> file = os::OpenFileStreamRead(FileName);
    if (!file) return false;
    const int64_t size = file->GetRemaining();
    if (size <= 0) return size == 0;
    if (size > kMaxTemplateSize) return false;
    std::string bytes(size_t(size), '\0');
    if (file->ReadData(bytes.data(), int32_t(size)) != int32_t(size)) return false;
    Template_ = std::move(bytes);
    return true;
  } catch (const core::TCommonException&) {
    // A folder, a file we may not read, a read error: no template.
    Template_.clear();
    return false;
  }
}

bool TMustacheParser::HasByteOrderMark() const { return Template_.starts_with(kByteOrderMark); }

void TMustacheParser::GetValue(std::string_view Name, UString& Text) {
  Text = OnValue ? OnValue(Name) : UString();
}

bool TMustacheParser::IsSection(std::string_view Name) { return OnSection ? OnSection(Name) : false; }

// Standard UTF-8 (a character past U+FFFF in four bytes): the page is read by browsers.
void TMustacheParser::AppendEscaped(const UString& Value) { Output_ += HtmlEscape(os::ToUtf8(Value)); }

void TMustacheParser::Execute(int32_t Start) {
  Output_.clear();
  if (Start < 0) Start = HasByteOrderMark() ? int32_t(kByteOrderMark.size()) : 0;
  const std::string_view text = Template_;
  if (size_t(Start) >= text.size()) return;

  // The open sections, innermost last; text goes out while the innermost does.
  // The outermost level (no section) always emits.
  std::vector<TOpenSection> open;
  auto emitting = [&open] { return open.empty() || open.back().Emit; };

  size_t literal = size_t(Start);  // end of the previous tag
  for (;;) {
    const size_t tagStart = text.find("{{", literal);
    if (tagStart == std::string_view::npos) break;
    const size_t tagEnd = text.find("}}", tagStart + 2);
    if (tagEnd == std::string_view::npos) break;
    if (emitting()) Output_.append(text, literal, tagStart - literal);
    literal = tagEnd + 2;

    const std::string_view name = TrimName(text.substr(tagStart + 2, tagEnd - tagStart - 2));
    if (name.empty()) continue;
    if (name.front() == '/') {
      if (!open.empty() && name.substr(1) == open.back().Name) open.pop_back();
      continue;
    }
    if (!emitting()) continue;  // inside a section that stays out, only its end counts
    switch (name.front()) {
      case '#': open.push_back({name.substr(1), IsSection(name.substr(1))}); break;
      case '^': open.push_back({name.substr(1), !IsSection(name.substr(1))}); break;
      case '!': break;
      default: {
        UString value;
        GetValue(name, value);
        if (!value.empty()) AppendEscaped(value);
        break;
      }
    }
  }
  if (emitting()) Output_.append(text, literal, std::string_view::npos);
}

bool TMustacheParser::SaveToFile(const UString& FileName) {
  try {
    auto stream = core::New<core::TMemoryStream>();
    if (HasByteOrderMark()) stream->WriteData(kByteOrderMark.data(), int32_t(kByteOrderMark.size()));
    if (!Output_.empty()) stream->WriteData(Output_.data(), int32_t(Output_.size()));
    stream->SetPosition(0);
    return os::SaveStreamToFile(stream.Get(), FileName);
  } catch (const core::TCommonException&) {
    return false;
  }
}

// The lenient decoder of file names: malformed bytes become U+FFFD.
UString TMustacheParser::GetResult() const { return os::FromNativePath(Output_); }

}  // namespace publish
