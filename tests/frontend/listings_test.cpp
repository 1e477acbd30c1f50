// Parameter and vector listings: value texts of every parameter type, the
// selection rule, model, instance and option lists, vector lists by
// hierarchy level, and the printed vector values.
#include "frontend/listings.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "fe_fixture.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/simulator.h"

namespace {

using namespace fe_test;

// The type argument holds the value kind and the flag bits together, so callers join PARAM_ASK,
// PARAM_SET or PARAM_LIST to it themselves.
ParameterDescriptor param(int type, UnitsCode units = UNITS_NONE, int id = 1, const char* keyword = "p") {
  return ParameterDescriptor{keyword, id, type, "test parameter", units};
}

std::string formatted(EngineCircuit* c, const ParameterDescriptor& p, const ParamValue& v, int* result = nullptr) {
  std::string out;
  int r = format_param_value(c, &p, &v, out);
  if (result) *result = r;
  return out;
}

TEST_F(FrontEnd, ParameterValueTextOfEveryType) {
  EngineCircuit* c = nullptr;
  ASSERT_EQ(CKTinit(&c), OK);
  CircuitNode* node = nullptr;
  ASSERT_EQ(CKTaddNode(c, &node, "out"), OK);

  // The same two integers serve the flag list and the integer list: the first, 7, reads as True in
  // one and as 7 in the other, while the 9 shows only as the dots.
  int32_t ints[] = {7, 9};
  double reals[] = {2.5e-6, 1.0};
  std::complex<double> pairs[] = {{1.0, -0.5}};
  ParamValue flag_on;
  flag_on.iValue = 1;
  ParamValue flag_list;
  flag_list.v = {2, ints, nullptr, nullptr};
  ParamValue integer;
  integer.iValue = 42;
  ParamValue real;
  real.rValue = 1500.0;
  ParamValue real_list;
  real_list.v = {2, nullptr, reals, nullptr};
  ParamValue cplx;
  cplx.cValue = {1.0, -0.5};
  ParamValue cplx_list;
  cplx_list.v = {1, nullptr, nullptr, pairs};
  ParamValue at_node;
  at_node.nValue = node;
  ParamValue text;
  text.sValue = "gear";
  // No member is set here. The flag case expects False from it, so a fresh ParamValue must read as
  // zero; the expression cases expect a fixed text.
  ParamValue tree;

  // Integers put a blank before the unit, giving 42 V, and keep that blank when there is no unit.
  // Reals are scaled and take the unit directly: 1500.0 becomes 1.5k, then 1.5kV. A real list
  // shows its first value without dots. 2.5e-6 ends in the single byte B5, the Latin-1 micro sign.
  const struct {
    int type;
    UnitsCode units;
    const ParamValue* value;
    const char* expected;
  } cases[] = {
      {PARAM_FLAG, UNITS_NONE, &flag_on, "True "},
      {PARAM_FLAG | PARAM_LIST, UNITS_NONE, &flag_list, "True ... "},
      {PARAM_FLAG, UNITS_NONE, &tree, "False "},
      {PARAM_INTEGER, UNITS_VOLT, &integer, "42 V"},
      {PARAM_INT_LIST, UNITS_NONE, &flag_list, "7 ... "},
      {PARAM_REAL, UNITS_VOLT, &real, "1.5kV"},  // no blank, nothing appended
      {PARAM_REAL_LIST, UNITS_NONE, &real_list, "2.5\xB5"},
      {PARAM_COMPLEX, UNITS_VOLT, &cplx, "1V,  -500mV"},
      {PARAM_COMPLEX | PARAM_LIST, UNITS_NONE, &cplx_list, "1,  -500m"},
      {PARAM_NODE, UNITS_NONE, &at_node, "out "},
      {PARAM_NODE | PARAM_LIST, UNITS_NONE, &at_node, "(NODE ...) "},
      {PARAM_TEXT, UNITS_NONE, &text, "gear "},
      {PARAM_TEXT | PARAM_LIST, UNITS_NONE, &text, "gear ... "},
      {PARAM_INSTANCE, UNITS_NONE, &text, "gear "},
      {PARAM_INSTANCE | PARAM_LIST, UNITS_NONE, &text, "(INSTANCE ...) "},
      {PARAM_EXPRESSION, UNITS_VOLT, &tree, "(PARSE TREE) V"},
      {PARAM_EXPRESSION | PARAM_LIST, UNITS_NONE, &tree, "(PARSE TREE ...) "},
  };
  // PARAM_ASK is joined to each type, so the table also shows that this bit does not disturb the
  // choice of text.
  for (const auto& k : cases) {
    int result = -1;
    EXPECT_EQ(formatted(c, param(k.type | PARAM_ASK, k.units), *k.value, &result), k.expected) << k.type;
    EXPECT_EQ(result, 0);
  }

  testing::internal::CaptureStderr();
  int result = 0;
  (void)formatted(c, param(PARAM_ASK | 0x100), integer, &result);
  // The message gives the whole type word in decimal: 0x100 is 256, and PARAM_ASK brings the other
  // 4096, which makes 4352.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal Error: bad PARM type 4352.\n");
  EXPECT_EQ(result, 1);
  CKTdelete(c);
  checked_free(node);  // nodes made here belong to the caller (no symbol table)
}

// The numbers go to param_selected as descriptor type, wanted mode and mask. A flag is compared
// through the mask with PARAM_REDUNDANT left out of the mode, while an integer is selected even
// when the mask differs. PARAM_NO_SENS is refused under PARAM_REDUNDANT although the PARAM_REAL
// bit matches.
TEST(ListingSelection, ParamSelectedRule) {
  const struct {
    int f, m, c;
    bool expected;
  } cases[] = {
      {PARAM_REAL, PARAM_REAL, 0, true},
      {PARAM_REAL, PARAM_INTEGER, 0, false},
      {PARAM_REAL | PARAM_COMPUTED, PARAM_REAL, 0, false},  // asked for only on request
      {PARAM_REAL | PARAM_COMPUTED, PARAM_REAL | PARAM_COMPUTED, 0, true},
      {PARAM_REAL | PARAM_NO_SENS, PARAM_REAL | PARAM_REDUNDANT, 0, false},
      {PARAM_FLAG, PARAM_INTEGER, PARAM_INTEGER, true},     // a flag when mask equals mode
      {PARAM_FLAG, PARAM_INTEGER, PARAM_REAL, false},
      {PARAM_FLAG, PARAM_INTEGER | PARAM_REDUNDANT, PARAM_INTEGER, true},
      {PARAM_INTEGER, PARAM_INTEGER | PARAM_REDUNDANT, PARAM_REAL, true},
  };
  for (const auto& k : cases) EXPECT_EQ(param_selected(k.f, k.m, k.c), k.expected) << k.f << " " << k.m << " " << k.c;
}

// A device type of the test: two instance parameters, three model ones, an
// ask routine that answers 2200 for id 1.
const ParameterDescriptor kInstanceParams[] = {
    {"r", 1, PARAM_REAL | PARAM_ASK | PARAM_SET, "Resistance", UNITS_VOLT},
    {"i", 2, PARAM_REAL | PARAM_ASK | PARAM_COMPUTED, "Current", UNITS_AMP},
};
// None of these has PARAM_ASK, yet the model lists below still return them, so listing does not
// depend on that bit.
const ParameterDescriptor kModelParams[] = {
    {"rsh", 1, PARAM_REAL | PARAM_SET, "Sheet resistance", UNITS_NONE},
    {"n", 2, PARAM_INTEGER | PARAM_SET, "Count", UNITS_NONE},
    {"on", 3, PARAM_FLAG | PARAM_SET, "Switch", UNITS_NONE},
};
// Refuses id 2, the computed current, so that a test can follow the error code out through
// format_instance_param.
int test_ask(EngineCircuit*, InstanceRecord*, int id, ParamValue* value, ParamValue*) {
  if (id != 1) return ERR_BAD_PARAM;
  value->rValue = 2200.0;
  return OK;
}
int test_model_ask(EngineCircuit*, ModelRecord*, int id, ParamValue* value) {
  if (id != 2) return ERR_BAD_PARAM;
  value->iValue = 3;
  return OK;
}
const DeviceDescriptor kTestDevice{.name = "Tester",
                                   .description = "A device for listing tests",
                                   .instanceParamCount = 2,
                                   .instanceParams = kInstanceParams,
                                   .modelParamCount = 3,
                                   .modelParams = kModelParams,
                                   .ask = test_ask,
                                   .mAsk = test_model_ask};

// Runs each test with kTestDevice as the one device type, so a model of type 0 belongs to it. The
// earlier list is put back afterwards, because the device table is global.
class Listings : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    savedList = DEVices;
    savedCount = DEVcount;
    ASSERT_EQ(CKTsetDeviceList(list, 1), OK);
  }
  void TearDown() override {
    (void)CKTsetDeviceList(savedList, savedCount);
    FrontEnd::TearDown();
  }
  const DeviceDescriptor* list[1] = {&kTestDevice};
  const DeviceDescriptor* const* savedList = nullptr;
  int savedCount = 0;
};

TEST_F(Listings, ModelAndInstanceParameterLists) {
  ModelRecord model{0, nullptr, nullptr, "mod1"};
  ParamListEntry* entries = nullptr;
  // rsh and n match the mode; the flag stays out because the mask 0 differs from the mode.
  EXPECT_EQ(list_model_params(&entries, &model, PARAM_REAL | PARAM_INTEGER, 0), 2);
  ASSERT_NE(entries, nullptr);
  EXPECT_STREQ(entries[0].name, "rsh");
  EXPECT_STREQ(entries[1].name, "n");
  // The entry points into the device's own table, not at a copy, so the descriptor outlives the
  // array of entries.
  EXPECT_EQ(entries[1].param, &kModelParams[1]);
  // A null name ends the array, one place past the count returned.
  EXPECT_EQ(entries[2].name, nullptr);
  // Each listing call overwrites the pointer with a new array, so the old one must be freed first.
  checked_free(entries);
  // The flag joins when the mask equals the mode.
  EXPECT_EQ(list_model_params(&entries, &model, PARAM_REAL | PARAM_INTEGER, PARAM_REAL | PARAM_INTEGER), 3);
  checked_free(entries);
  // The computed current only on request.
  EXPECT_EQ(list_instance_params(&entries, &model, PARAM_REAL, 0), 1);
  checked_free(entries);
  EXPECT_EQ(list_instance_params(&entries, &model, PARAM_REAL | PARAM_COMPUTED, 0), 2);
  EXPECT_STREQ(entries[1].name, "i");
  checked_free(entries);
  EXPECT_EQ(list_instance_params(&entries, nullptr, PARAM_REAL, 0), 0);
  // Without a model there is no array to free: the pointer left over from the freed list must be
  // reset to null.
  EXPECT_EQ(entries, nullptr);
  EXPECT_STREQ(model_type_description(&model), "A device for listing tests");
}

TEST_F(Listings, AskedParameterTexts) {
  ModelRecord model{0, nullptr, nullptr, "mod1"};
  InstanceRecord inst{&model, nullptr, "r1", 0, {}};
  InstanceRecord bare{nullptr, nullptr, "r2", 0, {}};
  std::string out;
  // No circuit is needed, because the ask routines of the test device ignore it.
  EXPECT_EQ(format_instance_param(nullptr, &inst, &kInstanceParams[0], out), OK);
  EXPECT_EQ(out, "2.2kV");
  EXPECT_EQ(format_instance_param(nullptr, &inst, &kInstanceParams[1], out), ERR_BAD_PARAM);
  EXPECT_EQ(format_instance_param(nullptr, nullptr, &kInstanceParams[0], out), 3);
  EXPECT_EQ(format_model_param(nullptr, &model, &kModelParams[1], out), OK);
  EXPECT_EQ(out, "3 ");
  EXPECT_EQ(format_model_param(nullptr, nullptr, &kModelParams[1], out), 4);
  EXPECT_STREQ(instance_model_name(&inst), "mod1");
  EXPECT_STREQ(instance_model_name(&bare), "<NONE>");
}

TEST_F(FrontEnd, OptionListAndValue) {
  ParamListEntry* entries = nullptr;
  int n = list_option_params(&entries);
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; i++) {
    EXPECT_NE(entries[i].param->type & PARAM_ASK, 0) << entries[i].name;
    if (i > 0) {
      // Strictly rising descriptor addresses mean that the list keeps the order of the option
      // table and holds no entry twice.
      EXPECT_LT(entries[i - 1].param, entries[i].param);
    }
  }
  EXPECT_EQ(entries[n].name, nullptr);
  checked_free(entries);

  LoadedCircuit circuit;
  ASSERT_EQ(CKTinit(&circuit.engine_circuit), OK);
  AnalysisTask* task = nullptr;
  ASSERT_EQ(newTask(&task, "special"), OK);
  ASSERT_EQ(CKTaddAnalysis(ANALYSIS_OPTIONS, "options", &circuit.current_options, task), OK);
  circuit.current_task = task;
  ParameterDescriptor reltol = param(PARAM_REAL | PARAM_SET, UNITS_NONE, 2, "reltol");
  std::string out;
  EXPECT_EQ(format_option_value(&circuit, &reltol, out), OK);
  // 1m is 1e-3, the value in a new task on which no option has been set.
  EXPECT_EQ(out, "1m");
  (void)CKTdeleteTask(circuit.engine_circuit, task);
  CKTdelete(circuit.engine_circuit);
}

TEST_F(FrontEnd, VectorListsByHierarchyLevel) {
  DataPlot* p = make_plot("TRAN", "time", {0.0, 1.0});
  // Each leading x1_ or x2_ part counts as one level: v(1) is at level 0, x1_v(2) at 1 and
  // x1_x2_v(3) at 2.
  add_real(p, "v(1)", {1.0, 2.0});
  add_real(p, "x1_v(2)", {1.0, 2.0});
  add_real(p, "x1_x2_v(3)", {1.0, 2.0});
  // Without samples it appears in none of the lists: asking for all levels with -1 gives 4, the
  // three vectors above and time.
  add_real(p, "empty", {});
  VectorNameEntry* list = nullptr;
  EXPECT_EQ(list_plot_vectors(p, &list, 0), 2);
  EXPECT_STREQ(list[0].name, "v(1)");  // list order: newest first, the scale last
  EXPECT_STREQ(list[1].name, "time");
  EXPECT_EQ(list[2].vector, nullptr);
  checked_free(list);
  EXPECT_EQ(list_plot_vectors(p, &list, 2), 1);
  EXPECT_STREQ(list[0].name, "x1_x2_v(3)");
  checked_free(list);
  EXPECT_EQ(list_plot_vectors(p, &list, -1), 4);
  checked_free(list);

  DataPlot* none = plot_create("OP");
  testing::internal::CaptureStdout();
  EXPECT_EQ(list_plot_vectors(none, &list, -1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "There are no vectors currently active.\n");
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(list_plot_vectors(nullptr, &list, -1), 0);
}

TEST_F(FrontEnd, PrintedVectorValues) {
  DataPlot* p = make_plot("TRAN", "time", {0.0, 1e-3, 2e-3});
  // The last value is printed as -0.0001235, rounded to four significant digits.
  DataVector* v = add_real(p, "v(1)", {1.0, 2.5, -0.00012345678});
  add_complex(p, "i(v1)", {{1.0, -2.0}});
  // A vector with a single sample prints as name = value, a longer one as a heading with one value
  // per line.
  add_real(p, "a", {3.25});
  testing::internal::CaptureStdout();
  print_vector_values(v);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "        v(1)\n1\n2.5\n-0.0001235\n");

  testing::internal::CaptureStdout();
  // The expected order a, i(v1), time, v(1) is that of the names; newest first would put v(1)
  // before time.
  EXPECT_EQ(print_plot_vectors(p), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "a = 3.25\n"
            "i(v1) = 1,    -2\n"
            "        time\n0\n0.001\n0.002\n"
            "        v(1)\n1\n2.5\n-0.0001235\n");
}

}  // namespace
