// Lossless line parameters: set and ask routines.
#include "devices/general/tra/tradefs.h"

#include <algorithm>
#include <vector>

// Moves a lossless line's parameters between the simulator's parameter values and the instance
// record. Storing a scalar also raises its bit in one of two masks, `given` for line data and
// `toleranceGiven` for the tolerances. Set-up reads those bits to decide which fields still need a
// default, and the temperature pass reads the td bit, so a new parameter with a default needs its
// bit raised here too. Asking reads the record as it stands, so defaults and a derived td show up
// only after those passes have run.
int TRAparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<TRAinstance*>(instance);
  const double x = value->rValue;
  switch (id) {
    case TRA_Z0: here->z0 = x; here->given |= TRA_GIVEN_Z0; return OK;
    case TRA_TD: here->td = x; here->given |= TRA_GIVEN_TD; return OK;
    case TRA_NL: here->nl = x; here->given |= TRA_GIVEN_NL; return OK;
    case TRA_FREQ: here->f = x; here->given |= TRA_GIVEN_FREQ; return OK;
    case TRA_V1: here->v1 = x; here->given |= TRA_GIVEN_V1; return OK;
    case TRA_I1: here->i1 = x; here->given |= TRA_GIVEN_I1; return OK;
    case TRA_V2: here->v2 = x; here->given |= TRA_GIVEN_V2; return OK;
    case TRA_I2: here->i2 = x; here->given |= TRA_GIVEN_I2; return OK;
    // A short vector sets only the leading targets: {5, 0.1} gives v1 = 5 and i1 = 0.1 and leaves
    // v2 and i2 as they were.
    case TRA_IC: {
      // v1, i1, v2, i2: as many as the vector holds.
      const int n = value->v.count;
      // Checked before anything is stored, so a refused vector changes nothing; a fifth value
      // would index past `targets`.
      if (n < 1 || n > 4 || value->v.rVec == nullptr) return ERR_BAD_PARAM;
      double* targets[4] = {&here->v1, &here->i1, &here->v2, &here->i2};
      for (int k = 0; k < n; ++k) *targets[k] = value->v.rVec[k];
      return OK;
    }
    case TRA_REL: here->rel = x; here->toleranceGiven |= TRA_GIVEN_REL; return OK;
    case TRA_ABS: here->abs = x; here->toleranceGiven |= TRA_GIVEN_ABS; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int TRAask(EngineCircuit* /*circuit*/, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const TRAinstance*>(instance);
  switch (id) {
    case TRA_Z0: value->rValue = here->z0; return OK;
    case TRA_TD: value->rValue = here->td; return OK;
    case TRA_NL: value->rValue = here->nl; return OK;
    case TRA_FREQ: value->rValue = here->f; return OK;
    case TRA_V1: value->rValue = here->v1; return OK;
    case TRA_I1: value->rValue = here->i1; return OK;
    case TRA_V2: value->rValue = here->v2; return OK;
    case TRA_I2: value->rValue = here->i2; return OK;
    case TRA_REL: value->rValue = here->rel; return OK;
    case TRA_ABS: value->rValue = here->abs; return OK;
    case TRA_POS_NODE1: value->iValue = here->terminals[0]; return OK;
    case TRA_NEG_NODE1: value->iValue = here->terminals[1]; return OK;
    case TRA_POS_NODE2: value->iValue = here->terminals[2]; return OK;
    case TRA_NEG_NODE2: value->iValue = here->terminals[3]; return OK;
    case TRA_DELAYS: {
      // The first `last` reals of the history in storage order
      // (time, wave at end 2, wave at end 1 of each entry in turn).
      std::vector<double> flat;
      // Without a history the list stays empty and the count below is 0.
      if (here->history != nullptr) {
        // `limit` is the index of the last allocated entry, not a count, hence the <=.
        for (int k = 0; k <= here->limit && static_cast<int>(flat.size()) < here->last; ++k) {
          flat.insert(flat.end(), {here->history[k].time, here->history[k].wave2, here->history[k].wave1});
        }
      }
      // Entries are copied whole, three reals at a time, and can overshoot: with last = 4 two
      // entries give six reals, cut to four here.
      const int count = std::min(here->last, static_cast<int>(flat.size()));
      return DEVaskList(value, flat.data(), count);
    }
    default:
      return ERR_BAD_PARAM;
  }
}
