// Requests as the peer would send them, and the reply's strings and numbers,
// for the tests of the link's queries.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/link/tcp_message.h"
#include "input/numbers.h"

inline std::unique_ptr<TCPMessage> Request(const char (&id)[5], std::vector<std::string> strings = {},
                                           int32_t word4 = 0, int32_t word5 = 0) {
  auto m = std::make_unique<TCPMessage>(yaaf::FourCC(id));
  m->fOrigin = 2;
  m->fWord4 = word4;
  m->fWord5 = word5;
  for (const std::string& s : strings) m->AddString(s);
  return m;
}

inline std::vector<std::string> Strings(const TCPMessage& m) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < m.fStrings.Count(); ++i) out.push_back(m.fStrings.Get(i));
  return out;
}

// A number of a reply read back with its units; NaN when it is none.
inline double ParseBack(const std::string& text) {
  const char* cursor = text.c_str();
  UnitsCode units{};
  const double* v = parse_number_with_units(&cursor, &units);
  return v ? *v : NAN;
}
