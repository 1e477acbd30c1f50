// Value routines of the expression tree functions and the function table
// (names in table order, each with its function number).
#include "kernel/parsetree.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

// Computed as pi/2 minus the arcsine, so x = 1 gives atan2(1, 0) = pi/2 and a result of 0. Beyond
// ±1 the square root's argument turns negative and the result is NaN.
double f_acos(double x, double) { return kPi / 2.0 - std::atan2(x, std::sqrt(1.0 - x * x)); }
double f_acosh(double x, double) {
  // Below 1 the square root could go negative; pulling x up to 1 gives log(1) = 0 instead of NaN.
  if (x < 1.0) x = 1.0;
  return std::log(x + std::sqrt(x * x - 1.0));
}
double f_asin(double x, double) { return std::atan2(x, std::sqrt(1.0 - x * x)); }
double f_asinh(double x, double) { return std::log(x + std::sqrt(x * x + 1.0)); }
double f_atan(double x, double) { return std::atan2(x, 1.0); }
// Arguments outside (-1, 1) are pulled just inside, so Newton steps that
// overshoot still get a finite value.
double f_atanh(double x, double d) {
  // The fixed 1e-10 keeps x off the pole even when d is 0: x = 2 then becomes 1 - 1e-10 and the
  // result is about 11.86.
  if (x < -1.0) x = -1.0 + d + 1e-10;
  else if (x > 1.0) x = 1.0 - d - 1e-10;
  return std::log((1.0 + x) / (1.0 - x)) / 2.0;
}
double f_cos(double x, double) { return std::cos(std::fmod(x, kTwoPi)); }
double f_cosh(double x, double) { return std::cosh(x); }
double f_exp(double x, double) { return std::exp(x); }
// The magnitude is used, so negative arguments stay finite; zero still gives minus infinity.
double f_ln(double x, double) { return std::log(std::fabs(x)); }
double f_log(double x, double) { return std::log10(std::fabs(x)); }
double f_sgn(double x, double) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }
double f_sin(double x, double) { return std::sin(std::fmod(x, kTwoPi)); }
double f_sinh(double x, double) { return std::sinh(x); }
double f_sqrt(double x, double) { return std::sqrt(std::fabs(x)); }
// The tangent repeats every pi, so it is reduced by kPi where sine and cosine use kTwoPi.
double f_tan(double x, double) { return std::tan(std::fmod(x, kPi)); }
double f_tanh(double x, double) { return std::tanh(x); }
double f_u(double x, double) { return x < 0.0 ? 0.0 : (x == 0.0 ? 0.5 : 1.0); }
double f_uramp(double x, double) { return x < 0.0 ? 0.0 : x; }
double f_uminus(double x, double) { return -x; }
double f_abs(double x, double) { return std::fabs(x); }

struct FunctionRow {
  const char* name;
  int number;
  // All routines share this two-argument signature, though only f_atanh reads the second.
  TreeFunctionFn routine;
};

// In table order (alphabetical, unary minus last).
const FunctionRow kFunctions[] = {
    {"abs", PTF_ABS, f_abs},       {"acos", PTF_ACOS, f_acos},    {"acosh", PTF_ACOSH, f_acosh},
    {"asin", PTF_ASIN, f_asin},    {"asinh", PTF_ASINH, f_asinh}, {"atan", PTF_ATAN, f_atan},
    {"atanh", PTF_ATANH, f_atanh}, {"cos", PTF_COS, f_cos},       {"cosh", PTF_COSH, f_cosh},
    {"exp", PTF_EXP, f_exp},       {"ln", PTF_LN, f_ln},          {"log", PTF_LOG, f_log},
    {"sgn", PTF_SGN, f_sgn},       {"sin", PTF_SIN, f_sin},       {"sinh", PTF_SINH, f_sinh},
    {"sqrt", PTF_SQRT, f_sqrt},    {"tan", PTF_TAN, f_tan},       {"tanh", PTF_TANH, f_tanh},
    {"u", PTF_U, f_u},             {"uramp", PTF_URAMP, f_uramp}, {"-", PTF_UMINUS, f_uminus},
};

// Matches on the stored number, not the position, so reordering rows is harmless. The pointer
// refers to the static table; an unknown number gives null, which both callers pass on.
const FunctionRow* row_of(int number) {
  for (const FunctionRow& r : kFunctions)
    if (r.number == number) return &r;
  return nullptr;
}

}  // namespace

const char* TREEfunctionName(int number) {
  const FunctionRow* r = row_of(number);
  return r ? r->name : nullptr;
}

TreeFunctionFn TREEfunctionRoutine(int number) {
  const FunctionRow* r = row_of(number);
  return r ? r->routine : nullptr;
}

// The match is exact and case-sensitive, and "-" finds unary minus. A null or unknown name gives
// -1.
int TREEfunctionNumber(const char* name) {
  if (!name) return -1;
  for (const FunctionRow& r : kFunctions)
    if (std::strcmp(r.name, name) == 0) return r.number;
  return -1;
}
