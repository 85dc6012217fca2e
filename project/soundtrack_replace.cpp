/*
 * Turns a document into a show with a single audio track by editing its ini tree in place.
 * ReplaceSoundtrack first clears the old sound, deleting music blocks and muting video blocks
 * through the helpers, and only then builds the new block in Main; the other order would delete
 * the new block too. A null document is ignored.
 */
#include "project/soundtrack_replace.h"

#include <string>

#include "core/case_folding.h"
#include "ini/ini_document.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

ini::TIniObject* AsObject(ini::TIniItem* Item) {
  return Item->Kind() == ini::TIniKind::Object ? static_cast<ini::TIniObject*>(Item) : nullptr;
}

void RemoveMusicBlocks(ini::TIniList* List) {
  // Runs backwards because a deletion moves the later items down; going forwards would skip the
  // item after each deleted one.
  for (int32_t I = List->Count() - 1; I >= 0; --I)
    if (ini::TIniObject* O = AsObject(List->Item(I)); O && IsObjectType(O, u"Music")) List->Delete(I);
}

// Sets "Mute" on every block of Type below List; key points keep theirs.
void MuteBlocks(ini::TIniList* List, const char16_t* Type) {
  for (int32_t I = 0; I < List->Count(); ++I) {
    ini::TIniObject* O = AsObject(List->Item(I));
    if (!O || IsObjectType(O, u"KeyPoint")) continue;
    if (IsObjectType(O, Type)) O->GetOrAddValue(u"Mute")->SetBool(true);
    // Descends even into a block just muted, so blocks of Type nested in one another are all
    // reached.
    MuteBlocks(O, Type);
  }
}

bool IsSlideSectionName(const core::UString& Name) {
  // At least one digit must follow the prefix: "Slide12" passes, "Slide" and "SlideShow" do not.
  if (Name.size() <= 5 || !core::SameText(Name.substr(0, 5), u"Slide")) return false;
  for (size_t I = 5; I < Name.size(); ++I)
    if (Name[I] < u'0' || Name[I] > u'9') return false;
  return true;
}

void SetInteger(ini::TIniList* List, const char16_t* Key, int32_t Value) { List->GetOrAddValue(Key)->SetInteger(Value); }

}  // namespace

void ReplaceSoundtrack(ini::TIniFile* Document, const core::UString& AudioFile, int32_t DurationMs) {
  if (!Document) return;
  ini::TIniSection* Main = Document->GetOrAddSection(u"Main");
  RemoveMusicBlocks(Main);
  for (int32_t I = 0; I < Document->SectionCount(); ++I) {
    ini::TIniSection* Section = Document->GetSection(I);
    if (!IsSlideSectionName(Section->GetName())) continue;
    RemoveMusicBlocks(Section);
    MuteBlocks(Section, u"Video");
  }
  if (ini::TIniSection* Tracks = Document->FindSection(u"Tracks")) MuteBlocks(Tracks, u"VideoClip");

  ini::TIniObject* Music = ini::TIniObject::Create(Main, u"Music", u"Music");
  ini::TIniObject* Options = ini::TIniObject::Create(Music, u"MusicOptions", u"TMusicOptions");
  Options->GetOrAddValue(u"IsRepeat")->SetBool(false);
  ini::TIniObject* Track = ini::TIniObject::Create(Music, u"Track1", u"TMusicTrack");
  for (const char16_t* Key : {u"IsRepeat", u"IsMute", u"Locked"}) Track->GetOrAddValue(Key)->SetBool(false);
  ini::TIniObject* Item = ini::TIniObject::Create(Track, u"Item1", u"TMusicItem");
  Item->GetOrAddValue(u"FileName")->SetValue(AudioFile);
  SetInteger(Item, u"Duration", DurationMs);
  // The GUID set below is new, so no slide links to it and the item is placed as the first of its
  // track: anchor 0 less Cross 0 starts it at 0.
  for (const char16_t* Key : {u"StartTime", u"CrossMode", u"Cross", u"Pause", u"FadeIn", u"FadeOut"})
    SetInteger(Item, Key, 0);
  SetInteger(Item, u"Volume", 100);
  Item->GetOrAddValue(u"GUID")->SetValue(NewGUIDText());
}

}  // namespace project
