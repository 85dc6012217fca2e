#include "project/container/xyl_unpack.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/text_loading.h"
#include "core/stream_utils.h"
#include "core/utf8.h"
#include "core/zlib_stream.h"
#include "ini/ini_parser.h"
#include "ini/ini_text.h"
#include "os/file_api.h"
#include "os/file_stream.h"

namespace project {

const std::string ContainerKey = "6F1C93A85E20D7B44C0A1F6E92B53D87";

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// A decimal integer (an optional "-" and digits, nothing else) that fits 64 bits.
bool ParseInt64(std::string_view Text, int64_t& Value) {
  if (Text.empty()) return false;
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && end == Text.data() + Text.size();
}

std::string_view ValueOf(const ini::TIniItem* Item) { return Item ? Item->GetValueBytes().View() : std::string_view(); }

bool Add(int64_t A, int64_t B, int64_t& Sum) { return !__builtin_add_overflow(A, B, &Sum); }

// All of the raw deflate data in Window, in a memory stream of exactly its
// size: a first pass only counts the bytes (so that a bomb costs no memory
// and a growing stream never holds an old and a new block at once), the
// second fills the stream.
core::TRef<core::TMemoryStream> InflateWhole(core::TStream* Window, int64_t ExpandLimit) {
  int64_t size = 0;
  {
    auto counter = core::New<core::TInflateStream>(Window, -1);
    counter->SetExpandLimit(ExpandLimit);
    std::vector<uint8_t> scratch(65536);
    for (int32_t n; (n = counter->ReadData(scratch.data(), int32_t(scratch.size()))) > 0;) size += n;
    // Deflate data cut short only stops delivering; it is still damage.
    if (!counter->Ended()) throw core::EZDecompressionError("deflate data ends early");
  }
  auto unpacked = core::New<core::TMemoryStream>();
  Window->SetPosition(0);
  auto inflater = core::New<core::TInflateStream>(Window, size);
  // Its own default limit lies below what the caller may allow.
  inflater->SetExpandLimit(size);
  unpacked->SetSize(size);
  if (size > 0 && inflater->ReadData(unpacked->Memory(), int32_t(size)) != int32_t(size))
    throw core::EZDecompressionError("deflate data ends early");
  unpacked->SetPosition(0);
  return unpacked;
}

}  // namespace

bool WithinStructureCaps(const core::TByteString& Text) {
  // Counted by the INI parser itself, so every line end it takes (a lone CR
  // too) and every header it sees counts; before the document is built, as
  // an item costs far more memory than its line.
  if (Text.Length() > MaxStructureBytes) return false;
  int64_t lines = 0, sections = 0;
  ini::TIniParser parser;
  ini::IniParserInit(parser, Text);
  while (parser.Position < parser.EndPos) {
    if (ini::IniParserNext(parser) == ini::ilkSection && ++sections > MaxStructureSections) return false;
    if (++lines > MaxStructureLines) return false;
  }
  return true;
}

core::UString EscapeEntryName(const core::UString& Name) {
  core::UString out;
  out.reserve(Name.size());
  for (size_t i = 0; i < Name.size(); ++i) {
    const char16_t c = Name[i];
    // The INI reader trims blanks around a section's name, so a space at
    // either end (a Linux file name may end in one) is escaped like a
    // control character, or the entry could not be found again.
    const bool atEnd = i == 0 || i + 1 == Name.size();
    if (c == u'[') {
      out += u'<';
    } else if (c == u']') {
      out += u'>';
    } else if (c < 32 || (c == u' ' && atEnd)) {
      out += u'#';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

core::TRef<core::TStream> OpenPackedStream(core::TStream* Source, int64_t Position, int64_t Size, int32_t Method,
                                           bool OwnsSource, const std::string& Key, int64_t ExpandLimit) {
  if (!Source) return nullptr;
  // The window frees an owned source when it refuses the range.
  auto window = core::New<core::TPartialStream>(Source, Position, Size, OwnsSource);
  if (Method == pmDeflate) return InflateWhole(window.Get(), ExpandLimit);
  if (Method == pmCrypt) return core::New<core::TCryptStream>(window.Detach(), true, Key);
  return window;
}

// --- TUnpackStruc ---------------------------------------------------------------

TUnpackStruc::TUnpackStruc() : Document_(core::Create<ini::TIniFile>()) {}

void TUnpackStruc::Dispose() {
  core::FreeAndNilObj(Document_);
  TRefObject::Dispose();
}

// --- TXylUnpack -----------------------------------------------------------------

TXylUnpack::TXylUnpack(const core::UString& FileName, int64_t EntryExpandLimit)
    : FileName_(FileName), Key_(ContainerKey), EntryExpandLimit_(EntryExpandLimit) {
  try {
    File_ = core::Create<os::TFileStream>(FileName, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  } catch (const core::TCommonException&) {
    ErrorText_ = kErrorNotFound;
    return;
  }
  if (!ReadStruc()) Close();
}

void TXylUnpack::Dispose() {
  Close();
  TRefObject::Dispose();
}

void TXylUnpack::Close() {
  core::FreeAndNilObj(Struc_);
  core::FreeAndNilObj(Owned_);
  core::FreeAndNilObj(File_);
}

void TXylUnpack::SetOwnedObject(core::TRefObject* Object) {
  core::FreeAndNilObj(Owned_);
  Owned_ = Object;
}

bool TXylUnpack::Fail(const char16_t* Text) {
  ErrorText_ = Text;
  return false;
}

bool TXylUnpack::ReadTrailer(int64_t& Shift) {
  const int64_t size = File_->GetSize();
  char magic[4];
  Shift = 0;
  if (size >= 12) {
    File_->SetPosition(size - 4);
    if (File_->ReadData(magic, 4) == 4 && std::memcmp(magic, kTrailerMagic, 4) == 0) {
      EndPosition_ = size;
      return true;
    }
  }
  if (size >= 20) {
    File_->SetPosition(size - 12);
    if (File_->ReadData(magic, 4) == 4 && std::memcmp(magic, kTrailerMagic, 4) == 0) {
      EndPosition_ = size - 8;
      const int64_t ownOffset = File_->ReadInt64();
      // A hostile own offset must not make the shift overflow.
      if (__builtin_sub_overflow(EndPosition_, ownOffset, &Shift)) Shift = INT64_MIN;
      return true;
    }
  }
  return false;
}

bool TXylUnpack::ReadStruc() {
  if (!File_) return false;
  try {
    int64_t shift;
    if (!ReadTrailer(shift)) return false;
    File_->SetPosition(EndPosition_ - 12);
    int64_t strucPos;
    // The structure lies between the entries and its own 8-byte position.
    if (shift == INT64_MIN || !Add(File_->ReadInt64(), shift, strucPos) || strucPos < 0 ||
        strucPos > EndPosition_ - 12)
      return Fail(kErrorDamaged);
    auto text = OpenPackedStream(File_, strucPos, EndPosition_ - 12 - strucPos, pmDeflate, false, Key_,
                                 MaxStructureBytes);
    // Decoded as the document's own loader does (a UTF-16 text becomes
    // UTF-8), so that the caps count what the document would be built of.
    core::TByteString bytes;
    if (!core::LoadTextAsByteString(text.Get(), false, bytes)) return false;
    text = nullptr;
    if (!WithinStructureCaps(bytes)) return Fail(kErrorDamaged);
    Struc_ = core::Create<TUnpackStruc>();
    if (!ini::LoadIniText(Struc_->Document(), bytes, 0)) return false;
    if (!CheckProtection(strucPos)) return false;
    if (!CheckEntries(strucPos)) return Fail(kErrorDamaged);
    VersionText_ = Struc_->Document()->ReadString(kProtectionSection, u"xylversion", u"");
    return true;
  } catch (const core::TCommonException&) {
    // Inflate errors, caps passed and windows the file does not hold.
    return Fail(kErrorDamaged);
  }
}

bool TXylUnpack::CheckProtection(int64_t StrucPos) {
  ini::TIniSection* protection = Struc_->Document()->FindSection(kProtectionSection);
  const std::string_view stored = ValueOf(protection ? protection->FindValue(u"strucpos") : nullptr);
  if (stored.empty()) return true;
  // The writer keeps the low 32 bits of the position only.
  if (stored == std::to_string(int32_t(uint32_t(uint64_t(StrucPos))))) return true;
  if (!Struc_->Document()->ReadBool(kProtectionSection, u"allowmodify", false)) return Fail(kErrorModified);
  int64_t value;
  if (!ParseInt64(stored, value) || value > StrucPos || value < INT32_MIN || value > INT32_MAX)
    return Fail(kErrorDamaged);
  // Both positions agree in their low 32 bits only once the shift is taken
  // modulo 2^32: a structure written past 2 GiB stored a wrapped value.
  BaseShift_ = int64_t(uint32_t(uint64_t(StrucPos) - uint64_t(value)));
  return true;
}

bool TXylUnpack::CheckEntries(int64_t StrucPos) const {
  ini::TIniFile* document = Struc_->Document();
  // From -1, the document itself: the keys before the first section are
  // what a lookup of the empty name finds.
  for (int32_t i = -1; i < document->SectionCount(); ++i) {
    const ini::TIniSection* section = i < 0 ? document : document->GetSection(i);
    const ini::TIniItem* ps = section->FindValue(u"_ps");
    const ini::TIniItem* sz = section->FindValue(u"_sz");
    if (!ps || !sz) continue;
    int64_t position, size, start, end;
    if (!ParseInt64(ValueOf(ps), position) || !ParseInt64(ValueOf(sz), size) || size < 0 ||
        !Add(position, BaseShift_, start) || start < 0 || !Add(start, size, end) || end > StrucPos)
      return false;
  }
  return true;
}

bool TXylUnpack::FindEntry(const core::UString& Name, TUnpackEntry& Entry) const {
  if (!IsOpen()) return false;
  ini::TIniSection* section = Struc_->Document()->FindSection(EscapeEntryName(Name));
  if (!section) return false;
  const ini::TIniItem* ps = section->FindValue(u"_ps");
  const ini::TIniItem* sz = section->FindValue(u"_sz");
  int64_t position, size;
  // Checked when the structure was read.
  if (!ps || !sz || !ParseInt64(ValueOf(ps), position) || !ParseInt64(ValueOf(sz), size)) return false;
  Entry.Position = position + BaseShift_;
  Entry.Size = size;
  Entry.Method = ini::GetInteger(section->FindValue(u"_pm"), pmStore);
  return true;
}

core::TRef<core::TStream> TXylUnpack::OpenEntry(int64_t Position, int64_t Size, int32_t Method) {
  if (!IsOpen()) return nullptr;
  return OpenPackedStream(File_, Position, Size, Method, false, Key_, EntryExpandLimit_);
}

core::TRef<core::TStream> TXylUnpack::OpenEntry(const TUnpackEntry& Entry) {
  return OpenEntry(Entry.Position, Entry.Size, Entry.Method);
}

core::TRef<core::TStream> TXylUnpack::OpenFileStream() const {
  if (!IsOpen()) return nullptr;
  // The reader's own open file again, not its name: saves replace a file by
  // renaming a new one over it, and the structure read at opening describes
  // the file the reader holds, not what the name holds later.
  const std::string ownFile = "/proc/self/fd/" + std::to_string(static_cast<os::TFileStream*>(File_)->Handle());
  try {
    return core::New<os::TFileStream>(core::UString(ownFile.begin(), ownFile.end()), os::GENERIC_READ,
                                      os::FILE_SHARE_READ, os::OPEN_EXISTING);
  } catch (const core::TCommonException&) {
    return nullptr;  // no more descriptors, or unreadable
  }
}

bool GetXylShowVersion(const core::UString& FileName, core::UString& VersionText) {
  auto reader = core::New<TXylUnpack>(FileName);
  if (!reader->IsOpen()) return false;
  VersionText = reader->VersionText();
  return true;
}

}  // namespace project
