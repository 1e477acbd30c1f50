// BSIM3 parameter tables as X-macro lists (see devices/bsim_shared/params.h).
// Generated once from the keyword lists; edit the lists, not the users.
//
// Each model list takes three macros: R(field, id, keyword, flags, description,
// units) for a real parameter's first keyword, I(...) for an integer one, A(...)
// for a second keyword of the parameter before it (same field and id). The
// lists are in the order of the model parameter table. vth0 is refused to the
// sensitivity analysis: whether it is given decides how vfb and vth0 are derived.
#pragma once

// Selectors before and after the "version" row.
#define B3_SELECTORS_A(R, I, A) \
  I(capmod, 101, "capmod", 0, "Capacitance model selector", UNITS_FLAG) \
  I(mobmod, 103, "mobmod", 0, "Mobility model selector", UNITS_FLAG) \
  I(noimod, 104, "noimod", 0, "Noise model selector", UNITS_FLAG) \
  I(paramchk, 192, "paramchk", 0, "Model parameter checking selector", UNITS_FLAG) \
  I(binunit, 124, "binunit", 0, "Bin  unit  selector", UNITS_FLAG) \

// Holds the selector that follows the version row, kept apart so that the table order is
// preserved. It takes the same three macros as the other lists although it uses only I, so each
// list can be expanded by the same kind of call. Its single row ends without a backslash, so the
// macro stops there; a row added after it needs a backslash on this one first.
#define B3_SELECTORS_B(R, I, A) \
  I(nqsmod, 703, "nqsmod", 0, "Non-quasi-static model selector", UNITS_FLAG)

// Process and model parameters (148 rows with the second keywords).
#define B3_PROCESS(R, I, A) \
  R(tox, 105, "tox", 0, "Gate oxide thickness in meters", UNITS_METER) \
  R(toxm, 201, "toxm", 0, "Gate oxide thickness used in extraction", UNITS_METER) \
  R(cdsc, 106, "cdsc", 0, "Drain/Source and channel coupling capacitance", UNITS_FARAD_PER_AREA) \
  R(cdscb, 107, "cdscb", 0, "Body-bias dependence of cdsc", UNITS_NONE) \
  R(cdscd, 181, "cdscd", 0, "Drain-bias dependence of cdsc", UNITS_NONE) \
  R(cit, 108, "cit", 0, "Interface state capacitance", UNITS_NONE) \
  R(nfactor, 109, "nfactor", 0, "Subthreshold swing Coefficient", UNITS_NONE) \
  R(xj, 110, "xj", 0, "Junction depth in meters", UNITS_METER) \
  R(vsat, 111, "vsat", 0, "Saturation velocity at tnom", UNITS_NONE) \
  R(at, 112, "at", 0, "Temperature coefficient of vsat", UNITS_NONE) \
  R(a0, 113, "a0", 0, "Non-uniform depletion width effect coefficient.", UNITS_NONE) \
  R(ags, 182, "ags", 0, "Gate bias  coefficient of Abulk.", UNITS_NONE) \
  R(a1, 114, "a1", 0, "Non-saturation effect coefficient", UNITS_NONE) \
  R(a2, 115, "a2", 0, "Non-saturation effect coefficient", UNITS_NONE) \
  R(keta, 116, "keta", 0, "Body-bias coefficient of non-uniform depletion width effect.", UNITS_NONE) \
  R(nsub, 117, "nsub", 0, "Substrate doping concentration", UNITS_PER_CM3) \
  R(nch, 118, "nch", 0, "Channel doping concentration", UNITS_PER_CM3) \
  R(ngate, 120, "ngate", 0, "Poly-gate doping concentration", UNITS_PER_CM3) \
  R(gamma1, 121, "gamma1", 0, "Vth body coefficient", UNITS_NONE) \
  R(gamma2, 122, "gamma2", 0, "Vth body coefficient", UNITS_NONE) \
  R(vbx, 123, "vbx", 0, "Vth transition body Voltage", UNITS_VOLT) \
  R(vbm, 125, "vbm", 0, "Maximum body voltage", UNITS_VOLT) \
  R(xt, 126, "xt", 0, "Doping depth", UNITS_METER) \
  R(k1, 129, "k1", 0, "Bulk effect coefficient 1", UNITS_NONE) \
  R(kt1, 130, "kt1", 0, "Temperature coefficient of Vth", UNITS_VOLT) \
  R(kt1l, 131, "kt1l", 0, "Temperature coefficient of Vth", UNITS_NONE) \
  R(kt2, 133, "kt2", 0, "Body-coefficient of kt1", UNITS_NONE) \
  R(k2, 132, "k2", 0, "Bulk effect coefficient 2", UNITS_NONE) \
  R(k3, 134, "k3", 0, "Narrow width effect coefficient", UNITS_NONE) \
  R(k3b, 135, "k3b", 0, "Body effect coefficient of k3", UNITS_NONE) \
  R(w0, 136, "w0", 0, "Narrow width effect parameter", UNITS_METER) \
  R(nlx, 137, "nlx", 0, "Lateral non-uniform doping effect", UNITS_METER) \
  R(dvt0, 138, "dvt0", 0, "Short channel effect coeff. 0", UNITS_NONE) \
  R(dvt1, 139, "dvt1", 0, "Short channel effect coeff. 1", UNITS_NONE) \
  R(dvt2, 140, "dvt2", 0, "Short channel effect coeff. 2", UNITS_NONE) \
  R(dvt0w, 141, "dvt0w", 0, "Narrow Width coeff. 0", UNITS_NONE) \
  R(dvt1w, 142, "dvt1w", 0, "Narrow Width effect coeff. 1", UNITS_NONE) \
  R(dvt2w, 143, "dvt2w", 0, "Narrow Width effect coeff. 2", UNITS_NONE) \
  R(drout, 144, "drout", 0, "DIBL coefficient of output resistance", UNITS_NONE) \
  R(dsub, 145, "dsub", 0, "DIBL coefficient in the subthreshold region", UNITS_NONE) \
  R(vth0, 146, "vth0", PARAM_SENS_REFUSED, "Threshold voltage", UNITS_VOLT) \
  A(vth0, 146, "vtho", 0x10000, "Threshold voltage", UNITS_VOLT) \
  R(ua, 147, "ua", 0, "Linear gate dependence of mobility", UNITS_NONE) \
  R(ua1, 148, "ua1", 0, "Temperature coefficient of ua", UNITS_NONE) \
  R(ub, 149, "ub", 0, "Quadratic gate dependence of mobility", UNITS_NONE) \
  R(ub1, 150, "ub1", 0, "Temperature coefficient of ub", UNITS_NONE) \
  R(uc, 151, "uc", 0, "Body-bias dependence of mobility", UNITS_NONE) \
  R(uc1, 152, "uc1", 0, "Temperature coefficient of uc", UNITS_NONE) \
  R(u0, 153, "u0", 0, "Low-field mobility at Tnom", UNITS_CM_PER_VOLT) \
  R(ute, 154, "ute", 0, "Temperature coefficient of mobility", UNITS_NONE) \
  R(voff, 155, "voff", 0, "Threshold voltage offset", UNITS_VOLT) \
  R(tnom, 651, "tnom", 0, "Parameter measurement temperature", UNITS_CELSIUS) \
  A(tnom, 651, "tref", 0x10000, "Parameter measurement temperature", UNITS_CELSIUS) \
  R(cgso, 652, "cgso", 0, "Gate-source overlap capacitance per width", UNITS_FARAD_PER_METER) \
  R(cgdo, 653, "cgdo", 0, "Gate-drain overlap capacitance per width", UNITS_FARAD_PER_METER) \
  R(cgbo, 654, "cgbo", 0, "Gate-bulk overlap capacitance per length", UNITS_FARAD_PER_METER) \
  R(xpart, 655, "xpart", 0, "Channel charge partitioning", UNITS_NONE) \
  R(elm, 185, "elm", 0, "Non-quasi-static Elmore Constant Parameter", UNITS_NONE) \
  R(delta, 156, "delta", 0, "Effective Vds parameter", UNITS_VOLT) \
  R(rsh, 656, "rsh", 0, "Source-drain sheet resistance", UNITS_OHM_PER_SQUARE) \
  R(rdsw, 157, "rdsw", 0, "Source-drain resistance per width", UNITS_NONE) \
  R(prwg, 179, "prwg", 0, "Gate-bias effect on parasitic resistance ", UNITS_NONE) \
  R(prwb, 180, "prwb", 0, "Body-effect on parasitic resistance ", UNITS_NONE) \
  R(prt, 158, "prt", 0, "Temperature coefficient of parasitic resistance ", UNITS_NONE) \
  R(eta0, 161, "eta0", 0, "Subthreshold region DIBL coefficient", UNITS_NONE) \
  R(etab, 162, "etab", 0, "Subthreshold region DIBL coefficient", UNITS_NONE) \
  R(pclm, 163, "pclm", 0, "Channel length modulation Coefficient", UNITS_NONE) \
  R(pdiblc1, 164, "pdiblc1", 0, "Drain-induced barrier lowering coefficient", UNITS_NONE) \
  R(pdiblc2, 165, "pdiblc2", 0, "Drain-induced barrier lowering coefficient", UNITS_NONE) \
  R(pdiblcb, 178, "pdiblcb", 0, "Body-effect on drain-induced barrier lowering", UNITS_NONE) \
  R(pscbe1, 166, "pscbe1", 0, "Substrate current body-effect coefficient", UNITS_NONE) \
  R(pscbe2, 167, "pscbe2", 0, "Substrate current body-effect coefficient", UNITS_NONE) \
  R(pvag, 168, "pvag", 0, "Gate dependence of output resistance parameter", UNITS_NONE) \
  R(js, 657, "js", 0, "Source/drain junction reverse saturation current density", UNITS_AMP_PER_AREA) \
  R(jsw, 696, "jsw", 0, "Sidewall junction reverse saturation current density", UNITS_NONE) \
  R(pb, 658, "pb", 0, "Source/drain junction built-in potential", UNITS_VOLT) \
  R(nj, 691, "nj", 0, "Source/drain junction emission coefficient", UNITS_NONE) \
  A(nj, 691, "n", 0x10000, "Source/drain junction emission coefficient", UNITS_NONE) \
  R(xti, 692, "xti", 0, "Junction current temperature exponent", UNITS_NONE) \
  R(mj, 659, "mj", 0, "Source/drain bottom junction capacitance grading coefficient", UNITS_NONE) \
  R(pbsw, 660, "pbsw", 0, "Source/drain sidewall junction capacitance built in potential", UNITS_VOLT) \
  A(pbsw, 660, "vjsw", 0x10000, "Source/drain sidewall junction capacitance built in potential", UNITS_VOLT) \
  A(pbsw, 660, "php", 0x10000, "Source/drain sidewall junction capacitance built in potential", UNITS_VOLT) \
  R(mjsw, 661, "mjsw", 0, "Source/drain sidewall junction capacitance grading coefficient", UNITS_NONE) \
  R(pbswg, 693, "pbswg", 0, "Source/drain (gate side) sidewall junction capacitance built in potential", UNITS_VOLT) \
  R(mjswg, 694, "mjswg", 0, "Source/drain (gate side) sidewall junction capacitance grading coefficient", UNITS_NONE) \
  R(cj, 662, "cj", 0, "Source/drain bottom junction capacitance per unit area", UNITS_FARAD_PER_AREA) \
  R(vfbcv, 194, "vfbcv", 0, "Flat Band Voltage parameter for capmod=0 only", UNITS_VOLT) \
  R(vfb, 200, "vfb", 0, "Flat Band Voltage", UNITS_VOLT) \
  R(cjsw, 663, "cjsw", 0, "Source/drain sidewall junction capacitance per unit periphery", UNITS_FARAD_PER_METER) \
  R(cjswg, 695, "cjswg", 0, "Source/drain (gate side) sidewall junction capacitance per unit width", UNITS_FARAD_PER_METER) \
  A(cjswg, 695, "cjgate", 0x10000, "Source/drain (gate side) sidewall junction capacitance per unit width", UNITS_FARAD_PER_METER) \
  R(tvj, 205, "tvj", 0, "Temperature coefficient of pb", UNITS_VOLT_PER_KELVIN) \
  A(tvj, 205, "tpb", 0x10000, "Temperature coefficient of pb", UNITS_VOLT_PER_KELVIN) \
  A(tvj, 205, "pta", 0x10000, "Temperature coefficient of pb", UNITS_VOLT_PER_KELVIN) \
  R(tcj, 202, "tcj", 0, "Temperature coefficient of cj", UNITS_PER_KELVIN) \
  A(tcj, 202, "tcjo", 0x10000, "Temperature coefficient of cj", UNITS_PER_KELVIN) \
  A(tcj, 202, "cta", 0x10000, "Temperature coefficient of cj", UNITS_PER_KELVIN) \
  A(tcj, 202, "ctc", 0x10000, "Temperature coefficient of cj", UNITS_PER_KELVIN) \
  R(tpbsw, 206, "tpbsw", 0, "Temperature coefficient of pbsw", UNITS_VOLT_PER_KELVIN) \
  R(tcjsw, 203, "tcjsw", 0, "Temperature coefficient of cjsw", UNITS_PER_KELVIN) \
  A(tcjsw, 203, "ctp", 0x10000, "Temperature coefficient of cjsw", UNITS_PER_KELVIN) \
  A(tcjsw, 203, "ptp", 0x10000, "Temperature coefficient of cjsw", UNITS_PER_KELVIN) \
  R(tpbswg, 207, "tpbswg", 0, "Temperature coefficient of pbswg", UNITS_VOLT_PER_KELVIN) \
  R(tcjswg, 204, "tcjswg", 0, "Temperature coefficient of cjswg", UNITS_PER_KELVIN) \
  R(acde, 195, "acde", 0, "Exponential coefficient for finite charge thickness", UNITS_NONE) \
  R(moin, 196, "moin", 0, "Coefficient for gate-bias dependent surface potential", UNITS_NONE) \
  R(noff, 197, "noff", 0, "C-V turn-on/off parameter", UNITS_NONE) \
  R(voffcv, 208, "voffcv", 0, "C-V lateral-shift parameter", UNITS_NONE) \
  R(lint, 669, "lint", 0, "Length reduction parameter", UNITS_METER) \
  R(ll, 670, "ll", 0, "Length reduction parameter", UNITS_NONE) \
  R(llc, 697, "llc", 0, "Length reduction parameter for CV", UNITS_NONE) \
  R(lln, 671, "lln", 0, "Length reduction parameter", UNITS_NONE) \
  R(lw, 672, "lw", 0, "Length reduction parameter", UNITS_NONE) \
  R(lwc, 698, "lwc", 0, "Length reduction parameter for CV", UNITS_NONE) \
  R(lwn, 673, "lwn", 0, "Length reduction parameter", UNITS_NONE) \
  R(lwl, 674, "lwl", 0, "Length reduction parameter", UNITS_NONE) \
  R(lwlc, 699, "lwlc", 0, "Length reduction parameter for CV", UNITS_NONE) \
  R(lmin, 675, "lmin", 0, "Minimum length for the model", UNITS_METER) \
  R(lmax, 676, "lmax", 0, "Maximum length for the model", UNITS_METER) \
  R(wr, 169, "wr", 0, "Width dependence of rds", UNITS_NONE) \
  R(wint, 677, "wint", 0, "Width reduction parameter", UNITS_METER) \
  R(dwg, 170, "dwg", 0, "Width reduction parameter", UNITS_NONE) \
  R(dwb, 171, "dwb", 0, "Width reduction parameter", UNITS_NONE) \
  R(wl, 678, "wl", 0, "Width reduction parameter", UNITS_NONE) \
  R(wlc, 700, "wlc", 0, "Width reduction parameter for CV", UNITS_NONE) \
  R(wln, 679, "wln", 0, "Width reduction parameter", UNITS_NONE) \
  R(ww, 680, "ww", 0, "Width reduction parameter", UNITS_NONE) \
  R(wwc, 701, "wwc", 0, "Width reduction parameter for CV", UNITS_NONE) \
  R(wwn, 681, "wwn", 0, "Width reduction parameter", UNITS_NONE) \
  R(wwl, 682, "wwl", 0, "Width reduction parameter", UNITS_NONE) \
  R(wwlc, 702, "wwlc", 0, "Width reduction parameter for CV", UNITS_NONE) \
  R(wmin, 683, "wmin", 0, "Minimum width for the model", UNITS_METER) \
  R(wmax, 684, "wmax", 0, "Maximum width for the model", UNITS_METER) \
  R(b0, 172, "b0", 0, "Abulk narrow width parameter", UNITS_NONE) \
  R(b1, 173, "b1", 0, "Abulk narrow width parameter", UNITS_NONE) \
  R(cgsl, 186, "cgsl", 0, "New C-V model parameter", UNITS_NONE) \
  R(cgdl, 187, "cgdl", 0, "New C-V model parameter", UNITS_NONE) \
  R(ckappa, 188, "ckappa", 0, "New C-V model parameter", UNITS_NONE) \
  R(cf, 189, "cf", 0, "Fringe capacitance parameter", UNITS_NONE) \
  R(clc, 190, "clc", 0, "Vdsat parameter for C-V model", UNITS_NONE) \
  R(cle, 191, "cle", 0, "Vdsat parameter for C-V model", UNITS_NONE) \
  R(dwc, 685, "dwc", 0, "Delta W for C-V model", UNITS_NONE) \
  R(dlc, 686, "dlc", 0, "Delta L for C-V model", UNITS_NONE) \
  R(alpha0, 174, "alpha0", 0, "substrate current model parameter", UNITS_NONE) \
  R(alpha1, 199, "alpha1", 0, "substrate current model parameter", UNITS_NONE) \
  R(beta0, 175, "beta0", 0, "substrate current model parameter", UNITS_NONE) \
  R(ijth, 198, "ijth", 0, "Diode limiting current", UNITS_AMP) \

// Length binning variants.
#define B3_BIN_LENGTH(R, I, A) \
  R(lcdsc, 251, "lcdsc", 0, "Length dependence of cdsc", UNITS_NONE) \
  R(lcdscb, 252, "lcdscb", 0, "Length dependence of cdscb", UNITS_NONE) \
  R(lcdscd, 253, "lcdscd", 0, "Length dependence of cdscd", UNITS_NONE) \
  R(lcit, 254, "lcit", 0, "Length dependence of cit", UNITS_NONE) \
  R(lnfactor, 255, "lnfactor", 0, "Length dependence of nfactor", UNITS_NONE) \
  R(lxj, 256, "lxj", 0, "Length dependence of xj", UNITS_NONE) \
  R(lvsat, 257, "lvsat", 0, "Length dependence of vsat", UNITS_NONE) \
  R(lat, 258, "lat", 0, "Length dependence of at", UNITS_NONE) \
  R(la0, 259, "la0", 0, "Length dependence of a0", UNITS_NONE) \
  R(lags, 260, "lags", 0, "Length dependence of ags", UNITS_NONE) \
  R(la1, 261, "la1", 0, "Length dependence of a1", UNITS_NONE) \
  R(la2, 262, "la2", 0, "Length dependence of a2", UNITS_NONE) \
  R(lketa, 263, "lketa", 0, "Length dependence of keta", UNITS_NONE) \
  R(lnsub, 264, "lnsub", 0, "Length dependence of nsub", UNITS_NONE) \
  R(lnch, 265, "lnch", 0, "Length dependence of nch", UNITS_NONE) \
  R(lngate, 266, "lngate", 0, "Length dependence of ngate", UNITS_NONE) \
  R(lgamma1, 267, "lgamma1", 0, "Length dependence of gamma1", UNITS_NONE) \
  R(lgamma2, 268, "lgamma2", 0, "Length dependence of gamma2", UNITS_NONE) \
  R(lvbx, 269, "lvbx", 0, "Length dependence of vbx", UNITS_NONE) \
  R(lvbm, 270, "lvbm", 0, "Length dependence of vbm", UNITS_NONE) \
  R(lxt, 271, "lxt", 0, "Length dependence of xt", UNITS_NONE) \
  R(lk1, 272, "lk1", 0, "Length dependence of k1", UNITS_NONE) \
  R(lkt1, 273, "lkt1", 0, "Length dependence of kt1", UNITS_NONE) \
  R(lkt1l, 274, "lkt1l", 0, "Length dependence of kt1l", UNITS_NONE) \
  R(lkt2, 275, "lkt2", 0, "Length dependence of kt2", UNITS_NONE) \
  R(lk2, 276, "lk2", 0, "Length dependence of k2", UNITS_NONE) \
  R(lk3, 277, "lk3", 0, "Length dependence of k3", UNITS_NONE) \
  R(lk3b, 278, "lk3b", 0, "Length dependence of k3b", UNITS_NONE) \
  R(lw0, 279, "lw0", 0, "Length dependence of w0", UNITS_NONE) \
  R(lnlx, 280, "lnlx", 0, "Length dependence of nlx", UNITS_NONE) \
  R(ldvt0, 281, "ldvt0", 0, "Length dependence of dvt0", UNITS_NONE) \
  R(ldvt1, 282, "ldvt1", 0, "Length dependence of dvt1", UNITS_NONE) \
  R(ldvt2, 283, "ldvt2", 0, "Length dependence of dvt2", UNITS_NONE) \
  R(ldvt0w, 284, "ldvt0w", 0, "Length dependence of dvt0w", UNITS_NONE) \
  R(ldvt1w, 285, "ldvt1w", 0, "Length dependence of dvt1w", UNITS_NONE) \
  R(ldvt2w, 286, "ldvt2w", 0, "Length dependence of dvt2w", UNITS_NONE) \
  R(ldrout, 287, "ldrout", 0, "Length dependence of drout", UNITS_NONE) \
  R(ldsub, 288, "ldsub", 0, "Length dependence of dsub", UNITS_NONE) \
  R(lvth0, 289, "lvth0", 0, "Length dependence of vth0", UNITS_NONE) \
  A(lvth0, 289, "lvtho", 0x10000, "Length dependence of vth0", UNITS_NONE) \
  R(lua, 290, "lua", 0, "Length dependence of ua", UNITS_NONE) \
  R(lua1, 291, "lua1", 0, "Length dependence of ua1", UNITS_NONE) \
  R(lub, 292, "lub", 0, "Length dependence of ub", UNITS_NONE) \
  R(lub1, 293, "lub1", 0, "Length dependence of ub1", UNITS_NONE) \
  R(luc, 294, "luc", 0, "Length dependence of uc", UNITS_NONE) \
  R(luc1, 295, "luc1", 0, "Length dependence of uc1", UNITS_NONE) \
  R(lu0, 296, "lu0", 0, "Length dependence of u0", UNITS_NONE) \
  R(lute, 297, "lute", 0, "Length dependence of ute", UNITS_NONE) \
  R(lvoff, 298, "lvoff", 0, "Length dependence of voff", UNITS_NONE) \
  R(lelm, 299, "lelm", 0, "Length dependence of elm", UNITS_NONE) \
  R(ldelta, 300, "ldelta", 0, "Length dependence of delta", UNITS_NONE) \
  R(lrdsw, 301, "lrdsw", 0, "Length dependence of rdsw", UNITS_NONE) \
  R(lprwg, 302, "lprwg", 0, "Length dependence of prwg", UNITS_NONE) \
  R(lprwb, 303, "lprwb", 0, "Length dependence of prwb", UNITS_NONE) \
  R(lprt, 304, "lprt", 0, "Length dependence of prt", UNITS_NONE) \
  R(leta0, 305, "leta0", 0, "Length dependence of eta0", UNITS_NONE) \
  R(letab, 306, "letab", 0, "Length dependence of etab", UNITS_NONE) \
  R(lpclm, 307, "lpclm", 0, "Length dependence of pclm", UNITS_NONE) \
  R(lpdiblc1, 308, "lpdiblc1", 0, "Length dependence of pdiblc1", UNITS_NONE) \
  R(lpdiblc2, 309, "lpdiblc2", 0, "Length dependence of pdiblc2", UNITS_NONE) \
  R(lpdiblcb, 310, "lpdiblcb", 0, "Length dependence of pdiblcb", UNITS_NONE) \
  R(lpscbe1, 311, "lpscbe1", 0, "Length dependence of pscbe1", UNITS_NONE) \
  R(lpscbe2, 312, "lpscbe2", 0, "Length dependence of pscbe2", UNITS_NONE) \
  R(lpvag, 313, "lpvag", 0, "Length dependence of pvag", UNITS_NONE) \
  R(lwr, 314, "lwr", 0, "Length dependence of wr", UNITS_NONE) \
  R(ldwg, 315, "ldwg", 0, "Length dependence of dwg", UNITS_NONE) \
  R(ldwb, 316, "ldwb", 0, "Length dependence of dwb", UNITS_NONE) \
  R(lb0, 317, "lb0", 0, "Length dependence of b0", UNITS_NONE) \
  R(lb1, 318, "lb1", 0, "Length dependence of b1", UNITS_NONE) \
  R(lcgsl, 319, "lcgsl", 0, "Length dependence of cgsl", UNITS_NONE) \
  R(lcgdl, 320, "lcgdl", 0, "Length dependence of cgdl", UNITS_NONE) \
  R(lckappa, 321, "lckappa", 0, "Length dependence of ckappa", UNITS_NONE) \
  R(lcf, 322, "lcf", 0, "Length dependence of cf", UNITS_NONE) \
  R(lclc, 323, "lclc", 0, "Length dependence of clc", UNITS_NONE) \
  R(lcle, 324, "lcle", 0, "Length dependence of cle", UNITS_NONE) \
  R(lalpha0, 325, "lalpha0", 0, "Length dependence of alpha0", UNITS_NONE) \
  R(lalpha1, 326, "lalpha1", 0, "Length dependence of alpha1", UNITS_NONE) \
  R(lbeta0, 327, "lbeta0", 0, "Length dependence of beta0", UNITS_NONE) \
  R(lvfbcv, 328, "lvfbcv", 0, "Length dependence of vfbcv", UNITS_NONE) \
  R(lvfb, 329, "lvfb", 0, "Length dependence of vfb", UNITS_NONE) \
  R(lacde, 330, "lacde", 0, "Length dependence of acde", UNITS_NONE) \
  R(lmoin, 331, "lmoin", 0, "Length dependence of moin", UNITS_NONE) \
  R(lnoff, 332, "lnoff", 0, "Length dependence of noff", UNITS_NONE) \
  R(lvoffcv, 333, "lvoffcv", 0, "Length dependence of voffcv", UNITS_NONE) \

// Width binning variants.
#define B3_BIN_WIDTH(R, I, A) \
  R(wcdsc, 381, "wcdsc", 0, "Width dependence of cdsc", UNITS_NONE) \
  R(wcdscb, 382, "wcdscb", 0, "Width dependence of cdscb", UNITS_NONE) \
  R(wcdscd, 383, "wcdscd", 0, "Width dependence of cdscd", UNITS_NONE) \
  R(wcit, 384, "wcit", 0, "Width dependence of cit", UNITS_NONE) \
  R(wnfactor, 385, "wnfactor", 0, "Width dependence of nfactor", UNITS_NONE) \
  R(wxj, 386, "wxj", 0, "Width dependence of xj", UNITS_NONE) \
  R(wvsat, 387, "wvsat", 0, "Width dependence of vsat", UNITS_NONE) \
  R(wat, 388, "wat", 0, "Width dependence of at", UNITS_NONE) \
  R(wa0, 389, "wa0", 0, "Width dependence of a0", UNITS_NONE) \
  R(wags, 390, "wags", 0, "Width dependence of ags", UNITS_NONE) \
  R(wa1, 391, "wa1", 0, "Width dependence of a1", UNITS_NONE) \
  R(wa2, 392, "wa2", 0, "Width dependence of a2", UNITS_NONE) \
  R(wketa, 393, "wketa", 0, "Width dependence of keta", UNITS_NONE) \
  R(wnsub, 394, "wnsub", 0, "Width dependence of nsub", UNITS_NONE) \
  R(wnch, 395, "wnch", 0, "Width dependence of nch", UNITS_NONE) \
  R(wngate, 396, "wngate", 0, "Width dependence of ngate", UNITS_NONE) \
  R(wgamma1, 397, "wgamma1", 0, "Width dependence of gamma1", UNITS_NONE) \
  R(wgamma2, 398, "wgamma2", 0, "Width dependence of gamma2", UNITS_NONE) \
  R(wvbx, 399, "wvbx", 0, "Width dependence of vbx", UNITS_NONE) \
  R(wvbm, 400, "wvbm", 0, "Width dependence of vbm", UNITS_NONE) \
  R(wxt, 401, "wxt", 0, "Width dependence of xt", UNITS_NONE) \
  R(wk1, 402, "wk1", 0, "Width dependence of k1", UNITS_NONE) \
  R(wkt1, 403, "wkt1", 0, "Width dependence of kt1", UNITS_NONE) \
  R(wkt1l, 404, "wkt1l", 0, "Width dependence of kt1l", UNITS_NONE) \
  R(wkt2, 405, "wkt2", 0, "Width dependence of kt2", UNITS_NONE) \
  R(wk2, 406, "wk2", 0, "Width dependence of k2", UNITS_NONE) \
  R(wk3, 407, "wk3", 0, "Width dependence of k3", UNITS_NONE) \
  R(wk3b, 408, "wk3b", 0, "Width dependence of k3b", UNITS_NONE) \
  R(ww0, 409, "ww0", 0, "Width dependence of w0", UNITS_NONE) \
  R(wnlx, 410, "wnlx", 0, "Width dependence of nlx", UNITS_NONE) \
  R(wdvt0, 411, "wdvt0", 0, "Width dependence of dvt0", UNITS_NONE) \
  R(wdvt1, 412, "wdvt1", 0, "Width dependence of dvt1", UNITS_NONE) \
  R(wdvt2, 413, "wdvt2", 0, "Width dependence of dvt2", UNITS_NONE) \
  R(wdvt0w, 414, "wdvt0w", 0, "Width dependence of dvt0w", UNITS_NONE) \
  R(wdvt1w, 415, "wdvt1w", 0, "Width dependence of dvt1w", UNITS_NONE) \
  R(wdvt2w, 416, "wdvt2w", 0, "Width dependence of dvt2w", UNITS_NONE) \
  R(wdrout, 417, "wdrout", 0, "Width dependence of drout", UNITS_NONE) \
  R(wdsub, 418, "wdsub", 0, "Width dependence of dsub", UNITS_NONE) \
  R(wvth0, 419, "wvth0", 0, "Width dependence of vth0", UNITS_NONE) \
  A(wvth0, 419, "wvtho", 0, "Width dependence of vth0", UNITS_NONE) \
  R(wua, 420, "wua", 0, "Width dependence of ua", UNITS_NONE) \
  R(wua1, 421, "wua1", 0, "Width dependence of ua1", UNITS_NONE) \
  R(wub, 422, "wub", 0, "Width dependence of ub", UNITS_NONE) \
  R(wub1, 423, "wub1", 0, "Width dependence of ub1", UNITS_NONE) \
  R(wuc, 424, "wuc", 0, "Width dependence of uc", UNITS_NONE) \
  R(wuc1, 425, "wuc1", 0, "Width dependence of uc1", UNITS_NONE) \
  R(wu0, 426, "wu0", 0, "Width dependence of u0", UNITS_NONE) \
  R(wute, 427, "wute", 0, "Width dependence of ute", UNITS_NONE) \
  R(wvoff, 428, "wvoff", 0, "Width dependence of voff", UNITS_NONE) \
  R(welm, 429, "welm", 0, "Width dependence of elm", UNITS_NONE) \
  R(wdelta, 430, "wdelta", 0, "Width dependence of delta", UNITS_NONE) \
  R(wrdsw, 431, "wrdsw", 0, "Width dependence of rdsw", UNITS_NONE) \
  R(wprwg, 432, "wprwg", 0, "Width dependence of prwg", UNITS_NONE) \
  R(wprwb, 433, "wprwb", 0, "Width dependence of prwb", UNITS_NONE) \
  R(wprt, 434, "wprt", 0, "Width dependence of prt", UNITS_NONE) \
  R(weta0, 435, "weta0", 0, "Width dependence of eta0", UNITS_NONE) \
  R(wetab, 436, "wetab", 0, "Width dependence of etab", UNITS_NONE) \
  R(wpclm, 437, "wpclm", 0, "Width dependence of pclm", UNITS_NONE) \
  R(wpdiblc1, 438, "wpdiblc1", 0, "Width dependence of pdiblc1", UNITS_NONE) \
  R(wpdiblc2, 439, "wpdiblc2", 0, "Width dependence of pdiblc2", UNITS_NONE) \
  R(wpdiblcb, 440, "wpdiblcb", 0, "Width dependence of pdiblcb", UNITS_NONE) \
  R(wpscbe1, 441, "wpscbe1", 0, "Width dependence of pscbe1", UNITS_NONE) \
  R(wpscbe2, 442, "wpscbe2", 0, "Width dependence of pscbe2", UNITS_NONE) \
  R(wpvag, 443, "wpvag", 0, "Width dependence of pvag", UNITS_NONE) \
  R(wwr, 444, "wwr", 0, "Width dependence of wr", UNITS_NONE) \
  R(wdwg, 445, "wdwg", 0, "Width dependence of dwg", UNITS_NONE) \
  R(wdwb, 446, "wdwb", 0, "Width dependence of dwb", UNITS_NONE) \
  R(wb0, 447, "wb0", 0, "Width dependence of b0", UNITS_NONE) \
  R(wb1, 448, "wb1", 0, "Width dependence of b1", UNITS_NONE) \
  R(wcgsl, 449, "wcgsl", 0, "Width dependence of cgsl", UNITS_NONE) \
  R(wcgdl, 450, "wcgdl", 0, "Width dependence of cgdl", UNITS_NONE) \
  R(wckappa, 451, "wckappa", 0, "Width dependence of ckappa", UNITS_NONE) \
  R(wcf, 452, "wcf", 0, "Width dependence of cf", UNITS_NONE) \
  R(wclc, 453, "wclc", 0, "Width dependence of clc", UNITS_NONE) \
  R(wcle, 454, "wcle", 0, "Width dependence of cle", UNITS_NONE) \
  R(walpha0, 455, "walpha0", 0, "Width dependence of alpha0", UNITS_NONE) \
  R(walpha1, 456, "walpha1", 0, "Width dependence of alpha1", UNITS_NONE) \
  R(wbeta0, 457, "wbeta0", 0, "Width dependence of beta0", UNITS_NONE) \
  R(wvfbcv, 458, "wvfbcv", 0, "Width dependence of vfbcv", UNITS_NONE) \
  R(wvfb, 459, "wvfb", 0, "Width dependence of vfb", UNITS_NONE) \
  R(wacde, 460, "wacde", 0, "Width dependence of acde", UNITS_NONE) \
  R(wmoin, 461, "wmoin", 0, "Width dependence of moin", UNITS_NONE) \
  R(wnoff, 462, "wnoff", 0, "Width dependence of noff", UNITS_NONE) \
  R(wvoffcv, 463, "wvoffcv", 0, "Width dependence of voffcv", UNITS_NONE) \

// Cross-term binning variants.
#define B3_BIN_CROSS(R, I, A) \
  R(pcdsc, 511, "pcdsc", 0, "Cross-term dependence of cdsc", UNITS_NONE) \
  R(pcdscb, 512, "pcdscb", 0, "Cross-term dependence of cdscb", UNITS_NONE) \
  R(pcdscd, 513, "pcdscd", 0, "Cross-term dependence of cdscd", UNITS_NONE) \
  R(pcit, 514, "pcit", 0, "Cross-term dependence of cit", UNITS_NONE) \
  R(pnfactor, 515, "pnfactor", 0, "Cross-term dependence of nfactor", UNITS_NONE) \
  R(pxj, 516, "pxj", 0, "Cross-term dependence of xj", UNITS_NONE) \
  R(pvsat, 517, "pvsat", 0, "Cross-term dependence of vsat", UNITS_NONE) \
  R(pat, 518, "pat", 0, "Cross-term dependence of at", UNITS_NONE) \
  R(pa0, 519, "pa0", 0, "Cross-term dependence of a0", UNITS_NONE) \
  R(pags, 520, "pags", 0, "Cross-term dependence of ags", UNITS_NONE) \
  R(pa1, 521, "pa1", 0, "Cross-term dependence of a1", UNITS_NONE) \
  R(pa2, 522, "pa2", 0, "Cross-term dependence of a2", UNITS_NONE) \
  R(pketa, 523, "pketa", 0, "Cross-term dependence of keta", UNITS_NONE) \
  R(pnsub, 524, "pnsub", 0, "Cross-term dependence of nsub", UNITS_NONE) \
  R(pnch, 525, "pnch", 0, "Cross-term dependence of nch", UNITS_NONE) \
  R(pngate, 526, "pngate", 0, "Cross-term dependence of ngate", UNITS_NONE) \
  R(pgamma1, 527, "pgamma1", 0, "Cross-term dependence of gamma1", UNITS_NONE) \
  R(pgamma2, 528, "pgamma2", 0, "Cross-term dependence of gamma2", UNITS_NONE) \
  R(pvbx, 529, "pvbx", 0, "Cross-term dependence of vbx", UNITS_NONE) \
  R(pvbm, 530, "pvbm", 0, "Cross-term dependence of vbm", UNITS_NONE) \
  R(pxt, 531, "pxt", 0, "Cross-term dependence of xt", UNITS_NONE) \
  R(pk1, 532, "pk1", 0, "Cross-term dependence of k1", UNITS_NONE) \
  R(pkt1, 533, "pkt1", 0, "Cross-term dependence of kt1", UNITS_NONE) \
  R(pkt1l, 534, "pkt1l", 0, "Cross-term dependence of kt1l", UNITS_NONE) \
  R(pkt2, 535, "pkt2", 0, "Cross-term dependence of kt2", UNITS_NONE) \
  R(pk2, 536, "pk2", 0, "Cross-term dependence of k2", UNITS_NONE) \
  R(pk3, 537, "pk3", 0, "Cross-term dependence of k3", UNITS_NONE) \
  R(pk3b, 538, "pk3b", 0, "Cross-term dependence of k3b", UNITS_NONE) \
  R(pw0, 539, "pw0", 0, "Cross-term dependence of w0", UNITS_NONE) \
  R(pnlx, 540, "pnlx", 0, "Cross-term dependence of nlx", UNITS_NONE) \
  R(pdvt0, 541, "pdvt0", 0, "Cross-term dependence of dvt0", UNITS_NONE) \
  R(pdvt1, 542, "pdvt1", 0, "Cross-term dependence of dvt1", UNITS_NONE) \
  R(pdvt2, 543, "pdvt2", 0, "Cross-term dependence of dvt2", UNITS_NONE) \
  R(pdvt0w, 544, "pdvt0w", 0, "Cross-term dependence of dvt0w", UNITS_NONE) \
  R(pdvt1w, 545, "pdvt1w", 0, "Cross-term dependence of dvt1w", UNITS_NONE) \
  R(pdvt2w, 546, "pdvt2w", 0, "Cross-term dependence of dvt2w", UNITS_NONE) \
  R(pdrout, 547, "pdrout", 0, "Cross-term dependence of drout", UNITS_NONE) \
  R(pdsub, 548, "pdsub", 0, "Cross-term dependence of dsub", UNITS_NONE) \
  R(pvth0, 549, "pvth0", 0, "Cross-term dependence of vth0", UNITS_NONE) \
  A(pvth0, 549, "pvtho", 0, "Cross-term dependence of vth0", UNITS_NONE) \
  R(pua, 550, "pua", 0, "Cross-term dependence of ua", UNITS_NONE) \
  R(pua1, 551, "pua1", 0, "Cross-term dependence of ua1", UNITS_NONE) \
  R(pub, 552, "pub", 0, "Cross-term dependence of ub", UNITS_NONE) \
  R(pub1, 553, "pub1", 0, "Cross-term dependence of ub1", UNITS_NONE) \
  R(puc, 554, "puc", 0, "Cross-term dependence of uc", UNITS_NONE) \
  R(puc1, 555, "puc1", 0, "Cross-term dependence of uc1", UNITS_NONE) \
  R(pu0, 556, "pu0", 0, "Cross-term dependence of u0", UNITS_NONE) \
  R(pute, 557, "pute", 0, "Cross-term dependence of ute", UNITS_NONE) \
  R(pvoff, 558, "pvoff", 0, "Cross-term dependence of voff", UNITS_NONE) \
  R(pelm, 559, "pelm", 0, "Cross-term dependence of elm", UNITS_NONE) \
  R(pdelta, 560, "pdelta", 0, "Cross-term dependence of delta", UNITS_NONE) \
  R(prdsw, 561, "prdsw", 0, "Cross-term dependence of rdsw", UNITS_NONE) \
  R(pprwg, 562, "pprwg", 0, "Cross-term dependence of prwg", UNITS_NONE) \
  R(pprwb, 563, "pprwb", 0, "Cross-term dependence of prwb", UNITS_NONE) \
  R(pprt, 564, "pprt", 0, "Cross-term dependence of prt", UNITS_NONE) \
  R(peta0, 565, "peta0", 0, "Cross-term dependence of eta0", UNITS_NONE) \
  R(petab, 566, "petab", 0, "Cross-term dependence of etab", UNITS_NONE) \
  R(ppclm, 567, "ppclm", 0, "Cross-term dependence of pclm", UNITS_NONE) \
  R(ppdiblc1, 568, "ppdiblc1", 0, "Cross-term dependence of pdiblc1", UNITS_NONE) \
  R(ppdiblc2, 569, "ppdiblc2", 0, "Cross-term dependence of pdiblc2", UNITS_NONE) \
  R(ppdiblcb, 570, "ppdiblcb", 0, "Cross-term dependence of pdiblcb", UNITS_NONE) \
  R(ppscbe1, 571, "ppscbe1", 0, "Cross-term dependence of pscbe1", UNITS_NONE) \
  R(ppscbe2, 572, "ppscbe2", 0, "Cross-term dependence of pscbe2", UNITS_NONE) \
  R(ppvag, 573, "ppvag", 0, "Cross-term dependence of pvag", UNITS_NONE) \
  R(pwr, 574, "pwr", 0, "Cross-term dependence of wr", UNITS_NONE) \
  R(pdwg, 575, "pdwg", 0, "Cross-term dependence of dwg", UNITS_NONE) \
  R(pdwb, 576, "pdwb", 0, "Cross-term dependence of dwb", UNITS_NONE) \
  R(pb0, 577, "pb0", 0, "Cross-term dependence of b0", UNITS_NONE) \
  R(pb1, 578, "pb1", 0, "Cross-term dependence of b1", UNITS_NONE) \
  R(pcgsl, 579, "pcgsl", 0, "Cross-term dependence of cgsl", UNITS_NONE) \
  R(pcgdl, 580, "pcgdl", 0, "Cross-term dependence of cgdl", UNITS_NONE) \
  R(pckappa, 581, "pckappa", 0, "Cross-term dependence of ckappa", UNITS_NONE) \
  R(pcf, 582, "pcf", 0, "Cross-term dependence of cf", UNITS_NONE) \
  R(pclc, 583, "pclc", 0, "Cross-term dependence of clc", UNITS_NONE) \
  R(pcle, 584, "pcle", 0, "Cross-term dependence of cle", UNITS_NONE) \
  R(palpha0, 585, "palpha0", 0, "Cross-term dependence of alpha0", UNITS_NONE) \
  R(palpha1, 586, "palpha1", 0, "Cross-term dependence of alpha1", UNITS_NONE) \
  R(pbeta0, 587, "pbeta0", 0, "Cross-term dependence of beta0", UNITS_NONE) \
  R(pvfbcv, 588, "pvfbcv", 0, "Cross-term dependence of vfbcv", UNITS_NONE) \
  R(pvfb, 589, "pvfb", 0, "Cross-term dependence of vfb", UNITS_NONE) \
  R(pacde, 590, "pacde", 0, "Cross-term dependence of acde", UNITS_NONE) \
  R(pmoin, 591, "pmoin", 0, "Cross-term dependence of moin", UNITS_NONE) \
  R(pnoff, 592, "pnoff", 0, "Cross-term dependence of noff", UNITS_NONE) \
  R(pvoffcv, 593, "pvoffcv", 0, "Cross-term dependence of voffcv", UNITS_NONE) \

// The noise calculation picks from these by noimod: models 2 and 3 use noia, noib, noic and em,
// models 1 and 4 use kf and af, and ef is the frequency exponent in both. An em of zero or less
// removes the channel-length term. The last row also ends in a backslash, which joins the blank
// line after it to the macro, so that line must stay blank; anything written there would become
// part of the list.
#define B3_NOISE(R, I, A) \
  R(noia, 666, "noia", 0, "Flicker noise parameter", UNITS_NONE) \
  R(noib, 667, "noib", 0, "Flicker noise parameter", UNITS_NONE) \
  R(noic, 668, "noic", 0, "Flicker noise parameter", UNITS_NONE) \
  R(em, 687, "em", 0, "Flicker noise parameter", UNITS_NONE) \
  R(ef, 688, "ef", 0, "Flicker noise frequency exponent", UNITS_NONE) \
  R(af, 689, "af", 0, "Flicker noise exponent", UNITS_NONE) \
  R(kf, 690, "kf", 0, "Flicker noise coefficient", UNITS_NONE) \

// The ldel and wdel rows are second keywords: they repeat the field and id of xl and xw, so either
// spelling sets the same parameter. Each must stay directly after its R row, and a change of
// field, id or units has to be made in both. As in the lists above, the final backslash takes in
// the blank line that follows, which must therefore stay blank.
#define B3_GEOMETRY(R, I, A) \
  R(xl, 704, "xl", 0, "Masking and Etching affects on L", UNITS_METER) \
  A(xl, 704, "ldel", 0x10000, "Masking and Etching affects on L", UNITS_METER) \
  R(xw, 705, "xw", 0, "Masking and Etching affects on W", UNITS_METER) \
  A(xw, 705, "wdel", 0x10000, "Masking and Etching affects on W", UNITS_METER) \
  R(lmlt, 706, "lmlt", 0, "Length Multiplier", UNITS_NONE) \
  R(wmlt, 707, "wmlt", 0, "Width Multiplier", UNITS_NONE) \

// The binned parameters: X(name) for each, in the order of the binning blocks.
#define B3_BINNED(X) \
  X(cdsc) \
  X(cdscb) \
  X(cdscd) \
  X(cit) \
  X(nfactor) \
  X(xj) \
  X(vsat) \
  X(at) \
  X(a0) \
  X(ags) \
  X(a1) \
  X(a2) \
  X(keta) \
  X(nsub) \
  X(nch) \
  X(ngate) \
  X(gamma1) \
  X(gamma2) \
  X(vbx) \
  X(vbm) \
  X(xt) \
  X(k1) \
  X(kt1) \
  X(kt1l) \
  X(kt2) \
  X(k2) \
  X(k3) \
  X(k3b) \
  X(w0) \
  X(nlx) \
  X(dvt0) \
  X(dvt1) \
  X(dvt2) \
  X(dvt0w) \
  X(dvt1w) \
  X(dvt2w) \
  X(drout) \
  X(dsub) \
  X(vth0) \
  X(ua) \
  X(ua1) \
  X(ub) \
  X(ub1) \
  X(uc) \
  X(uc1) \
  X(u0) \
  X(ute) \
  X(voff) \
  X(elm) \
  X(delta) \
  X(rdsw) \
  X(prwg) \
  X(prwb) \
  X(prt) \
  X(eta0) \
  X(etab) \
  X(pclm) \
  X(pdiblc1) \
  X(pdiblc2) \
  X(pdiblcb) \
  X(pscbe1) \
  X(pscbe2) \
  X(pvag) \
  X(wr) \
  X(dwg) \
  X(dwb) \
  X(b0) \
  X(b1) \
  X(cgsl) \
  X(cgdl) \
  X(ckappa) \
  X(cf) \
  X(clc) \
  X(cle) \
  X(alpha0) \
  X(alpha1) \
  X(beta0) \
  X(vfbcv) \
  X(vfb) \
  X(acde) \
  X(moin) \
  X(noff) \
  X(voffcv) \

