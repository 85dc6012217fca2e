/*
 * Reads IPTC datasets out of a JPEG or a raw stream, keeps them as bytes in nine record sections
 * and interprets them only when asked. LoadFromFile leads to LoadFromJPEG, which finds the first
 * IPTC block and hands it to LoadFromStream, where the datasets are split and stored. The getters
 * look tags up through the sections and decode them by the owner's UTF8 flag at that moment, so
 * changing the flag also affects tags already loaded. Sections own their tags, and a tag points
 * back to its section without owning it.
 */
#include "graphics/codecs/iptc_data.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/code_pages.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "graphics/codecs/jpeg_segments.h"
#include "os/file_api.h"
#include "os/file_stream.h"

namespace codecs {
namespace {

constexpr uint8_t kDatasetMarker = 0x1C;
constexpr uint8_t kAppThirteen = 0xED;

// Format must contain "%d": without it the replace call itself would throw std::out_of_range
// instead of the intended exception.
[[noreturn]] void RaiseInvalid(const char* Format, int32_t Value) {
  std::string message = Format;
  message.replace(message.find("%d"), 2, std::to_string(Value));
  throw EInvalidIPTCData(message);
}

bool IsNumericDataset(uint8_t Record, uint8_t Dataset) {
  if (Record == 2) return Dataset == 0;
  return Record == 1 && (Dataset == 0 || Dataset == 20 || Dataset == 22 || Dataset == 120 || Dataset == 122);
}

// The "8", "7" ... "1", "9", "0" scale of urgency and priority: 1 ... 10.
int32_t PriorityOf(const TIPTCTag* Tag) {
  static const char kScale[] = "8765432190";
  if (!Tag || Tag->Size() != 1) return 0;
  // The search covers the ten digits but not the terminator, so a zero byte gives 0. "5" sits at
  // index 3 and gives 4.
  const char* hit = std::char_traits<char>::find(kScale, 10, char(Tag->Data()[0]));
  return hit ? int32_t(hit - kScale) + 1 : 0;
}

// A decimal number of any length of digits; false for other characters and
// for numbers beyond the 32-bit range (a dataset is as long as its file says).
bool ParseDigits(std::u16string_view Text, int32_t& Value) {
  if (Text.empty()) return false;
  Value = 0;
  for (char16_t c : Text) {
    if (c < u'0' || c > u'9') return false;
    // Tested before multiplying, so the sum cannot overflow. The limit is 214748363, which makes
    // 2147483639 the largest number accepted. On false, Value may hold a partial result and must
    // not be used.
    if (Value > (INT32_MAX - 9) / 10) return false;
    Value = Value * 10 + (c - u'0');
  }
  return true;
}

bool IsLeapYear(int32_t Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

// Month must already be 1 to 12, since it indexes the table directly.
int32_t IptcDaysInMonth(int32_t Year, int32_t Month) {
  static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

// Taken by value because both lists are resized to the longer length. {"A", "B"} with {"x"} gives
// "A=x" and "B=".
core::TDynStringArray PaddedPairs(core::TDynStringArray A, core::TDynStringArray B) {
  const size_t count = std::max(A.size(), B.size());
  A.resize(count);
  B.resize(count);
  core::TDynStringArray lines(count);
  for (size_t i = 0; i < count; ++i) lines[i] = A[i] + u"=" + B[i];
  return lines;
}

void FillList(core::IStringList& Strings, const core::TDynStringArray& Lines) {
  Strings.Clear();
  for (const UString& line : Lines) Strings.Add(line);
}

}  // namespace

// --- TIPTCTag ----------------------------------------------------------------------

UString TIPTCTag::AsString() const {
  // A tag without a section counts as record 0, which has no numeric datasets, so its bytes are
  // read as text.
  const uint8_t record = Section ? Section->Record() : 0;
  const size_t size = Data_.size();
  if (IsNumericDataset(record, Dataset) && (size == 1 || size == 2 || size == 4)) {
    uint32_t value = 0;
    // The first byte is the most significant: 0x01 0x02 gives 258. A numeric dataset of three
    // bytes does not come here and is shown as text.
    for (uint8_t b : Data_) value = value << 8 | b;
    return core::IntToUString(value);
  }
  // Leaves early because the last index passed to the decoders below would be -1.
  if (Data_.empty()) return UString();
  const int32_t high = int32_t(size) - 1;
  UString text;
  const bool utf8 = !Section || !Section->Owner() || Section->Owner()->UTF8;
  // Bytes that are not UTF-8 after all are shown in the ANSI code page
  // rather than dropped.
  if (utf8 && core::TryUTF8ToUTF16(Data_.data(), high, 0, int32_t(size), text)) return text;
  return core::CodePageToUnicode(Data_.data(), high, 0, int32_t(size), core::CP_ACP);
}

void TIPTCTag::LoadData(int64_t Size, core::TStream* Stream) {
  // Cut to what the stream still holds: a damaged size never allocates more
  // than the source has, and every byte kept was read.
  const int64_t size = std::clamp<int64_t>(Size, 0, std::max<int64_t>(Stream->GetRemaining(), 0));
  Data_.assign(size_t(size), 0);
  const int32_t read = size ? Stream->ReadData(Data_.data(), int32_t(size)) : 0;
  // A short read shrinks the tag to the bytes delivered, and a negative result leaves it empty.
  Data_.resize(size_t(std::max(read, 0)));
  if (Section) Section->Modified = true;
}

void TIPTCTag::Dispose() {
  // Serves a tag that is freed on its own. The section's Delete and Clear set Section to nil
  // first, so the list is not searched for a tag already taken out.
  if (Section) {
    Section->Tags_->Remove(this);
    Section = nullptr;
  }
  core::TRefObject::Dispose();
}

// --- TEnumerator1 ----------------------------------------------------------------

bool TEnumerator1::MoveNext() {
  // The index starts at -1, so MoveNext must succeed once before Current is valid. Count is read
  // on each call, so tags appended during the walk are visited too.
  if (Index_ + 1 >= Section_->Count()) return false;
  ++Index_;
  return true;
}

TIPTCTag* TEnumerator1::Current() const { return Section_->Tag(Index_); }

// --- TIPTCSection ------------------------------------------------------------------

TIPTCTag* TIPTCSection::Add(uint8_t Dataset) {
  TIPTCTag* tag = core::Create<TIPTCTag>();
  tag->Dataset = Dataset;
  tag->Section = this;
  // An added tag out of order would hide later tags from the early stop of Find.
  if (Count() > 0 && Dataset < Tag(Count() - 1)->Dataset) Sorted = false;
  Tags_->Add(tag);
  Modified = true;
  return tag;
}

TIPTCTag* TIPTCSection::Find(uint8_t Dataset) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TIPTCTag* tag = Tag(i);
    if (tag->Dataset == Dataset) return tag;
    // In a sorted 5, 25, 80, a search for 26 ends at 80. In an unsorted section the whole list
    // must be walked.
    if (Sorted && tag->Dataset > Dataset) break;
  }
  return nullptr;
}

void TIPTCSection::Delete(int32_t Index) {
  XYL_ASSERT(Index >= 0 && Index < Count(), "ExifIPTC");
  TIPTCTag* tag = Tag(Index);
  // The tag leaves the list and loses its section before it is freed; otherwise its Dispose would
  // try to remove it again.
  Tags_->Delete(Index);
  tag->Section = nullptr;
  tag->Free();
  Modified = true;
  // One tag or none is in order by definition. With more, a false flag is kept: it only costs Find
  // its early stop, while a wrong true would hide tags.
  if (Count() <= 1) Sorted = true;
}

void TIPTCSection::Clear() {
  // Runs backwards so that removing a tag does not shift the ones still to be visited.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TIPTCTag* tag = Tag(i);
    Tags_->Delete(i);
    tag->Section = nullptr;
    tag->Free();
  }
  Sorted = true;
}

void TIPTCSection::Dispose() {
  Clear();
  core::TRefObject::Dispose();
}

// --- TIPTCData ---------------------------------------------------------------------

TIPTCData::TIPTCData() {
  // Record n is stored at index n - 1, which Section relies on.
  for (uint8_t record = 1; record <= 9; ++record)
    Sections_[record - 1] = core::New<TIPTCSection>(this, record);
}

void TIPTCData::Dispose() {
  for (auto& section : Sections_) section = nullptr;
  core::TRefObject::Dispose();
}

TIPTCSection* TIPTCData::Section(uint8_t Record) const {
  XYL_ASSERT(Record >= 1 && Record <= 9, "ExifIPTC");
  return Sections_[Record - 1].Get();
}

void TIPTCData::Clear() {
  for (const auto& section : Sections_) section->Clear();
}

bool TIPTCData::IsEmpty() const {
  return std::all_of(std::begin(Sections_), std::end(Sections_),
                     [](const core::TRef<TIPTCSection>& S) { return S->Count() == 0; });
}

void TIPTCData::LoadFromFile(const UString& Path) {
  auto stream = core::New<os::TFileStream>(Path, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  LoadFromJPEG(stream.Get());
}

void TIPTCData::LoadFromJPEG(core::TStream* Stream) {
  TJpegMarkerSet markers;
  markers.set(kAppThirteen);
  core::TRef<TJPEGHeaderParser> walk;
  // Only a bad JPEG header is taken as "no IPTC data". Other exceptions pass on to the caller.
  try {
    walk = OpenJpegSegments(Stream, markers, false);
  } catch (const EInvalidJPEGHeader&) {
    // Not a JPEG: a picture of another format simply has no IPTC data here.
    Clear();
    return;
  }
  while (walk->MoveNext()) {
    const core::TRef<TFoundJPEGSegment> segment = walk->Current();
    std::unique_ptr<TAdobeApp13Enumerator> blocks = segment->AdobeBlocks();
    if (!blocks) continue;
    while (blocks->MoveNext()) {
      TAdobeBlock* block = blocks->Current().Get();
      if (!block->IsIptcBlock()) continue;
      // LoadFromStream starts at the current position, so the block is rewound first.
      block->Data->SetPosition(0);
      LoadFromStream(block->Data.Get());
      return;
    }
  }
  // Reached when no IPTC block was found; clearing keeps the previous picture's data from showing
  // up for this one.
  Clear();
}

void TIPTCData::LoadFromStream(core::TStream* Stream) {
  Clear();
  const bool saved = UTF8;
  UTF8 = AssumeUTF8;
  // A dataset header takes five bytes: marker, record, dataset and a two-byte size. In a 20-byte
  // stream the last one can start at 15; a stream shorter than five bytes gives a negative end and
  // the loop is skipped.
  const int64_t end = Stream->GetSize() - 5;
  while (Stream->GetPosition() <= end) {
    if (Stream->ReadByte() != kDatasetMarker) {
      Stream->SetPosition(Stream->GetPosition() - 1);
      break;
    }
    const uint8_t record = Stream->ReadByte();
    if (record == 0 || record > 9) RaiseInvalid("Invalid IPTC record number (%d)", record);
    const uint8_t dataset = Stream->ReadByte();
    int64_t size = Stream->ReadSmallIntBE();
    // A set top bit, read here as a negative number, marks an extended size whose low 15 bits tell
    // how many size bytes follow. 0x8004 means that the real size is in the next four bytes.
    if (size < 0) {
      const int32_t bytes = int32_t(size & 0x7FFF);
      switch (bytes) {
        case 1:
          size = Stream->ReadByte();
          break;
        case 2:
          size = Stream->ReadWordBE();
          break;
        case 4:
          // The unsigned cast keeps sizes from 2^31 up positive; LoadData then cuts them to what
          // the stream holds.
          size = uint32_t(Stream->ReadIntegerBE());
          break;
        default:
          RaiseInvalid("Invalid IPTC tag size field (%d)", bytes);
      }
    }
    TIPTCTag* tag = Section(record)->Add(dataset);
    tag->LoadData(size, Stream);
    const std::vector<uint8_t>& data = tag->Data();
    // Dataset 1:90 names the character set, and the bytes ESC % G select UTF-8. As text is decoded
    // on request, this also covers datasets stored before it.
    if (record == 1 && dataset == 90 && data.size() == 3 && data[0] == 0x1B && data[1] == 0x25 &&
        data[2] == 0x47)
      UTF8 = true;
  }
  // A stream without datasets says nothing about the decoding, so the earlier setting returns.
  if (IsEmpty()) UTF8 = saved;
  for (const auto& section : Sections_) {
    // Add and LoadData marked the sections while filling them; freshly loaded data counts as
    // unmodified.
    section->Modified = false;
    section->Sorted = true;
    for (int32_t i = 1; i < section->Count(); ++i)
      if (section->Tag(i)->Dataset < section->Tag(i - 1)->Dataset) section->Sorted = false;
  }
}

TIPTCTag* TIPTCData::FindTag(uint8_t Record, uint8_t Dataset) const { return Section(Record)->Find(Dataset); }

UString TIPTCData::GetString(uint8_t Dataset) const {
  const TIPTCTag* tag = FindTag(2, Dataset);
  return tag ? tag->AsString() : UString();
}

core::TDynStringArray TIPTCData::GetStrings(uint8_t Dataset) const {
  core::TDynStringArray values;
  // Walks the whole section because repeats of a dataset need not be adjacent.
  core::TRef<TEnumerator1> tags = Section(2)->GetEnumerator();
  while (tags->MoveNext())
    if (tags->Current()->Dataset == Dataset) values.push_back(tags->Current()->AsString());
  return values;
}

void TIPTCData::GetKeywords(core::IStringList& Strings) const { FillList(Strings, GetStrings(25)); }

void TIPTCData::GetContentLocationValues(core::IStringList& Strings) const {
  // Pairs are formed by position alone: the first code with the first name, and so on.
  FillList(Strings, PaddedPairs(GetStrings(26), GetStrings(27)));
}

void TIPTCData::GetBylineValues(core::IStringList& Strings) const {
  FillList(Strings, PaddedPairs(GetStrings(80), GetStrings(85)));
}

int32_t TIPTCData::Urgency() const { return PriorityOf(FindTag(2, 10)); }

int32_t TIPTCData::EnvelopePriority() const { return PriorityOf(FindTag(1, 60)); }

char16_t TIPTCData::ImageOrientation() const {
  const TIPTCTag* tag = FindTag(2, 131);
  if (!tag || tag->Size() != 1) return 0;
  const char c = char(tag->Data()[0]);
  // 'p' becomes 'P'. The unsigned cast keeps a byte such as 0xE9 from turning negative before it
  // is widened.
  return char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : uint8_t(c));
}

int32_t TIPTCData::ActionAdvised() const {
  int32_t value = 0;
  // A missing dataset gives an empty text, which ParseDigits refuses, so it ends as 0 too. "07"
  // gives 7.
  if (!ParseDigits(GetString(42), value) || value < 1 || value > 99) return 0;
  return value;
}

double TIPTCData::GetDate(uint8_t Record, uint8_t Dataset) const {
  const TIPTCTag* tag = FindTag(Record, Dataset);
  if (!tag) return 0;
  const UString text = tag->AsString();
  // Only the first eight characters are used, so anything after the date is ignored.
  if (text.size() < 8) return 0;
  const std::u16string_view view(text);
  int32_t year = 0, month = 0, day = 0;
  if (!ParseDigits(view.substr(0, 4), year) || !ParseDigits(view.substr(4, 2), month) ||
      !ParseDigits(view.substr(6, 2), day))
    return 0;
  // The month is tested before IptcDaysInMonth is called, which keeps its table index in range.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > IptcDaysInMonth(year, month))
    return 0;
  int32_t dayOfYear = day;
  for (int32_t m = 1; m < month; ++m) dayOfYear += IptcDaysInMonth(year, m);
  const int32_t y = year - 1;
  // The divisions add the leap days of the years before this one; its own is already in dayOfYear.
  // For 20000101: 730000 + 499 - 19 + 4 + 1 - 693959 = 36526. Earlier dates than 30 December 1899
  // come out negative, and that day itself gives 0, the same as an invalid date.
  return double(year) * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - 693959;
}

}  // namespace codecs
