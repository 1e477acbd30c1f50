// The text tables ohmrix-batch prints on standard output when no output
// folder is given: every result plot of the run, read from its stored
// vectors once the run has ended, as the deck's .print and .plot cards ask
// for it. Also the warnings for output cards the runner does not show.
#pragma once

#include <cstdio>

struct DataPlot;
struct LoadedCircuit;

// While held, a member of a sweep family stands alone: a name looked up on
// it finds its own vector, not one per member from it to the family's end
// (which is what a lookup on a family member gives). For the stored plots
// of a run that has ended.
class PlotAlone {
 public:
  explicit PlotAlone(DataPlot* plot);
  ~PlotAlone();
  PlotAlone(const PlotAlone&) = delete;
  PlotAlone& operator=(const PlotAlone&) = delete;

 private:
  DataPlot* plot_;
  DataPlot* rest_;
};

// Prints each result plot of the run to `out`, in the order the analyses
// made them, with `digits` significant digits in scientific notation:
//   - a plot without a scale (the operating point, a transfer function's
//     results) as "name = value" lines, the names padded to one width;
//   - any other plot as a table per .print or .plot card of its analysis
//     (the card's output names, in its order, the scale first; the rows
//     within a .plot card's "(lo,hi)" limits of the scale only), or one
//     table of every node voltage where the deck has no such card.
// Each begins, after a blank line, with a header line naming the table as -o names its file
// ("TRAN", "DC@1" for a sweep family's second member), the analysis, the
// swept value of a member and the card, then a line of column names; the
// columns are right-aligned, complex values as two columns (".Real",
// ".Imag"). Pole-zero plots are left to their listing. A card naming
// nothing the plot can evaluate, a card of an analysis that made no plot,
// and a result of another length than the table are named in a warning on
// standard error.
void print_result_tables(const LoadedCircuit* circuit, std::FILE* out, int digits);

// Warns on standard error of each output card that nothing shows: ".width"
// and ".four" always, ".print" and ".plot" when the tables go to an output
// folder (`tables_on_stdout` false: the folder's tables hold every vector).
void warn_unshown_output_cards(const LoadedCircuit* circuit, bool tables_on_stdout);
