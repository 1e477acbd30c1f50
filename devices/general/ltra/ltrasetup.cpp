// Lossy line set-up (defaults, messages, line kind, branch equations,
// element slots), unsetup, temperature pass (line constants per kind, the RLC
// line's largest safe step), destroy, and the coefficient and history storage
// that every set-up, unsetup and temperature pass frees.
#include "devices/general/ltra/ltradefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/circuit.h"

namespace {

constexpr int kFirstEntries = 10;

double* grow(double* array, int count) {
  return static_cast<double*>(checked_realloc(array, sizeof(double) * static_cast<std::size_t>(count)));
}

// Grows the four arrays of `arrays` to `count` entries; all or none.
int growAll(double** arrays, int n, int count) {
  for (int k = 0; k < n; ++k) {
    double* grown = grow(arrays[k], count);
    if (grown == nullptr) return ERR_NO_MEMORY;
    arrays[k] = grown;
  }
  return OK;
}

int makeEquation(EngineCircuit* circuit, const LTRAinstance* here, const char* suffix, int* number) {
  if (*number != 0) return OK;
  CircuitNode* node = nullptr;
  if (const int rc = CKTaddVoltageEq(circuit, &node, here->name, suffix)) return rc;
  if (node == nullptr) return ERR_NO_MEMORY;
  *number = node->number;
  return OK;
}

int makeSlots(SparseMatrix* matrix, LTRAinstance* here) {
  const int p1 = here->terminals[0], n1 = here->terminals[1];
  const int p2 = here->terminals[2], n2 = here->terminals[3];
  const int b1 = here->branch1, b2 = here->branch2;
  struct Slot {
    double** slot;
    int row, column;
  };
  const Slot slots[] = {
      {&here->b1p1, b1, p1}, {&here->b1n1, b1, n1}, {&here->b1p2, b1, p2}, {&here->b1n2, b1, n2},
      {&here->b1b1, b1, b1}, {&here->b1b2, b1, b2}, {&here->b2p1, b2, p1}, {&here->b2n1, b2, n1},
      {&here->b2p2, b2, p2}, {&here->b2n2, b2, n2}, {&here->b2b1, b2, b1}, {&here->b2b2, b2, b2},
      {&here->p1b1, p1, b1}, {&here->n1b1, n1, b1}, {&here->p2b2, p2, b2}, {&here->n2b2, n2, b2},
      {&here->p1p1, p1, p1}, {&here->n1n1, n1, n1}, {&here->p2p2, p2, p2}, {&here->n2n2, n2, n2},
  };
  for (const Slot& s : slots) {
    if (const int rc = DEVelement(matrix, s.slot, s.row, s.column)) return rc;
  }
  return OK;
}

// Defaults, messages and the line kind of one model; ERR_UNSUPPORTED for a
// kind of line not simulated (RL, G with L or C), ERR_BAD_VALUE for values
// that give no line.
int classify(const EngineCircuit* circuit, LTRAmodel* m) {
  if (!(m->options & LTRA_OPT_REL)) m->rel = 1.0;
  if (!(m->options & LTRA_OPT_ABS)) m->abs = 1.0;
  if (!(m->given & LTRA_GIVEN_R)) {
    DEVmessage(MSG_WARNING, "%s: lossy line series resistance not given, assumed zero", m->name);
    m->r = 0.0;
  }
  if (m->compactRel == 0.0) m->compactRel = circuit->reltol;
  if (m->compactAbs == 0.0) m->compactAbs = circuit->abstol;
  if (m->interpolation != LTRA_MOD_LININTERP && m->interpolation != LTRA_MOD_QUADINTERP &&
      m->interpolation != LTRA_MOD_MIXEDINTERP) {
    if (circuit->optionFlags & OPTFLAG_TRYTOCOMPACT) {
      DEVmessage(MSG_WARNING, "%s: using linear interpolation because trytocompact option specified", m->name);
      m->interpolation = LTRA_MOD_LININTERP;
    } else {
      m->interpolation = LTRA_MOD_QUADINTERP;
    }
  }
  if (m->stepLimit != LTRA_MOD_NOSTEPLIMIT) m->stepLimit = LTRA_MOD_STEPLIMIT;
  if (m->truncControl != LTRA_MOD_FULLCONTROL && m->truncControl != LTRA_MOD_HALFCONTROL) {
    m->truncControl = LTRA_MOD_NOCONTROL;
  }
  if (!(m->given & LTRA_GIVEN_G)) m->g = 0.0;
  if (!(m->given & LTRA_GIVEN_L)) {
    DEVmessage(MSG_WARNING, "%s: lossy line series inductance not given, assumed zero", m->name);
    m->l = 0.0;
  }
  // Set-up goes on without a capacitance (an RG line needs none), so this is
  // a warning; the line kind below refuses what cannot run.
  if (!(m->given & LTRA_GIVEN_C)) {
    DEVmessage(MSG_WARNING, "%s: lossy line parallel capacitance not given, assumed zero", m->name);
    m->c = 0.0;
  }
  if (!(m->given & LTRA_GIVEN_LEN)) {
    DEVmessage(MSG_FATAL, "%s: lossy line length must be given", m->name);
    return ERR_BAD_VALUE;
  }
  const double r = m->r, l = m->l, g = m->g, c = m->c;
  if (r == 0.0 && g == 0.0 && c != 0.0 && l != 0.0) {
    m->lineType = LTRA_LC;
  } else if (r != 0.0 && c != 0.0 && l != 0.0 && g == 0.0) {
    m->lineType = LTRA_RLC;
  } else if (r != 0.0 && c != 0.0 && g == 0.0 && l == 0.0) {
    m->lineType = LTRA_RC;
  } else if (r != 0.0 && l != 0.0 && g == 0.0 && c == 0.0) {
    m->lineType = LTRA_RL;
    DEVmessage(MSG_FATAL, "%s: RL line not supported yet", m->name);
    return ERR_UNSUPPORTED;
  } else if (r != 0.0 && g != 0.0 && c == 0.0 && l == 0.0) {
    m->lineType = LTRA_RG;
  } else if (g != 0.0 && (c != 0.0 || l != 0.0)) {
    m->lineType = LTRA_NONE;
    DEVmessage(MSG_FATAL, "%s: Nonzero G (except RG) line not supported yet", m->name);
    return ERR_UNSUPPORTED;
  } else {
    DEVmessage(MSG_FATAL, "%s: At least two of R,L,G,C must be specified and nonzero", m->name);
    return ERR_BAD_VALUE;
  }
  // Lengths and per-metre values that make the constants infinite or
  // undefined are refused rather than run: a negative one (the square roots
  // of z0, of the RC and RG constants) or one that is not finite.
  const auto usable = [](double x) { return std::isfinite(x) && x >= 0.0; };
  if (!usable(m->len) || !usable(r) || !usable(l) || !usable(g) || !usable(c)) {
    DEVmessage(MSG_FATAL, "%s: lossy line length and per-metre values must be finite and not negative", m->name);
    return ERR_BAD_VALUE;
  }
  // A length of 0 joins the ports. The RG line's constants are then finite
  // (cosh 0 = 1, both side terms 0) and so is the RC line's coefficient
  // table (r c len^2 = 0: erfc(0) = 1). A line with inductance has no delay
  // then: its propagation constant per metre (the delay over the length) is
  // 0 / 0 and its time step limit, the delay, is 0.
  if (m->len == 0.0 && (m->lineType == LTRA_LC || m->lineType == LTRA_RLC)) {
    DEVmessage(MSG_FATAL, "%s: lossy line with inductance must have a length above 0 (it would have no delay)",
               m->name);
    return ERR_BAD_VALUE;
  }
  return OK;
}

}  // namespace

void LTRAfreeStorage(LTRAmodel* model) {
  model->h1dashCoeffs = static_cast<double*>(checked_free(model->h1dashCoeffs));
  model->h2Coeffs = static_cast<double*>(checked_free(model->h2Coeffs));
  model->h3dashCoeffs = static_cast<double*>(checked_free(model->h3dashCoeffs));
  model->coeffCapacity = 0;
  for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
    auto* here = static_cast<LTRAinstance*>(ir);
    here->v1hist = static_cast<double*>(checked_free(here->v1hist));
    here->i1hist = static_cast<double*>(checked_free(here->i1hist));
    here->v2hist = static_cast<double*>(checked_free(here->v2hist));
    here->i2hist = static_cast<double*>(checked_free(here->i2hist));
    here->histCapacity = 0;
  }
}

int LTRAreserve(LTRAmodel* model, int count, int growth) {
  if (model->coeffCapacity < count) {
    const int capacity = model->coeffCapacity == 0 ? std::max(kFirstEntries, count)
                                                   : std::max(count, model->coeffCapacity + std::max(growth, 1));
    double* arrays[3] = {model->h1dashCoeffs, model->h2Coeffs, model->h3dashCoeffs};
    const int rc = growAll(arrays, 3, capacity);
    model->h1dashCoeffs = arrays[0];
    model->h2Coeffs = arrays[1];
    model->h3dashCoeffs = arrays[2];
    if (rc != OK) return rc;
    model->coeffCapacity = capacity;
  }
  for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
    auto* here = static_cast<LTRAinstance*>(ir);
    if (here->histCapacity >= count) continue;
    const int capacity = here->histCapacity == 0 ? std::max(kFirstEntries, count)
                                                 : std::max(count, here->histCapacity + std::max(growth, 1));
    double* arrays[4] = {here->v1hist, here->i1hist, here->v2hist, here->i2hist};
    const int rc = growAll(arrays, 4, capacity);
    here->v1hist = arrays[0];
    here->i1hist = arrays[1];
    here->v2hist = arrays[2];
    here->i2hist = arrays[3];
    if (rc != OK) return rc;
    here->histCapacity = capacity;
  }
  return OK;
}

int LTRAsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<LTRAmodel*>(mr);
    if (const int rc = classify(circuit, model)) return rc;
    LTRAfreeStorage(model);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<LTRAinstance*>(ir);
      if (const int rc = makeEquation(circuit, here, "i1", &here->branch1)) return rc;
      if (const int rc = makeEquation(circuit, here, "i2", &here->branch2)) return rc;
      if (const int rc = makeSlots(matrix, here)) return rc;
    }
  }
  return OK;
}

int LTRAunsetup(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<LTRAmodel*>(mr);
    LTRAfreeStorage(model);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<LTRAinstance*>(ir);
      for (int* branch : {&here->branch1, &here->branch2}) {
        if (*branch == 0) continue;
        (void)CKTunlinkNode(circuit, *branch);
        *branch = 0;
      }
    }
  }
  return OK;
}

int LTRAtemp(ModelRecord* models, EngineCircuit* /*circuit*/) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<LTRAmodel*>(mr);
    switch (m->lineType) {
      case LTRA_LC:
      case LTRA_RLC:
        m->z0 = std::sqrt(m->l / m->c);
        m->y0 = 1.0 / m->z0;
        m->td = m->len * std::sqrt(m->l * m->c);
        m->attenuation = 1.0;
        if (m->lineType == LTRA_LC) break;
        m->alpha = m->beta = 0.5 * m->r / m->l;
        m->attenuation = std::exp(-m->beta * m->td);
        if (m->alpha > 0.0) {
          m->intH1dash = -1.0;
          m->intH2 = 1.0 - m->attenuation;
          m->intH3dash = -m->attenuation;
        } else {
          m->intH1dash = m->intH2 = m->intH3dash = 0.0;
        }
        if (!(m->options & LTRA_OPT_TRUNCDONTCUT)) {
          // The step after which h2 and h3' look straight from td on.
          double t1 = 10.0 * m->td, t2 = 5.5 * m->td;
          for (int pass = 0; pass < 51; ++pass) {
            const int straight2 = LTRAcolinear(t1, LTRAh2(t1, m->td, m->alpha, m->beta), t2,
                                               LTRAh2(t2, m->td, m->alpha, m->beta), m->td,
                                               LTRAh2(m->td, m->td, m->alpha, m->beta), m->compactRel, m->compactAbs);
            const int straight3 = LTRAcolinear(t1, LTRAh3d(t1, m->td, m->alpha, m->beta), t2,
                                               LTRAh3d(t2, m->td, m->alpha, m->beta), m->td,
                                               LTRAh3d(m->td, m->td, m->alpha, m->beta), m->compactRel, m->compactAbs);
            if (straight2 && straight3) break;
            t1 = t2;
            t2 = (t2 + m->td) / 2.0;
          }
          m->maxSafeStep = t1 - m->td;
        }
        break;
      case LTRA_RC:
        m->cByR = m->c / m->r;
        m->rcLenSq = m->r * m->c * m->len * m->len;
        m->intH1dash = 0.0;
        m->intH2 = 1.0;
        m->intH3dash = 0.0;
        break;
      case LTRA_RG:
        break;
      default:
        return ERR_BAD_PARAM;
    }
    LTRAfreeStorage(m);
  }
  return OK;
}

void LTRAdestroy(ModelRecord** models) {
  if (models == nullptr) return;
  for (ModelRecord* m = *models; m != nullptr; m = m->nextModel) LTRAfreeStorage(static_cast<LTRAmodel*>(m));
  DEVdestroyList(models);
}
