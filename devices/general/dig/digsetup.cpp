// Digital primitive set-up (defaults, event buffer, element slots, two state
// entries), unsetup and destroy. The event buffer is kept across set-ups and
// freed by unsetup and destroy.
#include "devices/general/dig/digdefs.h"

#include "kernel/circuit.h"

namespace {

constexpr int kFirstEvents = 4;

enum { kQ = 5, kPos = 6, kNeg = 7 };  // terminal indices

int setupOne(SparseMatrix* matrix, const FFmodel* model, FFinstance* here, int* stateCount) {
  if (!(here->given & FF_GIVEN_MODE)) here->mode = model->mode;
  if (!(here->given & FF_GIVEN_DELAY)) here->delay = model->delay;
  if (!(here->given & FF_GIVEN_STATE)) {
    here->given &= ~FF_GIVEN_ON;
    if (model->given & FF_GIVEN_MODEL_ON) here->given |= FF_GIVEN_ON;
  }
  if (here->events == nullptr) {
    here->events = static_cast<FFevent*>(checked_alloc(sizeof(FFevent) * kFirstEvents));
    if (here->events == nullptr) return ERR_NO_MEMORY;
    here->capacity = kFirstEvents;
    here->readIndex = 0;
    here->writeIndex = 0;
  }
  const int q = here->terminals[kQ], pos = here->terminals[kPos], neg = here->terminals[kNeg];
  if (const int rc = DEVelement(matrix, &here->negNeg, neg, neg)) return rc;
  if (const int rc = DEVelement(matrix, &here->posPos, pos, pos)) return rc;
  if (const int rc = DEVelement(matrix, &here->qq, q, q)) return rc;
  if (const int rc = DEVelement(matrix, &here->qNeg, q, neg)) return rc;
  if (const int rc = DEVelement(matrix, &here->negQ, neg, q)) return rc;
  if (const int rc = DEVelement(matrix, &here->qPos, q, pos)) return rc;
  if (const int rc = DEVelement(matrix, &here->posQ, pos, q)) return rc;
  // Set-up without a state count (a caller that needs no states) keeps the
  // offset of the last set-up that had one.
  if (stateCount != nullptr) {
    here->stateOffset = *stateCount;
    *stateCount += 2;
  }
  return OK;
}

}  // namespace

int FFsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<FFmodel*>(mr);
    if (!(model->given & FF_GIVEN_VT)) model->vt = 1.0;
    if (!(model->given & FF_GIVEN_VH)) model->vh = 0.0;
    if (!(model->given & FF_GIVEN_RON)) model->onConductance = 1.0;
    if (!(model->given & FF_GIVEN_ROFF)) model->offConductance = circuit->gmin;
    if (!(model->given & FF_GIVEN_MODEL_DELAY)) model->delay = 1e-9;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      if (const int rc = setupOne(matrix, model, static_cast<FFinstance*>(ir), stateCount)) return rc;
    }
  }
  return OK;
}

namespace {
void freeEvents(InstanceRecord* in) {
  auto* here = static_cast<FFinstance*>(in);
  here->events = static_cast<FFevent*>(checked_free(here->events));
  here->capacity = 0;
  here->readIndex = 0;
  here->writeIndex = 0;
}
}  // namespace

int FFunsetup(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<FFinstance>(models, [](FFinstance* here) -> int {
    freeEvents(here);
    return OK;
  });
}

void FFdestroy(ModelRecord** models) { DEVdestroyList(models, freeEvents); }

int FFnoise(int /*mode*/, int /*operation*/, ModelRecord* /*models*/, EngineCircuit* /*circuit*/,
            NoiseRecord* /*data*/, double* /*total*/) {
  return OK;
}
