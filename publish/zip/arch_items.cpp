/*
 * Keeps an archive's contents as a tree of folders and files, and finds or makes items in it from
 * backslash paths. An item enters its parent's child list on construction and the subfolder list
 * once it gets the folder attribute; both lists have a hash index by folded name that must stay in
 * step with them. Path lookups start at the root or at the folder the previous lookup reached, so
 * whatever frees items through the archive drops that remembered folder too. Marks for extraction,
 * deletion and new data are only recorded here. The call-back half forwards events to optional
 * handlers, and the archive's operations refuse to start without a call-back.
 */
#include "publish/zip/arch_items.h"

#include <algorithm>
#include <utility>

#include "core/case_folding.h"
#include "core/utf8.h"

namespace publish {

bool ArchNamesEqual(const UString& A, const UString& B, bool IgnoreCase) {
  return IgnoreCase ? core::SameText(A, B) : A == B;
}

// --- TArchItem ------------------------------------------------------------------

TArchItem::TArchItem(UString Name_, UString Path_, TArchItem* Parent)
    : Path(std::move(Path_)), Name(std::move(Name_)), Parent_(Parent) {
  // At this point the item is only a child: folder-only lookups miss it until SetAttributes is
  // called with aaFolder.
  if (Parent_) Parent_->AddChild(this);
}

void TArchItem::Dispose() {
  RemoveChildren(false);
  core::TRefObject::Dispose();
}

void TArchItem::AddChild(TArchItem* Item) {
  if (!HasLists_) HasLists_ = true;
  // The position is taken before the push, so it is the index the item is about to get. The key is
  // the name as it stands now: Name must keep its folded form while the item is listed, or lookups
  // search under the wrong key.
  ChildIndex_.emplace(core::FoldCase(Item->Name), std::make_pair(Children_.size(), Item));
  Children_.push_back(Item);
}

void TArchItem::AddSubFolder(TArchItem* Item) {
  FolderIndex_.emplace(core::FoldCase(Item->Name), std::make_pair(SubFolders_.size(), Item));
  SubFolders_.push_back(Item);
}

// Removal shifts the items behind the gap, so stored positions go stale: with a, b, c and b
// removed, c moves from 2 to 1.
void TArchItem::RebuildIndexes() {
  ChildIndex_.clear();
  FolderIndex_.clear();
  for (size_t i = 0; i < Children_.size(); ++i)
    ChildIndex_.emplace(core::FoldCase(Children_[i]->Name), std::make_pair(i, Children_[i]));
  for (size_t i = 0; i < SubFolders_.size(); ++i)
    FolderIndex_.emplace(core::FoldCase(SubFolders_[i]->Name), std::make_pair(i, SubFolders_[i]));
}

TArchItem* TArchItem::GetChild(int32_t I) const {
  return I >= 0 && size_t(I) < Children_.size() ? Children_[size_t(I)] : nullptr;
}

void TArchItem::SetAttributes(uint16_t Attributes) {
  if (Attributes & aaFolder) {
    HasLists_ = true;
    // The flag keeps a repeated call with aaFolder from listing the folder twice. Clearing the bit
    // later does not take the item out of the subfolder list.
    if (Parent_ && !InParentFolders_) {
      Parent_->AddSubFolder(this);
      InParentFolders_ = true;
    }
  }
  Attributes_ = Attributes;
}

void TArchItem::SetNewData(int64_t Size_) {
  // New data and deletion exclude each other here and in Delete, so the later of the two calls
  // decides what the item carries.
  Flags = uint8_t((Flags | afNewData) & ~afDeleted);
  NewSize = Size_;
}

void TArchItem::MarkForExtraction() {
  Flags |= afExtract;
  for (TArchItem* child : Children_) child->MarkForExtraction();
}

void TArchItem::Delete() {
  Flags = uint8_t((Flags | afDeleted) & ~afNewData);
  for (TArchItem* child : Children_) child->Delete();
}

void TArchItem::ClearFlag(uint8_t Flag) {
  Flags = uint8_t(Flags & ~Flag);
  // The comparison is for equality, so a mask of several bits is cleared on this item alone and
  // does not go down the tree.
  if (Flag == afExtract || Flag == afDeleted)
    for (TArchItem* child : Children_) child->ClearFlag(Flag);
}

void TArchItem::RemoveChildren(bool DeletedOnly) {
  auto gone = [DeletedOnly](TArchItem* Item) { return !DeletedOnly || Item->HasFlag(afDeleted); };
  // The borrowed list is filtered first, while the items still exist, because the test reads their
  // flags.
  std::erase_if(SubFolders_, gone);
  std::vector<TArchItem*> freed;
  std::erase_if(Children_, [&](TArchItem* Item) {
    if (!gone(Item)) return false;
    freed.push_back(Item);
    return true;
  });
  RebuildIndexes();
  // Items are freed last, when neither the lists nor the indexes refer to them any more.
  for (TArchItem* item : freed) item->Free();
}

void TArchItem::PurgeDeleted() { RemoveChildren(true); }

// Subfolders marked deleted are not descended into, since they go as a whole with their contents.
// This folder's own removal waits until the loop is over, because it changes the list being
// walked.
void TArchItem::PurgeDeletedTree() {
  for (TArchItem* folder : SubFolders_)
    if (!folder->HasFlag(afDeleted)) folder->PurgeDeletedTree();
  RemoveChildren(true);
}

TArchItem* TArchItem::FindChild(const UString& Name_, bool FolderOnly, bool IgnoreCase) const {
  // The first in list order of those that match.
  const auto range = (FolderOnly ? FolderIndex_ : ChildIndex_).equal_range(core::FoldCase(Name_));
  TArchItem* found = nullptr;
  // The index gives equal keys in no useful order, so the lowest list position wins. Folding also
  // brings together names that differ in case, hence the second comparison: with "A.txt" at 0 and
  // "a.txt" at 1, a search for "a.txt" gives item 0 when case is ignored and item 1 when it is
  // not.
  size_t first = SIZE_MAX;
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.first < first && ArchNamesEqual(it->second.second->Name, Name_, IgnoreCase)) {
      first = it->second.first;
      found = it->second.second;
    }
  return found;
}

// --- TArchiveProgress --------------------------------------------------------------

void TArchiveProgress::Notify() {
  if (OnChange) OnChange(this);
}

void TArchiveProgress::SetTotal(int64_t Total_) {
  Total = Total_;
  Position = 0;
  Notify();
}

void TArchiveProgress::SetPosition(int64_t Position_) {
  Position = Position_;
  Notify();
}

void TArchiveProgress::Finish() {
  // When the position has already reached the total, nothing changes and no notification is sent.
  if (Position < Total) SetPosition(Total);
}

// --- TDefaultCallBack --------------------------------------------------------------

TDefaultCallBack::TDefaultCallBack() {
  ItemProgress = core::New<TArchiveProgress>();
  TotalProgress = core::New<TArchiveProgress>();
}

void TDefaultCallBack::Dispose() {
  ItemProgress.Reset();
  TotalProgress.Reset();
  TArchiveCallBack::Dispose();
}

void TDefaultCallBack::DataError(TArchItem* Item, const UString& Message) {
  CurrentItem = Item;
  // With a handler present the decision is the handler's: the operation is marked aborted only if
  // it calls SetAborted itself.
  if (OnDataError) OnDataError(this, Message);
  else SetAborted(true);
}

void TDefaultCallBack::HeaderError(TArchItem* Item, const UString& Message) {
  CurrentItem = Item;
  if (OnHeaderError) OnHeaderError(this, Message);
  else SetAborted(true);
}

void TDefaultCallBack::ItemNotify(TArchItem* Item) {
  CurrentItem = Item;
  if (OnItemNotify) OnItemNotify(this);
}

void TDefaultCallBack::ItemNotify2(TArchItem* Item) {
  CurrentItem = Item;
  if (OnItemNotify2) OnItemNotify2(this);
}

void TDefaultCallBack::ItemText(TArchItem* Item, UString& Text) {
  CurrentItem = Item;
  // Cleared first, so the caller's earlier text neither reaches the handler nor passes for an
  // answer.
  Text.clear();
  if (OnItemText) OnItemText(this, Text);
}

void TDefaultCallBack::ItemText2(TArchItem* Item, UString& Text) {
  CurrentItem = Item;
  Text.clear();
  if (OnItemText2) OnItemText2(this, Text);
}

void TDefaultCallBack::Value(const TValueHandler& Handler, int64_t Value_) {
  if (Handler) Handler(this, Value_);
  else SetAborted(true);
}

void TDefaultCallBack::ValueEvent(int64_t Value_) {
  CurrentItem = nullptr;
  Value(OnValue, Value_);
}

void TDefaultCallBack::ValueEvent2(int64_t Value_) { Value(OnValue2, Value_); }
void TDefaultCallBack::ValueEvent3(int64_t Value_) { Value(OnValue3, Value_); }

void TDefaultCallBack::Source(TArchItem* Item, core::TStream* Stream) {
  CurrentItem = Item;
  if (OnSource) OnSource(this, Stream);
}

void TDefaultCallBack::Extract(TArchItem* Item, core::TStream* Stream) {
  CurrentItem = Item;
  if (OnExtract) OnExtract(this, Stream);
}

void TDefaultCallBack::Verified(TArchItem* Item) {
  CurrentItem = Item;
  if (OnVerified) OnVerified(this);
}

// --- TArchive ----------------------------------------------------------------------

TArchive::TArchive() : TArchItem(u"", u"", nullptr) { SetAttributes(aaFolder); }

void TArchive::CheckCallback() const {
  if (!Callback) throw EArchiveError("CallBack must be assigned to perform the operation");
}

TArchItem* TArchive::AddItem(const UString& Path_, int64_t Size_) {
  TArchItem* item = FindOrAdd(Path_, TLookupMode::New);
  // Added to the attributes already there, so the other bits survive.
  item->SetAttributes(uint16_t(item->Attributes() | aaNew));
  item->SetNewData(Size_);
  return item;
}

void TArchive::Open() { CheckCallback(); }
void TArchive::Extract() { CheckCallback(); }
void TArchive::Update(int32_t) { CheckCallback(); }

void TArchive::Clear() {
  RemoveChildren(false);
  Flags = 0;
  SetAttributes(aaFolder);
  IgnoreCase = true;
  // The remembered folder may have been among the items just freed, so it must not outlive them.
  CachedFolder_ = nullptr;
  CachedPath_.clear();
}

void TArchive::PurgeDeleted() {
  CachedFolder_ = nullptr;
  CachedPath_.clear();
  TArchItem::PurgeDeleted();
}

void TArchive::PurgeDeletedTree() {
  CachedFolder_ = nullptr;
  CachedPath_.clear();
  TArchItem::PurgeDeletedTree();
}

TArchItem* TArchive::LookupFolder(TArchItem* Folder, const UString& Name_, const UString& FolderPath,
                                  TLookupMode Mode) {
  // Only folders are searched, so a file of the same name does not count as found and a folder can
  // be created beside it.
  TArchItem* found = Folder->FindChild(Name_, true, IgnoreCase);
  if (found && found->HasFlag(afDeleted) && Mode == TLookupMode::NewOnly) {
    const std::string path = core::UTF16ToUTF8(FolderPath);
    throw core::TCommonException("cannot add the item to \"" + path + "\" folder  being deleted");
  }
  if (!found && Mode != TLookupMode::Find) {
    found = core::Create<TArchItem>(Name_, FolderPath, Folder);
    // Enters the new folder among the parent's subfolders; without this the next lookup would not
    // find it and would create another.
    found->SetAttributes(aaFolder);
  }
  return found;
}

TArchItem* TArchive::FindOrAdd(const UString& Path_, TLookupMode Mode) {
  // The one-entry cache: the folder the last lookup reached.
  TArchItem* folder = this;
  UString folderPath;
  UString rest = Path_;
  const size_t lastSep = Path_.rfind(u'\\');
  // After "a\b\c.txt" the remembered path is "a\b\", so "a\b\d.txt" starts directly in b with only
  // "d.txt" left to resolve. A path without a separator starts at the root.
  if (CachedFolder_ && lastSep != UString::npos &&
      ArchNamesEqual(Path_.substr(0, lastSep + 1), CachedPath_, IgnoreCase)) {
    folder = CachedFolder_;
    folderPath = Path_.substr(0, lastSep);
    rest = Path_.substr(lastSep + 1);
  }
  // Takes one folder name per turn: "a\b\c.txt" gives folder paths "a" and "a\b", and leaves
  // "c.txt" in rest.
  for (;;) {
    const size_t sep = rest.find(u'\\');
    if (sep == UString::npos) break;
    const UString element = rest.substr(0, sep);
    rest.erase(0, sep + 1);
    folderPath = folderPath.empty() ? element : folderPath + u'\\' + element;
    folder = LookupFolder(folder, element, folderPath, Mode);
    // Leaves before the remembered folder is replaced, so a failed search keeps the earlier one.
    if (!folder) return nullptr;
  }
  // This is the folder holding the last element, not the element itself, even in Folder mode. For
  // the root the path is empty, which matches no prefix, as a prefix ends in a backslash.
  CachedFolder_ = folder;
  CachedPath_ = folderPath.empty() ? UString() : folderPath + u'\\';
  const UString& fullPath = Path_;
  switch (Mode) {
    case TLookupMode::Folder:
      return LookupFolder(folder, rest, fullPath, Mode);
    case TLookupMode::New:
      // No check for an existing child of that name: duplicates can stand side by side, and
      // FindChild then gives the earlier one.
      return core::Create<TArchItem>(rest, fullPath, folder);
    case TLookupMode::Find:
      return folder->FindChild(rest, false, IgnoreCase);
    case TLookupMode::NewOnly:
      if (folder->FindChild(rest, false, IgnoreCase))
        throw core::TCommonException("\"" + core::UTF16ToUTF8(fullPath) + "\" is already exsits, delete it first");
      return core::Create<TArchItem>(rest, fullPath, folder);
  }
  return nullptr;
}

}  // namespace publish
