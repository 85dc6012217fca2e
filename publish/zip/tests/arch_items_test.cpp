/*
 * Builds small archive trees in memory and checks lookup, item flags, purging, the default
 * call-back and the progress counter. An archive is the root of its own tree: FindOrAdd and
 * AddItem split a path at "\" and make the folders on the way, and Delete only marks items until
 * PurgeDeletedTree takes them out. The call-back tests run first without handlers, to pin the
 * default behaviour, and then with them. Errors are compared by their whole text, so a changed
 * wording in the library needs the same change here.
 */
#include "publish/zip/arch_items.h"

#include <gtest/gtest.h>

namespace publish {
namespace {

using core::New;
using core::TRef;

// The least archive: the tree and the call-back checks only.
class TTreeArchive : public TArchive {
 public:
  core::TStream* GetStream() override { return nullptr; }
  void SetStream(core::TStream*) override {}
  UString GetFileName() override { return {}; }
  void SetFileName(const UString&) override {}
};

TEST(ArchItems, LookupCreatesFoldersAndUsesTheCachedFolder) {
  auto archive = New<TTreeArchive>();
  TArchItem* file = archive->FindOrAdd(u"a\\b\\c.txt", TLookupMode::New);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Name, u"c.txt");
  EXPECT_EQ(file->Path, u"a\\b\\c.txt");
  TArchItem* b = file->GetParent();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Path, u"a\\b");
  EXPECT_TRUE(b->IsFolder());
  TArchItem* a = b->GetParent();
  EXPECT_EQ(a->Path, u"a");
  EXPECT_EQ(a->GetParent(), archive.Get());
  EXPECT_EQ(archive->SubFolders().size(), 1u);
  EXPECT_EQ(a->SubFolders().size(), 1u);
  // The second file lands in the existing a\b, so that folder's count becomes 2 and no second
  // folder of the name appears.
  TArchItem* d = archive->FindOrAdd(u"a\\b\\d.txt", TLookupMode::New);
  EXPECT_EQ(d->GetParent(), b);
  EXPECT_EQ(b->GetCount(), 2);
  // Names compare without case.
  EXPECT_EQ(archive->FindOrAdd(u"A\\B\\C.TXT", TLookupMode::Find), file);
  EXPECT_EQ(archive->FindOrAdd(u"A\\B", TLookupMode::Folder), b);
  // The flag acts at lookup time, not when items are added: the upper-case path that matched just
  // above now misses in the same tree.
  archive->IgnoreCase = false;
  EXPECT_EQ(archive->FindOrAdd(u"A\\B\\C.TXT", TLookupMode::Find), nullptr);
  EXPECT_EQ(archive->FindOrAdd(u"x\\y.txt", TLookupMode::Find), nullptr);
  EXPECT_EQ(archive->FindOrAdd(u"x", TLookupMode::Find), nullptr);
  // The one child is folder "a"; neither "x" nor a second "A" was left behind by the failed finds.
  EXPECT_EQ(archive->GetCount(), 1) << "a find creates nothing";
}

TEST(ArchItems, NewOnlyRefusesExistingItemsAndFoldersBeingDeleted) {
  auto archive = New<TTreeArchive>();
  archive->FindOrAdd(u"f\\x.txt", TLookupMode::New);
  try {
    archive->FindOrAdd(u"f\\x.txt", TLookupMode::NewOnly);
    ADD_FAILURE();
  } catch (const core::TCommonException& e) {
    EXPECT_STREQ(e.what(), "\"f\\x.txt\" is already exsits, delete it first");
  }
  // The folder is marked but stays in the tree, which is why the next add still meets it and is
  // refused.
  archive->FindOrAdd(u"f", TLookupMode::Folder)->Delete();
  try {
    archive->FindOrAdd(u"f\\y.txt", TLookupMode::NewOnly);
    ADD_FAILURE();
  } catch (const core::TCommonException& e) {
    EXPECT_STREQ(e.what(), "cannot add the item to \"f\" folder  being deleted");
  }
}

TEST(ArchItems, DeletingAFolderMarksItsTreeAndPurgingRemovesIt) {
  auto archive = New<TTreeArchive>();
  TArchItem* keep = archive->AddItem(u"keep.txt", 5);
  TArchItem* inner = archive->AddItem(u"gone\\sub\\inner.txt", 10);
  EXPECT_TRUE(inner->HasFlag(afNewData));
  EXPECT_EQ(inner->NewSize, 10);
  EXPECT_TRUE(inner->Attributes() & aaNew);
  TArchItem* gone = archive->FindOrAdd(u"gone", TLookupMode::Folder);
  // The mark reaches through "sub" down to the file, and takes away the new-data flag that AddItem
  // had set.
  gone->Delete();
  EXPECT_TRUE(inner->HasFlag(afDeleted));
  EXPECT_FALSE(inner->HasFlag(afNewData));
  archive->MarkForExtraction();
  EXPECT_TRUE(keep->HasFlag(afExtract));
  archive->ClearFlag(afExtract);
  EXPECT_FALSE(keep->HasFlag(afExtract));
  EXPECT_FALSE(inner->HasFlag(afExtract));
  // Folder "gone" leaves with all below it. The plain pointers inner and gone are not used from
  // here on; only keep still names an item of the tree.
  archive->PurgeDeletedTree();
  EXPECT_EQ(archive->GetCount(), 1);
  EXPECT_EQ(archive->GetChild(0), keep);
  EXPECT_TRUE(archive->SubFolders().empty());
  // The cache does not keep the purged folder.
  EXPECT_EQ(archive->FindOrAdd(u"gone\\sub\\inner.txt", TLookupMode::Find), nullptr);
  archive->Clear();
  EXPECT_EQ(archive->GetCount(), 0);
  EXPECT_TRUE(archive->IsFolder());
}

TEST(ArchItems, SetNewDataClearsTheDeletedMark) {
  auto archive = New<TTreeArchive>();
  TArchItem* item = archive->AddItem(u"x", -1);
  item->Delete();
  // New data undoes a delete: the two flags swap back, the reverse of what Delete does to a new
  // item.
  item->SetNewData(7);
  EXPECT_FALSE(item->HasFlag(afDeleted));
  EXPECT_TRUE(item->HasFlag(afNewData));
}

TEST(ArchiveCallBack, DefaultCallBackWithoutHandlers) {
  auto cb = New<TDefaultCallBack>();
  auto archive = New<TTreeArchive>();
  TArchItem* item = archive->AddItem(u"x", 1);
  // The text starts non-empty so that the check can tell a cleared text from one left alone.
  UString text = u"left";
  cb->ItemText(item, text);
  EXPECT_TRUE(text.empty());
  cb->ItemNotify(item);
  cb->Extract(item, nullptr);
  EXPECT_FALSE(cb->Aborted);
  EXPECT_EQ(cb->CurrentItem, item);
  // Without a handler a data error aborts; the next test shows a header error with a handler
  // leaving Aborted false.
  cb->DataError(item, u"CRC");
  EXPECT_TRUE(cb->Aborted);
  cb->SetAborted(false);
  EXPECT_TRUE(cb->Aborted) << "the flag stays";
  // The order matters: ValueEvent drops the current item, so ValueEvent2 has to be checked before
  // it.
  cb->ValueEvent2(1);
  EXPECT_EQ(cb->CurrentItem, item);
  cb->ValueEvent(1);
  EXPECT_EQ(cb->CurrentItem, nullptr);
  EXPECT_NE(cb->ItemProgress.Get(), nullptr);
  EXPECT_NE(cb->TotalProgress.Get(), nullptr);
}

TEST(ArchiveCallBack, HandlersGetTheCallBackAndTheArgument) {
  auto cb = New<TDefaultCallBack>();
  UString message;
  cb->OnHeaderError = [&](TDefaultCallBack* Sender, const UString& M) {
    EXPECT_EQ(Sender, cb.Get());
    message = M;
  };
  cb->OnItemText = [](TDefaultCallBack*, UString& T) { T = u"text"; };
  cb->HeaderError(nullptr, u"Error in local file header");
  EXPECT_EQ(message, u"Error in local file header");
  EXPECT_FALSE(cb->Aborted);
  UString t;
  cb->ItemText(nullptr, t);
  EXPECT_EQ(t, u"text");
}

TEST(ArchiveProgress, TotalResetsThePositionAndFinishFills) {
  auto p = New<TArchiveProgress>();
  int32_t changes = 0;
  p->OnChange = [&](TArchiveProgress*) { ++changes; };
  p->SetPosition(5);
  p->SetTotal(100);
  EXPECT_EQ(p->Position, 0);
  p->SetPosition(40);
  p->Finish();
  EXPECT_EQ(p->Position, 100);
  p->Finish();
  // Five calls were made after OnChange was set but only four were reported, so a call does not
  // always notify.
  EXPECT_EQ(changes, 4);
}

TEST(Archive, OperationsNeedACallBack) {
  auto archive = New<TTreeArchive>();
  try {
    archive->Open();
    ADD_FAILURE();
  } catch (const EArchiveError& e) {
    EXPECT_STREQ(e.what(), "CallBack must be assigned to perform the operation");
  }
  EXPECT_THROW(archive->Extract(), EArchiveError);
  EXPECT_THROW(archive->Update(3), EArchiveError);
  auto cb = New<TDefaultCallBack>();
  // With a call-back assigned Open passes, even though this archive's GetStream answers nullptr;
  // an exception here would fail the test.
  archive->Callback = cb.Get();
  archive->Open();
}

}  // namespace
}  // namespace publish
