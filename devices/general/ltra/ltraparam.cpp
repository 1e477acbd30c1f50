// Lossy line parameters: set and ask routines of instance and model.
#include "devices/general/ltra/ltradefs.h"

// Stores one instance value. The scalar cases also set a given bit, which records that the value
// was supplied even when it is 0.
int LTRAparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<LTRAinstance*>(instance);
  const double x = value->rValue;
  switch (id) {
    case LTRA_V1: here->v1 = x; here->given |= LTRA_GIVEN_V1; return OK;
    case LTRA_I1: here->i1 = x; here->given |= LTRA_GIVEN_I1; return OK;
    case LTRA_V2: here->v2 = x; here->given |= LTRA_GIVEN_V2; return OK;
    case LTRA_I2: here->i2 = x; here->given |= LTRA_GIVEN_I2; return OK;
    case LTRA_IC: {
      // v1, i1, v2, i2: as many as the vector holds.
      const int n = value->v.count;
      // The count and the pointer are checked before anything is stored, so a refused vector
      // changes nothing.
      if (n < 1 || n > 4 || value->v.rVec == nullptr) return ERR_BAD_PARAM;
      double* targets[4] = {&here->v1, &here->i1, &here->v2, &here->i2};
      // The order alternates voltage and current by port. A vector of two entries sets v1 and i1
      // and leaves v2 and i2 as they were.
      for (int k = 0; k < n; ++k) *targets[k] = value->v.rVec[k];
      return OK;
    }
    default:
      return ERR_BAD_PARAM;
  }
}

// Stores values without judging them; classify checks ranges and combinations at set-up, when all
// parameters are known and their order no longer matters.
int LTRAmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<LTRAmodel*>(model);
  const double x = value->rValue;
  switch (id) {
    case LTRA_MOD_LTRA:
    case 22:
    case 23:
    case 29:
    case 30:
      return OK;  // accepted, no effect
    // Without its given bit the value is reset to 0 by classify at set-up, with a warning for some
    // parameters, so value and bit must be set together.
    case LTRA_MOD_R: m->r = x; m->given |= LTRA_GIVEN_R; return OK;
    case LTRA_MOD_L: m->l = x; m->given |= LTRA_GIVEN_L; return OK;
    case LTRA_MOD_G: m->g = x; m->given |= LTRA_GIVEN_G; return OK;
    case LTRA_MOD_C: m->c = x; m->given |= LTRA_GIVEN_C; return OK;
    case LTRA_MOD_LEN: m->len = x; m->given |= LTRA_GIVEN_LEN; return OK;
    // Recorded in options, not in given; without the bit, set-up replaces the value by 1.
    case LTRA_MOD_REL: m->rel = x; m->options |= LTRA_OPT_REL; return OK;
    case LTRA_MOD_ABS: m->abs = x; m->options |= LTRA_OPT_ABS; return OK;
    case LTRA_MOD_FULLCONTROL:
    case LTRA_MOD_HALFCONTROL:
    case LTRA_MOD_NOCONTROL:
      // The parameter id itself is stored as the choice, so the last of the three wins. The same
      // holds for the step limit and the interpolation.
      m->truncControl = id;
      return OK;
    case LTRA_MOD_STEPLIMIT:
    case LTRA_MOD_NOSTEPLIMIT:
      m->stepLimit = id;
      return OK;
    case LTRA_MOD_LININTERP:
    case LTRA_MOD_QUADINTERP:
    case LTRA_MOD_MIXEDINTERP:
      m->interpolation = id;
      return OK;
    // Naming the flag is enough: the value is not looked at, so even 0 switches it on.
    case LTRA_MOD_TRUNCNR: m->options |= LTRA_OPT_TRUNCNR; return OK;
    case LTRA_MOD_TRUNCDONTCUT: m->options |= LTRA_OPT_TRUNCDONTCUT; return OK;
    // No bit is kept for the compaction tolerances; a stored 0 means that set-up takes the
    // circuit's tolerance instead.
    case LTRA_MOD_COMPACTREL: m->compactRel = x; return OK;
    case LTRA_MOD_COMPACTABS: m->compactAbs = x; return OK;
    case LTRA_MOD_CHOPREL: m->chopRel = x; return OK;
    case LTRA_MOD_CHOPABS: m->chopAbs = x; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int LTRAask(EngineCircuit* /*circuit*/, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const LTRAinstance*>(instance);
  switch (id) {
    // These four return the values stored through LTRAparam, not the port voltages and currents of
    // the present solution.
    case LTRA_V1: value->rValue = here->v1; return OK;
    case LTRA_I1: value->rValue = here->i1; return OK;
    case LTRA_V2: value->rValue = here->v2; return OK;
    case LTRA_I2: value->rValue = here->i2; return OK;
    // Terminals 0 and 1 are the first port, 2 and 3 the second, positive node first, the same
    // order in which LTRAlte forms the port voltages.
    case LTRA_POS_NODE1: value->iValue = here->terminals[0]; return OK;
    case LTRA_NEG_NODE1: value->iValue = here->terminals[1]; return OK;
    case LTRA_POS_NODE2: value->iValue = here->terminals[2]; return OK;
    case LTRA_NEG_NODE2: value->iValue = here->terminals[3]; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// After set-up the answers include the defaults filled in there, such as 0 for a resistance that
// was not given.
int LTRAmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const LTRAmodel*>(model);
  switch (id) {
    case LTRA_MOD_LTRA: value->iValue = 1; return OK;
    case LTRA_MOD_R: value->rValue = m->r; return OK;
    case LTRA_MOD_L: value->rValue = m->l; return OK;
    case LTRA_MOD_G: value->rValue = m->g; return OK;
    case LTRA_MOD_C: value->rValue = m->c; return OK;
    case LTRA_MOD_LEN: value->rValue = m->len; return OK;
    case LTRA_MOD_REL: value->rValue = m->rel; return OK;
    case LTRA_MOD_ABS: value->rValue = m->abs; return OK;
    case LTRA_MOD_COMPACTREL: value->rValue = m->compactRel; return OK;
    case LTRA_MOD_COMPACTABS: value->rValue = m->compactAbs; return OK;
    case LTRA_MOD_NOCONTROL: value->iValue = m->truncControl; return OK;
    case LTRA_MOD_STEPLIMIT:
    case LTRA_MOD_NOSTEPLIMIT:
      // Either id returns the id of the choice in force, not a yes or no; the interpolation ids
      // answer the same way.
      value->iValue = m->stepLimit;
      return OK;
    case LTRA_MOD_LININTERP:
    case LTRA_MOD_QUADINTERP:
    case LTRA_MOD_MIXEDINTERP:
      value->iValue = m->interpolation;
      return OK;
    // The masked bit is reduced to 1 or 0, so its position in options does not show.
    case LTRA_MOD_TRUNCNR: value->iValue = (m->options & LTRA_OPT_TRUNCNR) ? 1 : 0; return OK;
    case LTRA_MOD_TRUNCDONTCUT: value->iValue = (m->options & LTRA_OPT_TRUNCDONTCUT) ? 1 : 0; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
