/*
 * Fills a page template for one exported video and saves the result beside that video.
 * WriteHtml5Page drives the work: the parser loads the template, asks back through two callbacks
 * for the variables and sections it meets, and its output yields first the snippet, then the saved
 * page. No state is kept between calls.
 */
#include "publish/encoder/html5_page.h"

#include "core/case_folding.h"
#include "core/ref_object.h"
#include "os/file_api.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "platform/kernel/percent_encoding.h"
#include "publish/encoder/mustache_parser.h"

namespace publish {
namespace {

UString DecimalText(int32_t Value) {
  // Digits and a minus sign are all ASCII, so widening char by char gives valid UTF-16.
  const std::string text = std::to_string(Value);
  return UString(text.begin(), text.end());
}

}  // namespace

UString Html5TemplateFile() { return os::GetAppDataFolder(0, true) + u"videohtml.ini"; }

UString Html5PageFile(const UString& VideoFile) { return os::ChangeFileExt(VideoFile, u"html"); }

UString Html5PageValue(const TEncoderParams& Params, const UString& VideoFile, std::string_view Name) {
  const UString fileName = os::ExtractLastPathElement(VideoFile);
  if (Name == "name") return os::ChangeFileExt(fileName, UString());
  // "a b.mp4" becomes "a%20b.mp4"; the encoded text holds no character that the parser's HTML
  // escaping would alter.
  if (Name == "FileName") return PercentEncode(fileName);
  if (Name == "value_w") return DecimalText(Params.PageWidth);
  if (Name == "value_h") return DecimalText(Params.PageHeight);
  if (Name == "res_w") return DecimalText(Params.FrameWidth);
  if (Name == "res_h") return DecimalText(Params.FrameHeight);
  return UString();
}

bool Html5PageSection(const TEncoderParams& Params, std::string_view Name) {
  if (Name == "if_cont") return Params.HasFlag(efControls);
  if (Name == "if_auto") return Params.HasFlag(efAutoplay);
  if (Name == "if_loop") return Params.HasFlag(efLoop);
  return false;
}

UString PercentEncode(const UString& Text) {
  const std::string encoded = platform::PercentEncode(os::ToUtf8(Text));  // ASCII only
  return UString(encoded.begin(), encoded.end());
}

UString ExtractVideoElement(const UString& Page) {
  static constexpr std::u16string_view kOpen = u"<video", kClose = u"</video>";
  const size_t from = Page.find(kOpen);
  if (from == UString::npos) return UString();
  // Searching past the opening tag pairs it with a later end tag. With from 10 and to 50, the
  // result is 50 + 8 - 10 = 48 characters, end tag included.
  const size_t to = Page.find(kClose, from + kOpen.size());
  if (to == UString::npos) return UString();
  return Page.substr(from, to + kClose.size() - from);
}

bool WriteHtml5Page(const TEncoderParams& Params, const UString& VideoFile, const UString& TemplateFile,
                    UString& Snippet) {
  core::TRef<TMustacheParser> parser = core::New<TMustacheParser>();
  parser->LoadFromFile(TemplateFile);  // a missing template gives an empty page
  // Both callbacks capture this call's arguments by reference, so they must not run after it
  // returns.
  auto value = [&](std::string_view Name) { return Html5PageValue(Params, VideoFile, Name); };
  auto section = [&](std::string_view Name) { return Html5PageSection(Params, Name); };
  parser->OnValue = value;
  parser->OnSection = section;
  // A negative start keeps the byte-order mark out of the output; SaveToFile writes it back.
  parser->Execute(-1);
  // Set before the extension check, so the caller gets the snippet even when no page is saved.
  Snippet = ExtractVideoElement(parser->GetResult());
  // A video named ".html" would be replaced by its own page (on a file system
  // that ignores case, ".HTML" too): the video is what the user exported.
  if (core::SameText(os::ExtractFileExt(VideoFile), u".html")) return false;
  return parser->SaveToFile(Html5PageFile(VideoFile));
}

}  // namespace publish
