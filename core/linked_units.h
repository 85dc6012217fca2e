// The start of the library units a test program, fuzz target or benchmark
// links: the build writes one StartLinkedUnits per such program
// (cmake/XylUnits.cmake), calling the start functions of its libraries in
// start order. The shipped programs name their own start lists instead.
//
// Called once from the program's main, before other threads run; every start
// it calls is idempotent.
#pragma once

namespace core {

void StartLinkedUnits();

}  // namespace core
