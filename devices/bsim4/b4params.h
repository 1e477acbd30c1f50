// Generated lists of the BSIM4 model parameters (X-macros). Each list row
// names a parameter by its keyword (also its field name); see b4defs.h.
#pragma once

// Integer mode selectors: X(name, id, description).
#define B4_SELECTORS(X) \
  X(capmod, 101, "Capacitance model selector") \
  X(diomod, 96, "Diode IV model selector") \
  X(rdsmod, 94, "Bias-dependent S/D resistance model selector") \
  X(trnqsmod, 102, "Transient NQS model selector") \
  X(acnqsmod, 92, "AC NQS model selector") \
  X(mobmod, 103, "Mobility model selector") \
  X(rbodymod, 100, "Distributed body R model selector") \
  X(rgatemod, 99, "Gate R model selector") \
  X(permod, 97, "Pd and Ps model selector") \
  X(geomod, 98, "Geometry dependent parasitics model selector") \
  X(fnoimod, 93, "Flicker noise model selector") \
  X(tnoimod, 104, "Thermal noise model selector") \
  X(igcmod, 90, "Gate-to-channel Ig model selector") \
  X(igbmod, 91, "Gate-to-body Ig model selector") \
  X(paramchk, 192, "Model parameter checking selector") \
  X(binunit, 124, "Bin  unit  selector") \

// Real parameters that are not binned, in table order: X(name, id, description, units).
#define B4_REALS(X) \
  X(toxe, 105, "Electrical gate oxide thickness in meters", UNITS_METER) \
  X(toxp, 95, "Physical gate oxide thickness in meters", UNITS_METER) \
  X(toxm, 106, "Gate oxide thickness at which parameters are extracted", UNITS_METER) \
  X(toxref, 107, "Target tox value", UNITS_METER) \
  X(dtox, 108, "Defined as (toxe - toxp)", UNITS_METER) \
  X(epsrox, 109, "Dielectric constant of the gate oxide relative to vacuum", UNITS_NONE) \
  X(voffl, 165, "Length dependence parameter for Vth offset", UNITS_NONE) \
  X(tnom, 831, "Parameter measurement temperature", UNITS_CELSIUS) \
  X(cgso, 166, "Gate-source overlap capacitance per width", UNITS_FARAD_PER_METER) \
  X(cgdo, 167, "Gate-drain overlap capacitance per width", UNITS_FARAD_PER_METER) \
  X(cgbo, 168, "Gate-bulk overlap capacitance per length", UNITS_FARAD_PER_METER) \
  X(xpart, 169, "Channel charge partitioning", UNITS_NONE) \
  X(rsh, 171, "Source-drain sheet resistance", UNITS_OHM_PER_SQUARE) \
  X(rdswmin, 173, "Source-drain resistance per width at high Vg", UNITS_NONE) \
  X(rdwmin, 176, "Drain resistance per width at high Vg", UNITS_NONE) \
  X(rswmin, 177, "Source resistance per width at high Vg", UNITS_NONE) \
  X(pditsl, 189, "Length dependence of drain-induced Vth shifts", UNITS_NONE) \
  X(jss, 196, "Bottom source junction reverse saturation current density", UNITS_AMP_PER_AREA) \
  X(jsws, 197, "Isolation edge sidewall source junction reverse saturation current density", UNITS_NONE) \
  X(jswgs, 198, "Gate edge source junction reverse saturation current density", UNITS_NONE) \
  X(pbs, 199, "Source junction built-in potential", UNITS_VOLT) \
  X(njs, 200, "Source junction emission coefficient", UNITS_NONE) \
  X(xtis, 201, "Source junction current temperature exponent", UNITS_NONE) \
  X(mjs, 202, "Source bottom junction capacitance grading coefficient", UNITS_NONE) \
  X(pbsws, 204, "Source sidewall junction capacitance built in potential", UNITS_VOLT) \
  X(mjsws, 205, "Source sidewall junction capacitance grading coefficient", UNITS_NONE) \
  X(pbswgs, 206, "Source (gate side) sidewall junction capacitance built in potential", UNITS_VOLT) \
  X(mjswgs, 207, "Source (gate side) sidewall junction capacitance grading coefficient", UNITS_NONE) \
  X(cjs, 208, "Source bottom junction capacitance per unit area", UNITS_FARAD_PER_AREA) \
  X(cjsws, 209, "Source sidewall junction capacitance per unit periphery", UNITS_FARAD_PER_METER) \
  X(cjswgs, 210, "Source (gate side) sidewall junction capacitance per unit width", UNITS_FARAD_PER_METER) \
  X(ijthsfwd, 211, "Forward source diode forward limiting current", UNITS_AMP) \
  X(ijthsrev, 212, "Reverse source diode forward limiting current", UNITS_AMP) \
  X(xjbvs, 213, "Fitting parameter for source diode breakdown current", UNITS_NONE) \
  X(bvs, 214, "Source diode breakdown voltage", UNITS_VOLT) \
  X(jsd, 215, "Bottom drain junction reverse saturation current density", UNITS_AMP_PER_AREA) \
  X(jswd, 216, "Isolation edge sidewall drain junction reverse saturation current density", UNITS_NONE) \
  X(jswgd, 217, "Gate edge drain junction reverse saturation current density", UNITS_NONE) \
  X(pbd, 218, "Drain junction built-in potential", UNITS_VOLT) \
  X(njd, 219, "Drain junction emission coefficient", UNITS_NONE) \
  X(xtid, 220, "Drainjunction current temperature exponent", UNITS_NONE) \
  X(mjd, 221, "Drain bottom junction capacitance grading coefficient", UNITS_NONE) \
  X(pbswd, 222, "Drain sidewall junction capacitance built in potential", UNITS_VOLT) \
  X(mjswd, 223, "Drain sidewall junction capacitance grading coefficient", UNITS_NONE) \
  X(pbswgd, 224, "Drain (gate side) sidewall junction capacitance built in potential", UNITS_VOLT) \
  X(mjswgd, 225, "Drain (gate side) sidewall junction capacitance grading coefficient", UNITS_NONE) \
  X(cjd, 226, "Drain bottom junction capacitance per unit area", UNITS_FARAD_PER_AREA) \
  X(cjswd, 227, "Drain sidewall junction capacitance per unit periphery", UNITS_FARAD_PER_METER) \
  X(cjswgd, 228, "Drain (gate side) sidewall junction capacitance per unit width", UNITS_FARAD_PER_METER) \
  X(ijthdfwd, 229, "Forward drain diode forward limiting current", UNITS_AMP) \
  X(ijthdrev, 230, "Reverse drain diode forward limiting current", UNITS_AMP) \
  X(xjbvd, 231, "Fitting parameter for drain diode breakdown current", UNITS_NONE) \
  X(bvd, 232, "Drain diode breakdown voltage", UNITS_VOLT) \
  X(tpb, 235, "Temperature coefficient of pb", UNITS_NONE) \
  X(tcj, 236, "Temperature coefficient of cj", UNITS_NONE) \
  X(tpbsw, 237, "Temperature coefficient of pbsw", UNITS_NONE) \
  X(tcjsw, 203, "Temperature coefficient of cjsw", UNITS_NONE) \
  X(tpbswg, 238, "Temperature coefficient of pbswg", UNITS_NONE) \
  X(tcjswg, 239, "Temperature coefficient of cjswg", UNITS_NONE) \
  X(dmcg, 247, "Distance of Mid-Contact to Gate edge", UNITS_METER) \
  X(dmci, 248, "Distance of Mid-Contact to Isolation", UNITS_METER) \
  X(dmdg, 249, "Distance of Mid-Diffusion to Gate edge", UNITS_METER) \
  X(dmcgt, 250, "Distance of Mid-Contact to Gate edge in Test structures", UNITS_METER) \
  X(xgw, 251, "Distance from gate contact center to device edge", UNITS_METER) \
  X(xgl, 252, "Variation in Ldrawn", UNITS_METER) \
  X(rshg, 253, "Gate sheet resistance", UNITS_OHM_PER_SQUARE) \
  X(ngcon, 254, "Number of gate contacts", UNITS_NONE) \
  X(lint, 258, "Length reduction parameter", UNITS_METER) \
  X(ll, 259, "Length reduction parameter", UNITS_NONE) \
  X(llc, 260, "Length reduction parameter for CV", UNITS_NONE) \
  X(lln, 261, "Length reduction parameter", UNITS_NONE) \
  X(lw, 262, "Length reduction parameter", UNITS_NONE) \
  X(lwc, 263, "Length reduction parameter for CV", UNITS_NONE) \
  X(lwn, 264, "Length reduction parameter", UNITS_NONE) \
  X(lwl, 265, "Length reduction parameter", UNITS_NONE) \
  X(lwlc, 266, "Length reduction parameter for CV", UNITS_NONE) \
  X(lmin, 267, "Minimum length for the model", UNITS_METER) \
  X(lmax, 268, "Maximum length for the model", UNITS_METER) \
  X(wint, 270, "Width reduction parameter", UNITS_METER) \
  X(wl, 273, "Width reduction parameter", UNITS_NONE) \
  X(wlc, 274, "Width reduction parameter for CV", UNITS_NONE) \
  X(wln, 275, "Width reduction parameter", UNITS_NONE) \
  X(ww, 276, "Width reduction parameter", UNITS_NONE) \
  X(wwc, 277, "Width reduction parameter for CV", UNITS_NONE) \
  X(wwn, 278, "Width reduction parameter", UNITS_NONE) \
  X(wwl, 279, "Width reduction parameter", UNITS_NONE) \
  X(wwlc, 280, "Width reduction parameter for CV", UNITS_NONE) \
  X(wmin, 281, "Minimum width for the model", UNITS_METER) \
  X(wmax, 282, "Maximum width for the model", UNITS_METER) \
  X(dwc, 292, "Delta W for C-V model", UNITS_METER) \
  X(dlc, 293, "Delta L for C-V model", UNITS_METER) \
  X(xw, 294, "W offset for channel width due to mask/etch effect", UNITS_METER) \
  X(xl, 295, "L offset for channel length due to mask/etch effect", UNITS_METER) \
  X(dlcig, 296, "Delta L for Ig model", UNITS_METER) \
  X(dwj, 297, "Delta W for S/D junctions", UNITS_METER) \
  X(gbmin, 444, "Minimum body conductance", UNITS_MHO) \
  X(rbdb, 445, "Resistance between bNode and dbNode", UNITS_OHM) \
  X(rbpd, 446, "Resistance between bNodePrime and dbNode", UNITS_OHM) \
  X(rbsb, 447, "Resistance between bNode and sbNode", UNITS_OHM) \
  X(rbps, 448, "Resistance between bNodePrime and sbNode", UNITS_OHM) \
  X(rbpb, 449, "Resistance between bNodePrime and bNode", UNITS_OHM) \
  X(noia, 846, "Flicker noise parameter", UNITS_NONE) \
  X(noib, 847, "Flicker noise parameter", UNITS_NONE) \
  X(noic, 848, "Flicker noise parameter", UNITS_NONE) \
  X(tnoia, 242, "Thermal noise parameter", UNITS_NONE) \
  X(tnoib, 243, "Thermal noise parameter", UNITS_NONE) \
  X(ntnoi, 244, "Thermal noise parameter", UNITS_NONE) \
  X(em, 869, "Flicker noise parameter", UNITS_NONE) \
  X(ef, 870, "Flicker noise frequency exponent", UNITS_NONE) \
  X(af, 871, "Flicker noise exponent", UNITS_NONE) \
  X(kf, 872, "Flicker noise coefficient", UNITS_NONE) \
  X(lmlt, 900, "Length Multiplier", UNITS_NONE) \
  X(wmlt, 901, "Width Multiplier", UNITS_NONE) \

// Binned parameters in binning order: X(name, id, l-variant id, description, units);
// the w and p variants take the l id plus 180 and 360.
#define B4_BINNED(X) \
  X(cdsc, 110, 300, "Drain/Source and channel coupling capacitance", UNITS_NONE) \
  X(cdscb, 111, 301, "Body-bias dependence of cdsc", UNITS_NONE) \
  X(cdscd, 112, 302, "Drain-bias dependence of cdsc", UNITS_NONE) \
  X(cit, 113, 303, "Interface state capacitance", UNITS_NONE) \
  X(nfactor, 114, 304, "Subthreshold swing Coefficient", UNITS_NONE) \
  X(xj, 115, 305, "Junction depth in meters", UNITS_METER) \
  X(vsat, 116, 306, "Saturation velocity at tnom", UNITS_NONE) \
  X(at, 117, 307, "Temperature coefficient of vsat", UNITS_NONE) \
  X(a0, 119, 308, "Non-uniform depletion width effect coefficient.", UNITS_NONE) \
  X(ags, 121, 309, "Gate bias  coefficient of Abulk.", UNITS_NONE) \
  X(a1, 122, 310, "Non-saturation effect coefficient", UNITS_NONE) \
  X(a2, 123, 311, "Non-saturation effect coefficient", UNITS_NONE) \
  X(keta, 125, 312, "Body-bias coefficient of non-uniform depletion width effect.", UNITS_NONE) \
  X(nsub, 126, 314, "Substrate doping concentration", UNITS_PER_CM3) \
  X(ndep, 118, 313, "Channel doping concentration at the depletion edge", UNITS_PER_CM3) \
  X(nsd, 256, 414, "S/D doping concentration", UNITS_PER_CM3) \
  X(phin, 127, 316, "Adjusting parameter for surface potential due to non-uniform vertical doping", UNITS_VOLT) \
  X(ngate, 120, 315, "Poly-gate doping concentration", UNITS_PER_CM3) \
  X(gamma1, 128, 317, "Vth body coefficient", UNITS_NONE) \
  X(gamma2, 129, 318, "Vth body coefficient", UNITS_NONE) \
  X(vbx, 130, 319, "Vth transition body Voltage", UNITS_VOLT) \
  X(vbm, 131, 320, "Maximum body voltage", UNITS_VOLT) \
  X(xt, 132, 321, "Doping depth", UNITS_METER) \
  X(k1, 133, 322, "Bulk effect coefficient 1", UNITS_NONE) \
  X(kt1, 134, 323, "Temperature coefficient of Vth", UNITS_NONE) \
  X(kt1l, 135, 324, "Temperature coefficient of Vth", UNITS_NONE) \
  X(kt2, 136, 325, "Body-coefficient of kt1", UNITS_NONE) \
  X(k2, 137, 326, "Bulk effect coefficient 2", UNITS_NONE) \
  X(k3, 138, 327, "Narrow width effect coefficient", UNITS_NONE) \
  X(k3b, 139, 328, "Body effect coefficient of k3", UNITS_NONE) \
  X(w0, 140, 329, "Narrow width effect parameter", UNITS_NONE) \
  X(dvtp0, 141, 330, "First parameter for Vth shift due to pocket", UNITS_NONE) \
  X(dvtp1, 142, 331, "Second parameter for Vth shift due to pocket", UNITS_NONE) \
  X(lpe0, 143, 332, "Equivalent length of pocket region at zero bias", UNITS_NONE) \
  X(lpeb, 144, 333, "Equivalent length of pocket region accounting for body bias", UNITS_NONE) \
  X(dvt0, 145, 334, "Short channel effect coeff. 0", UNITS_NONE) \
  X(dvt1, 147, 335, "Short channel effect coeff. 1", UNITS_NONE) \
  X(dvt2, 148, 336, "Short channel effect coeff. 2", UNITS_NONE) \
  X(dvt0w, 149, 337, "Narrow Width coeff. 0", UNITS_NONE) \
  X(dvt1w, 150, 338, "Narrow Width effect coeff. 1", UNITS_NONE) \
  X(dvt2w, 151, 339, "Narrow Width effect coeff. 2", UNITS_NONE) \
  X(drout, 152, 340, "DIBL coefficient of output resistance", UNITS_NONE) \
  X(dsub, 153, 341, "DIBL coefficient in the subthreshold region", UNITS_NONE) \
  X(vth0, 146, 342, "Threshold voltage", UNITS_VOLT) \
  X(ua, 154, 343, "Linear gate dependence of mobility", UNITS_NONE) \
  X(ua1, 155, 344, "Temperature coefficient of ua", UNITS_NONE) \
  X(ub, 156, 345, "Quadratic gate dependence of mobility", UNITS_NONE) \
  X(ub1, 157, 346, "Temperature coefficient of ub", UNITS_NONE) \
  X(uc, 158, 347, "Body-bias dependence of mobility", UNITS_NONE) \
  X(uc1, 159, 348, "Temperature coefficient of uc", UNITS_NONE) \
  X(u0, 160, 349, "Low-field mobility at Tnom", UNITS_CM_PER_VOLT) \
  X(ute, 162, 350, "Temperature coefficient of mobility", UNITS_NONE) \
  X(voff, 163, 351, "Threshold voltage offset", UNITS_VOLT) \
  X(minv, 164, 352, "Fitting parameter for moderate inversion in Vgsteff", UNITS_NONE) \
  X(delta, 170, 353, "Effective Vds parameter", UNITS_NONE) \
  X(rdsw, 172, 354, "Source-drain resistance per width", UNITS_NONE) \
  X(rsw, 174, 355, "Source resistance per width", UNITS_NONE) \
  X(rdw, 175, 356, "Drain resistance per width", UNITS_NONE) \
  X(prwg, 178, 357, "Gate-bias effect on parasitic resistance ", UNITS_NONE) \
  X(prwb, 179, 358, "Body-effect on parasitic resistance ", UNITS_NONE) \
  X(prt, 180, 359, "Temperature coefficient of parasitic resistance ", UNITS_NONE) \
  X(eta0, 181, 360, "Subthreshold region DIBL coefficient", UNITS_NONE) \
  X(etab, 182, 361, "Subthreshold region DIBL coefficient", UNITS_NONE) \
  X(pclm, 183, 362, "Channel length modulation Coefficient", UNITS_NONE) \
  X(pdiblc1, 184, 363, "Drain-induced barrier lowering coefficient", UNITS_NONE) \
  X(pdiblc2, 185, 364, "Drain-induced barrier lowering coefficient", UNITS_NONE) \
  X(pdiblcb, 186, 365, "Body-effect on drain-induced barrier lowering", UNITS_NONE) \
  X(fprout, 187, 366, "Rout degradation coefficient for pocket devices", UNITS_NONE) \
  X(pdits, 188, 367, "Coefficient for drain-induced Vth shifts", UNITS_NONE) \
  X(pditsd, 190, 368, "Vds dependence of drain-induced Vth shifts", UNITS_NONE) \
  X(pscbe1, 191, 369, "Substrate current body-effect coefficient", UNITS_NONE) \
  X(pscbe2, 194, 370, "Substrate current body-effect coefficient", UNITS_NONE) \
  X(pvag, 195, 371, "Gate dependence of output resistance parameter", UNITS_NONE) \
  X(wr, 269, 372, "Width dependence of rds", UNITS_NONE) \
  X(dwg, 271, 373, "Width reduction parameter", UNITS_NONE) \
  X(dwb, 272, 374, "Width reduction parameter", UNITS_NONE) \
  X(b0, 283, 375, "Abulk narrow width parameter", UNITS_NONE) \
  X(b1, 284, 376, "Abulk narrow width parameter", UNITS_NONE) \
  X(cgsl, 285, 377, "New C-V model parameter", UNITS_NONE) \
  X(cgdl, 286, 378, "New C-V model parameter", UNITS_NONE) \
  X(ckappas, 287, 379, "S/G overlap C-V parameter ", UNITS_NONE) \
  X(ckappad, 288, 380, "D/G overlap C-V parameter", UNITS_NONE) \
  X(cf, 289, 381, "Fringe capacitance parameter", UNITS_NONE) \
  X(clc, 290, 382, "Vdsat parameter for C-V model", UNITS_NONE) \
  X(cle, 291, 383, "Vdsat parameter for C-V model", UNITS_NONE) \
  X(alpha0, 298, 384, "substrate current model parameter", UNITS_NONE) \
  X(alpha1, 299, 385, "substrate current model parameter", UNITS_NONE) \
  X(beta0, 420, 386, "substrate current model parameter", UNITS_NONE) \
  X(agidl, 421, 387, "Pre-exponential constant for GIDL", UNITS_NONE) \
  X(bgidl, 422, 388, "Exponential constant for GIDL", UNITS_NONE) \
  X(cgidl, 423, 389, "Parameter for body-bias dependence of GIDL", UNITS_NONE) \
  X(egidl, 424, 390, "Fitting parameter for Bandbending", UNITS_NONE) \
  X(aigc, 425, 391, "Parameter for Igc", UNITS_NONE) \
  X(bigc, 426, 392, "Parameter for Igc", UNITS_NONE) \
  X(cigc, 427, 393, "Parameter for Igc", UNITS_NONE) \
  X(aigsd, 428, 394, "Parameter for Igs,d", UNITS_NONE) \
  X(bigsd, 429, 395, "Parameter for Igs,d", UNITS_NONE) \
  X(cigsd, 430, 396, "Parameter for Igs,d", UNITS_NONE) \
  X(aigbacc, 431, 397, "Parameter for Igb", UNITS_NONE) \
  X(bigbacc, 432, 398, "Parameter for Igb", UNITS_NONE) \
  X(cigbacc, 433, 399, "Parameter for Igb", UNITS_NONE) \
  X(aigbinv, 434, 400, "Parameter for Igb", UNITS_NONE) \
  X(bigbinv, 435, 401, "Parameter for Igb", UNITS_NONE) \
  X(cigbinv, 436, 402, "Parameter for Igb", UNITS_NONE) \
  X(nigc, 437, 403, "Parameter for Igc slope", UNITS_NONE) \
  X(nigbinv, 438, 404, "Parameter for Igbinv slope", UNITS_NONE) \
  X(nigbacc, 439, 405, "Parameter for Igbacc slope", UNITS_NONE) \
  X(ntox, 440, 406, "Exponent for Tox ratio", UNITS_NONE) \
  X(eigbinv, 441, 407, "Parameter for the Si bandgap for Igbinv", UNITS_NONE) \
  X(pigcd, 442, 408, "Parameter for Igc partition", UNITS_NONE) \
  X(poxedge, 443, 409, "Factor for the gate edge Tox", UNITS_NONE) \
  X(vfbcv, 233, 410, "Flat Band Voltage parameter for capmod=0 only", UNITS_VOLT) \
  X(vfb, 234, 411, "Flat Band Voltage", UNITS_VOLT) \
  X(acde, 240, 412, "Exponential coefficient for finite charge thickness", UNITS_NONE) \
  X(moin, 241, 413, "Coefficient for gate-bias dependent surface potential", UNITS_NONE) \
  X(noff, 245, 415, "C-V turn-on/off parameter", UNITS_NONE) \
  X(voffcv, 246, 416, "C-V lateral-shift parameter", UNITS_NONE) \
  X(xrcrg1, 255, 417, "First fitting parameter the bias-dependent Rg", UNITS_NONE) \
  X(xrcrg2, 257, 418, "Second fitting parameter the bias-dependent Rg", UNITS_NONE) \
  X(eu, 161, 419, "Mobility exponent", UNITS_NONE) \

// Second keywords: X(alias, primary).
#define B4_ALIASES(X) \
  X(nqsmod, trnqsmod) \
  X(vtho, vth0) \
  X(tox, toxe) \
  X(nch, ndep) \
  X(nlx, lpe0) \
  X(tref, tnom) \
  X(js, jss) \
  X(jsw, jsws) \
  X(pb, pbs) \
  X(nj, njs) \
  X(n, njs) \
  X(xti, xtis) \
  X(mj, mjs) \
  X(pbsw, pbsws) \
  X(vjsw, pbsws) \
  X(php, pbsws) \
  X(mjsw, mjsws) \
  X(cj, cjs) \
  X(cjsw, cjsws) \
  X(tvj, tpb) \
  X(pta, tpb) \
  X(tcjo, tcj) \
  X(cta, tcj) \
  X(ctc, tcj) \
  X(ctp, tcjsw) \
  X(ptp, tcjsw) \
  X(ckappa, ckappas) \
  X(wdel, xw) \
  X(ldel, xl) \

