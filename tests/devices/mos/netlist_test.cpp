// MOSFET cards read from a netlist: ".model" cards of type nmos and pmos
// without a level make level 1 models, and the circuit runs its operating
// point through its own task.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/deckproc.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "tests/devices/general/junction_bench_test.h"
#include "tests/devices/general/linear_bench_test.h"
#include "tests/devices/mos/mos_bench_test.h"

namespace {

TEST(MosNetlist, BareModelCardsRunAnInverter) {
  mos_test::Deck deck(mos_test::inverterDeck("cmos inverter", "1",
                                             ".model nch nmos kp=60u vto=0.8\n"
                                             ".model pch pmos kp=20u vto=-0.8\n"
                                             ".op\n"));
  lin::Bench& b = deck.b;
  LoadedCircuit* c = deck.circuit;
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->engine_circuit, nullptr);
  EngineCircuit* e = c->engine_circuit;
  ASSERT_NE(e->models[CKTdeviceIndex("Mos1")], nullptr);
  EXPECT_NE(e->models[CKTdeviceIndex("Mos1")]->nextModel, nullptr);  // both cards are level 1
  ASSERT_EQ(CKTrunTask(e, 1, c->default_task), OK);
  ASSERT_FALSE(b.plots.empty());
  const lin::Plot& p = b.plots.back();
  const int col = p.column("out");
  ASSERT_GE(col, 0);
  // The n-channel device saturated at vgs - vto = 0.2 V carries what the
  // p-channel one passes in its linear region at vsg - |vto| = 3.2 V:
  // 120u/2 x 4 x 0.04 = 240u (3.2 x - x^2/2), x = vdd - vout.
  const double x = junction_test::bisect([](double v) { return 240e-6 * (3.2 * v - v * v / 2) - 4.8e-6; }, 0.0, 1.0);
  EXPECT_NEAR(p.real.back()[col], 5.0 - x, 1e-4);
}

}  // namespace
