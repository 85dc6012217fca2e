/*
 * Sorts Windows version numbers into ordered codes, while the queries about the running system
 * return constants.
 */
#include "core/os_version.h"

namespace core {

int32_t ClassifyWindowsVersion(uint32_t Major, uint32_t Minor, std::string_view ServicePack) {
  switch (Major) {
    case 0:
    case 1:
    case 2:
      return 0;
    case 3:
      return 6;
    case 4:
      if (Minor < 10) return 1;
      if (Minor >= 90) return 5;
      // The service-pack text counts only for minors 10 to 89: 4.10 gives 4 with "A", otherwise 3.
      return ServicePack == "A" ? 4 : 3;
    case 5:
      return Minor == 0 ? 7 : Minor == 1 ? 8 : 9;
    case 6:
      return Minor <= 2 ? int32_t(10 + Minor) : kLatestVersionCode;
    default:
      return kLatestVersionCode;
  }
}

int32_t GetWindowsVersion() { return kLatestVersionCode; }

bool GetVersionFlag() { return true; }

}  // namespace core
