// The zlib state behind the zlib and pack streams (sources only: keeps
// zlib.h out of the public headers).
#pragma once

#include <zlib.h>

namespace core {

struct TZState {
  z_stream Z;
  bool Started = false;  // Init succeeded; End is due
};

// An empty state with the allocation callbacks set.
void InitZState(z_stream& Z);

}  // namespace core
