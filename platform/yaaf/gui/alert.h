// Alerts: error, warning and caution alerts, with texts given by the caller
// or taken from a message catalogue.
//
// A catalogue is resources/messages/<n>.txt: lines `entry "message"
// "explanation"` (blank lines and '#' lines skipped; texts Latin-1 with the
// layout files' escapes). Catalogue 128 is the layer's own, 129 the
// program's. An alert code is catalogue << 16 | entry. In the texts "#1S"
// .. "#9S" stand for the string parameters 1 to 9; "##" is one '#'.
//
// Alerts are modal; under the test driver they take the next queued answer
// and every alert is logged. An alert raised off the GUI thread, or from
// inside the console hook (a stream write), is shown later on the GUI thread
// (PostToGui) and the call answers 0 at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace yaaf {

// Fills "#nS" parameters (n = 1..9) in text.
std::string FillAlertParams(std::string_view text, const std::vector<std::string>& params);

// The two texts of a catalogue code, parameters not filled. Each text is cut
// to maxLength characters (0: no limit). False when the code has no entry.
bool XGGetErrorMessage(int32_t code, std::string& message, std::string& explanation, size_t maxLength = 255);

// The close question of a dirty document with its name filled in: the
// catalogue's entry 128/1, or "Save changes to "<name>" before closing?"
// without one. explanation (when given) receives the entry's own.
std::string XGSaveChangesQuestion(const std::string& documentName, std::string* explanation = nullptr);

// Error alert of a catalogue code with parameters; answers 1 (OK). An
// unknown code shows an alert saying so (never nothing).
int32_t XGErrorAlert(int32_t code, std::initializer_list<std::string> params = {});
int32_t XGErrorAlertText(const std::string& message, const std::string& explanation);
int32_t XGWarningAlertText(const std::string& message, const std::string& explanation);
// OK and Cancel: 1 OK, 2 Cancel.
int32_t XGCautionAlertText(const std::string& message, const std::string& explanation);
// The close question of a dirty document: 1 Save, 2 Don't Save, 3 Cancel.
int32_t XGAskSaveChanges(const std::string& documentName);

// Makes catalogues be read from this folder first (tests, development).
void SetCatalogueFolder(const std::string& folder);

}  // namespace yaaf
