// Percent texts of old projects: numbers typed with "," or "." as the
// decimal point, as the old group dialogs stored them.
// Threads: any.
#pragma once

#include <string_view>

#include "project/model/property_values.h"

namespace project {

// The first "," or "." is the decimal point (so is any further one among the
// next two characters), the text is cut three characters after it and read
// as a single float: "50,5" 50.5, "12,345" 12.345, "1.23456" 1.234; 0 when
// it is not a number (also beyond single precision). The reading is that of
// the property texts (ParseLooseFloat), kept in one place.
inline float ParsePercentText(std::u16string_view Text) { return ParseLooseFloat(Text); }

}  // namespace project
