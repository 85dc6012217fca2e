#include "project/program_dialogs.h"

#include <algorithm>
#include <unordered_map>

#include "core/case_folding.h"
#include "ini/localisation.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "project/project_file_list.h"

namespace project {

namespace {

class TSilentPanel : public TProgressPanel {
 public:
  void SetProgress(const UString&, int32_t) override {}
};

// What the program does without a dialog layer: shows nothing, takes the
// cancelling answer of each dialog.
class TSilentDialogs : public TProgramDialogs {
 public:
  int32_t MessageDlg(core::TRefObject*, const UString&, const UString&, const std::vector<UString>&, int32_t,
                     int32_t, int32_t CancelIndex) override {
    return CancelIndex;
  }
  bool InputQuery(core::TRefObject*, UString&, const UString&, const UString&, const UString&,
                  const UString&) override {
    return false;
  }
  void ShowMissingFiles(core::TRefObject*, core::TStringList*, bool) override {}
  core::TRef<TProgressPanel> CreateProgressPanel(core::TRefObject*) override {
    return core::New<TSilentPanel>();
  }
  bool PromptForSaveFile(core::TRefObject*, TSaveFileRequest&) override { return false; }
};

// A plain pointer holding one reference, released by the owner's call, not
// by a static destructor.
TProgramDialogs* g_Dialogs = nullptr;

const char16_t* const kMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                     u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

UString Number(int32_t N) {
  const std::string s = std::to_string(N);
  return UString(s.begin(), s.end());
}

UString TwoDigits(int32_t N) {
  UString text;
  if (N < 10) text = u"0";
  text.append(Number(N));
  return text;
}

// The length of Name's part before its first dot when that part is a device
// name of the other systems ("nul.txt" is the device too); 0 otherwise.
size_t DeviceStemLength(const UString& Name) {
  const size_t length = std::min(Name.find(u'.'), Name.size());
  UString stem = core::UnicodeLowerCase(Name.substr(0, length));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  for (const char16_t* device : {u"con", u"prn", u"aux", u"nul"})
    if (stem == device) return length;
  const bool numbered = stem.size() == 4 &&
                        (stem.compare(0, 3, u"com") == 0 || stem.compare(0, 3, u"lpt") == 0) &&
                        stem[3] >= u'1' && stem[3] <= u'9';
  return numbered ? length : 0;
}

}  // namespace

core::TRef<TProgramDialogs> SetProgramDialogs(TProgramDialogs* Dialogs) {
  core::AddRef(Dialogs);
  auto previous = core::TRef<TProgramDialogs>::Adopt(g_Dialogs);
  g_Dialogs = Dialogs;
  return previous;
}

TProgramDialogs& CurrentDialogs() {
  if (g_Dialogs) return *g_Dialogs;
  static TSilentDialogs* silent = core::Create<TSilentDialogs>();
  return *silent;
}

UString LocalText(const UString& Section, const UString& Key) { return ini::Translate(Section, Key); }

UString DateText(const core::TSystemTime& Time, bool Long) {
  // Built by appending: GCC 12 warns wrongly on chained sums of temporaries.
  UString text = Time.Month >= 1 && Time.Month <= 12 ? kMonths[Time.Month - 1] : u"";
  if (Long) text.append(u" ");
  text.append(Number(Time.Day)).append(Long ? u", " : u"-").append(Number(Time.Year));
  return text;
}

UString TimeText(const core::TSystemTime& Time) {
  UString text = Number(Time.Hour);
  text.append(u"-").append(TwoDigits(Time.Minute)).append(u"-").append(TwoDigits(Time.Second));
  return text;
}

bool IsAsciiName(const UString& Text) {
  return std::all_of(Text.begin(), Text.end(), [](char16_t C) { return C <= 127; });
}

UString SafeFileName(const UString& Name) {
  UString name = Name;
  os::ReplaceInvalidFileNameChars(name, ' ');
  // A file name holds at most 255 bytes; callers add an extension or a
  // date, so the name keeps its first kMaxSafeNameBytes bytes of UTF-8,
  // whole characters only.
  size_t bytes = 0, keep = 0;
  while (keep < name.size()) {
    const char16_t c = name[keep];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && keep + 1 < name.size();
    const size_t size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (bytes + size > kMaxSafeNameBytes) break;
    bytes += size;
    keep += pair ? 2 : 1;
  }
  name.resize(keep);
  const size_t first = name.find_first_not_of(u' ');
  if (first == UString::npos) return {};
  name = name.substr(first, name.find_last_not_of(u' ') - first + 1);
  if (name == u"." || name == u"..") return {};
  if (const size_t stem = DeviceStemLength(name)) name.insert(stem, u"_");
  return name;
}

bool CheckSameFileNames(core::TRefObject* Owner, core::TStringList* Files) {
  if (!Files) return false;
  std::unordered_map<UString, UString> seen;  // the compared key: the first file of it
  UString clashes;
  for (int32_t i = 0; i < Files->GetCount(); ++i) {
    const UString ref = Files->GetString(i);
    const UString file = ref.substr(0, ref.find(u'|'));
    const UString key = core::UnicodeLowerCase(IsLibraryPath(file) ? file : os::ExtractLastPathElement(file));
    const auto [it, added] = seen.emplace(key, file);
    if (!added && it->second != file) clashes.append(u"\r").append(it->second).append(u"\r").append(file);
  }
  if (clashes.empty()) return false;
  UString text = LocalText(u"Messages", u"SameFileNames");
  text.append(u"\r").append(clashes);
  CurrentDialogs().MessageDlg(Owner, text, u"", {LocalText(u"Common", u"BtnOK")}, kMessageIconWarning, 0, 0);
  return true;
}

}  // namespace project
