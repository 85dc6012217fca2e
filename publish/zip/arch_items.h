// The format-independent half of the archive code: the tree of items that
// mirrors an archive's folders and files and carries what the user asked
// for (extract, delete, new data), the abstract archive that owns the tree,
// the call-back through which an archive asks its user for data and reports
// data, errors and progress, and the archive exceptions.
//
// Paths inside an archive are backslash-separated UTF-16 text ("a\b\c.txt").
// A folder owns its children; every pointer handed out is borrowed.
// Nothing here locks: an archive and its call-back are used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/date_time.h"
#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"

namespace publish {

using core::TCommonException;

using core::UString;

XYL_DECLARE_EXCEPTION(EArchiveError, TCommonException);
XYL_DECLARE_EXCEPTION(EArchiveAbort, EArchiveError);
XYL_DECLARE_EXCEPTION(EArchiveBroken, EArchiveError);

// TArchItem.Flags.
enum TArchItemFlag : uint8_t {
  afExtract = 2,   // bit 1: marked for extraction
  afDeleted = 4,   // bit 2: to be removed by the next update
  afNewData = 8,   // bit 3: new data to be written by the next update
};

// TArchItem.Attributes.
enum TArchAttribute : uint16_t {
  aaFolder = 1,
  aaReadOnly = 2,
  aaHidden = 4,
  aaSystem = 8,
  aaArchive = 16,
  aaEnciphered = 32,
  aaNew = 512,  // not yet in the stream
};

class TArchItem : public core::TRefObject {
 public:
  // With a parent the item adds itself to the parent's children (the parent
  // then owns it; the creator's reference goes to the parent).
  TArchItem(UString Name, UString Path, TArchItem* Parent);

  UString Path;
  UString Name;
  UString Comment;
  int64_t Size = 0;
  int64_t PackedSize = 0;
  core::TSystemTime LastWriteTime, LastAccessTime, CreationTime;
  uint8_t Flags = 0;
  int64_t NewSize = -1;  // -1: the size of the new data is not given

  TArchItem* GetParent() const { return Parent_; }
  uint16_t Attributes() const { return Attributes_; }
  bool IsFolder() const { return (Attributes_ & aaFolder) != 0; }
  bool HasFlag(uint8_t Flag) const { return (Flags & Flag) != 0; }

  // A folder bit on an item without lists gives it its lists and enters it
  // among its parent's subfolders; then stores the attributes.
  virtual void SetAttributes(uint16_t Attributes);
  // Sets the new-data flag, clears the deleted flag, stores NewSize.
  virtual void SetNewData(int64_t Size);
  // Sets the extract mark on the item and every item below it.
  virtual void MarkForExtraction();
  // Marks the item and every item below it deleted and clears their new-data flag.
  virtual void Delete();
  // Clears Flag; the extract and deleted marks also on every item below.
  virtual void ClearFlag(uint8_t Flag);
  // Removes and frees the children marked deleted.
  virtual void PurgeDeleted();
  // The same through the whole tree, subfolders that stay first.
  virtual void PurgeDeletedTree();

  // Children (all items directly inside) and the folders among them; empty
  // for a file.
  virtual int32_t GetCount() const { return int32_t(Children_.size()); }
  virtual TArchItem* GetChild(int32_t I) const;
  const std::vector<TArchItem*>& SubFolders() const { return SubFolders_; }
  bool HasLists() const { return HasLists_; }

  // The child (or, with FolderOnly, the subfolder) of that name; nil when none.
  TArchItem* FindChild(const UString& Name, bool FolderOnly, bool IgnoreCase) const;

 protected:
  void Dispose() override;
  virtual void AddChild(TArchItem* Item);
  virtual void AddSubFolder(TArchItem* Item);

 // Frees the children (only those marked deleted, when asked).
  void RemoveChildren(bool DeletedOnly);

 private:
  void RebuildIndexes();

  TArchItem* Parent_;
  uint16_t Attributes_ = 0;
  bool HasLists_ = false;
  bool InParentFolders_ = false;
  std::vector<TArchItem*> Children_;    // owned references
  std::vector<TArchItem*> SubFolders_;  // borrowed: also in Children_
  // The lists by case-folded name, so that a lookup in a folder of many
  // items costs no walk through them: (position in the list, item).
  std::unordered_multimap<UString, std::pair<size_t, TArchItem*>> ChildIndex_, FolderIndex_;
};

// TArchiveProgress.Stage.
enum TArchiveStage : uint8_t { asExtracting = 1, asDeleting = 2, asWriting = 3, asReadingDirectory = 4 };

class TArchiveProgress : public core::TRefObject {
 public:
  int64_t Position = 0;
  int64_t Total = 0;
  uint8_t Stage = 0;
  std::function<void(TArchiveProgress* Sender)> OnChange;

  // Total; the position back to 0; notifies.
  virtual void SetTotal(int64_t Total);
  // Position; notifies.
  virtual void SetPosition(int64_t Position);
  // Moves the position up to the total when below it.
  virtual void Finish();

 private:
  void Notify();
};

// How an archive asks its user for data and reports to it. Every event
// stores its item as CurrentItem (the first value event clears it; the
// second and third leave it).
class TArchiveCallBack : public core::TRefObject {
 public:
  bool Aborted = false;
  TArchItem* CurrentItem = nullptr;
  core::TRef<TArchiveProgress> ItemProgress;
  core::TRef<TArchiveProgress> TotalProgress;

  // Once set the flag stays: the archive turns it into EArchiveAbort.
  virtual void SetAborted(bool Value) { Aborted = Aborted || Value; }

  virtual void DataError(TArchItem* Item, const UString& Message) = 0;
  virtual void HeaderError(TArchItem* Item, const UString& Message) = 0;
  virtual void ItemNotify(TArchItem* Item) = 0;
  virtual void ItemText(TArchItem* Item, UString& Text) = 0;
  virtual void ValueEvent(int64_t Value) = 0;
  virtual void ValueEvent2(int64_t Value) = 0;
  // The receiver writes the item's new data into Stream.
  virtual void Source(TArchItem* Item, core::TStream* Stream) = 0;
  // The receiver reads the item's data from Stream.
  virtual void Extract(TArchItem* Item, core::TStream* Stream) = 0;
  // After Extract: what the receiver read of the item has the CRC the
  // archive declares for it (a mismatch is a DataError instead), so data
  // kept aside until its check may now be put in place.
  virtual void Verified(TArchItem* Item) { CurrentItem = Item; }
  virtual void ValueEvent3(int64_t Value) = 0;
  virtual void ItemText2(TArchItem* Item, UString& Text) = 0;
  virtual void ItemNotify2(TArchItem* Item) = 0;
};

// A call-back of handlers. A missing handler of the data error, the header
// error or a value event sets Aborted; missing text handlers answer empty
// text; the notifications, the source, the extract and the verified events
// do nothing.
class TDefaultCallBack : public TArchiveCallBack {
 public:
  using TMessageHandler = std::function<void(TDefaultCallBack* Sender, const UString& Message)>;
  using TNotifyHandler = std::function<void(TDefaultCallBack* Sender)>;
  using TTextHandler = std::function<void(TDefaultCallBack* Sender, UString& Text)>;
  using TValueHandler = std::function<void(TDefaultCallBack* Sender, int64_t Value)>;
  using TStreamHandler = std::function<void(TDefaultCallBack* Sender, core::TStream* Stream)>;

  TMessageHandler OnDataError, OnHeaderError;
  TNotifyHandler OnItemNotify, OnItemNotify2;
  TTextHandler OnItemText, OnItemText2;
  TValueHandler OnValue, OnValue2, OnValue3;
  TStreamHandler OnSource, OnExtract;
  TNotifyHandler OnVerified;

  // Makes and owns its two progress objects.
  TDefaultCallBack();

  void DataError(TArchItem* Item, const UString& Message) override;
  void HeaderError(TArchItem* Item, const UString& Message) override;
  void ItemNotify(TArchItem* Item) override;
  void ItemText(TArchItem* Item, UString& Text) override;
  void ValueEvent(int64_t Value) override;
  void ValueEvent2(int64_t Value) override;
  void Source(TArchItem* Item, core::TStream* Stream) override;
  void Extract(TArchItem* Item, core::TStream* Stream) override;
  void Verified(TArchItem* Item) override;
  void ValueEvent3(int64_t Value) override;
  void ItemText2(TArchItem* Item, UString& Text) override;
  void ItemNotify2(TArchItem* Item) override;

 protected:
  void Dispose() override;

 private:
  void Value(const TValueHandler& Handler, int64_t Value);
};

// Modes of TArchive::FindOrAdd.
enum class TLookupMode : uint8_t {
  Find = 0,     // find only
  New = 1,      // always a new item for the last element
  Folder = 2,   // find or create a folder
  NewOnly = 3,  // a new item that must not exist yet
};

// The root folder of an archive.
class TArchive : public TArchItem {
 public:
  bool IgnoreCase = true;
  TArchiveCallBack* Callback = nullptr;  // not owned

  TArchive();

  virtual core::TStream* GetStream() = 0;
  virtual void SetStream(core::TStream* Stream) = 0;
  virtual UString GetFileName() = 0;
  virtual void SetFileName(const UString& Name) = 0;
  // Finds or creates the item for Path (folders as needed), gives it the
  // "new" attribute and new data of Size bytes (-1: not given).
  virtual TArchItem* AddItem(const UString& Path, int64_t Size);
  // These check that Callback is set (EArchiveError "CallBack must be
  // assigned to perform the operation"); the concrete archive does the work.
  virtual void Open();
  virtual void Extract();
  virtual void Update(int32_t Level);
  // An empty root folder: attributes folder, IgnoreCase true, cache reset.
  virtual void Clear();
  // Purging also forgets the cached folder, which may be among the freed.
  void PurgeDeleted() override;
  void PurgeDeletedTree() override;

  // Finds or creates the item for a backslash path. Nil when the mode
  // cannot create and nothing is found. Mode NewOnly raises the common
  // exception for an existing item or a folder on the way being deleted.
  TArchItem* FindOrAdd(const UString& Path, TLookupMode Mode);

 protected:
  void CheckCallback() const;

 private:
  TArchItem* LookupFolder(TArchItem* Folder, const UString& Name, const UString& FolderPath, TLookupMode Mode);

  TArchItem* CachedFolder_ = nullptr;
  UString CachedPath_;  // with its trailing backslash; empty for the root
};

// Names equal as the archive compares them.
bool ArchNamesEqual(const UString& A, const UString& B, bool IgnoreCase);

}  // namespace publish
