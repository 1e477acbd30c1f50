// The arithmetic, comparison and logic operator routines of the expression
// language. Binary routines take the left operand A and the right operand B,
// already of equal length (constants broadcast, scales aligned), and make
// their result like A. Arithmetic is complex when either operand is; a real
// operand then takes part with imaginary part 0. Comparisons and logic give
// real 0/1; on complex operands they hold only where both parts hold.
#pragma once

#include "frontend/vectors.h"
#include "kernel/units_code.h"

// The UnitsCode of a special kind of quantity (phase, dB, boolean, percent).
[[nodiscard]] constexpr UnitsCode special_units(uint32_t kind, uint32_t sub_kind) {
  return UnitsCode{0x80000000u | (kind << 12) | sub_kind, 0};
}
inline constexpr UnitsCode kBooleanUnits = special_units(8, 0);

DataVector* oper_add(DataVector* a, DataVector* b);        // "+"  units of A
DataVector* oper_subtract(DataVector* a, DataVector* b);   // "-"  units of A
DataVector* oper_multiply(DataVector* a, DataVector* b);   // "*"  product of units
DataVector* oper_divide(DataVector* a, DataVector* b);     // "/"  quotient of units
DataVector* oper_modulo(DataVector* a, DataVector* b);     // "%"  whole parts, units of A
DataVector* oper_power(DataVector* a, DataVector* b);      // "^"
DataVector* oper_equal(DataVector* a, DataVector* b);      // "==" no units
DataVector* oper_greater(DataVector* a, DataVector* b);    // ">"  boolean
DataVector* oper_less(DataVector* a, DataVector* b);       // "<"
DataVector* oper_greater_equal(DataVector* a, DataVector* b);  // ">="
DataVector* oper_less_equal(DataVector* a, DataVector* b);     // "<="
DataVector* oper_not_equal(DataVector* a, DataVector* b);      // "<>"
DataVector* oper_and(DataVector* a, DataVector* b);        // "&"
DataVector* oper_or(DataVector* a, DataVector* b);         // "|"

DataVector* oper_negate(DataVector* v);  // unary "-": every part negated
DataVector* oper_not(DataVector* v);     // unary "~": 1 where the value is 0

// Index and range operators "[" and "[[" (frontend/indexing.cpp).
DataVector* oper_index(DataVector* v, DataVector* index);
DataVector* oper_range(DataVector* v, DataVector* range);
