// The function catalogue, the operator tables, the one-line help catalogues
// of the graph set-up dialog, and the helpers every function routine shares.
#include "frontend/functions.h"

#include <cmath>
#include <cstring>

#include "frontend/messages.h"
#include "frontend/operators.h"
#include "frontend/strings.h"

// Rows in catalogue order. A name whose routine is null is known to the parser
// but answers "not available" when evaluated; "v" is the name selector.
const FunctionRow exprFunctionTable[kFunctionCount + 1] = {
    {"mag", func_magnitude}, {"magnitude", func_magnitude}, {"ph", func_phase},
    {"phase", func_phase}, {"j", func_j}, {"real", func_real}, {"re", func_real},
    {"imag", func_imag}, {"im", func_imag}, {"db", func_db}, {"log", func_log10},
    {"log10", func_log10}, {"ln", func_ln}, {"exp", func_exp}, {"abs", func_magnitude},
    {"sqrt", func_sqrt}, {"sin", func_sin}, {"cos", func_cos}, {"tan", func_tan},
    {"atan", func_atan}, {"bilin", func_bilin}, {"norm", func_norm}, {"rnd", func_rnd},
    {"pos", func_pos}, {"mean", func_mean}, {"rms", func_rms}, {"avg", func_avg}, {"sum", func_sum},
    {"vector", func_vector}, {"unitvec", func_unitvec}, {"length", func_length}, {"d", func_dif},
    {"dif", func_dif}, {"s", func_int}, {"int", func_int}, {"v", nullptr}, {"fftc", func_fftc},
    {"fftrl", func_fftrl}, {"fftrs", func_fftrs}, {"lp", func_lp}, {"hp", func_hp}, {"bp", func_bp},
    {"bs", func_bs}, {"bart", func_bart}, {"hann", func_hann}, {"interval", func_interval},
    {"intervalcs", func_intervalcs}, {"histogm", func_histogm}, {"baseline", func_baseline},
    {"topline", func_topline}, {"distal", func_distal}, {"proximal", func_proximal},
    {"cross", func_cross}, {"settle", func_settle}, {"delay", func_delay}, {"period", func_period},
    {"rise", func_rise}, {"fall", func_fall}, {"slew", func_slew}, {"find", func_find},
    {"hex", func_hex}, {"dec", func_dec}, {"modx", func_modx}, {"max", func_max}, {"min", func_min},
    {"duty", func_duty}, {nullptr, nullptr},
};

// unaryOperatorTable points into these rows by index, so their order is fixed: swapping them would
// make "-" apply oper_not.
const FunctionRow unaryFunctionTable[] = {
    {"-", oper_negate},
    {"~", oper_not},
    {nullptr, nullptr},
};

// Rows are found by token, so their order does not affect the lookup, and the scan stops at the
// null text. "," and "=" have a row but no routine, so a caller must test the routine before
// calling it. Minus has token 2 here and token 7 as a unary operator; whoever supplies the token
// must already have told them apart.
const OperatorRow binaryOperatorTable[] = {
    {1, "+", 2, oper_add, nullptr},
    {2, "-", 2, oper_subtract, nullptr},
    {3, "*", 2, oper_multiply, nullptr},
    {4, "%", 2, oper_modulo, nullptr},
    {5, "/", 2, oper_divide, nullptr},
    {10, ",", 2, nullptr, nullptr},
    {6, "^", 2, oper_power, nullptr},
    {12, "==", 2, oper_equal, nullptr},
    {13, ">", 2, oper_greater, nullptr},
    {14, "<", 2, oper_less, nullptr},
    {15, ">=", 2, oper_greater_equal, nullptr},
    {16, "<=", 2, oper_less_equal, nullptr},
    {17, "<>", 2, oper_not_equal, nullptr},
    {18, "&", 2, oper_and, nullptr},
    {19, "|", 2, oper_or, nullptr},
    {21, "[", 2, oper_index, nullptr},
    {22, "[[", 2, oper_range, nullptr},
    {23, "=", 2, nullptr, nullptr},
    {0, nullptr, 0, nullptr, nullptr},
};

// The routine field is null in these rows; the work is reached through unary_function, which takes
// one vector instead of two.
const OperatorRow unaryOperatorTable[] = {
    {7, "-", 1, nullptr, &unaryFunctionTable[0]},
    {20, "~", 1, nullptr, &unaryFunctionTable[1]},
    {0, nullptr, 0, nullptr, nullptr},
};

// Scans from the top, so "DB" finds the "db" row. A row that is found may still have no routine,
// as "v" does, so callers must check both. The pointer leads into the static table and must not be
// freed.
const FunctionRow* find_function_row(const char* name) {
  if (!name) return nullptr;
  for (const FunctionRow* row = exprFunctionTable; row->name; row++)
    if (equal_nocase(row->name, name)) return row;
  return nullptr;
}

// Unlike find_function_row this respects case: "db" is a catalogue name and "DB" is not. "v"
// counts as one although it has no routine.
bool is_catalogue_name(const char* name) {
  if (!name) return false;
  for (const FunctionRow* row = exprFunctionTable; row->name; row++)
    if (std::strcmp(row->name, name) == 0) return true;
  return false;
}

// Token 7 gives null here, because unary minus is only in the other table.
const OperatorRow* binary_operator_row(int token) {
  for (const OperatorRow* row = binaryOperatorTable; row->text; row++)
    if (row->token == token) return row;
  return nullptr;
}

// The counterpart for one operand: token 7 gives the "-" row, while token 2, the binary minus,
// gives null.
const OperatorRow* unary_operator_row(int token) {
  for (const OperatorRow* row = unaryOperatorTable; row->text; row++)
    if (row->token == token) return row;
  return nullptr;
}

// --- Help catalogues ---------------------------------------------------------

namespace {

// These texts are not tied to exprFunctionTable, so a new function gets a help line only if one is
// added by hand. Some catalogue names, such as magnitude, phase, real and int, have no line, so
// the lists cannot serve to test whether a name exists. There is no end row; the length comes from
// count_of.
const FunctionHelp kElementaryHelp[] = {
    {"Abs(V)", "Absolute value of V"},
    {"ATan(V)", "Arctangent of V"},
    {"Avg(V)", "Running average of V"},
    {"Bilin(V)", "Bilinear transform of V"},
    {"Cos(V)", "trig function cosine"},
    {"dB(V)", "Decibels, 20*log(mag(V))"},
    {"d(V)", "dV/dx derivative of V"},
    {"dif(V)", "dV/dx derivative of V"},
    {"Exp(V)", "e^V, exponential of V"},
    {"Imag(V)", "Imaginary part of V"},
    {"Im(V)", "Imaginary part of V"},
    {"j(V)", "Multiply  V by sqrt -1"},
    {"Length(V)", "Length of V (Scalar)"},
    {"ln(V)", "Natural logarithm of V"},
    {"Log(V)", "Common logarithm of V"},
    {"Log10(V)", "Common logarithm of V"},
    {"Mag(V)", "Magnitude of V"},
    {"Mean(V)", "Average of V (Scalar) "},
    {"Norm(V)", "Normalize to max of 1"},
    {"Ph(V)", "Phase of V"},
    {"Pos(V)", "1 if V > 0"},
    {"Re(V)", "Real part of V"},
    {"RMS(V)", "Running root mean square of V"},
    {"Rnd(V)", "Random number"},
    {"S(V)", "Integral of V"},
    {"Sin(V)", "Trig function sine of V"},
    {"Sqrt(V)", "Square root of V"},
    {"Sum(V)", "Running sum of V"},
    {"Tan(V)", "Tangent of V"},
    {"Unitvec(V)", "Unit vector same length"},
};

// The f1 and f2 of the four filter lines may be left out, in which case apply_frequency_gain
// supplies them. The inverse named in the FFTrl and FFTrs lines is chosen in fft_real_call when
// the scale's units are hertz.
const FunctionHelp kSpectralHelp[] = {
    {"Bart(V)", "Bartlett window"},
    {"BP(V, f1,f2)", "Bandpass function"},
    {"BS(V, f1,f2)", "Bandstop function"},
    {"Hann(V)", "Hanning window"},
    {"HP(V, f1,f2)", "Higpass function"},
    {"FFTc(V)", "DFT of complex V"},
    {"FFTrl(V)", "DFT of real V, inverse DFT of V if V's scale is frequency. (linear interpolation)"},
    {"FFTrs(V)", "DFT of real V, inverse DFT of V if V's scale is frequency. (cubic spline interpolation)"},
    {"LP(V, f1, f2)", "Lowpass function"},
};

// The argument lists give the order in which the arguments follow V through next_vector, so a
// routine that changes its order needs its line changed as well. The bin count b is that of the
// histogram from which the base and top levels are taken.
const FunctionHelp kMeasurementHelp[] = {
    {"Baseline(V,b)", "Baseline. b=no. of bins (Scalar)"},
    {"Cross(V,#,m,t,b)", "X where V crosses m. # = edge, if(t>0) m is absolute, b=no. of bins (Scalar)"},
    {"Delay(V1,V2,#,m1,m2,t,b)",
     "Time from V1 to V2. #=edge, m = level, if(t>0) m is absolute, b=no. of bins (Scalar)"},
    {"Distal(V,d,b)", "Distal of V. d = Distal, b= no. of bins (Scalar)"},
    {"Fall(V,#,p,d,t,b)",
     "Falltime of V. # = edge, p = Proximal, d = Distal,if(t>0) p &d are absolute, b = no. of bins (Scalar)"},
    {"Histogm(V,b)", "Historgram of V, b = no. of bins"},
    {"Max(V)", "Maximum value in V. (Scalar)"},
    {"Min(V)", "Minimum value in V. (Scalar)"},
    {"Period(V,#,p,m,d,t,b)",
     "Period of V. # = edge, p = Proximal, m = Mesial, d = Distal,if(t>0) p,m,d are absolute, b = no. of bins (Scalar)"},
    {"Proximal(V,p,b)", "Proximal of V. p = proximal, b = number of bins."},
    {"Rise(V,#,p,d,t,b)",
     "Slewrate of V. # = edge, p = Proximal, d = Distal, if(t>0) p & d are absolute, b = no. of bins (Scalar)"},
    {"Settle(V,s,t,b)",
     "Settling time of V. s = search band, if(t>1) searchband is absolute, b = no. of bins (Scalar)"},
    {"Slew(V,#,p,d,t,b)",
     "Slewrate of V. # = edge, p = Proximal, d = Distal, if(t>0) p & d are absolute, b = no. of bins (Scalar)"},
    {"Topline(V, b)", "Topline of V. b = Number of bins."},
    {"Duty(V,#,p,m,d,t,b)",
     "Duty Cycle of V. # = edge, p = Proximal, m = Mesial, d = Distal,if(t>0) p,m,d are absolute, b = no. of bins (Scalar)"},
};

// The same rules hold for this group: no end row, and wording kept in step with the routines by
// hand.
const FunctionHelp kDisplayHelp[] = {
    {"Dec(V1,V2)", "Display as Decimal"},
    {"Find(V,h,l)", "Find all V's where: h< V < l"},
    {"Hex(V1,V2)", "Display as Hexidecimal"},
    {"Interval(V,d)", "Linear Interpolate with d = delta"},
    {"Intervalcs(V,d)", "Cubic Spline Interpolation with d = delta"},
    {"Modx(V, d)", "Take the vector's scale modulo: d"},
};

template <std::size_t N>
constexpr int count_of(const FunctionHelp (&)[N]) {
  // N is deduced from the array's type at compile time, so an added row is counted without further
  // edits. A plain pointer would not compile here, which rules out a wrong length.
  return static_cast<int>(N);
}

}  // namespace

// The numbers are lookup keys, not positions, and are not in ascending order. In each row the
// pointer and the count must name the same array, or a reader would run past the end or stop
// early. A fifth group also needs kHelpCatalogueCount raised.
const HelpCatalogue functionHelpCatalogues[kHelpCatalogueCount] = {
    {133, kElementaryHelp, count_of(kElementaryHelp)},
    {130, kSpectralHelp, count_of(kSpectralHelp)},
    {131, kMeasurementHelp, count_of(kMeasurementHelp)},
    {132, kDisplayHelp, count_of(kDisplayHelp)},
};

// Walks the whole array by its fixed size, as there is no end row. An unknown number such as 134
// gives null, and a found catalogue is static and stays owned by the table.
const HelpCatalogue* find_help_catalogue(int number) {
  for (const auto& catalogue : functionHelpCatalogues)
    if (catalogue.number == number) return &catalogue;
  return nullptr;
}

// --- Shared routines of the function routines --------------------------------

bool reject_complex_argument(const DataVector* argument) {
  // True means the argument can be used, although the name suggests the reverse. On false the
  // caller has to fall back to its default itself, as the message promises.
  if (!vec_is_complex(argument)) return true;
  fe_error("Error: %s cannot be complex. Using defaults\n",
           argument->vector_name ? argument->vector_name : "");
  return false;
}

DataVector* get_real_scale(const DataVector* v) {
  // The name is settled first because both messages need it, and v or its name may be null.
  const char* name = v && v->vector_name ? v->vector_name : "";
  DataVector* scale = vec_scale(v);
  if (!scale) {
    fe_error("Error: No scale for vector %s\n", name);
    return nullptr;
  }
  // Testing the array as well as the kind lets callers read real_data directly. The length is not
  // checked here: fft_real calls require_samples on the scale for that, and apply_frequency_gain
  // calls fn_scale_covers.
  if (vec_is_complex(scale) || !scale->real_data) {
    fe_error("Error: Scale of %s must be real\n", name);
    return nullptr;
  }
  return scale;
}

int32_t integer_argument(const DataVector* argument) {
  // An absent or empty argument gives 0, just like a written 0, so a caller that must tell them
  // apart has to look at the argument itself.
  if (!argument || argument->sample_count < 1) return 0;
  // Truncation drops the fraction on both sides of zero: 2.9 gives 2 and -2.9 gives -2.
  double x = std::trunc(vec_real(argument, 0));
  // This test has to stand apart, since every ordering comparison with NaN is false and the limits
  // below would let it through.
  if (std::isnan(x)) return 0;
  // Converting a double outside the target range is undefined in C++, so the limits are applied
  // before the cast: 1e12 gives INT32_MAX.
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

bool require_samples(const DataVector* v) {
  // One array of either kind is enough, so a true result does not say which pointer may be read;
  // fft_real checks the kind separately. A null v is accepted and reported as "vector".
  if (v && v->sample_count > 0 && (v->real_data || v->complex_data)) return true;
  fe_error("Error: %s is empty\n", v && v->vector_name ? v->vector_name : "vector");
  return false;
}
