// Output names written the netlist way ("v(out)", v(a,b), vdb(out), i(vin))
// plot the same samples as the expressions over the node vectors.
#include <gmock/gmock.h>

#include <complex>

#include "frontend/userfunc.h"
#include "graph/graph_expr.h"
#include "graph_fixture.h"

using namespace graph_test;

namespace {

class OutputNames : public GraphFixture {
 protected:
  void SetUp() override {
    GraphFixture::SetUp();
    remove_user_functions();
    std::vector<double> freq;
    std::vector<std::complex<double>> out, in, branch;
    for (int i = 0; i <= 20; i++) {
      const double f = std::pow(10.0, i / 5.0);
      freq.push_back(f);
      out.push_back(1.0 / std::complex<double>(1.0, f / 1e3));
      in.push_back({1.0, 0.0});
      branch.push_back({-1e-3 * i, 2e-4});
    }
    ac = make_plot("AC", "frequency", freq);
    add_complex(ac, "out", out);
    add_complex(ac, "in", in);
    add_complex(ac, "vin#branch", branch);
    currentPlot = ac;
  }

  // The magnitudes of the one trace the text plots (empty when it did not).
  std::vector<double> Samples(const char* y) {
    NewRecord(600, 400);
    testing::internal::CaptureStderr();
    const bool ok = plot_expressions(record.get(), y, nullptr);
    err = testing::internal::GetCapturedStderr();
    std::vector<double> s;
    if (!ok || !record->traces || record->traces->next) return s;
    const DataVector* v = record->traces->vector;
    for (int32_t i = 0; i < v->sample_count; i++)
      s.push_back(vec_is_complex(v) ? std::hypot(v->complex_data[i].re, v->complex_data[i].im) : v->real_data[i]);
    return s;
  }

  DataPlot* ac = nullptr;
  std::string err;
};

TEST_F(OutputNames, NetlistFormsPlotTheirNodeVectors) {
  const std::vector<double> out = Samples("out");
  ASSERT_EQ(out.size(), 21u) << err;
  const std::vector<double> diff = Samples("out-in");
  const std::vector<double> db = Samples("db(out)");
  const std::vector<double> branch = Samples("vin#branch");
  const std::vector<double> phase = Samples("ph(vin#branch)");
  ASSERT_EQ(db.size(), 21u) << err;
  // db of out, checked against the closed form of the first-order low pass.
  for (size_t i = 0; i < db.size(); i++) {
    const double f = std::pow(10.0, static_cast<double>(i) / 5.0);
    EXPECT_NEAR(db[i], -10.0 * std::log10(1.0 + (f / 1e3) * (f / 1e3)), 1e-9);
  }
  struct Case {
    const char* text;
    const std::vector<double>* expected;
  };
  const Case cases[] = {
      {"v(out)", &out},       {"\"v(out)\"", &out},        {"V(out)", &out},       {"\"V(out,0)\"", &out},
      {"v(out,in)", &diff},   {"\"v(out,in)\"", &diff},    {"vdb(out)", &db},      {"\"vdb(out)\"", &db},
      {"\"i(vin)\"", &branch}, {"i(vin)", &branch},         {"ip(vin)", &phase},    {"\"AC:v(out)\"", &out},
      {"\"AC:vdb(out)\"", &db}, {"v(out,0)", &out}, {"-v(0,out)", &out}, {"\"vdb(out,0)\"", &db},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = Samples(c.text);
    ASSERT_EQ(got.size(), c.expected->size()) << c.text << ": " << err;
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], (*c.expected)[i], 1e-12) << c.text << " at " << i;
  }
}

TEST_F(OutputNames, OtherTextsStayAsWritten) {
  // A quoted name that exists is that vector, not a rewritten one.
  add_complex(ac, "vdb(x)", {{7.0, 0.0}});
  EXPECT_EQ(graph_expression_text("\"vdb(x)\""), "\"vdb(x)\"");
  // Functions of the language and user-defined ones keep their meaning.
  EXPECT_EQ(graph_expression_text("im(out) mag(out)"), "im(out) mag(out)");
  WordList* body = words_from_line("v(x)*2");
  ASSERT_TRUE(define_user_function("vm(x)", body, false));
  words_free(body);
  EXPECT_EQ(graph_expression_text("vm(out) vp(out)"), "vm(out) ph(v(out))");
  remove_user_functions();
  // Quoted texts that are no output names, an unclosed quote, plain names.
  EXPECT_EQ(graph_expression_text("\"2n\" \"a+b\" out \"v(out"), "\"2n\" \"a+b\" out \"v(out");
  EXPECT_EQ(graph_expression_text("\"v()\" \"v(a,)\""), "\"v()\" \"v(a,)\"");
  // An unknown quoted node still reports that it cannot be found.
  EXPECT_TRUE(Samples("\"v(nowhere)\"").empty());
  EXPECT_THAT(err, testing::HasSubstr("nowhere"));
}

}  // namespace
