/*
 * Keeps tables that map names to numbers and uses them to read short parameter strings. An add
 * first secures a body that no other table shares and discards its hash index; a look-up passes
 * through SearchBody, which rebuilds a due index, and then through FindEntry. The parser looks
 * each name up in place in the UTF-8 text and hands the callback the entry's number with a copy of
 * the value.
 */
#include "gui/lists/param_table.h"

#include "core/exceptions.h"
#include "core/hashing.h"

namespace lists {

namespace {

using TBody = TParamTable::TBody;

// The body an add may change: made on the first add, copied while shared.
TBody& OwnBody(TParamTable& Table) {
  // The use count decides whether to copy, which works because a table and its copies stay on one
  // thread. The copy takes over Capacity as a number, so growth and the bucket mask stay right
  // whatever storage the copied vector reserves.
  if (!Table.Body)
    Table.Body = std::make_shared<TBody>();
  else if (Table.Body.use_count() > 1)
    Table.Body = std::make_shared<TBody>(*Table.Body);
  return *Table.Body;
}

void DropIndex(TBody& Body) {
  Body.Buckets.clear();
  Body.Next.clear();
}

void BuildIndex(TBody& Body) {
  const uint32_t capacity = uint32_t(Body.Capacity);
  // The bucket is the hash masked to the capacity, so it must be a power of two.
  XYL_ASSERT(capacity != 0 && (capacity & (capacity - 1)) == 0, "parameter table capacity");
  const uint32_t mask = capacity - 1;
  Body.Buckets.assign(capacity, 0);
  Body.Next.assign(Body.Entries.size(), 0);
  for (size_t i = 0; i < Body.Entries.size(); ++i) {
    const uint32_t bucket = Body.Entries[i].Name.HashCodeIgnoreCase() & mask;
    // Each entry is put in front of its bucket's chain. If entries 1 and 5 share a bucket, the
    // head ends as 6, Next[5] is 2 and Next[1] is 0, which ends the chain.
    Body.Next[i] = Body.Buckets[bucket];
    Body.Buckets[bucket] = int32_t(i) + 1;
  }
}

// The body to search (null when empty), its index built when it is due.
TBody* SearchBody(const TParamTable& Table) {
  TBody* body = Table.Body.get();
  if (!body || body->Entries.empty()) return nullptr;
  if (int32_t(body->Entries.size()) >= kParamTableIndexedCount && body->Buckets.empty()) BuildIndex(*body);
  return body;
}

// Walks the bucket of Hash through the index, or every entry without one, and
// answers the first entry Matches accepts.
template <class TMatches>
int32_t FindEntry(const TBody& Body, uint32_t Hash, const TMatches& Matches) {
  if (Body.Buckets.empty()) {
    for (size_t i = 0; i < Body.Entries.size(); ++i)
      if (Matches(Body.Entries[i])) return int32_t(i);
    return -1;
  }
  // Links run from the last added entry back: keep the earliest match.
  int32_t found = -1;
  const uint32_t mask = uint32_t(Body.Capacity) - 1;
  for (int32_t link = Body.Buckets[Hash & mask]; link != 0; link = Body.Next[size_t(link - 1)])
    if (Matches(Body.Entries[size_t(link - 1)])) found = link - 1;
  return found;
}

// The byte is unsigned, so UTF-8 bytes from 128 up never count as blanks.
bool IsBlank(uint8_t B) { return B <= 32; }

int32_t SkipBlanks(const uint8_t* Data, int32_t Length, int32_t Pos) {
  while (Pos < Length && IsBlank(Data[Pos])) ++Pos;
  return Pos;
}

}  // namespace

void ParamTableAdd(TParamTable& Table, std::u16string_view Name, int32_t Id) {
  TBody& body = OwnBody(Table);
  if (int32_t(body.Entries.size()) == body.Capacity) {
    body.Capacity = body.Capacity == 0 ? 4 : body.Capacity * 2;
    body.Entries.reserve(size_t(body.Capacity));
  }
  body.Entries.push_back({core::StrToByteString(Name), Id});
  // An old index must not survive: Next would lack a link for the new entry, and after a doubling
  // the mask would reach past the old buckets.
  DropIndex(body);
}

int32_t ParamTableCount(const TParamTable& Table) {
  return Table.Body ? int32_t(Table.Body->Entries.size()) : 0;
}

// Dest's former entries are dropped, not merged; a Source that was never filled leaves Dest
// without a body.
void ParamTableAssign(TParamTable& Dest, const TParamTable& Source) {
  SearchBody(Source);
  Dest.Body = Source.Body;
}

bool ParamTableHasIndex(const TParamTable& Table) { return Table.Body && !Table.Body->Buckets.empty(); }

int32_t ParamTableIndexOf(const TParamTable& Table, std::u16string_view Name, int32_t Start, int32_t Count) {
  const TBody* body = SearchBody(Table);
  if (!body) return -1;
  // Tested after SearchBody, which may just have built the index. This hash and the byte one below
  // must agree for equal names, since the index is built from the byte form.
  const uint32_t hash = body->Buckets.empty() ? 0 : core::HashTextNoCase(Name, Start, Count);
  return FindEntry(*body, hash,
                   [&](const TParamInfo& Entry) { return Entry.Name.CompareText(Name, Start, Count) == 0; });
}

int32_t ParamTableIndexOfBytes(const TParamTable& Table, const core::TByteString& Name, int32_t From,
                               int32_t Count) {
  const TBody* body = SearchBody(Table);
  if (!body) return -1;
  const uint32_t hash = body->Buckets.empty() ? 0 : Name.HashCodeIgnoreCase(From, Count);
  return FindEntry(*body, hash, [&](const TParamInfo& Entry) {
    return Entry.Name.CompareRangeIgnoreCase(Name, From, Count) == 0;
  });
}

int32_t ParamTableGetId(const TParamTable& Table, std::u16string_view Name) {
  const int32_t index = ParamTableIndexOf(Table, Name);
  return index < 0 ? -1 : Table.Body->Entries[size_t(index)].Id;
}

bool ParseParamsBytes(const TParamTable& Table, const core::TByteString& Text, TParamCallback Callback) {
  const uint8_t* data = Text.Data();
  const int32_t length = Text.Length();
  int32_t pos = 0;
  for (;;) {
    pos = SkipBlanks(data, length, pos);
    if (pos >= length) return true;
    const int32_t nameFrom = pos;
    while (pos < length && !IsBlank(data[pos]) && data[pos] != ':' && data[pos] != ';') ++pos;
    // Fails for a missing name, as in ";;", and for a name that runs to the end of the text.
    if (pos == nameFrom || pos >= length) return false;
    const int32_t nameCount = pos - nameFrom;
    pos = SkipBlanks(data, length, pos);
    if (pos >= length || data[pos] != ':') return false;
    const int32_t index = ParamTableIndexOfBytes(Table, Text, nameFrom, nameCount);
    if (index < 0) return false;
    pos = SkipBlanks(data, length, pos + 1);
    if (pos >= length) return false;
    const int32_t valueFrom = pos;
    while (pos < length && data[pos] != ';') ++pos;
    int32_t valueEnd = pos;
    while (valueEnd > valueFrom && IsBlank(data[valueEnd - 1])) --valueEnd;
    if (valueEnd == valueFrom) return false;
    // For "Min: 0; Max: 100" the first pass has the name at 0 with length 3 and the value at 5
    // with length 1, then resumes at 7, after the ";".
    if (!Callback(Table.Body->Entries[size_t(index)].Id, Text.Copy(valueFrom, valueEnd - valueFrom)))
      return false;
    if (pos >= length) return true;
    ++pos;  // the ";"
  }
}

bool ParseParams(const TParamTable& Table, std::u16string_view Text, TParamCallback Callback) {
  return ParseParamsBytes(Table, core::StrToByteString(Text), Callback);
}

const TParamTable& TrackBarParamTable() {
  static const TParamTable table = [] {
    TParamTable t;
    ParamTableAdd(t, u"Min", npMin);
    ParamTableAdd(t, u"Max", npMax);
    ParamTableAdd(t, u"Dec", npDecimals);
    ParamTableAdd(t, u"Decimals", npDecimals);
    return t;
  }();
  return table;
}

const TParamTable& FloatEditParamTable() {
  static const TParamTable table = [] {
    TParamTable t;
    // Shares the track bar's four entries; the first add below copies them, so that table keeps
    // four. Capacity goes from 4 to 8, and with six entries the first look-up builds an index of 8
    // buckets.
    ParamTableAssign(t, TrackBarParamTable());
    ParamTableAdd(t, u"Def", npDefault);
    ParamTableAdd(t, u"Default", npDefault);
    return t;
  }();
  return table;
}

}  // namespace lists
