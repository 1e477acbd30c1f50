// Pole-zero runs of the circuits the roots test checks against LAPACK:
// RC and RLC ladders of 1 to 6 sections, a common-emitter, a common-source
// and a bipolar stage with junction capacitances, an LC tank (voltage and
// current input), and the circuits whose roots the search once left out
// (identical buffered sections, close time constants, a right-half-plane
// pole beside a left-half-plane one, a lossless trap, coupled inductors
// with a controlled source, a MOS stage with current input). Each
// iteration reads the deck from memory, runs it and frees it: the time
// per run is the time of one `.pz` card as ohmrix-batch runs it. The
// median over the table is the figure to compare between builds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/deckproc.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/simulator.h"

namespace {

struct Case {
  std::string name;
  std::string deck;
};

std::string rcLadder(int sections) {
  std::string s;
  std::string prev = "in";
  for (int k = 1; k <= sections; ++k) {
    const std::string node = k == sections ? "out" : "n" + std::to_string(k);
    s += "r" + std::to_string(k) + " " + prev + " " + node + " " + std::to_string(k) + "k\n";
    s += "c" + std::to_string(k) + " " + node + " 0 " + std::to_string(2 * sections - k + 1) + "n\n";
    prev = node;
  }
  return s;
}

std::string rlcLadder(int sections) {
  std::string s;
  std::string prev = "in";
  for (int k = 1; k <= sections; ++k) {
    const std::string a = "a" + std::to_string(k);
    const std::string node = k == sections ? "out" : "n" + std::to_string(k);
    s += "r" + std::to_string(k) + " " + prev + " " + a + " " + std::to_string(10 * k) + "\n";
    s += "l" + std::to_string(k) + " " + a + " " + node + " " + std::to_string(k) + "m\n";
    s += "c" + std::to_string(k) + " " + node + " 0 " + std::to_string(sections + k) + "00n\n";
    prev = node;
  }
  return s + "rl out 0 1k\n";
}

std::string bufferedSections(int m) {
  std::string s = "vin in 0 dc 0 ac 1\n";
  std::string prev = "in";
  auto section = [&](int k, const char* c) {
    const std::string n = std::to_string(k), a = "a" + n, b = "b" + n;
    s += "r" + n + " " + prev + " " + a + " 1k\nc" + n + " " + a + " 0 " + c + "\ne" + n + " " + b + " 0 " + a +
         " 0 1\n";
    prev = b;
  };
  section(1, "100u");
  for (int k = 2; k < m + 2; ++k) section(k, "1u");
  section(m + 2, "10n");
  return s + ".pz in 0 " + prev + " 0 vol pz\n";
}

std::vector<Case> cases() {
  std::vector<Case> out;
  struct Body {
    std::string name, body, dc;
  };
  std::vector<Body> bodies;
  for (int k = 1; k <= 6; ++k) bodies.push_back({"rc" + std::to_string(k), rcLadder(k), "0"});
  for (int k = 1; k <= 6; ++k) bodies.push_back({"rlc" + std::to_string(k), rlcLadder(k), "0"});
  bodies.push_back({"ce",
                    "vcc vcc 0 dc 12\nrs in b1 50\nc1 b1 base 10u\nr1 vcc base 47k\nr2 base 0 10k\nrc vcc out 4.7k\n"
                    "re emit 0 1k\nce emit 0 100u\nq1 out base emit qn\n.model qn npn(is=1e-14 bf=100 vaf=100)\n",
                    "0"});
  bodies.push_back({"cs",
                    "vdd vdd 0 dc 5\nrg in g 10k\nrd vdd out 5k\ncl out 0 2p\nm1 out g 0 0 mn w=20u l=2u\n"
                    ".model mn nmos level=1 vto=0.8 kp=50u lambda=0.02 cgso=3e-10 cgdo=3e-10 cgbo=1e-10 cbd=20f "
                    "cbs=20f tox=20n\n",
                    "1.5"});
  bodies.push_back({"bjt",
                    "vcc vcc 0 dc 5\nrs in b 1k\nrc vcc out 2k\nq1 out b 0 qn\n"
                    ".model qn npn is=1e-16 bf=100 vaf=50 rb=100 rc=10 re=2 cje=1p cjc=0.5p tf=100p ccs=0.3p\n",
                    "0.75"});
  bodies.push_back({"tank", "rs in out 100\nl1 out 0 1m\nc1 out 0 1u\nrp out 0 10k\n", "0"});
  for (const Body& b : bodies)
    for (const bool voltage : {true, false}) {
      const std::string input = voltage ? "vin in 0 dc " + b.dc + " ac 1\n" : "iin 0 in dc 0 ac 1\nrin in 0 1k\n";
      out.push_back({b.name + (voltage ? "_v" : "_i"),
                     input + b.body + ".pz in 0 out 0 " + (voltage ? "vol" : "cur") + " pz\n"});
    }
  for (int m : {4, 5, 6}) out.push_back({"fold" + std::to_string(m), bufferedSections(m)});
  out.push_back({"close_pair",
                 "vin in 0 dc 0 ac 1\nr1 in a1 1k\nc1 a1 0 1u\ne1 b1 0 a1 0 1\nr2 b1 a2 1.00001k\nc2 a2 0 1u\n"
                 "e2 b2 0 a2 0 1\n.pz in 0 b2 0 vol pz\n"});
  out.push_back({"rhp_lhp",
                 "vin in 0 dc 0 ac 1\nrin in a 1meg\nca a 0 1u\nga a 0 a 0 -2u\nrpar a 0 1g\ne1 b 0 a 0 1\n"
                 "rb b c 1k\ncb c 0 1u\n.pz in 0 c 0 vol pz\n"});
  out.push_back({"lc_trap",
                 "vin in 0 dc 0 ac 1\nr1 in a 10\nl1 a out 10u\nc1 a out 1n\nr2 out 0 100\n.pz in 0 out 0 vol pz\n"});
  out.push_back({"coupled",
                 "iin 0 in dc 0 ac 1\nl1 in n2 7.2171e-05\nr1 n2 n3 10.5965\nl2 in n4 1.23188e-07\n"
                 "l3 n2 n5 3.49905e-07\nl4 in n6 6.09274e-06\ne1 n3 n5 in n3 -2.26401\nc1 0 n5 2.69426e-07\n"
                 "r2 n4 n5 6656.48\nc2 0 n3 2.42433e-11\nc3 0 in 9.83549e-12\nc4 n2 0 1.4409e-07\n"
                 "k1 l1 l4 -0.41088\nrg1 in 0 1meg\nrg2 n2 0 1meg\nrg3 n3 0 1meg\nrg4 n4 0 1meg\n"
                 "rg5 n5 0 1meg\nrg6 n6 0 1meg\n.pz in 0 n3 0 cur pz\n"});
  out.push_back({"mos_current",
                 "vdd vdd 0 dc 5\nvin in 0 dc 0 ac 1\nrs in g1 1k\ncin g1 g 1u\nvb gb 0 dc 1.6\n"
                 "rbias gb g 1meg\nrd vdd d 20k\ncl d 0 0.5p\nm1 d g 0 0 nm0 w=20u l=2u\n"
                 ".model nm0 nmos level=1 vto=0.8 kp=50u lambda=0.02 cgso=0.3n cgdo=0.3n\n.pz g 0 d 0 cur pz\n"});
  return out;
}

// One read, run and free of the deck, its printed text sent to /dev/null.
bool runDeck(const std::string& text) {
  std::string deck = "pz\n" + text + ".end\n";
  std::fflush(stdout);
  const int savedOut = ::dup(1), savedErr = ::dup(2);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
  }
  std::FILE* f = fmemopen(deck.data(), deck.size(), "rb");
  LoadedCircuit* c = f ? read_deck_file(f, "pz.cir", nullptr) : nullptr;
  close_all_include_files();
  bool ok = c && c->engine_circuit && c->default_task;
  if (ok) {
    c->current_task = c->default_task;
    c->current_options = c->default_options;
    currentCircuit = c;
    ok = run_circuit(c, 1) == 0;
  }
  if (c) {
    (void)destroy_circuit(c);
    forget_circuit(c);
  }
  while (plotList && plotList != constantPlot) plot_destroy(plotList);
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOut >= 0) ::dup2(savedOut, 1);
  if (savedErr >= 0) ::dup2(savedErr, 2);
  for (int fd : {devNull, savedOut, savedErr})
    if (fd >= 0) ::close(fd);
  return ok;
}

void BM_PoleZero(benchmark::State& state, const std::string& deck) {
  for (auto _ : state)
    if (!runDeck(deck)) {
      state.SkipWithError("the run failed");
      break;
    }
}

}  // namespace

int main(int argc, char** argv) {
  start_simulator();
  for (const Case& c : cases())
    benchmark::RegisterBenchmark(("BM_PoleZero/" + c.name).c_str(), BM_PoleZero, c.deck)
        ->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
