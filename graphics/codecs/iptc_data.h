// IPTC information interchange metadata (IIM records and datasets) as picture
// editors store it in a JPEG: inside the Photoshop image-resource block
// 0x0404 of an APP13 segment. Every dataset is kept as raw bytes in one of
// nine record sections, in file order, and turned into text on request.
// Nothing here writes IPTC data.
//
// The data is hostile: a dataset's size is cut to the bytes that remain, so
// a tag never holds more than its source and never a byte that was not read
// (the rest of a short buffer is zero). Bad record numbers and unsupported
// extended sizes raise EInvalidIPTCData; the datasets read before stay.
// Not thread-safe: one object per thread, or a lock around it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/exceptions.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/types.h"

namespace codecs {

using core::UString;

// "Invalid IPTC record number (%d)", "Invalid IPTC tag size field (%d)".
using core::TCommonException;
XYL_DECLARE_EXCEPTION(EInvalidIPTCData, TCommonException);

class TIPTCData;
class TIPTCSection;

class TIPTCTag : public core::TRefObject {
 public:
  // The dataset's value as text: the numeric datasets (record 1: 0, 20, 22,
  // 120, 122; record 2: 0) of 1, 2 or 4 bytes as a decimal number (big-endian),
  // every other one as text in the owner's decoding (UTF-8 or the ANSI code
  // page).
  UString AsString() const;
  // Size bytes from Stream's position, at most what remains; marks the
  // section modified.
  void LoadData(int64_t Size, core::TStream* Stream);

  const std::vector<uint8_t>& Data() const { return Data_; }
  int32_t Size() const { return int32_t(Data_.size()); }
  uint8_t Dataset = 0;
  TIPTCSection* Section = nullptr;  // the owning section, or nil

 protected:
  // Removes the tag from its section's list.
  void Dispose() override;

 private:
  std::vector<uint8_t> Data_;
};

// The tags of one section, in order; borrowed from the section, which must
// outlive the enumerator.
class TEnumerator1 : public core::TRefObject {
 public:
  explicit TEnumerator1(TIPTCSection* Section) : Section_(Section) {}
  bool MoveNext();
  TIPTCTag* Current() const;

 private:
  int32_t Index_ = -1;
  TIPTCSection* Section_;
};

class TIPTCSection : public core::TRefObject {
 public:
  TIPTCSection(TIPTCData* Owner, uint8_t Record) : Record_(Record), Owner_(Owner) {}

  int32_t Count() const { return Tags_->Count(); }
  TIPTCTag* Tag(int32_t Index) const { return static_cast<TIPTCTag*>(Tags_->GetItem(Index)); }
  // A new tag appended at the end (owned by the section).
  TIPTCTag* Add(uint8_t Dataset);
  // The first tag of the dataset, or nil; a sorted section stops looking at
  // the first greater dataset.
  TIPTCTag* Find(uint8_t Dataset) const;
  // Frees the tag at Index (asserted in range).
  void Delete(int32_t Index);
  // Frees every tag.
  void Clear();
  core::TRef<TEnumerator1> GetEnumerator() { return core::New<TEnumerator1>(this); }

  uint8_t Record() const { return Record_; }
  TIPTCData* Owner() const { return Owner_; }
  bool Sorted = true;
  bool Modified = false;

 protected:
  // Detaches and frees the tags from the last to the first.
  void Dispose() override;

 private:
  friend class TIPTCTag;
  friend class TIPTCData;
  uint8_t Record_;
  TIPTCData* Owner_;
  core::TRef<core::TList> Tags_ = core::New<core::TList>();
};

class TIPTCData : public core::TRefObject {
 public:
  TIPTCData();

  // Deletes every tag of every section.
  void Clear();
  bool IsEmpty() const;
  // Opens the file (shared read) and reads its JPEG IPTC block; an open
  // error passes on and nothing is cleared then.
  void LoadFromFile(const UString& Path);
  // Reads the IPTC block of the JPEG at Stream's position (the first IPTC
  // resource block of the APP13 segments). A stream that holds no JPEG, or
  // no IPTC block, leaves the data empty.
  void LoadFromJPEG(core::TStream* Stream);
  // Reads raw IPTC datasets from Stream's position; stops in front of the
  // first byte that is no dataset marker (0x1C).
  void LoadFromStream(core::TStream* Stream);

  // The first record-2 tag of the dataset as text ("" when none).
  UString GetString(uint8_t Dataset) const;
  // Every record-2 tag of the dataset as text, in file order.
  core::TDynStringArray GetStrings(uint8_t Dataset) const;
  void GetKeywords(core::IStringList& Strings) const;
  // "code=name" per index of 2:26 and 2:27, the shorter list padded with "".
  void GetContentLocationValues(core::IStringList& Strings) const;
  // "by-line=title" per index of 2:80 and 2:85.
  void GetBylineValues(core::IStringList& Strings) const;

  // 2:10 and 1:60: "8" gives 1 ... "1" gives 8, "9" 9, "0" 10; else 0.
  int32_t Urgency() const;
  int32_t EnvelopePriority() const;
  // 2:131: the one character in upper case, else 0.
  char16_t ImageOrientation() const;
  // 2:42 as a number 1 ... 99, else 0.
  int32_t ActionAdvised() const;
  // A CCYYMMDD dataset as days since 30 December 1899; 0 when absent or invalid.
  double GetDate(uint8_t Record, uint8_t Dataset) const;

  // Record 1 ... 9 (asserted).
  TIPTCSection* Section(uint8_t Record) const;

  bool AssumeUTF8 = false;  // the decoding a fresh load starts from
  bool UTF8 = true;         // how text datasets are decoded

 protected:
  void Dispose() override;

 private:
  TIPTCTag* FindTag(uint8_t Record, uint8_t Dataset) const;
  core::TRef<TIPTCSection> Sections_[9];
};

}  // namespace codecs
