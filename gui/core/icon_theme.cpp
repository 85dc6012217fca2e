/*
 * Loads the icon themes and the MIME database from disk once into one shared TIconData and answers
 * lookups from memory, apart from the file checks for an icon not asked before. The public queries
 * take its lock and call Make, which does the loading, before they read anything;
 * ResetDesktopIconData empties it so that the next query loads again. The answers build on each
 * other: a file name gives a MIME type, the type gives icon names, and a name with a size gives
 * the path of an image.
 */
#include "gui/core/icon_theme.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "os/file_api.h"

namespace gui {

namespace {

constexpr std::streamsize kMaxDataFile = 8 << 20;
constexpr int32_t kMaxLines = 200000;

// An unset variable and an empty one both give "", so DataFolders applies its defaults in either
// case.
std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

std::string Home() { return Env("HOME"); }

// The data folders, the user's first.
std::vector<std::string> DataFolders() {
  // The order is kept by everything loaded later: the earlier folder wins for theme indexes,
  // images and icon pairs.
  std::vector<std::string> folders;
  std::string user = Env("XDG_DATA_HOME");
  if (user.empty() && !Home().empty()) user = Home() + "/.local/share";
  if (!user.empty()) folders.push_back(user);
  std::string dirs = Env("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::stringstream list(dirs);
  // Relative entries are passed over; they would depend on the current directory.
  for (std::string d; std::getline(list, d, ':');)
    if (!d.empty() && d[0] == '/') folders.push_back(d);
  return folders;
}

bool IsFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The lines of a small text file (none when larger than the cap).
std::vector<std::string> ReadLines(const std::string& Path) {
  std::vector<std::string> lines;
  std::ifstream in(Path, std::ios::binary);
  // A missing file gives no lines, so a data folder without a MIME database just adds nothing.
  if (!in) return lines;
  in.seekg(0, std::ios::end);
  if (in.tellg() > kMaxDataFile) return lines;
  in.seekg(0);
  for (std::string line; std::getline(in, line) && int32_t(lines.size()) < kMaxLines;) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// ASCII letters only. Bytes of UTF-8 sequences stay as they are and the length is kept, so an
// offset found in a name also holds in its lowered copy.
std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return S;
}

// --- Icon themes ---------------------------------------------------------------

struct TThemeDir {
  std::string Name;  // "48x48/places"
  int32_t Size = 0, MinSize = 0, MaxSize = 0, Threshold = 2, Scale = 1;
  // The first letter of the directory's Type entry; anything but F and S is treated as Threshold.
  char Type = 'T';  // Fixed, Scalable, Threshold
};

struct TTheme {
  std::string Name;
  std::vector<TThemeDir> Dirs;
};

// Whether the directory serves Size without scaling by its own rule. A Threshold directory of size
// 48 with threshold 2 takes 46 to 50.
bool DirMatches(const TThemeDir& D, int32_t Size) {
  switch (D.Type) {
    case 'F':
      return D.Size == Size;
    case 'S':
      return D.MinSize <= Size && Size <= D.MaxSize;
    default:
      return D.Size - D.Threshold <= Size && Size <= D.Size + D.Threshold;
  }
}

// How many pixels Size lies outside the range DirMatches accepts, 0 inside it. For size 48 with
// threshold 2, a request for 32 gives 46 - 32 = 14.
int32_t DirDistance(const TThemeDir& D, int32_t Size) {
  switch (D.Type) {
    case 'F':
      return std::abs(D.Size - Size);
    case 'S':
      return Size < D.MinSize ? D.MinSize - Size : Size > D.MaxSize ? Size - D.MaxSize : 0;
    default:
      return Size < D.Size - D.Threshold   ? D.Size - D.Threshold - Size
             : Size > D.Size + D.Threshold ? Size - D.Size - D.Threshold
                                           : 0;
  }
}

struct TIconData {
  std::mutex Lock;
  bool Made = false;
  std::vector<std::string> IconFolders;  // base folders holding themes
  std::vector<TTheme> Themes;            // the chain: Adwaita, its parents, hicolor
  // Answers by name and size, with an empty path for an icon that was not found, so that misses
  // are not searched again either.
  std::map<std::pair<std::string, int32_t>, core::UString> Found;
  // MIME data.
  struct TGlob {
    int32_t Weight = 50;
    std::string Mime, Pattern;
    bool CaseSensitive = false;
  };
  // Literal is keyed by the whole pattern, Suffix by what follows "*.", so most names need only a
  // few map lookups.
  std::map<std::string, std::vector<TGlob>> Literal, Suffix;  // keys lower-cased unless case-sensitive
  // Patterns with other wildcards, tried one by one.
  std::vector<TGlob> Other;
  std::map<std::string, std::string> Icons, GenericIcons;
};

TIconData& Data() {
  static TIconData* data = new TIconData;  // never freed: may be asked in static teardown
  return *data;
}

// Takes the first base folder whose index can be read; the indexes of later folders are not merged
// in, though Lookup searches the images in all of them. The theme's parents are appended to
// Parents.
bool LoadTheme(TIconData& D, const std::string& Name, TTheme& Theme, std::vector<std::string>& Parents) {
  for (const std::string& base : D.IconFolders) {
    const std::string index = base + "/" + Name + "/index.theme";
    struct stat st {};
    if (::stat(index.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxDataFile) continue;
    auto doc = core::New<ini::TIniFile>();
    if (!doc->LoadFromFile(os::FromNativePath(index))) continue;
    Theme.Name = Name;
    std::stringstream dirs(core::UTF16ToUTF8(doc->ReadString(u"Icon Theme", u"Directories", u"")));
    for (std::string dir; std::getline(dirs, dir, ',') && Theme.Dirs.size() < 4096;) {
      // The name becomes part of a path, and ".." would lead out of the theme's folder.
      if (dir.empty() || dir.find("..") != std::string::npos) continue;
      const core::UString section = core::UTF8ToUTF16(dir);
      TThemeDir d;
      d.Name = dir;
      d.Size = doc->ReadInteger(section, u"Size", 0);
      // A listed directory without a section of its own reads as size 0 and is dropped here.
      if (d.Size <= 0 || d.Size > 4096) continue;
      d.Scale = doc->ReadInteger(section, u"Scale", 1);
      // A directory of size 48 and scale 2 holds images of 96 pixels, which would be taken for 48.
      if (d.Scale != 1) continue;
      d.MinSize = doc->ReadInteger(section, u"MinSize", d.Size);
      d.MaxSize = doc->ReadInteger(section, u"MaxSize", d.Size);
      d.Threshold = doc->ReadInteger(section, u"Threshold", 2);
      const std::string type = core::UTF16ToUTF8(doc->ReadString(section, u"Type", u"Threshold"));
      d.Type = type.empty() ? 'T' : type[0];
      Theme.Dirs.push_back(d);
    }
    std::stringstream inherits(core::UTF16ToUTF8(doc->ReadString(u"Icon Theme", u"Inherits", u"")));
    for (std::string p; std::getline(inherits, p, ',');)
      if (!p.empty() && p.find('/') == std::string::npos && p != "..") Parents.push_back(p);
    return true;
  }
  return false;
}

// A line reads weight:type:pattern with optional flags. "50:text/x-c++src:*.C:cs" gives weight 50
// and the case-sensitive pattern "*.C", stored in Suffix under "C".
void LoadGlobs(TIconData& D, const std::string& File) {
  for (const std::string& line : ReadLines(File)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos || a == 0) continue;
    TIconData::TGlob g;
    g.Weight = std::atoi(line.substr(0, a).c_str());
    g.Mime = line.substr(a + 1, b - a - 1);
    std::string rest = line.substr(b + 1);
    const size_t c = rest.find(':');
    if (c != std::string::npos) {
      g.CaseSensitive = rest.find("cs", c) != std::string::npos;
      rest.resize(c);
    }
    if (rest.empty() || g.Mime.empty() || rest.size() > 255 || rest == "__NOGLOBS__") continue;
    g.Pattern = g.CaseSensitive ? rest : Lower(rest);
    const bool wild = g.Pattern.find_first_of("*?[") != std::string::npos;
    // "makefile" goes to Literal, "*.tar.gz" to Suffix under "tar.gz", and "*.[ch]" or a bare "*."
    // to Other.
    if (!wild) {
      D.Literal[g.Pattern].push_back(g);
    } else if (g.Pattern.size() > 2 && g.Pattern.compare(0, 2, "*.") == 0 &&
               g.Pattern.find_first_of("*?[", 2) == std::string::npos) {
      D.Suffix[g.Pattern.substr(2)].push_back(g);
    } else {
      D.Other.push_back(g);
    }
  }
}

void LoadPairs(std::map<std::string, std::string>& Map, const std::string& File) {
  for (const std::string& line : ReadLines(File)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= line.size()) continue;
    Map.emplace(line.substr(0, colon), line.substr(colon + 1));  // the first (user's) one stays
  }
}

// Under the lock.
void Make(TIconData& D) {
  if (D.Made) return;
  // Set before loading, so a system without themes is not searched again at each query.
  D.Made = true;
  const std::vector<std::string> data = DataFolders();
  if (!Home().empty()) D.IconFolders.push_back(Home() + "/.icons");
  for (const std::string& d : data) D.IconFolders.push_back(d + "/icons");
  // A queue: each loaded theme appends its parents, so nearer ancestors come first. The check for
  // names already loaded ends circular inheritance.
  std::vector<std::string> pending = {"Adwaita"};
  while (!pending.empty() && D.Themes.size() < 16) {
    const std::string name = pending.front();
    pending.erase(pending.begin());
    // Held back to be loaded last, as the fallback behind every other theme, wherever it is
    // inherited.
    if (name == "hicolor") continue;
    bool seen = false;
    for (const TTheme& t : D.Themes) seen = seen || t.Name == name;
    if (seen) continue;
    TTheme theme;
    if (LoadTheme(D, name, theme, pending)) D.Themes.push_back(std::move(theme));
  }
  TTheme hicolor;
  std::vector<std::string> ignored;
  if (LoadTheme(D, "hicolor", hicolor, ignored)) D.Themes.push_back(std::move(hicolor));
  // Glob patterns of all folders add up, while for icon pairs the first folder that names a type
  // decides.
  for (const std::string& d : data) {
    LoadGlobs(D, d + "/mime/globs2");
    LoadPairs(D.Icons, d + "/mime/icons");
    LoadPairs(D.GenericIcons, d + "/mime/generic-icons");
  }
}

// The name is used as one component of a path: a slash would reach into another folder and a zero
// character would cut the path short.
bool SafeIconName(const std::string& Name) {
  return !Name.empty() && Name.size() <= 255 && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos && Name != "." && Name != "..";
}

// The themes are asked in chain order, and the first that has the icon in any size wins, even if a
// later one has the exact size.
core::UString Lookup(TIconData& D, const std::string& Name, int32_t Size) {
  for (const TTheme& theme : D.Themes) {
    // An exact size first, else the nearest directory.
    std::string best;
    int32_t bestDistance = INT32_MAX;
    for (const TThemeDir& dir : theme.Dirs) {
      const bool match = DirMatches(dir, Size);
      // A match counts as -1, below every real distance, and ends the search. Asked for 48 with
      // Threshold directories of 16 and 64 (threshold 2), the distances are 30 and 14, so 64 is
      // taken. On a tie the directory listed first stays.
      const int32_t distance = match ? -1 : DirDistance(dir, Size);
      if (distance >= bestDistance) continue;
      for (const std::string& base : D.IconFolders) {
        const std::string file = base + "/" + theme.Name + "/" + dir.Name + "/" + Name + ".png";
        if (!IsFile(file)) continue;
        best = file;
        bestDistance = distance;
        break;
      }
      if (bestDistance < 0) break;
    }
    if (!best.empty()) return os::FromNativePath(best);
  }
  // The last resort has no size directories, so its image may be of any size.
  const std::string pixmap = "/usr/share/pixmaps/" + Name + ".png";
  if (IsFile(pixmap)) return os::FromNativePath(pixmap);
  return {};
}

}  // namespace

core::UString FindThemeIcon(const std::string& Name, int32_t Size) {
  if (!SafeIconName(Name) || Size < 1) return {};
  TIconData& D = Data();
  std::lock_guard<std::mutex> guard(D.Lock);
  Make(D);
  const auto key = std::make_pair(Name, Size);
  auto it = D.Found.find(key);
  if (it != D.Found.end()) return it->second;
  core::UString path = Lookup(D, Name, Size);
  // The cap bounds the memory; past it answers are still right but are searched for each time.
  if (D.Found.size() < 100000) D.Found.emplace(key, path);
  return path;
}

std::string ThemeIconNameOf(const core::UString& Path) {
  const std::string path = os::ToNativePath(Path);
  if (path.size() < 5 || path.compare(path.size() - 4, 4, ".png") != 0) return {};
  TIconData& D = Data();
  std::lock_guard<std::mutex> guard(D.Lock);
  Make(D);
  for (const std::string& base : D.IconFolders) {
    // The slash is checked too, so that a folder "icons2" is not taken for one inside "icons".
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
      continue;
    const size_t slash = path.rfind('/');
    // The 5 stands for the slash and ".png": ".../places/folder.png" gives "folder".
    return path.substr(slash + 1, path.size() - slash - 5);
  }
  return {};
}

std::string MimeTypeOfName(const core::UString& FileName) {
  std::string name = os::ToNativePath(FileName);
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty()) return {};
  const std::string lower = Lower(name);
  TIconData& D = Data();
  std::lock_guard<std::mutex> guard(D.Lock);
  Make(D);
  // As the database's readers do: a case-sensitive pattern that matches wins
  // over every pattern matched ignoring case ("x.c" is C, not C++ by "*.C").
  const TIconData::TGlob* best = nullptr;
  const TIconData::TGlob* bestExact = nullptr;
  // On equal weight and length the pattern seen first stays, so considering one twice changes
  // nothing.
  auto consider = [&](const TIconData::TGlob& G) {
    const TIconData::TGlob*& b = G.CaseSensitive ? bestExact : best;
    if (!b || G.Weight > b->Weight || (G.Weight == b->Weight && G.Pattern.size() > b->Pattern.size())) b = &G;
  };
  // Exact is the name's own text for Key: a case-sensitive pattern found
  // under the lower-cased key matches only when the name is written so.
  auto considerAll = [&](const std::map<std::string, std::vector<TIconData::TGlob>>& Map, const std::string& Key,
                         const std::string& Exact) {
    auto it = Map.find(Key);
    if (it == Map.end()) return;
    for (const auto& g : it->second)
      if (!g.CaseSensitive || Exact == Key) consider(g);
  };
  // The lowered key finds the patterns that ignore case; the name as written finds case-sensitive
  // ones with capitals. For "X.C" the suffix "c" admits only the former, and "C" then finds a
  // case-sensitive "*.C".
  considerAll(D.Literal, lower, name);
  considerAll(D.Literal, name, name);
  // Tries every suffix from the longest: "a.tar.gz" looks up "tar.gz" and then "gz", and at equal
  // weight the longer pattern wins.
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
    considerAll(D.Suffix, lower.substr(dot + 1), name.substr(dot + 1));
    considerAll(D.Suffix, name.substr(dot + 1), name.substr(dot + 1));
  }
  for (const auto& g : D.Other)
    if (::fnmatch(g.Pattern.c_str(), g.CaseSensitive ? name.c_str() : lower.c_str(), FNM_NOESCAPE) == 0)
      consider(g);
  if (bestExact) best = bestExact;
  return best ? best->Mime : std::string();
}

// For "text/plain" the fixed names are "text-plain" and "text-x-generic"; the database's own are
// put in only where it has them, and a name can occur twice.
std::vector<std::string> MimeIconNames(const std::string& MimeType) {
  std::vector<std::string> names;
  if (MimeType.empty()) return names;
  TIconData& D = Data();
  std::lock_guard<std::mutex> guard(D.Lock);
  Make(D);
  if (auto it = D.Icons.find(MimeType); it != D.Icons.end()) names.push_back(it->second);
  std::string dashed = MimeType;
  for (char& c : dashed)
    if (c == '/') c = '-';
  names.push_back(dashed);
  if (auto it = D.GenericIcons.find(MimeType); it != D.GenericIcons.end()) names.push_back(it->second);
  const size_t slash = MimeType.find('/');
  if (slash != std::string::npos) names.push_back(MimeType.substr(0, slash) + "-x-generic");
  return names;
}

// All the containers have to be emptied along with Made, since Make only appends to them or keeps
// entries already there.
void ResetDesktopIconData() {
  TIconData& D = Data();
  std::lock_guard<std::mutex> guard(D.Lock);
  D.Made = false;
  D.IconFolders.clear();
  D.Themes.clear();
  D.Found.clear();
  D.Literal.clear();
  D.Suffix.clear();
  D.Other.clear();
  D.Icons.clear();
  D.GenericIcons.clear();
}

}  // namespace gui
