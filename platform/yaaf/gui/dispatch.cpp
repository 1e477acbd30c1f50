// Table-driven dispatch, the target and the broadcaster.
#include "platform/yaaf/gui/dispatch.h"

#include <algorithm>
#include <deque>

#include "platform/yaaf/gui/app.h"

namespace yaaf {
namespace {

// Not owned. The destructor of XGDispatch clears it, so it cannot outlive its object.
XGDispatch* gTarget = nullptr;
std::vector<XGDispatch*> gReceivers;
std::deque<XGMessage> gPendingBroadcasts;

const XGDispatchTable kEmptyTable = {nullptr, 0, nullptr};

}  // namespace

// Drops the pointers kept here to this object. gTarget is cleared directly, not through SetTarget,
// because EndTarget called now would no longer reach a derived class's override.
XGDispatch::~XGDispatch() {
  if (gTarget == this) gTarget = nullptr;
  XGSend::RemoveReceiver(this);
  ForgetModalTarget(this);
}

const XGDispatchTable* XGDispatch::GetDispatchTable() const { return &kEmptyTable; }

// Searches the class's own rows first, then those of its bases. A handler answering -1 does not
// end the search: a later row or base table with the same code still gets its turn.
int32_t XGDispatch::DispatchHere(XGMessage& msg) {
  for (const XGDispatchTable* t = GetDispatchTable(); t; t = t->base) {
    for (size_t i = 0; i < t->count; ++i) {
      if (t->rows[i].code != msg.code) continue;
      if ((this->*(t->rows[i].handler))(msg) == 0) return 0;
    }
  }
  return -1;
}

int32_t XGDispatch::Dispatch(XGMessage& msg) {
  // The next handler is asked for after this object has declined, so a handler that answers -1
  // must leave its object alive.
  for (XGDispatch* d = this; d; d = d->GetNextHandler())
    if (d->DispatchHere(msg) == 0) return 0;
  return -1;
}

int32_t XGDispatch::Dispatch(uint32_t code, int32_t command, intptr_t arg, void* data) {
  XGMessage msg{code, command, arg, data, nullptr};
  return Dispatch(msg);
}

bool XGDispatch::IsCommandEnabled(int32_t command) {
  // Stays false when nobody answers, so an unknown command counts as disabled.
  bool enabled = false;
  XGMessage msg{kMsgStatus, command, 0, nullptr, &enabled};
  Dispatch(msg);
  return enabled;
}

XGDispatch* GetTarget() {
  if (XGDispatch* modal = GetModalTarget()) return modal;
  if (gTarget) return gTarget;
  return XGAppCore::GetApp();
}

void SetTarget(XGDispatch* target) {
  if (gTarget == target) return;
  // The old target hears this while it is still gTarget; the new one is told after the switch.
  if (gTarget) gTarget->EndTarget();
  gTarget = target;
  if (gTarget) gTarget->BeginTarget();
}

int32_t SendToTarget(XGMessage& msg) {
  XGDispatch* t = GetTarget();
  return t ? t->Dispatch(msg) : -1;
}

int32_t SendToTarget(uint32_t code, int32_t command, intptr_t arg, void* data) {
  XGMessage msg{code, command, arg, data, nullptr};
  return SendToTarget(msg);
}

void XGSend::AddReceiver(XGDispatch* receiver) {
  // Adding twice has no effect, so a receiver gets each broadcast once and one removal is enough.
  if (std::find(gReceivers.begin(), gReceivers.end(), receiver) == gReceivers.end())
    gReceivers.push_back(receiver);
}

void XGSend::RemoveReceiver(XGDispatch* receiver) {
  gReceivers.erase(std::remove(gReceivers.begin(), gReceivers.end(), receiver), gReceivers.end());
}

void XGSend::Broadcast(uint32_t code, int32_t command, intptr_t arg) {
  gPendingBroadcasts.push_back({code, command, arg, nullptr, nullptr});
}

void XGSend::BroadcastNow(uint32_t code, int32_t command, intptr_t arg) {
  // A receiver may remove itself or others while handling: walk a copy and
  // skip those that are gone.
  std::vector<XGDispatch*> receivers = gReceivers;
  for (XGDispatch* r : receivers) {
    if (std::find(gReceivers.begin(), gReceivers.end(), r) == gReceivers.end()) continue;
    // A fresh message for each receiver, so changes made by one handler do not reach the next.
    XGMessage msg{code, command, arg, nullptr, nullptr};
    r->DispatchHere(msg);
  }
}

void XGSend::DeliverPending() {
  while (!gPendingBroadcasts.empty()) {
    XGMessage m = gPendingBroadcasts.front();
    // Removed before delivery, so a nested call cannot deliver it again. Messages queued by
    // handlers go out in this same loop.
    gPendingBroadcasts.pop_front();
    BroadcastNow(m.code, m.command, m.arg);
  }
}

}  // namespace yaaf
