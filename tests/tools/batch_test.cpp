// End-to-end runs of small netlists, through the ohmrix-batch runner (exit
// status, message text, data tables) and through the run loop API, checked
// against closed-form results of the circuits.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/deckproc.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "frontend/vectors.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/frontend_iface.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/messages.h"
#include "kernel/report/window_link.h"
#include "kernel/simulator.h"

namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(OHMRIX_TEST_DATA) + "/batch/";

struct RunResult {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh output folder per test.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ohmrix-batch-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  RunResult run(const std::string& arguments) {
    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    const std::string command =
        std::string("'") + OHMRIX_BATCH + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    RunResult r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
  fs::path dir;
};

// A data table: column names and rows of numbers. Every line must end with
// CR LF and hold as many fields as the header.
struct Table {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;
  int column(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(sep, start)) != std::string::npos; start = at + 1)
    out.push_back(line.substr(start, at - start));
  out.push_back(line.substr(start));
  return out;
}

Table read_table(const fs::path& path) {
  Table t;
  const std::string text = slurp(path);
  EXPECT_FALSE(text.empty()) << path;
  EXPECT_EQ(text.substr(text.size() >= 2 ? text.size() - 2 : 0), "\r\n") << path;
  std::size_t start = 0;
  bool header = true;
  for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
    const std::vector<std::string> fields = split(text.substr(start, at - start), '\t');
    if (header) {
      t.names = fields;
      header = false;
      continue;
    }
    EXPECT_EQ(fields.size(), t.names.size()) << path;
    std::vector<double> row;
    for (const std::string& f : fields) row.push_back(std::strtod(f.c_str(), nullptr));
    t.rows.push_back(row);
  }
  return t;
}

TEST_F(Batch, RcTransientFollowsTheExponentialCharge) {
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' '" + kData + "rc_transient.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\ndoing TRAN analysis. Final time = 0.005\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Simulation Completed\n"), std::string::npos);
  const Table t = read_table(dir / "TRAN.dat");
  ASSERT_EQ(t.names.front(), "time");
  const int out = t.column("out");
  ASSERT_GT(t.rows.size(), 100u);
  EXPECT_NEAR(t.rows.back()[0], 5e-3, 1e-12);
  double worst = 0;
  for (const auto& row : t.rows) worst = std::max(worst, std::fabs(row[out] - (1 - std::exp(-row[0] / 1e-3))));
  EXPECT_LT(worst, 1e-3);
  // 14 significant digits without SinglePrec.
  EXPECT_NE(slurp(dir / "TRAN.dat").find("0.0000000000000\t"), std::string::npos);
}

// The runner with its standard output and error on a pseudo-terminal; what
// the terminal received, and the exit status.
RunResult runOnTerminal(const std::vector<std::string>& arguments) {
  RunResult r;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty";
    return r;
  }
  std::vector<char*> argv;
  std::string program = OHMRIX_BATCH;
  argv.push_back(program.data());
  std::vector<std::string> args = arguments;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int raw = 0;
  ::waitpid(child, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

TEST_F(Batch, ProgressShowsOnATerminalAndNowhereElse) {
  const std::string netlist = kData + "rc_transient.cir";
  const RunResult terminal = runOnTerminal({netlist});
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  // One line rewritten in place: the analysis, the percent done and the
  // last time point.
  const std::size_t first = terminal.out.find("\r\033[KTransient: ");
  ASSERT_NE(first, std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("%  time = ", first), std::string::npos) << terminal.out;
  // Erased before the run's last line, which then starts on a clean line.
  const std::size_t done = terminal.out.find("Simulation Completed");
  ASSERT_NE(done, std::string::npos);
  EXPECT_GT(done, first);
  EXPECT_EQ(terminal.out.substr(done - 4, 4), "\r\033[K") << terminal.out.substr(done - 40, 40);
  // Nothing of it when the streams are files or a pipe.
  const RunResult files = run("'" + netlist + "'");
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.err.find('\r'), std::string::npos);
  EXPECT_EQ(files.out.find('\r'), std::string::npos);
  EXPECT_EQ((files.out + files.err).find("Transient:"), std::string::npos);
  std::FILE* pipe = ::popen(("'" + std::string(OHMRIX_BATCH) + "' '" + netlist + "' 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string piped;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) piped.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(piped, files.out + files.err);
}

TEST_F(Batch, DcSweepOverAStepFamily) {
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' -e 'in-out' -e '2*out' '" + kData +
                    "dc_step_family.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const double rb[] = {1e3, 2e3, 3e3};
  const char* files[] = {"DC.dat", "DC@1.dat", "DC@2.dat"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(files[k]);
    const Table t = read_table(dir / files[k]);
    ASSERT_EQ(t.rows.size(), 6u);
    const int out = t.column("out");
    const int current = t.column("v1#branch");
    for (int i = 0; i < 6; ++i) {
      const double v = t.rows[i][0];
      EXPECT_NEAR(v, i, 1e-12);
      EXPECT_NEAR(t.rows[i][out], v * rb[k] / (1e3 + rb[k]), 1e-9);
      EXPECT_NEAR(t.rows[i][current], -v / (1e3 + rb[k]), 1e-12);
    }
  }
  // Each expression is evaluated on every member, its table named like the
  // member's (eval-N.dat, eval-N@1.dat, ...), the scale first.
  const char* evals[] = {"", "@1", "@2"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const Table e1 = read_table(dir / ("eval-1" + std::string(evals[k]) + ".dat"));
    const Table e2 = read_table(dir / ("eval-2" + std::string(evals[k]) + ".dat"));
    ASSERT_EQ(e1.names, (std::vector<std::string>{"v1", "in-out"}));
    ASSERT_EQ(e2.names, (std::vector<std::string>{"v1", "2*out"}));
    ASSERT_EQ(e1.rows.size(), 6u);
    ASSERT_EQ(e2.rows.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(e1.rows[i][1], i * 1e3 / (1e3 + rb[k]), 1e-9);
      EXPECT_NEAR(e2.rows[i][1], 2 * i * rb[k] / (1e3 + rb[k]), 1e-9);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "eval-1@3.dat"));
}

// A result shorter than the scale is written as its own samples, without
// the time column or empty cells; a full-length one keeps the scale.
TEST_F(Batch, ShortResultsAreWrittenAsTheirOwnSamples) {
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' -e 'max(out)' -e '2*out' '" + kData +
                          "rc_transient.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Table m = read_table(dir / "eval-1.dat");
  ASSERT_EQ(m.names, std::vector<std::string>{"max(out)"});
  ASSERT_EQ(m.rows.size(), 1u);
  EXPECT_NEAR(m.rows[0][0], 1 - std::exp(-5.0), 1e-4);  // the charge at 5 ms
  const Table full = read_table(dir / "eval-2.dat");
  EXPECT_EQ(full.names, (std::vector<std::string>{"time", "2*out"}));
  EXPECT_GT(full.rows.size(), 100u);
}

TEST_F(Batch, AcSweepWritesComplexColumns) {
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' '" + kData + "ac_lowpass.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Table t = read_table(dir / "AC.dat");
  ASSERT_EQ(t.names.front(), "frequency");
  const int re = t.column("out.Real");
  const int im = t.column("out.Imag");
  ASSERT_EQ(t.rows.size(), 16u);  // 5 per decade over 3 decades
  for (const auto& row : t.rows) {
    const std::complex<double> h = 1.0 / std::complex<double>(1.0, 2 * M_PI * row[0] * 1e-3);
    EXPECT_NEAR(row[re], h.real(), 1e-9) << row[0];
    EXPECT_NEAR(row[im], h.imag(), 1e-9) << row[0];
  }
  EXPECT_NEAR(t.rows.back()[0], 1e4, 1e-6);
}

// Transfer function, noise, pole-zero and sensitivity beside an operating
// point in one netlist, each plot written by -o. Closed forms of the network
// (R1 = 1k, R2 = 3k, C = 1u): gain 3/4 and 750 Ohm at DC; one pole at
// -(R1 + R2) / (R1 R2 C); thermal noise 4kT (R1 || R2) at low frequency;
// normalised sensitivity of V(out) to R1 of -R1 / (R1 + R2) x 100.
TEST_F(Batch, SmallSignalAnalysesWriteTheirPlots) {
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' '" + kData + "smallsig_all.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Table tf = read_table(dir / "TF.dat");
  ASSERT_EQ(tf.rows.size(), 1u);
  EXPECT_NEAR(tf.rows[0][tf.column("Transfer_function")], 0.75, 1e-9);
  EXPECT_NEAR(tf.rows[0][tf.column("output_impedance_at_V(out)")], 750.0, 1e-6);
  EXPECT_NEAR(tf.rows[0][tf.column("v1#Input_impedance")], 4e3, 1e-6);

  const Table sens = read_table(dir / "SENS.dat");
  ASSERT_EQ(sens.rows.size(), 1u);
  EXPECT_NEAR(sens.rows[0][sens.column("r1")], -25.0, 1e-3);
  EXPECT_NEAR(sens.rows[0][sens.column("r2")], 25.0, 1e-3);

  const Table noise = read_table(dir / "NOISE.dat");
  ASSERT_EQ(noise.names.front(), "frequency");
  ASSERT_EQ(noise.rows.size(), 16u);
  const double white = 4 * 1.3806226e-23 * 300.15 * 750.0;
  const double x = 2 * M_PI * 10.0 * 750.0 * 1e-6;
  EXPECT_NEAR(noise.rows[0][noise.column("onoise_spectrum")], white / (1 + x * x), 1e-6 * white);
  const Table totals = read_table(dir / "NOISE@1.dat");
  ASSERT_EQ(totals.rows.size(), 1u);
  EXPECT_GT(totals.rows[0][totals.column("onoise_total")], 0.0);

  // The pole-zero job keeps its operating point first, then the roots.
  const Table pz = read_table(dir / "PZ@1.dat");
  ASSERT_EQ(pz.rows.size(), 1u);
  EXPECT_NEAR(pz.rows[0][pz.column("pole(1).Real")], -4e3 / (3e6 * 1e-6), 1e-6);
  EXPECT_EQ(pz.rows[0][pz.column("pole(1).Imag")], 0.0);
  // Its listing names the ports and the unit; no zero is finite.
  EXPECT_NE(r.out.find("Poles and zeros of V(out,0)/V(in,0), in rad/s (real, imaginary):\n"
                       "pole(1) = -1333,    0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("zero(1)"), std::string::npos) << r.out;
}

TEST_F(Batch, DeviceCurrentsAndParametersBesideTheNodes) {
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' '" + kData + "device_outputs.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Warning: Can't save device parameter: '@r2[bogus]' because: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Warning: Can't save device parameter: '@nosuch[i]' because: "), std::string::npos);
  const Table t = read_table(dir / "OP.dat");
  ASSERT_EQ(t.rows.size(), 1u);
  const auto& row = t.rows[0];
  const double va = row[t.column("a")];
  EXPECT_NEAR(row[t.column("@r2[p]")], 1e-3, 1e-12);
  EXPECT_NEAR(row[t.column("@d1[id]")], (2 - va) / 1e3, 1e-5 * (2 - va) / 1e3);
  EXPECT_NEAR(row[t.column("v1#branch")], -((2 - va) / 1e3 + 1e-3), 1e-8);
}

TEST_F(Batch, SinglePrecisionTablesHoldSevenDigits) {
  const RunResult r = run("-o '" + dir.string() + "' '" + kData + "ac_lowpass.cir'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(dir / "AC.dat");
  EXPECT_NE(text.find("1.000000E1\t"), std::string::npos) << text.substr(0, 200);
}

// The text tables of standard output (no -o): a header line, then either
// "name = value" lines or a line of column names over right-aligned columns,
// up to a blank line.
struct TextTable {
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;
  std::map<std::string, double> values;  // the "name = value" form
  int column(const std::string& name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

// Where each blank-separated word of the line ends.
std::vector<std::size_t> word_ends(const std::string& line) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) ends.push_back(i + 1);
  return ends;
}

// The table whose header line is `header` exactly, checked for alignment:
// every row's numbers end where their column's name ends, and every "="
// of the other form stands in one column.
TextTable text_table(const std::string& out, const std::string& header) {
  TextTable t;
  const std::size_t at = out.find("\n" + header + "\n");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no table \"" << header << "\" in\n" << out.substr(0, 4000);
    return t;
  }
  std::vector<std::string> lines;
  std::size_t start = at + header.size() + 2;
  for (std::size_t end; start < out.size(); start = end + 1) {
    end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end == start) break;
    lines.push_back(out.substr(start, end - start));
  }
  if (lines.empty()) {
    ADD_FAILURE() << header << ": empty";
    return t;
  }
  if (lines[0].find(" = ") != std::string::npos) {
    const std::size_t equals = lines[0].find(" = ");
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find(" = "), equals) << header << ": " << line;
      std::string name = line.substr(0, line.find(" = "));
      name.erase(name.find_last_not_of(' ') + 1);
      t.values[name] = std::strtod(line.c_str() + line.find(" = ") + 3, nullptr);
    }
    return t;
  }
  std::istringstream names(lines[0]);
  for (std::string n; names >> n;) t.names.push_back(n);
  const std::vector<std::size_t> ends = word_ends(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(word_ends(lines[i]), ends) << header << ": not aligned:\n" << lines[0] << "\n" << lines[i];
    std::istringstream cells(lines[i]);
    std::vector<double> row;
    for (std::string c; cells >> c;) row.push_back(std::strtod(c.c_str(), nullptr));
    t.rows.push_back(row);
  }
  return t;
}

// Each analysis's results on standard output, against the circuits' closed
// forms: one case per table (the decks' comments derive them).
TEST_F(Batch, ResultsOnStandardOutputAsAlignedTables) {
  using Row = std::vector<double>;
  struct Expected {
    std::string column;
    std::function<double(const TextTable&, const Row&)> value;
    double tolerance;
  };
  auto col = [](const TextTable& t, const Row& r, const char* name) { return r[t.column(name)]; };
  auto lowpass = [](double f) { return 1.0 / std::complex<double>(1.0, 2 * M_PI * f * 1e-3); };
  auto step = [](double t) { return std::min(t / 1e-9, 1.0); };  // the 1 ns rise
  auto divider = [](double rb) {
    return std::vector<Expected>{
        {"in", [](const TextTable&, const Row& r) { return r[0]; }, 1e-12},
        {"out", [rb](const TextTable&, const Row& r) { return r[0] * rb / (1e3 + rb); }, 1e-9}};
  };
  struct Case {
    const char* deck;
    std::string header;
    std::vector<std::string> columns;  // empty: the "name = value" form
    int rows;                          // -1: any number
    std::vector<Expected> expected;
    std::map<std::string, double> values = {};
  };
  const Case cases[] = {
      {"print_cards.cir", "OP: D.C. Operating point analysis", {}, 0, {},
       {{"in", 2.0}, {"mid", 1.0}, {"out", 1.0}, {"v1#branch", -1e-3}}},
      {"smallsig_all.cir", "TF: transfer function analysis", {}, 0, {},
       {{"Transfer_function", 0.75}, {"output_impedance_at_V(out)", 750.0}, {"v1#Input_impedance", 4e3}}},
      {"dc_step_family.cir", "DC: D.C. Transfer curve analysis, rb = 1.0000000000000E3", {"v1", "in", "out"}, 6,
       divider(1e3)},
      {"dc_step_family.cir", "DC@1: D.C. Transfer curve analysis, rb = 2.0000000000000E3", {"v1", "in", "out"}, 6,
       divider(2e3)},
      {"dc_step_family.cir", "DC@2: D.C. Transfer curve analysis, rb = 3.0000000000000E3", {"v1", "in", "out"}, 6,
       divider(3e3)},
      {"ac_lowpass.cir", "AC: A.C. Small signal analysis", {"frequency", "in.Real", "in.Imag", "out.Real", "out.Imag"},
       16,
       {{"in.Real", [](const TextTable&, const Row&) { return 1.0; }, 0},
        {"out.Real", [&](const TextTable&, const Row& r) { return lowpass(r[0]).real(); }, 1e-9},
        {"out.Imag", [&](const TextTable&, const Row& r) { return lowpass(r[0]).imag(); }, 1e-9}}},
      {"rc_transient.cir", "TRAN: Transient analysis", {"time", "in", "out"}, -1,
       {{"in", [&](const TextTable&, const Row& r) { return step(r[0]); }, 1e-9},
        {"out", [](const TextTable&, const Row& r) { return 1 - std::exp(-r[0] / 1e-3); }, 1e-3}}},
      // .print cards: their names as written, in their order, the scale first.
      {"print_cards.cir", "DC: D.C. Transfer curve analysis (.print dc v(mid) i(v1))", {"v1", "v(mid)", "i(v1)"},
       5,
       {{"v(mid)", [](const TextTable&, const Row& r) { return r[0] / 2; }, 1e-12},
        {"i(v1)", [](const TextTable&, const Row& r) { return -r[0] / 2e3; }, 1e-15}}},
      {"print_cards.cir", "TRAN: Transient analysis (.print tran v(out) v(in,out))", {"time", "v(out)", "v(in,out)"},
       -1,
       {{"v(out)", [](const TextTable&, const Row& r) { return 0.5 * (1 - std::exp(-r[0] / 1.5e-3)); }, 1e-4},
        {"v(in,out)", [&](const TextTable& t, const Row& r) { return step(r[0]) - col(t, r, "v(out)"); }, 1e-12}}},
      {"print_cards.cir", "TRAN: Transient analysis (.plot tran v(out) (0.5m,1m))", {"time", "v(out)"}, -1,
       {{"time", [](const TextTable&, const Row& r) { return std::clamp(r[0], 0.5e-3, 1e-3); }, 0},
        {"v(out)", [](const TextTable&, const Row& r) { return 0.5 * (1 - std::exp(-r[0] / 1.5e-3)); }, 1e-4}}},
      // A .print card under .step: a table per member, of that member's values alone.
      {"print_step.cir", "DC: D.C. Transfer curve analysis, rb = 1.0000000000000E3 (.print dc v(out) i(v1))",
       {"v1", "v(out)", "i(v1)"}, 3,
       {{"v(out)", [](const TextTable&, const Row& r) { return r[0] / 2; }, 1e-12},
        {"i(v1)", [](const TextTable&, const Row& r) { return -r[0] / 2e3; }, 1e-15}}},
      {"print_step.cir", "DC@1: D.C. Transfer curve analysis, rb = 3.0000000000000E3 (.print dc v(out) i(v1))",
       {"v1", "v(out)", "i(v1)"}, 3,
       {{"v(out)", [](const TextTable&, const Row& r) { return r[0] * 0.75; }, 1e-12},
        {"i(v1)", [](const TextTable&, const Row& r) { return -r[0] / 4e3; }, 1e-15}}},
  };
  std::map<std::string, RunResult> runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    if (!runs.count(c.deck)) runs[c.deck] = run("--pref SinglePrec=0 '" + kData + c.deck + "'");
    const RunResult& r = runs[c.deck];
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const TextTable t = text_table(r.out, c.header);
    if (c.columns.empty()) {
      EXPECT_EQ(t.values.size(), c.values.size());
      for (const auto& [name, value] : c.values) {
        ASSERT_TRUE(t.values.count(name)) << name;
        EXPECT_NEAR(t.values.at(name), value, 1e-12 * std::fabs(value)) << name;
      }
      continue;
    }
    ASSERT_EQ(t.names, c.columns);
    if (c.rows >= 0) {
      EXPECT_EQ(static_cast<int>(t.rows.size()), c.rows);
    }
    ASSERT_GT(t.rows.size(), 0u);
    for (const Row& row : t.rows) {
      ASSERT_EQ(row.size(), c.columns.size());
      for (const Expected& e : c.expected)
        EXPECT_NEAR(row[t.column(e.column)], e.value(t, row), e.tolerance) << e.column << " at " << row[0];
    }
  }
  // Full precision: 14 significant digits with SinglePrec=0, 7 without.
  EXPECT_NE(runs["dc_step_family.cir"].out.find(" 6.6666666666667E-1\n"), std::string::npos);
  const RunResult single = run("'" + kData + "dc_step_family.cir'");
  EXPECT_NE(single.out.find(" 6.666667E-1\n"), std::string::npos) << single.out;
  // The .plot card's limits keep the rows of its range, all of them.
  const RunResult& cards = runs["print_cards.cir"];
  const TextTable all = text_table(cards.out, "TRAN: Transient analysis (.print tran v(out) v(in,out))");
  const TextTable limited = text_table(cards.out, "TRAN: Transient analysis (.plot tran v(out) (0.5m,1m))");
  EXPECT_EQ(limited.rows.size(), static_cast<std::size_t>(std::count_if(
                                     all.rows.begin(), all.rows.end(),
                                     [](const Row& r) { return r[0] >= 0.5e-3 && r[0] <= 1e-3; })));
  // No table of every node where the deck's cards choose; nothing the deck
  // asks for goes without a word.
  EXPECT_EQ(cards.out.find("\nTRAN: Transient analysis\n"), std::string::npos);
  EXPECT_NE(cards.err.find("warning: \".print ac vm(out)\": no ac results in this run"), std::string::npos)
      << cards.err;
  EXPECT_NE(cards.err.find("warning: \".width out=80\" ignored"), std::string::npos) << cards.err;
  EXPECT_NE(cards.err.find("warning: \".four 1k v(out)\" not run"), std::string::npos) << cards.err;
  // The tables follow the log; a pole-zero analysis keeps to its listing.
  EXPECT_LT(cards.out.find("Simulation Completed"), cards.out.find("\nOP: "));
  const RunResult& small = runs["smallsig_all.cir"];
  EXPECT_EQ(small.out.find("\nPZ"), std::string::npos) << small.out;
  EXPECT_NE(small.out.find("\nNOISE@1: Noise analysis\n"), std::string::npos) << small.out;
}

// With -o the tables go to files only, and the output cards are named.
TEST_F(Batch, OutputFolderTakesTheTablesAndNamesTheCards) {
  const RunResult r = run("-o '" + dir.string() + "' '" + kData + "print_cards.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("\nOP: "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("\".print tran v(out) v(in,out)\" not shown: with -o"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "TRAN.dat"));
}

// A sweep point the usual solve left short of its equations is solved again;
// the runner says what the checks did, and the points are the exact ones.
TEST_F(Batch, AnswerChecksThatActedAreSummedUp) {
  const RunResult r = run("--pref SinglePrec=0 '" + kData + "diffamp_sweep.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t block = r.out.find("Answer Checks");
  ASSERT_NE(block, std::string::npos) << r.out;
  // Under the analysis that made them.
  EXPECT_NE(r.out.find("\n.dc\n  DC sweep points: ", block), std::string::npos) << r.out;
  const double a = 1e9;
  for (const double vin : {1.0, 2.0}) {
    const double exact = a * (10.0 / 11 * vin - 5.0 / 11) / (1 + a / 11);
    char row[64];
    std::snprintf(row, sizeof row, "%.13E", exact);
    // 14 digits: the last may round either way.
    EXPECT_NE(r.out.find(std::string(row).substr(0, 14)), std::string::npos) << row << "\n" << r.out;
  }
  // Where every point held as solved nothing is added.
  const RunResult plain = run("'" + kData + "print_cards.cir'");
  EXPECT_EQ(plain.out.find("Answer Checks"), std::string::npos) << plain.out;
}

TEST_F(Batch, HelpDescribesEveryOptionTheTablesAndTheExitCodes) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const RunResult r = run(option);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: ohmrix-batch [--pref NAME=VALUE]... [-o DIR] [-e EXPR]... NETLIST\n", 0), 0u)
        << r.out;
    for (const char* text : {"\n  -o DIR ", "\n  -e EXPR ", "\n  --pref NAME=VALUE ", "\n  -h, --help ",
                             "TRAN.dat", "DC@1.dat", "eval-N@1.dat", "Exit status: 0", "2 a usage error",
                             "3 all ran", "SinglePrec=1", "CaseSensitive=0", "LineCom=", "Distal=90%"})
      EXPECT_NE(r.out.find(text), std::string::npos) << text;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
  // A wrong option: the usage, on standard error, and status 2.
  const RunResult wrong = run("--hlep '" + kData + "ac_lowpass.cir'");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("unknown option \"--hlep\"\nusage: ohmrix-batch "), std::string::npos) << wrong.err;
}

TEST_F(Batch, ExitStatusOfErrorsAndUsage) {
  RunResult r = run("'" + kData + "bad_card.cir'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error on line 3 : "), std::string::npos) << r.out;
  EXPECT_EQ(run("'" + kData + "no_such_file.cir'").status, 1);
  // A folder named as the netlist is refused as such, not read as an empty deck.
  const std::filesystem::path folder = dir / "adir.cir";
  std::filesystem::create_directories(folder);
  r = run("'" + folder.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open " + folder.string() + ": it is a folder"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("was empty"), std::string::npos) << r.out;
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("--bogus '" + kData + "ac_lowpass.cir'").status, 2);
  EXPECT_EQ(run("--pref NoSuchPref=1 '" + kData + "ac_lowpass.cir'").status, 2);
  EXPECT_EQ(run("--pref DsplyPrec=abc '" + kData + "ac_lowpass.cir'").status, 2);
  EXPECT_EQ(run("-o").status, 2);
  EXPECT_EQ(run("a.cir b.cir").status, 2);
  EXPECT_EQ(run("-e 'out' '" + kData + "ac_lowpass.cir'").status, 2);
  // An expression that names nothing fails the run's output.
  r = run("-o '" + dir.string() + "' -e 'nothing*2' '" + kData + "ac_lowpass.cir'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: Could not find variable: nothing"), std::string::npos) << r.err;
}

// A pole-zero run that cannot resolve a root says how many it found of how
// many, after its listing and in the log, and the run ends with status 3.
// Here the zero's determinant is below the solver's pivot threshold all
// about it (controlled sources over five decades).
TEST_F(Batch, PoleZeroListingThatComesShortEndsWithAWarningStatus) {
  // 42 identical buffered RC sections: one pole of multiplicity 42, which
  // double precision cannot resolve (eps^(1/42) is 40 %), in a circuit too
  // large (127 equations) for the checks in 113-bit arithmetic.
  const fs::path deck = dir / "short.cir";
  {
    std::ofstream out(deck);
    out << "short\nvin in 0 dc 0 ac 1\n";
    std::string prev = "in";
    for (int k = 1; k <= 42; ++k) {
      const std::string n = std::to_string(k);
      out << "r" << n << " " << prev << " a" << n << " 1k\nc" << n << " a" << n << " 0 1u\ne" << n << " b" << n
          << " 0 a" << n << " 0 1\n";
      prev = "b" + n;
    }
    out << ".pz in 0 " << prev << " 0 vol pol\n.end\n";
  }
  const RunResult r = run("'" + deck.string() + "'");
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  const std::string word = "of 42 poles found; the rest could not be resolved\n";
  EXPECT_GE(r.out.size(), word.size());
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), word.size())), word) << r.out;
  EXPECT_NE((r.out + r.err).find("Warning: "), std::string::npos) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(" of 42 poles found"), std::string::npos) << r.out << r.err;
}

TEST_F(Batch, PreferencesReachTheNetlistReader) {
  // With CaseSensitive the node names keep their case in the table.
  const fs::path deck = dir / "case.cir";
  std::ofstream(deck) << "Case\nV1 In 0 dc 2\nR1 In Out 1k\nR2 Out 0 1k\n.op\n.end\n";
  RunResult r = run("--pref CaseSensitive=true -o '" + dir.string() + "' '" + deck.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Table t = read_table(dir / "OP.dat");
  EXPECT_NEAR(t.rows.at(0)[t.column("Out")], 1.0, 1e-12);
  r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  t = read_table(dir / "OP.dat");
  EXPECT_NEAR(t.rows.at(0)[t.column("out")], 1.0, 1e-12);
}

TEST_F(Batch, IncludesAreFoundBesideTheNetlist) {
  // The divider's resistors live in a file beside the netlist; the runner is
  // started from another folder, as a user would run it.
  fs::create_directories(dir / "deck" / "lib");
  std::ofstream(dir / "deck" / "lib" / "parts.inc") << "R1 in out 3k\nR2 out 0 1k\n";
  std::ofstream(dir / "deck" / "top.cir") << "Include test\nV1 in 0 dc 4\n.include lib/parts.inc\n.op\n.end\n";
  const RunResult r = run("-o '" + dir.string() + "' '" + (dir / "deck" / "top.cir").string() + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Table t = read_table(dir / "OP.dat");
  EXPECT_NEAR(t.rows.at(0)[t.column("out")], 1.0, 1e-12);  // 4 V x 1k / (3k + 1k)
}

// ---------------------------------------------------------------------------
// Inputs found by fuzzing and real netlists: each runs soundly or is refused
// with a message on its card.

TEST_F(Batch, OutOfRangeNumbersKeepTheirMeaning) {
  // 1 Tohm, and 1 Tohm in 1e12 parallel copies (1 ohm); the AC values only
  // need to be read.
  const fs::path deck = dir / "big.cir";
  std::ofstream(deck) << "Big values\nv1 1 0 1\nr1 1 0 1e12\nv2 2 0 1 ac 1e30 1e30\nr2 2 0 1e12 m=1e12\n"
                         ".op\n.end\n";
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' '" + deck.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Table t = read_table(dir / "OP.dat");
  EXPECT_NEAR(t.rows.at(0)[t.column("v1#branch")], -1e-12, 1e-21);
  EXPECT_NEAR(t.rows.at(0)[t.column("v2#branch")], -1.0, 1e-9);
}

TEST_F(Batch, LongParameterSumIsEvaluated) {
  // 20,000 terms once overflowed the stack of the expression evaluator
  // (under the sanitizers; 40,000 without).
  std::string sum = "1";
  for (int k = 1; k < 20000; ++k) sum += "+1";
  const fs::path deck = dir / "sum.cir";
  std::ofstream(deck) << "Long sum\n.param rsum=" << sum << "\nv1 1 0 1\nr1 1 0 {rsum}\n.op\n.end\n";
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' '" + deck.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err.substr(0, 2000);
  const Table t = read_table(dir / "OP.dat");
  EXPECT_NEAR(t.rows.at(0)[t.column("v1#branch")], -1.0 / 20000, 1e-15);
}

TEST_F(Batch, RequestsThatCannotRunAreRefusedNamingTheCard) {
  const char* cards[] = {".tran 0 80us", ".tran 1n 10 0 1n", ".ac dec 1e9 1 1e9", ".dc v1 0 1 1e-300", ".dc",
                         ".pz 1 0 colx 0 vol pz"};
  for (const char* card : cards) {
    SCOPED_TRACE(card);
    const fs::path deck = dir / "refused.cir";
    std::ofstream(deck) << "Refused\nv1 1 0 1 ac 1\nr1 1 0 1k\n" << card << "\n.end\n";
    const RunResult r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string("Error on line 4 : ") + card + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("doing"), std::string::npos) << r.out;  // nothing was run
    EXPECT_EQ((r.out + r.err).find("(null)"), std::string::npos);
  }
}

TEST_F(Batch, PreferencesOutOfRangeAreUsageErrors) {
  const std::string deck = "'" + kData + "ac_lowpass.cir'";
  EXPECT_EQ(run("--pref DsplyPrec=-2147483648 " + deck).status, 2);
  EXPECT_EQ(run("--pref Notation=3 " + deck).status, 2);
  EXPECT_EQ(run("--pref DsplyPrec=6 " + deck).status, 0);
}

TEST_F(Batch, ExpressionOfAnotherPlotIsWrittenWithItsOwnScale) {
  const fs::path deck = dir / "two.cir";
  std::ofstream(deck) << "Two analyses\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n"
                         ".ac dec 5 10 10k\n.tran 0.1m 1m\n.end\n";
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' -e 'AC:v(out)' '" + deck.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Table t = read_table(dir / "eval-1.dat");
  ASSERT_EQ(t.names.size(), 3u);
  EXPECT_EQ(t.names[0], "frequency");
  ASSERT_EQ(t.rows.size(), 16u);  // the AC plot's points, not the transient's
  for (const auto& row : t.rows) {
    const std::complex<double> h = 1.0 / std::complex<double>(1.0, 2 * M_PI * row[0] * 1e-3);
    EXPECT_NEAR(row[1], h.real(), 1e-9) << row[0];
    EXPECT_NEAR(row[2], h.imag(), 1e-9) << row[0];
  }
}

TEST_F(Batch, PwlTimeGoingBackwardsIsNamedAndTheRunGoesOn) {
  const fs::path deck = dir / "pwl.cir";
  std::ofstream(deck) << "Pwl\nv1 1 0 pwl(0 0 1u 1 0.5u 2 2u 3)\nr1 1 0 1k\n.tran 0.1u 3u\n.end\n";
  const RunResult r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Warning: v1: pwl time point 5e-07 comes before the time point 1e-06 ahead of it"),
            std::string::npos)
      << r.out;
  EXPECT_EQ((r.out + r.err).find("Impossible"), std::string::npos);
  const Table t = read_table(dir / "TRAN.dat");
  EXPECT_NEAR(t.rows.back()[0], 3e-6, 1e-12);  // the run reached its stop time
}

TEST_F(Batch, ResultsThatAreNotFiniteAreNamedAndFailTheRun) {
  // A MOSFET of zero width has a noise density of 0 / 0: the run ends, but
  // it names the vectors and exits non-zero rather than report success.
  const fs::path deck = dir / "w0.cir";
  std::ofstream(deck) << "W0\nvdd dd 0 5\nvin g 0 dc 2 ac 1\nrd dd d 10k\nm1 d g 0 0 nm w=0\n"
                         ".model nm nmos level=1 vto=1 kp=50u\n.noise v(d) vin dec 2 1k 10k\n.end\n";
  RunResult r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_EQ(r.status, 1);
  for (const char* name : {"onoise_spectrum", "inoise_spectrum"}) {
    EXPECT_NE(r.err.find(std::string("Warning: result vector NOISE:") + name +
                         " holds values that are not finite (NaN or infinite)"),
              std::string::npos)
        << r.err;
  }
  // A finite run of the same circuit still succeeds.
  std::ofstream(deck) << "W1\nvdd dd 0 5\nvin g 0 dc 2 ac 1\nrd dd d 10k\nm1 d g 0 0 nm\n"
                         ".model nm nmos level=1 vto=1 kp=50u\n.noise v(d) vin dec 2 1k 10k\n.end\n";
  r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("not finite"), std::string::npos) << r.err;

  // A sensitivity with a switch threshold of 1e308: the switch's hysteresis
  // (the levels pulled 1e305 apart) has no finite sensitivity, and is named.
  // The parameters walked after it keep theirs.
  std::ofstream(deck) << "Vt\nv1 1 0 1\nr1 1 2 1k\ns1 2 0 1 0 sm\n.model sm vswitch vt=1e308\n.sens v(2)\n.end\n";
  r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Warning: sensitivity to @s1[vh] is not finite"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Warning: sensitivity to @s1[ron] is not finite"), std::string::npos) << r.out;
  EXPECT_EQ(slurp(dir / "SENS.dat").find("NaN"), std::string::npos);
}

TEST_F(Batch, BsimModelsRunTheirOperatingPointAndATransient) {
  // BSIM3 and BSIM4 through the runner: the operating point and a transient
  // both run and write their tables.
  const struct {
    const char* level;
    const char* type;
  } kModels[] = {{"8", "BSIM3v3.2.4"}, {"14", "BSIM4.2"}};
  for (const auto& m : kModels) {
    SCOPED_TRACE(m.type);
    const fs::path out = dir / m.level;
    fs::create_directories(out);
    const fs::path deck = out / "bsim.cir";
    std::ofstream(deck) << "Bsim\nv1 1 0 1\nv2 2 0 1\nm1 2 1 0 0 mn\n.model mn nmos level=" << m.level
                        << "\n.op\n.tran 1n 10n\n.end\n";
    const RunResult r = run("-o '" + out.string() + "' '" + deck.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(out / "OP.dat")) << r.out << r.err;
    EXPECT_TRUE(fs::exists(out / "TRAN.dat")) << r.out << r.err;
  }
}

// An odd ring of BSIM4 inverters has one DC point, every stage at the same
// voltage, which only a strict pivot order finds here (gmin stepping solving
// with it, once the usual order has shown itself unstable). The
// transient then starts on a matrix made again (the strict order and its
// fill-ins dropped, every device's elements and states found again): up to
// the current kick at 0.1 ns nothing drives the ring off its DC point, so
// every point stays where the operating point put it.
TEST_F(Batch, RingTransientAfterStrictPivotingStaysAtItsOperatingPoint) {
  const RunResult r = run("--pref SinglePrec=0 -o '" + dir.string() + "' '" + kData + "bsim4_ring31_tran.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("pivot order unstable: stepping with strict pivoting"), std::string::npos)
      << r.out << r.err;
  const Table t = read_table(dir / "TRAN.dat");
  ASSERT_GT(t.rows.size(), 10u);
  EXPECT_NEAR(t.rows.back()[0], 1e-10, 1e-20);
  const double first = t.rows.front()[t.column("1")];
  EXPECT_GT(first, 0.3);
  EXPECT_LT(first, 1.5);
  for (const auto& row : t.rows) {
    for (int k = 1; k <= 31; ++k) EXPECT_NEAR(row[t.column(std::to_string(k))], first, 1e-4) << k << " at " << row[0];
  }
}

TEST_F(Batch, FloatingTransistorWithAnInductorIsRefusedBeforeItsFirstPoint) {
  // Nothing ties the transistor and its inductor to ground: every time step's
  // matrix is singular, yet now and then a smaller step gives pivots that
  // pass, and the run used to creep on for a million points, warning at each
  // failure. The first time step's equations are found to leave the part
  // free before any point is written.
  const fs::path deck = dir / "floating.cir";
  std::ofstream(deck) << "Floating\n.model qn npn is=1e-16 bf=100 cje=1p cjc=1p\n"
                         "v1 in 0 pulse(0 1 0 1n 1n 10n 20n)\nr1 in 0 1k\nq1 c b e qn\nl1 c e 1u\n"
                         ".tran 1n 100n uic\n.end\n";
  const RunResult r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_NE(r.status, 0);
  const std::string all = r.out + r.err;
  bool named = false;
  for (const char* node : {"c", "b", "e"})
    named |= all.find("check nodes " + std::string(node) + " and") != std::string::npos;
  EXPECT_TRUE(named) << all;
  EXPECT_NE(all.find("simulation aborted: Matrix is singular"), std::string::npos) << all;
  // No point: at most a line of names.
  const std::string text = fs::exists(dir / "TRAN.dat") ? slurp(dir / "TRAN.dat") : std::string();
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(Batch, TransientsHeldBackByNewtonAndStiffOnesComplete) {
  // A PNP tied to ground only through 1 kF, with a 1 uOhm resistor: Newton
  // fails above small steps, which stay far below the time step, yet the run
  // advances (a thousand points to its end, never held at the minimum step),
  // so it goes on to its stop time without a false "Timestep too small".
  const fs::path deck = dir / "creep.cir";
  std::ofstream(deck) << "Creep\n.model qp pnp bf=50 is=1e-16 vaf=50\nc1 n4 n3 2\ng2 n1 n4 0 n3 1\n"
                         "r4 n4 n3 1u\nc5 n2 0 1k ic=1\nc6 n4 n1 1n\nq8 n1 n1 n2 qp\n.ic v(n1)=1n\n"
                         ".tran 100n 10u 0 10n uic\n.end\n";
  RunResult r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Timestep too small"), std::string::npos);
  Table t = read_table(dir / "TRAN.dat");
  EXPECT_NEAR(t.rows.back()[0], 10e-6, 1e-15);

  // A JFET with 2 F of gate capacitance driven through 10 Ohm by a sine:
  // its charge steps are rounding-sized at first, and it used to creep.
  std::ofstream(deck) << "Farad gate\nj1 0 in 0 jm\n.model jm njf cgs=2\nvin src 0 dc -0.5 sin(-0.5 0.3 1meg)\n"
                         "rsrc src in 10\n.tran 5n 1u\n.end\n";
  r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  t = read_table(dir / "TRAN.dat");
  EXPECT_NEAR(t.rows.back()[0], 1e-6, 1e-15);

  // A rectifier charging 100 uF from 1 ns edges through a diode whose
  // capacitance rings with 10 nH at each turn-off: some 80000 legitimately
  // small steps (several windows of the progress bound) to the stop time.
  std::ofstream(deck) << "Rectifier\nv1 in 0 pulse(0 10 0 1n 1n 1u 2u)\nrs in a 0.1\nd1 a k dm\nl1 k out 10n\n"
                         "c1 out 0 100u\nr1 out 0 10\n.model dm d is=1e-14 rs=10m cjo=100p tt=10n\n"
                         ".tran 10n 100u\n.end\n";
  r = run("-o '" + dir.string() + "' '" + deck.string() + "'");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Timestep too small"), std::string::npos);
  t = read_table(dir / "TRAN.dat");
  EXPECT_NEAR(t.rows.back()[0], 100e-6, 1e-15);
  EXPECT_GT(t.rows.size(), 20000u);
}

TEST_F(Batch, OpAmpMacromodelsRunTheSameInAnyEquationOrder) {
  // Two bipolar op-amp macromodels (differential pair, current-mirror load,
  // gain stage, emitter-follower output, supply bypass capacitors): a
  // follower driving an inverting stage of gain -20k/10k, stepped by a 1 ns
  // edge. An unconnected resistor whose node is numbered first moves every
  // other equation; the run must neither fail nor change.
  const std::string body =
      ".model npn1 npn is=1e-16 bf=200 vaf=100 cje=0.5p cjc=0.3p tf=0.3n rb=100 rc=10 re=1\n"
      ".model pnp1 pnp is=1e-16 bf=80 vaf=60 cje=0.5p cjc=0.5p tf=1n rb=100 rc=10 re=1\n"
      ".subckt opamp inp inn out vcc vee\n"
      "q1 c1 inn e npn1\nq2 c2 inp e npn1\nq7 e bias vee npn1\nrb1 vcc bias 280k\nq8 bias bias vee npn1\n"
      "q3 c1 c1 vcc pnp1\nq4 c2 c1 vcc pnp1\nq5 g c2 vcc pnp1\nrg g vee 30k\ncc c2 g 30p\n"
      "q6 vcc g out npn1\nrl out vee 3k\ncb1 vcc 0 100n\ncb2 vee 0 100n\n.ends\n"
      "vp p 0 15\nvn n 0 -15\nrsp p vcc 1\nrsn n vee 1\nvin in 0 pulse(0 1 10n 1n 1n 2u 4u)\n"
      "x1 in o1 o1 vcc vee opamp\nr1 o1 m 10k\nr2 m o2 20k\nx2 0 m o2 vcc vee opamp\nrload o2 0 2k\n"
      ".tran 1n 2u\n.end\n";
  Table tables[2];
  for (int k = 0; k < 2; ++k) {
    const fs::path out = dir / std::to_string(k);
    fs::create_directories(out);
    const fs::path deck = dir / ("opamps" + std::to_string(k) + ".cir");
    std::ofstream(deck) << "Op-amps\n" << (k ? "ra dangle 0 1k\n" : "") << body;
    const RunResult r = run("-o '" + out.string() + "' '" + deck.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("too small"), std::string::npos) << r.out << r.err;
    tables[k] = read_table(out / "TRAN.dat");
  }
  ASSERT_EQ(tables[0].rows.size(), tables[1].rows.size());
  const int o1[2] = {tables[0].column("o1"), tables[1].column("o1")};
  const int o2[2] = {tables[0].column("o2"), tables[1].column("o2")};
  for (std::size_t i = 0; i < tables[0].rows.size(); ++i) {
    EXPECT_EQ(tables[0].rows[i][0], tables[1].rows[i][0]) << i;
    EXPECT_NEAR(tables[0].rows[i][o1[0]], tables[1].rows[i][o1[1]], 1e-9) << i;
    EXPECT_NEAR(tables[0].rows[i][o2[0]], tables[1].rows[i][o2[1]], 1e-9) << i;
  }
  // Settled at 2 us: the follower gives its input, the inverting stage -2
  // times that (within the few millivolts of finite gain and base currents).
  const std::vector<double>& last = tables[0].rows.back();
  EXPECT_NEAR(last[0], 2e-6, 1e-12);
  EXPECT_NEAR(last[o1[0]], 1.0, 5e-3);
  EXPECT_NEAR(last[o2[0]], -2.0 * last[o1[0]], 5e-3);
}

TEST_F(Batch, CoupledLossyLinesRunTheirSixtyNanoseconds) {
  // A bipolar driver into coupled lossy lines (split into their two modes by
  // controlled sources) and a receiver of diodes. Near 8 ns the receiver's
  // three-diode stack is swept out of its stored charge within one step;
  // the trapezoidal echo of that current used to fail Newton there nine
  // times over and to fill the lines with bends, whose breakpoints held the
  // steps at 1e-14 s from 10 ns on: the run crept for minutes. It takes
  // under a thousand points now.
  const RunResult r = run("-o '" + dir.string() + "' '" + kData + "coupled_lines_creep.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("too small"), std::string::npos);
  const Table t = read_table(dir / "TRAN.dat");
  ASSERT_GT(t.rows.size(), 600u);
  EXPECT_LT(t.rows.size(), 2000u);
  EXPECT_NEAR(t.rows.back()[0], 60e-9, 1e-15);
  // The 5 V supply bounds every node but for the lines' overshoot.
  for (const std::vector<double>& row : t.rows)
    for (std::size_t c = 1; c < row.size(); ++c) ASSERT_LT(std::fabs(row[c]), 6.0) << row[0] << " column " << c;
}

TEST_F(Batch, OpAmpChainLeavesItsOperatingPointWithBypassedSupplies) {
  // Four 741 macromodels (current-controlled sources of gain 1e7 sensing
  // their clamp and limit sources) on supplies bypassed by 4.7 uF: at the
  // first steps those capacitors carry C V / h of kiloamperes into the
  // supply rows, which an elimination pairing a supply node with a sense
  // source's branch used to carry into that branch, ending the run with
  // "Timestep too small" while every source was still constant.
  const RunResult r = run("-o '" + dir.string() + "' '" + kData + "opamp_chain_hold.cir'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("too small"), std::string::npos) << r.out << r.err;
  const Table t = read_table(dir / "TRAN.dat");
  ASSERT_GT(t.rows.size(), 10u);
  EXPECT_NEAR(t.rows.back()[0], 7e-3, 1e-9);
  const int in = t.column("4"), follower = t.column("8"), noninv = t.column("6"), inv = t.column("2"),
            sum = t.column("11");
  // Until the input steps at 1 us nothing moves from the operating point.
  for (const std::vector<double>& row : t.rows) {
    if (row[0] >= 1e-6) break;
    for (const int c : {follower, noninv, inv, sum}) EXPECT_NEAR(row[c], t.rows[0][c], 1e-6) << row[0];
  }
  // Settled at 4 V in: a follower, a non-inverting stage of 1 + 9.84k/4.66k,
  // an inverting one of -9.76k/4.66k and an inverting sum through 9.79k of the
  // last two (over 9.86k and 9.77k), within the macromodel's finite gain and
  // offsets.
  const std::vector<double>* settled = nullptr;
  for (const std::vector<double>& row : t.rows) {
    if (row[0] <= 5e-3) settled = &row;
  }
  ASSERT_NE(settled, nullptr);
  const std::vector<double>& s = *settled;
  EXPECT_NEAR(s[in], 4.0, 1e-9);
  EXPECT_NEAR(s[follower], 4.0, 5e-3);
  EXPECT_NEAR(s[noninv], s[follower] * (1 + 9.84 / 4.66), 5e-3);
  EXPECT_NEAR(s[inv], -s[follower] * 9.76 / 4.66, 5e-3);
  EXPECT_NEAR(s[sum], -9.79 * (s[inv] / 9.86 + s[noninv] / 9.77), 5e-3);
}

TEST_F(Batch, MosRingOscillatorPeriodConvergesAsReltolTightens) {
  // A 17-stage ring of level 2 inverters with gate overlap and junction
  // capacitances. The mean period after the first cycle approaches its limit
  // as reltol is tightened, and the default tolerance lands within 1 % of it.
  // The Meyer gate charges are running sums that drift further from zero
  // cycle after cycle; a truncation tolerance relative to them let the steps,
  // and the period, grow with time (1.1 % long on average, 1.2 % by the
  // fourth cycle), and the junction charges were not controlled at all.
  std::string deck = "Ring\nvdd vdd 0 5\n"
                     ".model nm nmos level=2 vto=0.8 kp=40u gamma=0.5 phi=0.65 lambda=0.02 tox=40n uo=600 "
                     "cgso=3e-10 cgdo=3e-10 cj=3e-4 cjsw=4e-10 pb=0.8 mj=0.5 mjsw=0.33\n"
                     ".model pm pmos level=2 vto=-0.9 kp=15u gamma=0.6 phi=0.65 lambda=0.03 tox=40n uo=250 "
                     "cgso=3e-10 cgdo=3e-10 cj=4e-4 cjsw=4e-10 pb=0.8 mj=0.5 mjsw=0.33\n";
  const int stages = 17;
  for (int i = 0; i < stages; ++i) {
    const std::string a = "n" + std::to_string(i), b = "n" + std::to_string((i + 1) % stages);
    deck += "mp" + std::to_string(i) + " " + b + " " + a + " vdd vdd pm w=20u l=2u ad=60p as=60p pd=26u ps=26u\n";
    deck += "mn" + std::to_string(i) + " " + b + " " + a + " 0 0 nm w=10u l=2u ad=30p as=30p pd=16u ps=16u\n";
  }
  deck += ".ic v(n0)=0\n.tran 0.1n 60n\n";
  struct Run {
    double reltol;
    std::vector<double> periods;
  } runs[] = {{1e-3, {}}, {1e-4, {}}, {1e-5, {}}};
  for (Run& job : runs) {
    const fs::path out = dir / std::to_string(job.reltol);
    fs::create_directories(out);
    const fs::path file = out / "ring.cir";
    std::ofstream(file) << deck << ".options reltol=" << job.reltol << "\n.end\n";
    const RunResult r = run("-o '" + out.string() + "' '" + file.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Table t = read_table(out / "TRAN.dat");
    const int n0 = t.column("n0");
    double last = -1.0;
    for (std::size_t k = 1; k < t.rows.size(); ++k) {
      const double v0 = t.rows[k - 1][n0], v1 = t.rows[k][n0];
      if (!(v0 < 2.5 && v1 >= 2.5)) continue;
      const double at = t.rows[k - 1][0] + (2.5 - v0) / (v1 - v0) * (t.rows[k][0] - t.rows[k - 1][0]);
      if (last >= 0.0) job.periods.push_back(at - last);
      last = at;
    }
    ASSERT_GE(job.periods.size(), 3u) << job.reltol;
  }
  auto mean = [](const std::vector<double>& p) {
    double sum = 0.0;
    for (const double x : p) sum += x;
    return sum / static_cast<double>(p.size());
  };
  const double tight = mean(runs[2].periods);
  // Every cycle alike at the tightest tolerance.
  for (const double p : runs[2].periods) EXPECT_NEAR(p, tight, 1e-3 * tight);
  EXPECT_LT(std::fabs(mean(runs[1].periods) - tight), std::fabs(mean(runs[0].periods) - tight));
  EXPECT_NEAR(mean(runs[0].periods), tight, 0.01 * tight);
  // Each cycle by itself within 1.5 %: with every Newton iterate held to the
  // transistors' current tolerances as well as the node voltages' the steps
  // fall a little differently, and one cycle in four lands 1.04 % long
  // (0.97 % when the junction charges' currents are tested too).
  for (const double p : runs[0].periods) EXPECT_NEAR(p, tight, 0.015 * tight);
}

TEST_F(Batch, ThousandStageBipolarInverterChainReachesItsOperatingPointAndRunsItsTransient) {
  // Saturating inverters in a chain, the first input at 0 V: stage i is
  // 10k into the base of a transistor loaded by 1k from 5 V. Every transistor
  // conducting at the first iteration makes the first iterate the product of
  // the stages' gains (about 9 each): a supply row ordered last collected it
  // until its pivot underflowed, and the iterate itself overflowed, each read
  // as a singular matrix from about 150 stages on.
  const int stages = 1000;
  std::string deck = "Chain\nvcc vcc 0 5\nvin in1 0 pulse(0 5 1n 0.1n 0.1n 5n 10n)\n"
                     ".model qm npn bf=100 tf=0.1n cje=1p cjc=1p\n";
  for (int i = 1; i <= stages; ++i) {
    const std::string k = std::to_string(i), next = std::to_string(i + 1);
    deck += "rb" + k + " in" + k + " b" + k + " 10k\nq" + k + " in" + next + " b" + k + " 0 qm\n";
    deck += "rc" + k + " vcc in" + next + " 1k\ncl" + k + " in" + next + " 0 0.1p\n";
  }
  deck += ".op\n.tran 0.1n 20n\n.end\n";
  const fs::path file = dir / "chain.cir";
  std::ofstream(file) << deck;
  const RunResult r = run("-o '" + dir.string() + "' '" + file.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("singular"), std::string::npos) << r.out << r.err;

  // By hand: an off stage's output H feeds the next base through 10k, and
  // that transistor saturates carrying (5 - L) / 1k at a collector voltage
  // L = vbe - vbc. With H = (50 + vbe) / 11 (the off transistor draws
  // nothing), Ebers-Moll (is 1e-16, bf 100, br 1) gives vbc from the base
  // current and vbe from the collector current.
  const double is = 1e-16, bf = 100.0, br = 1.0, vt = 1.380649e-23 * 300.15 / 1.602176634e-19;
  double high = 0.0, low = 0.0, vbeOn = 0.0;
  double lo = 0.6, hi = 0.95;
  for (int k = 0; k < 100; ++k) {
    vbeOn = 0.5 * (lo + hi);
    high = (50.0 + vbeOn) / 11.0;
    const double ib = (high - vbeOn) / 1e4;
    const double vbc = vt * std::log(1.0 + br * (ib - is / bf * std::expm1(vbeOn / vt)) / is);
    low = vbeOn - vbc;
    const double ic = is * (std::exp(vbeOn / vt) - std::exp(vbc / vt)) - is / br * std::expm1(vbc / vt);
    (ic < (5.0 - low) / 1e3 ? lo : hi) = vbeOn;
  }
  const Table op = read_table(dir / "OP.dat");
  ASSERT_EQ(op.rows.size(), 1u);
  const std::vector<double>& v = op.rows[0];
  for (const int i : {2, 4, 100, 500, 998, 1000}) {
    EXPECT_NEAR(v[op.column("in" + std::to_string(i))], high, 1e-3) << i;
    EXPECT_NEAR(v[op.column("b" + std::to_string(i))], vbeOn, 1e-3) << i;
    EXPECT_NEAR(v[op.column("in" + std::to_string(i + 1))], low, 1e-3) << i;
  }

  // The transient starts from that point and runs to its end; 20 ns is far
  // too short for the input's edges to reach the later stages.
  const Table tran = read_table(dir / "TRAN.dat");
  ASSERT_GT(tran.rows.size(), 20u);
  EXPECT_NEAR(tran.rows.back()[0], 20e-9, 1e-15);
  for (const char* node : {"in501", "in1000", "in1001"}) {
    EXPECT_NEAR(tran.rows.front()[tran.column(node)], v[op.column(node)], 1e-4) << node;
    EXPECT_NEAR(tran.rows.back()[tran.column(node)], v[op.column(node)], 1e-3) << node;
  }
  // The first stage follows its input: its output falls once the input is up.
  EXPECT_LT(tran.rows.back()[tran.column("in2")], high - 1.0);
}

// ---------------------------------------------------------------------------
// The same road without the runner: read the deck, run, read the plot.

TEST(RunApi, RcTransientThroughTheRunLoop) {
  start_simulator();
  std::FILE* f = std::fopen((kData + "rc_transient.cir").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  testing::internal::CaptureStdout();
  LoadedCircuit* c = read_deck_file(f, "rc_transient.cir", nullptr);
  close_all_include_files();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->current_task, nullptr);
  currentCircuit = c;
  const int rc = run_circuit(c, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(c->running, 0);
  DataPlot* plot = c->current_task->jobs->plot;
  ASSERT_NE(plot, nullptr);
  EXPECT_STREQ(plot->type_name, "TRAN");
  EXPECT_STREQ(plot->plot_title, "RC charge through 1 kOhm into 1 uF");
  DataVector* v = nullptr;
  for (DataVector* x = plot->vectors; x; x = x->next_vector)
    if (std::string(x->vector_name) == "out") v = x;
  ASSERT_NE(v, nullptr);
  DataVector* time = plot->plot_scale;
  ASSERT_EQ(v->sample_count, time->sample_count);
  for (int i = 0; i < v->sample_count; ++i)
    EXPECT_NEAR(v->real_data[i], 1 - std::exp(-time->real_data[i] / 1e-3), 1e-3) << time->real_data[i];
  // A second fresh run starts a new plot family.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_circuit(c, 1), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(c->current_task->jobs->plot, plot);
  plot_destroy(c->current_task->jobs->plot);
  plot_destroy(plot);
  (void)destroy_circuit(c);
  forget_circuit(c);
}

}  // namespace

namespace {

// Holds the analysis thread at an output point of its plot until the test
// thread has written its request into the interrupt word: the request then
// reaches the run while it runs, however the two threads are scheduled.
struct InterruptGate {
  static inline std::atomic<int> state{0};  // 0 not reached, 1 engine waiting, 2 request written
  static inline int atPoint = -1;
  static inline int (*engineStopTest)(AnalysisJob*) = nullptr;
  static int StopTest(AnalysisJob* job) {
    const DataVector* scale = job && job->plot ? job->plot->plot_scale : nullptr;
    if (atPoint > 0 && state.load() == 0 && scale && scale->sample_count >= atPoint) {
      state.store(1);
      while (state.load() != 2) std::this_thread::yield();
    }
    return engineStopTest(job);
  }
};

// Runs the circuit on an analysis thread, reporting to a window link, while
// this thread drains the message queue; once the plot holds `requestAt`
// points, writes `request` into the interrupt word.
int run_and_interrupt(LoadedCircuit* c, bool resume, int requestAt, int32_t request) {
  AnalysisWindowLink window;
  for (AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob) j->window = &window;
  window.fHasRunThread.store(true);
  gEngineInterrupt.store(kInterruptRun);
  FrontEndInterface* engineFrontEnd = gFrontEnd;
  FrontEndInterface gated = *engineFrontEnd;
  InterruptGate::engineStopTest = engineFrontEnd->stop_test;
  InterruptGate::atPoint = requestAt;
  InterruptGate::state.store(0);
  gated.stop_test = &InterruptGate::StopTest;
  gFrontEnd = &gated;
  std::atomic<bool> done{false};
  int result = 0;
  std::thread analysis([&] {
    result = resume ? resume_circuit_run(c) : run_circuit(c, 1);
    done.store(true);
  });
  for (;;) {
    const bool finished = done.load();
    while (TAnalysisMessage* m = AnalysisMessageQueue().Pop()) delete m;
    if (InterruptGate::state.load() == 1) {
      gEngineInterrupt.store(request);
      InterruptGate::state.store(2);
    }
    if (finished) break;
    std::this_thread::yield();
  }
  analysis.join();
  gFrontEnd = engineFrontEnd;
  gEngineInterrupt.store(kInterruptRun);
  for (AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob) j->window = nullptr;
  return result;
}

LoadedCircuit* load(const std::string& path) {
  start_simulator();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr);
  LoadedCircuit* c = read_deck_file(f, path.c_str(), nullptr);
  close_all_include_files();
  currentCircuit = c;
  return c;
}

void drop(LoadedCircuit* c) {
  for (AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob)
    if (j->plot) {
      DataPlot* head = j->plot;
      // The job's plot is the last member opened; destroy the family head.
      for (DataPlot* p = plotList; p; p = p->next_plot)
        for (DataPlot* m = p; m; m = m->next_member)
          if (m == j->plot) head = p;
      plot_destroy(head);
      j->plot = nullptr;
    }
  (void)destroy_circuit(c);
  forget_circuit(c);
}

TEST(RunApi, PauseResumeAndStopFromAnotherThread) {
  testing::internal::CaptureStdout();
  LoadedCircuit* c = load(kData + "rc_transient.cir");
  ASSERT_NE(c, nullptr);
  // Paused at the third point, then resumed to the end.
  EXPECT_EQ(run_and_interrupt(c, false, 3, kInterruptPause), -1);
  EXPECT_EQ(c->running, 1);
  DataPlot* plot = c->current_task->jobs->plot;
  ASSERT_NE(plot, nullptr);
  const int pausedAt = plot->plot_scale->sample_count;
  EXPECT_EQ(pausedAt, 3);  // at the point where the request was written
  EXPECT_EQ(run_and_interrupt(c, true, -1, 0), 0);
  EXPECT_EQ(c->running, 0);
  EXPECT_EQ(c->current_task->jobs->plot, plot);  // the same plot, continued
  DataVector* time = plot->plot_scale;
  EXPECT_GT(time->sample_count, pausedAt);
  EXPECT_NEAR(time->real_data[time->sample_count - 1], 5e-3, 1e-12);
  for (int i = 1; i < time->sample_count; ++i) ASSERT_GT(time->real_data[i], time->real_data[i - 1]);
  DataVector* out = nullptr;
  for (DataVector* v = plot->vectors; v; v = v->next_vector)
    if (std::string(v->vector_name) == "out") out = v;
  ASSERT_NE(out, nullptr);
  EXPECT_NEAR(out->real_data[out->sample_count - 1], 1 - std::exp(-5.0), 1e-3);

  // Stopped: not resumable.
  EXPECT_EQ(run_and_interrupt(c, false, 3, kInterruptStop), -2);
  EXPECT_EQ(c->running, 0);
  EXPECT_EQ(resume_circuit_run(c), 5);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Simulation interrupted \n"), std::string::npos) << log;
  EXPECT_NE(log.find("Simulation aborted by user \n"), std::string::npos);
  drop(c);
}

}  // namespace

namespace {

TEST(RunApi, SpecialTaskOfAControlLine) {
  testing::internal::CaptureStdout();
  LoadedCircuit* c = load(kData + "ac_lowpass.cir");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(create_special_task(c, ".tran 10u 1m"), 0);
  AnalysisTask* first = c->special_task;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(c->current_task, first);
  ASSERT_NE(first->jobs, nullptr);
  EXPECT_EQ(first->jobs->nextJob, nullptr);  // only the control line's analysis
  EXPECT_EQ(first->jobs->type, ANALYSIS_TRAN);
  // A second control line replaces the kept task.
  ASSERT_EQ(create_special_task(c, ".op"), 0);
  ASSERT_NE(c->special_task, nullptr);
  EXPECT_EQ(c->special_task->jobs->type, ANALYSIS_OP);
  c->current_task = c->default_task;
  EXPECT_EQ(restart_circuit_run(c), 0);
  EXPECT_EQ(c->current_task, c->special_task);
  ASSERT_NE(c->special_task->jobs->plot, nullptr);
  EXPECT_STREQ(c->special_task->jobs->plot->type_name, "OP");
  testing::internal::GetCapturedStdout();
  drop(c);
}

}  // namespace
