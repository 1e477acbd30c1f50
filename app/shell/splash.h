// The splash picture shown for three seconds at start-up, and the About
// window (Help > About) that shows the same picture until a key or mouse
// button is pressed.
//
// The picture is the program's view kind 'Splh' (TSplashView): a drawn
// title picture with "Windows Version: " and the program's version at the
// bottom left. The splash is layout 190 (a pop-up shown without running
// modally), the About window layout 191 (a modal dialog). Without its layout
// neither is shown and start-up goes on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/yaaf/gui/window.h"

inline constexpr int32_t kSplashLayout = 190;
inline constexpr int32_t kAboutLayout = 191;
inline constexpr uint32_t kSplashViewKind = yaaf::MsgCode("Splh");
// Reported by the picture when a key or a mouse button is pressed on it.
inline constexpr uint32_t kMsgSplashDismiss = yaaf::MsgCode("Clos");
// The program's version text.
inline constexpr const char* kOhmrixVersion = "3.1.5";

class TSplashView : public yaaf::XGDrawnView {
 public:
  TSplashView(yaaf::XGForm* form, yaaf::XGView* parent, const yaaf::XGLayoutItem& item);
  void Draw(yaaf::XGDraw& draw) override;
  // A button press or a key reports kMsgSplashDismiss; movement does nothing.
  bool MouseDown(yaaf::XGPoint pt, int32_t flags) override;
  bool KeyChar(int32_t keyWord) override;
};

// Registers 'Splh' with the view factory.
void RegisterSplashView();

// Splash time in milliseconds (3000; tests shorten it).
void SetSplashDuration(int32_t milliseconds);
int32_t SplashDuration();

// Shows the splash and sets its deadline; false when there is no picture.
bool ShowSplashWindow();
// Waits until the deadline has passed, then removes the splash; nothing when
// none is shown.
void HideSplashWindow();
bool IsSplashShown();
// Runs the About window until a key or button press; false without picture.
bool RunAboutBox();
