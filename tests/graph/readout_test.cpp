// Status bar read-out texts: pointer and cursor positions, the two cursors'
// differences and slope, digital values, and the polar forms.
#include <cstring>

#include "graph/graph_readout.h"
#include "graph_fixture.h"

using namespace graph_test;

namespace {

// Builds one time plot with two vectors, v in volts and i in amps, that hold the same numbers and
// share one scale, so a switch of trace changes the units and nothing else. Tests place the two
// cursors by hand, call a read-out function and compare the slots it fills in parts.
class Readout : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    plot = make_plot("TRAN", "time", {0, 1e-3, 2e-3, 3e-3});
    plot->plot_scale->vector_units = units("s");
    volts = add_real(plot, "v", {0, 1, 2, 3});
    volts->vector_units = units("V");
    amps = add_real(plot, "i", {0, 1, 2, 3});
    amps->vector_units = units("A");
    tv.vector = volts;
    tv.scale = plot->plot_scale;
    ti.vector = amps;
    ti.scale = plot->plot_scale;
    record->traces = nullptr;  // the read-outs use the traces the cursors name
    record->grid_kind = GRID_LINEAR;
    c[0] = make_graph_cursor(0);
    c[1] = make_graph_cursor(1);
  }
  // The position is stored as given, not looked up on the trace: the first test puts y at 0.5
  // where v itself is 1.
  void Place(int i, graph_trace* t, double x, double y, double third = 0) {
    c[i].trace = t;
    c[i].x = x;
    c[i].y = y;
    c[i].third = third;
    c[i].placed = true;
  }
  DataPlot* plot = nullptr;
  DataVector* volts = nullptr;
  DataVector* amps = nullptr;
  graph_trace tv, ti;
  GraphCursor c[2];
  StatusTexts parts;
};

TEST_F(Readout, CursorsAndTheirDifferences) {
  Place(0, &tv, 1e-3, 0.5);
  Place(1, &tv, 3e-3, 2.5);
  cursor_readout(record.get(), c, 0, false, parts);
  EXPECT_EQ(parts[0], "X1: 1ms");
  EXPECT_EQ(parts[1], "Y1: 500mV");
  EXPECT_EQ(parts[4], "");  // one cursor: no differences
  cursor_readout(record.get(), c, 1, true, parts);
  EXPECT_EQ(parts[2], "X2: 3ms");
  EXPECT_EQ(parts[3], "Y2: 2.5V");
  EXPECT_EQ(parts[4], "dX: 2ms");
  EXPECT_EQ(parts[5], "dY: 2V");
  // (2.5 - 0.5) V over (3 - 1) ms is 2 / 0.002 = 1000, hence 1k. The unit text comes from the same
  // unit functions, so its spelling is not fixed here.
  EXPECT_EQ(parts[6], std::string("dY/dX: 1k") + units_to_text(units_divide(units("V"), units("s"))));

  // Different units on the two traces: dY without units, the slope per dX unit.
  Place(1, &ti, 3e-3, 2.5);
  cursor_readout(record.get(), c, 1, true, parts);
  EXPECT_EQ(parts[5], "dY: 2");
  EXPECT_EQ(parts[6], std::string("dY/dX: 1k") + units_to_text(units_divide(UNITS_NONE, units("s"))));

  // An unplaced cursor shows its labels alone, and the differences no value.
  c[1].placed = false;
  cursor_readout(record.get(), c, 1, true, parts);
  EXPECT_EQ(parts[2], "X2: ");
  EXPECT_EQ(parts[3], "Y2: ");
  EXPECT_EQ(parts[4], "dX: ");
  EXPECT_EQ(parts[6], "dY/dX: ");
}

TEST_F(Readout, DigitalValuesHaveADefinedTextForEveryValue) {
  struct Case {
    double value;
    bool hex;
    const char* text;
  };
  // Fractions are cut toward zero: 10.7 gives 0xA, -10.7 gives -0xA and -3.5 gives -3. The two
  // forms have different limits: 4294967295 still prints as hexadecimal, while 3e9, past the
  // signed 32-bit maximum of 2147483647, already leaves the decimal form.
  for (const Case& k : {Case{10.7, true, "Y1: 0xA"}, Case{255, true, "Y1: 0xFF"}, Case{-10.7, true, "Y1: -0xA"},
                        Case{4294967295.0, true, "Y1: 0xFFFFFFFF"}, Case{std::nan(""), true, "Y1: NaN"},
                        Case{42.9, false, "Y1: 42"}, Case{-3.5, false, "Y1: -3"},
                        Case{-2147483648.0, false, "Y1: -2147483648"}, Case{std::nan(""), false, "Y1: NaN"},
                        // Beyond the integer forms: an ordinary number, never a wrapped integer.
                        Case{1e20, true, "Y1: 100E"}, Case{3e9, false, "Y1: 3G"},
                        Case{INFINITY, true, "Y1: INF"}}) {
    const std::string got = digital_value_text("Y1: ", k.value, k.hex);
    // Only the leading characters are compared, so text after the expected part does not matter.
    EXPECT_EQ(got.substr(0, std::strlen(k.text)), k.text) << k.value;
  }
  // A hexadecimal vector's cursor read-out.
  volts->vector_flags |= VF_HEX;
  Place(0, &tv, 1e-3, 10.7);
  cursor_readout(record.get(), c, 0, false, parts);
  EXPECT_EQ(parts[1], "Y1: 0xA");
}

TEST_F(Readout, PointerAndPolarForms) {
  graph_trace first;
  first.vector = volts;
  first.scale = plot->plot_scale;
  // The pointer belongs to no trace, so the volts in its texts have to come from the record's own
  // list.
  record->traces = &first;
  pointer_readout(record.get(), 2e-3, -0.25, parts);
  EXPECT_EQ(parts[0], "X: 2ms");
  EXPECT_EQ(parts[1], "Y: -250mV");

  record->grid_kind = GRID_POLAR;
  // The polar form must clear the slot it does not use, or the old X text would stay visible.
  parts[0] = "stale";
  pointer_readout(record.get(), 3, 4, parts);
  EXPECT_EQ(parts[0], "");
  EXPECT_EQ(parts[1], "Re: 3V");
  EXPECT_EQ(parts[2], "Im: 4V");
  gPolarCursor = 1;
  gDegrees = 1;
  pointer_readout(record.get(), 0, 2, parts);
  EXPECT_EQ(parts[1], "Mag:2V");
  EXPECT_EQ(parts[2].substr(0, 5), "Ph:90");  // atan2(2, 0) in degrees

  // In polar form the position is a complex value and third supplies the Freq text. Its unit is
  // the scale's, seconds in this fixture, hence 1ks. The point 0 - 1j has magnitude 1 and phase
  // -90 degrees.
  Place(1, &tv, 0, -1, 1e3);
  cursor_readout(record.get(), c, 1, true, parts);
  EXPECT_EQ(parts[3], "Freq2:1ks");
  EXPECT_EQ(parts[4], "Mag2:1V");
  EXPECT_EQ(parts[5].substr(0, 7), "Ph2:-90");
  // The record outlives the local trace, so it must not keep pointing at it.
  record->traces = nullptr;
}

}  // namespace
