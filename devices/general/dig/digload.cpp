// Digital primitive loads: the inputs read against the thresholds, the state
// table, the output taken from the event queue in a transient (at once in
// the DC modes), and the switched output stamp; the same stamp alone for AC
// and pole-zero; the event queue kept after each accepted point.
//
// Output stage, gp from Q to POS and gn from Q to NEG (one of them the on
// conductance, the other the off conductance; both off when tri-stated):
//
//            POS    Q      NEG
//     POS [ +gp   -gp         ]
//     Q   [ -gp  gp+gn   -gn  ]
//     NEG [       -gn    +gn  ]
#include "devices/general/dig/digdefs.h"

#include <cstdlib>

#include "kernel/circuit.h"

namespace {

// Bit i of each mode's table is the next Q for table index i.
constexpr uint64_t kTables[10] = {
    0xC0000000C0000000ull,  // logic
    0x3CC3C33C3CC3C33Cull,  // exor
    0xFCFCFC00FCFCFC00ull,  // andor
    0xF0CC0000F0CC0000ull,  // mux
    0xC0300C03C0300C03ull,  // comp
    0x00FF00B800FF00B8ull,  // latch
    0x00FF00E200FF00E2ull,  // dff
    0x22EE22E222EE22E2ull,  // dsync
    0x007F006200FF00EAull,  // jkff
    0x22EE226EE2EE22EAull,  // jksync
};

enum { kQ = 5, kPos = 6, kNeg = 7 };

int word(const double* vector, int index) { return static_cast<int>(vector[index]); }

// The output word of a state word: Q and the tri-state bit, Q inverted
// when the output is.
int outputOf(int state, const FFinstance* here) {
  int out = state & 0x21;
  if (here->inversion & FF_INVERT_OUTPUT) out ^= 1;
  return out;
}

void stampOutput(FFinstance* here, const FFmodel* model, int out) {
  double gp = model->offConductance, gn = model->offConductance;
  const bool floating = (out & 0x20) && here->mode < FF_MODE_JKFF;  // input 5 is K for the JK modes
  if (!floating) {
    if (out & 1) {
      gp = model->onConductance;
    } else {
      gn = model->onConductance;
    }
  }
  here->queryConductance = gp * gn / (gp + gn);
  *here->qq += gp + gn;
  *here->posPos += gp;
  *here->qPos -= gp;
  *here->posQ -= gp;
  *here->negNeg += gn;
  *here->qNeg -= gn;
  *here->negQ -= gn;
}

// Ordinary Newton pass: inputs, table, new state; the output changes at once
// outside a transient and through the event queue inside one.
void evaluate(EngineCircuit* circuit, const FFmodel* model, FFinstance* here, int* state, int* out) {
  const double hi = model->vt + model->vh, lo = model->vt - model->vh;
  const int s = *state;
  const int raw = s ^ static_cast<int>(here->inversion);
  int g = s & 1;
  for (int k = 1; k <= 5; ++k) {
    const int bit = 1 << k;
    const double d = DEVvoltage(circuit, here->terminals[k - 1], here->terminals[kNeg]);
    if (d > hi || (!(d < lo) && (raw & bit))) g |= bit;
  }
  g ^= static_cast<int>(here->inversion & FF_INVERT_INPUTS);
  unsigned index = static_cast<unsigned>(g);
  if (here->mode >= FF_MODE_DFF) {
    // Input 1 is a clock: only its rising edge since the last accepted
    // point counts, and there is none outside a transient.
    int edge = 0;
    if (circuit->mode & RUN_TRAN) edge = g & (g ^ word(circuit->states[1], here->stateOffset)) & 2;
    index = static_cast<unsigned>((g & ~2) | edge);
  }
  const int next = (g & ~1) | FFnextState(here->mode, index);
  if ((next ^ s) & 0x21) {
    if (circuit->mode & RUN_TRAN) {
      here->pending = 1;
    } else {
      circuit->nonConvergence += 1;
      circuit->troubleInstance = here;
      *out = outputOf(next, here);
    }
  }
  *state = next;
}

}  // namespace

int FFnextState(int mode, unsigned index) {
  if (mode < 0 || mode > 9) return 0;
  return static_cast<int>((kTables[mode] >> (index & 63u)) & 1u);
}

int FFload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  double* s0 = circuit->states[0];
  const double* s1 = circuit->states[1];
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const FFmodel*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<FFinstance*>(ir);
      const int at = here->stateOffset;
      int state = word(s0, at), out = word(s0, at + 1);
      if (mode & (INIT_JUNCTION | INIT_FIX)) {
        state = (here->given & FF_GIVEN_ON) ? 1 : 0;
        out = outputOf(state, here);
        here->readIndex = 0;
        here->writeIndex = 0;
        here->pending = 0;
      } else if (mode & INIT_SMALLSIG) {
        out = outputOf(state, here);
      } else if (mode & INIT_FLOAT) {
        evaluate(circuit, model, here, &state, &out);
      } else if (mode & (INIT_TRAN | INIT_PREDICT)) {
        state = word(s1, at);
        out = word(s1, at + 1);
        if (here->readIndex != here->writeIndex && circuit->time >= here->events[here->readIndex].time) {
          out = outputOf(here->events[here->readIndex].state, here);
        }
      }
      s0[at] = state;
      s0[at + 1] = out;
      stampOutput(here, model, out);
    }
  }
  return OK;
}

int FFacLoad(ModelRecord* models, EngineCircuit* circuit) {
  const double* s0 = circuit->states[0];
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const FFmodel*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<FFinstance*>(ir);
      stampOutput(here, model, s0 != nullptr ? word(s0, here->stateOffset + 1) : 0);
    }
  }
  return OK;
}

int FFpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return FFacLoad(models, circuit);
}

int FFaccept(EngineCircuit* circuit, ModelRecord* models) {
  return DEVforEach<FFinstance>(models, [&](FFinstance* here) -> int {
    if (here->events == nullptr) return ERR_NO_MEMORY;
    // At most one event is retired per accepted point.
    if (here->readIndex != here->writeIndex && circuit->time >= here->events[here->readIndex].time) {
      here->readIndex = (here->readIndex + 1) % here->capacity;
    }
    if (!here->pending) return OK;
    // The output follows between one and 1.1 delays later.
    const double jitter = (std::rand() % 32768) * (0.1 * here->delay) / 32767.0;
    const double when = circuit->time + here->delay + jitter;
    here->events[here->writeIndex] = FFevent{when, word(circuit->states[0], here->stateOffset)};
    // An event due now (a zero delay) shows at the next point; a breakpoint
    // at the present time would only hold the stepping where it is.
    if (when != circuit->time) {
      if (const int rc = CKTaddBreakpoint(circuit, when)) return rc;
    }
    int w = (here->writeIndex + 1) % here->capacity;
    if (w == here->readIndex) {
      // Full: two more places, the events from the read index to the old
      // end moved up two.
      const int old = here->capacity;
      auto* grown = static_cast<FFevent*>(checked_realloc(here->events, sizeof(FFevent) * (old + 2)));
      if (grown == nullptr) return ERR_NO_MEMORY;
      here->events = grown;
      here->capacity = old + 2;
      for (int k = old - 1; k >= here->readIndex; --k) here->events[k + 2] = here->events[k];
      here->readIndex += 2;
    }
    here->writeIndex = w;
    here->pending = 0;
    return OK;
  });
}
