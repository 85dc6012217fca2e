// The entity table of the XML model: reference names ("&amp;", or a
// character code in decimal) and their replacement texts.
//
// One storage exists per process, made on first use with the five predefined
// entities and released at process end. The table may be used from several
// threads: lookups and additions take its lock. Entities answered are
// borrowed and live as long as the storage; AddEntity replaces a text in place.
#pragma once

#include <cstdint>

#include "core/hash_list.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace os {

using core::UString;

// The longest reference ("&" name ";") the table holds.
constexpr int32_t kMaxEntityReference = 256;

class TXMLEntity : public core::TRefObject {
 public:
  TXMLEntity(UString Name, UString Text) : Name(std::move(Name)), Text(std::move(Text)) {}
  UString Name;  // the whole reference as written ("&lt;"), or the code in decimal
  UString Text;  // its replacement
};

// Reference names to entities (keys compared exactly), one entity per name.
class TEntityStorage : public core::THashList {
 public:
  static constexpr int32_t DefaultBucketCount = 251;

  TEntityStorage() : THashList(DefaultBucketCount) {}
  core::TKeyItem* CreateItem(core::THashItem* Bucket, const UString& Key) override;

 protected:
  void Dispose() override;
};

// Adds an entity or, when the name is present, replaces its text; a name
// longer than kMaxEntityReference is not added.
void AddEntity(const UString& Name, const UString& Text);
// The entity of a reference name, or null.
TXMLEntity* EntityByName(const UString& Name);
// The entity of one UTF-16 code unit (made on first use).
TXMLEntity* EntityByCode(uint16_t Code);
// The entity of a code point: EntityByCode up to 0xFFFF, a surrogate pair up
// to 0x10FFFF; null above that.
TXMLEntity* EntityByCodePoint(uint32_t CodePoint);

}  // namespace os
