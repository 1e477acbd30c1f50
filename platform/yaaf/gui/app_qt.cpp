// The application object over QApplication: idle and periodic timers, work
// posted from other threads, the key filter (Escape flag, accelerators),
// menus with 'stat' enabling, cursors, single instance, associated programs.
#include "platform/yaaf/gui/app.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <clocale>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>

#include "platform/yaaf/gui/qt_private.h"
#include "platform/yaaf/gui/window.h"

namespace yaaf {
namespace {

XGAppCore* gApp = nullptr;
std::thread::id gGuiThread;
std::atomic<bool> gEscape{false};
std::atomic<bool> gWakePosted{false};
std::vector<XGDispatch*> gModalStack;
bool gInIdle = false;
std::size_t gIdleModalDepth = 0;  // modal dialogs open when the running pass began

std::vector<int32_t> gCursorFrames;
int32_t gCursorIndex = -1;

}  // namespace

bool IsGuiThread() { return gApp && std::this_thread::get_id() == gGuiThread; }

namespace {

// A call for the GUI thread travels as an event of its own to a receiver
// living there. Qt's event queue hands it over under Qt's own lock, which a
// race detector cannot see in a Qt not built for it: under the detector the
// hand-over is told to it (released on one token when posted, acquired when
// the GUI thread looks at posted events), as Qt's lock orders it.
#if defined(__SANITIZE_THREAD__)
#define YAAF_TELL_RACE_DETECTOR 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define YAAF_TELL_RACE_DETECTOR 1
#endif
#endif
#ifdef YAAF_TELL_RACE_DETECTOR
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
char gPostedToken;
void HandOver() { __tsan_release(&gPostedToken); }
#else
void HandOver() {}
#endif

const QEvent::Type kGuiCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class GuiCallEvent : public QEvent {
 public:
  explicit GuiCallEvent(std::function<void()> fn) : QEvent(kGuiCallEvent), fFn(std::move(fn)) {}
  // Deleted by Qt after delivery, or unread when the queue is emptied.
  ~GuiCallEvent() override { qt::TakeOverPosted(); }
  std::function<void()> fFn;
};

class GuiCallReceiver : public QObject {
 public:
  bool event(QEvent* e) override {
    qt::TakeOverPosted();
    if (e->type() != kGuiCallEvent) return QObject::event(e);
    std::function<void()> fn = std::move(static_cast<GuiCallEvent*>(e)->fFn);
    if (fn) fn();
    return true;
  }
};

// The receiver: made once, from whichever thread posts first, and moved to
// the GUI thread, where its events are delivered; never freed.
GuiCallReceiver* CallReceiver(QCoreApplication* app) {
  static GuiCallReceiver* const receiver = [app] {
    auto* r = new GuiCallReceiver;
    r->moveToThread(app->thread());
    return r;
  }();
  return receiver;
}

}  // namespace

bool PostToGui(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  GuiCallReceiver* receiver = CallReceiver(app);
  auto* e = new GuiCallEvent(std::move(fn));
  HandOver();
  QCoreApplication::postEvent(receiver, e);
  return true;
}

bool qt::IdlePassRunning() { return gInIdle; }

void qt::TakeOverPosted() {
#ifdef YAAF_TELL_RACE_DETECTOR
  __tsan_acquire(&gPostedToken);
#endif
}

XGDispatch* GetModalTarget() { return gModalStack.empty() ? nullptr : gModalStack.back(); }
void PushModalTarget(XGDispatch* d) { gModalStack.push_back(d); }
void PopModalTarget(XGDispatch* d) {
  if (!gModalStack.empty() && gModalStack.back() == d) gModalStack.pop_back();
}
void ForgetModalTarget(XGDispatch* d) { std::erase(gModalStack, d); }

// ---- key filter ----

namespace {

int32_t ModsOf(Qt::KeyboardModifiers m) {
  int32_t mods = 0;
  if (m & Qt::ShiftModifier) mods |= 1;
  if (m & Qt::ControlModifier) mods |= 2;
  if (m & Qt::AltModifier) mods |= 8;
  return mods;
}

// A modal dialog of the layer or of Qt (choosers, alerts), an open menu, or
// a key meant for a dialog's own widget.
bool DialogOrMenuUp(QWidget* receiver) {
  if (!gModalStack.empty() || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return true;
  QWidget* top = receiver ? receiver->window() : nullptr;
  return top && qobject_cast<QDialog*>(top) != nullptr;
}

// Closing the main window is a quit request, which may be refused.
class MainCloseFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Close) return QObject::eventFilter(watched, e);
    e->ignore();
    QMetaObject::invokeMethod(qApp, [] {
      if (XGAppCore* app = XGAppCore::GetApp()) app->Dispatch(kMsgQuitApp);
    }, Qt::QueuedConnection);
    return true;
  }
};

class KeyFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    qt::TakeOverPosted();
    if (e->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Escape && !k->isAutoRepeat()) gEscape = false;
      return QObject::eventFilter(watched, e);
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    // A key event reaches the filter once per widget on its way; take it
    // only at the widget it is meant for.
    if (!watched->isWidgetType()) return false;
    // Keys typed into an open menu, a dialog or an alert belong to it: they
    // neither stop the engine nor run menu commands in the windows behind.
    const bool forWindows = !DialogOrMenuUp(static_cast<QWidget*>(watched));
    if (e->type() == QEvent::KeyPress && k->key() == Qt::Key_Escape && !k->isAutoRepeat() && forWindows) gEscape = true;
    if (!gApp) return false;
    if (e->type() == QEvent::KeyPress && forWindows) qt::KeyArrives(static_cast<QWidget*>(watched));
    if (e->type() == QEvent::KeyPress && gApp->FilterMessage(k->key(), ModsOf(k->modifiers()))) return true;
    // Ctrl+letter accelerators of the menu bar.
    if (e->type() == QEvent::KeyPress && (k->modifiers() & Qt::ControlModifier) && !(k->modifiers() & Qt::AltModifier) &&
        k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z && forWindows) {
      XGMenuBar* bar = gApp->GetMenuBar();
      if (bar && bar->FireAccelerator(static_cast<char>('A' + (k->key() - Qt::Key_A)))) return true;
    }
    return false;
  }
};

}  // namespace

// ---- application ----

struct XGAppCore::Impl {
  int argc = 1;
  std::vector<std::string> argStore;
  std::vector<char*> argv;
  std::unique_ptr<QApplication> ownedApp;
  QTimer idleTimer;
  QTimer periTimer;
  KeyFilter keys;
  std::unique_ptr<QLocalServer> instanceServer;
  QMainWindow* mainWindow = nullptr;
  QMdiArea* mdi = nullptr;
  MainCloseFilter mainClose;
};

XGAppCore::XGAppCore(std::string title, int argc, char** argv) : fTitle(std::move(title)), fImpl(std::make_unique<Impl>()) {
  assert(!gApp && "one application object");
  gApp = this;
  gGuiThread = std::this_thread::get_id();
  if (!QCoreApplication::instance()) {
    Impl& m = *fImpl;
    for (int i = 0; i < argc; ++i) m.argStore.emplace_back(argv[i]);
    if (m.argStore.empty()) m.argStore.emplace_back("ohmrix");
    for (std::string& s : m.argStore) m.argv.push_back(s.data());
    m.argv.push_back(nullptr);
    m.argc = static_cast<int>(m.argStore.size());
    m.ownedApp = std::make_unique<QApplication>(m.argc, m.argv.data());
  }
  // Qt has set the process locale from the environment; numbers are read
  // and printed with a point everywhere in the program.
  std::setlocale(LC_NUMERIC, "C");
  QCoreApplication::setApplicationName(qt::ToQ(fTitle));
  qApp->installEventFilter(&fImpl->keys);
  fImpl->idleTimer.setInterval(15);
  QObject::connect(&fImpl->idleTimer, &QTimer::timeout, [this] { IdlePass(); });
  fImpl->idleTimer.start();
  fImpl->periTimer.setInterval(500);
  QObject::connect(&fImpl->periTimer, &QTimer::timeout, [this] { PeriodicPass(); });
  fImpl->periTimer.start();
  // 'acap': the application became active (1) or inactive (0).
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
    // Escape released while another program had the keyboard never reaches
    // the key filter: the key is no longer held for this program.
    if (state != Qt::ApplicationActive) gEscape = false;
    SendToTarget(kMsgActivateApp, 0, state == Qt::ApplicationActive ? 1 : 0);
  });
}

XGAppCore::~XGAppCore() {
  fImpl->idleTimer.stop();
  fImpl->periTimer.stop();
  if (qApp) qApp->removeEventFilter(&fImpl->keys);
  fMenuBar.reset();
  fImpl->instanceServer.reset();
  gModalStack.clear();
  gApp = nullptr;
  // Work posted for this application is dropped with it, a posted wake
  // included: the next application's first wake must post again.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QCoreApplication::removePostedEvents(app);
    QCoreApplication::removePostedEvents(CallReceiver(app));
  }
  gWakePosted = false;
}

XGAppCore* XGAppCore::GetApp() { return gApp; }

const XGDispatchTable* XGAppCore::GetDispatchTable() const {
  static const XGDispatchRow rows[] = {
      Row(kMsgQuitApp, &XGAppCore::DoQuitApp),
      Row(kMsgMenu, &XGAppCore::DoMenu),
      Row(kMsgStatus, &XGAppCore::DoStatus),
  };
  static const XGDispatchTable table = {rows, std::size(rows), XGDispatch::GetDispatchTable()};
  return &table;
}

int32_t XGAppCore::DoQuitApp(XGMessage&) {
  // Every remaining window is asked first (a document window with unsaved
  // edits asks whether to save); one refusal keeps the program running.
  if (!XGForm::CloseAll()) return 0;
  Quit();
  return 0;
}

int32_t XGAppCore::DoMenu(XGMessage& msg) {
  switch (msg.command) {
    case 1: ShowAboutBox(); return 0;
    case 3: return Dispatch(kMsgQuitApp);
    default: return -1;
  }
}

int32_t XGAppCore::DoStatus(XGMessage& msg) {
  if (msg.command == 1 || msg.command == 3) {
    if (msg.enabled) *msg.enabled = true;
    return 0;
  }
  return -1;
}

int32_t XGAppCore::Run(const std::vector<std::string>& files) {
  ShowSplash();
  HideSplash();
  if (files.empty()) {
    Dispatch(kMsgOpenApp);
  } else {
    for (const std::string& f : files) {
      std::string path = f;
      Dispatch(kMsgOpenDoc, 0, 0, &path);
    }
  }
  return QApplication::exec();
}

void XGAppCore::Quit() { QCoreApplication::exit(0); }

bool XGAppCore::FilterMessage(int32_t, int32_t) { return false; }

bool XGAppCore::IsEscapePressed() { return gEscape.load(); }

void XGAppCore::Wake() {
  if (gWakePosted.exchange(true)) return;
  const bool posted = PostToGui([] {
    gWakePosted = false;
    if (gApp) gApp->IdlePass();
  });
  // Without an application nothing will run the pass: a later wake must
  // post again.
  if (!posted) gWakePosted = false;
}

void XGAppCore::SetIdleInterval(int32_t ms) { fImpl->idleTimer.setInterval(std::max<int32_t>(ms, 1)); }

int32_t XGAppCore::GetIdleInterval() const { return fImpl->idleTimer.interval(); }

void XGAppCore::IdlePass() {
  // Passes never nest directly, but a modal dialog that an idle handler
  // opens gets idle passes inside its loop, as every modal loop does (a
  // dialog waiting for an answer the idle pass brings must get it).
  const std::size_t depth = gModalStack.size();
  if (gInIdle && depth <= gIdleModalDepth) return;
  const bool outer = gInIdle;
  const std::size_t outerDepth = gIdleModalDepth;
  gInIdle = true;
  gIdleModalDepth = depth;
  SendToTarget(kMsgIdle);
  XGSend::DeliverPending();
  gInIdle = outer;
  gIdleModalDepth = outerDepth;
}

void XGAppCore::PeriodicPass() { SendToTarget(kMsgPeriodic); }

// A menu bar made while the main window exists puts its menus on it.
void XGAppCore::SetMenuBar(std::unique_ptr<XGMenuBar> bar) { fMenuBar = std::move(bar); }

bool XGAppCore::ClaimSingleInstance(const std::string& key, const std::vector<std::string>& files) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string path = runtime && *runtime ? std::string(runtime) + "/" + key + ".sock"
                                         : "/tmp/" + key + "-" + std::to_string(::getuid()) + ".sock";
  QString qpath = QString::fromLocal8Bit(path.c_str());
  {
    QLocalSocket peer;
    peer.connectToServer(qpath);
    if (peer.waitForConnected(500)) {
      QByteArray payload;
      for (const std::string& f : files) payload += QByteArray(f.data(), static_cast<qsizetype>(f.size())) + '\n';
      payload += '\n';
      peer.write(payload);
      peer.waitForBytesWritten(2000);
      peer.disconnectFromServer();
      return false;
    }
  }
  QLocalServer::removeServer(qpath);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(qpath)) {
    std::fprintf(stderr, "yaaf: cannot listen for other instances at %s\n", path.c_str());
    return true;  // carry on as the only instance
  }
  QLocalServer* s = server.get();
  QObject::connect(s, &QLocalServer::newConnection, [s] {
    while (QLocalSocket* c = s->nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(c, &QLocalSocket::readyRead, [c, buffer] {
        *buffer += c->readAll();
        // The list ends with an empty line.
        if (!buffer->endsWith("\n\n") && *buffer != "\n") return;
        QList<QByteArray> lines = buffer->split('\n');
        buffer->clear();
        for (const QByteArray& line : lines) {
          if (line.isEmpty() || !gApp) continue;
          std::string path(line.constData(), static_cast<size_t>(line.size()));
          SendToTarget(kMsgOpenDoc, 0, 0, &path);
        }
      });
      QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
    }
  });
  fImpl->instanceServer = std::move(server);
  return true;
}

// ---- multiple-document application ----

XGAppMultiWindow::XGAppMultiWindow(std::string title, int argc, char** argv) : XGAppCore(std::move(title), argc, argv) {
  Impl& m = *GetImpl();
  m.mainWindow = new QMainWindow;
  m.mainWindow->setWindowTitle(qt::ToQ(GetTitle()));
  m.mdi = new QMdiArea(m.mainWindow);
  m.mainWindow->setCentralWidget(m.mdi);
  m.mainWindow->installEventFilter(&m.mainClose);
  // Most of the screen (never less than 1024 x 768), centred on it.
  QRect screen(0, 0, 1024, 768);
  if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->availableGeometry();
  const int w = std::max(1024, screen.width() * 9 / 10), h = std::max(768, screen.height() * 9 / 10);
  m.mainWindow->resize(w, h);
  m.mainWindow->move(screen.left() + std::max(0, (screen.width() - w) / 2),
                     screen.top() + std::max(0, (screen.height() - h) / 2));
}

XGAppMultiWindow::Place XGAppMultiWindow::GetMainPlace() const {
  const QMainWindow* w = GetImpl()->mainWindow;
  const QRect normal = w->isMaximized() || w->isFullScreen() ? w->normalGeometry() : w->geometry();
  const QPoint frame = w->isMaximized() ? normal.topLeft() - (w->geometry().topLeft() - w->frameGeometry().topLeft())
                                        : w->frameGeometry().topLeft();
  return {frame.x(), frame.y(), normal.width(), normal.height(), w->isMaximized()};
}

void XGAppMultiWindow::SetMainPlace(const Place& place) {
  if (place.width <= 0 || place.height <= 0) return;
  QMainWindow* w = GetImpl()->mainWindow;
  QRect r(place.left, place.top, place.width, place.height);
  QScreen* screen = QGuiApplication::screenAt(r.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect avail = screen->availableGeometry();
    r.setWidth(std::min(r.width(), avail.width()));
    r.setHeight(std::min(r.height(), avail.height()));
    r.moveLeft(std::clamp(r.left(), avail.left(), avail.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), avail.top(), avail.bottom() + 1 - r.height()));
  }
  w->resize(r.size());
  w->move(r.topLeft());
  if (place.maximized) w->setWindowState(w->windowState() | Qt::WindowMaximized);
  else w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
}

XGAppMultiWindow::~XGAppMultiWindow() {
  Impl& m = *GetImpl();
  SetMenuBar(nullptr);
  delete m.mainWindow;
  m.mainWindow = nullptr;
  m.mdi = nullptr;
}

void XGAppMultiWindow::ShowMainWindow() { GetImpl()->mainWindow->show(); }

int32_t XGAppMultiWindow::Run(const std::vector<std::string>& files) {
  ShowMainWindow();
  return XGAppCore::Run(files);
}

XGAppMultiWindow::Size XGAppMultiWindow::GetUsableScreen() const {
  Impl& m = *GetImpl();
  // Before the main window was first shown its parts are not laid out yet:
  // lay them out now, and take the document area inside its frame.
  if (!m.mainWindow->isVisible()) {
    if (m.mainWindow->layout()) m.mainWindow->layout()->activate();
    QSize s = m.mdi->contentsRect().size();
    return {s.width(), s.height()};
  }
  QSize s = m.mdi->viewport()->size();
  return {s.width(), s.height()};
}

XGAppMultiWindow::Area XGAppMultiWindow::GetUsableScreenArea() const {
  Impl& m = *GetImpl();
  const Size size = GetUsableScreen();
  QRect area(0, 0, size.width, size.height);
  // Where the document area lies on the desktop: before the first show the
  // main window's own place stands for it.
  const bool shown = m.mainWindow->isVisible();
  const QPoint origin = shown ? m.mdi->viewport()->mapToGlobal(QPoint(0, 0))
                              : m.mdi->mapToGlobal(m.mdi->contentsRect().topLeft());
  QScreen* screen = m.mainWindow->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) area &= screen->availableGeometry().translated(-origin);
  if (area.isEmpty()) return {};
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

void* XGAppMultiWindow::GetMainWidget() const { return GetImpl()->mainWindow; }

// ---- menus ----

struct XGMenuBar::Impl {
  std::unique_ptr<QMenuBar> ownedBar;
  QMenuBar* bar = nullptr;
  struct Item {
    QAction* action;
    std::string text;  // without the accelerator suffix
    char key;
  };
  std::map<int32_t, Item> items;
  std::vector<QMenu*> windowMenus;
  std::vector<QAction*> windowItems;  // one per open window, after the placeholder
  int32_t windowPlaceholder = -1;

  static std::string StripSuffix(const std::string& text) {
    size_t tab = text.find('\t');
    return tab == std::string::npos ? text : text.substr(0, tab);
  }
  void Show(Item& it) {
    std::string shown = it.text;
    if (it.key) shown += std::string("\tCtrl+") + it.key;
    it.action->setText(qt::ToQ(shown));
  }
};

XGMenuBar::XGMenuBar(const std::vector<XGMenuRow>& rows) : fImpl(std::make_unique<Impl>()) {
  Impl& m = *fImpl;
  XGAppCore* app = XGAppCore::GetApp();
  QMainWindow* main = app && app->GetImpl()->mainWindow ? app->GetImpl()->mainWindow : nullptr;
  if (main) {
    m.bar = main->menuBar();
  } else {
    m.ownedBar = std::make_unique<QMenuBar>();
    m.bar = m.ownedBar.get();
  }
  std::vector<QMenu*> stack;
  for (const XGMenuRow& r : rows) {
    switch (r.kind) {
      case kMenuBegin: {
        QMenu* menu = stack.empty() ? m.bar->addMenu(qt::ToQ(r.text)) : stack.back()->addMenu(qt::ToQ(r.text));
        QObject::connect(menu, &QMenu::aboutToShow, [this] {
          UpdateEnabling();
          UpdateWindowList();
        });
        stack.push_back(menu);
        break;
      }
      case kMenuEnd:
        if (!stack.empty()) stack.pop_back();
        break;
      case kMenuSeparator:
        if (!stack.empty()) stack.back()->addSeparator();
        break;
      case kMenuWindows:
        if (!stack.empty()) m.windowMenus.push_back(stack.back());
        m.windowPlaceholder = r.command;
        [[fallthrough]];
      case kMenuItem: {
        if (stack.empty()) break;
        QAction* a = stack.back()->addAction(QString());
        int32_t command = r.command;
        QObject::connect(a, &QAction::triggered, [command] { SendToTarget(kMsgMenu, command); });
        Impl::Item item{a, Impl::StripSuffix(r.text ? r.text : ""), r.key};
        if (item.key >= 'a' && item.key <= 'z') item.key = static_cast<char>(item.key - 'a' + 'A');
        m.items[command] = item;
        m.Show(m.items[command]);
        break;
      }
    }
  }
}

XGMenuBar::~XGMenuBar() {
  // A bar on the main window goes with the window; clear it so no action
  // calls back into a menu bar object that is gone.
  if (!fImpl->ownedBar && fImpl->bar) fImpl->bar->clear();
}

void XGMenuBar::SetCommandKey(int32_t command, char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  auto it = fImpl->items.find(command);
  if (it == fImpl->items.end()) return;
  if (letter)
    for (auto& [cmd, item] : fImpl->items)
      if (item.key == letter && cmd != command) {
        item.key = 0;
        fImpl->Show(item);
      }
  it->second.key = letter;
  fImpl->Show(it->second);
}

char XGMenuBar::GetCommandKey(int32_t command) const {
  auto it = fImpl->items.find(command);
  return it == fImpl->items.end() ? 0 : it->second.key;
}

void XGMenuBar::SetItemText(int32_t command, const std::string& text) {
  auto it = fImpl->items.find(command);
  if (it == fImpl->items.end()) return;
  it->second.text = Impl::StripSuffix(text);
  fImpl->Show(it->second);
}

std::string XGMenuBar::GetItemText(int32_t command) const {
  auto it = fImpl->items.find(command);
  return it == fImpl->items.end() ? std::string() : qt::FromQ(it->second.action->text());
}

bool XGMenuBar::HasCommand(int32_t command) const { return fImpl->items.count(command) != 0; }

void XGMenuBar::UpdateEnabling() {
  for (auto& [cmd, item] : fImpl->items) {
    bool enabled = false;
    XGMessage msg{kMsgStatus, cmd, 0, nullptr, &enabled};
    SendToTarget(msg);
    item.action->setEnabled(enabled);
  }
}

// The window list: the placeholder item stays hidden while windows are
// open; one item per shown window, in creation order, brings it to front.
void XGMenuBar::UpdateWindowList() {
  Impl& m = *fImpl;
  for (QAction* a : m.windowItems) delete a;
  m.windowItems.clear();
  if (m.windowMenus.empty()) return;
  QMenu* menu = m.windowMenus.front();
  XGForm* front = XGForm::GetFrontWindow();
  bool any = false;
  for (XGForm* f : XGForm::Windows()) {
    if (!f->IsVisible()) continue;
    QAction* a = menu->addAction(qt::ToQ(f->GetTitle()));
    a->setCheckable(true);
    a->setChecked(f == front);
    QObject::connect(a, &QAction::triggered, [f] {
      for (XGForm* g : XGForm::Windows())
        if (g == f) f->BringToFront();
    });
    m.windowItems.push_back(a);
    any = true;
  }
  auto placeholder = m.items.find(m.windowPlaceholder);
  if (placeholder != m.items.end()) placeholder->second.action->setVisible(!any);
}

std::vector<std::string> XGMenuBar::WindowListTexts() const {
  std::vector<std::string> out;
  for (QAction* a : fImpl->windowItems) out.push_back(qt::FromQ(a->text()));
  return out;
}

bool XGMenuBar::IsItemEnabled(int32_t command) const {
  auto it = fImpl->items.find(command);
  return it != fImpl->items.end() && it->second.action->isEnabled();
}

bool XGMenuBar::ChooseItem(int32_t command) {
  if (!HasCommand(command)) return false;
  bool enabled = false;
  XGMessage stat{kMsgStatus, command, 0, nullptr, &enabled};
  SendToTarget(stat);
  if (!enabled) return false;
  SendToTarget(kMsgMenu, command);
  return true;
}

bool XGMenuBar::FireAccelerator(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (auto& [cmd, item] : fImpl->items)
    if (item.key == letter) return ChooseItem(cmd);
  return false;
}

// ---- cursors ----

void XGSetCursorList(const std::vector<int32_t>& frames) { gCursorFrames = frames; }

void XGSpinCursor() {
  if (!IsGuiThread()) {
    PostToGui([] { XGSpinCursor(); });
    return;
  }
  if (gCursorIndex < 0) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  gCursorIndex = gCursorFrames.empty() ? 0 : (gCursorIndex + 1) % static_cast<int32_t>(gCursorFrames.size());
}

void XGResetCursor() {
  if (!IsGuiThread()) {
    PostToGui([] { XGResetCursor(); });
    return;
  }
  if (gCursorIndex >= 0) QGuiApplication::restoreOverrideCursor();
  gCursorIndex = -1;
}

int32_t XGCurrentCursorFrame() {
  if (gCursorIndex < 0) return -1;
  return gCursorFrames.empty() ? 0 : gCursorFrames[static_cast<size_t>(gCursorIndex)];
}

bool XGOpenWithAssociatedProgram(const std::string& pathOrUrl) {
  if (!qt::HaveGuiApp() || pathOrUrl.empty()) return false;
  QString s = qt::ToQ(pathOrUrl);
  QUrl url = s.startsWith('/') ? QUrl::fromLocalFile(s) : QUrl(s, QUrl::StrictMode);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace yaaf
