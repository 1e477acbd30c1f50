// The circuit's pencil G + sC as the pole-zero search loads it, held dense,
// and the numerics the search checks its roots with: the generalized
// eigenvalues of the balanced pencil (QZ), and the determinant of G + sC in
// extended precision (its phase, for the winding round a circle, and its
// Newton step). The search itself places roots on the circuit's sparse
// determinant in double precision; these routines tell how many roots there
// are and confirm, place or rule out the ones double precision cannot
// resolve.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// det(G + s C) up to a positive factor: rows and columns are scaled by
// powers of two, and s by omega (a power of two), so that the entries of G
// and of omega C are of one size: t = s / omega.
struct PZpencil {
  int n = 0;
  double omega = 1.0;
  std::vector<double> g;   // row-major n x n
  std::vector<double> c;   // omega C, row-major n x n
  // When not empty: what the entries of g and c leave of sums formed in
  // wider arithmetic (the entry is g + glo).
  std::vector<double> glo, clo;
  // When not empty: the order in which the eliminations take the rows and
  // columns (the same permutation for both, which leaves the determinant
  // as it is), chosen to keep the fill of a circuit's sparse rows small.
  std::vector<int> order;
};

// Sets p->order: reverse Cuthill-McKee on the pattern of G + C.
void PZorderPencil(PZpencil* p);

// Finite generalized eigenvalues of the pencil (in s), by QZ on the pencil
// balanced by LAPACK; *singular when a pair (alpha, beta) is 0/0 to working
// precision, i.e. det(G + sC) may vanish for every s. False when QZ fails.
bool PZqzRoots(const PZpencil& p, std::vector<std::complex<double>>* roots, bool* singular);

// The winding number of det(G + sC) round the circle of centre c and
// radius rho (in s), from its phase in 113-bit arithmetic. *resolved is
// false when the phase cannot be followed (see the definition). `start`:
// the points the circle starts with (see the definition).
void PZwideWinding(const PZpencil& p, std::complex<double> c, double rho, int* winding, bool* resolved,
                   int start = 32);

// Newton steps on det(G + sC) for a root of multiplicity m, in 113-bit
// arithmetic: s -= m / trace(inv(G + sC) C); with atZero, on det(G + sC)
// divided by s^atZero (the roots at 0 taken out). Returns the last point;
// false when the matrix is singular on the way or a step is not finite.
bool PZwideNewton(const PZpencil& p, std::complex<double> s, int m, int steps, bool real,
                  std::complex<double>* out, int atZero = 0);

// Secant steps for a simple root of det(G + sC) (divided by s^atZero and by
// s - r for each r of `deflate`: roots already known repel the steps), the
// determinant in 113-bit arithmetic and the points in double: one
// elimination a step, against about six for a Newton step. *out is the
// last point; true when the steps came to rest there (a step below the
// resolution of s after a step below 1e-7 of |s|, or a determinant exactly
// 0), false when they had not
// after `steps` or could not go on.
bool PZwideSecant(const PZpencil& p, std::complex<double> s, int steps, bool real, std::complex<double>* out,
                  int atZero = 0, const std::vector<std::complex<double>>* deflate = nullptr);

// Newton steps as PZwideNewton's for a simple root, in long double (64-bit
// mantissa): the polish of simple roots.
bool PZlongNewton(const PZpencil& p, std::complex<double> s, int steps, bool real, std::complex<double>* out);

// The degree of det(G + tC) in t and the order to which it vanishes at
// t = 0, exactly for the matrices as loaded (their coefficients modulo the
// prime 2^61 - 1). False when the determinant is 0 for every t.
bool PZexactDegrees(const PZpencil& p, int* degree, int* lowOrder);

// Exact sums of doubles for the count: residues modulo that prime.
std::uint64_t PZresidue(double x);
std::uint64_t PZresidueSum(std::uint64_t a, std::uint64_t b);
std::uint64_t PZresidueProduct(std::uint64_t a, std::uint64_t b);
// a / b as the exact rational of the two doubles (0 when b is 0).
std::uint64_t PZresidueQuotient(double a, double b);
// PZexactDegrees of the pencil whose entries are the residues g and c
// (n x n, row-major). With multiplicities: how many distinct roots other
// than 0 the determinant has of each multiplicity ([k]: of multiplicity
// k + 1), exactly as well (the polynomial's square-free decomposition).
bool PZexactDegreesOfResidues(int n, const std::vector<std::uint64_t>& g, const std::vector<std::uint64_t>& c,
                              int* degree, int* lowOrder, std::vector<int>* multiplicities = nullptr);
// The order to which det(G + tC) vanishes at t = 0 for the pencil whose
// entries are the residues g and c (n x n, row-major): 0 when G is
// regular, -1 when the determinant is 0 for every t.
int PZexactLowOrder(int n, const std::vector<std::uint64_t>& g, const std::vector<std::uint64_t>& c);

// log2 of |det(G + sC)| in 113-bit arithmetic (-inf when a pivot is 0).
double PZwideLog2Abs(const PZpencil& p, std::complex<double> s);

// log2 of |det(G + sC)| over the product of the row norms (Hadamard's
// bound) in 113-bit arithmetic: about -113 or less for a matrix singular
// to that precision; -inf when a pivot is exactly 0.
double PZwideRelativeLog2(const PZpencil& p, std::complex<double> s);
