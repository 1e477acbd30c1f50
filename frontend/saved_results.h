// Saved results: the text-and-binary block appended to an analysis file that
// holds one sweep family of result plots with all their vectors, its writer
// and its reader.
//
// Layout (every text line ends with one line feed; the file is binary):
//   "2!<order>!"                      version 2, sample byte order (0 little-endian)
//   per plot, head first:
//     unique name / title / date / type name      text lines
//     "<bits>!<plot flags>!"          hex; bits 0x1 has a scale, 0x2 another plot follows
//     sweep name                      empty line when none
//     "<units num>!<units den>!<n>!"  hex, hex, decimal vector count (besides the scale)
//     "<sweep value>"                 %.15E
//     vectors, the scale first
//   per vector:
//     name
//     "<units num>!<units den>!<flags>!<samples>!<capacity>!"   hex x3, decimal x2
//     "<grid>!<plot type>!<captured>!<style>!<current point>!"  decimal
//     "<dimension count>!" / dimensions 0-3 / dimensions 4-7    decimal
//     colour name                     empty line when none
//     "<minimum>!<maximum>"           %.15E
//     samples                         doubles (or float when the plot is single
//                                     precision), pairs for complex vectors
//
// Protocol: the analysis window opens the file (append mode after its body
// for writing, positioned at the block for reading) and hands it over; both
// save_results and load_results close it.
//
// The reader trusts nothing in the file: every line may be of any length,
// every count, flag and dimension is checked, sample arrays grow only as
// sample bytes actually arrive, and a damaged block prints
// "Error: File is corrupt.\n" without touching plots loaded before.
#pragma once

#include <cstdint>
#include <cstdio>

struct DataPlot;
struct DataVector;

// Format version written; files of versions 0 to 2 are read.
inline constexpr int kSavedResultsVersion = 2;

// Writes the family's block (nothing for a null head) and closes the file.
// Returns 0, or EOF when a write failed or the close failed (full disk).
[[nodiscard]] int save_results(std::FILE* file, DataPlot* head);

// Reads a family (its head is a new plot in plotList) and closes the file.
// Null when there is no block, when the block is unreadable, or when memory
// ran out (the alert 0x810007 is then shown).
[[nodiscard]] DataPlot* load_results(std::FILE* file);

// The block of the family whose head is given. Clears the incomplete mark
// (PF_INCOMPLETE) of every plot written. False when a write failed.
[[nodiscard]] bool write_plot_family(std::FILE* file, DataPlot* head);

// One vector's lines and samples; single_precision writes floats.
// False when a write failed or the vector's samples are missing.
[[nodiscard]] bool write_vector(std::FILE* file, const DataVector* vector, bool single_precision);

// Reads a family block at the file's position (see load_results). The
// out-of-memory handler abort_result_read is installed for the read.
[[nodiscard]] DataPlot* read_plot_family(std::FILE* file);

// Reads one vector for the plot: samples are floats when single_precision is
// set; a nonzero byte_order means big-endian samples. Null when the vector
// is incomplete or malformed (nothing is kept).
[[nodiscard]] DataVector* read_vector(std::FILE* file, DataPlot* plot, bool single_precision,
                                      int byte_order);

// The value of four (eight) bytes taken in reverse order.
[[nodiscard]] float swap_float(const unsigned char bytes[4]);
[[nodiscard]] double swap_double(const unsigned char bytes[8]);

// Out-of-memory handler while reading: remembers the failure (the reader
// then drops the family it was building and shows the alert for `code`:
// 0x810007 "Ran out of memory reading file." for 8, else the code itself
// with its detail).
void abort_result_read(int code, int detail);
