// Parameter tables of the BSIM models, generated from X-macro lists so that the
// record fields, their given flags, the ParameterDescriptor rows and the
// set/ask dispatch can never disagree.
//
// How a model uses it (BSIM3 in devices/bsim3/b3params.h is the worked example):
//   1. One list per kind of field, each entry X(field, id, keyword, flags, description, units):
//        #define B3_MODEL_REALS(X) X(tox, 105, "tox", 0, "Gate oxide thickness in meters", UNITS_METER) ...
//      Each field appears once. A second keyword of a parameter (same id, flag
//      0x10000) is written as a plain ParameterDescriptor row in the table, not
//      in the field lists, since it declares no field.
//   2. In the record:   B3_MODEL_REALS(BSIM_DECLARE_REAL)  and  B3_MODEL_REALS(BSIM_DECLARE_GIVEN)
//   3. The descriptor rows:  B3_MODEL_REALS(BSIM_ROW_REAL)  (read | set | real | flags).
//   4. The dispatch table:   #define BSIM_RECORD B3model
//                            const BSIMfield<B3model> k[] = { B3_MODEL_REALS(BSIM_FIELD_REAL) };
//      then BSIMfieldSet / BSIMfieldAsk find the row by id and store or read
//      the value, setting the given flag.
// The binning variants (l, w, p) are just more rows of the same lists.
#pragma once

#include <cstddef>

#include "kernel/descriptors.h"
#include "kernel/errors.h"

#define BSIM_DECLARE_REAL(field, ...) double field;
#define BSIM_DECLARE_INT(field, ...) int field;
#define BSIM_DECLARE_GIVEN(field, ...) bool field##Given;
// Leaves a row out (a second keyword in a field list, or a kind of row a use skips).
#define BSIM_SKIP_ROW(...)

#define BSIM_ROW_REAL(field, id, keyword, flags, description, units) \
  {keyword, id, PARAM_ASK | PARAM_SET | PARAM_REAL | (flags), description, units},
#define BSIM_ROW_INT(field, id, keyword, flags, description, units) \
  {keyword, id, PARAM_ASK | PARAM_SET | PARAM_INTEGER | (flags), description, units},

// One settable field of a record: a double or an int member and its given flag.
template <class Record>
struct BSIMfield {
  int id;
  double Record::*real;  // null for an integer field
  int Record::*integer;  // null for a real field
  bool Record::*given;
};

// Dispatch rows (used inside a braced list of BSIMfield<Record>; Record is the
// name the including file gives with `#define BSIM_RECORD <type>`).
#define BSIM_FIELD_REAL(field, id, ...) {id, &BSIM_RECORD::field, nullptr, &BSIM_RECORD::field##Given},
#define BSIM_FIELD_INT(field, id, ...) {id, nullptr, &BSIM_RECORD::field, &BSIM_RECORD::field##Given},

// The row of an id, null when the table has none. Tables are short enough to
// search from the front; the first row with the id wins.
template <class Record, std::size_t N>
const BSIMfield<Record>* BSIMfindField(const BSIMfield<Record> (&table)[N], int id) {
  for (const BSIMfield<Record>& f : table) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// Stores the value of the id's field and sets its given flag; ERR_BAD_PARAM
// when the table has no such id.
template <class Record, std::size_t N>
int BSIMfieldSet(const BSIMfield<Record> (&table)[N], Record* record, int id, const ParamValue* value) {
  const BSIMfield<Record>* f = BSIMfindField(table, id);
  if (f == nullptr) return ERR_BAD_PARAM;
  if (f->real != nullptr) {
    record->*(f->real) = value->rValue;
  } else {
    record->*(f->integer) = value->iValue;
  }
  record->*(f->given) = true;
  return OK;
}

// Reads the id's field; ERR_BAD_PARAM when the table has no such id.
template <class Record, std::size_t N>
int BSIMfieldAsk(const BSIMfield<Record> (&table)[N], const Record* record, int id, ParamValue* value) {
  const BSIMfield<Record>* f = BSIMfindField(table, id);
  if (f == nullptr) return ERR_BAD_PARAM;
  if (f->real != nullptr) {
    value->rValue = record->*(f->real);
  } else {
    value->iValue = record->*(f->integer);
  }
  return OK;
}
