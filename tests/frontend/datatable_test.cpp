// Data-table writer: file and pane forms of a real and a complex plot against
// hand-written text, short vectors, view expressions, large tables written in
// pieces, and a full disk.
#include "frontend/datatable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fe_fixture.h"
#include "kernel/report/status_sink.h"

namespace {

using namespace fe_test;

class DataTable : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    ASSERT_TRUE(set_int_pref("Notation", 0));
  }
};

// The file form into a memory file: (result, bytes of the file).
std::pair<int64_t, std::string> write_file(const DataTableView& view, DataPlot* plot, int digits) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* f = open_memstream(&buffer, &length);
  std::string text;
  int64_t n = WriteDataTable(&view, text, nullptr, f, plot, digits, "\t", true);
  std::fclose(f);
  std::string out(buffer, length);
  std::free(buffer);
  return {n, out};
}

TEST_F(DataTable, RealPlotFileForm) {
  DataPlot* p = make_plot("TRAN", "time", {0.0, 1e-3, 2e-3});
  DataVector* v = add_real(p, "v(out)", {1.5, -0.25});
  v->vector_units = UNITS_VOLT;
  const char* names[] = {"time", "v(out)"};
  DataTableView view{names, 2, nullptr};
  auto [n, out] = write_file(view, p, 7);
  // No units, scientific form with 7 digits, the last separator of a row
  // dropped, CR LF; the shorter vector leaves its cell empty.
  const std::string expected =
      "time\tv(out)\r\n"
      "0.000000\t1.500000\r\n"
      "1.000000E-3\t-2.500000E-1\r\n"
      "2.000000E-3\t\r\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(n, static_cast<int64_t>(expected.size()));
}

TEST_F(DataTable, ComplexPlotFileFormWithFourteenDigits) {
  DataPlot* p = make_plot("AC", "frequency", {1.0, 10.0, 100.0});
  add_complex(p, "v(out)", {{1.0, -2.0}, {0.5, 0.0}});
  const char* names[] = {"frequency", "v(out)"};
  DataTableView view{names, 2, nullptr};
  auto [n, out] = write_file(view, p, 14);
  EXPECT_EQ(out,
            "frequency\tv(out).Real\tv(out).Imag\r\n"
            "1.0000000000000\t1.0000000000000\t-2.0000000000000\r\n"
            "1.0000000000000E1\t5.0000000000000E-1\t0.0000000000000\r\n"
            "1.0000000000000E2\t\t\r\n");
  EXPECT_EQ(n, static_cast<int64_t>(out.size()));
}

TEST_F(DataTable, PaneFormKeepsSeparatorsPadsHeaderAndShowsUnits) {
  DataPlot* p = make_plot("AC", "frequency", {1000.0});
  DataVector* v = add_complex(p, "v(2)", {{1.0, 0.5}});
  v->vector_units = UNITS_VOLT;
  const char* names[] = {"v(2)", "frequency", "nothing"};
  DataTableView view{names, 3, nullptr};
  std::string text, header;
  int64_t n = WriteDataTable(&view, text, &header, nullptr, p, 3, "\t", false);
  // Column width 3 + 9 = 12.
  EXPECT_EQ(header, "v(2).Real   \tv(2).Imag   \tfrequency   \t\n");
  EXPECT_EQ(text, "1.00V\t5.00E-1V\t1.00E3\t\n");
  EXPECT_EQ(n, static_cast<int64_t>(text.size()));
  // Without a header text the names go into the data text, unpadded.
  text.clear();
  (void)WriteDataTable(&view, text, nullptr, nullptr, p, 3, "\t", true);
  EXPECT_EQ(text, "v(2).Real\tv(2).Imag\tfrequency\t\n1.00\t5.00E-1\t1.00E3\t\n");
}

// Many selected names (the sorted lookup): columns follow the selection,
// a name held by two vectors gives both in plot order, absent names and a
// null name give nothing, and a name selected twice gives its column twice.
TEST_F(DataTable, ManySelectedNamesKeepSelectionAndPlotOrder) {
  DataPlot* p = make_plot("OP", "x", {0.0});
  add_real(p, "b", {2.0});
  add_real(p, "a", {1.0});
  add_real(p, "d", {4.0});
  add_real(p, "a", {5.0});  // a second "a": linked at the front, so before the first
  add_real(p, "c", {3.0});
  const char* names[] = {"d", "zz", "a", nullptr, "c", "b", "x", "none", "d", "q"};
  DataTableView view{names, 10, nullptr};
  std::string text;
  (void)WriteDataTable(&view, text, nullptr, nullptr, p, 3, "\t", true);
  EXPECT_EQ(text, "d\ta\ta\tc\tb\tx\td\t\n4.00\t5.00\t1.00\t3.00\t2.00\t0.00\t4.00\t\n");
}

TEST_F(DataTable, NothingSelectedGivesEmptyLines) {
  DataPlot* p = make_plot("TRAN", "time", {0.0, 1.0});
  DataTableView view{};
  auto [n, out] = write_file(view, p, 7);
  EXPECT_EQ(out, "\r\n\r\n\r\n");
  // No view, no plot or no rows: nothing.
  std::string text;
  EXPECT_EQ(WriteDataTable(nullptr, text, nullptr, nullptr, p, 7, "\t", true), 0);
  EXPECT_EQ(WriteDataTable(&view, text, nullptr, nullptr, nullptr, 7, "\t", true), 0);
  DataPlot* empty = make_plot("OP", "x", {});
  EXPECT_EQ(WriteDataTable(&view, text, nullptr, nullptr, empty, 7, "\t", true), 0);
  EXPECT_EQ(text, "");
}

TEST_F(DataTable, ExpressionColumnsInTheOrderTyped) {
  DataPlot* p = make_plot("TRAN", "time", {1.0, 2.0});
  DataPlot* other = make_plot("DC", "x", {5.0});
  currentPlot = other;
  DataTableView view{nullptr, 0, "time*2 time*3 time*4"};
  std::string text, header;
  (void)WriteDataTable(&view, text, &header, nullptr, p, 2, ",", true);
  EXPECT_EQ(text, "2.0,3.0,4.0,\n4.0,6.0,8.0,\n");
  EXPECT_EQ(currentPlot, other);
}

TEST_F(DataTable, LargeTableIsWrittenInPiecesAndTheCursorTurnsPerRow) {
  const int rows = 20000;
  DataPlot* p = make_plot("TRAN", "time", ramp(rows));
  const char* names[] = {"time"};
  DataTableView view{names, 1, nullptr};
  StatusSink().Reset();
  auto [n, out] = write_file(view, p, 7);
  EXPECT_EQ(StatusSink().CursorSpins(), rows + 1);
  EXPECT_EQ(n, static_cast<int64_t>(out.size()));
  EXPECT_EQ(out.substr(0, 26), "time\r\n0.000000\r\n1.000000\r\n");
  EXPECT_EQ(out.substr(out.size() - 12), "1.999900E4\r\n");
}

TEST_F(FrontEnd, ExportIsScientificWithSevenOrFourteenDigits) {
  DataPlot* p = make_plot("TRAN", "time", {2e-3});
  DataVector* v = add_real(p, "v(1)", {1234.5});
  v->vector_units = UNITS_VOLT;
  const char* names[] = {"time", "v(1)"};
  DataTableView view{names, 2, nullptr};
  for (int single : {1, 0}) {
    ASSERT_TRUE(set_int_pref("SinglePrec", single));
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* f = open_memstream(&buffer, &length);
    int64_t n = ExportDataTable(&view, f, p);
    std::fclose(f);
    std::string out(buffer, length);
    std::free(buffer);
    EXPECT_EQ(out, single ? "time\tv(1)\r\n2.000000E-3\t1.234500E3\r\n"
                          : "time\tv(1)\r\n2.0000000000000E-3\t1.2345000000000E3\r\n");
    EXPECT_EQ(n, static_cast<int64_t>(out.size()));
  }
  // The Notation preference (SI letters) is left as it was.
  EXPECT_EQ(gNotation.load(), 2);
  std::string pane;
  // 1234.5 rounds half up at the fourth digit.
  (void)WriteDataTable(&view, pane, nullptr, nullptr, p, 4, "\t", false);
  EXPECT_EQ(pane, "time\tv(1)\t\n2m\t1.235kV\t\n");
}

TEST_F(DataTable, FullDiskIsReported) {
  DataPlot* p = make_plot("TRAN", "time", ramp(20000));
  const char* names[] = {"time"};
  DataTableView view{names, 1, nullptr};
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  std::string text;
  EXPECT_EQ(WriteDataTable(&view, text, nullptr, f, p, 7, "\t", true), -1);
  std::fclose(f);
  // A small table fails at the final flush.
  DataPlot* small = make_plot("OP", "x", {1.0});
  f = std::fopen("/dev/full", "wb");
  const char* xs[] = {"x"};
  DataTableView xview{xs, 1, nullptr};
  text.clear();
  EXPECT_EQ(WriteDataTable(&xview, text, nullptr, f, small, 7, "\t", true), -1);
  std::fclose(f);
}

}  // namespace
