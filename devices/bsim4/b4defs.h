// BSIM4.2.1 MOSFET ("BSIM4.2", model levels 14 and 54): the model record,
// the instance record, the size-dependent parameter set and the routines of
// the device. One record pair and one routine set serve both descriptors.
//
// The model's parameters are generated from the lists of b4params.h: one
// field per primary keyword (an alias writes its primary's field), the l, w
// and p binning variants of every binned parameter, and one given flag per
// field. Setup fills defaults, makes the internal nodes and matrix elements;
// the temperature pass makes the size-dependent sets and checks the
// parameters; the load evaluates the currents, conductances, charges and
// capacitances and stamps the companion model; the small-signal, pole-zero,
// noise and truncation routines work from what the load stored.
#pragma once

#include <complex>
#include <cstdint>

#include "devices/bsim4/b4params.h"
#include "devices/bsim_shared/params.h"
#include "kernel/descriptors.h"

struct NoiseRecord;

// Position of a binned parameter in the binning list.
enum B4BinIndex : int {
#define B4_BIN_INDEX(n, ...) B4B_##n,
  B4_BINNED(B4_BIN_INDEX)
#undef B4_BIN_INDEX
  B4B_COUNT
};

// Physical constants and exponential limits of the model.
inline constexpr double kB4Q = 1.60219e-19;           // electron charge
inline constexpr double kB4EpsSi = 1.03594e-10;       // silicon permittivity
inline constexpr double kB4Eps0 = 8.85418e-12;        // vacuum permittivity
inline constexpr double kB4KoverQ = 8.617087e-5;      // Boltzmann constant over charge
inline constexpr double kB4ExpThreshold = 34.0;
inline constexpr double kB4MinExp = 1.713908431e-15;

// Model parameter ids that the routines name.
enum : int {
  B4_MOD_VERSION = 193,
  B4_MOD_NMOS = 844,
  B4_MOD_PMOS = 845,
  B4_MOD_FIRST_ID = 90,
  B4_MOD_LAST_ID = 901,
};

// Instance parameter ids.
enum : int {
  B4_W = 1, B4_L = 2, B4_AS = 3, B4_AD = 4, B4_PS = 5, B4_PD = 6, B4_NRS = 7, B4_NRD = 8, B4_OFF = 9, B4_IC = 10,
  B4_TRNQSMOD = 14, B4_RBODYMOD = 15, B4_RGATEMOD = 16, B4_GEOMOD = 17, B4_RGEOMOD = 18, B4_NF = 19, B4_MIN = 20,
  B4_ACNQSMOD = 22, B4_RBDB = 23, B4_RBSB = 24, B4_RBPB = 25, B4_RBPS = 26, B4_RBPD = 27, B4_M = 32,
  B4_DNODE = 945, B4_GNODE = 946, B4_SNODE = 947, B4_BNODE = 948, B4_DNODEPRIME = 949, B4_GNODEPRIME = 950,
  B4_GNODEMID = 952, B4_SNODEPRIME = 953, B4_BNODEPRIME = 954, B4_DBNODE = 955, B4_SBNODE = 956,
  B4_VBS = 958, B4_VGS = 959, B4_VDS = 960, B4_CD = 961, B4_CBS = 962, B4_CBD = 963, B4_GM = 964, B4_GDS = 965,
  B4_GMBS = 966, B4_QB = 969, B4_QG = 971, B4_QD = 973, B4_CGGB = 975, B4_CGDB = 976, B4_CGSB = 977,
  B4_CBGB = 978, B4_CAPBD = 979, B4_CAPBS = 981, B4_CDGB = 983, B4_CDDB = 984, B4_CDSB = 985, B4_VON = 986,
  B4_VDSAT = 987, B4_SOURCECONDUCT = 990, B4_DRAINCONDUCT = 991, B4_CBDB = 992, B4_CBSB = 993, B4_CSUB = 994,
  B4_QINV = 995, B4_IGIDL = 996, B4_CSGB = 997, B4_CSDB = 998, B4_CSSB = 999, B4_CGBB = 1000, B4_CDBB = 1001,
  B4_CSBB = 1002, B4_CBBB = 1003, B4_QS = 1004, B4_IGISL = 1005, B4_IGS = 1006, B4_IGD = 1007, B4_IGB = 1008,
  B4_IGCS = 1009, B4_IGCD = 1010, B4_ID = 1011, B4_IS = 1012, B4_IB = 1013, B4_IG = 1014,
};

// Instance given bits.
enum : uint32_t {
  B4I_L = 1u << 0, B4I_W = 1u << 1, B4I_M = 1u << 2, B4I_NF = 1u << 3, B4I_MIN = 1u << 4, B4I_AD = 1u << 5,
  B4I_AS = 1u << 6, B4I_NRD = 1u << 7, B4I_NRS = 1u << 8, B4I_PD = 1u << 9, B4I_PS = 1u << 10,
  B4I_RBDB = 1u << 11, B4I_RBSB = 1u << 12, B4I_RBPB = 1u << 13, B4I_RBPD = 1u << 14, B4I_RBPS = 1u << 15,
  B4I_ICVDS = 1u << 16, B4I_ICVGS = 1u << 17, B4I_ICVBS = 1u << 18, B4I_TRNQSMOD = 1u << 19,
  B4I_ACNQSMOD = 1u << 20, B4I_RBODYMOD = 1u << 21, B4I_RGATEMOD = 1u << 22, B4I_GEOMOD = 1u << 23,
  B4I_RGEOMOD = 1u << 24,
};

// State vector slots of an instance (29 from its stateOffset).
enum : int {
  B4_S_VBD, B4_S_VBS, B4_S_VGS, B4_S_VDS, B4_S_VDBS, B4_S_VDBD, B4_S_VSBS, B4_S_VGES, B4_S_VGMS, B4_S_VSES,
  B4_S_VDES, B4_S_QB, B4_S_CQB, B4_S_QG, B4_S_CQG, B4_S_QD, B4_S_CQD, B4_S_QGMID, B4_S_CQGMID, B4_S_QBS,
  B4_S_CQBS, B4_S_QBD, B4_S_CQBD, B4_S_QCHEQ, B4_S_CQCHEQ, B4_S_QCDUMP, B4_S_CQCDUMP, B4_S_QDEF, B4_S_QS,
  B4_STATE_COUNT
};
static_assert(B4_STATE_COUNT == 29);

// The size-dependent parameter set of one (l, w, nf) of a model.
struct BSIM4SizeDependParam {
  double Width, Length, NFinger;  // the key: the instance's w, l, nf as given
#define B4_SET_FIELD(n, ...) double n;
  B4_BINNED(B4_SET_FIELD)
#undef B4_SET_FIELD
  double vbi, vbsc, phi, litl, rds0, rs0, rd0;
  double dw, dl, leff, weff, dwc, dlc, dlcig, dwj, leffCV, weffCV, weffCJ;
  double abulkCVfactor, cgso, cgdo, cgbo, u0temp, vsattemp, sqrtPhi, phis3, Xdep0, sqrtXdep0, theta0vb0,
      thetaRout, mstar, voffcbn, rdswmin, rdwmin, rswmin, vfbsd, cdep0, vfbzb, vtfbphi1, vtfbphi2, ToxRatio,
      Aechvb, Bechvb, ToxRatioEdge, AechvbEdge, BechvbEdge, ldeb, k1ox, k2ox;
  BSIM4SizeDependParam* next;
};

struct BSIM4model : ModelRecord {
  int type;  // +1 n-channel, -1 p-channel
  B4_SELECTORS(BSIM_DECLARE_INT)
  // The version text: an owned copy of the card's text, or the built-in
  // "4.2.1" when the card gives none (versionGiven tells which).
  char* version;
  B4_REALS(BSIM_DECLARE_REAL)
#define B4_BIN_FIELDS(n, ...) double n, l##n, w##n, p##n;
  B4_BINNED(B4_BIN_FIELDS)
#undef B4_BIN_FIELDS
  // Given flags, one per field.
  bool typeGiven, versionGiven;
  B4_SELECTORS(BSIM_DECLARE_GIVEN)
  B4_REALS(BSIM_DECLARE_GIVEN)
#define B4_BIN_GIVEN(n, ...) bool n##Given, l##n##Given, w##n##Given, p##n##Given;
  B4_BINNED(B4_BIN_GIVEN)
#undef B4_BIN_GIVEN

  BSIM4SizeDependParam* sizeDependParams;  // owned list

  // Layout distances of setup.
  double DMCGeff, DMCIeff, DMDGeff;
  // Values at the circuit temperature.
  double vtm, coxe, coxp, vcrit, factor1;
  double PhiBS, PhiBSWS, PhiBSWGS, SjctTempSatCurDensity, SjctSidewallTempSatCurDensity,
      SjctGateSidewallTempSatCurDensity;
  double PhiBD, PhiBSWD, PhiBSWGD, DjctTempSatCurDensity, DjctSidewallTempSatCurDensity,
      DjctGateSidewallTempSatCurDensity;
  double SunitAreaTempJctCap, DunitAreaTempJctCap, SunitLengthSidewallTempJctCap, DunitLengthSidewallTempJctCap,
      SunitLengthGateSidewallTempJctCap, DunitLengthGateSidewallTempJctCap;
};

// The matrix elements of an instance: X(field, row node, column node) with
// the node fields of BSIM4instance (drainNode..bulkNode are the terminals).
#define B4_ALWAYS_ELEMENTS(X)                                                               \
  X(DPbpElem, drainNodePrime, bulkNodePrime) X(GPbpElem, gateNodePrime, bulkNodePrime)      \
  X(SPbpElem, sourceNodePrime, bulkNodePrime) X(BPdpElem, bulkNodePrime, drainNodePrime)    \
  X(BPgpElem, bulkNodePrime, gateNodePrime) X(BPspElem, bulkNodePrime, sourceNodePrime)     \
  X(BPbpElem, bulkNodePrime, bulkNodePrime) X(DdElem, drainNode, drainNode)                 \
  X(GPgpElem, gateNodePrime, gateNodePrime) X(SsElem, sourceNode, sourceNode)               \
  X(DPdpElem, drainNodePrime, drainNodePrime) X(SPspElem, sourceNodePrime, sourceNodePrime) \
  X(DdpElem, drainNode, drainNodePrime) X(GPdpElem, gateNodePrime, drainNodePrime)          \
  X(GPspElem, gateNodePrime, sourceNodePrime) X(SspElem, sourceNode, sourceNodePrime)       \
  X(DPspElem, drainNodePrime, sourceNodePrime) X(DPdElem, drainNodePrime, drainNode)        \
  X(DPgpElem, drainNodePrime, gateNodePrime) X(SPgpElem, sourceNodePrime, gateNodePrime)    \
  X(SPsElem, sourceNodePrime, sourceNode) X(SPdpElem, sourceNodePrime, drainNodePrime)      \
  X(QqElem, chargeNode, chargeNode) X(QbpElem, chargeNode, bulkNodePrime)                   \
  X(QdpElem, chargeNode, drainNodePrime) X(QspElem, chargeNode, sourceNodePrime)            \
  X(QgpElem, chargeNode, gateNodePrime) X(DPqElem, drainNodePrime, chargeNode)              \
  X(SPqElem, sourceNodePrime, chargeNode) X(GPqElem, gateNodePrime, chargeNode)
#define B4_GATE_ELEMENTS(X)                                                         \
  X(GEgeElem, gateNode, gateNode) X(GEgpElem, gateNode, gateNodePrime)              \
  X(GPgeElem, gateNodePrime, gateNode) X(GEdpElem, gateNode, drainNodePrime)        \
  X(GEspElem, gateNode, sourceNodePrime) X(GEbpElem, gateNode, bulkNodePrime)       \
  X(GMdpElem, gateNodeMid, drainNodePrime) X(GMgpElem, gateNodeMid, gateNodePrime)  \
  X(GMgmElem, gateNodeMid, gateNodeMid) X(GMgeElem, gateNodeMid, gateNode)          \
  X(GMspElem, gateNodeMid, sourceNodePrime) X(GMbpElem, gateNodeMid, bulkNodePrime) \
  X(DPgmElem, drainNodePrime, gateNodeMid) X(GPgmElem, gateNodePrime, gateNodeMid)  \
  X(GEgmElem, gateNode, gateNodeMid) X(SPgmElem, sourceNodePrime, gateNodeMid)      \
  X(BPgmElem, bulkNodePrime, gateNodeMid)
#define B4_BODY_ELEMENTS(X)                                                               \
  X(DPdbElem, drainNodePrime, drainBodyNode) X(SPsbElem, sourceNodePrime, sourceBodyNode) \
  X(DBdpElem, drainBodyNode, drainNodePrime) X(DBdbElem, drainBodyNode, drainBodyNode)    \
  X(DBbpElem, drainBodyNode, bulkNodePrime) X(DBbElem, drainBodyNode, bulkNode)           \
  X(BPdbElem, bulkNodePrime, drainBodyNode) X(BPbElem, bulkNodePrime, bulkNode)           \
  X(BPsbElem, bulkNodePrime, sourceBodyNode) X(SBspElem, sourceBodyNode, sourceNodePrime) \
  X(SBbpElem, sourceBodyNode, bulkNodePrime) X(SBbElem, sourceBodyNode, bulkNode)         \
  X(SBsbElem, sourceBodyNode, sourceBodyNode) X(BdbElem, bulkNode, drainBodyNode)         \
  X(BbpElem, bulkNode, bulkNodePrime) X(BsbElem, bulkNode, sourceBodyNode)                \
  X(BbElem, bulkNode, bulkNode)
#define B4_RDS_ELEMENTS(X)                                                    \
  X(DgpElem, drainNode, gateNodePrime) X(DspElem, drainNode, sourceNodePrime) \
  X(DbpElem, drainNode, bulkNodePrime) X(SdpElem, sourceNode, drainNodePrime) \
  X(SgpElem, sourceNode, gateNodePrime) X(SbpElem, sourceNode, bulkNodePrime)

struct BSIM4instance : InstanceRecord {
  // Internal nodes (setup): 0 when absent or not yet made.
  int drainNodePrime, gateNodePrime, gateNodeMid, sourceNodePrime, bulkNodePrime, drainBodyNode, sourceBodyNode,
      chargeNode;

  // Instance parameters.
  double l, w, m, ad, as, nrd, nrs, pd, ps, rbdb, rbsb, rbpb, rbps, rbpd, icVDS, icVGS, icVBS, nf;
  int off, trnqsmod, acnqsmod, rbodymod, rgatemod, geomod, rgeomod, min;
  uint32_t given;  // B4I_*

  // Operating point of the last load (n-channel sense, one device).
  int mode;
  double cd, cbs, cbd, csub, gm, gds, gmbs, von, vdsat, capbd, capbs, qinv;
  double cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb, csgb, csdb, cssb, cgbb, cdbb, csbb, cbbb;
  double Igidl, Igisl, Igs, Igd, Igb, Igcs, Igcd;
  double gbs, gbd, gbbs, gbgs, gbds, thetavth, ueff, nstar, vgs_eff, vgd_eff, dvgs_eff_dvg, dvgd_eff_dvg, Vgsteff,
      Abulk, EsatL, Vdseff, AbovVgst2Vtm, grdsw, IdovVds;
  double ggidld, ggidlg, ggidlb, ggidls, ggisls, ggislg, ggislb, ggisld;
  double gIgcsg, gIgcsd, gIgcsb, gIgcss, gIgcdg, gIgcdd, gIgcdb, gIgcds, gIgsg, gIgss, gIgdg, gIgdd, gIgbg, gIgbd,
      gIgbb, gIgbs;
  double gcrg, gcrgg, gcrgd, gcrgs, gcrgb, gtau;
  double gstot, gstotd, gstotg, gstots, gstotb, gdtot, gdtotd, gdtotg, gdtots, gdtotb;
  // Charges: intrinsic (oriented frame), NQS channel charge and its
  // capacitances and time, overlap charges (physical frame), and the charge
  // node's conductances of the last evaluation (oriented frame).
  double qgate, qbulk, qdrn, qsrc, qchqs, cqgb, cqdb, cqsb, cqbb, taunet, qgdo, qgso, gtg, gtd, gts, gtb;

  // Values of the temperature pass.
  double cgdo, cgso, grbsb, grbdb, grbpb, grbps, grbpd;
  double vjsmFwd, vjsmRev, vjdmFwd, vjdmRev, XExpBVS, XExpBVD, SslpFwd, SslpRev, DslpFwd, DslpRev;
  double IVjsmFwd, IVjsmRev, IVjdmFwd, IVjdmRev, grgeltd, Pseff, Pdeff, Aseff, Adeff;
  double sourceConductance, drainConductance;
  BSIM4SizeDependParam* pParam;  // not owned: a set of the model's list

  // Noise integration: the log density of each source at the last frequency
  // and the integrated output and input noise (the last entry the total).
  double noiseLnLast[14], noiseOut[14], noiseIn[14];

  // Matrix elements.
#define B4_ELEMENT_FIELD(f, r, c) double* f;
  B4_ALWAYS_ELEMENTS(B4_ELEMENT_FIELD)
  B4_GATE_ELEMENTS(B4_ELEMENT_FIELD)
  B4_BODY_ELEMENTS(B4_ELEMENT_FIELD)
  B4_RDS_ELEMENTS(B4_ELEMENT_FIELD)
#undef B4_ELEMENT_FIELD

  int drainNode() const { return terminals[0]; }
  int gateNode() const { return terminals[1]; }
  int sourceNode() const { return terminals[2]; }
  int bulkNode() const { return terminals[3]; }
};

// ---------------------------------------------------------------------------
// Layout geometry (plain functions of the layout codes; warnings on stdout).
struct B4fingers {
  double nuIntD, nuEndD, nuIntS, nuEndS;
};
B4fingers BSIM4fingerSplit(double nf, int min);
// Source and drain perimeters and areas; returns false (and writes nothing)
// for an unmatched GEO code, after its warning.
struct B4perimArea {
  double Ps, Pd, As, Ad;
};
bool BSIM4perimArea(double nf, int geo, int min, double weffcj, double dmcg, double dmci, double dmdg,
                    B4perimArea* out);
// Series resistance of one side: type 1 the source, any other the drain.
double RdseffGeo(double nf, int geo, int rgeo, int min, double weffcj, double rsh, double dmcg, double dmci,
                 double dmdg, int type);
// End resistances of isolated and shared end diffusions; *rend is left
// untouched for an unmatched RGEO code.
void BSIM4endResIso(double weffcj, double rsh, double dmcg, double dmci, double dmdg, double nuEnd, int rgeo,
                    int type, double* rend);
void BSIM4endResShared(double weffcj, double rsh, double dmcg, double dmci, double dmdg, double nuEnd, int rgeo,
                       int type, double* rend);

// ---------------------------------------------------------------------------
// Load helpers.
// The biases of one evaluation in the n-channel sense, relative to the
// source prime node; vbd = vbs - vds and vgd = vgs - vds.
struct B4bias {
  double vds, vgs, vbs, vbd, vgd, vses, vdes;
  bool charges = false;  // also the intrinsic charges and their capacitances
};
// The channel, substrate, GIDL/GISL and gate tunnelling currents and the
// bias-dependent series conductances at `b`: sets the instance's mode and
// every operating-point value of one device (the junctions excluded). With
// b.charges it also sets the intrinsic charges qgate, qbulk, qdrn, qsrc of the
// charge model (capmod) and their sixteen capacitances, all in the oriented
// frame (drain = the oriented drain); with xpart < 0 they are all 0.
void BSIM4evaluate(const BSIM4model* model, BSIM4instance* here, const B4bias& b, double temp);
// The poly-gate depletion of one gate voltage.
int BSIM4gateDepletion(double phi, double ngate, double coxe, double vg, double* vgEff, double* dvgEffDvg);
// One source or drain junction at voltage v: current and conductance.
struct B4junction {
  double i, g;
};
struct B4diodeSide {
  double isat, nvtm, bv, xjbv, xExpBV, vjmFwd, vjmRev, ivjmFwd, ivjmRev, slpFwd, slpRev;
};
B4junction BSIM4junction(int diomod, const B4diodeSide& d, double v, double gmin);
// The terminal currents of the stored operating point (one device, n-channel
// sense) and their first-order predictions at biases changed by `d`; the
// bypass and the convergence test compare the two.
struct B4deltas {
  double vbd, vbdJct, vbsJct, vgd, vds, vgs, vbs, vses, vded;
};
struct B4predicted {
  double Idtot, cdhat, Ibtot, cbhat, Igstot, cgshat, Igdtot, cgdhat, Igbtot, cgbhat, Isestot, cseshat, Idedtot,
      cdedhat;
};
B4predicted BSIM4predict(const BSIM4instance* h, double oldVses, double oldVded, const B4deltas& d);

// ---------------------------------------------------------------------------
// The linearised network of one instance, shared by the load (companion
// model, s = ag0), the small-signal (s = j omega) and the pole-zero (s)
// routines: every matrix entry is G + s C, times the multiplier m.
struct B4network {
  // Channel conductances: complex in the small-signal NQS form.
  std::complex<double> Gm, Gmbs, FwdSum, RevSum, gds;
  double gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp;
  double gIstotg, gIstotd, gIstots, gIstotb, gIdtotg, gIdtotd, gIdtots, gIdtotb, gIbtotg, gIbtotd, gIbtots,
      gIbtotb, gIgtotg, gIgtotd, gIgtots, gIgtotb;
  double gcrg, gcrgg, gcrgd, gcrgs, gcrgb;  // gcrgg includes -gcrg
  double gstot, gstotd, gstotg, gstots, gstotb, gdtot, gdtotd, gdtotg, gdtots, gdtotb;
  double gdpr, gspr, gjbd, gjbs;
  bool rdsCoupling;  // rdsmod != 0: the series conductances couple D and S to the channel
  // Capacitances (physical frame, bulk reference).
  double cggb, cgdb, cgsb, cgbb, cdgb, cddb, cdsb, cdbb, csgb, csdb, cssb, csbb, cbgb, cbdb, cbsb, cbbb;
  double cgmgmb, cgmdb, cgmsb, cgmbb, cdgmb, csgmb, cbgmb, cdbdb, csbsb;
  // The charge node: partition of its relaxation current, the charge-deficit
  // conductances (physical frame), T1 = qdef gtau and its capacitances.
  bool chargeNode;
  double dxpart, sxpart, ddxpart_dVd, ddxpart_dVg, ddxpart_dVs, ddxpart_dVb, dsxpart_dVd, dsxpart_dVg,
      dsxpart_dVs, dsxpart_dVb;
  double ggtg, ggtd, ggts, ggtb, T1, gtau, cqgb, cqdb, cqsb, cqbb;
  // In-phase real parts of the small-signal NQS form: rows DP, SP, GP by
  // columns DP, GP, SP, BP.
  double inPhase[3][4];
};
// Intrinsic charge derivatives entering the capacitance set (oriented frame).
struct B4intrinsic {
  double Cdd, Cdg, Cds, Csd, Csg, Css, Cgd, Cgg, Cgs, cbgb, cbdb, cbsb;
};
// The quasi-static derivatives of the last load.
B4intrinsic BSIM4quasiStatic(const BSIM4instance* h);
// The conductance terms of the stored operating point; T0g is the gate
// resistance bias (vges - vgs for rgatemod 2, vgms - vgs for 3).
void BSIM4conductances(const BSIM4model* model, const BSIM4instance* h, double T0g, B4network* net);
// The capacitance set from the intrinsic derivatives and the overlap and
// junction capacitances of the instance.
void BSIM4capacitances(const BSIM4instance* h, const B4intrinsic& in, B4network* net);
// The charge partition of the oriented drain from the channel charge qcheq
// and the drain charge qdrn: the charge ratio with its derivatives, or by
// xpart when |qcheq| <= 1e-5 CoxWL; mapped to the physical frame.
void BSIM4partition(const BSIM4model* model, const BSIM4instance* h, double qcheq, double qdrn, B4network* net);
// The charge node's terms: the charge-deficit conductances gtg..gtb and the
// capacitances cq.. of the instance in the physical frame, and the partition
// of the channel charge qcheq.
void BSIM4chargeNodeTerms(const BSIM4model* model, const BSIM4instance* h, double qcheq, B4network* net);
// Adds the network's entries at frequency s; the imaginary parts only when
// complexMatrix.
void BSIM4stampNetwork(BSIM4instance* h, const B4network& net, std::complex<double> s, bool complexMatrix);

// ---------------------------------------------------------------------------
// Temperature pass helpers.
// The diode limiting voltage.
double BSIM4junctionLimit(double nvtm, double ijth, double isat, double xExpBV);
// Finds the instance's size-dependent set or makes it; ERR_BAD_PARAM after a
// fatal effective-size message, ERR_NO_MEMORY when no set can be had.
[[nodiscard]] int BSIM4sizeDependSet(BSIM4model* model, BSIM4instance* here, double tRatio, double vtm0,
                                     double ni);
// Frees the model's sets and empties its list.
void BSIM4freeSets(BSIM4model* model);
// The parameter check of one instance: 0 clean, 1 warnings, 2 fatal.
int BSIM4checkModel(BSIM4model* model, BSIM4instance* here, EngineCircuit* circuit);
// Instance side of the temperature pass for one diode (diomod cases).
void BSIM4diodeLimits(const BSIM4model* model, double nvtm, double satCurrent, double ijthFwd, double ijthRev,
                      double xjbv, double bv, const char* revWarning, double* xExpBV, double* vjmFwd,
                      double* ivjmFwd, double* slpFwd, double* vjmRev, double* ivjmRev, double* slpRev);

// ---------------------------------------------------------------------------
// Descriptor routines.
[[nodiscard]] int BSIM4param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int BSIM4mParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int BSIM4ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                           ParamValue* select);
[[nodiscard]] int BSIM4mAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int BSIM4setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
int BSIM4unsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM4temp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM4load(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM4acLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int BSIM4pzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
int BSIM4getic(ModelRecord* models, EngineCircuit* circuit);
int BSIM4convTest(ModelRecord* models, EngineCircuit* circuit);
int BSIM4trunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep);
[[nodiscard]] int BSIM4noise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                             NoiseRecord* data, double* total);
// The oxide-trap flicker density of one instance at drain voltage vds.
double BSIM4flickerNoise(double vds, const BSIM4model* model, const BSIM4instance* here, double freq,
                         double temp);
void BSIM4destroy(ModelRecord** models);

// The parameter tables (b4_desc.cpp).
extern const ParameterDescriptor kB4InstanceParams[];
extern const int kB4InstanceParamCount;
extern const ParameterDescriptor kB4ModelParams[];
extern const int kB4ModelParamCount;
