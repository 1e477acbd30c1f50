// Output interface: which outputs a plot saves, vector units, point storage
// and growth, plot families, grid attributes and the engine message printer.
#include "frontend/output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "frontend/wordlist.h"
#include "input/loaded_circuit.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/report/messages.h"
#include "kernel/report/window_link.h"
#include "kernel/taskrun.h"

namespace {

// A loaded circuit, an engine circuit and one zeroed job record of any
// analysis; plots made by the test are destroyed afterwards.
class OutputTest : public ::testing::Test {
 protected:
  // output_begin_plot is given only the engine circuit and the job, so the save words and the
  // title set on circuit_ are found through currentCircuit.
  void SetUp() override {
    ASSERT_EQ(CKTinit(&engine_), 0);
    circuit_.engine_circuit = engine_;
    circuit_.title = "test circuit";
    saved_ = currentCircuit;
    currentCircuit = &circuit_;
    // An all zero job has a null plot pointer, which TearDown relies on when a test starts no
    // plot.
    std::memset(job_, 0, sizeof job_);
  }
  void TearDown() override {
    if (output_running_plot()) (void)output_end_plot(output_running_plot());
    // Frees the plot the job still holds. A test that destroys its plot itself must clear
    // job()->plot, or it would be freed twice.
    if (job()->plot) plot_destroy(job()->plot);
    words_free(circuit_.save_list);
    words_free(circuit_.window_save_words);
    currentCircuit = saved_;
    (void)CKTdelete(engine_);
  }

  // The raw bytes are seen both as the common job and as the record of one analysis, so each
  // record used with as must begin with the AnalysisJob fields.
  AnalysisJob* job() { return reinterpret_cast<AnalysisJob*>(job_); }
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(job_);
  }
  // Adds to the words already there; a test that wants a new list frees and clears the old one
  // first.
  void saveWords(std::initializer_list<const char*> words) {
    for (const char* w : words) circuit_.save_list = words_add(circuit_.save_list, copy_string(w));
  }
  // A transient job from 0 to stop with the step.
  void tran(double stop, double step) {
    job()->type = ANALYSIS_TRAN;
    as<TRANjob>()->stopTime = stop;
    as<TRANjob>()->timeStep = step;
  }
  // Starts a plot on the current job and leaves it in plot_, swallowing what is printed to stdout.
  // The scale is real in all cases; kind sets the type of the outputs. Tests pass temporary name
  // lists, so the array must not be needed after the call.
  int begin(const std::vector<const char*>& names, const char* scale = "time", int kind = PARAM_REAL) {
    testing::internal::CaptureStdout();
    int rc = output_begin_plot(engine_, job(), "tran", scale, PARAM_REAL, static_cast<int>(names.size()),
                               names.data(), kind, &plot_);
    testing::internal::GetCapturedStdout();
    return rc;
  }
  // The vector list has the newest first, so inserting at the front restores the order of
  // creation. The scale is left out, and a null plot gives an empty list.
  std::vector<std::string> savedNames() {
    std::vector<std::string> out;
    for (DataVector* v = plot_ ? plot_->vectors : nullptr; v; v = v->next_vector)
      if (v != plot_->plot_scale) out.insert(out.begin(), v->vector_name);
    return out;
  }
  DataVector* find(const char* name) {
    for (DataVector* v = plot_->vectors; v; v = v->next_vector)
      if (std::strcmp(v->vector_name, name) == 0) return v;
    return nullptr;
  }

  LoadedCircuit circuit_;
  LoadedCircuit* saved_ = nullptr;
  EngineCircuit* engine_ = nullptr;
  // Has the size of both records together, so either fits; another job type used through as must
  // fit here too.
  alignas(16) unsigned char job_[sizeof(DCjob) + sizeof(NOISEjob)];
  DataPlot* plot_ = nullptr;
};

// The last name is an internal node, which the cases below save only when the word internalnodes
// is present.
const std::vector<const char*> kNames = {"1", "2", "vin#branch", "q1#collector"};

TEST_F(OutputTest, SaveListSelectsOutputs) {
  struct Case {
    std::vector<const char*> words;
    std::vector<std::string> saved;
  };
  // An empty saved list stands for a refused run. The keywords match in any case. internalnodes
  // alone means everything, but beside 1 it adds nothing, and beside q* it lets the pattern reach
  // q1#collector. A plain * does not reach that name.
  const Case cases[] = {
      {{}, {"1", "2", "vin#branch"}},
      {{"1"}, {"1"}},
      {{"1", "internalnodes"}, {"1"}},
      {{"internalnodes"}, {"1", "2", "vin#branch", "q1#collector"}},
      {{"q*", "internalnodes"}, {"q1#collector"}},
      {{"all"}, {"1", "2", "vin#branch"}},
      {{"ALL", "InternalNodes"}, {"1", "2", "vin#branch", "q1#collector"}},
      {{"1", "*"}, {"1", "2", "vin#branch"}},
      {{"v(1)"}, {}},  // a save word is a pattern on the output name, not a v() expression
      {{"vin#*", "time"}, {"vin#branch"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size() ? c.words[0] : "(none)");
    words_free(circuit_.save_list);
    circuit_.save_list = nullptr;
    saveWords({});
    for (const char* w : c.words) circuit_.save_list = words_add(circuit_.save_list, copy_string(w));
    tran(1e-3, 1e-5);
    testing::internal::CaptureStderr();
    int rc = begin(kNames);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.saved.empty()) {
      EXPECT_EQ(rc, 14);
      EXPECT_EQ(err, "Error: no data to save for Transient analysis: analysis not run.\n");
      EXPECT_EQ(job()->plot, nullptr);
      // plot_ still held the destroyed plot of the case before, so this null is written by
      // output_begin_plot.
      EXPECT_EQ(plot_, nullptr);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(savedNames(), c.saved);
    EXPECT_EQ(plot_->vector_count, static_cast<int>(c.saved.size()));
    ASSERT_NE(plot_->plot_scale, nullptr);
    EXPECT_STREQ(plot_->plot_scale->vector_name, "time");
    EXPECT_STREQ(plot_->type_name, "TRAN");
    EXPECT_STREQ(plot_->plot_title, "test circuit");
    (void)output_end_plot(plot_);
    plot_destroy(job()->plot);
    // Cleared so that neither the next round nor TearDown meets the destroyed plot.
    job()->plot = nullptr;
  }
}

// Each saved output takes the point's value at its own name's position,
// when the saved names leave gaps among the values and when they do not.
TEST_F(OutputTest, SavedOutputsTakeTheirOwnValues) {
  const std::vector<const char*> names = {"1", "2", "vin#branch", "3", "4", "5"};
  const struct {
    std::vector<const char*> words;
    std::vector<int> saved;  // positions among the names
  } cases[] = {
      {{}, {0, 1, 2, 3, 4, 5}},
      {{"1", "vin#branch", "3", "5"}, {0, 2, 3, 5}},
      {{"2", "4"}, {1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.size());
    words_free(circuit_.save_list);
    circuit_.save_list = nullptr;
    for (const char* w : c.words) circuit_.save_list = words_add(circuit_.save_list, copy_string(w));
    tran(1e-3, 1e-5);
    ASSERT_EQ(begin(names), 0);
    // The value at position k is 10 * (k + 1), so a value taken from a neighbour shows: with 2 and
    // 4 saved, the first samples must be 20 and 50.
    double values[6] = {10, 20, 30, 40, 50, 60};
    ParamValue ref, vals;
    vals.v.count = 6;
    vals.v.rVec = values;
    ASSERT_EQ(output_add_point(plot_, &ref, &vals), 0);
    // The same array is reused with its signs turned, so the first sample stays right only if the
    // point was copied.
    for (double& v : values) v = -v;
    ASSERT_EQ(output_add_point(plot_, &ref, &vals), 0);
    (void)output_end_plot(plot_);
    EXPECT_EQ(plot_->vector_count, static_cast<int>(c.saved.size()));
    for (int k : c.saved) {
      DataVector* v = find(names[k]);
      ASSERT_NE(v, nullptr) << names[k];
      ASSERT_EQ(v->sample_count, 2);
      EXPECT_EQ(v->real_data[0], 10.0 * (k + 1)) << names[k];
      EXPECT_EQ(v->real_data[1], -10.0 * (k + 1)) << names[k];
    }
    plot_destroy(job()->plot);
    job()->plot = nullptr;
  }
}

TEST_F(OutputTest, WindowListsReplaceTheCardSaveList) {
  // Must not be saved: once the window gives lists, the 1 of the card is left out, while the
  // window's nodes and words are joined.
  saveWords({"1"});
  WordList* nodes = words_add(nullptr, copy_string("2"));
  circuit_.window_save_nodes = nodes;
  circuit_.window_save_words = words_add(nullptr, copy_string("vin#*"));
  tran(1e-3, 1e-4);
  ASSERT_EQ(begin(kNames), 0);
  EXPECT_EQ(savedNames(), (std::vector<std::string>{"2", "vin#branch"}));
  // TearDown frees the window's word list but not this one, so the test detaches and frees it.
  circuit_.window_save_nodes = nullptr;
  words_free(nodes);
}

TEST_F(OutputTest, ScaleOnlySaveListRunsNothing) {
  // The word matches the scale and no output, which counts as nothing to save.
  saveWords({"time"});
  tran(1e-3, 1e-5);
  testing::internal::CaptureStderr();
  EXPECT_EQ(begin(kNames), 14);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: no data to save for Transient analysis: analysis not run.\n");
  EXPECT_EQ(job()->plot, nullptr);
}

TEST_F(OutputTest, HierarchyLevelLimit) {
  const std::vector<const char*> names = {"out", "x1_out", "x1_x2_n"};
  saveWords({"level=0", "zz"});
  tran(1e-3, 1e-4);
  ASSERT_EQ(begin(names), 0);
  EXPECT_EQ(savedNames(), (std::vector<std::string>{"out"}));
  (void)output_end_plot(plot_);
  plot_destroy(job()->plot);
  job()->plot = nullptr;
  words_free(circuit_.save_list);
  circuit_.save_list = nullptr;
  // level=1 reaches out and x1_out; x1_x2_n lies one level deeper and comes in through the pattern
  // alone.
  saveWords({"level=1", "x1_x2*"});
  ASSERT_EQ(begin(names), 0);
  EXPECT_EQ(savedNames(), (std::vector<std::string>{"out", "x1_out", "x1_x2_n"}));
}

TEST_F(OutputTest, DcSweepWithNoPointsIsRefused) {
  job()->type = ANALYSIS_DC;
  as<DCjob>()->start[0] = 0;
  as<DCjob>()->stop[0] = 1;
  // A step of 0 cannot get from 0 to 1, so the range is refused before a plot is made.
  as<DCjob>()->step[0] = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(begin({"1"}, "v-sweep"), 14);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: bad sweep range for D.C. Transfer curve analysis: analysis not run.\n");
  EXPECT_EQ(job()->plot, nullptr);
}

TEST_F(OutputTest, UnitsFollowTheNames) {
  tran(1e-3, 1e-4);
  ASSERT_EQ(begin({"out", "v1#branch"}), 0);
  EXPECT_EQ(find("time")->vector_units, kOutUnitsSecond);
  EXPECT_EQ(find("out")->vector_units, kOutUnitsVolt);
  EXPECT_EQ(find("v1#branch")->vector_units, kOutUnitsAmp);
  EXPECT_EQ(find("out")->vector_flags, VF_REAL | VF_PERMANENT);
  (void)output_end_plot(plot_);
  plot_destroy(job()->plot);

  // Also clears job()->plot, which still points at the plot just destroyed.
  std::memset(job_, 0, sizeof job_);
  job()->type = ANALYSIS_NOISE;
  // With a source named i1 the input noise is in amperes, while the output noise is in volts. The
  // spectra are per hertz; the total is not.
  as<NOISEjob>()->inputSourceName = "i1";
  as<NOISEjob>()->stepKind = AC_STEP_DECADE;
  as<NOISEjob>()->startFreq = 1;
  as<NOISEjob>()->stopFreq = 100;
  as<NOISEjob>()->numPoints = 5;
  ASSERT_EQ(begin({"onoise_spectrum", "inoise_spectrum", "inoise_total"}, "frequency"), 0);
  EXPECT_EQ(find("frequency")->vector_units, kOutUnitsPerSecond);
  EXPECT_EQ(find("onoise_spectrum")->vector_units, kOutUnitsVoltSquaredPerHertz);
  EXPECT_EQ(find("inoise_spectrum")->vector_units, kOutUnitsAmpSquaredPerHertz);
  EXPECT_EQ(find("inoise_total")->vector_units, kOutUnitsAmpSquared);
}

// A full plot grows by a sixteenth of its room; at its end a vector keeps a
// slack of at most a sixteenth of its samples and is cut to them otherwise.
TEST_F(OutputTest, GrowthBySixteenthsAndTrim) {
  // At the end the slack decides: 40780 - 40000 is 780, under 2500, a sixteenth of the samples,
  // and 34000 - 32001 is 1999, just under 2000, so both keep their room. With 100 points the slack
  // of 31900 is far over 6, and the room is cut to 100.
  struct Case {
    int points;
    int32_t grown;  // room once every point is in
    int32_t kept;   // room after the end
  };
  // 32000 -> 34000 -> 36125 -> 38382 -> 40780 (each a sixteenth more).
  for (const Case& c : {Case{40000, 40780, 40780}, Case{32001, 34000, 34000}, Case{100, 32000, 100}}) {
    tran(1.0, 1e-5);  // estimate 100000, held at 32000
    ASSERT_EQ(begin({"1", "2"}), 0);
    EXPECT_EQ(output_capacity(), 32000);
    std::vector<double> values(2);
    ParamValue ref, vals;
    vals.v.count = 2;
    vals.v.rVec = values.data();
    for (int i = 0; i < c.points; ++i) {
      ref.rValue = i * 1e-5;
      values[0] = i;
      values[1] = -2.0 * i;
      ASSERT_EQ(output_add_point(plot_, &ref, &vals), 0);
    }
    EXPECT_EQ(output_capacity(), c.grown) << c.points;
    // Looked up before the plot ends and read after it, so ending may replace the sample array but
    // not the vector itself.
    DataVector* two = find("2");
    (void)output_end_plot(plot_);
    EXPECT_EQ(output_running_plot(), nullptr);
    EXPECT_EQ(two->sample_count, c.points);
    EXPECT_EQ(two->capacity, c.kept) << c.points;
    EXPECT_EQ(plot_->plot_scale->capacity, c.kept) << c.points;
    // First, middle and last sample show that growing and cutting kept the contents.
    for (int i : {0, c.points / 2, c.points - 1}) {
      EXPECT_DOUBLE_EQ(two->real_data[i], -2.0 * i);
      EXPECT_DOUBLE_EQ(plot_->plot_scale->real_data[i], i * 1e-5);
    }
    EXPECT_EQ(plot_->plot_scale->sample_count, c.points);
    ASSERT_NE(plot_->name_index, nullptr);
    EXPECT_EQ(samples_retired_count(), 0u);  // no reader: the old arrays are freed
    plot_destroy(job()->plot);
    job()->plot = nullptr;
  }
}

// An operating point's plot: room for one value per vector (short names and
// single values are kept side by side in chunks, longer names in blocks of
// their own). A second point grows every vector; a renamed vector and one
// taken out of the plot free their blocks one by one, the rest go with the
// plot (the sanitizers see a double free or a use after free).
TEST_F(OutputTest, OnePointPlotsKeepNamesAndValuesThroughGrowthAndFreeing) {
  job()->type = ANALYSIS_OP;
  const std::vector<const char*> names = {"1", "a_long_node_name_of_the_x1_x2", "vin#branch", "n2"};
  testing::internal::CaptureStdout();
  // Not started through begin(), which passes the name tran; an operating point also has no scale.
  ASSERT_EQ(output_begin_plot(engine_, job(), "op", nullptr, PARAM_REAL, static_cast<int>(names.size()),
                              names.data(), PARAM_REAL, &plot_),
            0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(output_capacity(), 1);
  EXPECT_EQ(savedNames(), (std::vector<std::string>{"1", "a_long_node_name_of_the_x1_x2", "vin#branch", "n2"}));
  double values[4] = {1.5, -2.0, 1e-3, 4.0};
  ParamValue ref, vals;
  vals.v.count = 4;
  vals.v.rVec = values;
  ASSERT_EQ(output_add_point(plot_, &ref, &vals), 0);
  // The array now holds the second point, so the first is checked below as values[i] / 10.
  for (double& v : values) v *= 10;
  ASSERT_EQ(output_add_point(plot_, &ref, &vals), 0);
  (void)output_end_plot(plot_);
  for (int i = 0; i < 4; ++i) {
    DataVector* v = find(names[i]);
    ASSERT_NE(v, nullptr) << names[i];
    EXPECT_EQ(v->sample_count, 2);
    EXPECT_EQ(v->real_data[0], values[i] / 10);
    EXPECT_EQ(v->real_data[1], values[i]);
  }
  DataVector* renamed = find("1");
  renamed->vector_name = static_cast<char*>(checked_free(renamed->vector_name));
  renamed->vector_name = copy_string("v(1)");
  DataVector* taken = find("n2");
  // Being first in the list, the vector can be unlinked by moving the head alone.
  ASSERT_EQ(plot_->vectors, taken);  // the newest first
  plot_->vectors = taken->next_vector;
  plot_->vector_count -= 1;
  // The index was built with the vector that is being taken out, so it goes before that vector is
  // deleted.
  checked_free(plot_->name_index);
  plot_->name_index = nullptr;
  taken->vector_flags &= ~VF_PERMANENT;
  vec_delete(taken);
  EXPECT_EQ(find("v(1)")->real_data[1], 15.0);
}

TEST_F(OutputTest, GrowthFailureClosesThePlotAndUnwinds) {
  AnalysisWindowLink window;
  job()->window = &window;
  tran(1e-3, 1e-4);  // 10 points expected
  ASSERT_EQ(begin({"1"}), 0);
  ASSERT_EQ(output_capacity(), 10);
  double value = 0;
  ParamValue ref, vals;
  vals.v.count = 1;
  vals.v.rVec = &value;
  // Fills the room exactly, so that the next point is the one that must allocate.
  for (int i = 0; i < 10; ++i) {
    value = i;
    ref.rValue = i * 1e-4;
    ASSERT_EQ(output_add_point(plot_, &ref, &vals), 0);
  }
  // The next allocation fails, which is the growth for the eleventh point.
  set_allocation_failure_countdown(0);
  int code = 0;
  // The failure does not come back as a return code; it unwinds the run with an exception, and
  // code stays 0 if none is thrown.
  try {
    (void)output_add_point(plot_, &ref, &vals);
  } catch (const TaskRunUnwind& u) {
    code = u.code;
  }
  set_allocation_failure_countdown(-1);
  EXPECT_EQ(code, 8);
  EXPECT_EQ(output_running_plot(), nullptr);  // closed, what was stored kept
  EXPECT_EQ(find("1")->sample_count, 10);
  EXPECT_EQ(find("1")->real_data[9], 9.0);
  EXPECT_EQ(window.fResultLock.Count(), 1);  // the result lock was given back
  // The window is a local and is gone by the time TearDown uses the job.
  job()->window = nullptr;
  // Messages queued by the failure must not reach another test.
  AnalysisMessageQueue().Clear();
}

TEST_F(OutputTest, ComplexPointsAndNoDeviceCurrentsInAc) {
  // The word adds no entry in this analysis: the count below is 1, for out alone.
  circuit_.window_save_words = words_add(nullptr, copy_string("devicecurrents"));
  job()->type = ANALYSIS_AC;
  as<ACjob>()->stepKind = AC_STEP_LINEAR;
  as<ACjob>()->startFreq = 1;
  as<ACjob>()->stopFreq = 3;
  as<ACjob>()->numPoints = 3;
  ASSERT_EQ(begin({"out"}, "frequency", PARAM_COMPLEX), 0);
  EXPECT_EQ(output_entry_count(), 1);
  std::complex<double> values[1] = {{0.5, -0.25}};
  ParamValue ref, vals;
  ref.rValue = 2.0;
  vals.v.count = 1;
  vals.v.cVec = values;
  ASSERT_EQ(output_add_point(plot_, &ref, &vals), 0);
  DataVector* out = find("out");
  EXPECT_TRUE(out->vector_flags & VF_COMPLEX);
  EXPECT_EQ(out->complex_data[0].re, 0.5);
  EXPECT_EQ(out->complex_data[0].im, -0.25);
  EXPECT_EQ(plot_->plot_scale->real_data[0], 2.0);
  // A null name means the scale of the plot; a name picks that vector.
  EXPECT_EQ(output_set_attributes(plot_, nullptr, OUTATTR_LOGARITHMIC, nullptr), 0);
  EXPECT_EQ(plot_->plot_scale->grid_type, 1);
  EXPECT_EQ(output_set_attributes(plot_, "out", OUTATTR_LOGARITHMIC, nullptr), 0);
  EXPECT_EQ(out->grid_type, 1);
  // This attribute number is refused with 10, and the grid type stays as it was.
  EXPECT_EQ(output_set_attributes(plot_, nullptr, 3, nullptr), 10);
  EXPECT_EQ(plot_->plot_scale->grid_type, 1);
}

TEST_F(OutputTest, SweepFamilyMembersShareTheName) {
  // A sweep vector of two temperatures, at its second value.
  DataVector sweep{};
  double temps[2] = {0, 27};
  sweep.vector_name = const_cast<char*>("temp");
  sweep.real_data = temps;
  sweep.sample_count = 2;
  // Index 1 selects 27, the value the family member must carry.
  sweep.current_point = 1;
  circuit_.sweep_vector = &sweep;
  tran(1e-3, 1e-4);
  ASSERT_EQ(begin({"1"}), 0);
  DataPlot* head = plot_;
  (void)output_end_plot(plot_);
  // The job still holds the first plot, so this one is linked behind it as a member.
  ASSERT_EQ(begin({"1"}), 0);
  DataPlot* member = plot_;
  (void)output_end_plot(plot_);
  // sweep is a local, so the circuit lets go of it before the test returns.
  circuit_.sweep_vector = nullptr;
  EXPECT_EQ(job()->plot, head);
  EXPECT_EQ(head->next_member, member);
  EXPECT_TRUE(head->plot_flags & PF_FAMILY_HEAD);
  EXPECT_FALSE(member->plot_flags & PF_FAMILY_HEAD);
  EXPECT_STREQ(member->unique_name, head->unique_name);
  EXPECT_STREQ(member->sweep_name, "temp");
  EXPECT_EQ(member->sweep_value, 27.0);
}

// The v() wrapper is dropped only when its bracket closes, the rest must match in full, and case
// counts.
TEST(OutputWords, NamesAndDeviceParameterWords) {
  EXPECT_TRUE(vector_names_equal("v(out)", "out"));
  EXPECT_TRUE(vector_names_equal("out", "out"));
  EXPECT_FALSE(vector_names_equal("v(out", "out"));
  EXPECT_FALSE(vector_names_equal("Out", "out"));
  EXPECT_FALSE(vector_names_equal("v(outx)", "out"));

  std::string d, p, i;
  EXPECT_TRUE(split_device_param_name("@m1[id]", d, p, i));
  EXPECT_EQ(d, "m1");
  EXPECT_EQ(p, "id");
  EXPECT_TRUE(split_device_param_name("@q1[ic,2]", d, p, i));
  EXPECT_EQ(p, "ic");
  EXPECT_EQ(i, "2");
  // p still held ic from the call before, so a name without brackets must clear it.
  EXPECT_TRUE(split_device_param_name("@r1", d, p, i));
  EXPECT_EQ(d, "r1");
  EXPECT_EQ(p, "");
  EXPECT_FALSE(split_device_param_name("m1[id]", d, p, i));
  EXPECT_FALSE(split_device_param_name("@m1[id", d, p, i));
  EXPECT_FALSE(split_device_param_name("@m1[id]x", d, p, i));
  // A device name of 600 characters is refused rather than cut.
  EXPECT_FALSE(split_device_param_name(("@" + std::string(600, 'a') + "[id]").c_str(), d, p, i));
}

TEST(OutputMessages, EngineMessageLines) {
  // One name for two places: the null after q2n ends the names, and the second %s reads (null).
  const char* names[] = {"q2n", nullptr};
  testing::internal::CaptureStdout();
  EXPECT_EQ(print_engine_message(MSG_WARNING, "model %s not found in %s", names), 0);
  // Without names the %s reads (null). Only %s is replaced, so the doubled percent sign stays
  // doubled.
  print_engine_message(MSG_NOTE, "100%%s done %s", nullptr);
  print_engine_message(77, "plain", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: model q2n not found in (null)\nNote: 100%%s done (null)\nplain\n");
  testing::internal::CaptureStderr();
  // The fatal and panic levels go to stderr, the levels above to stdout.
  print_engine_message(MSG_FATAL, "%s", names);
  print_engine_message(MSG_PANIC, std::string(700, 'x').c_str(), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 17), "Fatal error: q2n\n");
  // 17 is the length of the first line with its newline; the second has 511 characters, prefix
  // included, and a newline of its own.
  EXPECT_EQ(err.size(), 17u + 511u + 1u);  // the composed line is held to 511 characters
}

TEST(OutputTable, SlotsAreTheFrontEndRoutines) {
  FrontEndInterface* t = front_end_table();
  EXPECT_EQ(t->output_begin_plot, &output_begin_plot);
  EXPECT_EQ(t->output_add_point, &output_add_point);
  EXPECT_EQ(t->output_end_plot, &output_end_plot);
  EXPECT_EQ(t->stop_test, &stop_test);
  EXPECT_EQ(t->output_file_reference(), 0);
  EXPECT_EQ(t->output_begin_domain(), 0);
  EXPECT_GE(t->elapsed_seconds(), 0.0);
  // install_front_end changes a global, so the earlier value is kept and put back for the tests
  // that follow.
  FrontEndInterface* saved = gFrontEnd;
  install_front_end();
  EXPECT_EQ(gFrontEnd, t);
  gFrontEnd = saved;
}

}  // namespace
