// Splash and About window.
#include "app/shell/splash.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/yaaf/gui/layout.h"
#include "platform/yaaf/gui/test_driver.h"
#include "platform/yaaf/threads.h"

namespace {

// Draws the title picture and shows it either as a timed splash or in the modal About window.
// ShowSplashWindow keeps the dialog in gSplash and sets a deadline, the caller carries on, and
// HideSplashWindow sleeps out the remaining time before destroying it. In the About window the
// picture reports kMsgSplashDismiss, and AboutCallback answers by ending the dialog. Both routes
// register the view kind before a layout is loaded.
int32_t gSplashMs = 3000;
std::unique_ptr<yaaf::XGDialog> gSplash;
uint32_t gSplashDeadline = 0;

constexpr yaaf::XGColor kBackground = 0x00603010;  // dark blue (0x00BBGGRR)
constexpr yaaf::XGColor kTrace = 0x0040E0F0;       // amber
constexpr yaaf::XGColor kLabel = 0x00FFFFFF;

int32_t AboutCallback(yaaf::XGDialog* dlg, uint32_t code, int32_t, intptr_t arg) {
  if (code == yaaf::kMsgDialog && arg == 2) {
    // Keys go to the picture, which ends the window on any of them.
    if (yaaf::XGView* picture = dlg->FindView(1)) picture->Focus();
    return 0;
  }
  if (code != kMsgSplashDismiss) return -1;
  dlg->EndDialog(0);
  return 0;
}

}  // namespace

TSplashView::TSplashView(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item)
    : yaaf::XGDrawnView(form, parent, item) {}

void TSplashView::Draw(yaaf::XGDraw& draw) {
  yaaf::XGRect b = GetBounds();
  draw.SetForeColor(kBackground);
  draw.FillRect(b);
  // A damped oscillation across the picture.
  draw.SetForeColor(kTrace);
  draw.SetPenSize(2);
  std::vector<yaaf::XGPoint> wave;
  int32_t mid = b.top + b.Height() / 2;
  // Leaves 20 units free on each side. The minimum of 1 keeps the division by width valid when the
  // view is 40 wide or less.
  int32_t width = std::max(1, b.Width() - 40);
  for (int32_t i = 0; i <= width; i += 2) {
    double t = static_cast<double>(i) / width;
    // As t runs from 0 to 1 the sine makes six full periods, while the amplitude falls from a
    // quarter of the height to about 5 percent of that.
    double y = std::exp(-3.0 * t) * std::sin(t * 6.0 * 2.0 * 3.14159265358979) * b.Height() / 4.0;
    wave.push_back({b.left + 20 + i, mid - static_cast<int32_t>(y)});
  }
  draw.Polyline(wave);
  draw.SetPenSize(1);
  draw.SetForeColor(kLabel);
  draw.SetFont(yaaf::XGFont(yaaf::XGFontSpec{false, 28, true}));
  draw.DrawText(b.left + 20, b.top + 44, "Ohmrix");
  draw.SetFont(yaaf::XGFont(yaaf::XGFontSpec{false, 11, false}));
  const char* label = "Windows Version: ";
  int32_t x = b.left + 5;
  int32_t y = b.bottom - 24;
  draw.DrawText(x, y, label);
  draw.DrawText(x + draw.StringWidth(label), y, kOhmrixVersion);
}

bool TSplashView::MouseDown(yaaf::XGPoint, int32_t flags) {
  if (flags & (yaaf::kButtonLeft | yaaf::kButtonRight | yaaf::kButtonMiddle)) Report(kMsgSplashDismiss);
  return false;
}

bool TSplashView::KeyChar(int32_t) {
  Report(kMsgSplashDismiss);
  return true;
}

void RegisterSplashView() { yaaf::RegisterViewKind<TSplashView>(kSplashViewKind); }

// Takes effect at the next ShowSplashWindow, which computes the deadline; a splash already shown
// keeps its own.
void SetSplashDuration(int32_t milliseconds) { gSplashMs = milliseconds < 0 ? 0 : milliseconds; }
int32_t SplashDuration() { return gSplashMs; }

bool ShowSplashWindow() {
  // A second call keeps the window and its original deadline.
  if (gSplash) return true;
  RegisterSplashView();
  auto splash = std::make_unique<yaaf::XGDialog>();
  std::string error;
  yaaf::XGLayout layout;
  if (!yaaf::LoadLayout(kSplashLayout, layout, error) || !splash->BuildFromLayout(layout, error)) return false;
  splash->Show();
  // Set only once the dialog is built and shown, so after a failure HideSplashWindow finds nothing
  // and returns without waiting.
  gSplash = std::move(splash);
  gSplashDeadline = yaaf::TickCount() + static_cast<uint32_t>(gSplashMs);
  // Let the picture paint once before the wait.
  yaaf::XGTestDriver::Pump();
  return true;
}

void HideSplashWindow() {
  if (!gSplash) return;
  // Wrap-safe: the difference to the deadline as a signed span.
  for (;;) {
    // With the deadline at 100 just past the wrap and the clock at 4294967196, the difference is
    // 200. It is taken anew after each sleep, so waking early only leads to another, shorter
    // sleep.
    int32_t left = static_cast<int32_t>(gSplashDeadline - yaaf::TickCount());
    if (left <= 0) break;
    yaaf::Sleep(static_cast<uint32_t>(left));
  }
  gSplash.reset();
}

bool IsSplashShown() { return gSplash != nullptr; }

bool RunAboutBox() {
  RegisterSplashView();
  yaaf::XGLayout layout;
  std::string error;
  // The loaded layout is not used further; this only finds out whether it is available before the
  // modal run, which is given the layout number.
  if (!yaaf::LoadLayout(kAboutLayout, layout, error)) return false;
  return yaaf::XGDialog::RunModalDialog(kAboutLayout, AboutCallback, nullptr) >= 0;
}
