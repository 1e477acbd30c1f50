// Lossless line time stepping: after each accepted point the history drops
// what lies more than two entries before the delayed time, gains the present
// waves, and a change of slope places a breakpoint one delay later; the
// truncation routine keeps the step within a delay while the waves bend.
#include "devices/general/tra/tradefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/circuit.h"

namespace {

constexpr int kHistoryGrowth = 5;

double wave(const EngineCircuit* circuit, const TRAinstance* here, int end) {
  const int p = here->terminals[end == 1 ? 0 : 2], n = here->terminals[end == 1 ? 1 : 3];
  const int b = end == 1 ? here->branch1 : here->branch2;
  return DEVvoltage(circuit, p, n) + here->z0 * DEVvalue(circuit->solution, b);
}

bool slopeChanged(double older, double newer, const TRAinstance* here) {
  return std::fabs(newer - older) >= here->abs + here->rel * std::max(std::fabs(older), std::fabs(newer));
}

// Keeps the entries from two before the delayed time onward.
void compact(const EngineCircuit* circuit, TRAinstance* here) {
  const double x = circuit->time - here->td;
  if (here->last < 2 || !(x > here->history[2].time)) return;
  int i = here->last;
  for (int k = 2; k < here->last; ++k) {
    if (here->history[k].time >= x) {
      i = k;
      break;
    }
  }
  const int drop = i - 2;
  std::memmove(here->history, here->history + drop, sizeof(TRAentry) * static_cast<std::size_t>(here->last - drop + 1));
  here->last -= drop;
}

int append(const EngineCircuit* circuit, TRAinstance* here) {
  if (here->last >= here->limit) {
    const int limit = here->limit + kHistoryGrowth;
    auto* grown = static_cast<TRAentry*>(
        checked_realloc(here->history, sizeof(TRAentry) * static_cast<std::size_t>(limit + 1)));
    if (grown == nullptr) return ERR_NO_MEMORY;
    here->history = grown;
    here->limit = limit;
  }
  here->last += 1;
  here->history[here->last] = TRAentry{circuit->time, wave(circuit, here, 2), wave(circuit, here, 1)};
  return OK;
}

// Slope change over the three newest entries, at either end.
bool bends(const TRAinstance* here) {
  const TRAentry* h = here->history;
  const int n = here->last;
  const double d0 = h[n].time - h[n - 1].time, d1 = h[n - 1].time - h[n - 2].time;
  if (d0 <= 0.0 || d1 <= 0.0) return false;
  if (slopeChanged((h[n - 1].wave2 - h[n - 2].wave2) / d1, (h[n].wave2 - h[n - 1].wave2) / d0, here)) return true;
  return slopeChanged((h[n - 1].wave1 - h[n - 2].wave1) / d1, (h[n].wave1 - h[n - 1].wave1) / d0, here);
}

}  // namespace

int TRAaccept(EngineCircuit* circuit, ModelRecord* models) {
  return DEVforEach<TRAinstance>(models, [&](TRAinstance* here) -> int {
    if (here->history == nullptr) return ERR_NO_MEMORY;
    compact(circuit, here);
    if (!(circuit->time - here->history[here->last].time > circuit->minBreak)) return OK;
    if (const int rc = append(circuit, here)) return rc;
    if (here->last < 2 || !bends(here)) return OK;
    // The corner at the middle entry reaches the far end one delay later; a
    // corner whose arrival the step has already passed needs no breakpoint.
    const double arrival = here->history[here->last - 1].time + here->td;
    if (!(arrival > circuit->time)) return OK;
    return CKTaddBreakpoint(circuit, arrival);
  });
}

int TRAtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit) {
  return DEVforEach<TRAinstance>(models, [&](TRAinstance* here) -> int {
    if (here->history == nullptr || here->last < 1) return OK;
    const TRAentry* h = here->history;
    const int n = here->last;
    const double dNow = circuit->time - h[n].time, dLast = h[n].time - h[n - 1].time;
    if (dNow <= 0.0 || dLast <= 0.0) return OK;
    const bool limit =
        slopeChanged((h[n].wave2 - h[n - 1].wave2) / dLast, (wave(circuit, here, 2) - h[n].wave2) / dNow, here) ||
        slopeChanged((h[n].wave1 - h[n - 1].wave1) / dLast, (wave(circuit, here, 1) - h[n].wave1) / dNow, here);
    if (!limit) return OK;
    // The step may reach at most one delay past the newest entry; a step
    // already beyond that is held to one delay.
    double allowed = here->td + h[n].time - circuit->time;
    if (!(allowed > 0.0)) allowed = here->td;
    *stepLimit = std::min(*stepLimit, allowed);
    return OK;
  });
}
