// Transients of BSIM3 and BSIM4 inverter rings on a fixed supply, started
// from their operating points, each beside its "uic" twin (the same deck
// started from the initial conditions, which needs no operating point).
// The rings of 31 and 101 stages sit at a DC point that only the operating
// point's further attempts (Newton iteration with strict pivoting, then
// adaptive source stepping) find; the transient that follows orders its
// matrix as its twin does. A current pulse at 0.1 ns kicks the ring off
// its DC point.
//
// Each iteration reads and runs the deck from its operating point, then its
// twin, in turn, so both see the same load on the machine. Counters (the
// twin's with the prefix uic_): run_s, the processor time of the whole run
// (the operating point included); tran_s, that of the time stepping alone
// as the engine's statistics time it; steps (accepted
// points), iterations (of the time stepping), elements (the matrix's
// elements after the run, fill-ins included) and factor_us (the time
// stepping's factorisation time per iteration). run_ratio and tran_ratio:
// the deck's figure over the twin's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "frontend/deckproc.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"
#include "kernel/sparse/spdefs.h"

namespace {

// The 0.18 um-like cards of the rings (level 8: BSIM3 3.2.4).
const char* const kBsim3Models = R"(
.model nch nmos level=8 version=3.2.4 tnom=27 tox=4.1e-9 xj=1e-7 nch=2.3e17
+ vth0=0.37 k1=0.58 k2=0.002 k3=1e-3 k3b=2 w0=2.5e-6 nlx=1.7e-7 dvt0w=0 dvt1w=0 dvt2w=0
+ dvt0=1.5 dvt1=0.45 dvt2=0.03 u0=270 ua=-1.3e-9 ub=2.3e-18 uc=5e-11 vsat=1e5 a0=1.8 ags=0.4
+ b0=0 b1=0 keta=-0.01 a1=0 a2=1 rdsw=105 prwg=0.5 prwb=-0.2 wr=1 wint=8e-9 lint=1.5e-8
+ dwg=0 dwb=0 voff=-0.09 nfactor=2.2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=3e-3 etab=0
+ dsub=0.02 pclm=0.7 pdiblc1=0.2 pdiblc2=2e-3 pdiblcb=-0.1 drout=0.8 pscbe1=6e8 pscbe2=3e-5
+ pvag=0.5 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=7.9e-10 cgdo=7.9e-10 cgbo=1e-12
+ cj=9.6e-4 pb=0.8 mj=0.38 cjsw=2.5e-10 pbsw=0.8 mjsw=0.1 cjswg=3.3e-10 pbswg=0.8 mjswg=0.1
+ js=1e-6 jsw=0 cf=0 rsh=6.8
.model pch pmos level=8 version=3.2.4 tnom=27 tox=4.1e-9 xj=1e-7 nch=4.1e17
+ vth0=-0.39 k1=0.56 k2=0.03 k3=0 k3b=5 w0=1e-6 nlx=1.2e-7 dvt0w=0 dvt1w=0 dvt2w=0
+ dvt0=0.6 dvt1=0.25 dvt2=0.1 u0=100 ua=1.2e-9 ub=1e-21 uc=-1e-10 vsat=1.2e5 a0=1.6 ags=0.35
+ b0=0 b1=0 keta=0.02 a1=0.5 a2=0.5 rdsw=300 prwg=0.3 prwb=0 wr=1 wint=7e-9 lint=2e-8
+ dwg=0 dwb=0 voff=-0.1 nfactor=2 cit=0 cdsc=2.4e-4 cdscd=0 cdscb=0 eta0=0.2 etab=-0.07
+ dsub=0.8 pclm=1.8 pdiblc1=4e-3 pdiblc2=1e-5 pdiblcb=-1e-3 drout=0.1 pscbe1=5e9 pscbe2=5e-10
+ pvag=8 delta=0.01 mobmod=1 capmod=3 xpart=0.5 cgso=6.6e-10 cgdo=6.6e-10 cgbo=1e-12
+ cj=1.15e-3 pb=0.85 mj=0.41 cjsw=2.3e-10 pbsw=0.85 mjsw=0.33 cjswg=4.2e-10 pbswg=0.85 mjswg=0.33
+ js=1e-6 jsw=0 cf=0 rsh=7.5
)";

// The same devices in BSIM4 4.2.1 (level 14).
const char* const kBsim4Models = R"(
.model nch nmos level=14 version=4.2.1 tnom=27 toxe=4.1e-9 toxp=3.4e-9 toxm=4.1e-9
+ epsrox=3.9 xj=1e-7 ndep=2.3e17 ngate=2e20 nsd=1e20 vth0=0.37 k1=0.58 k2=0.002 k3=1e-3 k3b=2
+ w0=2.5e-6 lpe0=1.7e-7 lpeb=0 dvt0w=0 dvt1w=0 dvt2w=0 dvt0=1.5 dvt1=0.45 dvt2=0.03
+ dvtp0=0 dvtp1=0 u0=270 ua=-1.3e-9 ub=2.3e-18 uc=5e-11 eu=1.67 vsat=1e5 a0=1.8 ags=0.4
+ b0=0 b1=0 keta=-0.01 a1=0 a2=1 rdsmod=0 rdsw=105 rdswmin=0 prwg=0.5 prwb=-0.2 wr=1
+ wint=8e-9 lint=1.5e-8 dwg=0 dwb=0 voff=-0.09 voffl=0 minv=0 nfactor=2.2 cit=0 cdsc=2.4e-4
+ cdscd=0 cdscb=0 eta0=3e-3 etab=0 dsub=0.02 pclm=0.7 pdiblc1=0.2 pdiblc2=2e-3 pdiblcb=-0.1
+ drout=0.8 pscbe1=6e8 pscbe2=3e-5 pvag=0.5 delta=0.01 fprout=0 pdits=0 pditsl=0 pditsd=0
+ mobmod=0 capmod=2 xpart=0.5 igcmod=0 igbmod=0 rgatemod=0 rbodymod=0 trnqsmod=0 acnqsmod=0
+ geomod=0 cgso=7.9e-10 cgdo=7.9e-10 cgbo=1e-12 cf=0 cjs=9.6e-4 cjd=9.6e-4 pbs=0.8 pbd=0.8
+ mjs=0.38 mjd=0.38 cjsws=2.5e-10 cjswd=2.5e-10 pbsws=0.8 pbswd=0.8 mjsws=0.1 mjswd=0.1
+ cjswgs=3.3e-10 cjswgd=3.3e-10 pbswgs=0.8 pbswgd=0.8 mjswgs=0.1 mjswgd=0.1 jss=1e-6 jsd=1e-6
+ rsh=6.8
.model pch pmos level=14 version=4.2.1 tnom=27 toxe=4.1e-9 toxp=3.4e-9 toxm=4.1e-9
+ epsrox=3.9 xj=1e-7 ndep=4.1e17 ngate=2e20 nsd=1e20 vth0=-0.39 k1=0.56 k2=0.03 k3=0 k3b=5
+ w0=1e-6 lpe0=1.2e-7 lpeb=0 dvt0w=0 dvt1w=0 dvt2w=0 dvt0=0.6 dvt1=0.25 dvt2=0.1
+ dvtp0=0 dvtp1=0 u0=100 ua=1.2e-9 ub=1e-21 uc=-1e-10 eu=1 vsat=1.2e5 a0=1.6 ags=0.35
+ b0=0 b1=0 keta=0.02 a1=0.5 a2=0.5 rdsmod=0 rdsw=300 rdswmin=0 prwg=0.3 prwb=0 wr=1
+ wint=7e-9 lint=2e-8 dwg=0 dwb=0 voff=-0.1 voffl=0 minv=0 nfactor=2 cit=0 cdsc=2.4e-4
+ cdscd=0 cdscb=0 eta0=0.2 etab=-0.07 dsub=0.8 pclm=1.8 pdiblc1=4e-3 pdiblc2=1e-5 pdiblcb=-1e-3
+ drout=0.1 pscbe1=5e9 pscbe2=5e-10 pvag=8 delta=0.01 fprout=0 pdits=0 pditsl=0 pditsd=0
+ mobmod=0 capmod=2 xpart=0.5 igcmod=0 igbmod=0 rgatemod=0 rbodymod=0 trnqsmod=0 acnqsmod=0
+ geomod=0 cgso=6.6e-10 cgdo=6.6e-10 cgbo=1e-12 cf=0 cjs=1.15e-3 cjd=1.15e-3 pbs=0.85 pbd=0.85
+ mjs=0.41 mjd=0.41 cjsws=2.3e-10 cjswd=2.3e-10 pbsws=0.85 pbswd=0.85 mjsws=0.33 mjswd=0.33
+ cjswgs=4.2e-10 cjswgd=4.2e-10 pbswgs=0.85 pbswgd=0.85 mjswgs=0.33 mjswgd=0.33 jss=1e-6 jsd=1e-6
+ rsh=7.5
)";

std::string ringDeck(int level, int stages, bool uic) {
  std::string deck = "inverter ring\nvdd vdd 0 1.8\nik 0 1 pulse(0 50u 0.1n 10p 10p 50p 1)\n";
  for (int k = 1; k <= stages; ++k) {
    const std::string in = std::to_string(k);
    const std::string out = std::to_string(k % stages + 1);
    deck += "mn" + in + " " + out + " " + in + " 0 0 nch w=1u l=0.18u ad=0.48p as=0.48p pd=2.96u ps=2.96u\n";
    deck += "mp" + in + " " + out + " " + in + " vdd vdd pch w=2u l=0.18u ad=0.96p as=0.96p pd=4.96u ps=4.96u\n";
    deck += "c" + in + " " + out + " 0 2f\n";
  }
  deck += level == 8 ? kBsim3Models : kBsim4Models;
  return deck + (uic ? ".tran 5p 20n 0 5p uic\n.end\n" : ".tran 5p 20n 0 5p\n.end\n");
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Figures {
  double runSeconds = 0.0;
  double tranSeconds = 0.0;
  double steps = 0.0;
  double iterations = 0.0;
  double elements = 0.0;
  double factorSeconds = 0.0;
};

// Reads and runs the deck once as ohmrix-batch does (its listing kept out of
// the report); false when it does not run to its end.
bool readAndRun(const std::string& text, Figures* out) {
  static bool started = false;
  if (!started) {
    prepare_heap_for_large_circuits();
    start_simulator();
    // The engine's statistics time their passes with the front end's clock:
    // the process's processor time here, as for the whole run, since the
    // machines running these are shared.
    static FrontEndInterface table = *gFrontEnd;
    table.elapsed_seconds = cpu_seconds;
    gFrontEnd = &table;
    started = true;
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ohmrix-ring-" + std::to_string(::getpid()) + ".cir")).string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  std::fflush(stdout);
  const int savedOut = ::dup(1);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) ::dup2(devNull, 1);
  bool ok = false;
  f = std::fopen(path.c_str(), "rb");
  LoadedCircuit* c = f ? read_deck_file(f, path.c_str(), nullptr) : nullptr;
  close_all_include_files();
  release_deck_cards(c);
  if (c && c->engine_circuit && c->default_task) {
    c->current_task = c->default_task;
    c->current_options = c->default_options;
    currentCircuit = c;
    const double t0 = cpu_seconds();
    ok = run_circuit(c, 1) == 0;
    out->runSeconds = cpu_seconds() - t0;
    const EngineCircuit* e = c->engine_circuit;
    out->tranSeconds = e->stats->tranTime;
    out->steps = e->stats->acceptedPoints;
    out->iterations = e->stats->tranIterations;
    out->factorSeconds = e->stats->tranFactorTime;
    out->elements = e->matrix ? e->matrix->elementCount : 0;
    (void)destroy_circuit(c);
    forget_circuit(c);
    while (plotList && plotList != constantPlot) plot_destroy(plotList);
  }
  std::fflush(stdout);
  if (savedOut >= 0) ::dup2(savedOut, 1);
  if (devNull >= 0) ::close(devNull);
  if (savedOut >= 0) ::close(savedOut);
  std::filesystem::remove(path);
  return ok;
}

void report(benchmark::State& state, const std::string& prefix, const Figures& total, const Figures& last,
            double n) {
  state.counters[prefix + "run_s"] = total.runSeconds / n;
  state.counters[prefix + "tran_s"] = total.tranSeconds / n;
  state.counters[prefix + "steps"] = last.steps;
  state.counters[prefix + "iterations"] = last.iterations;
  state.counters[prefix + "elements"] = last.elements;
  if (last.iterations > 0) state.counters[prefix + "factor_us"] = 1e6 * last.factorSeconds / last.iterations;
}

void add(Figures* total, const Figures& run) {
  total->runSeconds += run.runSeconds;
  total->tranSeconds += run.tranSeconds;
}

// range(0): the model level (8 BSIM3, 14 BSIM4); range(1): the stages.
void BM_RingTranFromOp(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const int stages = static_cast<int>(state.range(1));
  const std::string fromOp = ringDeck(level, stages, false);
  const std::string twin = ringDeck(level, stages, true);
  Figures op, uic, lastOp, lastUic;
  for (auto _ : state) {
    if (!readAndRun(fromOp, &lastOp)) {
      state.SkipWithError("the transient from the operating point did not complete");
      return;
    }
    if (!readAndRun(twin, &lastUic)) {
      state.SkipWithError("the uic twin did not complete");
      return;
    }
    add(&op, lastOp);
    add(&uic, lastUic);
  }
  const double n = static_cast<double>(state.iterations());
  report(state, "", op, lastOp, n);
  report(state, "uic_", uic, lastUic, n);
  if (uic.runSeconds > 0) state.counters["run_ratio"] = op.runSeconds / uic.runSeconds;
  if (uic.tranSeconds > 0) state.counters["tran_ratio"] = op.tranSeconds / uic.tranSeconds;
}

BENCHMARK(BM_RingTranFromOp)
    ->ArgNames({"level", "stages"})
    ->Args({8, 31})
    ->Args({14, 31})
    ->Args({8, 101})
    ->Args({14, 101})
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
