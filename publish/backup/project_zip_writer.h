// The ZIP writer of the project backup: TZipPackEx behind the project's
// archive writer hook. The programs call InstallProjectZipWriter once at
// start-up, before any backup runs. Links met in a folder walk (the
// resources folder) are left out, not followed.
#pragma once

namespace publish {

// Installs the factory (again: no change).
void InstallProjectZipWriter();

}  // namespace publish
