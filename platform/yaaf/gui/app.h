// yaaf::XGAppCore and XGAppMultiWindow: the application object, its event
// loop with idle and periodic passes, work posted from other threads, the
// menu bar, the Escape-key flag and single-instance hand-over.
//
// Start-up: make one application object first (it makes Qt's application
// object when there is none, and puts the C numeric locale back after Qt has
// set the user's), register view kinds, then Run. Run shows and hides the
// splash, sends 'odoc' for each file named on the command line (or 'oapp'
// when there is none) and runs the event loop until Quit.
//
// Idle passes: every 15 ms, and as soon as possible after a Wake or a
// PostToGui, the target chain gets 'even' and queued broadcasts are
// delivered; every 500 ms it gets 'peri'. Both go on inside modal dialogs
// and alerts (they are timers of the GUI thread's event loop).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/yaaf/gui/dispatch.h"

namespace yaaf {

class XGMenuBar;

// Runs fn on the GUI thread, after the events already queued; callable from
// any thread. False when there is no application object.
bool PostToGui(std::function<void()> fn);
// True on the thread that made the application object.
bool IsGuiThread();

// The running modal dialog (or alert) stack: messages start at its top.
XGDispatch* GetModalTarget();
void PushModalTarget(XGDispatch* d);
void PopModalTarget(XGDispatch* d);
void ForgetModalTarget(XGDispatch* d);

class XGAppCore : public XGDispatch {
 public:
  XGAppCore(std::string title, int argc = 0, char** argv = nullptr);
  ~XGAppCore() override;
  XGAppCore(const XGAppCore&) = delete;
  XGAppCore& operator=(const XGAppCore&) = delete;

  static XGAppCore* GetApp();

  const XGDispatchTable* GetDispatchTable() const override;

  // Opens the given documents (or sends 'oapp') and runs the event loop
  // until Quit. Returns the loop's exit code.
  virtual int32_t Run(const std::vector<std::string>& files);
  virtual void Quit();
  // Sees every key press before it is delivered; true swallows it.
  // key: the layer's key word (see XGKeyWord), mods: 1 Shift, 2 Ctrl, 8 Alt.
  virtual bool FilterMessage(int32_t key, int32_t mods);
  virtual void ShowAboutBox() {}
  virtual void ShowSplash() {}
  virtual void HideSplash() {}

  // Held Escape key, readable from any thread.
  static bool IsEscapePressed();
  // Asks for an idle pass as soon as possible (any thread). Queues whose
  // messages the idle pass handles call it on every push, so a message
  // never waits for the idle timer.
  static void Wake();
  // The idle timer's period in milliseconds (15 unless set).
  void SetIdleInterval(int32_t ms);
  int32_t GetIdleInterval() const;
  // Runs one idle pass now (GUI thread).
  void IdlePass();
  void PeriodicPass();

  const std::string& GetTitle() const { return fTitle; }
  XGMenuBar* GetMenuBar() const { return fMenuBar.get(); }
  // Builds the menu bar (XGAppMultiWindow puts it on its main window).
  void SetMenuBar(std::unique_ptr<XGMenuBar> bar);

  // Single instance per user: true when this is the first instance (it then
  // listens for later ones, whose files arrive as 'odoc'). False when
  // another instance took the files (send them and exit).
  bool ClaimSingleInstance(const std::string& key, const std::vector<std::string>& files);

  struct Impl;
  Impl* GetImpl() const { return fImpl.get(); }

 protected:
  int32_t DoQuitApp(XGMessage& msg);
  int32_t DoMenu(XGMessage& msg);
  int32_t DoStatus(XGMessage& msg);

 private:
  std::string fTitle;
  std::unique_ptr<XGMenuBar> fMenuBar;
  std::unique_ptr<Impl> fImpl;
};

// The main window with a multiple-document area; its client area is the
// usable screen for document windows.
class XGAppMultiWindow : public XGAppCore {
 public:
  XGAppMultiWindow(std::string title, int argc = 0, char** argv = nullptr);
  ~XGAppMultiWindow() override;
  // Shows the main window (Run calls it).
  void ShowMainWindow();
  int32_t Run(const std::vector<std::string>& files) override;
  // The usable area for windows, in main-window client coordinates.
  struct Size {
    int32_t width, height;
  };
  Size GetUsableScreen() const;
  // The part of the document area that lies on the screen's available
  // area (panels and docks left out), in document-area coordinates; all
  // zeros when nothing of it is on the screen. A window placed inside it is
  // inside the main window's frame and on the screen.
  struct Area {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
  };
  Area GetUsableScreenArea() const;
  void* GetMainWidget() const;  // the QMainWindow, for the layer's own use

  // The main window's place on the desktop: its frame's top left and its
  // size (the size it has when not maximized), and whether it is
  // maximized. A new application's main window covers most of the screen.
  struct Place {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool maximized = false;
  };
  Place GetMainPlace() const;
  // Puts the main window there, brought onto the screen (cut to its size,
  // moved inside it); an empty size changes nothing.
  void SetMainPlace(const Place& place);
};

// Menu bar built from a table of rows, in order:
//   {kMenuBegin, 0, "&File"}          a top-level menu or (inside one) a submenu
//   {kMenuItem, 103, "&Open...\tCtrl+O", 'O'}   an item; key = Ctrl+letter or 0
//   {kMenuSeparator}, {kMenuWindows, 12, "Empty"} (window list), {kMenuEnd}
// Before a menu opens, and before an accelerator fires, each command is asked
// along the target chain with 'stat'; choosing it sends 'menu'.
enum XGMenuRowKind : uint8_t { kMenuBegin, kMenuEnd, kMenuItem, kMenuSeparator, kMenuWindows };
struct XGMenuRow {
  XGMenuRowKind kind;
  int32_t command = 0;
  const char* text = "";
  char key = 0;
};

class XGMenuBar {
 public:
  explicit XGMenuBar(const std::vector<XGMenuRow>& rows);
  ~XGMenuBar();

  // Gives command the accelerator Ctrl+letter (taken from any other
  // command); letter 0 removes its accelerator.
  void SetCommandKey(int32_t command, char letter);
  char GetCommandKey(int32_t command) const;
  // New text (Latin-1, "&" marks the mnemonic; a "\t..." suffix is kept
  // from the accelerator).
  void SetItemText(int32_t command, const std::string& text);
  std::string GetItemText(int32_t command) const;
  bool HasCommand(int32_t command) const;
  // Asks 'stat' for every item now (done before a menu opens).
  void UpdateEnabling();
  bool IsItemEnabled(int32_t command) const;
  // Rebuilds the window list (done before a menu opens); its texts.
  void UpdateWindowList();
  std::vector<std::string> WindowListTexts() const;
  // Runs the accelerator Ctrl+letter: 'stat', then 'menu' when enabled.
  // True when a command has that key and was enabled.
  bool FireAccelerator(char letter);
  // Chooses the item as a user would ('stat' first); true when sent.
  bool ChooseItem(int32_t command);

  struct Impl;
  Impl* GetImpl() const { return fImpl.get(); }

 private:
  std::unique_ptr<Impl> fImpl;
};

// Cursors: a list of busy-cursor frames (ids of the layer's cursor shapes)
// and the spinning busy cursor.
void XGSetCursorList(const std::vector<int32_t>& frames);
void XGSpinCursor();
void XGResetCursor();
int32_t XGCurrentCursorFrame();  // -1 when the normal cursor is shown

// Opens a file or URL with the program the desktop associates with it
// (never through a shell). False when the desktop refused.
bool XGOpenWithAssociatedProgram(const std::string& pathOrUrl);

}  // namespace yaaf
