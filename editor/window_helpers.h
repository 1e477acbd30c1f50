// Window and file helpers of the application's commands, shared by the
// circuit editor, the analysis windows and the shell.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/yaaf/gui/draw.h"
#include "platform/yaaf/gui/window.h"

// The frame that surrounds a content rectangle: how far each frame edge
// lies outside the content (all >= 0).
struct FrameInsets {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Moves the content rectangle so that its frame lies inside the area with a
// one-pixel margin: right and bottom edges first, then left and top (so a
// frame larger than the area keeps its left and top edge visible). The size
// never changes.
yaaf::XGRect ClampRectToArea(const yaaf::XGRect& content, const FrameInsets& frame, const yaaf::XGRect& area);
// The usable screen (the main window's client area); empty when unknown.
yaaf::XGRect UsableScreenArea();
// How far the form's frame lies outside its content; zeros without a window.
FrameInsets FormFrameInsets(const yaaf::XGForm* form);
// A place stored in a file brought back onto the usable screen: a frame
// larger than the screen is first cut to it (a damaged file never makes a
// giant window), then the rectangle is moved as by ClampRectToArea.
yaaf::XGRect ClampStoredRectToScreen(const yaaf::XGForm& form, const yaaf::XGRect& content);
// The content rectangle a window is given back from a stored place: an
// empty place (never stored), or one smaller than the window's least size
// (a damaged or collapsed record), gives the window its layout's size where
// it is (for a window just built: its layout's place); any other is brought
// onto the usable screen as by ClampStoredRectToScreen.
yaaf::XGRect RestoredPlace(const yaaf::XGForm& form, const yaaf::XGRect& stored);

// Keeps a window out of the way while the object lives: a shown window is
// hidden, and shown again behind the front window when the object goes (the
// status window during a print dialog), so the window printed from keeps the
// keyboard. Does nothing for null or a hidden window.
class HiddenWhile {
 public:
  explicit HiddenWhile(yaaf::XGForm* form) : fForm(form && form->IsVisible() ? form : nullptr) {
    if (fForm) fForm->Hide();
  }
  ~HiddenWhile() {
    if (fForm) fForm->ShowBehindFront();
  }
  HiddenWhile(const HiddenWhile&) = delete;
  HiddenWhile& operator=(const HiddenWhile&) = delete;

 private:
  yaaf::XGForm* fForm;
};

// Error alert "Unable to open file" / "File:  <name>".
void ReportFileOpenError(const std::string& path);

// Save chooser: the chosen file is created (which proves it can be written)
// and returned opened "wb"; null on cancel or failure (failure alerts).
std::FILE* ChooseSaveFile(const std::string& title, const std::string& defaultName);

// The alerts the circuit editor and the analysis windows raise: the error
// alert (OK) and the caution alert (true when the answer is OK), by
// catalogue code or by texts. By default the framework's; the application
// may route them (the link hands them to Sketchon+ while Sketchon+ runs
// analyses). Empty hooks fall back to the framework.
struct WindowAlertHooks {
  std::function<void(const std::string& message, const std::string& explanation)> error;
  std::function<bool(const std::string& message, const std::string& explanation)> caution;
  // The close question of a window with unsaved changes: 1 Save, 2 Don't
  // Save, 3 Cancel.
  std::function<int32_t(const std::string& name)> saveChanges;
  // True while the alerts go to Sketchon+ (it drives the program).
  std::function<bool()> mirrored;
};
void SetWindowAlertHooks(WindowAlertHooks hooks);
bool WindowAlertsMirrored();
// The close question naming the window (1 Save, 2 Don't Save, 3 Cancel).
int32_t AskSaveChanges(const std::string& name);
void ErrorAlertByCode(int32_t code);
void ErrorAlertText(const std::string& message, const std::string& explanation);
bool CautionAlertByCode(int32_t code);

// ---- number fields checked before they are used ----

// What a number field takes: any number (a scale suffix and units word
// allowed, as typed anywhere else), a whole number, a count (whole, 1 or
// more) or an index (whole, 0 or more).
enum class NumberRule : uint8_t { kReal, kWhole, kCount, kIndex };

// One field: its label as the window shows it, its text and its rule. A
// blank optional field passes.
struct NumberField {
  std::string label;
  std::string text;
  NumberRule rule = NumberRule::kReal;
  bool optional = false;
};

// True when the text begins with a number the rule takes; *value (when
// given) receives it.
[[nodiscard]] bool NumberFieldValid(const std::string& text, NumberRule rule, double* value = nullptr);
// Checks the fields in order. At the first one refused: the error alert
// ""<text>" is not a Valid Number" whose explanation names the field and
// what it takes, then false (so the caller runs and changes nothing).
[[nodiscard]] bool RequireNumberFields(std::initializer_list<NumberField> fields);
