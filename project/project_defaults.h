// The program texts a project header names, and the program's folder of
// button pictures. The program sets them at start; until then the product
// name "Xylomar", version "1.0", no build text, no pre-release label.
#pragma once

#include "core/types.h"

namespace project {

struct TProgramTexts {
  core::UString ProductName = u"Xylomar";
  core::UString Version = u"1.0";
  core::UString Build;       // follows the version directly
  core::UString PreRelease;  // empty for a release
  core::UString ButtonsFolder;
};

const TProgramTexts& GetProgramTexts();
// Nil restores the defaults.
void SetProgramTexts(const TProgramTexts* Texts);

// The program's title: product name, blank, version and build, and a blank
// and the pre-release label when there is one.
core::UString ProgramTitle();

}  // namespace project
