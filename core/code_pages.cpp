#include "core/code_pages.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "core/text_range.h"
#include "core/utf8.h"

namespace core {
namespace {

std::atomic<uint32_t> g_AnsiCodePage{CP_WINDOWS1252};

// char16_t text in memory has the machine's byte order.
constexpr const char* kNativeUTF16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// Converters are costly to open and not thread-safe, so each thread keeps the
// few it used last.
class TConverterCache {
 public:
  ~TConverterCache() {
    for (const TEntry& entry : Entries_) iconv_close(entry.Handle);
  }
  // Null when iconv knows no such conversion.
  iconv_t Get(const std::string& From, const std::string& To) {
    for (const TEntry& entry : Entries_)
      if (entry.From == From && entry.To == To) {
        iconv(entry.Handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return entry.Handle;
      }
    const iconv_t handle = iconv_open(To.c_str(), From.c_str());
    if (handle == iconv_t(-1)) return nullptr;
    if (Entries_.size() == kMaxEntries) {
      iconv_close(Entries_.front().Handle);
      Entries_.erase(Entries_.begin());
    }
    Entries_.push_back({From, To, handle});
    return handle;
  }

 private:
  static constexpr size_t kMaxEntries = 8;
  struct TEntry {
    std::string From, To;
    iconv_t Handle;
  };
  std::vector<TEntry> Entries_;
};

iconv_t Converter(const std::string& From, const std::string& To) {
  thread_local TConverterCache cache;
  return cache.Get(From, To);
}

// Converts In into Out (appending) with iconv; Replace is called for input
// the converter rejects and answers how many input bytes to skip.
template <class TOut, class TReplace>
void Convert(iconv_t Handle, const char* In, size_t InBytes, TOut& Out, TReplace Replace) {
  using TUnit = typename TOut::value_type;
  size_t used = Out.size();
  Out.resize(used + InBytes / sizeof(TUnit) + 16);
  char* in = const_cast<char*>(In);
  for (;;) {
    char* out = reinterpret_cast<char*>(Out.data() + used);
    size_t room = (Out.size() - used) * sizeof(TUnit);
    const size_t result = iconv(Handle, &in, &InBytes, &out, &room);
    used = size_t(reinterpret_cast<TUnit*>(out) - Out.data());
    if (result != size_t(-1) && InBytes == 0) {
      // Flush a stateful encoding's closing sequence.
      out = reinterpret_cast<char*>(Out.data() + used);
      room = (Out.size() - used) * sizeof(TUnit);
      if (iconv(Handle, nullptr, nullptr, &out, &room) != size_t(-1)) {
        used = size_t(reinterpret_cast<TUnit*>(out) - Out.data());
        break;
      }
    } else if (result != size_t(-1) || errno == E2BIG) {
      // Only the room ran out.
    } else {
      // The replacement goes in at the end of what is converted and the room
      // after it stays: text of many refused bytes costs what valid text does.
      TOut replacement;
      const size_t skip = std::min(Replace(replacement, in, InBytes, errno == EINVAL), InBytes);
      if (Out.size() - used < replacement.size()) Out.resize(used + replacement.size() + Out.size() / 2 + 16);
      std::copy(replacement.begin(), replacement.end(), Out.begin() + std::ptrdiff_t(used));
      used += replacement.size();
      in += skip, InBytes -= skip;
      if (InBytes == 0) break;
      continue;
    }
    Out.resize(Out.size() + Out.size() / 2 + 16);
  }
  Out.resize(used);
}

// The UTF-16 input to pass over after a rejected character: a whole pair or one unit.
size_t SkipUnit(std::string&, const char* In, size_t InBytes, bool) {
  char16_t units[2] = {};
  std::memcpy(units, In, std::min<size_t>(InBytes, 4));
  return InBytes >= 4 && IsHighSurrogate(units[0]) && IsLowSurrogate(units[1]) ? 4 : 2;
}

}  // namespace

uint32_t AnsiCodePage() { return g_AnsiCodePage.load(std::memory_order_relaxed); }
void SetAnsiCodePage(uint32_t CodePage) { g_AnsiCodePage.store(CodePage, std::memory_order_relaxed); }

std::string CodePageCharset(uint32_t CodePage) {
  switch (CodePage) {
    case CP_ACP:
      return AnsiCodePage() == CP_ACP ? "" : CodePageCharset(AnsiCodePage());
    case CP_UTF16LE:
      return "UTF-16LE";
    case CP_UTF16BE:
      return "UTF-16BE";
    case 10000:
      return "MACINTOSH";
    case 12000:
      return "UTF-32LE";
    case 12001:
      return "UTF-32BE";
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 20932:
    case 51932:
      return "EUC-JP";
    case 21866:
      return "KOI8-U";
    case 50220:
      return "ISO-2022-JP";
    case 51949:
      return "EUC-KR";
    case 54936:
      return "GB18030";
    case 65000:
      return "UTF-7";
    case CP_UTF8:
      return "UTF-8";
    default:
      break;
  }
  if (CodePage >= 28591 && CodePage <= 28606) return "ISO-8859-" + std::to_string(CodePage - 28590);
  // The remaining Windows and OEM code pages keep their numbers in iconv (CP1252, CP932, CP866 ...).
  return "CP" + std::to_string(CodePage);
}

UString CodePageToUnicode(const uint8_t* Bytes, int32_t High, int32_t From, int32_t Count,
                          uint32_t CodePage) {
  const TTextRange r = ClampByteRange(int64_t(High) + 1, From, Count);
  UString out;
  const std::string charset = CodePageCharset(CodePage);
  const iconv_t handle = r.Length && !charset.empty() ? Converter(charset, kNativeUTF16) : nullptr;
  if (!handle) return out;
  Convert(handle, reinterpret_cast<const char*>(Bytes + r.Offset), size_t(r.Length), out,
          [](UString& Out, const char*, size_t InBytes, bool Incomplete) {
            Out += u'\uFFFD';
            return Incomplete ? InBytes : size_t(1);  // a cut sequence at the end is one character
          });
  return out;
}

TByteDynArray UnicodeToCodePage(std::u16string_view S, int32_t Start, int32_t Count, uint32_t CodePage) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  const std::string charset = CodePageCharset(CodePage);
  const iconv_t handle = r.Length && !charset.empty() ? Converter(kNativeUTF16, charset) : nullptr;
  if (!handle) return {};
  // Unrepresentable characters become "?" written in the target encoding.
  const char16_t question = u'?';
  std::string mark;
  Convert(handle, reinterpret_cast<const char*>(&question), 2, mark, SkipUnit);
  std::string out;
  Convert(handle, reinterpret_cast<const char*>(S.data() + r.Offset), size_t(r.Length) * 2, out,
          [&mark](std::string& Out, const char* In, size_t InBytes, bool Incomplete) {
            Out += mark.empty() ? "?" : mark;
            return Incomplete ? InBytes : SkipUnit(Out, In, InBytes, Incomplete);
          });
  return TByteDynArray(out.data(), int32_t(out.size()));
}

std::string UnicodeToAnsi(std::u16string_view S) {
  const TByteDynArray bytes = UnicodeToCodePage(S, 1, int32_t(S.size()), CP_ACP);
  return std::string(reinterpret_cast<const char*>(bytes.Data()), size_t(bytes.Length()));
}

}  // namespace core
