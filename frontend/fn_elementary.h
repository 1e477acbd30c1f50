// Elementary functions of the expression language (mag, ph, j, re, im, db,
// log, ln, exp, sqrt, sin, cos, tan, atan, bilin, norm, rnd, pos, mean, sum,
// vector, unitvec, length, max, min, hex, dec). Their routines are declared
// with the function catalogue in frontend/functions.h; this header adds the
// shared pieces they are built from.
#pragma once

#include <cstdint>

#include "frontend/vectors.h"

// Longest index vector that vector(n) makes; a larger n is out of range.
inline constexpr double kVectorFunctionMaxLength = 100000000.0;

// The program's 15-bit random generator behind rnd: x = x 214013 + 2531011,
// value (x >> 16) & 0x7FFF. It starts seeded with 17; the sequence goes on
// from call to call.
void fe_random_seed(uint32_t seed);
[[nodiscard]] int32_t fe_random();

// Bus value of V's group, for hex and dec. The further arguments of every
// vector of V's result chain are moved to the end of that chain; the
// vectors of V's plot are taken out of it as the group (V first, the least
// significant bit) and freed after use, except V; the vectors of other
// plots are linked back to V as its arguments (next_vector), to be freed with
// it. The result has V's length and units.
[[nodiscard]] DataVector* bus_vector(DataVector* v);

// Adds 2^k to result sample i where member k of the group (linked by
// chain_next from `first`) is above the DigThrsh threshold there; samples
// beyond a member's length count as 0. Returns the number of members.
int32_t bus_sum_bits(DataVector* first, DataVector* result);
