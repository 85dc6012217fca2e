#include "project/convert/conversion_steps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/hook_registry.h"
#include "core/log.h"
#include "ini/ini_text.h"
#include "os/path_strings.h"
#include "platform/window/monitors.h"
#include "project/convert/convert_numbers.h"
#include "project/convert/convert_sections.h"
#include "project/convert/keyframe_speeds.h"
#include "project/convert/object_geometry.h"
#include "project/convert/object_key_rules.h"
#include "project/convert/older_version_steps.h"
#include "project/convert/transition_effects.h"
#include "project/convert/transition_list.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

using ini::TIniList;
using ini::TIniObject;
using ini::TIniSection;

std::atomic<TScreenSizeQuery> ScreenSizeQuery{nullptr};
std::atomic<TOldMusicConverter> OldMusicConverter{nullptr};
XYL_DECLARE_HOOK(g_ScreenSizeQueryHook, "project::SetScreenSizeQuery");
XYL_DECLARE_HOOK(g_OldMusicConverterHook, "project::SetOldMusicConverter");
std::atomic<bool> MissingMusicLogged{false};

void ConvertOldMusic(ini::TIniFile* Document, const core::UString& ProjectFolder) {
  if (const TOldMusicConverter convert = OldMusicConverter.load()) return convert(Document, ProjectFolder, nullptr);
  if (!MissingMusicLogged.exchange(true))
    core::GetLog()->Add(u"Project conversion: no music converter is installed; old music options stay as they are");
}

int32_t Saturated(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// The first block of type Type directly inside List; nil when none.
TIniObject* FirstChildOfType(const TIniList* List, std::u16string_view Type) {
  if (!List) return nullptr;
  for (TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o))
    if (IsObjectType(o, Type)) return o;
  return nullptr;
}

void DeleteBlock(TIniList* Block) {
  if (TIniList* parent = Block ? Block->Parent() : nullptr) parent->Delete(Block->Index());
}

// Calls Visit(root) for the root object of every section that has one, in
// document order.
template <typename TVisit>
void ForEachRootObject(ini::TIniFile* Document, TVisit&& Visit) {
  for (int32_t i = 0; i < Document->SectionCount(); ++i)
    if (TIniObject* root = FirstChildOfType(Document->GetSection(i), u"Root")) Visit(root);
}

template <typename TVisit>
void ForEachSlide(ini::TIniFile* Document, TVisit&& Visit) {
  ForEachSlideSection(Document, [&](int32_t, TIniSection* Slide) { Visit(Slide); });
}

TShowSize DefaultScreenSize() {
  platform::TMonitorInfo info;
  if (platform::GetMonitorInfo(0, info)) {
    const int64_t w = int64_t(info.Bounds.Right) - info.Bounds.Left;
    const int64_t h = int64_t(info.Bounds.Bottom) - info.Bounds.Top;
    if (w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX) return {int32_t(w), int32_t(h)};
  }
  return {1920, 1080};
}

// The preamble's show size: the screen's for a full-screen project, else the
// project's own.
TShowSize ReadShowSize(const TIniList* Main) {
  if (ReadBoolKey(Main, u"opt_scr_full", false))
    return FitRatioIntoSize(PrimaryScreenSize(), ReadSingleKey(Main, u"opt_scr_ratio", 1.333333f));
  return {ReadIntKey(Main, u"opt_scr_width", 0), ReadIntKey(Main, u"opt_scr_height", 0)};
}

void AddCommentItem(TIniObject* Track, TIniObject* Comment, TIniList* Slide, int32_t N, int32_t Duration) {
  TIniObject* item = TIniObject::Create(Track, u"Item" + core::IntToUString(N), u"TMusicItem");
  const core::UString guid = NewGUIDText();
  item->WriteValueString(u"GUID", guid);
  Slide->WriteValueString(u"LinkedAudio", Slide->ReadValueString(u"LinkedAudio", u"") + guid);
  SetKeyText(item, u"FileName", KeyText(Comment, u"FileName"));
  WriteIntKey(item, u"StartTime", ReadIntKey(Comment, u"StartTime", 0));
  WriteIntKey(item, u"Duration", Duration);
  WriteIntKey(item, u"Pause", ReadIntKey(Comment, u"Pause", 0));
  WriteIntKey(item, u"FadeIn", ReadIntKey(Comment, u"FadeIn", 0));
  WriteIntKey(item, u"FadeOut", ReadIntKey(Comment, u"FadeOut", 0));
  WriteIntKey(item, u"Volume", ReadIntKey(Comment, u"Volume", 100));
  SetKeyText(item, u"VolumeParams", KeyText(Comment, u"VolumeParams"));
}

// Step 23: the dialog sections "dialog_1_", "dialog_2_", ... up to the first
// missing one, then "dialog_help".
void ConvertDialogObjects(ini::TIniFile* Document, TXylConverter1* Converter) {
  auto convert = [&](TIniSection* Dialog) {
    DeleteBlock(FirstChildOfType(Dialog, u"Music"));
    ReorderCropRects(Converter, Dialog);
    ConvertTextComments(Converter, Dialog);
    WrapObjectsInRoot(Dialog);
  };
  for (int32_t n = 1; n < INT32_MAX; ++n) {
    TIniSection* dialog = Document->FindSection(u"dialog_" + core::IntToUString(n) + u"_");
    if (!dialog) break;
    convert(dialog);
  }
  if (TIniSection* help = Document->FindSection(u"dialog_help")) convert(help);
}

// Step 23's slide part.
void WrapSlideObjects(TIniSection* Slide) {
  WrapObjectsInRoot(Slide);
  const core::UString picture = Slide->ReadValueString(u"Picture", u"");
  if (!picture.empty() && Slide->ReadValueString(u"SlideID", u"").empty())
    Slide->WriteValueString(u"SlideID", os::ChangeFileExt(os::ExtractLastPathElement(picture), u""));
  RemoveKey(Slide, u"Picture");
}

}  // namespace

TShowSize FitRatioIntoSize(TShowSize Screen, float Ratio) {
  if (Screen.Width <= 0 || Screen.Height <= 0 || !std::isfinite(Ratio) || Ratio <= 0) return Screen;
  const float w = float(Screen.Width), h = float(Screen.Height);
  if (Ratio < w / h) return {RoundHalfEvenInt(h * Ratio, Screen.Width), Screen.Height};
  return {Screen.Width, RoundHalfEvenInt(w / Ratio, Screen.Height)};
}

void SetScreenSizeQuery(TScreenSizeQuery Query) {
  ScreenSizeQuery.store(Query);
  if (Query) g_ScreenSizeQueryHook.MarkInstalled();
}

TShowSize PrimaryScreenSize() {
  const TScreenSizeQuery query = ScreenSizeQuery.load();
  return query ? query() : DefaultScreenSize();
}

void SetOldMusicConverter(TOldMusicConverter Converter) {
  OldMusicConverter.store(Converter);
  if (Converter) g_OldMusicConverterHook.MarkInstalled();
}

TOldMusicConverter GetOldMusicConverter() { return OldMusicConverter.load(); }

void GatherMusicItems(TIniObject* Music) {
  if (!Music) return;
  std::vector<TIniObject*> items;
  TIniObject* track = nullptr;
  for (TIniObject* o = Music->GetFirstObject(); o; o = Music->GetNextObject(o)) {
    if (IsObjectType(o, u"tmusicitem")) items.push_back(o);
    if (IsObjectType(o, u"tmusictrack")) track = o;
  }
  if (!track) return;
  for (TIniObject* item : items) track->Add(item);
}

void ConvertSoundComments(ini::TIniFile* Document) {
  TIniSection* main = Document->FindSection(u"main");
  if (!main) return;
  const bool fully = KeyText(main, u"opt_fullyplaysound") == "1";
  RemoveKey(main, u"opt_fullyplaysound");
  TIniObject* track = nullptr;
  int32_t n = 1;
  ForEachSlideSection(Document, [&](int32_t i, TIniSection* Slide) {
    TIniObject* music = FirstChildOfType(Slide, u"Music");
    if (TIniObject* comment = FirstChildOfType(music, u"TSoundComment")) {
      const int64_t duration =
          fully ? ReadIntKey(comment, u"Duration", 0)
                : int64_t(ReadIntKey(main, u"opt_synchpos" + core::IntToUString(i), 0)) -
                      ReadIntKey(main, u"opt_synchpos" + core::IntToUString(i - 1), 0);
      if (!track) {
        // A show without music keeps its slides' comments: the item needs a
        // track to live in, or the slide's "LinkedAudio" would name nothing.
        TIniObject* showMusic = FirstChildOfType(main, u"Music");
        if (!showMusic) showMusic = TIniObject::Create(main, u"Music", u"Music");
        track = TIniObject::Create(showMusic, u"Comments", u"TMusicTrack");
        SetKeyText(track, u"FileName", "");
      }
      AddCommentItem(track, comment, Slide, n, Saturated(duration));
      ++n;
    }
    DeleteBlock(music);
  });
}

void ConvertSlideBackground(TIniList* Slide) {
  if (ReadIntKey(Slide, u"CustomEffBg", 0) > 0) WriteIntKey(Slide, u"bstyle", 4);
  if (!ReadBoolKey(Slide, u"Pers_Fon", false)) WriteIntKey(Slide, u"bstyle", 0);
  const int32_t style = ReadIntKey(Slide, u"bstyle", 0);
  if (style == 1) WriteIntKey(Slide, u"bcolor", ReadIntKey(Slide, u"bname", 0));
  if (style == 2) SetKeyText(Slide, u"bfn", KeyText(Slide, u"bname"));
}

void ConvertMainBackground(TIniList* Main) {
  const int32_t style = ReadIntKey(Main, u"opt_bstyle", 0);
  if (style == 1) WriteIntKey(Main, u"opt_bcolor", ReadIntKey(Main, u"opt_bname", 0));
  if (style == 2) SetKeyText(Main, u"opt_bfn", KeyText(Main, u"opt_bname"));
}

void ConvertDefaultComment(TIniList* Main) {
  const int32_t count = ReadIntKey(Main, u"opt_defcomment_count", 0);
  core::UString text;
  // Only lines the section holds cost work; the missing (empty) lines a count
  // announces draw on one budget of the section's size.
  int64_t missing = Main->Count();
  int32_t written = 0;
  auto lineBreaksTo = [&](int32_t Line) {
    for (int32_t k = written + 1; k <= Line; ++k) {
      if (k < Line && --missing < 0) return false;
      if (k > 1) text += u"\r\n";
    }
    written = Line;
    return true;
  };
  std::vector<int32_t> read;
  for (int32_t i : ExistingIndexedKeys(Main, "opt_defcomment", int64_t(count) + 1)) {
    if (i < 1) continue;
    if (!lineBreaksTo(i)) break;
    text += Main->ReadValueString(u"opt_defcomment" + core::IntToUString(i), u"");
    read.push_back(i);
  }
  if (written < count && missing >= 0 && int64_t(count) - written <= missing) lineBreaksTo(count);
  // The lines read go in one pass over the section.
  RemoveIndexedKeys(Main, "opt_defcomment", read);
  RemoveKey(Main, u"opt_defcomment_count");
  Main->GetOrAddValue(u"Comment_DefText")->SetValueBytes(ini::EscapeIniText(text));
}

void ConvertDefaultDuration(TIniList* Main) {
  const int64_t ms = int64_t(ReadIntKey(Main, u"opt_timerint", 5)) * 1000 + ReadIntKey(Main, u"opt_TimerMs", 0);
  RemoveKey(Main, u"opt_timerint");
  RemoveKey(Main, u"opt_TimerMs");
  SetKeyText(Main, u"DefDuration", std::to_string(ms));
}

void MoveTimesKeys(ini::TIniFile* Document) {
  TIniSection* times = Document->GetOrAddSection(u"times");
  TIniSection* main = Document->GetOrAddSection(u"main");
  static const char16_t* const kObsolete[] = {
      u"opt_synch_count", u"opt_synch_pointscount", u"opt_nav_hideonstartup", u"opt_autosynch", u"opt_random",
      u"stw_show", u"stw_caption", u"opt_startupwidth", u"opt_startupheight", u"opt_usemusic",
      u"opt_hc2_hideonstartup", u"opt_scr_noexclusive", u"opt_slidescount"};
  SetKeyText(times, u"opt_slidescount", KeyText(main, u"opt_slidescount"));
  int32_t moved = 0;
  for (int32_t i = 1; i < INT32_MAX; ++i, ++moved) {
    const core::UString name = u"opt_synchpos" + core::IntToUString(i);
    if (!main->FindValue(name)) break;
    SetKeyText(times, name, KeyText(main, name));
  }
  for (const char16_t* obsolete : kObsolete) RemoveKey(main, obsolete);
  // The run in one pass over "main".
  std::vector<int32_t> run(static_cast<size_t>(moved));
  for (int32_t i = 0; i < int32_t(moved); ++i) run[size_t(i)] = i + 1;
  RemoveIndexedKeys(main, "opt_synchpos", run);
}

void MoveVideoTracks(ini::TIniFile* Document) {
  TIniSection* main = Document->FindSection(u"main");
  TIniObject* boss = FirstChildOfType(main, u"VideoBoss");
  if (!boss) return;
  TIniSection* tracks = Document->GetOrAddSection(u"Tracks");
  tracks->Clear();
  tracks->AddClonesOf(boss);
  DeleteBlock(boss);
}

core::TMD5Digest SectionDigest(const TIniList* Section) {
  auto copy = core::New<ini::TIniFile>();
  copy->AddClonesOf(Section);
  const core::TByteString bytes = copy->SaveToBytes(true);
  core::TMD5Digest digest{};
  core::MD5OfBuffer(digest, bytes.Data(), bytes.Length() - 1, 0, bytes.Length());
  return digest;
}

void ConvertDialogs(ini::TIniFile* Document) {
  if (TIniSection* startup = Document->FindSection(u"dialog_startup")) DeleteBlock(startup);
  TIniSection* help = Document->FindSection(u"dialog_help");
  if (!help) return;
  // The digests of the default help dialogs of old versions are not known:
  // no digest matches, and the dialog is kept as a numbered one.
  for (int32_t n = 1; n < INT32_MAX; ++n) {
    const core::UString name = u"dialog_" + core::IntToUString(n) + u"_";
    if (Document->FindSection(name)) continue;
    help->SetName(name);
    help->WriteValueString(u"SlideID", u"help");
    WriteIntKey(help, u"help", 1);
    return;
  }
}

void ConvertProject(TXylConverter1* Converter) {
  ini::TIniFile* doc = Converter->Document.Get();
  TIniSection* main = doc->GetOrAddSection(u"main");
  const int32_t revision = ReadIntKey(main, u"MinorVersion", 0);
  const bool fullScreen = ReadBoolKey(main, u"opt_scr_full", false);
  const TShowSize show = ReadShowSize(main);
  const TObjectSize showSize{show.Width, show.Height};
  auto below = [&](int32_t Step) { return revision < Step; };

  if (below(10)) Upgrade448To500(doc, Converter->FileName, show);
  main->WriteValueString(u"PathToButtons", Converter->ButtonsPath);
  if (below(11)) {
    Converter->FixedSizeFound = false;
    ForEachSlide(doc, [&](TIniSection* s) {
      if (HasFixedPlacement(s)) ConvertGeometry(Converter, s, showSize);
    });
    if (Converter->FixedSizeFound && fullScreen) WriteIntKey(main, u"opt_scr_fullfixedsize", 1);
  }
  if (below(12)) ForEachSlide(doc, [&](TIniSection* s) { ConvertShadowSizes(Converter, s); });
  if (below(13)) {
    WriteIntKey(main, u"opt_scr_width", show.Width);
    WriteIntKey(main, u"opt_scr_height", show.Height);
    RemoveKey(main, u"opt_scr_ratio");
  }
  if (below(14)) ForEachSlide(doc, [&](TIniSection* s) {
      if (HasButton(s)) ConvertButtonScale(Converter, s, showSize);
    });
  if (below(15)) ForEachSlide(doc, [&](TIniSection* s) { ConvertCropAndBorder(Converter, s); });
  if (below(16)) {
    // Relative sound names are found where the project file is now.
    ConvertOldMusic(doc, os::ExtractParentPath(Converter->FileName, true));
    ForEachSlide(doc, [&](TIniSection* s) { ConvertAnimatedPictures(Converter, s); });
  }
  if (below(17)) {
    if (ReadBoolKey(main, u"comment_blur", false)) SetKeyText(main, u"Comment_LodBias", "0.5");
    RemoveKey(main, u"comment_blur");
    ForEachSlide(doc, [&](TIniSection* s) { ConvertMipLevels(Converter, s); });
  }
  if (below(18)) RemoveKey(main, u"opt_scr_acceleration");
  if (below(19)) GatherMusicItems(FirstChildOfType(main, u"Music"));
  if (below(20)) ConvertSoundComments(doc);
  if (below(21)) ForEachSlide(doc, [&](TIniSection* s) {
      std::vector<core::UString> used;
      NumberPictures(Converter, s, used);
    });
  if (below(22)) {
    ForEachSlide(doc, [&](TIniSection* s) {
      ConvertSlideTransition(s, main);
      ConvertSlideBackground(s);
      ReorderCropRects(Converter, s);
      ConvertTextComments(Converter, s);
    });
    ConvertShowTransitions(main);
    ConvertMainBackground(main);
    ConvertDefaultComment(main);
    ConvertDefaultDuration(main);
    RemoveKey(main, u"opt_scr_unsharpthreshold");
  }
  if (below(23)) {
    ForEachSlide(doc, WrapSlideObjects);
    ConvertDialogObjects(doc, Converter);
  }
  if (below(24)) ConvertCustomTransitions(Converter, doc);
  if (below(25)) ConvertTransitionList(Converter, doc);
  if (below(26)) MoveTimesKeys(doc);
  if (below(27)) ForEachSlide(doc, [&](TIniSection* s) { SwitchAnimations(Converter, s); });
  if (below(28)) ConvertSpeeds(Converter, doc);
  if (below(29)) ForEachRootObject(doc, [&](TIniObject* root) {
      ConvertViewports(Converter, root);
      SwitchChromaKeys(Converter, root);
      ConvertAspects(Converter, root);
    });
  if (below(30)) MoveVideoTracks(doc);
  if (below(31)) ForEachRootObject(doc, [&](TIniObject* root) { MarkRestoreAlpha(Converter, root, false); });
  if (below(32)) ConvertDialogs(doc);
  if (below(33)) ForEachRootObject(doc, [&](TIniObject* root) { ConvertBoxesAndTexts(Converter, root); });
  WriteIntKey(main, u"MinorVersion", kCurrentMinorVersion);
}

}  // namespace project
