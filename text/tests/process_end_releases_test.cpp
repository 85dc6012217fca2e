// The text layer's process-wide services, kept through static teardown
// (glyphs and captions may still be laid out while the statics go), are
// released at the process's end: a debug program's leak report does not list
// them.
#include <gtest/gtest.h>

#include "tests/support/process_end_releases.h"
#include "text/font_replacer.h"
#include "text/font_utils.h"
#include "text/glyph_cache.h"

namespace text {
namespace {

TEST(ProcessEndReleasesDeathTest, TheTextLayersServicesAreReleased) {
  ::test_support::ExpectReleasedAtProcessEnd({
      {"the font cache", [] { FontCache(); }, {"TFontCache"}},
      {"the font service", [] { InstallFontUtils(); }, {"TWinFontUtils"}},
      {"the font replacer", [] { FontReplacer(); }, {"TFontReplacer", "TFontItem", "TFontUnicodeChars", "TBitSet"}},
  });
}

}  // namespace
}  // namespace text
