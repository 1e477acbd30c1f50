// EKV parameters: instance parameters set through the shared MOSFET frame,
// model parameters by id, and the instance and model queries. Temperatures
// are degrees Celsius here and kelvin in the records.
#include <iterator>

#include "devices/mos/ekv/ekvdefs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// One row ties a parameter id to the EKVmodel member that holds it and to the flag that marks it
// as given. EKVmParam writes and EKVmAsk reads through the same member pointer, so setting and
// querying a parameter cannot drift apart.
struct Field {
  int id;
  double EKVmodel::*field;
  int given;
};

// These rows cover the parameters stored exactly as they arrive in rValue. The nominal temperature
// and the channel type are handled in the switches of EKVmParam and EKVmAsk, because they need a
// unit conversion or a sign. A new plain parameter needs a row here, or both functions answer
// ERR_BAD_PARAM.
const Field kFields[] = {
    {EKV_MOD_EKVINT, &EKVmodel::ekvint, EKVG_EKVINT}, {EKV_MOD_VTO, &EKVmodel::vto, EKVG_VTO},
    {EKV_MOD_KP, &EKVmodel::kp, EKVG_KP},             {EKV_MOD_GAMMA, &EKVmodel::gamma, EKVG_GAMMA},
    {EKV_MOD_PHI, &EKVmodel::phi, EKVG_PHI},          {EKV_MOD_COX, &EKVmodel::cox, EKVG_COX},
    {EKV_MOD_XJ, &EKVmodel::xj, EKVG_XJ},             {EKV_MOD_THETA, &EKVmodel::theta, EKVG_THETA},
    {EKV_MOD_E0, &EKVmodel::e0, EKVG_E0},             {EKV_MOD_UCRIT, &EKVmodel::ucrit, EKVG_UCRIT},
    {EKV_MOD_DW, &EKVmodel::dw, EKVG_DW},             {EKV_MOD_DL, &EKVmodel::dl, EKVG_DL},
    {EKV_MOD_LAMBDA, &EKVmodel::lambda, EKVG_LAMBDA}, {EKV_MOD_WETA, &EKVmodel::weta, EKVG_WETA},
    {EKV_MOD_LETA, &EKVmodel::leta, EKVG_LETA},       {EKV_MOD_IBA, &EKVmodel::iba, EKVG_IBA},
    {EKV_MOD_IBB, &EKVmodel::ibb, EKVG_IBB},          {EKV_MOD_IBN, &EKVmodel::ibn, EKVG_IBN},
    {EKV_MOD_Q0, &EKVmodel::q0, EKVG_Q0},             {EKV_MOD_LK, &EKVmodel::lk, EKVG_LK},
    {EKV_MOD_TCV, &EKVmodel::tcv, EKVG_TCV},          {EKV_MOD_BEX, &EKVmodel::bex, EKVG_BEX},
    {EKV_MOD_UCEX, &EKVmodel::ucex, EKVG_UCEX},       {EKV_MOD_IBBT, &EKVmodel::ibbt, EKVG_IBBT},
    {EKV_MOD_NQS, &EKVmodel::nqs, EKVG_NQS},          {EKV_MOD_SATLIM, &EKVmodel::satlim, EKVG_SATLIM},
    {EKV_MOD_KF, &EKVmodel::kf, EKVG_KF},             {EKV_MOD_AF, &EKVmodel::af, EKVG_AF},
    {EKV_MOD_IS, &EKVmodel::is, EKVG_IS},             {EKV_MOD_JS, &EKVmodel::js, EKVG_JS},
    {EKV_MOD_JSW, &EKVmodel::jsw, EKVG_JSW},          {EKV_MOD_N, &EKVmodel::n, EKVG_N},
    {EKV_MOD_CBD, &EKVmodel::cbd, EKVG_CBD},          {EKV_MOD_CBS, &EKVmodel::cbs, EKVG_CBS},
    {EKV_MOD_CJ, &EKVmodel::cj, EKVG_CJ},             {EKV_MOD_CJSW, &EKVmodel::cjsw, EKVG_CJSW},
    {EKV_MOD_MJ, &EKVmodel::mj, EKVG_MJ},             {EKV_MOD_MJSW, &EKVmodel::mjsw, EKVG_MJSW},
    {EKV_MOD_FC, &EKVmodel::fc, EKVG_FC},             {EKV_MOD_PB, &EKVmodel::pb, EKVG_PB},
    {EKV_MOD_PBSW, &EKVmodel::pbsw, EKVG_PBSW},       {EKV_MOD_TT, &EKVmodel::tt, EKVG_TT},
    {EKV_MOD_CGSO, &EKVmodel::cgso, EKVG_CGSO},       {EKV_MOD_CGDO, &EKVmodel::cgdo, EKVG_CGDO},
    {EKV_MOD_CGBO, &EKVmodel::cgbo, EKVG_CGBO},       {EKV_MOD_RD, &EKVmodel::rd, EKVG_RD},
    {EKV_MOD_RS, &EKVmodel::rs, EKVG_RS},             {EKV_MOD_RSH, &EKVmodel::rsh, EKVG_RSH},
    {EKV_MOD_RSC, &EKVmodel::rsc, EKVG_RSC},          {EKV_MOD_RDC, &EKVmodel::rdc, EKVG_RDC},
    {EKV_MOD_XTI, &EKVmodel::xti, EKVG_XTI},          {EKV_MOD_TR1, &EKVmodel::tr1, EKVG_TR1},
    {EKV_MOD_TR2, &EKVmodel::tr2, EKVG_TR2},          {EKV_MOD_NLEVEL, &EKVmodel::nlevel, EKVG_NLEVEL},
};

// The search is linear and the first match wins, so a second row with the same id would never be
// reached. Null means the id is not a plain parameter; both callers turn that into ERR_BAD_PARAM.
const Field* findField(int id) {
  for (const Field& f : kFields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// Stores the answer and returns OK, so that a query case can be a single return statement.
int real(ParamValue* value, double v) {
  value->rValue = v;
  return OK;
}

// Gives the node number as an integer and as a real, together with the node that the circuit finds
// under that number.
int node(EngineCircuit* circuit, ParamValue* value, int number) {
  value->iValue = number;
  value->rValue = number;
  value->nValue = CKTnodeByNumber(circuit, number);
  return OK;
}

}  // namespace

// No instance parameter is treated specially here: the id and value go on unchanged, and the
// shared routine's return code is the result.
int EKVparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return MOSparam(id, value, static_cast<EKVinstance*>(instance), true);
}

// The given mark matters as much as the value. EKVsetup overwrites an unmarked parameter with its
// default, and EKVtemp uses the marks to choose between cbd and cj or between rd and rsh.
int EKVmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<EKVmodel*>(model);
  switch (id) {
    case EKV_MOD_TNOM:
      // An input of 27 is kept as about 300 K. EKVmAsk subtracts the same constant, so a query
      // returns the number that was set.
      m->tnom = value->rValue + kMosCelsius;
      m->mark(EKVG_TNOM);
      return OK;
    case EKV_MOD_NMOS:
    case EKV_MOD_PMOS:
      // A zero flag changes neither the type nor its mark, so EKVsetup still falls back to
      // n-channel if nothing else marked it. If both flags arrive nonzero, the later call wins.
      if (value->iValue != 0) {
        m->type = id == EKV_MOD_NMOS ? 1 : -1;
        m->mark(EKVG_TYPE);
      }
      return OK;
    default:
      if (const Field* f = findField(id)) {
        m->*(f->field) = value->rValue;
        m->mark(f->given);
        return OK;
      }
      return ERR_BAD_PARAM;
  }
}

int EKVmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const EKVmodel*>(model);
  switch (id) {
    case EKV_MOD_TNOM: return real(value, m->tnom - kMosCelsius);
    case EKV_MOD_TYPE:
      // The type is kept as a sign, and a query turns it into a name; zero would read as pmos. The
      // answer points to a string literal, so the caller must not modify or free it.
      value->sValue = m->type <= 0 ? "pmos" : "nmos";
      return OK;
    default:
      if (const Field* f = findField(id)) return real(value, m->*(f->field));
      return ERR_BAD_PARAM;
  }
}

// Answers in stages: state entries, then terminal currents and power, then the ids known to the
// shared MOSFET code, and last the members of the instance. An id that two stages could answer
// goes to the earlier one.
int EKVask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const EKVinstance*>(instance);
  const auto* model = static_cast<const EKVmodel*>(here->model);
  // Without a state vector the lambda below yields 0.0 instead of following a null pointer.
  // Otherwise its index counts from this instance's own block.
  const double* s = circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset : nullptr;
  const auto state = [s](int k) { return s != nullptr ? s[k] : 0.0; };
  // The distance from EKV_STATE_FIRST is used directly as the state index, so these ids must stay
  // in the order of the state entries.
  if (id >= EKV_STATE_FIRST && id <= EKV_STATE_LAST) return real(value, state(id - EKV_STATE_FIRST));
  if (id >= EKV_SENS_FIRST && id <= EKV_SENS_LAST) return OK;  // no sensitivity data is kept

  // The stored cd is the large-signal current of the last load, not a small-signal one, so an AC
  // analysis gets an error code instead.
  if (id == EKV_CD && (circuit->analysisKind & KIND_AC)) return DEVrefuseInAc(value, "EKVask", ERR_NO_AC_CURRENT);
  if (id == MOS_CB || id == MOS_CG || id == MOS_CS || id == MOS_POWER) {
    const int kind = circuit->analysisKind;
    if (kind & KIND_AC) {
      return DEVrefuseInAc(value, "EKVask", id == MOS_POWER ? ERR_NO_AC_POWER : ERR_NO_AC_CURRENT);
    }
    // The operating point before a transient has the transient kind but RUN_TRANOP in its mode.
    // The two flags separate it from real time points, where the gate charging current counts.
    const bool tranOp = (kind & KIND_TRAN) && (circuit->mode & RUN_TRANOP);
    const bool tranPoint = (kind & KIND_TRAN) && !(circuit->mode & RUN_TRANOP);
    const double iqg = state(MOS_CQGB) + state(MOS_CQGD) + state(MOS_CQGS);
    // The substrate current leaves through the bulk, not the source, and in
    // a reversed device it enters at the source terminal, not the drain.
    const double ib = here->cbd + here->cbs - here->isub - state(MOS_CQGB);
    // At an operating point or in a DC sweep the gate carries no current, whatever the
    // charge-current states hold.
    const double ig = (kind & (KIND_OP | KIND_DCSWEEP)) || tranOp ? 0.0 : iqg;
    // EKVload's cd includes the substrate current, which in reverse mode enters at the source.
    // With a channel total of 1 mA, isub 0.1 mA and no junction current, cd is -1 mA, the drain
    // current -0.9 mA, the bulk current -0.1 mA and the source current 1 mA.
    const double id0 = here->cd + (here->mode < 0 ? here->isub : 0.0);
    const double igp = tranPoint ? iqg : 0.0;
    // The source current is what makes the four terminal currents sum to zero, so a change to any
    // of the others carries over to it.
    const double is = -id0 - ib - igp;
    switch (id) {
      case MOS_CB: return real(value, ib);
      case MOS_CG: return real(value, ig);
      case MOS_CS: return real(value, is);
      default: {
        const auto v = [circuit](int n) { return DEVvalue(circuit->solution, n); };
        // The voltages are those of the outer terminals, so the loss in the series resistances is
        // included. The currents are in the n-channel sense; the factor type restores the sign for
        // a p-channel device.
        const double p = id0 * v(here->terminals[0]) + ib * v(here->terminals[3]) + igp * v(here->terminals[1]) +
                         is * v(here->terminals[2]);
        return real(value, model->type * p);
      }
    }
  }

  // The shared code gets the first chance; the cases below see only the ids it declines.
  if (MOSaskInstanceValue(here, id, value)) return OK;
  switch (id) {
    case MOS_IC: {
      // The order of the list is vds, vgs, vbs.
      const double ics[3] = {here->icvds, here->icvgs, here->icvbs};
      return DEVaskList(value, ics, 3);
    }
    // From here to taf the answers are values written by EKVtemp, so they belong to the
    // temperature of its last pass.
    case EKV_TVTO: return real(value, here->tvto);
    case EKV_TPHI: return real(value, here->tphi);
    case EKV_TKP: return real(value, here->tkp);
    case EKV_TUCRIT: return real(value, here->tucrit);
    case EKV_TIBB: return real(value, here->tibb);
    case EKV_TRS: return real(value, here->trs);
    case EKV_TRD: return real(value, here->trd);
    case EKV_TRSH: return real(value, here->trsh);
    case EKV_TRSC: return real(value, here->trsc);
    case EKV_TRDC: return real(value, here->trdc);
    case EKV_TIS: return real(value, here->tis);
    case EKV_TJS: return real(value, here->tjs);
    case EKV_TJSW: return real(value, here->tjsw);
    case EKV_TPB: return real(value, here->tpb);
    case EKV_TPBSW: return real(value, here->tpbsw);
    case EKV_TCBD: return real(value, here->tcbd);
    case EKV_TCBS: return real(value, here->tcbs);
    case EKV_TCJ: return real(value, here->tcj);
    case EKV_TCJSW: return real(value, here->tcjsw);
    case EKV_TAF: return real(value, here->taf);
    case EKV_ISUB: return real(value, here->isub);
    case EKV_VP: return real(value, here->vp);
    case EKV_NSLOPE: return real(value, here->nSlope);
    case EKV_IF: return real(value, here->ifwd);
    case EKV_IR: return real(value, here->irev);
    case EKV_IRPRIME: return real(value, here->irprime);
    case EKV_TAU: return real(value, here->tau);
    case EKV_DNODE: return node(circuit, value, here->terminals[0]);
    case EKV_GNODE: return node(circuit, value, here->terminals[1]);
    case EKV_SNODE: return node(circuit, value, here->terminals[2]);
    case EKV_BNODE: return node(circuit, value, here->terminals[3]);
    case EKV_DNODEPRIME: return node(circuit, value, here->dNodePrime);
    case EKV_SNODEPRIME: return node(circuit, value, here->sNodePrime);
    case EKV_SOURCECONDUCT: return real(value, here->sourceConductance);
    case EKV_DRAINCONDUCT: return real(value, here->drainConductance);
    // EKVload stores von and vdsat already multiplied by type, so a p-channel device reports them
    // in the circuit's polarity.
    case EKV_VON: return real(value, here->von);
    case EKV_VDSAT: return real(value, here->vdsat);
    case EKV_VGEFF: return real(value, here->vgeff);
    case EKV_VGPRIME: return real(value, here->vgprime);
    case EKV_VGSTAR: return real(value, here->vgstar);
    case EKV_SOURCEVCRIT: return real(value, here->sourceVcrit);
    case EKV_DRAINVCRIT: return real(value, here->drainVcrit);
    // Adds back isub in reverse mode, as in the current and power queries above, so that EKV_CD
    // agrees with the drain current used there.
    case EKV_CD: return real(value, here->cd + (here->mode < 0 ? here->isub : 0.0));
    // Here cbs and cbd are junction currents, set by the junction evaluation in EKVload. The
    // capacitances with similar names are tcbs and tcbd above and Cbs and Cbd below.
    case EKV_CBS: return real(value, here->cbs);
    case EKV_CBD: return real(value, here->cbd);
    case EKV_GMBS: return real(value, here->gmbs);
    case EKV_GM: return real(value, here->gm);
    case EKV_GMS: return real(value, here->gms);
    case EKV_GDS: return real(value, here->gds);
    case EKV_GBD: return real(value, here->gbd);
    case EKV_GBS: return real(value, here->gbs);
    case EKV_CAPBD: return real(value, here->capbd);
    case EKV_CAPBS: return real(value, here->capbs);
    case EKV_CBD0: return real(value, here->Cbd);
    case EKV_CBDSW0: return real(value, here->Cbdsw);
    case EKV_CBS0: return real(value, here->Cbs);
    case EKV_CBSSW0: return real(value, here->Cbssw);
    // Reports ohms at the device temperature. Zero means that the source has no internal node or
    // that no conductance was set, which also avoids a division by zero; a conductance of 0.02
    // reads as 50.
    case EKV_RS:
      return real(value, here->sNodePrime == here->terminals[2] || here->sourceConductance == 0.0
                             ? 0.0
                             : 1.0 / here->sourceConductance);
    case EKV_RD:
      return real(value, here->dNodePrime == here->terminals[0] || here->drainConductance == 0.0
                             ? 0.0
                             : 1.0 / here->drainConductance);
    default:
      return ERR_BAD_PARAM;
  }
}
