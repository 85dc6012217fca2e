// The HTML5 page's inputs on untrusted bytes: the first line is an encoder
// parameter string, the rest a page template. Reading the string, building the
// option text and rendering the template with the page's values and sections
// must stay in bounds and linear; a value never brings markup characters of its
// own into the page, so a template without any renders a page without any.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/ref_object.h"
#include "os/file_api.h"
#include "publish/encoder/encoder_params.h"
#include "publish/encoder/html5_page.h"
#include "publish/encoder/mustache_parser.h"

namespace {

bool HasMarkup(std::string_view Text) { return Text.find_first_of("<>\"'") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  core::LeakReportOff = true;
  const std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const size_t lineEnd = std::min(input.find('\n'), input.size());
  const std::string_view line = input.substr(0, lineEnd);
  const std::string_view templ = lineEnd < input.size() ? input.substr(lineEnd + 1) : std::string_view();

  publish::TEncoderParams params;
  publish::SplitEncoderParams(os::FromNativePath(std::string(line)), params);
  if ((params.FrameWidth & 1) != 0 || (params.FrameHeight & 1) != 0) std::abort();
  (void)publish::EncoderVideoOptionText(params);
  (void)publish::EncoderVideoBitRate(params);
  std::vector<core::UString> projects = publish::SplitEncoderList(params.Projects);
  (void)publish::EncoderListItem(projects, 0);

  // The video's name comes from the parameter string too: the output list's first item.
  const core::UString video = publish::EncoderListItem(publish::SplitEncoderList(params.Outputs), 0);
  core::TRef<publish::TMustacheParser> parser = core::New<publish::TMustacheParser>();
  auto value = [&](std::string_view Name) { return publish::Html5PageValue(params, video, Name); };
  auto section = [&](std::string_view Name) { return publish::Html5PageSection(params, Name); };
  parser->OnValue = value;
  parser->OnSection = section;
  parser->SetTemplate(std::string(templ));
  parser->Execute(-1);
  if (!HasMarkup(templ) && HasMarkup(parser->Output())) std::abort();
  const core::UString page = parser->GetResult();
  const core::UString snippet = publish::ExtractVideoElement(page);
  if (!snippet.empty() && page.find(snippet) == core::UString::npos) std::abort();
  return 0;
}
