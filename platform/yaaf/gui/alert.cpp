// Message catalogues and alert parameters.
#include "platform/yaaf/gui/alert.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/yaaf/gui/layout.h"

namespace yaaf {

// Turns numeric alert codes into finished message and explanation texts. A code is split into
// catalogue and entry number; the catalogue is parsed on first use and then kept in a cache shared
// by all callers. Lookup returns the raw texts, and parameters are filled in afterwards as a
// separate step. The alert functions here end in XGErrorAlertText, which does the showing. A
// folder set with SetCatalogueFolder affects only lookups made after it.
bool ReadCatalogueResource(int32_t catalogue, std::string& text);

namespace {

std::string gCatalogueFolder;

struct Entry {
  std::string message, explanation;
};
using Catalogue = std::map<int32_t, Entry>;

Catalogue ParseCatalogue(const std::string& text, int32_t number) {
  Catalogue cat;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    size_t at = line.find_first_not_of(" \t\r");
    if (at == std::string::npos || line[at] == '#') continue;
    size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    Entry e;
    if (end == at || !ReadQuoted(line, end, e.message) || !ReadQuoted(line, end, e.explanation)) {
      std::fprintf(stderr, "yaaf: message catalogue %d, line %d is not `entry \"message\" \"explanation\"`\n", number,
                   lineNo);
      continue;
    }
    // A number that occurs twice keeps its last line.
    cat[std::stoi(line.substr(at, end - at))] = std::move(e);
  }
  return cat;
}

const Catalogue* GetCatalogue(int32_t number) {
  static std::mutex lock;
  // The folder is part of the key, so a change of folder does not bring back texts read from the
  // old one. Entries are never erased and map nodes do not move, so the returned pointer stays
  // valid after the lock is released.
  static std::map<std::pair<std::string, int32_t>, Catalogue> cache;
  std::lock_guard g(lock);
  auto key = std::make_pair(gCatalogueFolder, number);
  auto it = cache.find(key);
  if (it != cache.end()) return &it->second;
  std::string text;
  // Kept apart from text being empty: an empty file in the folder still counts as found and hides
  // the built-in catalogue.
  bool found = false;
  if (!gCatalogueFolder.empty()) {
    std::ifstream in(gCatalogueFolder + "/" + std::to_string(number) + ".txt", std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      text = s.str();
      found = true;
    }
  }
  // A failure is not cached, so the next lookup tries both sources again.
  if (!found && !ReadCatalogueResource(number, text)) return nullptr;
  return &(cache[key] = ParseCatalogue(text, number));
}

}  // namespace

void SetCatalogueFolder(const std::string& folder) { gCatalogueFolder = folder; }

std::string FillAlertParams(std::string_view text, const std::vector<std::string>& params) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Tested before the parameters, so "##1S" gives the literal "#1S".
    if (text[i] == '#' && i + 1 < text.size() && text[i + 1] == '#') {
      out += '#';
      ++i;
      continue;
    }
    if (text[i] == '#' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == 'S') {
      size_t n = static_cast<size_t>(text[i + 1] - '1');
      // A parameter that was not passed leaves nothing in the text. Inserted values are not
      // scanned again, so a '#' in a document name stays as it is.
      if (n < params.size()) out += params[n];
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool XGGetErrorMessage(int32_t code, std::string& message, std::string& explanation, size_t maxLength) {
  message.clear();
  explanation.clear();
  // For example, 8388609 (0x800001) is catalogue 128, entry 1.
  const Catalogue* cat = GetCatalogue(code >> 16);
  if (!cat) return false;
  auto it = cat->find(code & 0xFFFF);
  if (it == cat->end()) return false;
  message = it->second.message;
  explanation = it->second.explanation;
  if (maxLength) {
    if (message.size() > maxLength) message.resize(maxLength);
    if (explanation.size() > maxLength) explanation.resize(maxLength);
  }
  return true;
}

std::string XGSaveChangesQuestion(const std::string& documentName, std::string* explanation) {
  std::string message, ownExplanation;
  // The fallback carries "#1S" too, so both texts go through the same filling below.
  if (!XGGetErrorMessage((128 << 16) | 1, message, ownExplanation, 0)) message = "Save changes to \"#1S\" before closing?";
  if (explanation) *explanation = ownExplanation;
  return FillAlertParams(message, {documentName});
}

int32_t XGErrorAlert(int32_t code, std::initializer_list<std::string> params) {
  std::string message, explanation;
  // No length limit here, since a cut before filling could split a "#1S".
  if (!XGGetErrorMessage(code, message, explanation, 0)) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "Message %d of catalogue %d is missing.", code & 0xFFFF, code >> 16);
    return XGErrorAlertText("An error occurred.", buf);
  }
  std::vector<std::string> p(params);
  return XGErrorAlertText(FillAlertParams(message, p), FillAlertParams(explanation, p));
}

}  // namespace yaaf
