// Function catalogue, help catalogues, user-defined functions, sweep families
// across index and range, find, and evaluations on two threads at once.
#include <cstring>
#include <thread>

#include "fe_fixture.h"
#include "frontend/functions.h"
#include "frontend/operators.h"
#include "input/units.h"

using namespace fe_test;

// Both tables are walked up to a sentinel row with a null name or text, so the row counts come
// from the tables themselves. Joining the names with blanks checks order and spelling in one
// comparison.
TEST(Catalogue, SixtySixNamesInOrderAndFourHelpCatalogues) {
  const char* order =
      "mag magnitude ph phase j real re imag im db log log10 ln exp abs sqrt sin cos tan atan bilin norm "
      "rnd pos mean rms avg sum vector unitvec length d dif s int v fftc fftrl fftrs lp hp bp bs bart hann "
      "interval intervalcs histogm baseline topline distal proximal cross settle delay period rise fall "
      "slew find hex dec modx max min duty";
  std::string joined;
  int count = 0;
  for (const FunctionRow* row = exprFunctionTable; row->name; row++, count++) {
    if (!joined.empty()) joined += ' ';
    joined += row->name;
  }
  EXPECT_EQ(count, 66);
  EXPECT_EQ(joined, order);
  // find_function_row ignores case while is_catalogue_name does not, which is why a user function
  // may be called "Mag" but not "mag". Counting from zero, "log10" is the twelfth name in the list
  // above, hence index 11.
  EXPECT_EQ(find_function_row("MAG"), &exprFunctionTable[0]);
  EXPECT_EQ(find_function_row("Log10"), &exprFunctionTable[11]);
  EXPECT_EQ(find_function_row("nosuch"), nullptr);
  EXPECT_TRUE(is_catalogue_name("mag"));
  EXPECT_FALSE(is_catalogue_name("Mag"));

  const int sizes[] = {30, 9, 15, 6};
  const int numbers[] = {133, 130, 131, 132};
  for (int i = 0; i < 4; i++) {
    const HelpCatalogue* c = find_help_catalogue(numbers[i]);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, sizes[i]);
  }
  EXPECT_STREQ(find_help_catalogue(133)->entries[11].description, "Multiply  V by sqrt -1");
  EXPECT_STREQ(find_help_catalogue(131)->entries[5].description, "Historgram of V, b = no. of bins");
  EXPECT_EQ(find_help_catalogue(1), nullptr);

  int binary = 0;
  for (const OperatorRow* row = binaryOperatorTable; row->text; row++) binary++;
  EXPECT_EQ(binary, 18);
  // The comma has a row in the operator table but a null routine, so a caller has to check the
  // routine before calling through it.
  EXPECT_EQ(binary_operator_row(TOK_COMMA)->routine, nullptr);
  EXPECT_EQ(unary_operator_row(TOK_NOT)->unary_function->routine, oper_not);
}

TEST_F(FrontEnd, UserFunctionsExpandWithTheirArguments) {
  DataPlot* p = make_plot("TRAN", "time", ramp(4));
  add_real(p, "1", {1, 2, 3, 4});
  add_real(p, "2", {0, 1, 0, 1});
  currentPlot = p;
  // The word lists stay owned by the test: body is passed to several definitions and each list is
  // freed once at the end.
  WordList* body = words_from_line("x*x");
  WordList* body2 = words_from_line("a - b*10");
  // Capturing starts before the first definition, so the text compared below holds the messages of
  // all refused definitions in call order, and shows that the accepted ones print nothing.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(define_user_function("f ( x )", body, false));
  EXPECT_TRUE(define_user_function("g(a,b)", body2, false));
  EXPECT_FALSE(define_user_function("mag(x)", body, false));
  EXPECT_TRUE(define_user_function("Mag(x)", body, true));  // the catalogue comparison keeps case
  EXPECT_FALSE(define_user_function("h(a,,b)", body, false));
  EXPECT_FALSE(define_user_function("h a", body, false));
  WordList* broken = words_from_line("x + )");
  EXPECT_FALSE(define_user_function("k(x)", broken, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: mag is a predefined function.\n"
            "Error: No argument between delimiters in: h(a,,b)\n"
            "Error: No opening parenthesis in declaration of: h a\n"
            "Syntax error: expression not understood.\n"
            "Error: Can't parse:x\n");
  // Three definitions were accepted but two entries are expected: the one passed true as last
  // argument does not appear in this list, and a refused definition leaves nothing behind.
  int entries = 0;
  for (UserFunction* u = userFunctions; u; u = u->next_function) entries++;
  EXPECT_EQ(entries, 2);

  Evaluated e;
  // Expressions separated by blanks give one chain each. g computes a - b*10 sample by sample, so
  // the second sample is 2 - 1*10 = -8. F(3) finds f despite the capital and gives 9. The result
  // is named after the call as typed, not after the expanded body.
  evaluate_text("f(v(1)) g(v(1), v(2)) F(3)", e);
  ASSERT_EQ(e.chains.size(), 3u);
  ASSERT_NE(e[0], nullptr) << e.err;
  EXPECT_EQ(samples_of(e[0]), (std::vector<double>{1, 4, 9, 16}));
  EXPECT_STREQ(e[0]->vector_name, "f(v(1))");
  EXPECT_EQ(samples_of(e[1]), (std::vector<double>{1, -8, 3, -6}));
  EXPECT_EQ(e[2]->real_data[0], 9);

  Evaluated wrong;
  // A known name with the wrong number of arguments gives two messages: a warning with the arity
  // that exists, then the error for the call.
  evaluate_text("g(1)", wrong);
  EXPECT_EQ(wrong.err,
            "Warning: the user-defined function g has 2 args\nError: no function as: g with that arity.\n");

  // Same name and arity replaces; another arity adds.
  WordList* plus = words_from_line("y+1");
  EXPECT_TRUE(define_user_function("f(y)", plus, false));
  WordList* pair = words_from_line("x - y*10");
  EXPECT_TRUE(define_user_function("f(x,y)", pair, false));
  Evaluated again;
  // The call's argument count picks the definition: f(3) uses the replaced body, 3 + 1 = 4, and
  // f(3, 1) uses the two-argument one, 3 - 1*10 = -7.
  evaluate_text("f(3) f(3, 1)", again);
  ASSERT_EQ(again.chains.size(), 2u);
  ASSERT_NE(again[0], nullptr) << again.err;
  ASSERT_NE(again[1], nullptr) << again.err;
  EXPECT_EQ(again[0]->real_data[0], 4);
  EXPECT_EQ(again[1]->real_data[0], -7);

  // The built-in definitions of the preferences parse and run.
  WordList* vdb = words_from_line("db(v(x) - v(y))");
  EXPECT_TRUE(define_user_function("vdb(x,y)", vdb, true));
  WordList* vm = words_from_line("v(x)*2");
  EXPECT_TRUE(define_user_function("vm(x)", vm, false));
  Evaluated named;
  // The argument is put into the body before names are looked up, so v(x)*2 becomes v(2)*2 and
  // reads vector "2" rather than the number 2.
  evaluate_text("vm(2)", named);
  ASSERT_NE(named[0], nullptr) << named.err;
  EXPECT_EQ(samples_of(named[0]), (std::vector<double>{0, 2, 0, 2}));
  for (WordList* w : {body, body2, broken, plus, pair, vdb, vm}) words_free(w);
}

namespace {

// A temperature sweep of three runs, on scales of different lengths.
class SweepFamily : public FrontEnd {
 protected:
  // Builds the family as a head plot made by plot_create and flagged PF_FAMILY_HEAD, with the
  // later runs hanging from it through next_member. Each run has its own scale and sweep value,
  // and the head becomes the current plot, so a plain name in an expression starts from there.
  void SetUp() override {
    FrontEnd::SetUp();
    const double temps[] = {27, 50, 75};
    // With 20 us steps the first two runs end at 149 * 20 us = 2.98 ms and the last at 49 * 20 us
    // = 0.98 ms. The tests below rely on 1 ms and index 100 lying outside the last run only.
    const int lengths[] = {150, 150, 50};
    DataPlot* previous = nullptr;
    for (int m = 0; m < 3; m++) {
      DataPlot* p;
      if (!previous) {
        p = plot_create("TRAN");
        p->plot_flags |= PF_FAMILY_HEAD;
        head = p;
      } else {
        // The members after the head are allocated directly, and the assignment that follows gives
        // every field its default before names and links are filled in.
        p = static_cast<DataPlot*>(checked_alloc(sizeof(DataPlot)));
        *p = DataPlot{};
        p->unique_name = copy_string(head->unique_name);
        previous->next_member = p;
      }
      p->type_name = copy_string("TRAN");
      p->sweep_name = copy_string("temp");
      p->sweep_units = units_from_text("degC");
      p->sweep_value = temps[m];
      // out = (m + 1) * 1000 * t on t = 0, 20 us, ...
      std::vector<double> t = ramp(lengths[m], 20e-6), out;
      for (double x : t) out.push_back((m + 1) * 1000.0 * x);
      p->plot_scale = add_real(p, "time", t);
      add_real(p, "out", out);
      previous = p;
    }
    currentPlot = head;
  }
  DataPlot* head = nullptr;
};

}  // namespace

TEST_F(SweepFamily, ValueAndIndexAcrossTheRuns) {
  Evaluated e;
  // 0.51 ms lies halfway between the samples at 0.50 and 0.52 ms, so the value must be
  // interpolated: 0.51, 1.02 and 1.53 for the three runs. The runs fold into a single vector with
  // one point each, whose scale is the sweep variable.
  evaluate_text("v(out)[[0.51m]]", e);
  ASSERT_EQ(e.chains.size(), 1u);
  ASSERT_NE(e[0], nullptr) << e.err;
  EXPECT_EQ(e[0]->chain_next, nullptr);
  std::vector<double> got = samples_of(e[0]);
  ASSERT_EQ(got.size(), 3u);
  for (int m = 0; m < 3; m++) EXPECT_NEAR(got[m], (m + 1) * 0.51, 1e-12);
  DataVector* w = vec_scale(e[0]);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->vector_name, "temp");
  EXPECT_EQ(w->vector_units, units_from_text("degC"));
  EXPECT_EQ(samples_of(w), (std::vector<double>{27, 50, 75}));

  Evaluated beyond;  // the last run ends before 1 ms and is left out
  evaluate_text("v(out)[[1m]]", beyond);
  ASSERT_NE(beyond[0], nullptr);
  EXPECT_EQ(beyond[0]->sample_count, 2);
  EXPECT_EQ(beyond.err, "Error: 0.001 is not within scale for vector out\n");

  Evaluated i;
  // Index 100 exists in the runs of 150 samples but not in the one of 50. The short run drops out
  // of the scale as well, so values and temperatures still pair up.
  evaluate_text("v(out)[100]", i);
  ASSERT_NE(i[0], nullptr);
  EXPECT_EQ(i[0]->sample_count, 2);
  EXPECT_EQ(i.err, "Warning: Length of: out is < index: 100\n");
  EXPECT_EQ(samples_of(vec_scale(i[0])), (std::vector<double>{27, 50}));

  Evaluated named;  // every run's vector, named with its sweep value
  evaluate_text("v(out)*2", named);
  // Unlike indexing, arithmetic keeps one vector per run, linked through chain_next.
  ASSERT_EQ(chain_length(named[0]), 3);
  // The literal is split after \xB0 because a hex escape takes in every hex digit that follows,
  // and the C would otherwise become part of it.
  EXPECT_STREQ(named[0]->vector_name, "27\xB0" "C:v(out)*2");
  EXPECT_STREQ(named[0]->chain_next->chain_next->vector_name, "75\xB0" "C:v(out)*2");
}

TEST_F(FrontEnd, AllPlotsAreNamedAfterTheirPlot) {
  for (int k = 0; k < 3; k++) {
    DataPlot* p = make_plot("TRAN", "time", ramp(3));
    add_real(p, "1", {double(k), 1, 2});
  }
  DataPlot* ac = make_plot("AC", "frequency", ramp(3));
  add_real(ac, "1", {9, 9, 9});
  // New plots go to the front of plotList, so the AC plot is first and the last TRAN plot follows
  // it. The chain runs in the same newest-first order, and the "1" of the AC plot does not appear
  // in it.
  currentPlot = plotList->next_plot;  // TRAN2
  Evaluated e;
  evaluate_text("all:v(1)", e);
  ASSERT_EQ(chain_length(e[0]), 3);
  EXPECT_STREQ(e[0]->vector_name, "v(1)");  // the current plot's own
  EXPECT_STREQ(e[0]->chain_next->vector_name, "TRAN1:v(1)");
  EXPECT_STREQ(e[0]->chain_next->chain_next->vector_name, "TRAN:v(1)");
}

TEST_F(FrontEnd, FindKeepsVectorsInsideTheBounds) {
  DataPlot* p = make_plot("TRAN", "time", ramp(3));
  add_real(p, "a", {0, 1, 2});
  add_real(p, "b", {5, 6, 7});
  add_real(p, "c", {-3, -2, -1});
  currentPlot = p;
  Evaluated e;
  // One sample within the bounds is enough here: "a" qualifies through its 2 and "b" through its
  // 5, while "c" never rises above -1. A single bound acts as the lower one; taken as an upper
  // bound, 10 would have kept "c".
  evaluate_text("find(v(*), 1.5, 5.5) find(v(c), 10)", e);
  ASSERT_EQ(e.chains.size(), 2u);
  ASSERT_EQ(chain_length(e[0]), 3);  // the scale "time" (0 ... 2) qualifies too
  EXPECT_STREQ(e[0]->vector_name, "a");
  EXPECT_STREQ(e[0]->chain_next->vector_name, "b");
  EXPECT_STREQ(e[0]->chain_next->chain_next->vector_name, "time");
  EXPECT_EQ(e[1], nullptr);
  EXPECT_EQ(e.err, "No vectors found\n");
}

TEST_F(FrontEnd, EmptyVectorsGiveErrorsNotReads) {
  // The mark remembers the state of the constants, and releasing it at the end removes "hollow"
  // again, so later tests do not find it.
  DataVector* mark = constants_mark();
  DataVector* hollow = vec_make_like(nullptr, VF_REAL);
  hollow->vector_name = copy_string("hollow");
  vec_add_constants(hollow);
  DataPlot* p = make_plot("TRAN", "time", ramp(3));
  add_real(p, "a", {0, 1, 2});
  currentPlot = p;
  Evaluated e;
  // Each failing expression still takes its place in the result as a null chain, and the ones
  // after it are evaluated. Lookup by value reports the missing scale rather than the emptiness.
  evaluate_text("hollow + a  hollow[0]  hollow[[0]]  a[hollow]", e);
  ASSERT_EQ(e.chains.size(), 4u);
  for (DataVector* r : e.chains) EXPECT_EQ(r, nullptr);
  EXPECT_EQ(e.err,
            "Error: hollow is empty\nError: hollow is empty\nError: No scale for vector hollow\n"
            "Error: index hollow is not of length 1\n");
  constants_release(mark);
}

TEST_F(FrontEnd, MeasurePreferencesTakeEffect) {
  // Setting a preference succeeds even for unreadable text; conversion happens in
  // apply_measure_prefs. There "80%" gives 80 and "2.5mV" gives 0.0025, with the SI prefix applied
  // and the unit dropped.
  ASSERT_TRUE(set_measure_pref("Distal", "80%"));
  ASSERT_TRUE(set_measure_pref("DigThrsh", "2.5mV"));
  ASSERT_TRUE(set_measure_pref("Mesial", "junk"));
  find_int_pref("DsplyPrec")->value = 6;
  apply_measure_prefs();
  EXPECT_EQ(gDistal.load(), 80);
  EXPECT_DOUBLE_EQ(gDigitalThreshold.load(), 2.5e-3);
  EXPECT_EQ(gMesial.load(), 50);  // an unreadable text leaves the value alone
  EXPECT_EQ(gDisplayPrecision.load(), 6);
}

TEST_F(FrontEnd, TwoThreadsEvaluateAtOnce) {
  DataPlot* p = make_plot("TRAN", "time", ramp(200, 1e-3));
  add_real(p, "1", ramp(200, 2.0));
  currentPlot = p;
  DataVector* mark = constants_mark();
  DataVector* k = vec_make(nullptr, VF_REAL, 1);
  k->real_data[0] = 3;
  k->vector_name = copy_string("kappa");
  // The constant is added before either thread starts and released only after both are joined,
  // since both look it up by name throughout.
  vec_add_constants(k);
  // Each thread looks names up in its own current plot.
  auto worker = [p](const char* text, double expected, bool* ok) {
    currentPlot = p;
    // The loop stops at the first wrong result, and the main thread checks the flag after the
    // join. Each thread has its own flag, so they share no written variable here.
    for (int i = 0; i < 300 && *ok; i++) {
      ParseNode* tree = parse_expression_list(text);
      DataVector* r = tree ? ft_evaluate(tree) : nullptr;
      *ok = r && r->sample_count == 1 && r->real_data[0] == expected;
      vec_free_list(r);
      free_parse_tree(tree);
    }
  };
  bool ok_a = true, ok_b = true;
  std::thread a(worker, "(v(1)*kappa)[[100.5m]]", 600.0, &ok_a);
  // With kappa = 3 this is 9 + 3 + 3 = 15; the last term reaches the same constant through the
  // explicit const: prefix.
  std::thread b(worker, "kappa*kappa + (2 - 1)*3 + const:kappa", 15.0, &ok_b);
  a.join();
  b.join();
  EXPECT_TRUE(ok_a);
  EXPECT_TRUE(ok_b);
  constants_release(mark);
}
