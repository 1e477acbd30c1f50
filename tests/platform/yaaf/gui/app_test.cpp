// Application: the dispatch chain, menus with 'stat' enabling and
// accelerators, idle passes (also inside a modal loop), work posted from
// threads, broadcasts, the Escape flag, single instance and the C numeric
// locale.
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/test_driver.h"
#include "platform/yaaf/gui/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace {

using namespace yaaf;

// A link of a chain that answers 'stat' (enabled) and 'menu' for its own
// commands and logs what reached it.
class Link : public XGDispatch {
 public:
  Link(std::string name, std::vector<int32_t> commands, XGDispatch* next)
      : fName(std::move(name)), fCommands(std::move(commands)), fNext(next) {}
  const XGDispatchTable* GetDispatchTable() const override {
    static const XGDispatchRow rows[] = {Row(kMsgStatus, &Link::DoStatus), Row(kMsgMenu, &Link::DoMenu),
                                         Row(kMsgIdle, &Link::DoIdle), Row(MsgCode("Bcst"), &Link::DoBroadcast),
                                         Row(kMsgOpenDoc, &Link::DoOpen)};
    static const XGDispatchTable table = {rows, std::size(rows), XGDispatch::GetDispatchTable()};
    return &table;
  }
  XGDispatch* GetNextHandler() const override { return fNext; }

  int32_t DoStatus(XGMessage& m) {
    if (!Mine(m.command)) return -1;
    *m.enabled = true;
    return 0;
  }
  int32_t DoMenu(XGMessage& m) {
    if (!Mine(m.command)) return -1;
    ran.push_back(m.command);
    return 0;
  }
  int32_t DoIdle(XGMessage&) {
    ++idles;
    return -1;  // others get idle passes too
  }
  int32_t DoBroadcast(XGMessage& m) {
    broadcasts.push_back(static_cast<int>(m.arg));
    return 0;
  }
  int32_t DoOpen(XGMessage& m) {
    opened.push_back(*static_cast<std::string*>(m.data));
    return 0;
  }
  bool Mine(int32_t c) const { return std::find(fCommands.begin(), fCommands.end(), c) != fCommands.end(); }

  std::string fName;
  std::vector<int32_t> fCommands;
  XGDispatch* fNext;
  std::vector<int32_t> ran;
  std::vector<int> broadcasts;
  std::vector<std::string> opened;
  int idles = 0;
};

struct TargetGuard {
  ~TargetGuard() { SetTarget(nullptr); }
};

TEST(App, MenuEnablingFollowsTheDispatchChain) {
  // view -> form -> document -> application
  Link doc("doc", {13}, XGAppCore::GetApp());
  Link form("form", {105}, &doc);
  Link view("view", {6}, &form);
  TargetGuard guard;
  SetTarget(&view);

  XGAppCore* app = XGAppCore::GetApp();
  app->SetMenuBar(std::make_unique<XGMenuBar>(std::vector<XGMenuRow>{
      {kMenuBegin, 0, "&File"},
      {kMenuItem, 13, "&Save\tCtrl+S", 'S'},
      {kMenuItem, 105, "&Print...\tCtrl+P", 'P'},
      {kMenuItem, 3, "E&xit"},
      {kMenuItem, 108, "Generate IBIS"},
      {kMenuEnd},
      {kMenuBegin, 0, "&Edit"},
      {kMenuItem, 6, "&Copy\tCtrl+C", 'C'},
      {kMenuEnd},
  }));
  XGMenuBar* bar = app->GetMenuBar();
  bar->UpdateEnabling();
  // Each command is enabled by whoever answers it along the chain; Exit by
  // the application itself; nobody answers 108.
  EXPECT_TRUE(bar->IsItemEnabled(6));
  EXPECT_TRUE(bar->IsItemEnabled(105));
  EXPECT_TRUE(bar->IsItemEnabled(13));
  EXPECT_TRUE(bar->IsItemEnabled(3));
  EXPECT_FALSE(bar->IsItemEnabled(108));

  // With the form as target the view's command is no longer reachable.
  SetTarget(&form);
  bar->UpdateEnabling();
  EXPECT_FALSE(bar->IsItemEnabled(6));
  EXPECT_TRUE(bar->IsItemEnabled(13));

  // Accelerators ask 'stat' first and send 'menu' to the first taker.
  EXPECT_FALSE(bar->FireAccelerator('C'));
  EXPECT_TRUE(bar->FireAccelerator('p'));
  EXPECT_EQ(form.ran, (std::vector<int32_t>{105}));
  SetTarget(&view);
  EXPECT_TRUE(bar->FireAccelerator('C'));
  EXPECT_EQ(view.ran, (std::vector<int32_t>{6}));

  // A real key press goes through the application's key filter.
  auto* main = static_cast<QWidget*>(static_cast<XGAppMultiWindow*>(app)->GetMainWidget());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s");
  QApplication::sendEvent(main, &press);
  EXPECT_EQ(doc.ran, (std::vector<int32_t>{13}));

  // Moving an accelerator takes it from the command that had it.
  bar->SetCommandKey(105, 'S');
  EXPECT_EQ(bar->GetCommandKey(13), 0);
  EXPECT_EQ(bar->GetItemText(105), "&Print...\tCtrl+S");
  EXPECT_EQ(bar->GetItemText(13), "&Save");
  bar->SetItemText(105, "Stop");
  EXPECT_EQ(bar->GetItemText(105), "Stop\tCtrl+S");
  EXPECT_FALSE(bar->ChooseItem(108));
  app->SetMenuBar(nullptr);
}

int32_t CountIdleThenEnd(XGDialog* dlg, uint32_t code, int32_t, intptr_t) {
  auto* n = static_cast<int*>(dlg->GetUserData());
  if (code == kMsgIdle && ++*n == 3) dlg->EndDialog(42);
  return code == kMsgIdle ? 0 : -1;
}

class LayoutFolder : public ::testing::Test {
 protected:
  void SetUp() override { SetLayoutFolder(OHMRIX_GUI_TEST_DATA "/layouts"); }
  void TearDown() override {
    SetLayoutFolder("");
    XGTestDriver::Enable(true);
    XGTestDriver::Reset();
  }
};

TEST_F(LayoutFolder, IdlePassesRunInsideAModalLoop) {
  // A real modal loop (no script): only the idle passes reaching the
  // dialog's callback can end it.
  XGTestDriver::Enable(false);
  int idles = 0;
  EXPECT_EQ(XGDialog::RunModalDialog(901, CountIdleThenEnd, &idles), 42);
  EXPECT_EQ(idles, 3);
}

// Opens the counting dialog from inside its first idle pass.
class OpensDialogWhenIdle : public XGDispatch {
 public:
  const XGDispatchTable* GetDispatchTable() const override {
    static const XGDispatchRow rows[] = {Row(kMsgIdle, &OpensDialogWhenIdle::DoIdle)};
    static const XGDispatchTable table = {rows, std::size(rows), XGDispatch::GetDispatchTable()};
    return &table;
  }
  int32_t DoIdle(XGMessage&) {
    if (result == 0) {
      result = -1;
      // Should the dialog get no idle passes, a posted end keeps the test from hanging.
      auto finished = std::make_shared<std::atomic<bool>>(false);
      std::thread([finished] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        PostToGui([finished] {
          if (*finished) return;
          if (auto* d = dynamic_cast<XGDialog*>(GetModalTarget())) d->EndDialog(-7);
        });
      }).detach();
      result = XGDialog::RunModalDialog(901, CountIdleThenEnd, &idles);
      *finished = true;
    }
    return 0;
  }
  int idles = 0;
  int32_t result = 0;
};

TEST_F(LayoutFolder, ADialogOpenedByAnIdleHandlerGetsIdlePasses) {
  XGTestDriver::Enable(false);
  OpensDialogWhenIdle opener;
  TargetGuard guard;
  SetTarget(&opener);
  ASSERT_TRUE(XGTestDriver::PumpUntil([&] { return opener.result > 0 || opener.result == -7; }, 20000));
  EXPECT_EQ(opener.result, 42);
  EXPECT_EQ(opener.idles, 3);
}

TEST(App, PostToGuiRunsOnTheGuiThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> offThread{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      PostToGui([&order, &offThread, i] {
        if (!IsGuiThread()) offThread = true;
        order.push_back(i);
      });
  });
  worker.join();
  ASSERT_TRUE(XGTestDriver::PumpUntil([&] { return order.size() == 100; }));
  EXPECT_FALSE(offThread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(App, IdlePassesReachTheTargetAndDeliverBroadcasts) {
  Link target("t", {}, nullptr);
  TargetGuard guard;
  SetTarget(&target);
  XGSend::AddReceiver(&target);
  XGSend::Broadcast(MsgCode("Bcst"), 0, 7);
  EXPECT_TRUE(target.broadcasts.empty());  // deferred to the idle pass
  XGSend::BroadcastNow(MsgCode("Bcst"), 0, 8);
  EXPECT_EQ(target.broadcasts, (std::vector<int>{8}));
  XGAppCore::Wake();
  ASSERT_TRUE(XGTestDriver::PumpUntil([&] { return target.idles >= 2 && target.broadcasts.size() == 2; }));
  EXPECT_EQ(target.broadcasts, (std::vector<int>{8, 7}));
  XGSend::RemoveReceiver(&target);
}

TEST(App, EscapeFlagIsReadableFromAnyThread) {
  auto* main = static_cast<QWidget*>(static_cast<XGAppMultiWindow*>(XGAppCore::GetApp())->GetMainWidget());
  auto fromThread = [] {
    bool seen = false;
    std::thread t([&] { seen = XGAppCore::IsEscapePressed(); });
    t.join();
    return seen;
  };
  EXPECT_FALSE(fromThread());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(main, &press);
  EXPECT_TRUE(fromThread());
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(main, &release);
  EXPECT_FALSE(fromThread());
}

TEST(App, SecondInstanceHandsItsFilesToTheFirst) {
  Link target("t", {}, nullptr);
  TargetGuard guard;
  SetTarget(&target);
  std::string key = "ohmrix-test-" + std::to_string(::getpid());
  XGAppCore* app = XGAppCore::GetApp();
  EXPECT_TRUE(app->ClaimSingleInstance(key, {}));
  EXPECT_FALSE(app->ClaimSingleInstance(key, {"/tmp/a.cir", "/tmp/b \xBA.spi"}));
  ASSERT_TRUE(XGTestDriver::PumpUntil([&] { return target.opened.size() == 2; }));
  EXPECT_EQ(target.opened, (std::vector<std::string>{"/tmp/a.cir", "/tmp/b \xBA.spi"}));
}

// Builds a decimal-comma locale in a temporary folder (glibc's localedef),
// then runs this program under it: after the application object exists,
// printf still writes a point.
TEST(App, NumbersPrintWithAPointUnderADecimalCommaLocale) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "ohmrix-locale-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  fs::path dir = tmpl;
  std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 || !fs::exists(dir / "de_DE.UTF-8")) {
    fs::remove_all(dir);
    GTEST_SKIP() << "localedef could not build de_DE.UTF-8 here";
  }
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string run = "LOCPATH='" + dir.string() + "' LC_ALL=de_DE.UTF-8 '" + self + "' --print-number 2>/dev/null";
  FILE* p = ::popen(run.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[128] = {};
  bool got = std::fgets(line, sizeof line, p) != nullptr;
  int status = ::pclose(p);
  // The locale really has a comma, as the child saw it before the fix.
  std::string check = "LOCPATH='" + dir.string() + "' LC_ALL=de_DE.UTF-8 locale decimal_point";
  FILE* q = ::popen(check.c_str(), "r");
  char point[16] = {};
  if (q) {
    (void)std::fgets(point, sizeof point, q);
    ::pclose(q);
  }
  fs::remove_all(dir);
  ASSERT_TRUE(got);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::string(point), ",\n");
  EXPECT_EQ(std::string(line), "1.5 2.500000\n");
}

}  // namespace
