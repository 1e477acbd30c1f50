// yaaf::XGDispatch: message handling by tables, the target chain and
// application-wide broadcasts.
//
// Every object that takes messages (views, forms, documents, the
// application) is an XGDispatch. Its class returns a table of rows
// {message code, member handler} chained to its base class's table. Dispatch
// looks the code up along the table chain; a handler answers 0 (handled) or
// -1 (not handled); when nobody in this object handles the message it goes
// on to GetNextHandler(): view -> form -> document -> application.
//
// Message codes are four-character codes made by MsgCode("menu").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace yaaf {

constexpr uint32_t MsgCode(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}
static_assert(MsgCode("menu") == 0x6D656E75u);

// Codes of the layer itself.
constexpr uint32_t kMsgIdle = MsgCode("even");      // idle pass
constexpr uint32_t kMsgPeriodic = MsgCode("peri");  // periodic pass (caret blink rate)
constexpr uint32_t kMsgStatus = MsgCode("stat");    // is command `command` enabled? set *enabled
constexpr uint32_t kMsgMenu = MsgCode("menu");      // run command `command`
constexpr uint32_t kMsgOpenApp = MsgCode("oapp");   // started without documents
constexpr uint32_t kMsgOpenDoc = MsgCode("odoc");   // open the file named by data (std::string*)
constexpr uint32_t kMsgQuitApp = MsgCode("qapp");   // quit requested
constexpr uint32_t kMsgClick = MsgCode("cclk");     // control `command` clicked
constexpr uint32_t kMsgKeyChange = MsgCode("kclk"); // edit field `command` changed
constexpr uint32_t kMsgPopValue = MsgCode("pval");  // pop-up `command` changed to arg
constexpr uint32_t kMsgListValue = MsgCode("lval"); // list `command` selection changed
constexpr uint32_t kMsgListSelect = MsgCode("lsel");// list `command` double click
constexpr uint32_t kMsgKey = MsgCode("keye");       // key: arg = key word
constexpr uint32_t kMsgActivateApp = MsgCode("acap"); // arg 1 activated, 0 deactivated
constexpr uint32_t kMsgDialog = MsgCode("dmsg");    // dialog notice: arg 2 = initialise
constexpr uint32_t kMsgScrollValue = MsgCode("sval"); // scroll bar `command` now arg

struct XGMessage {
  uint32_t code = 0;
  int32_t command = 0;       // command number or item id
  intptr_t arg = 0;          // argument (value, key word, flag)
  void* data = nullptr;      // pointer argument, owned by the sender
  bool* enabled = nullptr;   // 'stat': the answer
};

class XGDispatch;
using XGHandler = int32_t (XGDispatch::*)(XGMessage& msg);

struct XGDispatchRow {
  uint32_t code;
  XGHandler handler;
};

// A class's own rows and the table of its base class.
struct XGDispatchTable {
  const XGDispatchRow* rows;
  size_t count;
  const XGDispatchTable* base;
};

// Makes a handler row from a member function of a derived class.
template <typename T>
constexpr XGDispatchRow Row(uint32_t code, int32_t (T::*handler)(XGMessage&)) {
  return {code, static_cast<XGHandler>(handler)};
}

class XGDispatch {
 public:
  virtual ~XGDispatch();

  // The base table has no rows.
  virtual const XGDispatchTable* GetDispatchTable() const;
  // The next object in the chain, or null.
  virtual XGDispatch* GetNextHandler() const { return nullptr; }
  // Called when this object becomes or stops being the target.
  virtual void BeginTarget() {}
  virtual void EndTarget() {}

  // This object's table chain only. 0 handled, -1 not.
  virtual int32_t DispatchHere(XGMessage& msg);
  // This object, then the chain. 0 handled, -1 not.
  int32_t Dispatch(XGMessage& msg);
  int32_t Dispatch(uint32_t code, int32_t command = 0, intptr_t arg = 0, void* data = nullptr);

  // Whether command is enabled for the chain from here ('stat').
  bool IsCommandEnabled(int32_t command);
};

// The object messages start at: the running modal dialog while one is up,
// else the focused view (or the front window, or the application).
XGDispatch* GetTarget();
void SetTarget(XGDispatch* target);
int32_t SendToTarget(XGMessage& msg);
int32_t SendToTarget(uint32_t code, int32_t command = 0, intptr_t arg = 0, void* data = nullptr);

// Application-wide broadcasts: receivers get every broadcast message through
// Dispatch (each receiver, whatever the others answer). Broadcast queues the
// message and delivers it at the next idle pass; BroadcastNow delivers at once.
class XGSend {
 public:
  static void AddReceiver(XGDispatch* receiver);
  static void RemoveReceiver(XGDispatch* receiver);
  static void Broadcast(uint32_t code, int32_t command = 0, intptr_t arg = 0);
  static void BroadcastNow(uint32_t code, int32_t command = 0, intptr_t arg = 0);
  // Delivers the queued broadcasts (the idle pass calls this).
  static void DeliverPending();
};

}  // namespace yaaf
