// Delimited text import into a "Data" plot: fields, column vectors, units and
// numbers of every line, with growth of the column vectors by 64 samples.
#include "frontend/import.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "frontend/messages.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "input/deck.h"
#include "input/numbers.h"
#include "input/units.h"
#include "kernel/memory.h"

namespace {

thread_local char* tFieldRest = nullptr;

// The settings' delimiters as a terminated text (the field holds up to 16).
struct Delimiters {
  char text[sizeof(ImportSettings::delimiters) + 1] = {};
  explicit Delimiters(const ImportSettings& s) { std::memcpy(text, s.delimiters, sizeof s.delimiters); }
};

// The file's modification time, local, as "Mon, Dec 14, 2026 10:00:00"
// (empty when the file's status cannot be read).
void file_date_text(std::FILE* f, char (&out)[40]) {
  out[0] = '\0';
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) return;
  std::tm local{};
  time_t t = st.st_mtime;
  if (!localtime_r(&t, &local)) return;
  if (std::strftime(out, sizeof out, "%a, %b %d, %Y %X", &local) == 0) out[0] = '\0';
}

// The last vector of the plot's list.
DataVector* last_vector(DataPlot* p) {
  DataVector* v = p->vectors;
  while (v && v->next_vector) v = v->next_vector;
  return v;
}

// Unlinks the vector (the last of the list) and frees it.
void remove_last_vector(DataPlot* p, DataVector* v) {
  if (p->vectors == v) {
    p->vectors = nullptr;
  } else {
    DataVector* before = p->vectors;
    while (before->next_vector != v) before = before->next_vector;
    before->next_vector = nullptr;
  }
  if (p->plot_scale == v) p->plot_scale = nullptr;
  vec_delete(v);
}

// Room for one more sample; false when the vector cannot grow.
bool make_room(DataVector* v) {
  if (v->sample_count < v->capacity) return true;
  if (v->capacity > INT32_MAX - kImportGrowth) return false;
  const int32_t grown = v->capacity + kImportGrowth;
  if (vec_is_complex(v)) {
    auto* data = static_cast<ComplexSample*>(checked_realloc(v->complex_data, grown * sizeof(ComplexSample)));
    if (!data) return false;
    v->complex_data = data;
  } else {
    auto* data = static_cast<double*>(checked_realloc(v->real_data, grown * sizeof(double)));
    if (!data) return false;
    v->real_data = data;
  }
  v->capacity = grown;
  return true;
}

// A field read as a number with scale suffix and units; false when it does
// not read.
bool field_value(const char* field, double& value) {
  if (!field) return false;
  UnitsCode units;
  const double* read = parse_number_with_units(&field, &units);
  if (!read) return false;
  value = *read;
  return true;
}

// The numbers of a data line appended to the vectors. False when a vector
// could not grow (the import ends there).
bool import_data_line(DataPlot* p, char* line, const ImportSettings& s, const char* delimiters) {
  char* field = next_field(line, delimiters);
  for (int32_t i = 0; field && i < s.skipped_columns; i++) field = next_field(nullptr, delimiters);
  for (DataVector* v = p->vectors; v && field; field = next_field(nullptr, delimiters)) {
    double value = 0.0;
    if (!field_value(field, value)) continue;  // the next field goes to the same vector
    if (!make_room(v)) return false;
    if (vec_is_complex(v)) {
      v->complex_data[v->sample_count].re = value;
      double imaginary = 0.0;
      field = next_field(nullptr, delimiters);
      if (field_value(field, imaginary)) {
        v->complex_data[v->sample_count].im = imaginary;
        v->sample_count++;
      }
      if (!field) break;
    } else {
      v->real_data[v->sample_count++] = value;
    }
    v = v->next_vector;
  }
  return true;
}

// Names from the fields, from the first, for the vectors in list order.
void rename_vectors(DataPlot* p, char* line, const char* delimiters) {
  char* field = next_field(line, delimiters);
  for (DataVector* v = p->vectors; v && field; v = v->next_vector, field = next_field(nullptr, delimiters)) {
    char* name = copy_string(field);
    if (!name) continue;
    checked_free(v->vector_name);
    v->vector_name = name;
  }
}

// Units from the fields after the skipped ones, for the vectors in list order.
void set_units(DataPlot* p, char* line, const ImportSettings& s, const char* delimiters) {
  char* field = next_field(line, delimiters);
  for (int32_t i = 0; field && i < s.skipped_columns; i++) field = next_field(nullptr, delimiters);
  for (DataVector* v = p->vectors; v && field; v = v->next_vector, field = next_field(nullptr, delimiters))
    v->vector_units = units_from_text(field);
}

}  // namespace

char* next_field(char* text, const char* delimiters) {
  if (text) tFieldRest = text;
  char* rest = tFieldRest;
  if (!rest) return nullptr;
  if (delimiters) {
    for (const char* d = delimiters; *d; d++) {
      char* cut = std::strchr(rest, *d);
      if (!cut) continue;
      *cut = '\0';
      tFieldRest = cut + 1;
      return rest;
    }
  }
  if (!*rest) {
    tFieldRest = nullptr;
    return nullptr;
  }
  tFieldRest = rest + std::strlen(rest);
  return rest;
}

int import_header_line(DataPlot* p, char* line, const ImportSettings& s, int naming) {
  const Delimiters delimiters(s);
  int32_t made = 0;
  int result = 0;
  int32_t i = 0;
  for (char* field = next_field(line, delimiters.text); field; field = next_field(nullptr, delimiters.text), i++) {
    if (i < s.skipped_columns) continue;
    auto* v = static_cast<DataVector*>(checked_alloc(sizeof(DataVector)));
    if (!v) {
      fe_error("Not enough memory for vector.\n");
      result = 1;
      break;
    }
    *v = DataVector{};
    v->dimension_count = 1;
    if (DataVector* last = last_vector(p)) {
      last->next_vector = v;
    } else {
      p->vectors = v;
    }
    if (naming == 1 && *field) {
      v->vector_name = copy_string(field);
    } else if (naming != 0) {
      char name[32];
      std::snprintf(name, sizeof name, "Col%d", made);
      v->vector_name = copy_string(name);
    }
    const bool real = i < s.real_columns || s.real_columns < 0;
    if (real) {
      v->vector_flags = VF_REAL;
      v->real_data = static_cast<double*>(checked_alloc(kImportGrowth * sizeof(double)));
    } else {
      v->vector_flags = VF_COMPLEX;
      v->complex_data = static_cast<ComplexSample*>(checked_alloc(kImportGrowth * sizeof(ComplexSample)));
    }
    if ((naming != 0 && !v->vector_name) || (real ? !v->real_data : !v->complex_data)) {
      fe_error("Not enough memory for vector.\n");
      remove_last_vector(p, v);
      result = 1;
      break;
    }
    v->capacity = kImportGrowth;
    if (i == s.scale_column) p->plot_scale = v;
    v->owner_plot = p;
    made++;
    if (!real) {
      // The imaginary column's field belongs to this vector.
      if (!next_field(nullptr, delimiters.text)) break;
      i++;
    }
  }
  checked_free(line);
  p->vector_count = made - (p->plot_scale ? 1 : 0);
  return result;
}

DataPlot* import_delimited_text(std::FILE* f, const ImportSettings& s) {
  if (!f) return nullptr;
  DataPlot* p = plot_create("Data");
  if (!p) return nullptr;
  const Delimiters delimiters(s);
  bool stop = false;
  for (int32_t k = 0; !stop; k++) {
    char* line = read_text_line(f, false);
    if (!line) break;
    int failed = 0;
    if (k == s.title_line) {
      checked_free(p->plot_title);
      p->plot_title = line;
      continue;
    }
    if (k == s.names_line) {
      if (!p->vectors) {
        failed = import_header_line(p, line, s, 1);
      } else {
        rename_vectors(p, line, delimiters.text);
        checked_free(line);
      }
    } else if (k == s.units_line) {
      if (!p->vectors) {
        char* copy = copy_string(line);
        failed = copy ? import_header_line(p, copy, s, 0) : 1;
        if (!copy) fe_error("Not enough memory for vector.\n");
      }
      if (!failed) set_units(p, line, s, delimiters.text);
      checked_free(line);
    } else if (s.first_data_line >= 0 && k >= s.first_data_line) {
      if (!p->vectors) {
        char* copy = copy_string(line);
        failed = copy ? import_header_line(p, copy, s, 2) : 1;
        if (!copy) fe_error("Not enough memory for vector.\n");
      }
      if (!failed && !import_data_line(p, line, s, delimiters.text)) stop = true;
      checked_free(line);
    } else {
      checked_free(line);
    }
    if (failed) {
      plot_destroy(p);
      return nullptr;
    }
  }

  for (DataVector* v = p->vectors; v; v = v->next_vector) v->dimensions[0] = v->sample_count;
  if (!p->plot_title) p->plot_title = copy_string("");
  char date[40];
  file_date_text(f, date);
  p->plot_date = copy_string(date);
  p->type_name = copy_string("Data");
  return p;
}
