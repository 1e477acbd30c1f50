// Arithmetic, comparison and logic operators on real and complex vectors.
#include "frontend/operators.h"

#include <cmath>

#include "frontend/messages.h"
#include "input/units.h"

namespace {

// Samples both operands have (the evaluator makes them equal; a shorter B
// never lets a routine read past its array).
int32_t common_length(const DataVector* a, const DataVector* b) {
  return a->sample_count < b->sample_count ? a->sample_count : b->sample_count;
}

DataVector* make_result(DataVector* a, const DataVector* b, uint32_t kind) {
  DataVector* r = vec_make_like(a, kind);
  // The result is shaped after a, so it is shortened when b has fewer samples: 5 against 3 leaves
  // 3. The loops of the operators then run to this count.
  if (r && r->sample_count > common_length(a, b)) r->sample_count = common_length(a, b);
  return r;
}

DataVector* range_error(DataVector* result, const char* what) {
  fe_error("Error: argument out of range for %s\n", what);
  // The partly filled result is released here, so after an error the operator returns null and its
  // caller has nothing to free.
  vec_free_with_scale(result);
  return nullptr;
}

bool any_complex(const DataVector* a, const DataVector* b) { return vec_is_complex(a) || vec_is_complex(b); }

// Element-wise arithmetic: real_op on doubles, complex_op on pairs. An op
// returns false to end the routine (its error already decided by the caller).
template <class RealOp, class ComplexOp>
DataVector* arithmetic(DataVector* a, DataVector* b, RealOp real_op, ComplexOp complex_op, const char* what) {
  // One complex operand makes the whole operation complex. Mixed operands are then read through
  // vec_sample, because real_data may be used only when both are real.
  bool complex = any_complex(a, b);
  DataVector* r = make_result(a, b, complex ? VF_COMPLEX : VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < r->sample_count; i++) {
    if (complex) {
      // The first sample an op refuses ends the whole operation; no partial result is handed back.
      if (!complex_op(vec_sample(a, i), vec_sample(b, i), &r->complex_data[i])) return range_error(r, what);
    } else if (!real_op(a->real_data[i], b->real_data[i], &r->real_data[i])) {
      return range_error(r, what);
    }
  }
  return r;
}

// Comparison: holds(x, y) per part; complex operands need both parts to hold.
template <class Holds>
DataVector* comparison(DataVector* a, DataVector* b, Holds holds, UnitsCode units) {
  bool complex = any_complex(a, b);
  DataVector* r = make_result(a, b, VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < r->sample_count; i++) {
    ComplexSample x = vec_sample(a, i), y = vec_sample(b, i);
    // With complex operands 3+1i > 2+5i gives 0: the real parts satisfy the test, but 1 > 5 does
    // not.
    bool result = complex ? (holds(x.re, y.re) && holds(x.im, y.im)) : holds(x.re, y.re);
    r->real_data[i] = result ? 1.0 : 0.0;
  }
  r->vector_units = units;
  return r;
}

// The sign is dropped before rounding down, so -7.9 becomes 7, not 8.
double whole_part(double x) { return std::floor(std::fabs(x)); }

}  // namespace

DataVector* oper_add(DataVector* a, DataVector* b) {
  return arithmetic(
      a, b, [](double x, double y, double* r) { *r = x + y; return true; },
      [](ComplexSample x, ComplexSample y, ComplexSample* r) { *r = {x.re + y.re, x.im + y.im}; return true; },
      "add");
}

DataVector* oper_subtract(DataVector* a, DataVector* b) {
  return arithmetic(
      a, b, [](double x, double y, double* r) { *r = x - y; return true; },
      [](ComplexSample x, ComplexSample y, ComplexSample* r) { *r = {x.re - y.re, x.im - y.im}; return true; },
      "subtract");
}

DataVector* oper_multiply(DataVector* a, DataVector* b) {
  DataVector* r = arithmetic(
      a, b, [](double x, double y, double* out) { *out = x * y; return true; },
      [](ComplexSample x, ComplexSample y, ComplexSample* out) {
        *out = {x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
        return true;
      },
      "multiply");
  // Units can be set only after the samples succeeded, since r is null after an error. The other
  // operand's units count too, so the product is formed from both and then reduced.
  if (r) r->vector_units = units_reduce(units_multiply(a->vector_units, b->vector_units));
  return r;
}

DataVector* oper_divide(DataVector* a, DataVector* b) {
  DataVector* r = arithmetic(
      a, b,
      [](double x, double y, double* out) {
        // Only an exact zero is refused. A very small divisor passes and may give an infinite
        // quotient.
        if (y == 0.0) return false;
        *out = x / y;
        return true;
      },
      [](ComplexSample x, ComplexSample y, ComplexSample* out) {
        double c = y.re, d = y.im;
        if (c == 0.0 && d == 0.0) return false;
        // Scaling by the larger part of the divisor avoids forming c*c + d*d, which could
        // overflow. For (1+2i)/(3+4i) the other branch runs: ratio 0.75, den 6.25, result
        // 0.44+0.08i. Parts of equal size also go there, where d cannot be zero.
        if (std::fabs(d) < std::fabs(c)) {
          double ratio = d / c, den = c + d * ratio;
          *out = {(x.re + x.im * ratio) / den, (x.im - x.re * ratio) / den};
        } else {
          double ratio = c / d, den = d + c * ratio;
          *out = {(x.re * ratio + x.im) / den, (x.im * ratio - x.re) / den};
        }
        return true;
      },
      "divide");
  if (r) r->vector_units = units_reduce(units_divide(a->vector_units, b->vector_units));
  return r;
}

DataVector* oper_modulo(DataVector* a, DataVector* b) {
  return arithmetic(
      a, b,
      [](double x, double y, double* out) {
        double n = whole_part(x), m = whole_part(y);
        // Both whole parts must be at least 1, so a dividend of 0.5 is refused just like a zero
        // divisor. For -7.9 and 3.2 the operands become 7 and 3, and the result is 1.
        if (n < 1.0 || m < 1.0) return false;
        *out = std::fmod(n, m);
        return true;
      },
      [](ComplexSample x, ComplexSample y, ComplexSample* out) {
        double nr = whole_part(x.re), ni = whole_part(x.im);
        double mr = whole_part(y.re), mi = whole_part(y.im);
        // The two parts are taken as separate remainders, not as a complex division, so all four
        // whole parts must reach 1.
        if (nr < 1.0 || ni < 1.0 || mr < 1.0 || mi < 1.0) return false;
        *out = {std::fmod(nr, mr), std::fmod(ni, mi)};
        return true;
      },
      "mod");
}

DataVector* oper_power(DataVector* a, DataVector* b) {
  // Real and complex powers are split because their units rules and error names differ. Each call
  // still has to supply both ops to arithmetic; the one that merely returns false is never
  // reached.
  if (!any_complex(a, b)) {
    DataVector* r = arithmetic(
        a, b,
        [](double x, double y, double* out) {
          // A negative base needs a whole exponent: -8 to 0.5 is refused, while -2 to 3 reaches
          // pow and gives -8. Only positive bases take the log2 route, since log2 has no finite
          // value for the others.
          if (x < 0.0 && std::floor(y) != std::ceil(y)) return false;
          *out = x > 0.0 ? std::exp2(y * std::log2(x)) : std::pow(x, y);
          return true;
        },
        [](ComplexSample, ComplexSample, ComplexSample*) { return false; }, "power");
    // One units code serves the whole result, so the first exponent decides it even when b varies
    // from sample to sample.
    if (r && b->sample_count > 0) r->vector_units = units_power(a->vector_units, b->real_data[0]);
    return r;
  }
  DataVector* r = arithmetic(
      a, b, [](double, double, double*) { return false; },
      [](ComplexSample x, ComplexSample y, ComplexSample* out) {
        // Handled first because the logarithm of zero is not finite. The result is 0 whatever the
        // exponent, including 0.
        if (x.re == 0.0 && x.im == 0.0) {
          *out = {0.0, 0.0};
          return true;
        }
        double magnitude = std::sqrt(x.re * x.re + x.im * x.im);
        // A nonzero base can still arrive here with magnitude 0: parts near 1e-200 underflow to 0
        // when squared. Its logarithm would be infinite, so the sample is refused.
        if (magnitude == 0.0) return false;
        double lr = std::log(magnitude);
        double li = x.im == 0.0 ? 0.0 : std::atan2(x.im, x.re);
        // The power is exp(y * ln x), with lr and li the parts of ln x, and er and ei those of the
        // product. For 2i squared, lr is 0.693 and li is pi/2, so er is 1.386 and ei is pi, which
        // gives -4.
        double er = y.re * lr - y.im * li;
        double ei = y.re * li + y.im * lr;
        double scale = std::exp(er);
        *out = {scale * std::cos(ei), ei == 0.0 ? 0.0 : scale * std::sin(ei)};
        return true;
      },
      "ln");
  if (r) r->vector_units = UnitsCode{};
  return r;
}

DataVector* oper_equal(DataVector* a, DataVector* b) {
  return comparison(a, b, [](double x, double y) { return x == y; }, UnitsCode{});
}
DataVector* oper_greater(DataVector* a, DataVector* b) {
  return comparison(a, b, [](double x, double y) { return x > y; }, kBooleanUnits);
}
DataVector* oper_less(DataVector* a, DataVector* b) {
  return comparison(a, b, [](double x, double y) { return x < y; }, kBooleanUnits);
}
DataVector* oper_greater_equal(DataVector* a, DataVector* b) {
  return comparison(a, b, [](double x, double y) { return x >= y; }, kBooleanUnits);
}
DataVector* oper_less_equal(DataVector* a, DataVector* b) {
  return comparison(a, b, [](double x, double y) { return x <= y; }, kBooleanUnits);
}
DataVector* oper_not_equal(DataVector* a, DataVector* b) {
  return comparison(a, b, [](double x, double y) { return x != y; }, kBooleanUnits);
}

namespace {

// Logical AND or OR, sample by sample: `op` joins the truth of the two real
// parts and, when either operand is complex, the result must hold for the
// imaginary parts as well. 1 or 0, real.
template <class Join>
DataVector* logical(DataVector* a, DataVector* b, Join op) {
  bool complex = any_complex(a, b);
  DataVector* r = make_result(a, b, VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < r->sample_count; i++) {
    ComplexSample x = vec_sample(a, i), y = vec_sample(b, i);
    bool holds = op(x.re != 0.0, y.re != 0.0);
    // For 1+1i and 1+0i, OR gives 1, since each pair of parts has a nonzero member; AND gives 0,
    // because the imaginary parts fail.
    if (complex) holds = holds && op(x.im != 0.0, y.im != 0.0);
    r->real_data[i] = holds ? 1.0 : 0.0;
  }
  r->vector_units = kBooleanUnits;
  return r;
}

}  // namespace

DataVector* oper_and(DataVector* a, DataVector* b) {
  return logical(a, b, [](bool x, bool y) { return x && y; });
}

DataVector* oper_or(DataVector* a, DataVector* b) {
  return logical(a, b, [](bool x, bool y) { return x || y; });
}

DataVector* oper_negate(DataVector* v) {
  DataVector* r = vec_make_like(v, vec_is_complex(v) ? VF_COMPLEX : VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < r->sample_count; i++) {
    // The branch follows v's own kind, which is also the kind r was made with, so both sides use
    // the same array.
    if (vec_is_complex(v)) r->complex_data[i] = {-v->complex_data[i].re, -v->complex_data[i].im};
    else r->real_data[i] = -v->real_data[i];
  }
  return r;
}

DataVector* oper_not(DataVector* v) {
  DataVector* r = vec_make_like(v, VF_REAL);
  if (!r) return nullptr;
  for (int32_t i = 0; i < r->sample_count; i++) {
    ComplexSample x = vec_sample(v, i);
    // A complex sample counts as false only when both parts are zero, so 0+1i gives 0.
    r->real_data[i] = (x.re == 0.0 && x.im == 0.0) ? 1.0 : 0.0;
  }
  r->vector_units = kBooleanUnits;
  return r;
}
