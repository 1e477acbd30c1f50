// The expression language's routine tables and the conventions every routine
// follows.
//
// Function routine: result = routine(V). V is the first argument, owned by the
// evaluator; further arguments of a call such as cross(v(out), 1, 2.5) follow
// V through next_vector in their written order. The evaluator calls the
// routine once per vector of the first argument's result chain, names the
// result "name(arg)" and frees V and its arguments afterwards. A routine never
// frees or keeps its arguments; it makes its result with vec_make_like,
// vec_make or vec_duplicate (so the result inherits V's units, plot, private
// scale and flags unless the routine sets them), prints its own "Error: ..."
// line on failure and gives null.
//
// Operator routine: result = routine(A, B), A the left and B the right
// operand. For every operator but "[" and "[[" the evaluator has already
// broadcast constants and aligned scales, so A and B have equal lengths.
//
// Adding a function: write its routine (declared below) in its own file and
// put it into its row of exprFunctionTable in frontend/functions.cpp. A row
// whose routine is still null answers "Error: function %s is not available\n".
#pragma once

#include "frontend/vectors.h"

using FunctionRoutine = DataVector* (*)(DataVector* v);
using OperatorRoutine = DataVector* (*)(DataVector* a, DataVector* b);

// One row of exprFunctionTable: the name as the table holds it (matched
// without regard to case) and its routine. "v" has none by design: the parser
// turns v(a) into a name and v(a, b) into a difference.
struct FunctionRow {
  const char* name;
  FunctionRoutine routine;
};

// One row of the operator tables. Binary rows have `routine`; the two unary
// rows apply `unary_function` (a row of unaryFunctionTable) to every vector of
// their operand, the way a function is applied.
struct OperatorRow {
  int token;
  const char* text;
  int arity;
  OperatorRoutine routine;
  const FunctionRow* unary_function;
};

inline constexpr int kFunctionCount = 66;

// The 66 function rows in catalogue order, then a row whose name is null.
extern const FunctionRow exprFunctionTable[kFunctionCount + 1];
// Binary operator rows in table order, ended by a row of zeros.
extern const OperatorRow binaryOperatorTable[];
// Unary operator rows: token 7 "-" (negation) and token 20 "~" (not), then zeros.
extern const OperatorRow unaryOperatorTable[];
// Per-vector routines of the unary operators: "-" oper_negate, "~" oper_not.
extern const FunctionRow unaryFunctionTable[];

// The first row whose name equals the text ignoring case, or null.
[[nodiscard]] const FunctionRow* find_function_row(const char* name);
// True when the text is a function name of the catalogue exactly (with case).
[[nodiscard]] bool is_catalogue_name(const char* name);
// The operator row of a lexer token, or null.
[[nodiscard]] const OperatorRow* binary_operator_row(int token);
[[nodiscard]] const OperatorRow* unary_operator_row(int token);

// One help line of the graph set-up dialog: argument list and description.
struct FunctionHelp {
  const char* arguments;
  const char* description;
};
struct HelpCatalogue {
  int number;  // 133 elementary, 130 spectral, 131 measurements, 132 display
  const FunctionHelp* entries;
  int count;
};
inline constexpr int kHelpCatalogueCount = 4;
extern const HelpCatalogue functionHelpCatalogues[kHelpCatalogueCount];
// The catalogue with the number, or null.
[[nodiscard]] const HelpCatalogue* find_help_catalogue(int number);

// Shared routines of the function routines.

// True for a real argument; a complex one prints
// "Error: %s cannot be complex. Using defaults\n" (its name) and gives false.
[[nodiscard]] bool reject_complex_argument(const DataVector* argument);

// V's private scale, else its plot's scale; null after "Error: No scale for
// vector %s\n" or "Error: Scale of %s must be real\n".
[[nodiscard]] DataVector* get_real_scale(const DataVector* v);

// An integer argument: the first sample truncated toward zero, clamped to
// the 32-bit range (NaN gives 0).
[[nodiscard]] int32_t integer_argument(const DataVector* argument);

// For routines that read sample 0: true when V has samples; otherwise prints
// "Error: %s is empty\n" (V's name) and gives false.
[[nodiscard]] bool require_samples(const DataVector* v);

// Routines of the function rows. Those of elementary, spectral, measurement
// and calculus functions are added with their own files.
DataVector* func_magnitude(DataVector* v);
DataVector* func_phase(DataVector* v);
DataVector* func_j(DataVector* v);
DataVector* func_real(DataVector* v);
DataVector* func_imag(DataVector* v);
DataVector* func_db(DataVector* v);
DataVector* func_log10(DataVector* v);
DataVector* func_ln(DataVector* v);
DataVector* func_exp(DataVector* v);
DataVector* func_sqrt(DataVector* v);
DataVector* func_sin(DataVector* v);
DataVector* func_cos(DataVector* v);
DataVector* func_tan(DataVector* v);
DataVector* func_atan(DataVector* v);
DataVector* func_bilin(DataVector* v);
DataVector* func_norm(DataVector* v);
DataVector* func_rnd(DataVector* v);
DataVector* func_pos(DataVector* v);
DataVector* func_mean(DataVector* v);
DataVector* func_rms(DataVector* v);
DataVector* func_avg(DataVector* v);
DataVector* func_sum(DataVector* v);
DataVector* func_vector(DataVector* v);
DataVector* func_unitvec(DataVector* v);
DataVector* func_length(DataVector* v);
DataVector* func_dif(DataVector* v);
DataVector* func_int(DataVector* v);
DataVector* func_fftc(DataVector* v);
DataVector* func_fftrl(DataVector* v);
DataVector* func_fftrs(DataVector* v);
DataVector* func_lp(DataVector* v);
DataVector* func_hp(DataVector* v);
DataVector* func_bp(DataVector* v);
DataVector* func_bs(DataVector* v);
DataVector* func_bart(DataVector* v);
DataVector* func_hann(DataVector* v);
DataVector* func_interval(DataVector* v);     // frontend/interp.cpp
DataVector* func_intervalcs(DataVector* v);   // frontend/interp.cpp
DataVector* func_histogm(DataVector* v);
DataVector* func_baseline(DataVector* v);
DataVector* func_topline(DataVector* v);
DataVector* func_distal(DataVector* v);
DataVector* func_proximal(DataVector* v);
DataVector* func_cross(DataVector* v);
DataVector* func_settle(DataVector* v);
DataVector* func_delay(DataVector* v);
DataVector* func_period(DataVector* v);
DataVector* func_rise(DataVector* v);
DataVector* func_fall(DataVector* v);
DataVector* func_slew(DataVector* v);
DataVector* func_find(DataVector* chain);     // frontend/evaluate.cpp: takes the whole chain
DataVector* func_hex(DataVector* v);
DataVector* func_dec(DataVector* v);
DataVector* func_modx(DataVector* v);
DataVector* func_max(DataVector* v);
DataVector* func_min(DataVector* v);
DataVector* func_duty(DataVector* v);
