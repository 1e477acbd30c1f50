// Exact arithmetic for judging a circuit's equations in a test: integers
// modulo a prime below 2^61, and row reduction over them. The rank of a
// matrix of small rationals modulo such a prime is its rank over the
// rationals unless the prime divides one of a few minors, so tests ask two
// primes and take their verdict only where they agree.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace exact {

// The two primes the tests ask.
inline constexpr uint64_t kPrimes[2] = {2305843009213693951ull, 2305843009213693921ull};

struct Field {
  using T = uint64_t;
  uint64_t p;
  uint64_t add(uint64_t a, uint64_t b) const { return (a + b) % p; }
  uint64_t sub(uint64_t a, uint64_t b) const { return (a + p - b) % p; }
  uint64_t mul(uint64_t a, uint64_t b) const {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % p);
  }
  uint64_t power(uint64_t a, uint64_t e) const {
    uint64_t r = 1;
    for (; e != 0; e >>= 1, a = mul(a, a))
      if (e & 1) r = mul(r, a);
    return r;
  }
  uint64_t inverse(uint64_t a) const { return power(a, p - 2); }
  uint64_t of(long long n) const {
    return n >= 0 ? static_cast<uint64_t>(n) % p : sub(0, static_cast<uint64_t>(-n) % p);
  }
  // n / d
  uint64_t ratio(long long n, long long d) const { return mul(of(n), inverse(of(d))); }
};

using Matrix = std::vector<std::vector<uint64_t>>;

// Row-reduces m in place to its reduced echelon form; the pivot column of
// each pivot row, so the rank is their count.
inline std::vector<int> reduce(const Field& f, Matrix& m) {
  const int rows = static_cast<int>(m.size());
  const int columns = rows > 0 ? static_cast<int>(m[0].size()) : 0;
  std::vector<int> pivots;
  int r = 0;
  for (int c = 0; c < columns && r < rows; ++c) {
    int found = -1;
    for (int i = r; i < rows; ++i)
      if (m[i][c] != 0) {
        found = i;
        break;
      }
    if (found < 0) continue;
    std::swap(m[r], m[found]);
    const uint64_t inv = f.inverse(m[r][c]);
    for (uint64_t& x : m[r]) x = f.mul(x, inv);
    for (int i = 0; i < rows; ++i) {
      if (i == r || m[i][c] == 0) continue;
      const uint64_t k = m[i][c];
      for (int j = 0; j < columns; ++j) m[i][j] = f.sub(m[i][j], f.mul(k, m[r][j]));
    }
    pivots.push_back(c);
    ++r;
  }
  return pivots;
}

}  // namespace exact
