// BSIM3 version 3.2.4 (model levels 8 and 49): records, parameter ids, state
// slots and routines. One pair of records and one set of routines serve both
// descriptors; nothing here depends on the level.
//
// Values kept in the records are those of one device in the n-channel sense;
// the model's type (+1 nmos, -1 pmos) multiplies the terminal voltages read
// and the currents written, and the instance multiplier m scales only what
// leaves the device (stamps and asked values).
#pragma once

#include "devices/bsim3/b3params.h"
#include "devices/bsim_shared/params.h"
#include <complex>

#include "kernel/descriptors.h"

struct BSIM3sizeDependParam;

// Instance parameter and operating-point ids.
enum : int {
  B3_W = 1, B3_L = 2, B3_AS = 3, B3_AD = 4, B3_PS = 5, B3_PD = 6, B3_NRS = 7, B3_NRD = 8, B3_OFF = 9,
  B3_IC_VBS = 10, B3_IC_VDS = 11, B3_IC_VGS = 12, B3_IC = 13, B3_NQSMOD = 14, B3_M = 15,
  B3_DNODE = 751, B3_GNODE = 752, B3_SNODE = 753, B3_BNODE = 754, B3_DNODEPRIME = 755, B3_SNODEPRIME = 756,
  B3_VBS = 758, B3_VGS = 759, B3_VDS = 760, B3_CD = 761, B3_CBS = 762, B3_CBD = 763, B3_GM = 764,
  B3_GDS = 765, B3_GMBS = 766, B3_CAPBD = 779, B3_CAPBS = 781, B3_VON = 786, B3_VDSAT = 787,
  B3_SOURCECONDUCT = 790, B3_DRAINCONDUCT = 791, B3_CSUB = 794, B3_ID = 796, B3_IS = 797, B3_IB = 798,
  B3_IG = 799
};

// Model ids that are not plain fields.
enum : int { B3_MOD_VERSION = 193, B3_MOD_NCH = 118, B3_MOD_NGATE = 120, B3_MOD_TNOM = 651,
             B3_MOD_NMOS = 664, B3_MOD_PMOS = 665 };

// State slots from an instance's stateOffset (17 per instance).
enum : int {
  B3vbd = 0, B3vbs, B3vgs, B3vds, B3qb, B3cqb, B3qg, B3cqg, B3qd, B3cqd, B3qbs, B3qbd, B3qcheq, B3cqcheq,
  B3qcdump, B3cqcdump, B3qdef, B3numStates
};

struct BSIM3model : ModelRecord {
  int type;
  bool typeGiven;
  int capmod, mobmod, noimod, paramchk, binunit, nqsmod;
  B3_SELECTORS_A(BSIM_SKIP_ROW, BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW)
  B3_SELECTORS_B(BSIM_SKIP_ROW, BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW)
  const char* version;  // the model's copy (versionOwned) or the default text
  char* versionOwned;
  bool versionGiven;

  B3_PROCESS(BSIM_DECLARE_REAL, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_BIN_LENGTH(BSIM_DECLARE_REAL, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_BIN_WIDTH(BSIM_DECLARE_REAL, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_BIN_CROSS(BSIM_DECLARE_REAL, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_NOISE(BSIM_DECLARE_REAL, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_GEOMETRY(BSIM_DECLARE_REAL, BSIM_SKIP_ROW, BSIM_SKIP_ROW)

  B3_PROCESS(BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_BIN_LENGTH(BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_BIN_WIDTH(BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_BIN_CROSS(BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_NOISE(BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW, BSIM_SKIP_ROW)
  B3_GEOMETRY(BSIM_DECLARE_GIVEN, BSIM_SKIP_ROW, BSIM_SKIP_ROW)

  // Setup and temperature-pass values.
  double cox;
  double vtm, vcrit, factor1, PhiB, PhiBSW, PhiBSWG;
  double jctTempSatCurDensity, jctSidewallTempSatCurDensity;
  double unitAreaJctCap, unitLengthSidewallJctCap, unitLengthGateSidewallJctCap;
  BSIM3sizeDependParam* sizeDependParams;

  // A junction's saturation current at the present temperature from its
  // area and perimeter; 1e-14 A when neither is positive.
  [[nodiscard]] double junctionSatCurrent(double area, double perimeter) const {
    return area > 0.0 || perimeter > 0.0 ? area * jctTempSatCurDensity + perimeter * jctSidewallTempSatCurDensity
                                         : 1.0e-14;
  }
};

#define B3_DECLARE_BINNED(name) double name;
struct BSIM3sizeDependParam {
  double Length, Width;
  B3_BINNED(B3_DECLARE_BINNED)
  double vbi, vbsc, phi, litl, rds0;
  double dw, dl, leff, weff, dwc, dlc, leffCV, weffCV, abulkCVfactor, cgso, cgdo, cgbo, tconst;
  double u0temp, vsattemp, sqrtPhi, phis3, Xdep0, sqrtXdep0, theta0vb0, thetaRout, cdep0, vfbzb, ldeb;
  double k1ox, k2ox;
  BSIM3sizeDependParam* next;
  int refCount;
};
#undef B3_DECLARE_BINNED

struct BSIM3instance : InstanceRecord {
  int dNodePrime, sNodePrime, qNode;

  // Operating point of the last load (one device, n-channel sense).
  int mode;
  double vth, thetavth, ueff, vdsat, rds, Vgsteff, Vdseff, Abulk, AbovVgst2Vtm;
  double ibs, gbs, ibd, gbd, cd, gm, gds, gmbs, isub, gbgs, gbds, gbbs;
  double qgate, qbulk, qdrn, qinv;
  double cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb;
  double capbs, capbd;
  double cqgb, cqdb, cqsb, cqbb, gtau, gtg, gtd, gts, gtb;
  // Noise integration: log densities at the last frequency, integrated
  // output and input-referred noise per source (the total last).
  double noiseLnLast[5], noiseOut[5], noiseIn[5];

  // Temperature-pass values.
  double cgdo, cgso, vjsm, IsEvjsm, vjdm, IsEvjdm;

  double l, w, m, ad, as, nrd, nrs, pd, ps;
  double sourceConductance, drainConductance;
  double icVBS, icVDS, icVGS;
  int off, nqsmod;
  BSIM3sizeDependParam* pParam;
  bool lGiven, wGiven, mGiven, adGiven, asGiven, nrdGiven, nrsGiven, pdGiven, psGiven;
  bool icVBSGiven, icVDSGiven, icVGSGiven, nqsmodGiven;

  // Matrix elements, in the order setup makes them.
  double *DdPtr, *GgPtr, *SsPtr, *BbPtr, *DPdpPtr, *SPspPtr, *DdpPtr, *GbPtr, *GdpPtr, *GspPtr, *SspPtr,
      *BdpPtr, *BspPtr, *DPspPtr, *DPdPtr, *BgPtr, *DPgPtr, *SPgPtr, *SPsPtr, *DPbPtr, *SPbPtr, *SPdpPtr;
  double *QqPtr, *QdpPtr, *QspPtr, *QgPtr, *QbPtr, *DPqPtr, *SPqPtr, *GqPtr, *BqPtr;
};

// Parameters, asks and destroy.
[[nodiscard]] int BSIM3param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int BSIM3mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int BSIM3ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                           ParamValue* select);
[[nodiscard]] int BSIM3mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
void BSIM3destroy(ModelRecord** models);

// Setup and unsetup.
[[nodiscard]] int BSIM3setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int BSIM3unsetup(ModelRecord* models, EngineCircuit* circuit);

// Temperature pass (size-dependent sets) and the parameter check of one new set:
// 2 fatal, 1 warnings only, 0 clean.
[[nodiscard]] int BSIM3temp(ModelRecord* models, EngineCircuit* circuit);
int BSIM3checkModel(BSIM3model* model, BSIM3instance* here, EngineCircuit* circuit);
// Frees every size-dependent set of the model.
void BSIM3freeSizeDependParams(BSIM3model* model);

// Load (currents, charges, their integration and the stamps), convergence
// test, truncation limit and initial conditions.
[[nodiscard]] int BSIM3load(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM3trunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);

// Small-signal and pole-zero stamps from the stored operating point, and noise.
[[nodiscard]] int BSIM3acLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM3pzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int BSIM3noise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                             NoiseRecord* data, double* total);
// The oxide-trap flicker density of noise models 2 and 3 at drain voltage Vds.
double BSIM3flickerNoise(double Vds, const BSIM3model* model, const BSIM3instance* here, double frequency,
                         double temperature);

// The channel and impact-ionisation conductances of the stamps in the
// orientation of the instance's mode (transconductances negated and the
// substrate current's terms on the source side in reverse).
struct BSIM3modeTerms {
  double Gm, Gmbs, FwdSum, RevSum;
  double gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp;
};
BSIM3modeTerms BSIM3channelTerms(const BSIM3instance* h);
// The drain and bulk currents of the last load (cd, cb) and those its
// linearisation predicts at a bias moved by the given changes (cdhat, cbhat),
// for the bypass and the convergence test.
struct BSIM3prediction {
  double cd, cdhat, cb, cbhat;
};
BSIM3prediction BSIM3predictCurrents(const BSIM3instance* h, double delvbs, double delvbd, double delvgs,
                                     double delvds, double delvgd);

// Drain and source shares of a non-quasi-static device's channel charge.
struct BSIM3shares {
  double dxpart, sxpart;
  double ddxpart_dVd, ddxpart_dVg, ddxpart_dVs, ddxpart_dVb;
  double dsxpart_dVd, dsxpart_dVg, dsxpart_dVs, dsxpart_dVb;
};
// The share p of the drain (forward) or source (reverse) with its
// derivatives D1 (own terminal), D2 (gate), D3 (other terminal), from the
// intrinsic drain charge qdrn, the channel charge qcheq and the stored
// capacitances; a tiny channel charge takes the fixed share of xpart.
void BSIM3nqsPartition(const BSIM3model* model, const BSIM3instance* h, double qdrn, double qcheq, double* share,
                       double* D1, double* D2, double* D3);
// Both shares and their four derivatives each from the one share.
void BSIM3setShares(bool forward, double share, double D1, double D2, double D3, BSIM3shares* out);
[[nodiscard]] int BSIM3convTest(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM3getic(ModelRecord* models, EngineCircuit* circuit);
