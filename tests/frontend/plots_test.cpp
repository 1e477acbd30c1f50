// Vectors, plots, sweep families and name lookup.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fe_fixture.h"
#include "frontend/vectors.h"

using namespace fe_test;

namespace {

std::vector<std::string> names_of(DataVector* chain) {
  std::vector<std::string> out;
  for (DataVector* v = chain; v; v = v->chain_next) out.push_back(v->vector_name);
  return out;
}

// Clears the marks a lookup leaves on the plot's own vectors.
void release(DataVector* chain) {
  while (chain) {
    DataVector* next = chain->chain_next;
    chain->chain_next = nullptr;
    chain = next;
  }
}

}  // namespace

TEST_F(FrontEnd, UniquePlotNamesShareOneCounter) {
  const char* requests[] = {"TRAN", "TRAN", "TRAN", "AC", "AC", "tran"};
  const char* expected[] = {"TRAN", "TRAN1", "TRAN2", "AC", "AC2", "tran"};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(plot_create(requests[i])->unique_name, expected[i]) << i;
  // "tran" itself is free (exact comparison), but a numbered clash is found ignoring case.
  EXPECT_STREQ(plot_create("tran")->unique_name, "tran3");
}

TEST_F(FrontEnd, DestroyMovesCurrentPlotAndRefusesBadPlots) {
  DataPlot* a = plot_create("A");
  DataPlot* b = plot_create("B");
  DataPlot* c = plot_create("C");  // list: C B A const
  currentPlot = b;
  plot_destroy(b);
  EXPECT_EQ(currentPlot, c);  // the plot before it in the list
  currentPlot = c;
  plot_destroy(c);
  EXPECT_EQ(currentPlot, a);  // it was first: the new first plot

  DataPlot stray{};
  testing::internal::CaptureStderr();
  plot_destroy(constantPlot);
  plot_destroy(&stray);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: can't destroy the constant plot\nInternal Error: kill plot -- not in list\n");
}

TEST_F(FrontEnd, VectorCopiesAndExtremes) {
  DataPlot* p = make_plot("TRAN", "time", ramp(4));
  DataVector* v = add_real(p, "out", {3, -1, 4, 1});
  v->vector_flags |= VF_PERMANENT | VF_HEX;
  DataVector* like = vec_make_like(v, VF_COMPLEX);
  ASSERT_NE(like, nullptr);
  EXPECT_EQ(like->vector_flags, uint32_t{VF_COMPLEX | VF_HEX});
  EXPECT_EQ(like->sample_count, 4);
  EXPECT_EQ(like->vector_name, nullptr);
  EXPECT_EQ(like->owner_plot, p);
  vec_delete(like);

  DataVector* copy = vec_duplicate(v);
  EXPECT_STREQ(copy->vector_name, "out");
  EXPECT_EQ(samples_of(copy), (std::vector<double>{3, -1, 4, 1}));
  double lo, hi;
  vec_min_max(copy, true, &lo, &hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 4);
  copy->real_data[0] = 10;  // the cached pair is answered without scanning
  vec_min_max(copy, true, &lo, &hi);
  EXPECT_EQ(hi, 4);
  vec_delete(copy);

  EXPECT_EQ(vec_make(v, VF_REAL, 0), nullptr);
  DataVector* empty = vec_make_like(v, 0);
  vec_min_max(empty, true, &lo, &hi);
  EXPECT_GT(lo, hi);
  vec_delete(empty);
  vec_delete(v);  // permanent: left alone
  EXPECT_EQ(p->vectors, v);
}

TEST_F(FrontEnd, AllocationFailuresLeaveNothingBehind) {
  DataPlot* p = make_plot("TRAN", "time", ramp(4));
  DataVector* v = add_real(p, "out", {1, 2, 3, 4});
  for (long k = 0; k < 8; k++) {
    set_allocation_failure_countdown(k);
    testing::internal::CaptureStderr();
    DataVector* copy = vec_duplicate(v);
    testing::internal::GetCapturedStderr();
    set_allocation_failure_countdown(-1);
    if (copy) {
      EXPECT_EQ(samples_of(copy), samples_of(v));
      vec_delete(copy);
      break;
    }
  }
  testing::internal::CaptureStderr();
  set_allocation_failure_countdown(0);
  EXPECT_EQ(vec_alloc_data(16), nullptr);
  set_allocation_failure_countdown(-1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Not enough memory available for vector\n");
}

TEST_F(FrontEnd, StringAndParameterConstants) {
  DataVector* mark = constants_mark();
  DataVector* off = vec_string_constant("offset_value");
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off->vector_flags, uint32_t{0x201});
  char text[8];
  std::memcpy(text, off->real_data, 8);
  EXPECT_STREQ(text, "offset_");
  DataVector* pi = vec_make(nullptr, VF_REAL, 1);
  pi->real_data[0] = 3.14159;
  pi->vector_name = copy_string("pi");
  vec_add_constants(pi);
  EXPECT_EQ(constantPlot->vectors, pi);
  EXPECT_TRUE(pi->vector_flags & VF_CONSTANT);
  constants_release(mark);
  EXPECT_EQ(constantPlot->vectors, mark);
}

TEST_F(FrontEnd, LookupByPlotPrefixesAndConstants) {
  DataVector* mark = constants_mark();
  DataVector* pi = vec_make(nullptr, VF_REAL, 1);
  pi->real_data[0] = 3.14159;
  pi->vector_name = copy_string("pi");
  vec_add_constants(pi);

  DataPlot* tran = make_plot("TRAN", "time", ramp(3));
  DataVector* a = add_real(tran, "1", {1, 2, 3});
  DataPlot* tran1 = make_plot("TRAN", "time", ramp(3));
  DataVector* b = add_real(tran1, "1", {4, 5, 6});
  add_real(tran1, "xyz:1", {7, 8, 9});
  currentPlot = tran1;

  DataVector* r = vec_lookup("tran:1");
  EXPECT_EQ(r, a);
  release(r);
  r = vec_lookup("TRAN1:1");
  EXPECT_EQ(r, b);
  release(r);
  r = vec_lookup("xyz:1");  // no such plot: the whole text is a name
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->vector_name, "xyz:1");
  release(r);
  EXPECT_EQ(vec_lookup("const:pi"), pi);
  EXPECT_EQ(vec_lookup("pi"), pi);  // falls back to the constants, losing the plot
  EXPECT_EQ(pi->owner_plot, nullptr);
  EXPECT_EQ(vec_lookup(""), nullptr);
  EXPECT_EQ(vec_lookup("nothing"), nullptr);

  r = vec_lookup("all:1");
  EXPECT_EQ(names_of(r), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(r, b);  // list order: the newer plot first
  EXPECT_FALSE(b->lookup_marks & VF_ALL);
  EXPECT_TRUE(a->lookup_marks & VF_ALL);
  release(r);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vec_lookup("all:zz"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: plot wildcard (name zz) matches nothing\n");
  constants_release(mark);
}

TEST_F(FrontEnd, PatternsOrderByCaptureAndSkipEmptyVectors) {
  DataPlot* p = make_plot("TRAN", "time", ramp(2));
  add_real(p, "v(2)", {2, 2});
  add_real(p, "v(4)", {4, 4});
  add_real(p, "v(1)", {1, 1});
  add_real(p, "v(3)", {3, 3});
  add_real(p, "v(9)", {});
  currentPlot = p;
  DataVector* r = vec_lookup("v([1:3])");
  EXPECT_EQ(names_of(r), (std::vector<std::string>{"v(1)", "v(2)", "v(3)"}));
  EXPECT_EQ(r->captured_index, 1);
  EXPECT_TRUE(r->lookup_marks & VF_PATTERN);
  release(r);
  r = vec_lookup("v(*)");  // by name when nothing is captured; v(9) is empty
  EXPECT_EQ(names_of(r), (std::vector<std::string>{"v(1)", "v(2)", "v(3)", "v(4)"}));
  release(r);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vec_lookup("v([1:3)"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: unclosed [ in name pattern v([1:3)\n");
}

TEST_F(FrontEnd, ConstantsAsCurrentPlotOnOneThreadOnly) {
  DataPlot* p = make_plot("TRAN", "time", ramp(2));
  add_real(p, "x", {1, 2});
  currentPlot = p;
  DataVector* mark = constants_mark();
  plot_use_constants();
  DataVector* k = vec_make(nullptr, VF_REAL, 1);
  k->vector_name = copy_string("k");
  vec_new(k);  // linked to the constants
  EXPECT_EQ(constantPlot->vectors, k);
  EXPECT_EQ(vec_lookup("x"), nullptr);
  DataVector* seen = nullptr;
  std::thread other([&] {  // another thread keeps its own plot
    currentPlot = p;
    seen = vec_lookup("x");
  });
  other.join();
  EXPECT_NE(seen, nullptr);
  if (seen) seen->chain_next = nullptr;
  plot_restore_current();
  EXPECT_EQ(current_plot(), p);
  constants_release(mark);
}

class Family : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    const double sweeps[] = {1e-3, 2e-3, 3e-3};
    DataPlot* previous = nullptr;
    for (int m = 0; m < 3; m++) {
      DataPlot* p;
      if (!previous) {
        p = make_plot("TRAN", "time", ramp(3));
        p->plot_flags |= PF_FAMILY_HEAD;
        head = p;
      } else {
        // Members hang from the head only and share its name.
        p = static_cast<DataPlot*>(checked_alloc(sizeof(DataPlot)));
        *p = DataPlot{};
        p->unique_name = copy_string(head->unique_name);
        p->type_name = copy_string("TRAN");
        previous->next_member = p;
        DataPlot* saved = currentPlot;
        currentPlot = p;
        p->plot_scale = add_real(p, "time", ramp(3));
        currentPlot = saved;
      }
      p->sweep_name = copy_string("temp");
      p->sweep_value = sweeps[m];
      add_real(p, "1", {10.0 * m, 10.0 * m + 1, 10.0 * m + 2});
      previous = p;
    }
    currentPlot = head;
  }
  DataPlot* head = nullptr;
};

TEST_F(Family, MembersByIndexAndSweepValue) {
  DataVector* r = vec_lookup("@5:1");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->real_data[0], 20);  // clamped to the last member
  EXPECT_TRUE(r->lookup_marks & VF_FAMILY);
  release(r);
  r = vec_lookup("@0:1");
  EXPECT_EQ(r->real_data[0], 0);
  EXPECT_EQ(r->chain_next, nullptr);
  release(r);
  r = vec_lookup("2m:1");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->real_data[0], 10);
  EXPECT_EQ(r->chain_next, nullptr);
  release(r);
  EXPECT_EQ(vec_lookup("2.0004m:1"), nullptr);
  r = vec_lookup("1");  // every member, in family order
  EXPECT_EQ(chain_length(r), 3);
  EXPECT_EQ(r->chain_next->chain_next->real_data[0], 20);
  release(r);
  r = vec_lookup("tran:@1:1");
  EXPECT_EQ(r->real_data[0], 10);
  release(r);
}

TEST_F(FrontEnd, HierarchicalNameOrder) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"out", "x1_out", -1},      // a flat name sorts first
      {"x2_out", "x1_out", 1},    // last segments equal: the earlier ones decide
      {"x1_a", "x9_b", -1},       // the last segment decides first
      {"n2", "n10", -1},          // natural order of digit runs
      {"N2", "n2", -1},           // case only breaks ties
      {"x1_x2_out", "x2_out", 1}, // deeper after shallower when the tails agree
      {"same", "same", 0},
  };
  auto check = [](const Case& c) {
    VectorNameEntry a{c.a, nullptr}, b{c.b, nullptr};
    int r = CompareVectorsByHierName(&a, &b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  };
  for (const auto& c : cases) check(c);
  // Forty levels deep: the first segment decides when all later ones agree,
  // and one level more sorts after.
  std::string deep1 = "x1", deep2 = "x2", shallower = "x1";
  for (int i = 0; i < 39; ++i) {
    deep1 += "_y";
    deep2 += "_y";
    if (i < 38) shallower += "_y";
  }
  check({deep1.c_str(), deep2.c_str(), -1});
  check({deep1.c_str(), shallower.c_str(), 1});
  check({deep2.c_str(), deep2.c_str(), 0});
  // A two-character delimiter splits at non-overlapping occurrences, left
  // to right: "a___b" is "a" and "_b".
  ASSERT_TRUE(set_string_pref("SubDelim", "__"));
  check({"a___b", "c___a", 1});
  check({"a___b", "a__b", -1});  // "_b" < "b"
  ASSERT_TRUE(set_string_pref("SubDelim", "_"));
  DataPlot* p = make_plot("TRAN", "time", ramp(2));
  add_real(p, "x1_b", {1, 1});
  add_real(p, "a", {1, 1});
  add_real(p, "x2_a", {1, 1});
  ASSERT_TRUE(plot_build_name_index(p));
  EXPECT_STREQ(p->name_index[0].name, "a");
  EXPECT_STREQ(p->name_index[1].name, "time");
  EXPECT_STREQ(p->name_index[2].name, "x2_a");
  EXPECT_STREQ(p->name_index[3].name, "x1_b");
  EXPECT_EQ(p->name_index[4].name, nullptr);
}

// The index holds the names in hierarchical order and, among equal names,
// in the plot's order (newest first), whatever order the plot lists them in:
// already in order, in exactly the reverse order, or neither.
TEST_F(FrontEnd, NameIndexIsStableInEveryListOrder) {
  struct Case {
    const char* scale;
    std::vector<const char*> added;  // oldest first: the plot lists them newest first
    std::vector<int> expected;       // positions in `added`, -1 the scale
  };
  const std::vector<Case> cases = {
      {"a", {"b", "c9", "c10"}, {-1, 0, 1, 2}},          // listed strictly descending
      {"z", {"y", "x", "x"}, {2, 1, 0, -1}},             // listed ascending, with equal names
      {"a", {"b", "b", "c"}, {-1, 1, 0, 2}},             // descending but for equal names
      {"m", {"b", "z", "a", "b"}, {2, 3, 0, -1, 1}},     // no order
  };
  for (const Case& c : cases) {
    DataPlot* p = make_plot("TRAN", c.scale, ramp(2));
    std::vector<DataVector*> added;
    for (const char* name : c.added) added.push_back(add_real(p, name, {1, 1}));
    ASSERT_TRUE(plot_build_name_index(p));
    for (std::size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_EQ(p->name_index[k].vector, c.expected[k] < 0 ? p->plot_scale : added[c.expected[k]])
          << c.scale << " entry " << k;
    EXPECT_EQ(p->name_index[c.expected.size()].name, nullptr);
  }
}

namespace {

// Builds the plot's name index and checks it against a stable sort of the
// plot's vectors by the full comparison; returns the number of names.
std::size_t expect_index_as_full_comparison_sorts(DataPlot* p) {
  std::vector<VectorNameEntry> expected;
  for (DataVector* v = p->vectors; v; v = v->next_vector) expected.push_back({v->vector_name, v});
  std::stable_sort(expected.begin(), expected.end(), [](const VectorNameEntry& a, const VectorNameEntry& b) {
    return CompareVectorsByHierName(&a, &b) < 0;
  });
  EXPECT_TRUE(plot_build_name_index(p));
  if (!p->name_index) return expected.size();
  for (std::size_t k = 0; k < expected.size(); ++k) {
    if (p->name_index[k].vector == expected[k].vector) continue;
    ADD_FAILURE() << "entry " << k << ": " << p->name_index[k].name << " where " << expected[k].name << " belongs";
    return expected.size();
  }
  EXPECT_EQ(p->name_index[expected.size()].name, nullptr);
  return expected.size();
}

}  // namespace

// A plot's names in no particular order index as a stable sort by the full
// comparison orders them, whatever their digit runs (leading zeros, runs
// longer than a key holds, more significant digits than a byte counts),
// case, length or delimiters, the last segment the one compared first.
TEST_F(FrontEnd, NameIndexOfManyNamesFollowsTheFullComparison) {
  ASSERT_TRUE(set_string_pref("SubDelim", "_"));
  const std::string longRun(300, '7');
  const char* fragments[] = {"0", "00", "1", "9", "10", "007", "a", "A", "b", "Z", "#", "_", "x1_", "12345678901234567890",
                          "/", ":", "\xb5", "q", longRun.c_str()};
  constexpr int kFragments = sizeof fragments / sizeof fragments[0];
  for (const bool withLongRuns : {false, true}) {
    unsigned x = 17;
    auto next = [&x]() {
      x = x * 214013u + 2531011u;
      return (x >> 16) & 0x7FFF;
    };
    DataPlot* p = make_plot("TRAN", "time", ramp(2));
    for (int i = 0; i < 3000; ++i) {
      std::string name;
      for (int k = 0, n = 1 + static_cast<int>(next() % 6); k < n; ++k)
        name += fragments[next() % (withLongRuns ? kFragments : kFragments - 1)];
      add_real(p, name.c_str(), {1, 1});
    }
    expect_index_as_full_comparison_sorts(p);
  }
}

// A large plot's names, interleaved as a circuit's nodes are (groups by
// leading letter, each listed in order, in reverse, with equal names, or in
// no order; names with and without delimiters), index as a stable sort by
// the full comparison orders them.
TEST_F(FrontEnd, NameIndexOfALargePlotFollowsTheFullComparison) {
  ASSERT_TRUE(set_string_pref("SubDelim", "_"));
  unsigned x = 5;
  auto next = [&x]() {
    x = x * 214013u + 2531011u;
    return (x >> 16) & 0x7FFF;
  };
  DataPlot* p = make_plot("TRAN", "time", ramp(2));
  const int stages = 2500;
  for (int k = 0; k < stages; ++k) {
    const std::string n = std::to_string(k);
    add_real(p, ("b" + n).c_str(), {1, 1});                             // listed strictly descending
    add_real(p, ("c" + std::to_string(stages - k)).c_str(), {1, 1});    // listed ascending
    add_real(p, ("e" + std::to_string(k / 3)).c_str(), {1, 1});         // descending with equal names
    add_real(p, ("q" + std::to_string(next() % 700)).c_str(), {1, 1});  // no order, equal names
    if (k % 5 == 0) add_real(p, ("x" + n + "_b" + n).c_str(), {1, 1});  // delimited
  }
  EXPECT_GT(expect_index_as_full_comparison_sorts(p), 10000u);
}

TEST_F(FrontEnd, SeparatorAndDelimiterFollowThePreferences) {
  ASSERT_TRUE(set_string_pref("AnalSep", "::"));
  ASSERT_TRUE(set_string_pref("SubDelim", "."));
  DataPlot* a = make_plot("TRAN", "time", ramp(2));
  add_real(a, "x1.out", {1, 2});
  DataPlot* b = make_plot("TRAN", "time", ramp(2));
  add_real(b, "x1.out", {3, 4});
  currentPlot = b;
  EXPECT_EQ(hierarchy_level("x1.x2.out"), 2);
  EXPECT_EQ(hierarchy_level("x1_x2_out"), 0);
  Evaluated e;
  evaluate_text("tran::v(x1.out)*2  all::v(x1.out)", e);
  ASSERT_EQ(e.chains.size(), 2u);
  ASSERT_NE(e[0], nullptr) << e.err;
  EXPECT_EQ(samples_of(e[0]), (std::vector<double>{2, 4}));
  ASSERT_EQ(chain_length(e[1]), 2);
  EXPECT_STREQ(e[1]->chain_next->vector_name, "TRAN::v(x1.out)");
}

// A sample array replaced while a reader holds it (a run growing its
// vectors while a graph copies one) is freed only once that reader lets go;
// a reader that comes after the replacement takes the new array.
TEST_F(FrontEnd, AReplacedSampleArrayOutlivesItsReaders) {
  DataVector* v = vec_make(nullptr, VF_REAL, 4);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 4; i++) v->real_data[i] = i + 1;
  double* old = v->real_data;
  std::atomic<int> stage{0};
  double sum = 0;
  std::thread reader([&] {
    SampleReadGuard reading;
    const SampleSnapshot s = vec_published_samples(v);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    for (int i = 0; i < s.count; i++) sum += s.real[i];  // the old array, still there
  });
  while (stage.load() != 1) std::this_thread::yield();
  auto* fresh = static_cast<double*>(checked_alloc(6 * sizeof(double)));
  std::memcpy(fresh, old, 4 * sizeof(double));
  fresh[4] = 5;
  vec_publish_real(v, fresh);
  vec_publish_count(v, 5);
  samples_retire(old);
  EXPECT_EQ(samples_retired_count(), 1u);
  {
    SampleReadGuard reading;
    const SampleSnapshot s = vec_published_samples(v);
    EXPECT_EQ(s.real, fresh);
    EXPECT_EQ(s.count, 5);
  }
  EXPECT_EQ(samples_retired_count(), 1u);  // the first reader still holds it
  stage = 2;
  reader.join();
  EXPECT_EQ(sum, 10.0);
  EXPECT_EQ(samples_retired_count(), 0u);
  DataVector* copy = vec_duplicate(v);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->sample_count, 5);
  EXPECT_EQ(copy->real_data[4], 5.0);
  vec_free_with_scale(copy);
  vec_free_with_scale(v);
}
