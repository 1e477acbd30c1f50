// Export of a large result table: a million points of a real scale, a real
// and a complex vector written as the exported text file. The table text is
// flushed in pieces of a little over 60 KB, so the export's memory does not
// grow with the table.
//
// Counters: rows, table_MB (bytes written), rss_growth_MB (growth of the
// process's peak resident size over the export; the plot itself is made
// before it is measured, so a table held whole in memory would show here
// as about table_MB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include "frontend/datatable.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"

namespace {

DataVector* add_vector(DataPlot* plot, const char* name, bool complex, int32_t rows) {
  DataVector* v = vec_make(nullptr, complex ? VF_COMPLEX : VF_REAL, rows);
  v->sample_count = rows;
  for (int32_t i = 0; i < rows; ++i) {
    if (complex) v->complex_data[i] = {0.5 * i, -0.25 * i};
    else v->real_data[i] = 1e-9 * i;
  }
  v->vector_name = copy_string(name);
  v->owner_plot = plot;
  vec_new(v);
  return v;
}

double PeakMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_ExportMillionPoints(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  DataPlot* plot = plot_create("TRAN");
  plot->plot_scale = add_vector(plot, "time", false, rows);
  add_vector(plot, "v(out)", false, rows);
  add_vector(plot, "v(ac)", true, rows);
  const char* names[] = {"time", "v(out)", "v(ac)"};
  const DataTableView view{names, 3, nullptr};
  double growth = 0, bytes = 0;
  for (auto _ : state) {
    std::FILE* f = std::tmpfile();
    const double before = PeakMB();
    const int64_t written = ExportDataTable(&view, f, plot);
    growth = PeakMB() - before;
    bytes = static_cast<double>(written);
    std::fclose(f);
  }
  state.counters["rows"] = rows;
  state.counters["table_MB"] = bytes / (1024.0 * 1024.0);
  state.counters["rss_growth_MB"] = growth;
  plot_destroy(plot);
}
BENCHMARK(BM_ExportMillionPoints)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
