// A program body as the system's programs have it (the leak report set for
// the build first), ending with what its one argument asks for, so that the
// report written when it ends can be checked from outside:
//   leak     one TDeliberateLeak left alive: a debug build names it
//   kept     an object freed by a static destructor of this file (which runs
//            after the library statics' ends, since this file's statics are
//            made first) and one handed to ReleaseAtProcessEnd: neither is a
//            leak, so no report
//   nothing  no object at all
// Exit 0, or 2 for an argument it does not know.
#include <string>

#include "core/ref_object.h"

namespace {

class TDeliberateLeak : public core::TRefObject {
  char Payload_[24] = {};
};
class TStaticHeld : public core::TRefObject {};
class TKeptToTheEnd : public core::TRefObject {};

// A unit's table as many libraries keep one: made by its start, emptied by
// its static's end.
struct TStaticHolder {
  core::TRef<TStaticHeld> Held;
  ~TStaticHolder() { Held.Reset(); }
} g_Holder;

}  // namespace

int main(int argc, char** argv) {
  core::SetLeakReportForBuild();
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "leak") {
    core::Create<TDeliberateLeak>();
  } else if (mode == "kept") {
    g_Holder.Held = core::New<TStaticHeld>();
    TKeptToTheEnd* kept = core::Create<TKeptToTheEnd>();
    core::ReleaseAtProcessEnd([kept] { kept->Free(); });
  } else if (mode != "nothing") {
    return 2;
  }
  return 0;
}
