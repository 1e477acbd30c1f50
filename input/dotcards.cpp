// Analysis and option cards: the keyword dispatch of analysis cards, their
// fields, and the ".options" card reader.
#include "input/dotcards.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/deck.h"
#include "input/devcards.h"
#include "input/errtext.h"
#include "input/models.h"
#include "input/numbers.h"
#include "input/symtab.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// Turns analysis cards into analysis jobs and sets options from option cards. INP2dot picks the
// branch by the card's first word; its begin step finds the analysis by name and makes the job,
// and the fields are then read strictly in card order, each through INPparseValue and
// INPsetAnalysisParam. DotCard carries the card, table and job through these steps and collects
// messages. For some analyses a check follows the last field and refuses a job whose results would
// not fit in memory. parse_option_card works apart from this, on a job it is given, and prints its
// problems instead of noting them on a card.
bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The next token as a string (empty at the end of the text).
std::string next_token(const char** cursor, bool skipEqualsAndCommas = true) {
  char* t = nullptr;
  // An empty result stands for a failure as well as for the end of the text, so callers need only
  // one test.
  if (INPnextToken(cursor, &t, skipEqualsAndCommas) != 0 || !t) return std::string();
  std::string s = t;
  checked_free(t);
  return s;
}

// The comparison is exact and the first match wins. The result is a position in the installed
// list, so it holds only while that list stays installed.
int analysis_index(const char* name) {
  const int count = gSimulator->analysisCount();
  const AnalysisDescriptor* const* list = gSimulator->analysisList();
  for (int i = 0; i < count; ++i)
    if (list[i] && list[i]->name && std::strcmp(list[i]->name, name) == 0) return i;
  return -1;
}

// The state of one analysis card: its job and the messages it collects.
struct DotCard {
  EngineCircuit* circuit;
  SymbolTable* table;
  DeckLine* card;
  const char* groundName;
  // Index and job are filled by the begin step of INP2dot; the field methods below are meant to
  // run only after it has succeeded.
  int index = -1;
  AnalysisJob* job = nullptr;

  void note(const char* text) const {
    // The false makes these messages warnings; only refuse() sets the error flag.
    if (text) (void)deck_add_message(card, text, false);
  }
  // The job as the record of the built-in analysis of that type, or null
  // when another analysis list (a test's) is installed.
  template <typename Job>
  const Job* builtin_job(int type) const {
    // The cast is valid only for a job of exactly that analysis, so the descriptor is compared by
    // address with the built-in one.
    if (!job || descriptor() != CKTbuiltinAnalyses()[type]) return nullptr;
    return static_cast<const Job*>(job);
  }
  const AnalysisDescriptor* descriptor() const {
    return index >= 0 && index < gSimulator->analysisCount() ? gSimulator->analysisList()[index] : nullptr;
  }
  // A problem that keeps the analysis from running: an error on the card,
  // which stops the circuit from being run.
  void refuse(const std::string& text) const {
    // When the message cannot be stored, the flag is set by hand so that the circuit is still kept
    // from running.
    if (!deck_add_message(card, text.c_str(), true)) card->flags |= DECK_ERROR;
  }
  void note_code(int code) const {
    char* t = INPerrorText(code);
    note(t);
    checked_free(t);
  }
  void set(const char* keyword, ParamValue* value) const {
    // A refused value is only noted, and the card goes on with its next field. The job then keeps
    // what it had for that keyword.
    const int code = INPsetAnalysisParam(circuit, index, job, keyword, value);
    if (code != 0) note_code(code);
  }
  // Reads a field of the type and sets it; a field that cannot be read is
  // reported as a bad value.
  void field(const char* keyword, const char** cursor, int type) const {
    // The result is the shared value record, so it is set at once, before the next field is read.
    ParamValue* v = INPparseValue(circuit, cursor, type, table);
    if (!v) return note_code(ERR_BAD_VALUE);
    set(keyword, v);
  }
  // The word on the card is itself the keyword, set to 1. A word that the analysis does not know
  // finds no parameter row and is noted as a bad parameter.
  void flag(const char* word) const {
    ParamValue v;
    v.iValue = 1;
    set(word, &v);
  }
  void text(const char* keyword, const char* stored) const {
    ParamValue v;
    // Only the pointer is passed on, so callers hand in names that are kept in the symbol table or
    // with the ground entry.
    v.sValue = stored;
    set(keyword, &v);
  }
  void integer(const char* keyword, int value) const {
    ParamValue v;
    // Both number fields are filled, so the parameter may be integer or real.
    v.iValue = value;
    v.rValue = value;
    set(keyword, &v);
  }
  // A stored (unique) copy of a text; null when memory ran out.
  const char* unique(const std::string& s) const {
    char* t = INPcopyName(s.c_str());
    if (!t) return nullptr;
    // The table may put its own stored text in place of t, so t is freed only when the call fails.
    const int code = INPinsertUid(&t, table);
    if (code != 0 && code != ERR_EXISTS) {
      checked_free(t);
      return nullptr;
    }
    return t;
  }
  // The stored name of a node of the circuit. A name that is no node yet
  // stays a plain unique name, so the circuit gains no floating node and
  // the run reports the missing output node.
  const char* node_name(const std::string& s) const {
    if (NodeEntry* e = INPfindNode(table, s.c_str())) return e->name;
    return unique(s);
  }
};

// Reads "(" node [ "," node ] ")" after a "v"; false when no node name follows.
bool read_node_pair(const char** cursor, std::string& first, std::string& second) {
  // Both brackets are optional. "(3, 0)" gives "3" and "0"; "(out)" gives "out" and an empty
  // second name, which callers take as ground. The cursor is moved even when the result is false.
  const char* p = skip_blanks(*cursor);
  if (*p == '(') p = skip_blanks(p + 1);
  // A name runs up to a blank, a bracket or a comma, and p then stands on the next character that
  // is not blank.
  auto name = [&p](std::string& out) {
    const char* start = p;
    while (*p && !std::strchr(" \t(),", *p)) ++p;
    out.assign(start, static_cast<std::size_t>(p - start));
    p = skip_blanks(p);
  };
  name(first);
  if (*p == ',') {
    p = skip_blanks(p + 1);
    name(second);
  }
  if (*p == ')') ++p;
  *cursor = skip_blanks(p);
  return !first.empty();
}

bool text_remains(const char* p) { return *skip_blanks(p) != '\0'; }

bool number_follows(const char* p) {
  // The cursor was passed by value, so this only looks ahead and the caller still reads the number
  // itself.
  int error = 0;
  (void)INPparseNumber(&p, &error, true);
  return error == 0;
}

// Equations the circuit has so far (its nodes; device branches come at set-up).
int equation_count(const EngineCircuit* circuit) {
  int n = 0;
  for (const CircuitNode* node = circuit ? circuit->firstNode : nullptr; node; node = node->next) ++n;
  // At least 1, so the memory estimate is not empty for a null circuit or one without nodes.
  return n > 0 ? n : 1;
}

// True when an analysis of this many points can keep its results: one value
// (of the given size) per point for every equation and the reference, and
// no more points than a result vector counts.
bool points_fit(double points, const EngineCircuit* circuit, double bytesPerValue) {
  // Written as a negated comparison so that a count that is not a number is refused too.
  if (!(points <= static_cast<double>(INT32_MAX))) return false;
  // Taken as doubles so that the product below cannot overflow an integer; the -1 of a failed
  // query is caught by the next test.
  const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES));
  const double pageSize = static_cast<double>(sysconf(_SC_PAGE_SIZE));
  if (!(pages > 0.0) || !(pageSize > 0.0)) return true;  // memory size unknown: let the run find out
  // With 9 equations, 1000 points of 8 bytes need 1000 * 10 * 8 = 80000 bytes. The limit is the
  // machine's whole physical memory, not what is free.
  return points * (equation_count(circuit) + 1) * bytesPerValue <= pages * pageSize;
}

std::string points_message(double points) {
  char text[160];
  std::snprintf(text, sizeof text, "Error: %.4g points cannot fit in memory - analysis not run\n", points);
  return text;
}

// Refuses a transient whose step is not positive or whose maximum step would
// make more points than memory holds.
void check_tran(const DotCard& d) {
  const auto* job = d.builtin_job<TRANjob>(ANALYSIS_TRAN);
  // Without the built-in job record there is nothing to check, and the card stands as read.
  if (!job) return;
  // The negated form also catches a step that is not a number.
  if (!(job->timeStep > 0.0)) return d.refuse("Error: the time step must be greater than 0 - analysis not run\n");
  if (!(job->stopTime > 0.0)) return d.refuse("Error: the stop time must be greater than 0 - analysis not run\n");
  if (!(job->maxStep > 0.0)) return;  // the run takes (stop - start) / 50
  // From 0 to 1e-3 with a maximum step of 1e-6 this gives about 1000 points.
  const double points = (job->stopTime - job->startTime) / job->maxStep;
  if (!points_fit(points, d.circuit, sizeof(double))) d.refuse(points_message(points));
}

void check_ac(const DotCard& d) {
  const auto* job = d.builtin_job<ACjob>(ANALYSIS_AC);
  if (!job) return;
  const double f1 = job->startFreq, f2 = job->stopFreq;
  if (!(f1 > 0.0) || !(f2 >= f1) || !std::isfinite(f2)) return;  // the run reports a bad range
  // For any other step kind the point count on the card is the total.
  double points = job->numPoints;
  // 10 points per decade from 1 to 1000 give 10 * 3 + 1 = 31.
  if (job->stepKind == AC_STEP_DECADE) points = job->numPoints * std::log10(f2 / f1) + 1.0;
  // 4 points per octave from 1000 to 8000 give 4 * 3 + 1 = 13.
  if (job->stepKind == AC_STEP_OCTAVE) points = job->numPoints * std::log2(f2 / f1) + 1.0;
  // Two doubles are counted per value, as small-signal results are complex.
  if (!points_fit(points, d.circuit, 2 * sizeof(double))) d.refuse(points_message(points));
}

void check_dc(const DotCard& d) {
  const auto* job = d.builtin_job<DCjob>(ANALYSIS_DC);
  if (!job) return;
  // Looks at the first level's source, which is unset when its name could not be read from the
  // card.
  if (!job->sourceName[0]) return d.refuse("Error: no source to sweep - analysis not run\n");
  double points = 1.0;
  // A nestLevel of 0 means one sweep and 1 means two; the second bound keeps the index within two
  // levels.
  for (int level = 0; level <= job->nestLevel && level < 2; ++level) {
    if (job->step[level] == 0.0) return;  // the run reports the zero step
    // From 0 to 5 in steps of 0.1 gives 50 steps and 51 points. Adding 0.5 before floor keeps a
    // quotient such as 49.9999 from losing a step, and fabs lets a sweep run downwards. A second
    // level multiplies the count: 51 points by 6 make 306.
    points *= std::floor(std::fabs((job->stop[level] - job->start[level]) / job->step[level]) + 0.5) + 1.0;
  }
  if (!points_fit(points, d.circuit, sizeof(double))) d.refuse(points_message(points));
}

// The sweep of ".ac", ".disto" and ".noise": sweep word, point count, start
// and stop.
void sweep(const DotCard& d, const char** cursor) {
  // "dec 10 1 1000" sets the flag dec, then numsteps 10, start 1 and stop 1000. The order is
  // fixed, and a field that fails does not stop the later ones from being read.
  const std::string word = next_token(cursor);
  d.flag(word.c_str());
  d.field("numsteps", cursor, PARAM_INTEGER);
  d.field("start", cursor, PARAM_REAL);
  d.field("stop", cursor, PARAM_REAL);
}

}  // namespace

int INPsetAnalysisParam(EngineCircuit* circuit, int analysisIndex, AnalysisJob* job, const char* keyword,
                        ParamValue* value) {
  if (!keyword) return ERR_BAD_PARAM;
  // Also turns away the -1 of an analysis that was not found.
  if (analysisIndex < 0 || analysisIndex >= gSimulator->analysisCount()) return ERR_BAD_PARAM;
  const AnalysisDescriptor* a = gSimulator->analysisList()[analysisIndex];
  if (!a) return ERR_BAD_PARAM;
  // The lookup is exact, so sweep words and flags must be written in the case the parameter table
  // uses.
  const ParameterDescriptor* row = INPfindParam(a->params, a->paramCount, keyword, false);
  if (!row) return ERR_BAD_PARAM;
  return gSimulator->setAnalysisParam(circuit, job, row->id, value);
}

// Returns 1 for ".end" and 0 for every other card, also when the card had problems: those show
// only in its messages and flag.
int INP2dot(EngineCircuit* circuit, SymbolTable* table, DeckLine* card, AnalysisTask* task, NodeEntry* ground) {
  const char* p = card->text;
  const std::string keyword = next_token(&p);
  const char* k = keyword.c_str();
  // The ground name stands in wherever a card leaves out the reference node.
  DotCard d{circuit, table, card, ground && ground->name ? ground->name : "0"};

  // First step of each supported analysis. It returns false after noting the reason, and the
  // caller then leaves the card, as no job exists to take fields.
  auto begin = [&](const char* name, const char* title, const char* unsupported) {
    d.index = analysis_index(name);
    if (d.index < 0) {
      d.note(unsupported);
      return false;
    }
    // The title is stored in the table, so the job's name does not depend on this call's locals.
    const char* uid = d.unique(title);
    if (!uid) {
      d.note_code(ERR_NO_MEMORY);
      return false;
    }
    const int code = gSimulator->newAnalysis(d.index, uid, &d.job, task);
    if (code != 0) {
      d.note_code(code);
      return false;
    }
    return true;
  };

  // These cards need no job, so they pass without a message.
  if (equal_nocase(k, ".model") || equal_nocase(k, ".include") || equal_nocase(k, ".probe")) return 0;
  if (equal_nocase(k, ".width") || equal_nocase(k, ".print") || equal_nocase(k, ".plot")) {
    d.note(" Warning: obsolete control card - ignored \n");
    return 0;
  }
  if (equal_nocase(k, ".temp")) {
    d.note(" Warning: .TEMP card obsolete - use .options TEMP and TNOM\n");
    return 0;
  }
  if (equal_nocase(k, ".op")) {
    (void)begin("OP", "Operating Point", "DC operating point analysis unsupported\n");
    return 0;
  }
  if (equal_nocase(k, ".disto")) {
    if (!begin("DISTO", "Distortion Analysis", "Small signal distortion analysis unsupported.\n")) return 0;
    sweep(d, &p);
    // Read only when something is left, since reading past the end would be noted as a bad value.
    if (text_remains(p)) d.field("f2overf1", &p, PARAM_REAL);
    return 0;
  }
  if (equal_nocase(k, ".noise")) {
    if (!begin("NOISE", "Noise Analysis", "Noise analysis unsupported.\n")) return 0;
    const char* q = skip_blanks(p);
    std::string out, ref;
    // The letter counts only when a bracket or a blank follows, so a name such as "vout" is not
    // taken for a voltage.
    const bool singleV = (q[0] == 'v' || q[0] == 'V') && (q[1] == '(' || q[1] == ' ' || q[1] == '\t');
    if (singleV) p = q + 1;
    // The pair is read only if p was moved past the "v"; otherwise the test stops at its first
    // half.
    if (!singleV || !read_node_pair(&p, out, ref)) {
      d.note("bad syntax [.noise v(OUT) SRC {DEC OCT LIN} NP FSTART FSTOP <PTSPRSUM>]\n");
      return 0;
    }
    // The node must exist already: a name that is not found is reported and not entered, and the
    // remaining fields are still read.
    if (NodeEntry* e = INPfindNode(table, out.c_str())) d.text("output", e->name);
    else d.note("Error: couldn't find output node.\n");
    if (ref.empty()) {
      d.text("outputref", d.groundName);
    } else if (NodeEntry* e = INPfindNode(table, ref.c_str())) {
      d.text("outputref", e->name);
    } else {
      d.note("Error: couldn't find output reference node.\n");
    }
    d.field("input", &p, PARAM_INSTANCE);
    sweep(d, &p);
    if (text_remains(p)) d.field("ptspersum", &p, PARAM_INTEGER);
    else d.integer("ptspersum", 0);
    return 0;
  }
  if (equal_nocase(k, ".four") || equal_nocase(k, ".fourier")) {
    d.note("Use fourier command to obtain fourier analysis\n");
    return 0;
  }
  if (equal_nocase(k, ".ac")) {
    if (!begin("AC", "AC Analysis", "AC small signal analysis unsupported.\n")) return 0;
    sweep(d, &p);
    // Must follow the sweep, because it works on the values the fields have just put into the job.
    check_ac(d);
    return 0;
  }
  if (equal_nocase(k, ".pz")) {
    if (!begin("PZ", "Pole-Zero Analysis", "Pole-zero analysis unsupported.\n")) return 0;
    // The four ports' nodes must be nodes of the circuit: a mistyped name
    // refuses the analysis rather than become a floating node of its own.
    for (const char* keyword : {"nodei", "nodeg", "nodej", "nodek"}) {
      // The names fill the four keywords in card order. Each name that is absent is noted as a bad
      // value on its own.
      const std::string name = next_token(&p);
      if (name.empty()) {
        d.note_code(ERR_BAD_VALUE);
        continue;
      }
      CircuitNode* node = nullptr;
      // Ground can go by several names, so they are all led to the table's one ground node. If
      // that is absent, the name is refused like an unknown one.
      if (INPisGroundName(name.c_str())) {
        node = d.table->ground ? d.table->ground->node : nullptr;
      } else if (const NodeEntry* e = INPfindNode(d.table, name.c_str())) {
        node = e->node;
      }
      if (!node) {
        d.refuse("Error: the circuit has no node " + name + " - analysis not run\n");
        // Goes on with the next port, so one run reports all wrong names on the card.
        continue;
      }
      ParamValue v;
      v.nValue = node;
      d.set(keyword, &v);
    }
    // After the nodes come two words, each set as a flag of the analysis.
    d.flag(next_token(&p).c_str());
    d.flag(next_token(&p).c_str());
    return 0;
  }
  if (equal_nocase(k, ".dc")) {
    if (!begin("DC", "DC transfer characteristic", "DC transfer curve analysis unsupported\n")) return 0;
    d.field("name1", &p, PARAM_INSTANCE);
    d.field("start1", &p, PARAM_REAL);
    d.field("stop1", &p, PARAM_REAL);
    d.field("step1", &p, PARAM_REAL);
    // Anything after the first four fields starts a second sweep, and then all four of its fields
    // are expected.
    if (text_remains(p)) {
      d.field("name2", &p, PARAM_INSTANCE);
      d.field("start2", &p, PARAM_REAL);
      d.field("stop2", &p, PARAM_REAL);
      d.field("step2", &p, PARAM_REAL);
    }
    check_dc(d);
    return 0;
  }
  // The output of ".tf" and ".sens": "v(node[,node])" or "i source".
  // False when the card cannot go on.
  auto output = [&](bool anyCase, bool sens) {
    const char* q = skip_blanks(p);
    // ".sens" takes the letter in either case, ".tf" only in lower case.
    const char c = anyCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(q[0]))) : q[0];
    // Keeps source names such as "vdd" or "in1" from being read as an output. The test on q[0]
    // comes first so that q[1] is not read past the end of the text.
    const bool wordEnds = q[0] != '\0' && (q[1] == '\0' || std::strchr(" \t(,", q[1]));
    if (c == 'v' && wordEnds) {
      const char* after = skip_blanks(q + 1);
      // Only ".sens" insists on the bracket; ".tf" also accepts "v 3".
      if (sens && *after != '(') {
        d.note("Syntax error: '(' expected after 'v'\n");
        return false;
      }
      std::string pos, neg;
      p = q + 1;
      if (!read_node_pair(&p, pos, neg)) {
        d.note("Syntax error: voltage or current expected.\n");
        return false;
      }
      d.text("outpos", d.node_name(pos));
      // With one node given, the voltage is taken against ground.
      d.text("outneg", neg.empty() ? d.groundName : d.node_name(neg));
      // The name shows what was written on the card: "v(3)" becomes "V(3)" and "v(3,4)" becomes
      // "V(3,4)".
      const std::string name = neg.empty() ? "V(" + pos + ")" : "V(" + pos + "," + neg + ")";
      d.text("outname", d.unique(name));
      return true;
    }
    if (c == 'i' && wordEnds) {
      p = q + 1;
      d.field("outsrc", &p, PARAM_INSTANCE);
      return true;
    }
    d.note("Syntax error: voltage or current expected.\n");
    return false;
  };
  if (equal_nocase(k, ".tf")) {
    if (!begin("TF", "Transfer Function", "Transfer Function analysis unsupported.\n")) return 0;
    // The output has to be read first, as it moves p on to the input source.
    if (!output(false, false)) return 0;
    d.field("insrc", &p, PARAM_INSTANCE);
    return 0;
  }
  if (equal_nocase(k, ".tran")) {
    if (!begin("TRAN", "Transient Analysis", "Transient analysis unsupported.\n")) return 0;
    d.field("tstep", &p, PARAM_REAL);
    d.field("tstop", &p, PARAM_REAL);
    // What follows may be the word "uic" and not a number. On ".tran 1n 100n uic" both optional
    // times are passed over and the word is left for the test below.
    if (text_remains(p) && number_follows(p)) {
      d.field("tstart", &p, PARAM_REAL);
      // Tried only after a start time, so a single extra number is the start time and a maximum
      // step needs both.
      if (text_remains(p) && number_follows(p)) d.field("tmax", &p, PARAM_REAL);
    }
    if (text_remains(p)) {
      const std::string word = next_token(&p);
      if (equal_nocase(word.c_str(), "uic")) d.flag("uic");
      else d.note(" Error: unknown parameter on .tran - ignored\n");
    }
    // Runs last, because the count depends on the start, stop and maximum step together.
    check_tran(d);
    return 0;
  }
  if (equal_nocase(k, ".subckt") || equal_nocase(k, ".ends")) {
    d.note(" Warning: Subcircuits not yet implemented - ignored \n");
    return 0;
  }
  // The only result other than 0: it tells the caller that the deck ends here.
  if (equal_nocase(k, ".end")) return 1;
  if (equal_nocase(k, ".options") || equal_nocase(k, ".option") || equal_nocase(k, ".opt")) {
    d.note(" Warning: options line should not appear in INP2dot() - ignored \n");
    return 0;
  }
  if (equal_nocase(k, ".sens")) {
    if (!begin("SENS", "Sensitivity Analysis", "Sensitivity unsupported.\n")) return 0;
    if (!output(true, true)) return 0;
    // The words are read on a separate cursor, and p follows only when a word has been recognised.
    const char* q = p;
    std::string word = next_token(&q);
    if (equal_nocase(word.c_str(), "pct")) {
      d.flag("pct");
      p = q;
      // After "pct" the next word is fetched, so ".sens v(3) pct ac" still reaches the sweep.
      word = next_token(&q);
    }
    if (equal_nocase(word.c_str(), "ac")) {
      p = q;
      sweep(d, &p);
    } else if (equal_nocase(word.c_str(), "dc")) {
      // A card that ends after the output sets neither flag and gets no message.
      d.flag("dc");
    } else if (!word.empty()) {
      d.note("Syntax error: 'ac' or 'dc' expected.\n");
    }
    return 0;
  }
  d.note(" unimplemented control card - error \n");
  return 0;
}

void parse_option_card(EngineCircuit* circuit, AnalysisJob* options, const char* text) {
  const int index = analysis_index("options");
  // Without an analysis named "options" in the installed list, the card is left unread.
  if (index < 0 || !text) return;
  const AnalysisDescriptor* a = gSimulator->analysisList()[index];
  const char* p = text;
  (void)next_token(&p);  // the keyword
  for (;;) {
    // Equals signs are not skipped here, so the code below can see whether the name is followed by
    // a value.
    const std::string name = next_token(&p, false);
    if (name.empty()) break;
    const char* n = name.c_str();
    const ParameterDescriptor* row = INPfindParam(a->params, a->paramCount, n, false);
    // A row can be known and still not take a value: an id of 0 marks an obsolete option, and a
    // row without PARAM_SET cannot be set.
    const bool settable = row && row->id != 0 && (row->type & PARAM_SET);
    if (!settable) {
      if (!row) std::printf("Warning: Option '%s' is not supported\n", n);
      else if (row->id == 0) std::printf("Warning: Option '%s' is Obsolete\n", n);
      else std::printf("Warning: Option '%s' cannot be set\n", n);
      // The value of a rejected option is skipped with it; in "foo=3 reltol=1" the "3" would
      // otherwise be taken for the next option name.
      if (*skip_blanks(p) == '=') {
        p = skip_blanks(p) + 1;
        (void)next_token(&p);
      }
      continue;
    }
    ParamValue v;
    // Declared out here because the value only points to its text, which must last until the set
    // call below.
    std::string stored;
    const int type = row->type & PARAM_VALUE_MASK;
    if (type == PARAM_FLAG) {
      v.iValue = 1;
    } else if (type == PARAM_INTEGER || type == PARAM_REAL || type == PARAM_TEXT) {
      const char* q = skip_blanks(p);
      // Only the name has been consumed at this point, so reading goes on with the next word as a
      // new option.
      if (*q != '=') {
        std::printf(type == PARAM_TEXT ? "Option '%s' requires a string value\n" : "Option '%s' requires a value\n",
                    n);
        continue;
      }
      p = skip_blanks(q + 1);
      if (type == PARAM_INTEGER) {
        // The digits are walked with a second pointer while p stays on the sign, which is looked
        // at again after the loop. "-12" is read as 12, then negated, and p moves on behind the
        // last digit.
        const char* digits = p;
        if (*digits == '-' || *digits == '+') ++digits;
        if (*digits < '0' || *digits > '9') {
          std::printf("Error in parsing integer value for option '%s'\n", n);
          (void)next_token(&p);
          continue;
        }
        long value = 0;
        for (; *digits >= '0' && *digits <= '9'; ++digits)
          if (value < 1000000000L) value = value * 10 + (*digits - '0');
        if (*p == '-') value = -value;
        p = digits;
        v.iValue = static_cast<int32_t>(value);
        v.rValue = static_cast<double>(value);
      } else if (type == PARAM_REAL) {
        int error = 0;
        const double value = INPparseNumber(&p, &error, true);
        if (error) {
          std::printf("Error in parsing real value for option '%s'\n", n);
          continue;
        }
        v.rValue = value;
      } else {
        stored = next_token(&p);
        v.sValue = stored.c_str();
      }
    } else {
      // Options of other value types are not set from a card.
      continue;
    }
    const int code = gSimulator->setAnalysisParam(circuit, options, row->id, &v);
    // A refused option is reported and the remaining ones are still read.
    if (code != 0) std::printf("Error type %d in setting option  '%s'\n", code, n);
  }
}
