// Window placement, file-open errors and the save chooser.
#include "editor/window_helpers.h"

#include <algorithm>
#include <cmath>

#include "input/numbers.h"

#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/window.h"

using yaaf::XGRect;

// Works on the frame rectangle, built by adding the insets, and takes them off again at the end.
// With an area 1024 wide and insets of 8, content from 900 to 1100 has a frame from 892 to 1108;
// it moves by -85 to end at 1023, and the content comes back as 815 to 1015.
XGRect ClampRectToArea(const XGRect& content, const FrameInsets& frame, const XGRect& area) {
  XGRect f{content.left - frame.left, content.top - frame.top, content.right + frame.right,
           content.bottom + frame.bottom};
  auto moveH = [&](int32_t dx) { f.left += dx, f.right += dx; };
  auto moveV = [&](int32_t dy) { f.top += dy, f.bottom += dy; };
  if (f.right >= area.right) moveH(area.right - 1 - f.right);
  if (f.bottom >= area.bottom) moveV(area.bottom - 1 - f.bottom);
  if (f.left < area.left + 1) moveH(area.left + 1 - f.left);
  if (f.top < area.top + 1) moveV(area.top + 1 - f.top);
  return {f.left + frame.left, f.top + frame.top, f.right - frame.right, f.bottom - frame.bottom};
}

XGRect UsableScreenArea() {
  if (auto* app = dynamic_cast<yaaf::XGAppMultiWindow*>(yaaf::XGAppCore::GetApp())) {
    const auto s = app->GetUsableScreen();
    if (s.width > 0 && s.height > 0) return {0, 0, s.width, s.height};
  }
  return {0, 0, 0, 0};
}

FrameInsets FormFrameInsets(const yaaf::XGForm* form) {
  if (!form || !form->Widget()) return {};
  const XGRect c = form->GetContentRect(), f = form->GetFrameRect();
  // Each inset is held at zero or more, as FrameInsets promises, even if the form reports a frame
  // edge inside its content.
  return {std::max(0, c.left - f.left), std::max(0, c.top - f.top), std::max(0, f.right - c.right),
          std::max(0, f.bottom - c.bottom)};
}

namespace {

// An empty area would make the size limits of ClampStoredRectToScreen negative, so an unknown
// screen counts as 1024 by 768.
XGRect ScreenOrDefault() {
  const XGRect area = UsableScreenArea();
  return area.IsEmpty() ? XGRect{0, 0, 1024, 768} : area;
}

}  // namespace

XGRect ClampStoredRectToScreen(const yaaf::XGForm& form, const XGRect& content) {
  const XGRect area = ScreenOrDefault();
  const FrameInsets in = FormFrameInsets(&form);
  XGRect r = content;
  // The 2 is the one-pixel margin on both sides: on a screen 1024 wide with insets of 8, the
  // content is cut to 1006, so its frame of 1022 just fits between 1 and 1023.
  r.right = r.left + std::min(r.Width(), area.Width() - 2 - in.left - in.right);
  r.bottom = r.top + std::min(r.Height(), area.Height() - 2 - in.top - in.bottom);
  return ClampRectToArea(r, in, area);
}

XGRect RestoredPlace(const yaaf::XGForm& form, const XGRect& stored) {
  const yaaf::XGSize least = form.GetMinimumContentSize();
  const bool usable = !stored.IsEmpty() && stored.Width() >= least.width && stored.Height() >= least.height;
  if (usable) return ClampStoredRectToScreen(form, stored);
  const XGRect now = form.GetContentRect();
  const yaaf::XGSize size = form.GetLayoutSize();
  // The layout's size goes through the same clamp, so a layout larger than the screen is cut too.
  return ClampStoredRectToScreen(form, {now.left, now.top, now.left + size.width, now.top + size.height});
}

void ReportFileOpenError(const std::string& path) {
  size_t slash = path.find_last_of('/');
  yaaf::XGErrorAlert((129 << 16) | 2, {slash == std::string::npos ? path : path.substr(slash + 1)});
}

std::FILE* ChooseSaveFile(const std::string& title, const std::string& defaultName) {
  std::string path = yaaf::XGChooseSaveFile(title, defaultName, "All Files|*.*|");
  if (path.empty()) return nullptr;
  // Opening with "wb" empties an existing file at once, before the caller writes anything. The
  // caller owns the returned stream and must close it.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) ReportFileOpenError(path);
  return f;
}

namespace {

// A local static is built on first use, so the hooks can be set or read even during the start-up
// of other files' globals.
WindowAlertHooks& AlertHooks() {
  static WindowAlertHooks hooks;
  return hooks;
}

}  // namespace

// Replaces the whole set: a hook left empty in the new one goes back to the framework's alert.
void SetWindowAlertHooks(WindowAlertHooks hooks) { AlertHooks() = std::move(hooks); }

void ErrorAlertByCode(int32_t code) {
  std::string message, explanation;
  // Without an error hook the catalogue is not read here. A code whose texts can't be found goes
  // to the framework even when a hook is set.
  if (!AlertHooks().error || !yaaf::XGGetErrorMessage(code, message, explanation)) {
    (void)yaaf::XGErrorAlert(code);
    return;
  }
  AlertHooks().error(message, explanation);
}

void ErrorAlertText(const std::string& message, const std::string& explanation) {
  if (AlertHooks().error) {
    AlertHooks().error(message, explanation);
  } else {
    (void)yaaf::XGErrorAlertText(message, explanation);
  }
}

bool CautionAlertByCode(int32_t code) {
  std::string message, explanation;
  yaaf::XGGetErrorMessage(code, message, explanation);
  if (AlertHooks().caution) return AlertHooks().caution(message, explanation);
  return yaaf::XGCautionAlertText(message, explanation) == 1;
}

int32_t AskSaveChanges(const std::string& name) {
  if (AlertHooks().saveChanges) return AlertHooks().saveChanges(name);
  return yaaf::XGAskSaveChanges(name);
}

bool WindowAlertsMirrored() { return AlertHooks().mirrored && AlertHooks().mirrored(); }

bool NumberFieldValid(const std::string& text, NumberRule rule, double* value) {
  const char* cursor = text.c_str();
  UnitsCode units{};
  const double* parsed = parse_number_with_units(&cursor, &units);
  if (!parsed || !std::isfinite(*parsed)) return false;
  const double v = *parsed;
  // Stored before the rule is tested, so a 2.5 refused as a count still reaches the caller; go by
  // the return value.
  if (value) *value = v;
  if (rule == NumberRule::kReal) return true;
  // Whole values are kept within plus or minus 2147483647, so an accepted one fits an int32_t.
  if (v != std::trunc(v) || std::fabs(v) > 2147483647.0) return false;
  if (rule == NumberRule::kCount) return v >= 1;
  if (rule == NumberRule::kIndex) return v >= 0;
  return true;
}

bool RequireNumberFields(std::initializer_list<NumberField> fields) {
  for (const NumberField& f : fields) {
    const bool blank = f.text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
    // Only an optional field may be blank; a blank required one goes on to the number check like
    // any other text.
    if (blank && f.optional) continue;
    if (NumberFieldValid(f.text, f.rule)) continue;
    std::string message, explanation;
    if (!yaaf::XGGetErrorMessage((129 << 16) | 16, message, explanation)) message = "\"#1S\" is not a Valid Number";
    // Indexed by the value of NumberRule, so the entries must keep the order of its enumerators,
    // and a new rule needs its own entry.
    static const char* const kTakes[] = {"a number", "a whole number", "a whole number of 1 or more",
                                         "a whole number of 0 or more"};
    // Always shown here, never handed to the peer program: the user is typing.
    (void)yaaf::XGErrorAlertText(yaaf::FillAlertParams(message, {f.text}),
                                 f.label + " takes " + kTakes[static_cast<int>(f.rule)] + ".");
    return false;
  }
  return true;
}
