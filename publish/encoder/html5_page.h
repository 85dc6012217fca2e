// The HTML page of an HTML5 export: written beside the encoded video from the
// template "videohtml.ini" (the program's data folder), with the video
// element's size and its controls, autoplay and loop switches taken from the
// encoder parameters.
//
// Template values: "name" (the video's file name without folder and
// extension), "FileName" (with extension, percent-encoded: it is used as the
// element's source address), "value_w" and "value_h" (page size of the video
// element, fields 3 and 4), "res_w" and "res_h" (frame size, fields 9 and 10);
// any other name is empty. Sections: "if_cont" (efControls), "if_auto"
// (efAutoplay), "if_loop" (efLoop); any other is false. The parser escapes
// every value for HTML.
#pragma once

#include <string_view>

#include "core/types.h"
#include "publish/encoder/encoder_params.h"

namespace publish {

// GetAppDataFolder(0) + "videohtml.ini".
UString Html5TemplateFile();
// The video's path with the extension "html".
UString Html5PageFile(const UString& VideoFile);

// The value of a template variable for the video VideoFile (unescaped).
UString Html5PageValue(const TEncoderParams& Params, const UString& VideoFile, std::string_view Name);
bool Html5PageSection(const TEncoderParams& Params, std::string_view Name);

// Standard UTF-8 bytes of Text (as the file system names the file) with
// every byte but A-Z a-z 0-9 - . _ ~ written as %XX.
UString PercentEncode(const UString& Text);
// From the first "<video" through the first "</video>" after it; empty when
// the page has no such element.
UString ExtractVideoElement(const UString& Page);

// Fills TemplateFile for VideoFile and saves the page as Html5PageFile
// (VideoFile); a missing template gives an empty page. Snippet receives the
// page's video element for the user to copy. False when the page could not
// be saved, and when VideoFile's extension is "html" in any case: the page
// would replace the video, so none is written.
bool WriteHtml5Page(const TEncoderParams& Params, const UString& VideoFile, const UString& TemplateFile,
                    UString& Snippet);

}  // namespace publish
