// Link requests answered from settings and an analysis's own records.
#include "app/link/queries/link_queries.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "prefs/preferences.h"
#include "input/numbers.h"
#include "kernel/units_code.h"

namespace {

// Builds the replies to link requests about settings, node conditions and run dates, and checks
// file names before they are opened. The reply functions allocate a new message and report
// problems inside it, while SetNodeCondition and CheckLinkOpenRequest return false. Text settings
// changed by HandlePrefMessage are recorded in gReplacedPrefs, which RestoreLinkSessionPrefs later
// uses to put the old values back and ForgetLinkSessionPrefs drops. Node names from the peer pass
// through LinkName before they are compared with the condition list, so lookups and new entries
// follow the same case rule.
struct LinkSetting {
  uint32_t key;
  const char* pref;  // gStringPrefs key
};

// The order of a key-0 listing.
constexpr LinkSetting kLinkSettings[] = {
    {yaaf::FourCC("Lcmt"), "LineCom"},   {yaaf::FourCC("Icmt"), "InLinCom"}, {yaaf::FourCC("ScSp"), "SubDelim"},
    {yaaf::FourCC("ScIn"), "SubInvoke"}, {yaaf::FourCC("ScDf"), "SubDef"},   {yaaf::FourCC("ScEn"), "SubEnd"},
    {yaaf::FourCC("ScPm"), "SubParam"},  {yaaf::FourCC("ExDl"), "ExpDelim"}, {yaaf::FourCC("Gnd1"), "GndName1"},
    {yaaf::FourCC("Gnd2"), "GndName2"},  {yaaf::FourCC("Gnd3"), "GndName3"}, {yaaf::FourCC("Gnd4"), "GndName4"},
};
constexpr std::size_t kLinkSettingValueMax = 15;

std::atomic<int32_t> gLinkQpos{1};

// Points at the live variable, so a set takes effect at once and, unlike the text settings, makes
// no entry in gReplacedPrefs.
struct LinkNumber {
  uint32_t key;
  std::atomic<int32_t>* value;
};
const LinkNumber kLinkNumbers[] = {
    {yaaf::FourCC("Case"), &gCaseSensitive},
    {yaaf::FourCC("SNum"), &gStrictNum},
    {yaaf::FourCC("Qpos"), &gLinkQpos},
};

// Per preference key the link set (GUI thread only): the value before the
// link's first set, and the value the link set last.
struct ReplacedPref {
  std::string before;
  std::string set;
};
// If a setting holds "*" and the link sets "#" and then ";", its entry ends as before "*" and set
// ";".
std::map<std::string, ReplacedPref> gReplacedPrefs;

// A failed lookup and an empty setting both give an empty string.
std::string CurrentStringPref(const char* key) {
  char value[kStringPrefValueMax + 1];
  if (!copy_string_pref(key, value, sizeof value)) return {};
  return value;
}

// Decimal integer: optional sign, leading digits; 0 without digits.
int32_t LeadingInteger(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is consumed only at the very start: "-12abc" gives -12, while " 12" gives 0 because
  // the space stops the digit loop.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Clamping on every digit keeps v * 10 far inside int64_t however long the text is.
    // "99999999999" gives 2147483647, and with a minus sign -2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

std::string LinkName(std::string_view name) {
  std::string out(name);
  if (gCaseSensitive.load() == 0) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes above 127 can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

TCPMessage* CommonReplyHead(const TCPMessage& request) { return TCPMessage::MakeReply(request); }

}  // namespace

TCPMessage* HandlePrefMessage(const TCPMessage& request) {
  auto* reply = new TCPMessage(yaaf::FourCC("Pref"));
  reply->fWord4 = request.fWord4;
  reply->fWord5 = 0;
  const uint32_t key = static_cast<uint32_t>(request.fWord4);
  const bool set = request.fWord5 != 0;
  // Tested before the set flag is used, so a request with key 0 lists the settings whatever its
  // word 5 holds.
  if (key == 0) {
    for (const LinkSetting& s : kLinkSettings) {
      reply->AddString(yaaf::FourCCText(s.key));
      reply->AddString(CurrentStringPref(s.pref));
    }
    reply->AddString("Case");
    reply->AddString(std::to_string(gCaseSensitive.load()));
    return reply;
  }
  for (const LinkSetting& s : kLinkSettings) {
    if (s.key != key) continue;
    if (set) {
      std::string value = request.fStrings.Get(0).substr(0, kLinkSettingValueMax);
      // Must be read before set_string_pref replaces the value, or the original would be lost.
      std::string before = CurrentStringPref(s.pref);
      if (set_string_pref(s.pref, value.c_str())) {
        // try_emplace leaves an existing entry as it is, so a repeated set keeps the first before
        // value and updates only the last set one.
        auto [it, added] = gReplacedPrefs.try_emplace(s.pref, ReplacedPref{before, value});
        if (!added) it->second.set = value;
      }
    } else {
      reply->AddString(CurrentStringPref(s.pref));
    }
    return reply;
  }
  for (const LinkNumber& n : kLinkNumbers) {
    if (n.key != key) continue;
    if (set) {
      n.value->store(LeadingInteger(request.fStrings.Get(0)));
    } else {
      reply->AddString(std::to_string(n.value->load()));
    }
    return reply;
  }
  // Reached only when neither table holds the key; word 5 = 1 tells the peer that the key is
  // unknown.
  reply->fWord5 = 1;
  return reply;
}

void RestoreLinkSessionPrefs() {
  // A value someone changed since (the preferences dialog) is left alone.
  for (const auto& [key, r] : gReplacedPrefs) {
    if (CurrentStringPref(key.c_str()) == r.set) (void)set_string_pref(key.c_str(), r.before.c_str());
  }
  // With the map empty a second call does nothing, and the next set records a fresh before value.
  gReplacedPrefs.clear();
}

void ForgetLinkSessionPrefs() { gReplacedPrefs.clear(); }

int32_t GetLinkQpos() { return gLinkQpos.load(); }

// The reply follows the order of the condition list, not of the request. A requested name without
// an entry of the wanted kind is left out.
TCPMessage* GetNodeConditions(const TCPMessage& request, const NodeSetICList* list, const LinkAnalysisIds& ids) {
  TCPMessage* reply = CommonReplyHead(request);
  if (!list) {
    reply->SetError(kNoMatchingAnalysis);
    return reply;
  }
  reply->fWord3 = ids.projectId1;
  reply->fWord4 = ids.analysisId;
  const bool wantIC = request.fID == yaaf::FourCC("Gnic");
  std::vector<std::string> requested;
  for (std::size_t i = 0; i < request.fStrings.Count(); ++i) requested.push_back(request.fStrings.Get(i));
  const int digits = gDisplayPrecision.load();
  char number[kFormatNumberMax];
  for (const NodeSetICItem& entry : list->entries) {
    if ((entry.isIC != 0) != wantIC) continue;
    // Points either at the entry's own name or at the peer's spelling in requested, which is no
    // longer changed once the loop starts.
    const std::string* shown = &entry.name;
    if (!requested.empty()) {
      shown = nullptr;
      for (const std::string& name : requested) {
        // Only the requested name is folded. With CaseSensitive off, "OUT" finds the entry "out"
        // and the reply shows "OUT".
        if (LinkName(name) == entry.name) {
          shown = &name;
          break;
        }
      }
      if (!shown) continue;
    }
    const UnitsCode units = entry.name.find("#branch") != std::string::npos ? UNITS_AMP : UNITS_VOLT;
    reply->AddString(*shown);
    reply->AddString(format_number_to(number, sizeof number, entry.value, units, digits, gNotation.load()));
  }
  return reply;
}

bool SetNodeCondition(const TCPMessage& request, NodeSetICList* list) {
  if (request.fStrings.Count() < 2 || !list) return false;
  const std::string& text = request.fStrings.Get(1);
  const char* cursor = text.c_str();
  UnitsCode units{};
  const double* value = parse_number_with_units(&cursor, &units);
  if (!value) return false;
  const std::string name = LinkName(request.fStrings.Get(0));
  const int32_t isIC = request.fWord5 == 2 ? 1 : 0;
  // The search ignores the kind, so a name has its entry converted rather than doubled: a node set
  // "out" sent again with word 5 = 2 becomes an initial condition.
  for (NodeSetICItem& entry : list->entries) {
    if (entry.name == name) {
      entry.value = *value;
      entry.isIC = isIC;
      return true;
    }
  }
  list->entries.push_back({name.substr(0, 255), *value, isIC});
  return true;
}

TCPMessage* MakeRunDateReply(const TCPMessage& request, const RunDate* date) {
  auto* reply = new TCPMessage(yaaf::FourCC("Ggmt"));
  reply->fSequence = request.fSequence;
  reply->fWord3 = request.fWord3;
  reply->fWord4 = request.fWord4;
  if (date && date->year != 0) {
    reply->fWord5 = 0;
    // The numbers go out as stored. WindowAnalysis fills them from std::tm, so March 2024 is sent
    // as month 2 and year 124.
    for (int32_t v : {date->sec, date->min, date->hour, date->mday, date->mon, date->year, date->wday, date->yday,
                      date->isdst}) {
      reply->AddString(std::to_string(v));
    }
    return reply;
  }
  reply->fWord5 = request.fWord5;
  reply->AddString(date ? "Analysis not run yet" : "Analysis not found");
  return reply;
}

bool CheckLinkOpenRequest(const TCPMessage& request, std::string& path, std::string& why) {
  path.clear();
  if (request.fStrings.Count() != 1) {
    why = "the request must name one file";
    return false;
  }
  const std::string& name = request.fStrings.Get(0);
  // A null character would end the name early for realpath while the extension test still saw the
  // text behind it.
  if (name.empty() || name.find('\0') != std::string::npos) {
    why = "the file name is empty";
    return false;
  }
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder: in "runs.cir/data" the dot is at 4 and the
  // slash at 8, so the extension is empty.
  std::string ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != "cir" && ext != "spi") {
    why = "not a circuit or analysis file";
    return false;
  }
  // Resolves symbolic links and relative parts, so the folder test below sees the file's real
  // place. With a null buffer realpath allocates the result, which must be freed.
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (!resolved) {
    why = "no such file";
    return false;
  }
  std::string real = resolved;
  std::free(resolved);
  for (const char* root : {"/proc", "/sys", "/dev"}) {
    const std::size_t n = std::char_traits<char>::length(root);
    // The character after the prefix must end the folder name, so "/dev/x.cir" is refused but
    // "/device/x.cir" is not.
    if (real.compare(0, n, root) == 0 && (real.size() == n || real[n] == '/')) {
      why = "not a regular file";
      return false;
    }
  }
  struct stat st {};
  // The extension says nothing about the kind of file: a folder or a pipe can also be named
  // "x.cir".
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  if (st.st_size > kLinkOpenMaxBytes) {
    why = "the file is too large";
    return false;
  }
  path = real;
  return true;
}
