// The ICC data of the built-in colour profiles (color_profile.h makes the
// profile objects). Generated data: scripts/gen_builtin_profiles.py.
#pragma once

#include <cstdint>
#include <span>

namespace raster {

// An sRGB display profile (ICC version 2.3).
extern const std::span<const uint8_t> kSRGBProfile;
// An RGB profile compatible with Adobe RGB (1998) (version 2.2).
extern const std::span<const uint8_t> kAdobeRGBProfile;
// A further RGB display profile: ECI primaries with an L* tone curve (version 2.1).
extern const std::span<const uint8_t> kDisplayProfile;

}  // namespace raster
