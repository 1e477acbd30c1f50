// Graph requests from a stand-in for Sketchon+ over a real connection: a
// replace with three expressions makes one graph of the first and adds the
// others; device quantities become q1#branch or @q1[c]; a request with no
// analysis to go to does nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/windows/analysis.h"
#include "analysis/windows/new_analysis.h"
#include "analysis/windows/tran_analysis.h"
#include "graph/graph_query.h"
#include "graph/link/analysis_graphs.h"
#include "tests/app/link/shell/link_shell_fixture.h"

namespace {

class GraphLinkTest : public LinkShellTest {
 protected:
  // Sends the request, then an 'Echo' behind it: once the echo is back the
  // request has been handled (one message per idle pass, in order).
  void SendAndSettle(SketchPeer& peer, const PeerMessage& request) {
    ASSERT_TRUE(peer.Send(request));
    PeerMessage echo;
    echo.id = "Echo";
    echo.sequence = 9000;
    ASSERT_TRUE(Ask(peer, echo).has_value());
  }
  static std::vector<TGraph*> Graphs(TAnalysis* a) {
    TAnalysisGraphs* list = AnalysisGraphs(a, false);
    return list ? list->Graphs() : std::vector<TGraph*>{};
  }
};

// An RC low pass driven by a 1 V step at t = 0, RC = 1 us.
constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n";

TEST_F(GraphLinkTest, PeerAddsAndReplacesGraphExpressions) {
  SketchPeer peer;
  StartWithPeer(peer);

  // No analysis window: nothing happens.
  PeerMessage none;
  none.id = "RGph";
  none.strings = {"v(out)"};
  SendAndSettle(peer, none);
  EXPECT_TRUE(gAnalyses.empty());

  ASSERT_EQ(fApp->DoNewAnalysis(kNewTransient, nullptr), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  TAnalysis* a = gAnalyses[0];
  a->FindView(kItemNetlist)->SetText(kRC);
  a->FindView(TTranAnalysis::kStopField)->SetText("5u");
  ASSERT_EQ(a->Run(), 0);
  ASSERT_TRUE(Pump([&] { return !a->HasRunThread() && a->GetResults(); }, 60000));

  // Three expressions, no graph of word 5: one new graph of the first with
  // the other two added, names lower-cased. (Names only: an expression that
  // needs quotes is taken as one vector name.)
  PeerMessage rgph;
  rgph.id = "RGph";
  rgph.word4 = a->GetAnalysisId();
  rgph.word5 = 12345;
  rgph.strings = {"OUT", "in", "V1#Branch"};
  SendAndSettle(peer, rgph);
  std::vector<TGraph*> graphs = Graphs(a);
  ASSERT_EQ(graphs.size(), 1u);
  TGraph* g = graphs[0];
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "out in v1#branch");
  EXPECT_TRUE(g->IsVisible());
  ASSERT_NE(g->fRecord, nullptr);
  // The three traces at t = 1 us: 1 - exp(-1), 1, and the source's current
  // -(1 - out) / 1k (flowing out of its + terminal).
  const double t = 1e-6, out = 1 - std::exp(-1.0);
  const double expected[] = {out, 1.0, -(1.0 - out) / 1e3};
  int i = 0;
  for (graph_trace* tr = g->fRecord->traces; tr && i < 3; tr = tr->next, ++i) {
    double v = 0;
    ASSERT_TRUE(trace_value_at(g->fRecord, tr, t, &v));
    EXPECT_NEAR(v, expected[i], 5e-3 * std::fabs(expected[i])) << i;
  }
  EXPECT_EQ(i, 3);

  // Device quantities to that graph: the source's current by I, added.
  PeerMessage agpc;
  agpc.id = "AGpc";
  agpc.word4 = a->GetAnalysisId();
  agpc.word5 = g->fGraphID;
  agpc.strings = {"V1", "I"};
  SendAndSettle(peer, agpc);
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "out in v1#branch v1#branch");
  ASSERT_NE(g->fRecord, nullptr);

  // Replaced by a terminal quantity of a device the circuit does not have:
  // the text is replaced, the plot fails and the graph stays.
  PeerMessage rgpc;
  rgpc.id = "RGpc";
  rgpc.word4 = a->GetAnalysisId();
  rgpc.word5 = g->fGraphID;
  rgpc.strings = {"Q1", "c"};
  SendAndSettle(peer, rgpc);
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "\"@q1[c]\"");
  EXPECT_EQ(Graphs(a).size(), 1u);

  // Three strings to 'AGpc': ignored.
  PeerMessage three = rgpc;
  three.id = "AGpc";
  three.strings = {"Q1", "c", "b"};
  SendAndSettle(peer, three);
  EXPECT_EQ(g->fSetup.fYAxis.fExpression, "\"@q1[c]\"");

  // No strings and the graph's id: the hidden graph is shown again.
  ASSERT_FALSE(g->Close());
  EXPECT_FALSE(g->IsVisible());
  PeerMessage show;
  show.id = "AGph";
  show.word4 = a->GetAnalysisId();
  show.word5 = g->fGraphID;
  SendAndSettle(peer, show);
  EXPECT_TRUE(g->IsVisible());
  EXPECT_EQ(Graphs(a).size(), 1u);
}

TEST_F(GraphLinkTest, AnAnalysisAnnouncesItsGraphsWithTheirIds) {
  SketchPeer peer;
  StartWithPeer(peer);
  ASSERT_EQ(fApp->DoNewAnalysis(kNewTransient, nullptr), 0);
  TAnalysis* a = gAnalyses[0];
  a->FindView(kItemNetlist)->SetText(kRC);
  a->FindView(TTranAnalysis::kStopField)->SetText("5u");
  ASSERT_EQ(a->Run(), 0);
  ASSERT_TRUE(Pump([&] { return !a->HasRunThread() && a->GetResults(); }, 60000));
  auto announced = [&](const PeerMessage& m) { return m.id == "AddA" && m.word4 == a->GetAnalysisId(); };
  while (peer.Take(announced)) {
  }

  // A graph made by the peer is announced at once: the title, then the graph.
  PeerMessage agph;
  agph.id = "AGph";
  agph.word4 = a->GetAnalysisId();
  agph.strings = {"out"};
  SendAndSettle(peer, agph);
  ASSERT_EQ(Graphs(a).size(), 1u);
  const TGraph* g = Graphs(a)[0];
  std::optional<PeerMessage> added = Await(peer, announced, 5000);
  ASSERT_TRUE(added.has_value());
  ASSERT_EQ(added->strings.size(), 2u);
  EXPECT_EQ(added->strings[0], a->GetTitle());
  EXPECT_EQ(added->strings[1], g->GetName());
  EXPECT_EQ(added->extras, (std::vector<int32_t>{a->GetAnalysisId(), g->fGraphID}));

  // 'AllA' lists every graph of the window, in the window's order.
  agph.strings = {"in"};
  agph.word5 = 0;
  SendAndSettle(peer, agph);
  ASSERT_EQ(Graphs(a).size(), 2u);
  while (peer.Take(announced)) {
  }
  PeerMessage all;
  all.id = "AllA";
  all.sequence = 77;
  std::optional<PeerMessage> reply = Ask(peer, all, "AddA");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->sequence, 77);
  EXPECT_EQ(reply->word5, 0);  // its index
  const std::vector<TGraph*> graphs = Graphs(a);
  EXPECT_EQ(reply->strings,
            (std::vector<std::string>{a->GetTitle(), graphs[0]->GetName(), graphs[1]->GetName()}));
  EXPECT_EQ(reply->extras, (std::vector<int32_t>{a->GetAnalysisId(), graphs[0]->fGraphID, graphs[1]->fGraphID}));
  EXPECT_NE(graphs[0]->fGraphID, graphs[1]->fGraphID);
}

}  // namespace
