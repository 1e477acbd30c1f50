// Deck processing: sorting dot cards, expansion, building the engine circuit,
// the default task and analyses, and printing the cards' messages.
#include "frontend/deckproc.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/report/engine_hooks.h"
#include "prefs/preferences.h"
#include "frontend/savewords.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "frontend/wordlist.h"
#include "input/deck.h"
#include "input/devcards.h"
#include "input/dotcards.h"
#include "input/errtext.h"
#include "input/loaded_circuit.h"
#include "input/models.h"
#include "input/poly.h"
#include "frontend/subckt.h"
#include "frontend/sweeps.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"

namespace {

OutputBatchHook gBatchBegin = nullptr;
OutputBatchHook gBatchEnd = nullptr;

bool starts_nocase(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*word)))
      return false;
  return true;
}

// The text after the card's keyword (its first blank-separated word).
const char* after_keyword(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  while (*text && *text != ' ' && *text != '\t') ++text;
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

// Cuts the card's text at its first in-line comment character; `chars` holds
// the InLinCom preference, read once per deck (empty: nothing is cut).
void cut_inline_comment(DeckLine* card, const char* chars) {
  if (!chars[0] || !card->text) return;
  char* at = std::strpbrk(card->text, chars);
  if (at) *at = '\0';
}

void push_front(DeckLine** list, DeckLine* card) {
  card->next = *list;
  *list = card;
}

void push_back(DeckLine** list, DeckLine* card) {
  card->next = nullptr;
  while (*list) list = &(*list)->next;
  *list = card;
}

// Sorts one dot card. True when the card left the deck (moved or freed).
bool sort_dot_card(LoadedCircuit* c, DeckLine* title, DeckLine* card) {
  const char* t = card->text;
  static const char* const kAnalyses[] = {".op", ".dc", ".ac", ".tran", ".disto", ".noise", ".pz", ".sens", ".tf"};
  if (starts_nocase(t, ".opt")) {
    push_front(&c->option_cards, card);
    return true;
  }
  for (const char* a : kAnalyses) {
    if (starts_nocase(t, a)) {
      push_front(&c->analysis_cards, card);
      return true;
    }
  }
  if (starts_nocase(t, ".ic")) {
    push_back(&c->ic_cards, card);
    return true;
  }
  if (starts_nocase(t, ".nodeset")) {
    push_back(&c->nodeset_cards, card);
    return true;
  }
  if (starts_nocase(t, ".st") || starts_nocase(t, ".temp")) {
    push_back(&c->sweep_cards, card);
    return true;
  }
  if (starts_nocase(t, ".projectid")) {
    const char* p = t + std::strlen(".projectid");
    char* end = nullptr;
    c->project_id[0] = static_cast<int32_t>(std::strtol(p, &end, 10));
    c->project_id[1] = static_cast<int32_t>(std::strtol(end, nullptr, 10));
    free_deck_line(card);
    return true;
  }
  if (starts_nocase(t, ".projectfile")) {
    checked_free(c->project_file);
    c->project_file = deck_copy_text(after_keyword(t));
    free_deck_line(card);
    return true;
  }
  if (card->flags & (DECK_INCLUDE_READ | DECK_LIB_READ)) {
    // Linked through next; the cards of its file keep naming it as origin.
    card->next = title->origin;
    title->origin = card;
    return true;
  }
  if (starts_nocase(t, ".save") || starts_nocase(t, ".probe")) {
    c->save_list = words_join(c->save_list, parse_save_args(after_keyword(t)));
    free_deck_line(card);
    return true;
  }
  if (starts_nocase(t, ".global")) {
    const char* cursor = after_keyword(t);
    while (char* word = next_word(&cursor)) c->global_list = words_add(c->global_list, word);
    free_deck_line(card);
    return true;
  }
  if (starts_nocase(t, ".width") || starts_nocase(t, ".four") || starts_nocase(t, ".plot") ||
      starts_nocase(t, ".print")) {
    c->output_list = words_add(c->output_list, deck_copy_text(t));
    free_deck_line(card);
    return true;
  }
  return false;
}

void sort_cards(LoadedCircuit* c, DeckLine* title) {
  char inlineComment[kStringPrefValueMax + 1];
  if (!copy_string_pref("InLinCom", inlineComment, sizeof inlineComment)) inlineComment[0] = '\0';
  DeckLine** link = &title->next;
  while (*link) {
    DeckLine* card = *link;
    cut_inline_comment(card, inlineComment);
    if (card->text && card->text[0] == '.') {
      DeckLine* follower = card->next;
      if (sort_dot_card(c, title, card)) {
        *link = follower;
        continue;
      }
    } else if (card->text) {
      if (char* rewritten = INPrewritePoly(card)) {
        checked_free(card->text);
        card->text = rewritten;
      }
    }
    link = &card->next;
  }
}

int find_analysis(const char* name) {
  int count = gSimulator->analysisCount();
  const AnalysisDescriptor* const* list = gSimulator->analysisList();
  for (int i = 0; i < count; ++i)
    if (list[i] && list[i]->name && std::strcmp(list[i]->name, name) == 0) return i;
  return -1;
}

}  // namespace

void set_output_batch_hooks(OutputBatchHook begin, OutputBatchHook end) {
  gBatchBegin = begin;
  gBatchEnd = end;
}

void print_error_code(EngineErrorCode code, const char* operation) {
  char* text = INPerrorText(code);
  if (!text) {
    std::fprintf(stderr, "Couldn't allocate memory for error message \n");
    return;
  }
  std::fprintf(stderr, "%s: %s\n", operation, text);
  checked_free(text);
}

int print_line_messages(std::FILE* stream, const DeckLine* card) {
  if (!card || !card->message) return 0;
  // The origin chain, innermost first; a bounded walk guards against loops.
  int guard = 0;
  for (const DeckLine* o = card->origin; o && guard < 1000; o = o->origin, ++guard)
    std::fprintf(stream, "From file: %s\n", o->text ? o->text : "");
  const char* text = card->text ? card->text : "";
  const char* kind = (card->flags & DECK_ERROR) ? "Error" : "Warning";
  int lines = 0;
  const char* m = card->message;
  while (*m) {
    const char* end = std::strchr(m, '\n');
    std::size_t n = end ? static_cast<std::size_t>(end - m) : std::strlen(m);
    if (n > 0) {
      std::string line(m, n);
      if (lines == 0)
        std::fprintf(stream, "%s on line %u : %s\n\t%s\n", kind, static_cast<unsigned>(card->line_number), text,
                     line.c_str());
      else
        std::fprintf(stream, "\t%s\n", line.c_str());
      ++lines;
    }
    m += n;
    if (*m == '\n') ++m;
  }
  if (lines == 0)
    std::fprintf(stream, "%s on line %u : %s\n\t\n", kind, static_cast<unsigned>(card->line_number), text);
  std::fprintf(stream, "\n");
  return lines;
}

int print_deck_messages(const DeckLine* deck, int* error_flag) {
  int cards = 0;
  int printed = 0;
  bool stopped = false;  // Escape held or the cap reached: flags are still read
  for (const DeckLine* card = deck; card; card = card->next) {
    ++cards;
    if (!card->message) continue;
    // Every error counts, printed or not: a build must not go on past one.
    if ((card->flags & DECK_ERROR) && error_flag) *error_flag = 1;
    if (stopped) continue;
    if (printed >= kMaxPrintedMessages) {
      std::printf("Too many errors to print them all.\n");
      stopped = true;
      continue;
    }
    bool escape = EscapeKeyDown();
    if (card == deck && card->origin) {
      // A title card never comes from an included file: its origin holds the
      // read include cards, which are not its source.
      DeckLine shown = *card;
      shown.origin = nullptr;
      (void)print_line_messages(stdout, &shown);
    } else {
      (void)print_line_messages(stdout, card);
    }
    ++printed;
    if (escape) stopped = true;
  }
  std::fflush(stdout);
  return cards;
}

namespace {

// Enters a task's or analysis's name in the circuit's own table, whichever
// circuit this thread parsed last: a window makes its task long after
// others may have been parsed or destroyed.
int enter_circuit_uid(LoadedCircuit* c, const char* name, const char** uid) {
  *uid = nullptr;
  if (!c->symbol_table) return ERR_IMPOSSIBLE;
  const int code = INPenterUid(name, c->symbol_table, uid);
  return code == ERR_EXISTS ? OK : code;
}

}  // namespace

int create_default_task(LoadedCircuit* c, DeckLine* option_cards, const char* name) {
  const char* uid = nullptr;
  int code = enter_circuit_uid(c, name, &uid);
  if (code != OK) {
    print_error_code(code, "newUid");
    return code;
  }
  code = gSimulator->newTask(&c->default_task, uid);
  if (code != OK) {
    print_error_code(code, "newTask");
    return code;
  }
  int options = find_analysis("options");
  if (options >= 0) {
    code = enter_circuit_uid(c, "options", &uid);
    if (code != OK) {
      print_error_code(code, "newUid");
      return code;
    }
    code = gSimulator->newAnalysis(options, uid, &c->default_options, c->default_task);
    if (code != OK) {
      print_error_code(code, "createOptions");
      return code;
    }
  }
  for (DeckLine* card = option_cards; card; card = card->next)
    if (c->default_options && card->text) parse_option_card(c->engine_circuit, c->default_options, card->text);
  return OK;
}

int create_analyses(LoadedCircuit* c, DeckLine* analysis_cards) {
  if (!analysis_cards) return 0;
  if (!c->default_task) {
    std::printf("Internal Error: Trying to create analysis with NULL Task!!!\n");
    return 1;
  }
  if (!c->symbol_table || !c->symbol_table->ground) {
    std::printf("No ground node established. \n");
    if (c->expanded_deck) c->expanded_deck->flags |= DECK_BUILD_ERROR;
    return 1;
  }
  for (DeckLine* card = analysis_cards; card; card = card->next)
    (void)INP2dot(c->engine_circuit, c->symbol_table, card, c->default_task, c->symbol_table->ground);
  int error = 0;
  (void)print_deck_messages(analysis_cards, &error);
  if (error) {
    PostStatusText("Analysis Error", nullptr);
    return 1;
  }
  return 0;
}

int build_circuit(LoadedCircuit* c) {
  if (!c || !c->expanded_deck) return ERR_IMPOSSIBLE;
  DeckLine* title = c->expanded_deck;

  PostStatusText("Expanding Subcircuits", nullptr);
  DataVector* mark = constants_mark();
  (void)vec_string_constant("off");
  (void)vec_string_constant("on");
  ModelNameList models;
  title->next = expand_subcircuits(title->next, nullptr, nullptr, models, c->global_list);
  constants_release(mark);

  int error = 0;
  c->card_count = print_deck_messages(title, &error);
  if (error) {
    PostStatusText("Parsing Error", nullptr);
    title->flags = DECK_ERROR;
    return DECK_ERROR;
  }

  PostStatusText("Building Circuit", nullptr);
  EngineCircuit* engine = nullptr;
  int code = gSimulator->newCircuit(&engine);
  if (code != OK) {
    if (engine) (void)gSimulator->deleteCircuit(engine);
    print_error_code(code, "CKTinit");
    title->flags |= DECK_BUILD_ERROR;
    return code;
  }
  c->engine_circuit = engine;
  if (c->symbol_table) {
    // A rebuild: the new circuit takes over the nodes the table holds; the
    // default models belonged to the old circuit.
    INPclearDefaultModels(c->symbol_table);
    engine->firstNode = c->symbol_table->ground ? c->symbol_table->ground->node : nullptr;
    engine->lastNode = c->symbol_table->savedLastNode;
    engine->nextEquation = c->symbol_table->savedNodeCount;
  } else {
    c->symbol_table = INPnewSymbolTable(c->card_count);
    if (!c->symbol_table) {
      print_error_code(ERR_NO_MEMORY, "INPnewSymbolTable");
      title->flags |= DECK_BUILD_ERROR;
      PostStatusText("Circuit Build Error", nullptr);
      return ERR_NO_MEMORY;
    }
  }
  gCurrentSymbolTable = c->symbol_table;

  INPmodelPass(engine, title->next, c->symbol_table);
  INPdevicePass(engine, title->next, c->symbol_table, c->default_task);
  INPfreeModelTable();
  c->symbol_table->savedLastNode = engine->lastNode;
  c->symbol_table->savedNodeCount = engine->nextEquation;

  int result = 0;
  if (engine->nextEquation < 2) {
    std::fprintf(stderr, "Error: No useful lines in file\n");
    result = 1;
  } else {
    error = 0;
    (void)print_deck_messages(title, &error);
    result = error ? DECK_ERROR : 0;
  }
  if (result == 0) {
    // The expanded cards change no more: packed, they cost a large circuit
    // about a third less while it stays loaded; the texts left as they were
    // sorted are the sorted deck's, and so are the last cards when they end
    // both decks alike (a flat circuit's every card but the title), which is
    // why the sorted deck is freed after this one.
    // Kept as they are when memory runs out.
    if (DeckLine* packed = pack_deck(title, c->sorted_deck)) {
      c->expanded_deck = packed;
      free_deck(title);
    }
    PostStatusText("Circuit Loaded", nullptr);
    return 0;
  }
  title->flags |= DECK_BUILD_ERROR;
  PostStatusText("Circuit Build Error", nullptr);
  return result;
}

int process_deck(DeckLine* deck, const char* name, int read_error) {
  if (!deck) return 1;
  LoadedCircuit* c = new_loaded_circuit();
  if (!c) {
    free_deck(deck);
    return ERR_NO_MEMORY;
  }
  currentCircuit = c;
  add_circuit(c);
  c->name = deck_copy_text(name ? name : "");
  c->expanded_deck = deck;
  c->title = deck->text;

  if (read_error) {
    int ignored = 0;
    (void)print_deck_messages(deck, &ignored);
    deck->flags = DECK_ERROR;
    return read_error;
  }
  if (gBatchBegin) gBatchBegin();

  sort_cards(c, deck);
  // The cards read become the working deck; the sorted deck kept for
  // rebuilds and the writers is a packed copy, which costs a large deck
  // about a third less than a card-by-card one.
  c->sorted_deck = pack_deck(deck);
  c->running = 0;
  c->started = 0;
  if (!c->sorted_deck) {
    // Out of memory: keep the sorted deck visible as the working one.
    c->expanded_deck->flags = DECK_ERROR;
    if (gBatchEnd) gBatchEnd();
    return DECK_ERROR;
  }
  // The packed title holds the include cards; the working title would
  // otherwise share them.
  c->expanded_deck->origin = nullptr;
  c->title = c->sorted_deck->text;

  parse_condition_cards(c, c->ic_cards, true);
  parse_condition_cards(c, c->nodeset_cards, false);

  int built = build_circuit(c);
  DeckLine* title = c->expanded_deck;
  if (built == 0) {
    UpdateStatusMemory();
    (void)create_default_task(c, c->option_cards, "default");
    if (create_analyses(c, c->analysis_cards) != 0) title->flags |= DECK_ERROR;
    c->current_options = c->default_options;
    c->current_task = c->default_task;
    setup_sweeps(c);
    int sweepError = 0;
    (void)print_deck_messages(c->sweep_cards, &sweepError);
    if (sweepError) title->flags |= DECK_ERROR;
    if (title->flags == 0 && c->engine_circuit) {
      // A trial set-up: problems show now rather than at the first run.
      (void)CKTprepare(c->engine_circuit);
      (void)CKTrelease(c->engine_circuit);
    }
  }
  if (gBatchEnd) gBatchEnd();
  return title->flags != 0 ? 1 : 0;
}

void release_deck_cards(LoadedCircuit* c) {
  if (!c || !c->engine_circuit || !c->expanded_deck || !c->sorted_deck || c->sweep_cards || c->sweep_vector) return;
  if (c->expanded_deck->flags & (DECK_ERROR | DECK_BUILD_ERROR)) return;
  // The two title cards alone, packed as the decks were: the working title
  // shares the sorted title's text, and the include cards still hang from
  // the sorted title's origin.
  DeckLine sortedTitle = *c->sorted_deck;
  sortedTitle.next = nullptr;
  DeckLine* sorted = pack_deck(&sortedTitle);
  DeckLine workingTitle = *c->expanded_deck;
  workingTitle.next = nullptr;
  DeckLine* working = sorted ? pack_deck(&workingTitle, sorted) : nullptr;
  if (!working) {
    free_deck(sorted);
    return;
  }
  free_deck(c->expanded_deck);
  free_deck(c->sorted_deck);
  c->expanded_deck = working;
  c->sorted_deck = sorted;
  c->title = sorted->text;
}

LoadedCircuit* read_deck_file(std::FILE* main, const char* path, std::FILE* second) {
  PostStatusText("Reading File", nullptr);
  if (!main) {
    main = second;
    second = nullptr;
  }
  const char* shownPath = path ? path : "";
  LoadedCircuit* first = nullptr;
  int decks = 0;
  while (main) {
    int readError = 0;
    DeckLine* deck = read_deck(main, nullptr, readError, nullptr, decks == 0 ? second : nullptr);
    if (!deck) break;
    ++decks;
    if (!deck->next) {
      if (decks == 1) std::fprintf(stderr, "Error: no useful lines in file: %s\n", shownPath);
      free_deck(deck);
      break;
    }
    std::string name = std::string(shownPath) + ":" + std::to_string(decks);
    int result = process_deck(deck, name.c_str(), readError);
    if (decks == 1) first = currentCircuit;
    if (result != 0) break;
  }
  if (main) std::fclose(main);
  if (second) std::fclose(second);
  if (decks == 0) std::fprintf(stderr, "File: %s, was empty\n", shownPath);
  std::fflush(stdout);
  std::fflush(stderr);
  return first;
}
