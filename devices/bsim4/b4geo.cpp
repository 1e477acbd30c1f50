// BSIM4 layout geometry: the diffusion perimeters, areas and series
// resistances of a multi-finger transistor from its layout codes (GEO for
// how the end diffusions are laid out, RGEO for how they are contacted).
// Inconsistent codes print a warning on the output stream and the caller
// goes on.

#include <cmath>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"

namespace {

double positivePart(double x) { return x > 0.0 ? x : 0.0; }

// Per-end perimeter and area of the three kinds of end diffusion.
struct EndKinds {
  double pIso, aIso, pSha, aSha, pMer, aMer;
};

EndKinds endKinds(double weffcj, double dmcg, double dmci, double dmdg) {
  const double t0 = dmcg + dmci;
  return {2.0 * t0 + weffcj, t0 * weffcj, 2.0 * dmcg, dmcg * weffcj, 2.0 * dmdg, dmdg * weffcj};
}

enum class End { Isolated, Shared, Merged };

// The end kinds of the source and the drain side of GEO 0 to 8.
constexpr End kGeoEnds[9][2] = {
    {End::Isolated, End::Isolated}, {End::Isolated, End::Shared}, {End::Shared, End::Isolated},
    {End::Shared, End::Shared},     {End::Isolated, End::Merged}, {End::Shared, End::Merged},
    {End::Merged, End::Isolated},   {End::Merged, End::Shared},   {End::Merged, End::Merged},
};

void sideOf(End kind, const EndKinds& k, double nuEnd, double nuInt, double* p, double* a) {
  switch (kind) {
    case End::Isolated:
      *p = nuEnd * k.pIso + nuInt * k.pSha;
      *a = nuEnd * k.aIso + nuInt * k.aSha;
      break;
    case End::Shared:
      *p = (nuEnd + nuInt) * k.pSha;
      *a = (nuEnd + nuInt) * k.aSha;
      break;
    case End::Merged:
      *p = nuEnd * k.pMer + nuInt * k.pSha;
      *a = nuEnd * k.aMer + nuInt * k.aSha;
      break;
  }
}

void geoNotMatched(int geo) { BSIMprintf("Warning: Specified GEO = %d not matched\n", geo); }

// The contact formula of an end diffusion for an RGEO code and side: 1 wide,
// 2 point, 0 unmatched (after its warning).
int contactOf(int rgeo, int type) {
  if (type == 1) {
    if (rgeo == 1 || rgeo == 2 || rgeo == 5) return 1;
    if (rgeo == 3 || rgeo == 4 || rgeo == 6) return 2;
  } else {
    if (rgeo == 1 || rgeo == 3 || rgeo == 7) return 1;
    if (rgeo == 2 || rgeo == 4 || rgeo == 8) return 2;
  }
  BSIMprintf("Warning: Specified RGEO = %d not matched\n", rgeo);
  return 0;
}

double wideContact(double weffcj, double rsh, double dmcg, double nuEnd) {
  return nuEnd == 0.0 ? 0.0 : rsh * dmcg / (weffcj * nuEnd);
}

}  // namespace

B4fingers BSIM4fingerSplit(double nf, int min) {
  // Only the parity of the count truncated toward zero is used (taken
  // without an integer conversion, which a huge or NaN count would overflow;
  // a NaN count reads as odd).
  B4fingers f{};
  if (std::fmod(std::trunc(nf), 2.0) != 0.0) {
    f.nuEndD = f.nuEndS = 1.0;
    f.nuIntD = f.nuIntS = 2.0 * positivePart((nf - 1.0) / 2.0);
  } else if (min == 1) {
    f.nuEndD = 2.0;
    f.nuIntD = 2.0 * positivePart(nf / 2.0 - 1.0);
    f.nuEndS = 0.0;
    f.nuIntS = nf;
  } else {
    f.nuEndD = 0.0;
    f.nuIntD = nf;
    f.nuEndS = 2.0;
    f.nuIntS = 2.0 * positivePart(nf / 2.0 - 1.0);
  }
  return f;
}

bool BSIM4perimArea(double nf, int geo, int min, double weffcj, double dmcg, double dmci, double dmdg,
                    B4perimArea* out) {
  B4fingers f{};
  if (geo < 9) f = BSIM4fingerSplit(nf, min);
  const EndKinds k = endKinds(weffcj, dmcg, dmci, dmdg);
  if (geo >= 0 && geo <= 8) {
    sideOf(kGeoEnds[geo][0], k, f.nuEndS, f.nuIntS, &out->Ps, &out->As);
    sideOf(kGeoEnds[geo][1], k, f.nuEndD, f.nuIntD, &out->Pd, &out->Ad);
    return true;
  }
  if (geo == 9 || geo == 10) {
    const double isoP = k.pIso + (nf - 1.0) * k.pSha, isoA = k.aIso + (nf - 1.0) * k.aSha;
    const double shaP = nf * k.pSha, shaA = nf * k.aSha;
    const bool sourceIsolated = geo == 9;
    out->Ps = sourceIsolated ? isoP : shaP;
    out->As = sourceIsolated ? isoA : shaA;
    out->Pd = sourceIsolated ? shaP : isoP;
    out->Ad = sourceIsolated ? shaA : isoA;
    return true;
  }
  geoNotMatched(geo);
  return false;
}

void BSIM4endResIso(double weffcj, double rsh, double dmcg, double dmci, double, double nuEnd, int rgeo, int type,
                    double* rend) {
  switch (contactOf(rgeo, type)) {
    case 1: *rend = wideContact(weffcj, rsh, dmcg, nuEnd); break;
    case 2:
      if (dmcg + dmci == 0.0) BSIMprintf("(DMCG + DMCI) can not be equal to zero\n");
      *rend = nuEnd == 0.0 ? 0.0 : rsh * weffcj / (3.0 * nuEnd * (dmcg + dmci));
      break;
    default: break;
  }
}

void BSIM4endResShared(double weffcj, double rsh, double dmcg, double, double, double nuEnd, int rgeo, int type,
                       double* rend) {
  switch (contactOf(rgeo, type)) {
    case 1: *rend = wideContact(weffcj, rsh, dmcg, nuEnd); break;
    case 2:
      if (dmcg == 0.0) BSIMprintf("DMCG can not be equal to zero\n");
      *rend = nuEnd == 0.0 ? 0.0 : rsh * weffcj / (6.0 * nuEnd * dmcg);
      break;
    default: break;
  }
}

double RdseffGeo(double nf, int geo, int rgeo, int min, double weffcj, double rsh, double dmcg, double dmci,
                 double dmdg, int type) {
  const bool source = type == 1;
  const int side = source ? 1 : 0;
  double rint = 0.0, rend = 0.0;
  B4fingers f{};
  if (geo < 9) {
    f = BSIM4fingerSplit(nf, min);
    const double nuInt = source ? f.nuIntS : f.nuIntD;
    rint = nuInt == 0.0 ? 0.0 : rsh * dmcg / (weffcj * nuInt);
  }
  const double nuEnd = source ? f.nuEndS : f.nuEndD;
  auto iso = [&] { BSIM4endResIso(weffcj, rsh, dmcg, dmci, dmdg, nuEnd, rgeo, side, &rend); };
  auto shared = [&] { BSIM4endResShared(weffcj, rsh, dmcg, dmci, dmdg, nuEnd, rgeo, side, &rend); };
  const double merged = rsh * dmdg / weffcj;
  // The two-gate source (GEO 9) or drain (GEO 10) side: a half end part and
  // the internal diffusions between the other fingers.
  auto halfEnd = [&] {
    rend = 0.5 * rsh * dmcg / weffcj;
    rint = nf == 2.0 ? 0.0 : rsh * dmcg / (weffcj * (nf - 2.0));
  };
  auto sharedOnly = [&] {
    rend = 0.0;
    rint = rsh * dmcg / (weffcj * nf);
  };
  switch (geo) {
    case 0: iso(); break;
    case 1: source ? iso() : shared(); break;
    case 2: source ? shared() : iso(); break;
    case 3: shared(); break;
    case 4: source ? iso() : void(rend = merged); break;
    case 5: source ? shared() : void(rend = rsh * dmdg / (weffcj * f.nuEndD)); break;
    case 6: source ? void(rend = merged) : iso(); break;
    case 7: source ? void(rend = rsh * dmdg / (weffcj * f.nuEndS)) : shared(); break;
    case 8: rend = merged; break;
    case 9: source ? halfEnd() : sharedOnly(); break;
    case 10: source ? sharedOnly() : halfEnd(); break;
    default: geoNotMatched(geo); break;
  }
  double rtot;
  if (rint <= 0.0) {  // a NaN internal part counts as positive
    rtot = rend;
  } else if (!(rend > 0.0)) {
    rtot = rint;
  } else {
    rtot = rint * rend / (rint + rend);
  }
  if (rtot == 0.0) BSIMprintf("Warning: Zero resistance returned from RdseffGeo\n");
  return rtot;
}
