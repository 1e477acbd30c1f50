// The program-wide plot list with its current and constant plots, sweep
// families, and the name lookup that turns v(out), tran1:v(out), all:v(*),
// @2:v(out) or 1m:v(out) into a chain of vectors (linked by chain_next).
//
// Names: "<prefix><sep><name>", sep being the AnalSep preference (":").
//   all<sep>name     every plot of the current plot's type
//   <plot><sep>name  that plot's family (unique name, any case)
//   @k<sep>name      member k of the family (clamped to the last)
//   <value><sep>name members whose sweep value is within 10^-DsplyPrec
// A name holding "*?[]" is a pattern (frontend/patterns.h).
//
// Threads: the plot list and the unique names of its plots are changed
// under lookup_lock() (plot_list, plot_rename_family, plot_destroy take it),
// since the analysis thread lists the plots it makes while the GUI thread
// looks names up. A family's members, their names and vectors change only
// under the owning analysis window's result lock, so a renaming or a new
// member holds both (the result lock first). Lookups mark the vectors they
// find (chain_next, captured_index, lookup_marks: fields no other code
// writes), so evaluations hold lookup_lock() around a lookup and its copy;
// the copy reads the samples as vectors.cpp says. The current plot is the
// calling thread's own: the GUI thread points it at the plot a window reads,
// the analysis thread at the plots it evaluates in.
#pragma once

#include <mutex>

#include "frontend/vectors.h"

struct DataPlot;

extern DataPlot* const constantPlot;  // "Constant values", unique name "const"; never freed
extern DataPlot* plotList;            // every plot, newest first
extern thread_local DataPlot* currentPlot;  // where this thread looks names up first

// A zero-filled plot pushed at the front of plotList with a unique name: the
// name itself when no other plot has it exactly, else name + counter (TRAN1,
// TRAN2, ...; the counter is shared by all names and not raised after use).
[[nodiscard]] DataPlot* plot_create(const char* name);

// Names a plot made elsewhere (zero-filled or being filled) as plot_create
// would and pushes it at the front of plotList. False when memory runs out:
// the plot is then neither named nor listed.
[[nodiscard]] bool plot_list(DataPlot* plot, const char* name);

// Gives every plot of the family (head and members) its own copy of name as
// unique name. The caller holds the window's result lock when a run may be
// adding members. False when a copy could not be had (that plot keeps its
// old name).
bool plot_rename_family(DataPlot* head, const char* name);

// Puts the unique-name counter back to 1 (program start; tests).
void plot_reset_unique_counter();

// Frees the plot's vectors (clearing permanence first), texts, name index and
// record; returns its next_member.
DataPlot* plot_free(DataPlot* plot);

// Unlinks the plot from plotList (moving the calling thread's currentPlot to the plot before it,
// or to the new first plot) and frees it and its whole family. Refuses the
// constant plot and plots not in the list with their error lines.
void plot_destroy(DataPlot* plot);

// The plot names are looked up in and new vectors linked to on this thread:
// constantPlot between plot_use_constants and plot_restore_current, else
// currentPlot.
[[nodiscard]] DataPlot* current_plot();

// Makes constantPlot current for the calling thread / puts its current plot
// back. Parameter evaluation on the analysis thread brackets itself with
// these while the GUI thread keeps evaluating graphs on its own plot, so the
// switch does not touch the global currentPlot.
void plot_use_constants();
void plot_restore_current();
// True between plot_use_constants and plot_restore_current on this thread.
[[nodiscard]] bool plot_using_constants();

// Builds the plot's name index: every vector, sorted with
// CompareVectorsByHierName, ended by an empty entry. False when memory runs out.
[[nodiscard]] bool plot_build_name_index(DataPlot* plot);

// Chain of vectors for the name, or null (see the header comment).
[[nodiscard]] DataVector* vec_lookup(const char* name);

// Chain for the name in the family whose head is given, or null.
[[nodiscard]] DataVector* vec_lookup_in_family(const char* name, DataPlot* head);

// Chain of the plot's vectors whose names match the pattern, or null.
// Empty vectors are skipped except in constantPlot, where the first match wins.
[[nodiscard]] DataVector* vec_match_in_plot(const char* pattern, DataPlot* plot);

// Serialises lookups and the copies evaluations make of what they find.
[[nodiscard]] std::recursive_mutex& lookup_lock();

// Sort order of two name-index entries by hierarchical name: segments split
// by SubDelim compared from the last backwards, each in natural order (digit
// runs by value); a name without a delimiter sorts first.
[[nodiscard]] int CompareVectorsByHierName(const VectorNameEntry* a, const VectorNameEntry* b);
