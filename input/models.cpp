// Model cards: the model type table, the model pass, level selection, model
// creation on first use and parameter application with "ako:" bases.
#include "input/models.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "input/deck.h"
#include "input/devcards.h"
#include "input/errtext.h"
#include "input/numbers.h"
#include "input/symtab.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

// Turns model cards into simulator models in two stages. INPmodelPass first records each matching
// card's name, device and card in parsedModels, choosing the device by type word and level.
// INPcreateModel later builds the simulator's model on first use and applies the card's text,
// bases first. The pass has to come before creation, since bases are looked up by name in
// parsedModels and may stand on later cards. Both stages put their warnings on the model's own
// card.
ParsedModel* parsedModels = nullptr;

namespace {

// The model type table and the device list it was built from.
struct TypeTable {
  const DeviceDescriptor* const* builtFrom = nullptr;
  // Starts at -1, which no device count equals, so the first build_type_table call builds even for
  // an empty device list.
  int builtCount = -1;
  std::vector<ModelTypeEntry> entries;  // storage; heads and chains point into it
  std::vector<ModelTypeEntry*> heads;   // sorted by word
};
TypeTable gTypes;

// Groups the type words of the devices. The first device with a word gives its head, and later
// ones are chained behind it in device-list order: if devices 4 and 9 both list "nmos", the head
// has index 4 and its `next` has index 9. The table is kept until the device list or its count
// changes.
void build_type_table() {
  const int count = gSimulator->deviceCount();
  const DeviceDescriptor* const* list = gSimulator->deviceList();
  if (gTypes.builtFrom == list && gTypes.builtCount == count) return;
  gTypes = TypeTable{};
  gTypes.builtFrom = list;
  gTypes.builtCount = count;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i)
    if (list[i]) total += static_cast<std::size_t>(list[i]->modelTypeCount);
  gTypes.entries.reserve(total);  // no reallocation: entries point at each other
  for (int i = 0; i < count; ++i) {
    const DeviceDescriptor* d = list[i];
    if (!d) continue;
    for (int w = 0; w < d->modelTypeCount; ++w) {
      gTypes.entries.push_back({d->modelTypes[w], i, DEVlevel(*d), nullptr});
      ModelTypeEntry* e = &gTypes.entries.back();
      auto head = std::find_if(gTypes.heads.begin(), gTypes.heads.end(),
                               [&](ModelTypeEntry* h) { return std::strcmp(h->word, e->word) == 0; });
      if (head == gTypes.heads.end()) {
        gTypes.heads.push_back(e);
        continue;
      }
      ModelTypeEntry* tail = *head;
      while (tail->next) tail = tail->next;
      tail->next = e;
    }
  }
  // Sorting waits until the heads are complete, and uses strcmp order because the binary search in
  // find_type_word depends on it.
  std::sort(gTypes.heads.begin(), gTypes.heads.end(),
            [](const ModelTypeEntry* a, const ModelTypeEntry* b) { return std::strcmp(a->word, b->word) < 0; });
}

const ModelTypeEntry* find_type_word(const char* word) {
  auto it = std::lower_bound(gTypes.heads.begin(), gTypes.heads.end(), word,
                             [](const ModelTypeEntry* e, const char* w) { return std::strcmp(e->word, w) < 0; });
  if (it == gTypes.heads.end() || std::strcmp((*it)->word, word) != 0) return nullptr;
  return *it;
}

char* vformat(const char* format, va_list args) {
  // Measuring uses up a va_list, so it runs on a copy and `args` stays fresh for the second pass.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return nullptr;
  auto* out = static_cast<char*>(checked_alloc(static_cast<std::size_t>(n) + 1));
  if (!out) return nullptr;
  std::vsnprintf(out, static_cast<std::size_t>(n) + 1, format, args);
  return out;
}

// Adds a warning to the card (model card messages never carry the error flag).
void warn(DeckLine* card, char* text) {
  // Null means there is nothing to report, so results of INPformat, INPmodelLevel and set_params
  // can be passed in unchecked. Other text is owned and freed here.
  if (!text) return;
  (void)deck_add_message(card, text, false);
  checked_free(text);
}

bool starts_with_nocase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// The card's text after its keyword and name.
const char* after_keyword_and_name(const char* text) {
  // For ".model n1 nmos vto=1" the result starts at "nmos", the same place INPdefineModel looks
  // for "ako:" or the type word.
  const char* p = text;
  for (int i = 0; i < 2; ++i) {
    char* token = nullptr;
    if (INPnextToken(&p, &token, true) != 0) return p;
    checked_free(token);
  }
  return p;
}

const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Applies text to model; `chain` holds the models whose text is being applied
// (the "ako:" bases in progress), to refuse a chain that loops.
char* set_params(EngineCircuit* circuit, ParsedModel* model, const char* text, SymbolTable* table,
                 std::vector<const ParsedModel*>& chain) {
  char* messages = nullptr;
  const char* p = skip_blanks(text);
  // A base's text is applied to `model` itself, by recursion, before the rest of the model's own
  // text. Parameters on the model's card are therefore set after those of its base.
  if (std::strncmp(p, "ako:", 4) == 0) {
    p += 4;
    char* baseName = nullptr;
    if (INPnextToken(&p, &baseName, true) != 0) return INPformat("%s", "Out of memory\n");
    ParsedModel* base = INPfindModel(baseName);
    if (!base) {
      char* m = INPformat("Could not find Model Named: (%s) - ignored\n", baseName);
      checked_free(baseName);
      return m;
    }
    // The base's keywords are looked up in the descriptor of `model`, so both must use the same
    // device. A base of unknown type has index -1 and is refused here too.
    if (base->deviceIndex != model->deviceIndex) {
      char* m = INPformat("Model and AKO Model:(%s) are not the same kind:  - ignored\n", baseName);
      checked_free(baseName);
      return m;
    }
    // With a based on b and b on a, the chain is {a}, then {a, b}. The text of b names a again,
    // which is found in the chain and ends the recursion.
    if (std::find(chain.begin(), chain.end(), base) != chain.end()) {
      char* m = INPformat("AKO Model chain loops back to: (%s) - ignored\n", baseName);
      checked_free(baseName);
      return m;
    }
    checked_free(baseName);
    chain.push_back(base);
    messages = set_params(circuit, model, after_keyword_and_name(base->card->text), table, chain);
    chain.pop_back();
  }

  const DeviceDescriptor* d = gSimulator->deviceList()[model->deviceIndex];
  while (*skip_blanks(p) != '\0') {
    char* token = nullptr;
    if (INPnextToken(&p, &token, true) != 0) break;
    if (token[0] == '\0') {
      checked_free(token);
      continue;
    }
    const ParameterDescriptor* row = INPfindParam(d->modelParams, d->modelParamCount, token, false);
    if (!row) {
      // The level was already used to choose the device. Its number is still read past here, or it
      // would be taken for the next keyword.
      if (std::strcmp(token, "level") == 0) {
        int error = 0;
        (void)INPparseNumber(&p, &error, true);
      } else {
        messages = INPjoinErrors(messages, INPformat("Unrecognized parameter (%s) - ignored\n", token));
      }
      checked_free(token);
      continue;
    }
    ParamValue* value = INPparseValue(circuit, &p, row->type & PARAM_VALUE_MASK, table);
    if (!value) {
      messages = INPjoinErrors(messages, INPformat("Bad value for pararmeter: (%s) - ignored\n", token));
      checked_free(token);
      continue;
    }
    checked_free(token);
    const int code = gSimulator->setModelParam(circuit, model->model, row->id, value);
    if (code != 0) {
      // A code from the simulator ends this text's loop, unlike an unknown keyword or a bad value,
      // which only adds a message.
      messages = INPjoinErrors(messages, INPerrorText(code));
      break;
    }
  }
  return messages;
}

}  // namespace

char* INPformat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* out = vformat(format, args);
  va_end(args);
  return out;
}

// Takes over both texts. A lone text is returned as it is; two are freed after being joined into a
// new one, so callers keep only the result.
char* INPjoinErrors(char* first, char* second) {
  if (!first) return second;
  if (!second) return first;
  char* out = INPformat("%s\n%s", first, second);
  checked_free(first);
  checked_free(second);
  return out;
}

int INPmodelTypeTable(ModelTypeEntry* const** heads) {
  build_type_table();
  if (heads) *heads = gTypes.heads.data();
  return static_cast<int>(gTypes.heads.size());
}

// Result codes are dropped: a bad card leaves its warnings on itself and the pass goes on to the
// next.
void INPmodelPass(EngineCircuit* circuit, DeckLine* cards, SymbolTable* table) {
  build_type_table();
  const char* invoke = string_pref("ModelInvoke");
  if (!invoke || !*invoke) invoke = ".model";
  for (DeckLine* card = cards; card; card = card->next) {
    if (!card->text || card->text[0] != '.') continue;
    if (!starts_with_nocase(card->text, invoke)) continue;
    (void)INPdefineModel(circuit, card, table);
  }
}

// Reads the digits after the first "level": "level=12" gives 1, then 1*10+2 = 12. Without the word
// the level is 1 and no message is returned; "level=0" or a missing number also leaves 1, with a
// message.
char* INPmodelLevel(const char* text, int* level) {
  *level = 1;
  const char* p = text ? std::strstr(text, "level") : nullptr;
  if (!p) return nullptr;
  p += 5;
  while (*p && std::strchr(" \t=,()+", *p)) ++p;
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    // Digits stop counting once the value reaches 100000, so 1234567 stays at 123456 and a long
    // number cannot overflow.
    if (value < 100000) value = value * 10 + (*p - '0');
    ++p;
  }
  if (value <= 0) return INPformat("%s", "Illegal argument to level parameter - level=1 assumed");
  *level = static_cast<int>(value);
  return nullptr;
}

// Returns 0 when the model is recorded, 2 for a duplicate name, 8 when memory runs out or a token
// cannot be read, 10 for an unknown type and 11 for no type.
int INPdefineModel(EngineCircuit* circuit, DeckLine* card, SymbolTable* table) {
  (void)circuit;
  (void)table;
  build_type_table();
  char* p = card->text;
  char* token = nullptr;
  if (INPnextToken(&p, &token, true) != 0) return 8;
  checked_free(token);  // the keyword
  char* name = nullptr;
  if (INPnextToken(&p, &name, true) != 0) return 8;
  // Lower-cases the card's own text after the name, in place. The later searches for "ako:",
  // "level" and the type word are case-sensitive, and set_params reads this same text again at
  // creation.
  for (char* q = p; *q; ++q) *q = static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
  const char* rest = p;

  const char* cursor = rest;
  if (std::strncmp(cursor, "ako:", 4) == 0) {
    cursor += 4;
    char* base = nullptr;
    if (INPnextToken(&cursor, &base, true) != 0) {
      checked_free(name);
      return 8;
    }
    checked_free(base);
  }
  char* word = nullptr;
  if (INPnextToken(&cursor, &word, true) != 0) {
    checked_free(name);
    return 8;
  }
  if (word[0] == '\0') {
    checked_free(word);
    checked_free(name);
    warn(card, INPformat("%s", "Warning: Model definition has no type"));
    return 11;
  }

  const ModelTypeEntry* entry = find_type_word(word);
  if (!entry) {
    warn(card, INPformat("Warning: unknown model type: %s - ignored\n", word));
    checked_free(word);
    // The name is recorded even so, with index -1: INPcreateModel then gives no model for it
    // without another message.
    const int code = INPaddModel(name, -1, card);
    return code == 8 ? 8 : 10;
  }

  int deviceIndex = entry->deviceIndex;
  // The level matters only when several devices share the word; otherwise the single device is
  // used whatever the card says.
  if (entry->next) {
    int level = 1;
    warn(card, INPmodelLevel(rest, &level));
    const ModelTypeEntry* e = entry;
    while (e && e->level != level) e = e->next;
    if (e) {
      deviceIndex = e->deviceIndex;
    } else {
      warn(card, INPformat("Warning: level: %d not available for: %s. Using level 1\n", level, word));
    }
  }
  checked_free(word);

  std::string kept = name;  // the text is freed by INPaddModel on a duplicate
  const int code = INPaddModel(name, deviceIndex, card);
  if (code == 2) warn(card, INPformat("Warning: duplicate model: %s - previous one used\n", kept.c_str()));
  return code;
}

// Takes over `name` in every case: it is kept in the new entry, or freed on a duplicate (2) or
// lack of memory (8).
int INPaddModel(char* name, int deviceIndex, DeckLine* card) {
  if (INPfindModel(name)) {
    checked_free(name);
    return 2;
  }
  auto* m = static_cast<ParsedModel*>(checked_alloc(sizeof(ParsedModel)));
  if (!m) {
    checked_free(name);
    return 8;
  }
  m->name = name;
  m->deviceIndex = deviceIndex;
  m->card = card;
  // Appended, so the list stays in card order.
  ParsedModel** link = &parsedModels;
  while (*link) link = &(*link)->next;
  *link = m;
  return 0;
}

ParsedModel* INPfindModel(const char* name) {
  if (!name) return nullptr;
  for (ParsedModel* m = parsedModels; m; m = m->next)
    if (std::strcmp(m->name, name) == 0) return m;
  return nullptr;
}

// Clears `*model` when no model can be made, and returns text only for an error. A model already
// created is left alone, so its card is applied once.
char* INPcreateModel(EngineCircuit* circuit, ParsedModel** model, SymbolTable* table) {
  ParsedModel* m = *model;
  if (!m || m->created) return nullptr;
  if (m->deviceIndex < 0) {
    *model = nullptr;
    return nullptr;
  }
  const int uid = INPinsertUid(&m->name, table);
  if (uid != 0 && uid != 2) {
    *model = nullptr;
    return INPerrorText(uid);
  }
  // From here on INPfreeModelTable must leave the name to the symbol table.
  m->nameInTable = true;
  ModelRecord* record = nullptr;
  const int code = gSimulator->newModel(circuit, m->deviceIndex, &record, m->name);
  if (code != 0 && code != 2) {
    *model = nullptr;
    return INPerrorText(code);
  }
  m->model = record;
  m->created = true;
  std::vector<const ParsedModel*> chain{m};
  warn(m->card, set_params(circuit, m, after_keyword_and_name(m->card->text), table, chain));
  return nullptr;
}

char* INPsetModelParams(EngineCircuit* circuit, ParsedModel* model, const char* text, SymbolTable* table) {
  // The chain starts with the model itself, so text naming it as its own base is refused.
  std::vector<const ParsedModel*> chain{model};
  return set_params(circuit, model, text, table, chain);
}

void INPfreeModelTable() {
  while (parsedModels) {
    ParsedModel* next = parsedModels->next;
    if (!parsedModels->nameInTable) checked_free(parsedModels->name);
    checked_free(parsedModels);
    parsedModels = next;
  }
}
