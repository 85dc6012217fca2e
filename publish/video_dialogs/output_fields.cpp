/*
 * Holds what the output dialogs share: list and number fields that tolerate bad input, the lock
 * that keeps a frame's aspect ratio, settings access, and the hooks through which a dialog asks,
 * reports and launches. TFrameSizeChoice ties the size edits to TSizeLock: an edit of one side
 * computes the other, and the lock's Reentry flag stops the answer from echoing back. Hooks that
 * are not installed fall back to a built-in action, except the replace question, which then counts
 * as refused. Settings without a document read as defaults and ignore writes.
 */
#include "publish/video_dialogs/output_fields.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/string_utils.h"
#include "ini/localisation.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/process_launch.h"
#include "os/special_folders.h"
#include "os/file_api.h"
#include "publish/video_dialogs/encoder_presets.h"

namespace publish {
namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The
// comparisons are negated so that a NaN takes the first return, and the cast never sees a value
// outside int32_t.
int32_t FieldRoundHalfEven(double X) {
  const double r = std::nearbyint(X);
  if (!(r > -1e9)) return -1000000000;
  if (!(r < 1e9)) return 1000000000;
  return int32_t(r);
}

}  // namespace

// The caption is the field's real state and the index is searched for on each call. Equal items
// answer the first; a caption outside the list gives -1.
int32_t TListField::Index() const {
  const auto at = std::find(Items.begin(), Items.end(), Caption);
  return at == Items.end() ? -1 : int32_t(at - Items.begin());
}

void TListField::Select(int32_t I) {
  // An index outside the list leaves the caption as it was, which also covers an empty list.
  if (I >= 0 && I < Count()) Caption = Items[size_t(I)];
}

// With 5 items, 7 and fallback 2 give 2, and 7 with fallback 9 gives 0. An empty list gives 0 too,
// which Select ignores.
int32_t ValidListIndex(int32_t I, int32_t Fallback, int32_t Count) {
  if (I >= 0 && I < Count) return I;
  if (Fallback >= 0 && Fallback < Count) return Fallback;
  return 0;
}

UString ClampedNumberText(const UString& Text, int32_t Lo, int32_t Hi) {
  int64_t value = 0;
  // Text that is not a number, such as an empty edit, is kept for the user to see; NumberOf puts a
  // default in its place when the value is used.
  if (!core::TryStrToInt64(Text, value)) return Text;
  // Parsed in 64 bits so that "5000000000" is held to Hi and not taken for text.
  return core::IntToUString(std::clamp<int64_t>(value, Lo, Hi));
}

int32_t NumberOf(const UString& Text, int32_t Default, int32_t Lo, int32_t Hi) {
  int64_t value = 0;
  // The default passes through the limits as well, so the result lies in Lo..Hi whatever the text.
  if (!core::TryStrToInt64(Text, value)) value = Default;
  return int32_t(std::clamp<int64_t>(value, Lo, Hi));
}

// Sets both sides as one change. Notify runs the other side's edit handler while Reentry is set,
// so that handler stores its text but computes nothing. A caller may pass an edit's own Text,
// which is then assigned to itself unchanged.
void TSizeLock::Write(TEditField& Width, TEditField& Height, const UString& WidthText,
                      const UString& HeightText, const std::function<void()>& Notify) {
  const bool was = Reentry;
  Reentry = true;
  Width.Text = WidthText;
  Height.Text = HeightText;
  if (Notify) Notify();
  // Restored, not cleared, so a nested Write does not lift the guard of the outer one.
  Reentry = was;
}

void TSizeLock::WidthEdited(TEditField& Width, TEditField& Height, bool Locked,
                            const std::function<void()>& Notify) {
  // The negated test refuses a NaN ratio as well as zero.
  if (!Locked || Reentry || !(Aspect > 0)) return;
  // Text that is not a number counts as 1920 for the height only; the width edit keeps what was
  // typed. At 1920 : 1080 a width of 1280 gives the height 720.
  const int32_t w = core::StrToIntDef(Width.Text, 1920);
  Write(Width, Height, Width.Text, core::IntToUString(FieldRoundHalfEven(double(w) / Aspect)), Notify);
}

void TSizeLock::HeightEdited(TEditField& Width, TEditField& Height, bool Locked,
                             const std::function<void()>& Notify) {
  if (!Locked || Reentry || !(Aspect > 0)) return;
  // The mirror case: at 1920 : 1080 a height of 720 gives the width 1280.
  const int32_t h = core::StrToIntDef(Height.Text, 1080);
  Write(Width, Height, core::IntToUString(FieldRoundHalfEven(double(h) * Aspect)), Height.Text, Notify);
}

void TSizeLock::SetFrom(const UString& WidthText, const UString& HeightText) {
  int32_t w = 0, h = 0;
  ParseFrameSize(WidthText, HeightText, w, h);
  // Unreadable texts have become 1920 and 1080 by now; a side of zero or less keeps the previous
  // ratio, which also avoids a division by zero.
  if (h > 0 && w > 0) Aspect = double(w) / double(h);
}

UString HookHardwarePrefix(const TOutputDialogHooks& Hooks) {
  return Hooks.HardwarePrefix ? Hooks.HardwarePrefix() : GetHwEncoderPrefix();
}

bool HookConfirmReplace(const TOutputDialogHooks& Hooks, const UString& FileName) {
  // With nobody to ask, the file must not be overwritten.
  if (!Hooks.ConfirmReplace) return false;
  // Appended piece by piece: GCC 12 warns falsely about a literal + string chain here.
  UString text(u"\"");
  text += os::ExtractLastPathElement(FileName);
  text += u"\"\r";
  text += VideoOutputText(u"ConfirmReplace", u"The file exists already. Replace it?");
  return Hooks.ConfirmReplace(text);
}

void HookShowError(const TOutputDialogHooks& Hooks, const UString& Text) {
  if (Hooks.ShowError)
    Hooks.ShowError(Text);
  else
    core::GetLog()->Add(Text);
}

bool HookLaunchEncoder(const TOutputDialogHooks& Hooks, const UString& Params) {
  // An argument vector: no shell and no quoting, whatever the paths hold.
  const std::vector<UString> argv{Hooks.ProgramFile.empty() ? os::ExeName() : Hooks.ProgramFile, u"-encoder",
                                  Params};
  if (Hooks.Launch) return Hooks.Launch(argv);
  return os::RunProcess(argv, false);
}

// Stops at the first problem and reports only that one; the caller must not build the parameter
// string after false.
bool CheckJobPaths(const TOutputDialogHooks& Hooks, const UString& ProjectFile, const UString& OutputFile) {
  if (OutputFile.empty()) {
    HookShowError(Hooks, VideoOutputText(u"NoOutputFile", u"Choose the file the video is written to."));
    return false;
  }
  for (const UString* path : {&ProjectFile, &OutputFile}) {
    if (IsParamSafePath(*path)) continue;
    UString text(u"\"");
    text += *path;
    text += u"\"\r";
    text += VideoOutputText(u"BadCharInPath",
                            u"A video cannot be made of or into a file whose name holds \"|\" or \"?\". "
                            u"Rename it or choose another name.");
    HookShowError(Hooks, text);
    return false;
  }
  return true;
}

// A null Document is allowed here and in the other accessors, so a dialog can run without saved
// settings.
int32_t TSettingsSection::Integer(const UString& Key, int32_t Default) const {
  return Document ? Document->ReadInteger(Section, Key, Default) : Default;
}

UString TSettingsSection::Text(const UString& Key, const UString& Default) const {
  return Document ? Document->ReadString(Section, Key, Default) : Default;
}

bool TSettingsSection::Bool(const UString& Key, bool Default) const {
  return Document ? Document->ReadBool(Section, Key, Default) : Default;
}

void TSettingsSection::WriteInteger(const UString& Key, int32_t Value) const {
  if (Document) Document->WriteInteger(Section, Key, Value);
}

void TSettingsSection::WriteText(const UString& Key, const UString& Value) const {
  if (Document) Document->WriteString(Section, Key, Value);
}

void TSettingsSection::WriteBool(const UString& Key, bool Value) const {
  if (Document) Document->WriteString(Section, Key, Value ? u"1" : u"0");
}

UString PanScanCaption(bool On) {
  return On ? VideoOutputText(u"PanScanYes", u"Fill the frame") : VideoOutputText(u"PanScanNo", u"Show whole");
}

void TFrameSizeChoice::EditWidth(const UString& Text) {
  Width.Text = Text;
  // Once the height is computed, EditHeight runs under the guard. Without it the rounding would
  // change the typed side: at 1920 : 1080, 1366 gives 768, and 768 would give 1365 back.
  Lock_.WidthEdited(Width, Height, SizeLock.Checked, [this] { EditHeight(Height.Text); });
}

void TFrameSizeChoice::EditHeight(const UString& Text) {
  Height.Text = Text;
  Lock_.HeightEdited(Width, Height, SizeLock.Checked, [this] { EditWidth(Width.Text); });
}

void TFrameSizeChoice::SizeLockClicked() {
  SizeLock.Checked = !SizeLock.Checked;
  // Locking keeps the ratio the edits show at this moment. Unlocking takes it too, without effect,
  // since the edit handlers test the lock first.
  Lock_.SetFrom(Width.Text, Height.Text);
}

void TFrameSizeChoice::PanScanChosen(int32_t Item) {
  // Item 0 fills the frame and item 1 shows the whole picture; another value, such as a dismissed
  // menu's, changes nothing.
  if (Item != 0 && Item != 1) return;
  PanScan = Item == 0;
  PanScanText = PanScanCaption(PanScan);
}

void TFrameSizeChoice::ChosenSizeTexts(bool Custom, const UString& PresetCaption, UString& WidthText,
                                       UString& HeightText) const {
  WidthText = Width.Text;
  HeightText = Height.Text;
  // For a preset both texts are replaced by the caption's: "Full HD (1920x1080)" gives "1920" and
  // "1080", whatever the edits hold.
  if (!Custom) SplitPresetSize(PresetCaption, WidthText, HeightText);
}

void TFrameSizeChoice::TakePresetSize(const UString& PresetCaption) {
  UString w, h;
  SplitPresetSize(PresetCaption, w, h);
  // Written without Notify: both sides come from the preset, so neither may be recomputed from the
  // other.
  Lock_.Write(Width, Height, w, h);
  if (SizeLock.Checked) Lock_.SetFrom(w, h);
}

// Presets must not be null, since it supplies the defaults even when Settings has no document. The
// lock's ratio is not set here; the caller does that once it knows whether a preset or the edits
// give the size.
void TFrameSizeChoice::LoadFrameSize(const TSettingsSection& Settings, const ini::TIniFile* Presets,
                                     const UString& Defaults, const UString& DefaultWidth,
                                     const UString& DefaultHeight, int32_t WidthLo, int32_t HeightLo, int32_t Hi) {
  PanScan = Settings.Bool(u"PanScan", Presets->ReadBool(Defaults, u"PanScan", true));
  PanScanText = PanScanCaption(PanScan);
  SizeLock.Checked = Settings.Bool(u"SizeLock", Presets->ReadBool(Defaults, u"SizeLock", true));
  // Goes through the lock so that both saved sides arrive as they are, even when they do not fit
  // the ratio.
  Lock_.Write(Width, Height, ClampedNumberText(Settings.Text(u"Width", DefaultWidth), WidthLo, Hi),
              ClampedNumberText(Settings.Text(u"Height", DefaultHeight), HeightLo, Hi));
}

UString VideoOutputText(const UString& Key, const UString& Default) {
  return ini::GetLngStringNoAmp(u"VideoOutput", Key, Default);
}

void DeleteTemporaryProject(const UString& ProjectFile) {
  if (ProjectFile.empty()) return;
  // Only a project lying directly in the temporary folder is a throwaway copy; one anywhere else,
  // a subfolder included, is left alone.
  if (!os::SameFileName(os::ExtractParentPath(ProjectFile, true), os::GetTempFolder(true))) return;
  // Only a plain file: a link there is not followed into another folder.
  struct stat info {};
  if (::lstat(os::ToNativePath(ProjectFile).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  os::DeleteFileForced(ProjectFile);
}

}  // namespace publish
