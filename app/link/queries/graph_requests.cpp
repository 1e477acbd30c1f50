// The link's graph requests ('AGph', 'RGph', 'AGpc', 'RGpc').
#include "app/link/queries/graph_requests.h"

#include <cctype>
#include <vector>

#include "prefs/preferences.h"

namespace {

// Turns a graph request into a list of expression texts and hands them to the host's dialog or
// graphs. HandleGraphRequest reads the message id for the kind of request and the add flag, and
// AddExpressions then finds the target.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each string to the dialog, or to the graph of word 5, or to a new graph.
void AddExpressions(const TCPMessage& m, const std::vector<std::string>& texts, bool append, LinkGraphHost& host) {
  // An answer to the probe ends the request here, even when there are no texts to offer.
  if (host.OfferExpression(nullptr, append) != -1) {
    // For a replace with three texts the flags are false, true, true; a false on a later text
    // would wipe out the ones before it.
    for (std::size_t i = 0; i < texts.size(); ++i) (void)host.OfferExpression(texts[i].c_str(), i == 0 ? append : true);
    return;
  }
  // ChooseAnalysis stands last because it changes the host's choice, and it must come before the
  // HasGraph, ModifyGraph and NewGraph calls below.
  if (host.IsDialogUp() || !host.ChooseAnalysis(m.fWord4, m.fWord3)) return;
  if (m.fWord5 != 0 && host.HasGraph(m.fWord5)) {
    if (texts.empty()) {
      host.ShowGraph(m.fWord5);
      return;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) host.ModifyGraph(m.fWord5, texts[i], i == 0 ? append : true);
    return;
  }
  // A new graph needs a first expression.
  if (texts.empty()) return;
  const int32_t graph = host.NewGraph(texts[0]);
  if (graph == 0) return;
  for (std::size_t i = 1; i < texts.size(); ++i) host.ModifyGraph(graph, texts[i], true);
}

}  // namespace

std::string DeviceTraceExpression(const std::string& device, const std::string& terminal, bool caseSensitive) {
  const std::string d = caseSensitive ? device : Lower(device);
  const std::string t = Lower(terminal);
  // Device "R1" with terminal "I" gives "r1#branch"; "M1" with "Vgs" gives "@M1[vgs]" when case
  // counts.
  if (t == "#branch" || t == "i") return d + "#branch";
  return "@" + d + "[" + t + "]";
}

void HandleGraphRequest(const TCPMessage& m, LinkGraphHost& host) {
  const bool caseSensitive = gCaseSensitive.load() != 0;
  const bool device = m.fID == yaaf::FourCC("AGpc") || m.fID == yaaf::FourCC("RGpc");
  const bool append = m.fID == yaaf::FourCC("AGph") || m.fID == yaaf::FourCC("AGpc");
  const std::size_t n = m.fStrings.Count();
  std::vector<std::string> texts;
  if (device) {
    if (n != 2) return;
    texts.push_back(DeviceTraceExpression(m.fStrings.Get(0), m.fStrings.Get(1), caseSensitive));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& s = m.fStrings.Get(i);
      texts.push_back(caseSensitive ? s : Lower(s));
    }
  }
  AddExpressions(m, texts, append, host);
}
