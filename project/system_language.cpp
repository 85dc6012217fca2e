/*
 * Works out a Windows-style description of the system's language from the POSIX locale variables.
 * UserLocaleName picks the locale name, LocaleIdOfName turns it into a locale id through a sorted
 * table, and MakeSystemLocale splits that id into language and sublanguage and adds the lead bytes
 * of the ANSI code page. GetSystemLocale keeps the first result for the rest of the process, and
 * LanguageNameOf maps such a result to a language name.
 */
#include "project/system_language.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "core/code_pages.h"

namespace project {
namespace {

// One row of the locale table. The low ten bits of Id are the primary language and the six above
// them the sublanguage: de_AT is 0x0C07, language 7 with sublanguage 3.
struct TLocaleName {
  const char* Name;  // language_TERRITORY
  uint16_t Id;
};

// The Windows locale ids of language and territory names, sorted by name.
constexpr TLocaleName kLocaleIds[] = {
    {"af_ZA", 0x0436}, {"am_ET", 0x045E}, {"ar_AE", 0x3801}, {"ar_BH", 0x3C01}, {"ar_DZ", 0x1401},
    {"ar_EG", 0x0C01}, {"ar_IQ", 0x0801}, {"ar_JO", 0x2C01}, {"ar_KW", 0x3401}, {"ar_LB", 0x3001},
    {"ar_LY", 0x1001}, {"ar_MA", 0x1801}, {"ar_OM", 0x2001}, {"ar_QA", 0x4001}, {"ar_SA", 0x0401},
    {"ar_SY", 0x2801}, {"ar_TN", 0x1C01}, {"ar_YE", 0x2401}, {"arn_CL", 0x047A}, {"as_IN", 0x044D},
    {"az_AZ", 0x042C}, {"ba_RU", 0x046D}, {"be_BY", 0x0423}, {"bg_BG", 0x0402}, {"bn_IN", 0x0445},
    {"bo_BT", 0x0851}, {"bo_CN", 0x0451}, {"br_FR", 0x047E}, {"bs_BA", 0x141A}, {"ca_ES", 0x0403},
    {"co_FR", 0x0483}, {"cs_CZ", 0x0405}, {"cy_GB", 0x0452}, {"da_DK", 0x0406}, {"de_AT", 0x0C07},
    {"de_CH", 0x0807}, {"de_DE", 0x0407}, {"de_LI", 0x1407}, {"de_LU", 0x1007}, {"div_MV", 0x0465},
    {"dsb_DE", 0x082E}, {"el_GR", 0x0408}, {"en_AU", 0x0C09}, {"en_BZ", 0x2809}, {"en_CA", 0x1009},
    {"en_CB", 0x2409}, {"en_GB", 0x0809}, {"en_IE", 0x1809}, {"en_IN", 0x4009}, {"en_JA", 0x2009},
    {"en_MY", 0x4409}, {"en_NZ", 0x1409}, {"en_PH", 0x3409}, {"en_TT", 0x2C09}, {"en_US", 0x0409},
    {"en_ZA", 0x1C09}, {"en_ZW", 0x3009}, {"es_AR", 0x2C0A}, {"es_BO", 0x400A}, {"es_CL", 0x340A},
    {"es_CO", 0x240A}, {"es_CR", 0x140A}, {"es_DO", 0x1C0A}, {"es_EC", 0x300A}, {"es_ES", 0x0C0A},
    {"es_GT", 0x100A}, {"es_HN", 0x480A}, {"es_MX", 0x080A}, {"es_NI", 0x4C0A}, {"es_PA", 0x180A},
    {"es_PE", 0x280A}, {"es_PR", 0x500A}, {"es_PY", 0x3C0A}, {"es_SV", 0x440A}, {"es_UR", 0x380A},
    {"es_US", 0x540A}, {"es_VE", 0x200A}, {"et_EE", 0x0425}, {"eu_ES", 0x042D}, {"fa_IR", 0x0429},
    {"fi_FI", 0x040B}, {"fil_PH", 0x0464}, {"fo_FO", 0x0438}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C}, {"fr_FR", 0x040C}, {"fr_LU", 0x140C}, {"fr_MC", 0x180C}, {"fy_NL", 0x0462},
    {"ga_IE", 0x083C}, {"gbz_AF", 0x048C}, {"gl_ES", 0x0456}, {"gsw_FR", 0x0484}, {"gu_IN", 0x0447},
    {"ha_NG", 0x0468}, {"he_IL", 0x040D}, {"hi_IN", 0x0439}, {"hr_BA", 0x101A}, {"hr_HR", 0x041A},
    {"hu_HU", 0x040E}, {"hy_AM", 0x042B}, {"id_ID", 0x0421}, {"ii_CN", 0x0478}, {"is_IS", 0x040F},
    {"it_CH", 0x0810}, {"it_IT", 0x0410}, {"iu_CA", 0x045D}, {"ja_JP", 0x0411}, {"ka_GE", 0x0437},
    {"kh_KH", 0x0453}, {"kk_KZ", 0x043F}, {"kl_GL", 0x046F}, {"kn_IN", 0x044B}, {"ko_KR", 0x0412},
    {"kok_IN", 0x0457}, {"ky_KG", 0x0440}, {"lb_LU", 0x046E}, {"lo_LA", 0x0454}, {"lt_LT", 0x0427},
    {"lv_LV", 0x0426}, {"mi_NZ", 0x0481}, {"mk_MK", 0x042F}, {"ml_IN", 0x044C}, {"mn_CN", 0x0850},
    {"mn_MN", 0x0450}, {"moh_CA", 0x047C}, {"mr_IN", 0x044E}, {"ms_BN", 0x083E}, {"ms_MY", 0x043E},
    {"mt_MT", 0x043A}, {"nb_NO", 0x0414}, {"ne_NP", 0x0461}, {"nl_BE", 0x0813}, {"nl_NL", 0x0413},
    {"nn_NO", 0x0814}, {"ns_ZA", 0x046C}, {"oc_FR", 0x0482}, {"or_IN", 0x0448}, {"pa_IN", 0x0446},
    {"pl_PL", 0x0415}, {"ps_AF", 0x0463}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"qut_GT", 0x0486},
    {"quz_BO", 0x046B}, {"quz_EC", 0x086B}, {"quz_PE", 0x0C6B}, {"rm_CH", 0x0417}, {"ro_RO", 0x0418},
    {"ru_RU", 0x0419}, {"rw_RW", 0x0487}, {"sa_IN", 0x044F}, {"sah_RU", 0x0485}, {"se_FI", 0x0C3B},
    {"se_NO", 0x043B}, {"se_SE", 0x083B}, {"si_LK", 0x045B}, {"sk_SK", 0x041B}, {"sl_SI", 0x0424},
    {"sma_NO", 0x183B}, {"sma_SE", 0x1C3B}, {"smj_NO", 0x103B}, {"smj_SE", 0x143B}, {"smn_FI", 0x243B},
    {"sms_FI", 0x203B}, {"sq_AL", 0x041C}, {"sr_BA", 0x181A}, {"sr_SP", 0x081A}, {"sv_FI", 0x081D},
    {"sv_SE", 0x041D}, {"sw_KE", 0x0441}, {"syr_SY", 0x045A}, {"ta_IN", 0x0449}, {"te_IN", 0x044A},
    {"tg_TJ", 0x0428}, {"th_TH", 0x041E}, {"tk_TM", 0x0442}, {"tmz_DZ", 0x085F}, {"tn_ZA", 0x0432},
    {"tr_TR", 0x041F}, {"tt_RU", 0x0444}, {"ug_CN", 0x0480}, {"uk_UA", 0x0422}, {"ur_IN", 0x0820},
    {"ur_PK", 0x0420}, {"uz_UZ", 0x0443}, {"vi_VN", 0x042A}, {"wen_DE", 0x042E}, {"wo_SN", 0x0488},
    {"xh_ZA", 0x0434}, {"yo_NG", 0x046A}, {"zh_CHS", 0x0004}, {"zh_CHT", 0x7C04}, {"zh_CN", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zu_ZA", 0x0435},
};

constexpr uint32_t kDefaultLocaleId = 1033;
constexpr uint32_t kDefaultSubLanguage = 1;

// A binary search, so the table must stay in byte order, where "_" comes before lower-case
// letters: ar_YE stands ahead of arn_CL. The match is case-sensitive, and 0 can mean "not found"
// because no row has that id.
uint32_t FindExact(std::string_view Name) {
  const auto it = std::lower_bound(std::begin(kLocaleIds), std::end(kLocaleIds), Name,
                                   [](const TLocaleName& L, std::string_view N) { return L.Name < N; });
  return it != std::end(kLocaleIds) && it->Name == Name ? it->Id : 0;
}

// The id of a language's default sublanguage, when any territory of it is known.
uint32_t FindLanguage(std::string_view Language) {
  for (const TLocaleName& l : kLocaleIds) {
    const std::string_view name(l.Name);
    // The underscore check keeps "fi" from matching fil_PH. Only the language bits of the first
    // matching row are used: "de" meets de_AT, 0x0C07, which gives 7, and with sublanguage 1 the
    // result is 0x0407.
    if (name.size() > Language.size() && name.substr(0, Language.size()) == Language &&
        name[Language.size()] == '_')
      return (kDefaultSubLanguage << 10) | (l.Id & 0x3FFu);
  }
  return 0;
}

// The lead-byte ranges of the double-byte code pages.
struct TLeadRange {
  uint32_t CodePage;
  uint8_t First, Last;
};
constexpr TLeadRange kLeadRanges[] = {
    {932, 0x81, 0x9F}, {932, 0xE0, 0xFC}, {936, 0x81, 0xFE}, {949, 0x81, 0xFE}, {950, 0x81, 0xFE},
};

}  // namespace

uint32_t LocaleIdOfName(const std::string& Name) {
  std::string_view name(Name);
  // Drops the encoding and modifier, so "de_DE.UTF-8@euro" is looked up as de_DE and "C.UTF-8"
  // counts as C.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return 0;
  if (const uint32_t id = FindExact(name)) return id;
  const size_t underscore = name.find('_');
  // An unknown territory falls back to its language, and so does a name without an underscore,
  // where npos makes substr take all of it: "de_XX" and "de" both give 0x0407.
  return underscore == 0 ? 0 : FindLanguage(name.substr(0, underscore));
}

TSystemLocale MakeSystemLocale(const std::string& LocaleName, uint32_t AnsiCodePage) {
  TSystemLocale locale;
  // An id of 0 means the name was not recognised; LocaleId then keeps the value TSystemLocale
  // starts with, and that value is split below.
  if (const uint32_t id = LocaleIdOfName(LocaleName)) locale.LocaleId = id;
  if ((locale.LocaleId & 0xFFFFu) != 0) {
    locale.PrimaryLanguage = locale.LocaleId & 0x3FFu;
    locale.SubLanguage = (locale.LocaleId >> 10) & 0x3Fu;
  }
  // The system answers as a Windows NT above version 4 does.
  locale.RightToLeftSystem = true;
  for (const TLeadRange& r : kLeadRanges) {
    // The loop goes on after a match, since 932 has two rows and must set 0x81 to 0x9F as well as
    // 0xE0 to 0xFC. A code page without a row sets no lead bytes here.
    if (r.CodePage != AnsiCodePage) continue;
    locale.DoubleByteSystem = true;
    for (uint32_t b = r.First; b <= r.Last; ++b) locale.LeadBytes.set(b);
  }
  return locale;
}

std::string UserLocaleName() {
  // The first variable that is set and not empty wins, even when its value names no known locale:
  // LC_ALL=C hides LANG=de_DE.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* value = std::getenv(variable); value && *value) return value;
  return {};
}

const TSystemLocale& GetSystemLocale() {
  // Initialised once, on the first call, even when several threads arrive together; later changes
  // to the environment are not noticed.
  static const TSystemLocale locale = MakeSystemLocale(UserLocaleName(), core::AnsiCodePage());
  return locale;
}

core::UString LanguageNameOf(const TSystemLocale& Locale) {
  // The primary language alone decides, so de_AT and de_DE both give German, except for Chinese:
  // zh_HK, 0x0C04, has sublanguage 3 and gets the traditional name. A language not listed, such as
  // pt_BR with 22, gets English.
  switch (Locale.PrimaryLanguage) {
    case 9: return u"English";
    case 25: return u"Russian";
    case 19: return u"Nederlands";
    case 16: return u"Italian";
    case 14: return u"Hungarian";
    case 7: return u"German";
    case 12: return u"French";
    case 10: return u"Spanish";
    // Sublanguage 2 is the People's Republic, 4 Singapore: both write the
    // simplified script.
    case 4: return Locale.SubLanguage == 2 || Locale.SubLanguage == 4 ? u"Chinese Simplified" : u"Chinese Traditional";
    case 21: return u"Polish";
    case 18: return u"Korean";
    default: return u"English";
  }
}

core::UString GetSystemLanguageName() { return LanguageNameOf(GetSystemLocale()); }

// Only an empty name is replaced; other text is returned as it is, even when LanguageNameOf would
// never produce it.
core::UString LanguageOrDefault(const core::UString& Language) { return Language.empty() ? u"English" : Language; }

}  // namespace project
