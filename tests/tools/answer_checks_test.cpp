// What the answer checks did, as the statistics count it: the rungs of the
// ladders each kind of point climbs, and the usual pivot order taken up
// again after the order on the equilibrated values (or a failed one) took
// its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frontend/listings.h"
#include "input/loaded_circuit.h"
#include "kernel/answer_check.h"
#include "kernel/circuit.h"
#include "kernel/newton.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

const RunStatistics& statsOf(const Deck& d) {
  static const RunStatistics none{};
  return d.circuit && d.circuit->engine_circuit && d.circuit->engine_circuit->stats
             ? *d.circuit->engine_circuit->stats
             : none;
}

// A loop of gains (condition 8.5e9) whose usual pivot order answered
// 8.4 MV for -1 GV, under the analysis given.
std::string gainLoop(const std::string& analysis) {
  return "loop of gains\nr1 n3 n2 1t\nr3 n4 n3 1meg\ng4 n3 0 n4 n2 2\nv5 n1 n2 1\nh6 n2 n4 v5 -1\n"
         "e7 n2 0 n1 n4 -1e9\n" +
         analysis + "\n.end\n";
}

// Each point that misses its equations' rounding climbs its ladder until a
// rung reaches it, every rung of each ladder in some case: the operating
// point's (refined solves, strict and partial pivoting, the equilibrated
// values), a sweep point's (the same with the matrix made again between),
// an AC point's (its order chosen afresh at its frequency, then on the
// equilibrated values: nodes at exactly 0 V beside amperes, whose rows keep
// rounding no order takes out), counted for its kind of point and named in
// the statistics. (The operating point's further attempts: the kernel's
// operating point tests.)
TEST(AnswerChecks, EachRungClimbedIsCounted) {
  struct Case {
    std::string deck;
    int kind;
    std::vector<int> climbed;
    const char* line;
  } cases[] = {
      {gainLoop(".op"), CHECK_OP, {RUNG_REFINED, RUNG_STRICT, RUNG_PARTIAL}, "operating points:"},
      {gainLoop(".dc v5 1 2 1"), CHECK_DC, {RUNG_REFINED, RUNG_RENEWED, RUNG_STRICT, RUNG_PARTIAL}, "DC sweep points:"},
      // Gains of 5 and 9e5 about a node held at 0 V.
      {"equilibrated op\nv5 n1 n3 1\ng0 n2 n1 n4 n4 8e0\nr1 n2 0 2e-1\ng2 n4 n2 n4 n4 9e5\ne3 n4 n3 n4 n3 5e0\n"
       "r4 n2 n1 3e8\n.op\n.end\n",
       CHECK_OP,
       {RUNG_REFINED, RUNG_STRICT, RUNG_PARTIAL, RUNG_EQUILIBRATED},
       "operating points:"},
      // A transconductance of 5e6 S beside 7e11 ohms.
      {"equilibrated sweep\nv5 n1 n3 1\nh0 n4 0 v5 -5e5\ng1 n1 n2 n2 n2 5e6\ng2 n4 n4 n1 n4 -7e1\nr3 n2 0 7e11\n"
       "r4 n2 n3 6e10\n.dc v5 1 2 1\n.end\n",
       CHECK_DC,
       {RUNG_REFINED, RUNG_RENEWED, RUNG_STRICT, RUNG_PARTIAL, RUNG_EQUILIBRATED},
       "DC sweep points:"},
      {"zeros\ni1 n4 n2 dc 9 ac 9\nr1 n4 0 3e6\nr2 n3 n3 5e2\ni2 n1 n1 dc 1 ac 1\ng1 0 n3 0 n1 -9e7\n"
       "e1 n4 n1 n3 0 1e5\nc1 n3 n3 2e-12\ne2 n4 n2 n3 n3 9e1\nr3 0 n4 3e-1\nr4 n3 n2 2e-3\nc2 0 n3 3e-12\n"
       ".ac dec 1 0.01 1meg\n.end\n",
       CHECK_AC,
       {RUNG_EQUILIBRATED},
       "AC points:"},
      // Gains of 7e10 and 6e11 whose usual order holds at some frequencies
      // and not at others.
      {"gains\nr1 n2 n1 3e3\ne1 n1 n2 n4 n1 7e10\ng1 n1 n1 n2 0 6e11\nr2 0 n3 9e7\ne2 n2 n3 n4 n1 2e0\n"
       "r3 n3 n4 2e0\ng2 n3 n1 n2 n2 4e2\nc1 n1 0 1e-6\ni1 0 n3 dc 1e0 ac 1e0\n.ac dec 2 0.01 1meg\n.end\n",
       CHECK_AC,
       {RUNG_AFRESH, RUNG_EQUILIBRATED},
       "AC points:"},
  };
  // The rungs as the statistics name them.
  const std::map<int, const char*> names = {
      {RUNG_REFINED, "refined solves"},     {RUNG_RENEWED, "matrix made again"},
      {RUNG_STRICT, "strict pivoting"},     {RUNG_PARTIAL, "partial pivoting"},
      {RUNG_EQUILIBRATED, "equilibrated order"}, {RUNG_AFRESH, "ordered afresh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    Deck d(c.deck);
    ASSERT_EQ(d.run(), 0) << d.log;
    const RunStatistics& stats = statsOf(d);
    for (int kind = 0; kind < CHECK_KINDS; ++kind) {
      const AnswerCheckCounts counts = answer_checks_of_kind(&stats, kind);
      for (int rung = 0; rung < RUNG_KINDS; ++rung) {
        const bool expected =
            kind == c.kind && std::find(c.climbed.begin(), c.climbed.end(), rung) != c.climbed.end();
        if (expected) {
          EXPECT_GT(counts.rungs[rung], 0) << kind << " " << rung;
        } else {
          EXPECT_EQ(counts.rungs[rung], 0) << kind << " " << rung;
        }
      }
    }
    const std::string text = answer_check_listing_text(&stats);
    const std::size_t line = text.find(c.line);
    ASSERT_NE(line, std::string::npos) << text;
    for (const int rung : c.climbed) EXPECT_NE(text.find(names.at(rung), line), std::string::npos) << text;
  }
  // A run whose points all hold at once climbs nothing.
  Deck d("divider\nv1 a 0 dc 1\nr1 a b 1k\nr2 b 0 1k\n.dc v1 0 1 0.5\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_NE(answer_check_listing_text(&statsOf(d)).find("none"), std::string::npos);
}

// The counters are kept per analysis: the loop of gains under each
// analysis climbs the operating point's ladder (and a sweep's or a
// transient's its own) under that analysis alone, and the listing names the
// analysis above its kinds of point. The sums by kind are the analyses'.
TEST(AnswerChecks, CountedPerAnalysis) {
  struct Case {
    std::string card;
    int analysis;
    const char* heading;  // the analysis's line and its first kind's
    std::vector<int> kinds;
  } cases[] = {
      {".op", ANALYSIS_OP, "\n.op\n  operating points: ", {CHECK_OP}},
      {".dc v5 1 2 1", ANALYSIS_DC, "\n.dc\n  DC sweep points: ", {CHECK_DC}},
      {".tran 1n 2n", ANALYSIS_TRAN, "\n.tran\n  operating points: ", {CHECK_OP, CHECK_TRAN}},
      {".ac lin 1 1 1", ANALYSIS_AC, "\n.ac\n  operating points: ", {CHECK_OP}},
      {".tf v(n4) v5", ANALYSIS_TF, "\n.tf\n  operating points: ", {CHECK_OP}},
      {".sens v(n4)", ANALYSIS_SENS, "\n.sens\n  operating points: ", {CHECK_OP}},
      {".noise v(n4) v5 lin 1 1 1", ANALYSIS_NOISE, "\n.noise\n  operating points: ", {CHECK_OP}},
      {".pz n1 0 n4 0 vol pz", ANALYSIS_PZ, "\n.pz\n  operating points: ", {CHECK_OP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    std::string deck = gainLoop(c.card);
    deck.replace(deck.find("v5 n1 n2 1"), 10, "v5 n1 n2 1 ac 1");
    Deck d(deck);
    ASSERT_EQ(d.run(), 0) << d.log;
    const RunStatistics& stats = statsOf(d);
    for (int analysis = 0; analysis < CHECK_ANALYSES; ++analysis) {
      for (int kind = 0; kind < CHECK_KINDS; ++kind) {
        const int partial = stats.checks[analysis][kind].rungs[RUNG_PARTIAL];
        const bool climbed =
            analysis == c.analysis && std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
        if (climbed) {
          EXPECT_EQ(partial, 1) << analysis << " " << kind;
        } else {
          EXPECT_EQ(partial, 0) << analysis << " " << kind;
        }
      }
    }
    for (const int kind : c.kinds) EXPECT_EQ(answer_checks_of_kind(&stats, kind).rungs[RUNG_PARTIAL], 1) << kind;
    const std::string text = answer_check_listing_text(&stats);
    EXPECT_NE(text.find(c.heading), std::string::npos) << text;
  }
  // The AC points of .noise and of .sens ... ac are checked as .ac's are:
  // nodes at exactly 0 V beside 9 A climb to the equilibrated order, counted
  // under the analysis, and the point kept so is flagged in the log.
  const std::string zeros =
      "zeros\ni1 n4 n2 dc 9 ac 9\nr1 n4 0 3e6\nr2 n3 n3 5e2\ni2 n1 n1 dc 1 ac 1\ng1 0 n3 0 n1 -9e7\n"
      "e1 n4 n1 n3 0 1e5\nc1 n3 n3 2e-12\ne2 n4 n2 n3 n3 9e1\nr3 0 n4 3e-1\nr4 n3 n2 2e-3\nc2 0 n3 3e-12\n";
  const struct {
    const char* card;
    int analysis;
  } acCases[] = {{".ac dec 1 0.01 1meg", ANALYSIS_AC},
                 {".noise v(n4) i1 dec 1 0.01 1meg", ANALYSIS_NOISE},
                 {".sens v(n4) ac dec 1 0.01 1meg", ANALYSIS_SENS}};
  for (const auto& c : acCases) {
    SCOPED_TRACE(c.card);
    Deck d(zeros + c.card + "\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const RunStatistics& stats = statsOf(d);
    EXPECT_GT(stats.checks[c.analysis][CHECK_AC].rungs[RUNG_EQUILIBRATED], 0);
    EXPECT_GT(stats.checks[c.analysis][CHECK_AC].refinedPoints, 0);
    EXPECT_EQ(answer_checks_of_kind(&stats, CHECK_AC).rungs[RUNG_EQUILIBRATED],
              stats.checks[c.analysis][CHECK_AC].rungs[RUNG_EQUILIBRATED]);
    EXPECT_NE(d.log.find("kept as the equilibrated order solved it"), std::string::npos) << d.log;
  }
}

// A chain of eleven bipolar NAND gates whose first Newton iterates run far
// out of range: the usual order finds no pivot there, and the matrix kept
// that failed ordering's fill-in (and the order on the equilibrated values
// tried after it) for the rest of the operating point, every factorisation
// many times dearer. The usual order is taken up again, in a matrix made
// again, at the next Newton call; the gates still alternate high and low.
TEST(AnswerChecks, UsualOrderTakenUpAgainAfterItFoundNoPivot) {
  std::string deck =
      "nand chain\nVDD $G_VDDNODE 0 5V\nVIN1 1 0 5V\nVIN2 2 0 0V\nXN1 1 2 OUT1 NAND\n";
  for (int k = 2; k <= 11; ++k)
    deck += "XN" + std::to_string(k) + " 1 OUT" + std::to_string(k - 1) + " OUT" + std::to_string(k) + " NAND\n";
  deck +=
      ".subckt nand INP1 INP2 VOUT\nRB1 $G_VDDNODE VB1 4K\nQIN1 VB2 VB1 INP1 NPN\nQIN2 VB2 VB1 INP2 NPN\n"
      "RC2 $G_VDDNODE VC2 1.6K\nQ3 VC2 VB2 VB3 NPN\nRC3 $G_VDDNODE VOUT 4K\nQ4 VOUT VB3 0 NPN\nRB3 VB3 0 1K\n.ends\n"
      ".model NPN NPN (IS=3.97589E-14 BF=195.3412 NF=1.0040078 VAF=53.081 IKF=0.976 ISE=1.60241E-14 "
      "NE=1.4791931 BR=1.1107942 NR=0.9928261 VAR=11.3571702 IKR=2.4993953 ISC=1.88505E-12 NC=1.1838278 "
      "RB=56.5826472 IRB=1.50459E-4 RBM=5.2592283 RE=0.0402974 RC=0.4208 XTI=5.8315 EG=1.11 XTB=1.6486 "
      "TF=3.3E-10 XTF=6 ITF=0.32 VTF=0.574 PTF=25.832 TR=3.75E-7 CJE=2.56E-11 VJE=0.682256 MJE=0.3358856 "
      "FC=0.83 CJC=1.40625E-11 VJC=0.5417393 MJC=0.4547893)\n.op\n.end\n";
  Deck d(deck);
  ASSERT_EQ(d.run(), 0) << d.log;
  EXPECT_GE(statsOf(d).checks[ANALYSIS_OP][CHECK_OP].usualOrderRegained, 1);
  const DataPlot* p = d.plot("OP");
  ASSERT_NE(p, nullptr);
  for (int k = 1; k <= 10; ++k) {
    const double out = Deck::real(p, "out" + std::to_string(k));
    if (k % 2 == 1) {
      EXPECT_GT(out, 4.0) << k;
    } else {
      EXPECT_LT(out, 0.1) << k;
    }
  }
}

// Every verdict a check reaches has its own row and a name no other has;
// a value that is no verdict has no row, and nothing is told of it (nor of
// a verdict the log is not told of).
TEST(AnswerChecks, EveryVerdictNamedOnce) {
  std::set<std::string> names;
  for (int v = 0; v <= static_cast<int>(PointVerdict::kSingular); ++v) {
    const PointVerdictRow* row = pointVerdictRow(static_cast<PointVerdict>(v));
    ASSERT_NE(row, nullptr) << v;
    EXPECT_EQ(static_cast<int>(row->verdict), v);
    ASSERT_NE(row->name, nullptr) << v;
    EXPECT_TRUE(names.insert(row->name).second) << row->name;
    EXPECT_EQ(row->message != nullptr, row->severity != 0) << row->name;
  }
  const auto unknown = static_cast<PointVerdict>(200);
  EXPECT_EQ(pointVerdictRow(unknown), nullptr);
  EXPECT_FALSE(NItellVerdict(unknown));
  EXPECT_FALSE(NItellVerdict(unknown, nullptr, true));
  EXPECT_FALSE(NItellVerdict(PointVerdict::kOwn));
  EXPECT_FALSE(NItellVerdict(PointVerdict::kSingular, nullptr, true));
}

}  // namespace
