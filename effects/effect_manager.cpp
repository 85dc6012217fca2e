// TXYLEffectManager: the store of one document, its built-in entries and its
// slide transition entries (see effect_manager.h).
#include "effects/effect_manager.h"

#include <algorithm>

#include "core/case_folding.h"
#include "core/string_utils.h"
#include "effects/effect_names.h"
#include "effects/hash_list_ignore_case.h"
#include "effects/template_ini_utils.h"
#include "ini/localisation.h"
#include "scene/library_macros.h"

namespace effects {

namespace {

// The order here fixes the index of a built-in entry: GetEffect and IndexOfEffect both walk this
// array and number the names no stored effect uses from the stored count on. With 4 stored
// effects, none of them so named, "default" is 4, "defowntime" 5 and "quick" 6; if one of the 4 is
// called "default", "defowntime" moves to 4.
const char16_t* const kBuiltinNames[3] = {u"default", u"defowntime", u"quick"};

UString NewGuidText() { return core::GUIDToByteString(core::CreateGUID()).ToStr(); }

// Reads the node itself, not GetParamValue. A nil effect or a block without the value counts as
// revision 0, so a block with a positive revision is newer than one that has none.
double OwnRevision(TEffectProp* Effect) {
  return ini::GetFloat(Effect ? Effect->GetNode()->FindValue(u"revision") : nullptr, 0);
}

// The slide number of a section named "Slide<n>" (n as FindSection("Slide" + n)
// matches it: decimal, no sign, no leading zero), 0 for any other name.
int64_t SlideNumberOf(const UString& Name) {
  constexpr size_t kPrefix = 5;
  // At most ten digits after the prefix keep n below 10^10, so the sum below cannot overflow its
  // 64 bits. "Slide12" gives 12; "Slide", "Slide012" and "Slide1a" give 0.
  if (Name.size() <= kPrefix || Name.size() > kPrefix + 10 || Name[kPrefix] == u'0') return 0;
  if (!core::SameText(std::u16string_view(Name).substr(0, kPrefix), u"Slide")) return 0;
  int64_t n = 0;
  for (size_t i = kPrefix; i < Name.size(); ++i) {
    if (Name[i] < u'0' || Name[i] > u'9') return 0;
    n = n * 10 + (Name[i] - u'0');
  }
  return n;
}

}  // namespace

// A Width or Height below 1 asks for the document's own size, and 1920 x 1080 stands in for what
// the Main section lacks. With NoCreate the section is merely looked up, so it may be nil here;
// FindValue is then given a nil section and the defaults apply.
TXYLEffectManager::TXYLEffectManager(ini::TIniFile* Document, int32_t Width, int32_t Height, bool NoCreate)
    : IniFile_(Document), Width_(Width), Height_(Height), NoCreate_(NoCreate) {
  XYL_ASSERT(Document, "There is no IniFile for EffectRuller");
  const ini::TIniSection* main = NoCreate_ ? Document->FindSection(u"Main") : Document->GetOrAddSection(u"Main");
  if (Width_ < 1) Width_ = ini::GetInteger(ini::FindValue(main, u"opt_scr_width"), 1920);
  if (Height_ < 1) Height_ = ini::GetInteger(ini::FindValue(main, u"opt_scr_height"), 1080);
}

void TXYLEffectManager::Dispose() {
  DefaultEntry_.Reset();
  DefOwnTimeEntry_.Reset();
  QuickEntry_.Reset();
  Effects_.clear();
  SlideEffects_.clear();
  StandInRoot_.Reset();
  core::TRefObject::Dispose();
}

void TXYLEffectManager::Clear() {
  Effects_.clear();
  SlideEffects_.clear();
}

core::TRef<TEffectProp> TXYLEffectManager::NewEffectProp(ini::TIniObject* Node) {
  return core::New<TEffectProp>(Node, this);
}

// --- The store root ------------------------------------------------------------------

ini::TIniObject* TXYLEffectManager::StoreRoot(bool ForWrite) {
  const bool create = ForWrite ? !ReadOnly : MayCreate();
  ini::TIniSection* main = create ? IniFile_->GetOrAddSection(u"Main") : IniFile_->FindSection(u"Main");
  if (ini::TIniObject* root = main ? main->FindObjectOfType(u"TheEffect", u"AnEffect") : nullptr) return root;
  if (!create) {
    if (!StandInRoot_) {
      StandInRoot_ = core::TRef<ini::TIniObject>::Adopt(ini::TIniObject::Create(nullptr, u"TheEffect", u"AnEffect"));
      StandInRoot_->GetOrAddValue(u"time")->SetInteger(kNewStoreTime);
    }
    return StandInRoot_.Get();
  }
  ini::TIniObject* root = ini::TIniObject::Create(main, u"TheEffect", u"AnEffect");
  root->GetOrAddValue(u"time")->SetInteger(kNewStoreTime);
  return root;
}

ini::TIniObject* TXYLEffectManager::GetStoreRoot() { return StoreRoot(false); }

UString TXYLEffectManager::GetDefaultTimeText() { return ini::GetValue(GetStoreRoot()->FindValue(u"time")); }

int32_t TXYLEffectManager::GetDefaultTime() { return ini::GetInteger(GetStoreRoot()->FindValue(u"time"), 0); }

void TXYLEffectManager::SetDefaultTime(const UString& Text) {
  if (ReadOnly) return;
  StoreRoot(true)->GetOrAddValue(u"time")->SetValue(Text);
  Changed();
}

// --- Effects -------------------------------------------------------------------------------

int32_t TXYLEffectManager::GetEffectCountEx(bool WithBuiltins) {
  const ini::TObjectList* objects = GetStoreRoot()->Objects();
  int32_t count = objects ? objects->GetCount() : 0;
  if (WithBuiltins) {
    // The comparison adds 1 for a built-in name that no stored effect uses and 0 for one that is
    // stored and so already counted. Five stored effects, one of them "quick", give 5 + 2 = 7.
    for (const char16_t* name : kBuiltinNames) count += IndexOf(name) < 0;
  }
  return count;
}

// Indexes 0 .. stored - 1 are the objects of the store root in their order there; the built-in
// names without a stored effect follow. Beyond those, or for a negative index, the result is nil.
TEffectProp* TXYLEffectManager::GetEffect(int32_t I) {
  if (I < 0) return nullptr;
  const ini::TObjectList* objects = GetStoreRoot()->Objects();
  const int32_t stored = objects ? objects->GetCount() : 0;
  if (I < stored) {
    // Effects_ runs parallel to the root's object list but is filled on demand, so it may be
    // shorter and may hold nil slots. Whatever adds or removes an object in the root has to shift
    // this list the same way, as AddCustomEffect and DeleteEffect do.
    if (Effects_.size() <= size_t(I)) Effects_.resize(size_t(I) + 1);
    core::TRef<TEffectProp>& entry = Effects_[size_t(I)];
    if (!entry) entry = NewEffectProp(static_cast<ini::TIniObject*>(objects->GetObject(I)));
    return entry.Get();
  }
  if (!BuiltinsEnabled) return nullptr;
  // Counts down over the built-in names that are not stored. With 4 stored effects and I = 5, left
  // starts at 1: "default" takes it to 0 and "defowntime" is the entry returned.
  int32_t left = I - stored;
  for (const char16_t* name : kBuiltinNames) {
    if (IndexOf(name) >= 0) continue;
    // FindEffect does not come back to this loop: the name is not stored, so IndexOf gives -1,
    // GetEffect(-1) ends at its first line and the built-in entry is returned.
    if (left-- == 0) return FindEffect(name);
  }
  return nullptr;
}

// A stored effect hides the built-in entry of the same name. A name that is not stored turns into
// index -1, for which GetEffect gives nil, and that lets the built-in entry be tried.
TEffectProp* TXYLEffectManager::FindEffect(const UString& Name) {
  TEffectProp* effect = GetEffect(IndexOf(Name));
  if (!effect && BuiltinsEnabled) effect = GetBuiltinEntry(Name);
  return effect;
}

// Makes the entry on first request and keeps it until Dispose, so repeated calls give the same
// prop; IndexOfEffect relies on this when it compares pointers. The block gets the literal
// lower-case name, whatever the case of Name.
TEffectProp* TXYLEffectManager::GetBuiltinEntry(const UString& Name) {
  core::TRef<TEffectProp>* slot = nullptr;
  const char16_t* name = nullptr;
  if (SameName(Name, u"default")) {
    slot = &DefaultEntry_, name = u"default";
  } else if (SameName(Name, u"defowntime")) {
    slot = &DefOwnTimeEntry_, name = u"defowntime";
  } else if (SameName(Name, u"quick")) {
    slot = &QuickEntry_, name = u"quick";
  } else {
    return nullptr;
  }
  if (!*slot) {
    // A free-standing block: the entry belongs to no document.
    const auto block = core::TRef<ini::TIniObject>::Adopt(ini::TIniObject::Create(nullptr, name, name));
    // The local reference to the block ends with this scope, and from then on the prop's own
    // reference keeps the block alive.
    block->GetOrAddValue(u"caption")->SetValue(name);
    block->GetOrAddValue(u"group")->SetValue(slot == &QuickEntry_ ? u"GroupBasic" : u"GroupFromProjectOptions");
    block->GetOrAddValue(u"islocal")->SetValue(u"1");
    *slot = NewEffectProp(block.Get());
  }
  return slot->Get();
}

// The position among the root's objects, which is also the index into Effects_; -1 when no stored
// effect has the name, even if a built-in one does.
int32_t TXYLEffectManager::IndexOf(const UString& Name) {
  const ini::TIniObject* block = GetStoreRoot()->FindObject(Name);
  return block ? block->ObjectIndex() : -1;
}

int32_t TXYLEffectManager::IndexOfEffect(TEffectProp* Effect) {
  if (!Effect) return -1;
  const ini::TIniObject* root = GetStoreRoot();
  // Being a direct child of the store root is what makes an effect stored. A slide's entry lies in
  // its slide section, so it gets no index here even when it refers to a stored effect.
  if (Effect->GetNode()->Parent() == root) return Effect->GetNode()->ObjectIndex();
  if (!BuiltinsEnabled) return -1;
  // Numbers the built-in entries just as GetEffect does, skipping stored names, so that
  // GetEffect(IndexOfEffect(e)) leads back to e.
  int32_t index = GetEffectCountEx(false);
  for (const char16_t* name : kBuiltinNames) {
    if (IndexOf(name) >= 0) continue;
    if (GetBuiltinEntry(name) == Effect) return index;
    ++index;
  }
  return -1;
}

bool TXYLEffectManager::AnyEffectChecked() {
  // HeldChecked_ has three states: -1 not asked yet, 0 none checked, 1 some checked. It is used
  // and filled only during a THeldChecked hold; a check mark changed after the first answer goes
  // unnoticed until the hold ends.
  if (HoldChecked_ && HeldChecked_ >= 0) return HeldChecked_ > 0;
  const bool checked = FindCheckedEffect();
  if (HoldChecked_) HeldChecked_ = checked ? 1 : 0;
  return checked;
}

bool TXYLEffectManager::FindCheckedEffect() {
  // Asked for each slide's transition time: the store root is found once and
  // the built-in entries are not counted and searched again for each index.
  const ini::TIniObject* root = GetStoreRoot();
  const ini::TObjectList* objects = root->Objects();
  const int32_t stored = objects ? objects->GetCount() : 0;
  for (int32_t i = 0; i < stored; ++i) {
    if (TEffectProp* effect = GetEffect(i); effect && effect->IsChecked()) return true;
  }
  if (!BuiltinsEnabled) return false;
  for (const char16_t* name : kBuiltinNames) {
    if (root->FindObject(name)) continue;  // stored: asked above
    if (TEffectProp* effect = GetBuiltinEntry(name); effect && effect->IsChecked()) return true;
  }
  return false;
}

TEffectProp* TXYLEffectManager::AddCustomEffect() {
  if (ReadOnly) return nullptr;
  const UString name = NewGuidText();
  ini::TIniObject* block = ini::TIniObject::Create(StoreRoot(true), name, u"custom");
  block->GetOrAddValue(u"caption")->SetValue(u"TransitionEffectName");
  block->GetOrAddValue(u"group")->SetValue(u"GroupCustom");
  // The first variant is named after the effect itself, while DuplicateEffect gives a copy's
  // variants GUIDs of their own.
  block->GetOrAddValue(u"slide_1")->SetValue(name);
  block->GetOrAddValue(u"key")->SetValue(u"checked");
  const size_t index = size_t(block->ObjectIndex());
  core::TRef<TEffectProp> effect = NewEffectProp(block);
  // Keeps Effects_ in step with the object list. If it holds 2 slots and the new block has index
  // 5, it is padded with nil slots to 5 and the prop becomes slot 5; if it is longer, the later
  // props move up by one. The list's reference is also what keeps the returned pointer valid.
  if (Effects_.size() < index) Effects_.resize(index);
  Effects_.insert(Effects_.begin() + ptrdiff_t(index), effect);
  Changed();
  return effect.Get();
}

// Takes the block out of the store along with its cached prop. The effect's variant sections are
// not freed here; once no stored effect claims them, PurgeEffectSections removes them.
bool TXYLEffectManager::DeleteEffect(TEffectProp* Effect) {
  if (ReadOnly) return false;
  const int32_t index = IndexOfEffect(Effect);
  // Built-in entries live in no document: there is nothing to delete.
  if (index < 0 || index >= GetEffectCountEx(false)) return false;
  // This reference keeps the prop usable to the end of the function, since erasing its slot below
  // drops the one the manager holds.
  const core::TRef<TEffectProp> effect(GetEffect(index));
  if (!effect) return false;
  ini::TIniObject* block = effect->GetNode();
  if (block->Detach()) block->Free();  // the document's reference; the prop's goes with it
  // The later slots move down by one, as the objects behind the removed block do in the root.
  if (size_t(index) < Effects_.size()) Effects_.erase(Effects_.begin() + index);
  Changed();
  return true;
}

TEffectProp* TXYLEffectManager::DuplicateEffect(TEffectProp* Effect, const UString& Caption) {
  // A reference such as a slide's entry is replaced by the store effect it names, so the copy is
  // made from the real definition. If the store lacks that effect, there is nothing to copy and
  // the result is nil.
  if (Effect && Effect->IsReference()) Effect = Effect->StoreEffect();
  if (!Effect) return nullptr;
  TEffectProp* copy = AddCustomEffect();
  if (!copy) return nullptr;
  // Taken over without the sections, because the loop below first gives each variant a new GUID
  // and then fills the section of that name. Otherwise the copy and its source would share
  // sections, and editing one would change the other.
  copy->AssignFrom(Effect, false);
  const int32_t count = copy->GetVariantCount();
  for (int32_t i = 0; i < count; ++i) {
    ini::TIniItem* item = copy->GetVariantItem(i);
    if (!item) continue;
    // The copy's variants get sections of their own.
    const UString guid = NewGuidText();
    item->SetValue(guid);
    ini::TIniSection* section = copy->GetVariantSectionByName(guid, true);
    if (!section) continue;
    // A variant whose source has no section still gets a usable one, built by SetEffectCoverMode.
    if (const ini::TIniSection* original = Effect->GetVariantSection(i, false))
      CopyContents(section, original);
    else
      SetEffectCoverMode(section);
  }
  copy->SetParamValue(u"caption", Caption);
  return copy;
}

// --- Slides ------------------------------------------------------------------------------------

int32_t TXYLEffectManager::GetSlideCount() {
  const ini::TIniSection* times =
      MayCreate() ? IniFile_->GetOrAddSection(u"Times") : IniFile_->FindSection(u"Times");
  return ini::GetInteger(ini::FindValue(times, u"opt_slidescount"), 0);
}

std::vector<int32_t> TXYLEffectManager::SlideIndexes() {
  // The sections, not the count, bound the walk: the count is project data.
  const int64_t count = GetSlideCount();
  std::vector<int32_t> indexes;
  for (int32_t s = 0; s < IniFile_->SectionCount(); ++s) {
    const int64_t n = SlideNumberOf(IniFile_->GetSection(s)->GetName());
    if (n >= 1 && n <= count) indexes.push_back(int32_t(n - 1));
  }
  std::sort(indexes.begin(), indexes.end());
  // Section names are matched without regard to case, so "Slide2" and "slide2" would give the same
  // index twice. With a count of 3 and the sections Slide3, Slide1 and Slide9, the result is 0 and
  // 2.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

// Slides count from 0 here and from 1 in the section names: I = 4 reads "Slide5". A missing
// section gives nil, whereas a missing entry gives a new block. The result is a counted reference
// because a block made outside the document has no other owner.
core::TRef<ini::TIniObject> TXYLEffectManager::GetSlideEffectBlock(int32_t I) {
  if (I < 0 || I == INT32_MAX) return nullptr;
  ini::TIniSection* section = IniFile_->FindSection(u"Slide" + DecimalText(int64_t(I) + 1));
  if (!section) return nullptr;
  if (ini::TIniObject* block = section->FindObject(u"TheEffect")) return core::TRef<ini::TIniObject>(block);
  // Without creating, the missing entry reads as a reference to "default"
  // that lives only as long as its holder.
  core::TRef<ini::TIniObject> block;
  if (MayCreate())
    block = core::TRef<ini::TIniObject>(ini::TIniObject::Create(section, u"TheEffect", u"AnEffect"));
  else
    block = core::TRef<ini::TIniObject>::Adopt(ini::TIniObject::Create(nullptr, u"TheEffect", u"AnEffect"));
  block->GetOrAddValue(u"ref")->SetValue(u"default");
  return block;
}

// Makes a new prop at each call and does not store it; GetSlideEffect is the caching way in.
core::TRef<TEffectProp> TXYLEffectManager::GetSlideEffectObject(int32_t I) {
  const core::TRef<ini::TIniObject> block = GetSlideEffectBlock(I);
  return block ? NewEffectProp(block.Get()) : nullptr;
}

TEffectProp* TXYLEffectManager::GetSlideEffect(int32_t I) {
  if (I < 0 || I >= GetSlideCount()) return nullptr;
  // Only entries that were found are cached. A nil result is not remembered, so a slide section
  // added later is picked up by the next call.
  if (auto found = SlideEffects_.find(I); found != SlideEffects_.end()) return found->second.Get();
  core::TRef<TEffectProp> entry = GetSlideEffectObject(I);
  if (!entry) return nullptr;
  return SlideEffects_.emplace(I, std::move(entry)).first->second.Get();
}

int32_t TXYLEffectManager::GetSlideEffectTime(int32_t I) {
  // A negative index stands for the store's default time, as it does in SetSlideEffectTime.
  if (I < 0) return ini::GetInteger(GetStoreRoot()->FindValue(u"time"), 0);
  return GetDuration(GetSlideEffect(I));
}

// Holds may nest. Outer_ is true just for the one that found the flag clear, so an inner hold that
// ends does not switch it off for the outer one.
TXYLEffectManager::THeldChecked::THeldChecked(TXYLEffectManager* Manager)
    : Manager_(Manager), Outer_(!Manager || !Manager->HoldChecked_) {
  if (Manager_) Manager_->HoldChecked_ = true;
}

TXYLEffectManager::THeldChecked::~THeldChecked() {
  // The held answer is forgotten together with the flag, so the next hold searches afresh instead
  // of starting from an old answer.
  if (Manager_ && Outer_) Manager_->HoldChecked_ = false, Manager_->HeldChecked_ = -1;
}

// Fills as many times as the caller sized the vector for; slides past the document's count, or
// without a section, get 0. A slide that has a cached prop is asked through it, while a plain
// reference is read straight from its block, which spares a prop for each slide.
void TXYLEffectManager::GetSlideEffectTimes(std::vector<int32_t>& Times) {
  // With this hold, AnyEffectChecked searches the effects at most once during the call instead of
  // once for each slide that asks.
  const THeldChecked hold(this);
  const int32_t count = GetSlideCount();
  bool rooted = false;
  for (size_t i = 0; i < Times.size(); ++i) {
    const int32_t I = int32_t(std::min<size_t>(i, INT32_MAX));
    if (I >= count) {
      Times[i] = 0;
    } else if (auto found = SlideEffects_.find(I); found != SlideEffects_.end()) {
      Times[i] = found->second->GetDuration();
    } else if (const core::TRef<ini::TIniObject> block = GetSlideEffectBlock(I); !block) {
      Times[i] = 0;
    } else if (SameName(block->GetValue(), u"AnEffect")) {
      // A new prop would find (and so make) the store root first.
      if (!rooted) GetStoreRoot(), rooted = true;
      Times[i] = GetReferenceDuration(this, block.Get());
    } else {
      Times[i] = GetDuration(GetSlideEffect(I));  // a store effect's own block: its prop's rule
    }
  }
}

void TXYLEffectManager::SetSlideEffectTime(int32_t I, int32_t Ms) {
  if (I < 0) {
    SetDefaultTime(DecimalText(Ms));
    return;
  }
  TEffectProp* entry = GetSlideEffect(I);
  if (!entry || ReadOnly) return;
  // Folded so that the lower-case names below match however the document spells them.
  const UString type = core::FoldCase(entry->GetEffectType());
  if (type == u"quick") return;
  // The time decides which built-in entry the slide refers to. With a default time of 2000,
  // setting 3000 on a "default" slide turns it into "defowntime" with time 3000, and setting 2000
  // again turns it back to "default". Setting 2000 on a "default" slide changes nothing.
  const bool ownTime = Ms != GetDefaultTime();
  if (type == u"default") {
    if (!ownTime) return;
    entry->SetParamValue(u"ref", u"defowntime");
    entry->SetParamValue(u"stdidx", u"1");
  } else if (type == u"defowntime" && !ownTime) {
    entry->SetParamValue(u"ref", u"default");
    // The slide's own time item goes as well, so that the entry follows the store's default time
    // again.
    if (ini::TIniItem* time = entry->FindParam(u"time", false)) time->Free();
    return;
  }
  entry->SetParamValue(u"time", DecimalText(Ms));
}

void TXYLEffectManager::SetSlideEffect(int32_t I, TEffectProp* Effect, bool CopySections) {
  if (!Effect || ReadOnly) return;
  // A reference to what its store lacks plays that store's default.
  if (!Effect->StoreEffect()) Effect = Effect->GetManager()->GetBuiltinEntry(u"default");
  TEffectProp* stored = Effect->StoreEffect();
  const UString name = Effect->GetName();
  TEffectProp* target = FindEffect(name);
  // A different revision, older or newer, is enough: the effect being set replaces this store's
  // copy, so the store matches what the slide will refer to.
  if (!target || GetParamValue(Effect, u"revision") != target->GetParamValue(u"revision")) {
    // Assign overwrites the stored effect, so its checked variants are parked in a section outside
    // the document and read back afterwards. For an effect added just now the section stays empty.
    const core::TRef<ini::TIniSection> checked = core::New<ini::TIniSection>(false);
    if (target)
      target->WriteCheckedVariants(checked.Get());
    else
      target = AddCustomEffect();
    if (target) {
      target->Assign(stored, true);
      target->ReadCheckedVariants(checked.Get());
    }
  }
  TEffectProp* slide = GetSlideEffect(I);
  if (!slide) return;
  // Both texts are taken before the slide's node is cleared and refilled, then written back at the
  // end, so the slide ends up with the values of the given effect.
  const UString time = Effect->GetParamValue(u"time"), smoothLine = Effect->GetParamValue(u"smoothline");
  // When Effect already is this slide's entry, clearing the node would wipe the very source of the
  // copy.
  if (slide->GetNode() != Effect->GetNode()) {
    slide->GetNode()->Clear();
    slide->AssignFrom(Effect, CopySections);
  }
  slide->SetParamValue(u"ref", name);
  slide->SetParamValue(u"time", time);
  slide->SetParamValue(u"smoothline", smoothLine);
  // State 0 is an unchecked entry, which becomes checked; another state brought along by the copy
  // is kept.
  if (slide->GetCheckState() == 0) slide->SetChecked(1);
  // The owner records the slide's new transition (a project's undo).
  Changed();
}

void TXYLEffectManager::UpdateSlideEffectFrom(int32_t I, TEffectProp* Effect) {
  if (!Effect || ReadOnly) return;
  TEffectProp* slide = GetSlideEffect(I);
  // Nothing to do for the slide's own node. An effect of another name is refused too: this
  // refreshes a slide's copy and never changes which effect the slide uses.
  if (!slide || slide->GetNode() == Effect->GetNode() || slide->GetName() != Effect->GetName()) return;
  // Written as a negated "greater" so that equal revisions, and a value that is not a number,
  // leave the slide alone.
  if (!(OwnRevision(Effect) > OwnRevision(slide))) return;
  const core::TRef<ini::TIniSection> checked = core::New<ini::TIniSection>(false);
  slide->WriteCheckedVariants(checked.Get());
  const ini::TIniItem* time = slide->GetNode()->FindValue(u"time");
  const ini::TIniItem* smoothLine = slide->GetNode()->FindValue(u"smoothline");
  // Presence is noted apart from the text, as an item that is there but empty has to come back and
  // one that was missing must not appear. Both are taken before CopyContents rewrites the node
  // these items belong to.
  const bool hasTime = time, hasSmoothLine = smoothLine;
  const UString timeText = ini::GetValue(time), smoothLineText = ini::GetValue(smoothLine);
  CopyContents(slide->GetNode(), Effect->GetNode());
  // The copied contents are those of the effect's own block, so the reference has to be written
  // again for the slide's entry to name its effect.
  slide->SetParamValue(u"ref", Effect->GetName());
  slide->ReadCheckedVariants(checked.Get());
  if (hasTime) slide->SetParamValue(u"time", timeText);
  if (hasSmoothLine) slide->SetParamValue(u"smoothline", smoothLineText);
}

void TXYLEffectManager::RefreshSlideEffects() {
  // Read from the blocks first: every project open runs this over all its
  // slides, and only an entry naming a stored custom effect newer than
  // itself needs a prop (a missing entry reads as "default").
  const ini::TIniObject* root = GetStoreRoot();
  for (int32_t i : SlideIndexes()) {
    const ini::TIniSection* section = IniFile_->FindSection(u"Slide" + DecimalText(int64_t(i) + 1));
    const ini::TIniObject* entry = section ? section->FindObject(u"TheEffect") : nullptr;
    if (!entry || !SameName(entry->GetValue(), u"AnEffect")) continue;
    const ini::TIniObject* stored = root->FindObject(ini::GetValue(entry->FindValue(u"ref")));
    if (!stored || !SameName(stored->GetValue(), u"custom")) continue;
    // The same test as in UpdateSlideEffectFrom, made on the raw blocks so that slides which are
    // up to date cost no prop. A stored 1.2 against an entry's 1.1, or against an entry with no
    // revision, goes on to the update.
    if (!(ini::GetFloat(stored->FindValue(u"revision"), 0) > ini::GetFloat(entry->FindValue(u"revision"), 0))) continue;
    if (TEffectProp* effect = GetEffect(stored->ObjectIndex())) UpdateSlideEffectFrom(i, effect);
  }
}

// --- Between stores -------------------------------------------------------------------------

uint32_t TXYLEffectManager::MergeNewer(TXYLEffectManager* Target, TXYLEffectManager* Source) {
  uint32_t flags = 0;
  if (!Target || !Source) return flags;
  const int32_t count = Target->GetEffectCount();
  for (int32_t i = 0; i < count; ++i) {
    TEffectProp* a = Target->GetEffect(i);
    TEffectProp* b = a ? Source->FindEffect(a->GetName()) : nullptr;
    if (!b) continue;
    const double ra = OwnRevision(a), rb = OwnRevision(b);
    if (ra < rb) {
      // AssignFrom may bring Source's check state along, so Target's own is saved and put back. In
      // the other direction the updated Source effect is left unchecked.
      const int32_t state = a->GetCheckState();
      if (a->AssignFrom(b, true)) flags |= mnTargetChanged;
      a->SetChecked(state);
    } else if (rb < ra) {
      if (b->AssignFrom(a, true)) flags |= mnSourceChanged;
      b->SetChecked(0);
    }
    // The fuller copy of each variant's section wins over an empty one.
    const int32_t variants = a->GetVariantCount();
    for (int32_t j = 0; j < variants; ++j) {
      ini::TIniSection* sa = a->GetVariantSection(j, true);
      ini::TIniSection* sb = b->GetVariantSection(j, true);
      if (!sa || !sb || sa == sb) continue;
      // A section with at most one item counts as empty. With 1 item against 12 the 12 are copied
      // over; with 2 against 12 both stay as they are, since neither is empty.
      if (sa->Count() <= 1 && sb->Count() > 1) {
        if (!Target->ReadOnly) CopyContents(sa, sb);
      } else if (sb->Count() <= 1 && sa->Count() > 1) {
        if (!Source->ReadOnly) CopyContents(sb, sa);
      }
    }
  }
  return flags;
}

void TXYLEffectManager::CopyAllEffects(TXYLEffectManager* Source, TXYLEffectManager* Target, bool CopySections) {
  if (!Source || !Target) return;
  // Counts the stored effects alone; the built-in entries belong to no document and are not
  // copied.
  const int32_t count = Source->GetEffectCountEx(false);
  for (int32_t i = 0; i < count; ++i) {
    TEffectProp* effect = Source->GetEffect(i);
    if (!effect) continue;
    TEffectProp* copy = Target->FindEffect(effect->GetName());
    // A read-only Target gives nil here, and effects it does not have yet are passed over.
    if (!copy) copy = Target->AddCustomEffect();
    if (copy) copy->Assign(effect, CopySections);
  }
}

void TXYLEffectManager::PurgeEffectSections() {
  if (ReadOnly) return;
  // What a section may belong to: a stored effect's name, and the GUID a
  // variant item of a stored effect names (a duplicated effect's variants,
  // and every variant but the first of an effect with variant keys, have
  // sections of GUIDs of their own).
  const core::TRef<THashListIgnoreCase> owners = core::New<THashListIgnoreCase>(251);
  const ini::TIniObject* root = GetStoreRoot();
  // Only the blocks under the store root are asked. A slide's entry that names an effect gives its
  // sections no claim, so they go once the stored effect is gone.
  for (const ini::TIniObject* block = root->GetFirstObject(); block; block = root->GetNextObject(block)) {
    owners->GetOrAdd(block->GetName());
    for (const ini::TIniItem* item : block->Items()) {
      const core::TByteString& name = item->GetNameBytes();
      if (item->IsValue() && name.Length() > 6 && name.CompareTextAt(0, 6, u"slide_", 1, 6) == 0)
        owners->GetOrAdd(item->GetValue());
    }
  }
  // Walks backwards because Free takes the section out of the document, which moves the later ones
  // down; going forwards would skip the next section after each removal.
  for (int32_t s = IniFile_->SectionCount() - 1; s >= 0; --s) {
    ini::TIniSection* section = IniFile_->GetSection(s);
    const UString name = section->GetName();
    if (name.size() < 7 || !core::SameText(std::u16string_view(name).substr(0, 7), u"effect_")) continue;
    // What follows "effect_" must be a known owner: "effect_abc" stays if a stored effect is
    // called "abc" or has a variant item with that value, in any letter case.
    if (!owners->Contains(name.substr(7))) section->Free();
  }
}

bool TXYLEffectManager::ApplyEffectSettings(TEffectProp* From, TEffectProp* To) {
  if (!From || !To || ReadOnly) return false;
  // The store's definition says which parameters the effect has, so without it there is nothing to
  // go by and the result is false.
  TEffectProp* stored = GetEffect(IndexOf(From->GetName()));
  if (!stored) return false;
  if (!SameName(From->GetEffectType(), u"custom")) {
    // For effects that are not custom everything is taken over, and To then gets back its own
    // group and caption, saved here before Assign.
    const UString group = To->GetParamValue(u"group"), caption = To->GetParamValue(u"caption");
    To->Assign(From, false);
    To->SetParamValue(u"group", group);
    To->SetParamValue(u"caption", caption);
    return true;
  }
  // For a custom effect only the settings a user can choose are carried over: the time, the values
  // of its variant keys and its described properties. The rest of To stays as it is.
  To->SetParamValue(u"time", From->GetParamValue(u"time"));
  const core::TCommaList keys = stored->GetVariantKeys();
  for (int32_t n = 0; n < keys.Count(); ++n) {
    const UString key = keys.GetStr(n);
    if (!key.empty()) To->SetParamValue(key, From->GetParamValue(key));
  }
  const int64_t props = ini::GetInteger(stored->GetNode()->FindValue(u"userprops"), 0);
  // Each prop item is a descriptor split at ';', and its id field names the parameter to copy.
  // Descriptors without an id are skipped.
  for (const auto& entry : NumberedItems(stored->GetNode(), u"prop", props)) {
    core::TCommaList parts;
    entry.second->SplitValue(parts, ';');
    const UString id = GetDescriptorField(parts, u"id");
    if (!id.empty()) To->SetParamValue(id, From->GetParamValue(id));
  }
  return true;
}

// --- Variant sections and files ------------------------------------------------------------

void TXYLEffectManager::SetEffectCoverMode(ini::TIniList* List) {
  if (!List) return;
  List->GetOrAddValue(u"CoverMode")->SetValue(u"1");
  ini::TIniObject* root = FindNextObjectOfType(List, u"Root", nullptr);
  if (!root) root = ini::TIniObject::Create(List, u"Container", u"Root");
  // Buffer 2 is added first, so its image comes before that of buffer 1 in the container.
  AddEffectBufferImage(root, 2);
  AddEffectBufferImage(root, 1);
  List->GetOrAddValue(u"ScaleMode")->SetValue(u"1");
}

void TXYLEffectManager::AddEffectBufferImage(ini::TIniList* Root, int32_t Mode) {
  if (!Root) return;
  // The name is the localised text, or "EffectBuffer" where there is none, followed by the mode,
  // for example "EffectBuffer2".
  const UString name = ini::GetLngString(u"Objects", u"M_Obj_EffectBufferName", u"EffectBuffer") + DecimalText(Mode);
  ini::TIniObject* image = ini::TIniObject::Create(Root, name, u"Image");
  image->GetOrAddValue(u"ReplaceWithEffectBuffer")->SetInteger(Mode);
  image->GetOrAddValue(u"Antialiased")->SetValue(u"0");
  image->GetOrAddValue(u"FitMode")->SetValue(u"PlaceInto");
  image->GetOrAddValue(u"GUID")->SetValue(NewGuidText());
  ini::TIniObject::Create(image, u"KeyPoint1", u"KeyPoint");
  // The second key point is tied to the slide's end. Just the image of buffer 1 also gets a
  // position there; that of buffer 2 has the origin alone.
  ini::TIniObject* last = ini::TIniObject::Create(image, u"KeyPoint2", u"KeyPoint");
  last->GetOrAddValue(u"Origin")->SetValue(u"SlideEnd");
  if (Mode == 1) last->GetOrAddValue(u"Position")->SetValue(u"0,200");
}

UString TXYLEffectManager::GetEffectStoreFileName() {
  return scene::ExpandLibraryMacros(u"%effects%/effectstore.ini");
}

UString TXYLEffectManager::GetEffectUserFileName() { return scene::ExpandLibraryMacros(u"%effects%/effectuser.ini"); }

UString TXYLEffectManager::GetEffectPath(const UString& Name) {
  if (BasePath.empty()) return GetFolder(Name);
  const char16_t last = BasePath.back();
  // A separator is added only if BasePath does not already end in one, and both kinds of slash
  // count: "store" and "store/" lead to the same path.
  return BasePath + (last == u'/' || last == u'\\' ? u"" : u"/") + GetFolder(Name);
}

}  // namespace effects
