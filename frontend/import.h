// Delimited text import: reads a text table (measured data, an instrument's
// export) into a new plot "Data" whose vectors are the file's columns, as the
// import settings describe its layout.
//
// Lines are numbered from 0. Of each line, the fields before
// skipped_columns are ignored; the field at scale_column (counted over all
// fields) becomes the plot's scale; fields from real_columns on are complex
// pairs (real, imaginary). A line number that matches no line leaves that
// part out (-1: none).
#pragma once

#include <cstdint>
#include <cstdio>

struct DataPlot;

// The import settings record (80 bytes, also the layout of a preset row).
struct ImportSettings {
  int32_t title_line = -1;       // line whose text becomes the plot title
  int32_t date_line = -1;        // kept for the window; the import does not use it
  int32_t names_line = -1;       // line of the column names
  int32_t units_line = -1;       // line of the units words
  int32_t first_data_line = 0;   // first line of numbers; every later line is data too
  int32_t skipped_columns = 0;   // leading fields of every line that are ignored
  int32_t scale_column = 0;      // field index of the scale column
  int32_t real_columns = -1;     // fields below this index are real; negative: all real
  char delimiters[16] = {'\t'};  // any of these characters ends a field
  char preset_name[32] = {};     // empty in the custom record
};
static_assert(sizeof(ImportSettings) == 80, "the settings record is 80 bytes");

// The "HP4155" preset: title line 0, date line 2, names line 3, units line 4,
// data from line 5, the first field skipped, scale in field 1, all real,
// tab-delimited.
inline constexpr ImportSettings kHP4155ImportSettings{0, 2, 3, 4, 5, 1, 1, -1, {'\t'}, {'H', 'P', '4', '1', '5', '5'}};

// Sample room of a new column vector, and the step it grows by.
inline constexpr int32_t kImportGrowth = 64;

// Reads the open file (which stays open) into a new plot "Data" (Data1, ...
// for later imports): title, column vectors, the file's date, type "Data".
// Null when the column vectors could not be made.
[[nodiscard]] DataPlot* import_delimited_text(std::FILE* file, const ImportSettings& settings);

// Makes the plot's column vectors from the fields of a line (owned; freed
// here). naming 0: no names; 1: the fields as names ("Col%d" for an empty
// one); 2: "Col%d". Returns 0, or 1 when memory ran out ("Not enough memory
// for vector.\n").
[[nodiscard]] int import_header_line(DataPlot* plot, char* line, const ImportSettings& settings, int naming);

// The next field of the text, cut in place, or null at its end; a null text
// continues the previous one (per thread). The first delimiter character, in
// the order given, that occurs anywhere in the rest cuts the rest at its
// first occurrence; adjacent delimiters give empty fields.
[[nodiscard]] char* next_field(char* text, const char* delimiters);
