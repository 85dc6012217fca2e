// Log lines of the Direct3D 9 classes.
#pragma once

#include <string>

#include "core/types.h"

namespace render3d {

// One line into the process log.
void DxLog(const std::string& Line);
// "(left, top, right, bottom)".
std::string DxRectText(const core::TRect& R);

}  // namespace render3d
