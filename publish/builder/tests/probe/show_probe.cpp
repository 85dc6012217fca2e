// A stand-in for the player in the show builder's tests: it opens the show
// container appended to its own file (through /proc/self/exe, as the player
// does), else the ".xyshow" file of its own name beside it, and prints what
// the player would start from. Started by a show's starter, it reads the
// show file the starter names, as the player does:
//
//   show <slide count> <first slide section> <name of the first object>
//   entry <name>          for each entry of the container, in stored order
//
// Exit 0 when a show was found, 1 otherwise (with the reader's error text).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "os/file_api.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "project/container/xyl_unpack.h"

int main() {
  core::StartLinkedUnits();
  const char* Started = std::getenv("XYL_SHOW_EXECUTABLE");
  const core::UString Self = os::FromNativePath(Started && *Started ? std::string(Started) : platform::ExecutableFile());
  core::TRef<project::TXylUnpack> Show = core::New<project::TXylUnpack>(Self);
  if (!Show->IsOpen()) {
    const core::UString Beside = os::ChangeFileExt(Self, u".xyshow");
    Show = core::New<project::TXylUnpack>(Beside);
  }
  if (!Show->IsOpen()) {
    std::printf("no show: %s\n", core::UTF16ToUTF8(Show->ErrorText()).c_str());
    return 1;
  }
  project::TUnpackEntry Entry;
  if (!Show->FindEntry(u"Project.xyl", Entry)) {
    std::printf("no project\n");
    return 1;
  }
  core::TRef<core::TStream> Stream = Show->OpenEntry(Entry);
  core::TRef<ini::TIniFile> Project = core::New<ini::TIniFile>();
  if (!Project->LoadFromStream(Stream.Get())) {
    std::printf("unreadable project\n");
    return 1;
  }
  const int32_t Slides = Project->ReadInteger(u"Times", u"opt_slidescount", 0);
  std::string First = "-";
  if (ini::TIniSection* Slide = Project->FindSection(u"Slide1")) {
    First = "Slide1";
    for (int32_t I = 0; I < Slide->Count(); ++I)
      if (Slide->Item(I)->Kind() == ini::TIniKind::Object) {
        First += " " + core::UTF16ToUTF8(Slide->Item(I)->GetName());
        break;
      }
  }
  std::printf("show %d %s\n", Slides, First.c_str());
  ini::TIniFile* Struc = Show->Structure();
  for (int32_t I = 0; I < Struc->SectionCount(); ++I)
    std::printf("entry %s\n", core::UTF16ToUTF8(Struc->GetSection(I)->GetName()).c_str());
  return 0;
}
