#include "player/slide_printing.h"

#include "core/byte_string.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "graphics/codecs/png_writer.h"
#include "graphics/raster/image.h"
#include "ini/temp_manager.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/process_launch.h"
#include "platform/kernel/process.h"

namespace player {
namespace {

UString& Folder() {
  static UString folder;
  return folder;
}

}  // namespace

const UString& PrintFolder() { return Folder(); }

void PrintPicture(raster::TImage* Picture) {
  if (Picture) PrintBitmap(Picture->GetBitmap());
}

void PrintBitmap(raster::TBitmap* Bitmap) {
  if (!Bitmap) return;
  UString& folder = Folder();
  if (folder.empty()) {
    folder = ini::CreateUniqueTempFolder(true);
    if (folder.empty()) return;
  }
  // PNG: the desktop's print system takes it as it is (it has no filter for BMP).
  const UString fileName = folder + core::GUIDToByteString(core::CreateGUID()).ToStr() + u".png";
  bool written = false;
  try {
    auto stream =
        core::New<os::TFileStream>(fileName, os::GENERIC_WRITE, os::FILE_SHARE_READ, os::CREATE_ALWAYS);
    written = codecs::SaveBitmapAsPng(Bitmap, stream.Get());
  } catch (const std::exception&) {
    written = false;  // the folder went away or the disk is full: nothing is printed
  }
  if (written) ShellPrint(fileName);
}

void ShellPrint(const UString& FileName) {
  static bool reported = false;
  if (platform::FindProgram("lp").empty()) {
    if (!reported) core::GetLog()->Add(u"Printing: no \"lp\" program (CUPS) found; nothing is printed");
    reported = true;
    return;
  }
  // "--" ends lp's options: a file name beginning with "-" stays a file.
  os::RunProcess(std::vector<UString>{u"lp", u"--", FileName}, false);
}

}  // namespace player
