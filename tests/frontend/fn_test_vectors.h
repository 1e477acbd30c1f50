// Small fixtures for the function-routine tests: vectors built from lists of
// samples, with an optional private scale and further arguments, freed at the
// end of the test; a capture of the error and output streams; and a
// trapezoid waveform for the level and measurement tests.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "kernel/units_code.h"

namespace fntest {

// Owns every vector it makes (and their private scales) and frees them.
class Vectors {
 public:
  ~Vectors() {
    for (DataVector* v : owned_) vec_free_with_scale(v);
  }
  DataVector* real(std::vector<double> samples, const char* name = "v") {
    DataVector* v = make(samples.size(), VF_REAL, name);
    for (size_t i = 0; i < samples.size(); ++i) v->real_data[i] = samples[i];
    return v;
  }
  DataVector* complex(std::vector<std::complex<double>> samples, const char* name = "z") {
    DataVector* v = make(samples.size(), VF_COMPLEX, name);
    for (size_t i = 0; i < samples.size(); ++i) v->complex_data[i] = {samples[i].real(), samples[i].imag()};
    return v;
  }
  // A real number argument.
  DataVector* number(double x) { return real({x}, "arg"); }
  // Gives V a private scale (owned by V from then on).
  DataVector* with_scale(DataVector* v, std::vector<double> scale, UnitsCode units = UNITS_SECOND) {
    DataVector* s = scale.empty() ? vec_make_like(nullptr, VF_REAL)
                                  : vec_make(nullptr, VF_REAL, static_cast<int32_t>(scale.size()));
    for (size_t i = 0; i < scale.size(); ++i) s->real_data[i] = scale[i];
    s->vector_units = units;
    s->vector_name = copy_string("time");
    v->private_scale = s;
    return v;
  }
  // Appends the arguments to V's argument list (next_vector), in order.
  DataVector* args(DataVector* v, std::initializer_list<DataVector*> list) {
    DataVector* tail = v;
    while (tail->next_vector) tail = tail->next_vector;
    for (DataVector* a : list) {
      forget(a);
      tail->next_vector = a;
      tail = a;
    }
    return v;
  }
  // Hands the vector over to code that frees it itself (hex and dec free
  // the other members of a bus group).
  DataVector* release(DataVector* v) {
    for (auto it = owned_.begin(); it != owned_.end(); ++it)
      if (*it == v) {
        owned_.erase(it);
        break;
      }
    return v;
  }
  // Takes a routine's result into the owned set (null stays null).
  DataVector* keep(DataVector* r) {
    if (r) owned_.push_back(r);
    return r;
  }

 private:
  DataVector* make(size_t n, uint32_t kind, const char* name) {
    DataVector* v = n ? vec_make(nullptr, kind, static_cast<int32_t>(n)) : vec_make_like(nullptr, kind);
    v->vector_name = copy_string(name);
    v->vector_units = UNITS_VOLT;
    owned_.push_back(v);
    return v;
  }
  // Arguments are freed with the vector they hang from.
  void forget(DataVector* a) {
    for (auto it = owned_.begin(); it != owned_.end(); ++it)
      if (*it == a) {
        owned_.erase(it);
        break;
      }
    args_.push_back(a);
  }
  std::vector<DataVector*> owned_;
  struct ArgList {
    std::vector<DataVector*> list;
    ~ArgList() {
      for (DataVector* v : list) vec_free_with_scale(v);
    }
    void push_back(DataVector* v) { list.push_back(v); }
  } args_;
};

// Captures both streams around a call.
struct Streams {
  std::string err, out;
};
template <typename F>
Streams capture(F&& f) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  f();
  Streams s;
  s.out = testing::internal::GetCapturedStdout();
  s.err = testing::internal::GetCapturedStderr();
  return s;
}

inline double sample(const DataVector* v, int i) { return v->real_data[i]; }

// A 0 -> 5 trapezoid over 70 samples: base 0, rising over samples 10 ... 20,
// top 5, falling over 40 ... 50, base again to 69. A one-sample undershoot to
// -1 at 2 and an overshoot to 6 at 25 make the extremes differ from the
// resting levels.
inline std::vector<double> trapezoid_wave() {
  std::vector<double> v;
  for (int i = 0; i < 70; ++i) {
    double x = 0.0;
    if (i >= 10 && i <= 20) x = 0.5 * (i - 10);
    else if (i > 20 && i < 40) x = 5.0;
    else if (i >= 40 && i <= 50) x = 5.0 - 0.5 * (i - 40);
    if (i == 2) x = -1.0;
    if (i == 25) x = 6.0;
    v.push_back(x);
  }
  return v;
}

}  // namespace fntest
