// Deck processing: netlist files into loaded circuits (card sorting, lists,
// expansion, engine circuit, default task and analyses), the failure paths,
// and the message printing with its format and cap.
#include "frontend/deckproc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/report/engine_hooks.h"
#include "prefs/preferences.h"
#include "devices/devlist.h"
#include "frontend/output.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/vectors.h"
#include "frontend/wordlist.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "frontend/startup.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"
#include "platform/yaaf/files.h"

namespace {

const std::string kData = std::string(OHMRIX_TEST_DATA) + "/netlists/";

std::vector<std::string> Texts(const DeckLine* deck) {
  std::vector<std::string> out;
  for (; deck; deck = deck->next) out.emplace_back(deck->text ? deck->text : "");
  return out;
}

std::vector<std::string> Words(const WordList* list) {
  std::vector<std::string> out;
  for (; list; list = list->next_node) out.emplace_back(list->word ? list->word : "");
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DeckProc : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_preferences_to_defaults();
    if (DEVcount == 0) { ASSERT_EQ(DEVinstallBuiltins(), OK); }
    before = loadedCircuits;
  }
  void TearDown() override {
    close_all_include_files();
    set_analysis_document_file(nullptr);
    while (loadedCircuits && loadedCircuits != before) {
      LoadedCircuit* c = loadedCircuits;
      (void)destroy_circuit(c);
      forget_circuit(c);
    }
    SetEscapeKeyDown(false);
    reset_preferences_to_defaults();
  }

  // Reads the file as the analysis window would: its folder is searched for
  // included files. Output and error streams are captured.
  LoadedCircuit* Load(const std::string& path) {
    yaaf::XGFileSpecifier doc(path);
    set_analysis_document_file(&doc);
    std::FILE* f = std::fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    LoadedCircuit* c = read_deck_file(f, path.c_str(), nullptr);
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    close_all_include_files();
    return c;
  }

  LoadedCircuit* before = nullptr;
  std::string out, err;
};

TEST_F(DeckProc, EveryCardKindBuildsACircuitWithItsTaskAndLists) {
  LoadedCircuit* c = Load(kData + "all_cards.cir");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, currentCircuit);
  EXPECT_EQ(std::string(c->name), kData + "all_cards.cir:1");
  EXPECT_STREQ(c->title, "Every card kind in one deck");
  EXPECT_EQ(c->expanded_deck->flags, 0u) << out << err;
  EXPECT_EQ(out.find("Error on line"), std::string::npos) << out;
  ASSERT_NE(c->engine_circuit, nullptr);
  ASSERT_NE(c->symbol_table, nullptr);
  // The parameters were evaluated on the constant plot, and names are looked
  // up on the current plot again afterwards (the current plot being the
  // constant plot itself before any run made one).
  EXPECT_FALSE(plot_using_constants());

  // Options and analyses newest first; the in-line comment is cut off.
  EXPECT_EQ(Texts(c->option_cards), (std::vector<std::string>{".options abstol=1e-10", ".options reltol=1e-4"}));
  EXPECT_EQ(Texts(c->analysis_cards), (std::vector<std::string>{".tran 1n 100n ", ".op"}));
  EXPECT_EQ(Texts(c->ic_cards), (std::vector<std::string>{".ic v(out)=0"}));
  EXPECT_EQ(Texts(c->nodeset_cards), (std::vector<std::string>{".nodeset v(mid)=0.5"}));
  EXPECT_EQ(Texts(c->sweep_cards), (std::vector<std::string>{".temp 27 50"}));
  EXPECT_EQ(Words(c->save_list), (std::vector<std::string>{"out", "vin#branch", "mid", "e"}));
  EXPECT_EQ(Words(c->output_list),
            (std::vector<std::string>{".plot tran v(out) vdb(mid) (0,100n)", ".print tran v(out)"}));
  EXPECT_EQ(Words(c->global_list), (std::vector<std::string>{"vcc"}));
  EXPECT_EQ(c->project_id[0], 12);
  EXPECT_EQ(c->project_id[1], 34);
  EXPECT_STREQ(c->project_file, "proj.prj");

  // The read ".include" and ".lib" cards hang from the sorted title card.
  EXPECT_EQ(Texts(c->sorted_deck->origin), (std::vector<std::string>{".lib lib/parts.lib typical", ".include lib/models.inc"}));
  EXPECT_EQ(c->expanded_deck->origin, nullptr);

  // The expanded deck: parameters substituted, the subcircuit flattened, no
  // dot cards but models, comment-turned ".end".
  std::vector<std::string> expanded = Texts(c->expanded_deck);
  auto has = [&](const std::string& t) {
    for (const std::string& e : expanded)
      if (e == t) return true;
    return false;
  };
  bool substituted = false;
  for (const std::string& e : expanded)
    substituted |= e.rfind("r1 in mid", 0) == 0 && e.find(" 1.000000000e+03 ") != std::string::npos;
  EXPECT_TRUE(substituted) << ::testing::PrintToString(expanded);
  EXPECT_TRUE(has("ra_1 out m_1 3.000000000e+03  "));
  EXPECT_TRUE(has("rb_1 m_1 0 1k "));
  EXPECT_TRUE(has("rv_1 vcc m_1 1meg "));  // a ".global" node is shared
  EXPECT_TRUE(has(".model nch nmos level=2 vto=0.7 kp=50u"));
  EXPECT_EQ(c->card_count, static_cast<int>(expanded.size()));

  // Nodes of every device exist; the default task holds the options job and
  // both analyses.
  for (const char* node : {"in", "mid", "out", "vcc", "e", "f", "h", "m_1"})
    EXPECT_NE(INPfindNode(c->symbol_table, node), nullptr) << node;
  ASSERT_NE(c->default_task, nullptr);
  EXPECT_EQ(c->current_task, c->default_task);
  ASSERT_NE(c->default_options, nullptr);
  EXPECT_EQ(c->current_options, c->default_options);
  EXPECT_STREQ(c->default_task->taskName, "default");
  int jobs = 0;
  for (AnalysisJob* j = c->default_task->jobs; j; j = j->nextJob) ++jobs;
  EXPECT_EQ(jobs, 2);
  // ".options reltol=1e-4" reached the task.
  EXPECT_DOUBLE_EQ(c->default_task->reltol, 1e-4);
  EXPECT_DOUBLE_EQ(c->default_task->abstol, 1e-10);
  EXPECT_NE(c->node_conditions, nullptr);
}

// A generated deck of 20,000 elements: sections of a resistor, a capacitor,
// a diode (40 models) and a resistor to ground, with one instance and one
// model given twice at the end. Every name is found by the ask and listing
// routines, node numbers follow the order of first appearance, and the
// duplicates are reported on their cards with the first definition kept.
TEST_F(DeckProc, TwentyThousandElementsAreAllFoundByName) {
  constexpr int kSections = 5000;
  constexpr int kModels = 40;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ohmrix-big-" + std::to_string(::getpid()) + ".cir")).string();
  {
    std::ofstream f(path);
    f << "generated ladder\nv1 n1 0 dc 1\n";
    for (int m = 0; m < kModels; ++m) f << ".model dm" << m << " d is=1e-14\n";
    for (int k = 1; k <= kSections; ++k) {
      f << "r" << k << " n" << k << " n" << k + 1 << " 1k\n";
      f << "c" << k << " n" << k + 1 << " 0 1p\n";
      f << "d" << k << " n" << k + 1 << " m" << k << " dm" << k % kModels << "\n";
      f << "rb" << k << " m" << k << " 0 10k\n";
    }
    f << "r17 n1 0 2k\n.model dm3 d is=2e-14\n.op\n.end\n";
  }
  LoadedCircuit* c = Load(path);
  std::filesystem::remove(path);
  ASSERT_NE(c, nullptr);
  EngineCircuit* e = c->engine_circuit;
  ASSERT_NE(e, nullptr);
  SymbolTable* table = c->symbol_table;

  const int duplicateLine = 2 + kModels + 4 * kSections + 1;
  EXPECT_NE(out.find("Error on line " + std::to_string(duplicateLine) +
                     " : r17 n1 0 2k\n\tDevice already exists, existing one being used\n"),
            std::string::npos)
      << out.substr(0, 2000);
  EXPECT_NE(out.find("Warning on line " + std::to_string(duplicateLine + 1) +
                     " : .model dm3 d is=2e-14\n\tWarning: duplicate model: dm3 - previous one used\n"),
            std::string::npos);
  EXPECT_EQ(Count(out, "already exists"), 1);
  EXPECT_EQ(Count(out, "duplicate model"), 1);

  auto find = [&](const std::string& name, char letter) -> InstanceRecord* {
    const char* uid = INPfindUid(name.c_str(), table);
    if (!uid) return nullptr;
    int type = -1;
    InstanceRecord* inst = nullptr;
    if (gSimulator->findInstance(e, &type, &inst, uid, nullptr, nullptr) != OK || !inst) return nullptr;
    if (inst->name != uid || DEVices[type]->cardLetter != letter) return nullptr;
    return inst;
  };
  int missing = 0;
  for (int k = 1; k <= kSections; ++k) {
    const std::string s = std::to_string(k);
    for (auto [name, letter] : {std::pair{"r" + s, 'r'}, {"c" + s, 'c'}, {"d" + s, 'd'}, {"rb" + s, 'r'}}) {
      InstanceRecord* inst = find(name, letter);
      if (!inst) {
        ++missing;
        continue;
      }
      // The diode's model is the one its card names.
      if (letter == 'd') missing += std::string(inst->model->name) != "dm" + std::to_string(k % kModels);
    }
    // Nodes: n1 is equation 1, then each section brings n(k+1) and m(k).
    NodeEntry* n = INPfindNode(table, ("n" + std::to_string(k + 1)).c_str());
    NodeEntry* m = INPfindNode(table, ("m" + s).c_str());
    CircuitNode* found = nullptr;
    if (!n || !m || !n->node || !m->node || n->node->number != 2 * k || m->node->number != 2 * k + 1 ||
        gSimulator->findNode(e, &found, m->name) != OK || found != m->node)
      ++missing;
  }
  EXPECT_EQ(missing, 0);
  for (int m = 0; m < kModels; ++m) {
    const char* uid = INPfindUid(("dm" + std::to_string(m)).c_str(), table);
    int type = -1;
    ModelRecord* model = nullptr;
    ASSERT_NE(uid, nullptr);
    ASSERT_EQ(gSimulator->findModel(e, &type, &model, uid), OK) << m;
    EXPECT_EQ(model->name, uid);
    EXPECT_EQ(DEVices[type]->cardLetter, 'd');
  }

  // The first r17 was kept, with its own value.
  InstanceRecord* r17 = find("r17", 'r');
  ASSERT_NE(r17, nullptr);
  const DeviceDescriptor* res = DEVices[r17->model->deviceIndex];
  int resistance = -1;
  for (int i = 0; i < res->instanceParamCount; ++i)
    if (std::string(res->instanceParams[i].keyword) == "resistance") resistance = res->instanceParams[i].id;
  ParamValue v{};
  ASSERT_EQ(gSimulator->askInstance(e, r17, resistance, &v, nullptr), OK);
  EXPECT_DOUBLE_EQ(v.rValue, 1000.0);

  // Listings: every resistor of the letter, every node at level 0 (ground included).
  NamedObject* list = nullptr;
  EXPECT_EQ(INPlistInstancesOfLetter(e->models, &list, 'r'), 2 * kSections);
  (void)checked_free(list);
  EXPECT_EQ(INPlistNodes(table, &list, -1), 2 * kSections + 2);
  (void)checked_free(list);
}

int gBatchDepth = 0;
int gBatches = 0;

TEST_F(DeckProc, TwoDecksGiveTwoCircuits) {
  set_output_batch_hooks([] { ++gBatchDepth, ++gBatches; }, [] { --gBatchDepth; });
  LoadedCircuit* c = Load(kData + "two_decks.cir");
  set_output_batch_hooks(nullptr, nullptr);
  // One output batch around each deck.
  EXPECT_EQ(gBatches, 2);
  EXPECT_EQ(gBatchDepth, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c->name), kData + "two_decks.cir:1");
  ASSERT_EQ(loadedCircuits->next_circuit, c);
  LoadedCircuit* second = loadedCircuits;
  EXPECT_EQ(std::string(second->name), kData + "two_decks.cir:2");
  EXPECT_STREQ(second->title, "second deck");
  EXPECT_NE(second->engine_circuit, nullptr);
  EXPECT_EQ(currentCircuit, second);
}

TEST_F(DeckProc, RebuildKeepsTheNodesOfTheSymbolTable) {
  LoadedCircuit* c = Load(kData + "two_decks.cir");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->engine_circuit, nullptr);
  NodeEntry* a = INPfindNode(c->symbol_table, "a");
  ASSERT_NE(a, nullptr);
  CircuitNode* nodeA = a->node;
  int equations = c->engine_circuit->nextEquation;
  // What a ".param" sweep does before each value: a fresh engine circuit
  // from a fresh copy of the sorted deck.
  (void)gSimulator->deleteCircuit(c->engine_circuit);
  c->engine_circuit = nullptr;
  free_deck(c->expanded_deck);
  c->expanded_deck = copy_deck(c->sorted_deck);
  c->expanded_deck->origin = nullptr;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(build_circuit(c), 0);
  (void)::testing::internal::GetCapturedStdout();
  ASSERT_NE(c->engine_circuit, nullptr);
  EXPECT_EQ(INPfindNode(c->symbol_table, "a")->node, nodeA);
  EXPECT_EQ(c->engine_circuit->nextEquation, equations);
  EXPECT_EQ(c->engine_circuit->firstNode, c->symbol_table->ground->node);
}

// Every kind of device that makes equations of its own at set-up: a diode's
// and a BJT's and a MOSFET's internal nodes (their series resistances), the
// branches of V, E and H sources, a lossless line's internal nodes and
// branches and a lossy line's branches. Each set-up adds them after the
// netlist's nodes; each teardown must leave exactly the netlist's nodes (the
// same records, numbers and names), and the next set-up, also of a circuit
// built again, must give the same equations under the same names.
TEST_F(DeckProc, TeardownLeavesTheNetlistNodesAndSetUpMakesTheSameEquationsAgain) {
  const std::string path = (std::filesystem::temp_directory_path() / "ohmrix-teardown.cir").string();
  std::ofstream(path) << "internal nodes\n"
                         "v1 in 0 dc 2\nr0 in a 100\nd1 a 0 dm\n.model dm d is=1e-14 rs=5\n"
                         "q1 c b 0 qn\n.model qn npn is=1e-16 bf=100 rb=10 rc=2 re=1\nrb in b 100k\nrc in c 1k\n"
                         "m1 dd in 0 0 nm l=1u w=10u\n.model nm nmos level=1 vto=0.7 kp=2e-5 rd=10 rs=5\n"
                         "rd in dd 10k\n"
                         "e1 eo 0 a 0 2\nre eo 0 1k\nh1 ho 0 v1 100\nrh ho 0 1k\n"
                         "t1 in 0 tl 0 z0=50 td=1n\nrt tl 0 50\n"
                         "t2 in 0 ol 0 lmod\n.model lmod ltra r=0.2 l=9e-9 c=3.6e-12 len=2\nrol ol 0 100\n"
                         ".op\n.end\n";
  LoadedCircuit* c = Load(path);
  std::filesystem::remove(path);
  ASSERT_NE(c, nullptr) << err;
  FrontEndInterface* savedFrontEnd = gFrontEnd;
  install_front_end();
  struct Equation {
    CircuitNode* record;
    int number;
    std::string name;
    bool operator==(const Equation&) const = default;
  };
  auto equations = [&] {
    std::vector<Equation> list;
    const EngineCircuit* e = c->engine_circuit;
    for (CircuitNode* n = e->firstNode; n && list.size() < 1000; n = n->next)
      list.push_back({n, n->number, n->name ? n->name : ""});
    EXPECT_EQ(e->lastNode, list.empty() ? nullptr : list.back().record);
    return list;
  };
  const std::vector<Equation> netlist = equations();
  ASSERT_EQ(netlist.size(), 10u);  // ground and nine nodes
  std::vector<Equation> prepared;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 2) {
      // Built again, as a ".param" sweep does before each value.
      (void)gSimulator->deleteCircuit(c->engine_circuit);
      c->engine_circuit = nullptr;
      free_deck(c->expanded_deck);
      c->expanded_deck = copy_deck(c->sorted_deck);
      c->expanded_deck->origin = nullptr;
      ::testing::internal::CaptureStdout();
      EXPECT_EQ(build_circuit(c), 0);
      (void)::testing::internal::GetCapturedStdout();
      ASSERT_NE(c->engine_circuit, nullptr);
      EXPECT_EQ(equations(), netlist);
    }
    EngineCircuit* e = c->engine_circuit;
    ASSERT_EQ(CKTprepare(e), OK);
    const std::vector<Equation> made = equations();
    // One equation per number, numbered in list order; the engine's after the netlist's.
    ASSERT_EQ(made.size(), netlist.size() + 15);
    EXPECT_EQ(e->nextEquation, static_cast<int>(made.size()));
    for (std::size_t k = 0; k < made.size(); ++k) {
      EXPECT_EQ(made[k].number, static_cast<int>(k));
      EXPECT_EQ(CKTnodeByNumber(e, made[k].number), made[k].record);
      EXPECT_EQ(k >= netlist.size(), (made[k].record->flags & NODEFLAG_ENGINE) != 0) << made[k].name;
      if (k >= netlist.size()) {
        EXPECT_NE(made[k].name.find('#'), std::string::npos) << made[k].name;
        EXPECT_EQ(INPfindNode(c->symbol_table, made[k].name.c_str())->node, made[k].record);
      }
    }
    if (round == 0) {
      prepared = made;
    } else {
      // The names' records come back.
      EXPECT_EQ(made, prepared);
    }
    ASSERT_EQ(CKTrelease(e), OK);
    EXPECT_EQ(equations(), netlist);
    EXPECT_EQ(e->nextEquation, static_cast<int>(netlist.size()));
    for (std::size_t k = netlist.size(); k < prepared.size(); ++k)
      EXPECT_TRUE(prepared[k].record->flags & NODEFLAG_REMOVED) << prepared[k].name;
  }
  // The circuit still runs: the sources' equations hold.
  currentCircuit = c;
  c->current_task = c->default_task;
  c->current_options = c->default_options;
  ::testing::internal::CaptureStdout();
  const int rc = run_circuit(c, 1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  gFrontEnd = savedFrontEnd;
  ASSERT_EQ(rc, 0) << log;
  EXPECT_EQ(equations(), prepared);  // set up until the next run or the circuit's end
  DataPlot* plot = c->current_task->jobs->plot;
  ASSERT_NE(plot, nullptr);
  std::map<std::string, double> value;
  for (const DataVector* v = plot->vectors; v; v = v->next_vector) value[v->vector_name] = v->real_data[0];
  EXPECT_NEAR(value.at("eo"), 2 * value.at("a"), 1e-9);
  EXPECT_NEAR(value.at("ho"), 100 * value.at("v1#branch"), 1e-9);
  EXPECT_NEAR(value.at("in"), 2.0, 1e-12);
  plot_destroy(plot);
  c->current_task->jobs->plot = nullptr;
}

TEST_F(DeckProc, FilesWithoutUsefulLines) {
  EXPECT_EQ(Load(kData + "title_only.cir"), nullptr);
  EXPECT_EQ(err, "Error: no useful lines in file: " + kData + "title_only.cir\n");

  EXPECT_EQ(Load(kData + "empty.cir"), nullptr);
  EXPECT_EQ(err, "File: " + kData + "empty.cir, was empty\n");

  LoadedCircuit* c = Load(kData + "title_end.cir");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(err, "Error: No useful lines in file\n");
  EXPECT_EQ(c->expanded_deck->flags, DECK_BUILD_ERROR);
}

TEST_F(DeckProc, SubcircuitErrorStopsTheBuild) {
  LoadedCircuit* c = Load(kData + "bad_subckt.cir");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->expanded_deck->flags, DECK_ERROR);
  EXPECT_EQ(c->engine_circuit, nullptr);
  EXPECT_NE(out.find("Error on line 3 : *1 a 0 nothere\n\tError: Unknown subcircuit in instance: \"x1\" of "
                     "subcircuit type: \"nothere\".\n\n"),
            std::string::npos)
      << out;
}

TEST_F(DeckProc, DeviceErrorIsABuildError) {
  LoadedCircuit* c = Load(kData + "bad_device.cir");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->expanded_deck->flags & DECK_BUILD_ERROR) << out;
  EXPECT_NE(out.find("Error on line 3 : r2 a\n\tToo few nodes specified for device\n\n"), std::string::npos) << out;
  // No task is made for a circuit that did not build.
  EXPECT_EQ(c->default_task, nullptr);
}

TEST_F(DeckProc, MissingIncludeIsAReadError) {
  LoadedCircuit* c = Load(kData + "missing_include.cir");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->expanded_deck->flags, DECK_ERROR);
  EXPECT_EQ(c->engine_circuit, nullptr);
  EXPECT_NE(out.find("Error on line 2 : .include nothere.inc\n\tCould not open include file: \"nothere.inc\" \n\n"),
            std::string::npos)
      << out;
}

TEST_F(DeckProc, SecondStreamFollowsTheFirstDeckOnly) {
  std::string main = "window deck\nv1 a 0 1\nr1 a 0 1k\n.end\nnext deck\nr2 b 0 1k\nv2 b 0 2\n.end\n";
  std::string extra = "r9 a 0 2k\n.tran 1n 10n\n";
  std::FILE* f = fmemopen(main.data(), main.size(), "r");
  std::FILE* g = fmemopen(extra.data(), extra.size(), "r");
  ::testing::internal::CaptureStdout();
  LoadedCircuit* c = read_deck_file(f, "window", g);
  out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->expanded_deck->flags, 0u) << out;
  std::vector<std::string> cards = Texts(c->expanded_deck);
  EXPECT_NE(std::find(cards.begin(), cards.end(), "r9 a 0 2k"), cards.end()) << ::testing::PrintToString(cards);
  EXPECT_EQ(Texts(c->analysis_cards), (std::vector<std::string>{".tran 1n 10n"}));
  ASSERT_NE(loadedCircuits, c);
  std::vector<std::string> second = Texts(loadedCircuits->expanded_deck);
  EXPECT_EQ(std::find(second.begin(), second.end(), "r9 a 0 2k"), second.end());
  EXPECT_STREQ(loadedCircuits->name, "window:2");

  // No main stream: the second one is read in its place.
  std::string alone = "only the window\nr1 a 0 1\nv1 a 0 1\n";
  g = fmemopen(alone.data(), alone.size(), "r");
  ::testing::internal::CaptureStdout();
  c = read_deck_file(nullptr, "w2", g);
  out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->title, "only the window");
  EXPECT_NE(c->engine_circuit, nullptr);
}

// Includes and library sections written in a fresh folder, nested two deep.
TEST_F(DeckProc, IncludesAndLibrarySectionsInATemporaryFolder) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ohmrix-deckproc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::filesystem::create_directories(tmpl + "/sub");
  std::ofstream(tmpl + "/main.cir") << "includes\n.include sub/one.inc\n.lib sub/lib.lib fast\nv1 a 0 1\n"
                                       "r1 a b 1k\n.op\n.end\n";
  std::ofstream(tmpl + "/sub/one.inc") << "r2 b 0 1k\n.include sub/two.inc\n";
  std::ofstream(tmpl + "/sub/two.inc") << "r3 b 0 bad=1\n";
  std::ofstream(tmpl + "/sub/lib.lib") << ".lib slow\nr4 b 0 9k\n.endl\n.lib fast\nr5 b 0 5k\n.endl\n";
  LoadedCircuit* c = Load(tmpl + "/main.cir");
  std::filesystem::remove_all(tmpl);
  ASSERT_NE(c, nullptr);
  std::vector<std::string> cards = Texts(c->expanded_deck);
  EXPECT_EQ(cards, (std::vector<std::string>{"includes", "r2 b 0 1k", "r3 b 0 bad=1", "r5 b 0 5k", "v1 a 0 1",
                                             "r1 a b 1k", "*end"}))
      << out;
  // The warning on the card of the nested file names both files, innermost first.
  EXPECT_NE(out.find("From file: .include sub/two.inc\nFrom file: .include sub/one.inc\nWarning on line 1 : r3 b 0 bad=1\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Texts(c->sorted_deck->origin),
            (std::vector<std::string>{".lib sub/lib.lib fast", ".include sub/two.inc", ".include sub/one.inc"}));
}

// A runner's release of the decks: the title cards alone stay, with their
// text, flags and the include cards; the circuit still runs (its plot named
// after the title, the divider's middle node at half the source). A circuit
// with a sweep card keeps its decks, since each value rebuilds it.
TEST_F(DeckProc, ReleasedDecksKeepTheirTitlesAndTheCircuitRuns) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ohmrix-deckproc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::ofstream(tmpl + "/main.cir") << "released\n.include one.inc\nv1 a 0 1\nr1 a b 1k\n.op\n.end\n";
  std::ofstream(tmpl + "/one.inc") << "r2 b 0 1k\n";
  std::ofstream(tmpl + "/step.cir") << "stepped\nv1 a 0 1\nr1 a 0 1k\n.step v1 1 2 1\n.op\n.end\n";
  LoadedCircuit* stepped = Load(tmpl + "/step.cir");
  LoadedCircuit* c = Load(tmpl + "/main.cir");  // the last read: its symbol table is current
  std::filesystem::remove_all(tmpl);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(stepped, nullptr);

  const std::vector<std::string> steppedCards = Texts(stepped->expanded_deck);
  const std::vector<std::string> steppedSorted = Texts(stepped->sorted_deck);
  ASSERT_GT(steppedCards.size(), 1u);
  release_deck_cards(stepped);
  EXPECT_EQ(Texts(stepped->expanded_deck), steppedCards);
  EXPECT_EQ(Texts(stepped->sorted_deck), steppedSorted);

  const unsigned flags = c->expanded_deck->flags;
  release_deck_cards(c);
  EXPECT_EQ(Texts(c->expanded_deck), std::vector<std::string>{"released"});
  EXPECT_EQ(Texts(c->sorted_deck), std::vector<std::string>{"released"});
  EXPECT_EQ(c->expanded_deck->flags, flags);
  EXPECT_STREQ(c->title, "released");
  EXPECT_EQ(Texts(c->sorted_deck->origin), std::vector<std::string>{".include one.inc"});

  FrontEndInterface* savedFrontEnd = gFrontEnd;
  install_front_end();
  currentCircuit = c;
  c->current_task = c->default_task;
  c->current_options = c->default_options;
  ::testing::internal::CaptureStdout();
  const int rc = run_circuit(c, 1);
  const std::string log = ::testing::internal::GetCapturedStdout();
  gFrontEnd = savedFrontEnd;
  ASSERT_EQ(rc, 0) << log;
  AnalysisJob* job = c->current_task->jobs;
  ASSERT_NE(job, nullptr);
  DataPlot* plot = job->plot;
  ASSERT_NE(plot, nullptr);
  EXPECT_STREQ(plot->plot_title, "released");
  const DataVector* b = nullptr;
  for (const DataVector* v = plot->vectors; v; v = v->next_vector)
    if (std::string(v->vector_name) == "b") b = v;
  ASSERT_NE(b, nullptr);
  EXPECT_NEAR(b->real_data[0], 0.5, 1e-9);
  plot_destroy(plot);
  job->plot = nullptr;
}

TEST_F(DeckProc, PolynomialSourcesAreRewrittenWhileSorting) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ohmrix-deckproc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  // The unknown instance stops the build after sorting and expansion.
  std::ofstream(tmpl + "/p.cir") << "poly\ne1 out 0 poly(2) a 0 b 0 0 1 2\nx1 a nothere\n.end\n";
  LoadedCircuit* c = Load(tmpl + "/p.cir");
  std::filesystem::remove_all(tmpl);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->expanded_deck->flags, DECK_ERROR);
  ASSERT_NE(c->sorted_deck, nullptr);
  ASSERT_NE(c->sorted_deck->next, nullptr);
  EXPECT_EQ(std::string(c->sorted_deck->next->text).rfind("a_e1 out 0 ", 0), 0u) << c->sorted_deck->next->text;
}

TEST_F(DeckProc, ProbeSavesAndStepSweeps) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "ohmrix-deckproc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::ofstream(tmpl + "/p.cir") << "probe\nv1 a 0 1\nr1 a 0 1k\n.probe v(a) i(v1)\n.step v1 1 3 1\n.end\n";
  LoadedCircuit* c = Load(tmpl + "/p.cir");
  std::filesystem::remove_all(tmpl);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Words(c->save_list), (std::vector<std::string>{"a", "v1#branch"}));
  EXPECT_EQ(Texts(c->sweep_cards), (std::vector<std::string>{".step v1 1 3 1"}));
}

// --- message printing ------------------------------------------------------

DeckLine* MakeCard(unsigned line, const char* text, const char* message, unsigned flags) {
  auto* card = static_cast<DeckLine*>(checked_alloc(sizeof(DeckLine)));
  card->line_number = line;
  card->flags = flags;
  card->text = deck_copy_text(text);
  card->message = message ? deck_copy_text(message) : nullptr;
  return card;
}

std::string Printed(const DeckLine* deck, int* flag, int* cards) {
  ::testing::internal::CaptureStdout();
  *cards = print_deck_messages(deck, flag);
  return ::testing::internal::GetCapturedStdout();
}

TEST(DeckMessages, FormatOfErrorsWarningsAndOrigins) {
  DeckLine* title = MakeCard(1, "title", nullptr, 0);
  DeckLine* inc = MakeCard(4, ".include a.inc", nullptr, DECK_INCLUDE_READ);
  DeckLine* warn = MakeCard(7, "r1 a b", "Warning: first\nsecond line\n", 0);
  DeckLine* error = MakeCard(2, "d1 a b m", "Error: bad\n", DECK_ERROR);
  DeckLine* quiet = MakeCard(9, "c1 a b 1p", nullptr, DECK_ERROR);  // no message: not printed
  title->next = warn;
  warn->next = error;
  error->next = quiet;
  error->origin = inc;
  int flag = 0, cards = 0;
  std::string text = Printed(title, &flag, &cards);
  EXPECT_EQ(cards, 4);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(text,
            "Warning on line 7 : r1 a b\n\tWarning: first\n\tsecond line\n\n"
            "From file: .include a.inc\nError on line 2 : d1 a b m\n\tError: bad\n\n");

  // Warnings alone leave the error flag clear.
  warn->next = nullptr;
  flag = 0;
  (void)Printed(title, &flag, &cards);
  EXPECT_EQ(flag, 0);
  warn->next = error;
  free_deck(title);
  free_deck_line(inc);
}

TEST(DeckMessages, PrintingStopsAfter5000CardsButErrorsStillCount) {
  DeckLine* title = MakeCard(1, "title", nullptr, 0);
  DeckLine* last = title;
  for (unsigned i = 0; i < 5003; ++i) {
    bool isError = i == 5002;
    last->next = MakeCard(i + 2, "r1 a b", isError ? "Error: late\n" : "Warning: w\n", isError ? DECK_ERROR : 0);
    last = last->next;
  }
  int flag = 0, cards = 0;
  std::string text = Printed(title, &flag, &cards);
  EXPECT_EQ(cards, 5004);
  EXPECT_EQ(Count(text, "Warning on line"), 5000);
  EXPECT_EQ(Count(text, "Too many errors to print them all.\n"), 1);
  EXPECT_EQ(Count(text, "Error on line"), 0);
  // The error beyond the cap still stops a build.
  EXPECT_EQ(flag, 1);
  free_deck(title);
}

TEST(DeckMessages, EscapeStopsPrintingAfterTheCurrentCard) {
  DeckLine* a = MakeCard(2, "r1", "Warning: one\n", 0);
  a->next = MakeCard(3, "r2", "Warning: two\n", 0);
  a->next->next = MakeCard(4, "r3", "Error: three\n", DECK_ERROR);
  SetEscapeKeyDown(true);
  int flag = 0, cards = 0;
  std::string text = Printed(a, &flag, &cards);
  SetEscapeKeyDown(false);
  EXPECT_EQ(text, "Warning on line 2 : r1\n\tWarning: one\n\n");
  EXPECT_EQ(flag, 1);
  free_deck(a);
}

TEST(DeckMessages, ErrorCodeText) {
  ::testing::internal::CaptureStderr();
  print_error_code(ERR_NO_MEMORY, "CKTinit");
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.rfind("CKTinit: ", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
