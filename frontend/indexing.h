// The index "[" and range "[[" operators: pick samples by index or by scale
// value, clamping out-of-range positions with a warning; on the result of a
// swept run a single index or value makes one vector across the family.
// The operator routines oper_index and oper_range are declared in
// frontend/operators.h. Clamp warnings go to the output stream.
#pragma once

#include <cstdint>

#include "frontend/vectors.h"

// Samples start ... start + count - 1 of V as a new vector (count cut at V's
// end). More than one sample: a copy of that part of V's scale becomes the
// result's private scale; one sample: the result is a constant (0x400).
// Null (with an error line) when no sample lies in the range.
[[nodiscard]] DataVector* vec_slice(int32_t start, int32_t count, DataVector* v);

// The across-family vector for V and the same-named vectors that follow it
// in its result chain; afterwards V's chain_next is the rest of the chain.
[[nodiscard]] DataVector* family_point_select(int32_t index, DataVector* v, bool by_value, double value);

// The across-family vector of the group that starts at V (V's chain): one
// sample per member, on a new scale holding the members' sweep values. The
// group's vectors after V are freed and V's chain_next cleared.
[[nodiscard]] DataVector* family_point_vector(int32_t index, DataVector* v, bool by_value, double value);
