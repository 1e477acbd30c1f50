// The 0.18 um-like BSIM3 (level 8, version 3.2.4) and BSIM4 (level 14,
// version 4.2.1) cards of the inverter rings the operating-point tests and
// the ring benchmark run (models nch and pch), and their inverter.
#pragma once

#include <string>

namespace bsim_ring {

// BSIM3 3.2.4.
inline const char* const kBsim3Models = R"(
.model nch nmos level=8 version=3.2.4 tnom=27 tox=4.1e-9 xj=1e-7 nch=2.3e17
+ vth0=0.37 k1=0.58 k2=0.002 k3=1e-3 k3b=2 w0=2.5e-6 nlx=1.7e-7 dvt0w=0 dvt1w=0 dvt2w=0
+ dvt0=1.5 dvt1=0.45 dvt2=0.03 u0=270 ua=-1.3e-9 ub=2.3e-18 uc=5e-11 vsat=1e5 a0=1.8 ags=0.4
+ b0=0 b1=0 keta=-0.01 a1=0 a2=1 rdsw=105 prwg=0.5 prwb=-0.2 wr=1 wint=8e-9 lint=1.5e-8
+ dwg=0 dwb=0 voff=-0.09 nfactor=2.2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=3e-3 etab=0
+ dsub=0.02 pclm=0.7 pdiblc1=0.2 pdiblc2=2e-3 pdiblcb=-0.1 drout=0.8 pscbe1=6e8 pscbe2=3e-5
+ pvag=0.5 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=7.9e-10 cgdo=7.9e-10 cgbo=1e-12
+ cj=9.6e-4 pb=0.8 mj=0.38 cjsw=2.5e-10 pbsw=0.8 mjsw=0.1 cjswg=3.3e-10 pbswg=0.8 mjswg=0.1
+ js=1e-6 jsw=0 cf=0 rsh=6.8
.model pch pmos level=8 version=3.2.4 tnom=27 tox=4.1e-9 xj=1e-7 nch=4.1e17
+ vth0=-0.39 k1=0.56 k2=0.03 k3=0 k3b=5 w0=1e-6 nlx=1.2e-7 dvt0w=0 dvt1w=0 dvt2w=0
+ dvt0=0.6 dvt1=0.25 dvt2=0.1 u0=100 ua=1.2e-9 ub=1e-21 uc=-1e-10 vsat=1.2e5 a0=1.6 ags=0.35
+ b0=0 b1=0 keta=0.02 a1=0.5 a2=0.5 rdsw=300 prwg=0.3 prwb=0 wr=1 wint=7e-9 lint=2e-8
+ dwg=0 dwb=0 voff=-0.1 nfactor=2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=0.2 etab=-0.07
+ dsub=0.8 pclm=1.8 pdiblc1=4e-3 pdiblc2=1e-5 pdiblcb=-1e-3 drout=0.1 pscbe1=5e9 pscbe2=5e-10
+ pvag=8 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=6.6e-10 cgdo=6.6e-10 cgbo=1e-12
+ cj=1.15e-3 pb=0.85 mj=0.41 cjsw=2.3e-10 pbsw=0.85 mjsw=0.33 cjswg=4.2e-10 pbswg=0.85 mjswg=0.33
+ js=1e-6 jsw=0 cf=0 rsh=7.5
)";

// The same devices in BSIM4 4.2.1 (level 14).
inline const char* const kBsim4Models = R"(
.model nch nmos level=14 version=4.2.1 tnom=27 toxe=4.1e-9 toxp=3.4e-9 toxm=4.1e-9
+ epsrox=3.9 xj=1e-7 ndep=2.3e17 ngate=2e20 nsd=1e20 vth0=0.37 k1=0.58 k2=0.002 k3=1e-3 k3b=2
+ w0=2.5e-6 lpe0=1.7e-7 lpeb=0 dvt0w=0 dvt1w=0 dvt2w=0 dvt0=1.5 dvt1=0.45 dvt2=0.03
+ dvtp0=0 dvtp1=0 u0=270 ua=-1.3e-9 ub=2.3e-18 uc=5e-11 eu=1.67 vsat=1e5 a0=1.8 ags=0.4
+ b0=0 b1=0 keta=-0.01 a1=0 a2=1 rdsmod=0 rdsw=105 rdswmin=0 prwg=0.5 prwb=-0.2 wr=1
+ wint=8e-9 lint=1.5e-8 dwg=0 dwb=0 voff=-0.09 voffl=0 minv=0 nfactor=2.2 cit=0 cdsc=2.4e-4
+ cdscd=0 cdscb=0 eta0=3e-3 etab=0 dsub=0.02 pclm=0.7 pdiblc1=0.2 pdiblc2=2e-3 pdiblcb=-0.1
+ drout=0.8 pscbe1=6e8 pscbe2=3e-5 pvag=0.5 delta=0.01 fprout=0 pdits=0 pditsl=0 pditsd=0
+ mobmod=0 capmod=2 xpart=0.5 igcmod=0 igbmod=0 rgatemod=0 rbodymod=0 trnqsmod=0 acnqsmod=0
+ geomod=0 cgso=7.9e-10 cgdo=7.9e-10 cgbo=1e-12 cf=0 cjs=9.6e-4 cjd=9.6e-4 pbs=0.8 pbd=0.8
+ mjs=0.38 mjd=0.38 cjsws=2.5e-10 cjswd=2.5e-10 pbsws=0.8 pbswd=0.8 mjsws=0.1 mjswd=0.1
+ cjswgs=3.3e-10 cjswgd=3.3e-10 pbswgs=0.8 pbswgd=0.8 mjswgs=0.1 mjswgd=0.1 jss=1e-6 jsd=1e-6
+ rsh=6.8
.model pch pmos level=14 version=4.2.1 tnom=27 toxe=4.1e-9 toxp=3.4e-9 toxm=4.1e-9
+ epsrox=3.9 xj=1e-7 ndep=4.1e17 ngate=2e20 nsd=1e20 vth0=-0.39 k1=0.56 k2=0.03 k3=0 k3b=5
+ w0=1e-6 lpe0=1.2e-7 lpeb=0 dvt0w=0 dvt1w=0 dvt2w=0 dvt0=0.6 dvt1=0.25 dvt2=0.1
+ dvtp0=0 dvtp1=0 u0=100 ua=1.2e-9 ub=1e-21 uc=-1e-10 eu=1 vsat=1.2e5 a0=1.6 ags=0.35
+ b0=0 b1=0 keta=0.02 a1=0.5 a2=0.5 rdsmod=0 rdsw=300 rdswmin=0 prwg=0.3 prwb=0 wr=1
+ wint=7e-9 lint=2e-8 dwg=0 dwb=0 voff=-0.1 voffl=0 minv=0 nfactor=2 cit=0 cdsc=2.4e-4
+ cdscd=0 cdscb=0 eta0=0.2 etab=-0.07 dsub=0.8 pclm=1.8 pdiblc1=4e-3 pdiblc2=1e-5 pdiblcb=-1e-3
+ drout=0.1 pscbe1=5e9 pscbe2=5e-10 pvag=8 delta=0.01 fprout=0 pdits=0 pditsl=0 pditsd=0
+ mobmod=0 capmod=2 xpart=0.5 igcmod=0 igbmod=0 rgatemod=0 rbodymod=0 trnqsmod=0 acnqsmod=0
+ geomod=0 cgso=6.6e-10 cgdo=6.6e-10 cgbo=1e-12 cf=0 cjs=1.15e-3 cjd=1.15e-3 pbs=0.85 pbd=0.85
+ mjs=0.41 mjd=0.41 cjsws=2.3e-10 cjswd=2.3e-10 pbsws=0.85 pbswd=0.85 mjsws=0.33 mjswd=0.33
+ cjswgs=4.2e-10 cjswgd=4.2e-10 pbswgs=0.85 pbswgd=0.85 mjswgs=0.33 mjswgd=0.33 jss=1e-6 jsd=1e-6
+ rsh=7.5
)";

// Inverter `name` from `in` to `out` between vdd and ground.
inline std::string inverter(const std::string& name, const std::string& in, const std::string& out) {
  // Terminals run drain, gate, source, bulk, so both drains meet at `out` and each bulk is tied to
  // its own source. Junction areas and perimeters are worked out by hand from a 0.48u long
  // diffusion and must follow any change of w: for w=1u, 1u x 0.48u = 0.48p and 2 x (1u + 0.48u) =
  // 2.96u; for w=2u, 0.96p and 4.96u. The supply node is literally `vdd`, which the deck has to
  // drive. `name` must differ between inverters of one deck, since it alone tells their mn and mp
  // cards apart. Both cards end in a newline, so results can be concatenated directly.
  return "mn" + name + " " + out + " " + in + " 0 0 nch w=1u l=0.18u ad=0.48p as=0.48p pd=2.96u ps=2.96u\n" +
         "mp" + name + " " + out + " " + in + " vdd vdd pch w=2u l=0.18u ad=0.96p as=0.96p pd=4.96u ps=4.96u\n";
}

}  // namespace bsim_ring
