// Growable lists of object references and of 32-bit integers: a dynamic array
// whose length is the capacity, and a count of the entries in use. The lists
// hold no references of their own, and no routine here locks: a list is used
// by one thread at a time or under its owner's lock.
#pragma once

#include <cstdint>
#include <vector>

namespace text {

struct TObjList {
  std::vector<void*> Items;  // length = capacity; entries from Count on are spare
  int32_t Count = 0;
};

struct TIntList {
  std::vector<int32_t> Items;
  int32_t Count = 0;
};

// Grows the count by N (at least 1; otherwise an assertion failure before
// anything changes), the capacity to Minimum first and then by doubling.
// Answers the first new index. The new entries are not written.
int32_t ObjListGrow(TObjList& List, int32_t N, int32_t Minimum);
// Deletes N entries from Start, moving the rest down and filling the freed
// tail with Fill. False (and nothing changed) for an invalid range.
bool ObjListDelete(TObjList& List, int32_t Start, int32_t N, void* Fill);
// As ObjListGrow; answers the count after the call minus 1.
int32_t IntListGrow(TIntList& List, int32_t N, int32_t Minimum);
// Appends Value; answers its index.
int32_t IntListAdd(TIntList& List, int32_t Value, int32_t Minimum);

}  // namespace text
