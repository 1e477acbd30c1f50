// Device cards: the letter table, the device pass, one device card, keyword
// parameters of instances and the value parser shared by every card kind.
#include "input/devcards.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "input/deck.h"
#include "input/errtext.h"
#include "input/models.h"
#include "input/numbers.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/realint.h"
#include "kernel/simulator.h"

namespace {

// Turns device cards into engine instances through gSimulator. INPdevicePass makes the ground
// node, then hands each card that starts with a letter to INPparseDeviceCard. That method reads
// the card left to right (name, nodes, controlling names, model or value) and creates the instance
// only when its model is settled, then binds terminals and sets parameters. Two pieces of state
// are shared: the letter table, rebuilt when the installed device list changes, and a value record
// per thread, which each INPparseValue call overwrites. Problems are noted on the card and the
// pass goes on.
struct LetterTable {
  const DeviceDescriptor* const* builtFrom = nullptr;
  int builtCount = -1;
  LetterEntry entries[26];
};
LetterTable gLetters;

// An ASCII letter in lower case (other bytes as they are): device letters are
// ASCII, and this runs for every card, where tolower would be a library call.
int fold_letter(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Cuts a card's words in place: a word is ended by a zero written over the
// character after it, put back at the next cut or when the card is done, so
// that the names are entered straight from the card. A word that the rest of
// the card follows at once (a value right before "(") is copied instead, as
// that character is still to be read. The cursor moves past each word and
// the separators after it, as INPnextTokenInto moves it.
class CardWords {
 public:
  // Holds the caller's cursor by reference, so the caller can read on from the same pointer with
  // other readers between two calls of next().
  explicit CardWords(char*& cursor) : cursor_(cursor) {}
  // The card parser has many early returns; restoring here leaves the card's text whole on each of
  // them.
  ~CardWords() { restore(); }
  // Two copies would both write the saved character back over the same byte, so copying is barred.
  CardWords(const CardWords&) = delete;
  CardWords& operator=(const CardWords&) = delete;

  // The next word (the empty text at the card's end); null when memory runs out.
  const char* next() {
    // Only one cut can be pending, as there is one saved character. The word returned before loses
    // its ending zero here and runs on into the card, so callers must be done with it, or have it
    // stored, before they ask for the next.
    restore();
    const char* begin = nullptr;
    std::size_t length = 0;
    char* after = const_cast<char*>(INPtokenSpan(cursor_, true, &begin, &length));
    char* end = const_cast<char*>(begin) + length;
    // At the end of the text the cursor also stands right at the word's end, but the byte there is
    // already zero and the cut below changes nothing.
    if (after == end && *end != '\0') {
      thread_local std::string copy;
      try {
        copy.assign(begin, length);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      // No cut is pending on this path, since restore() has already cleared it. The copy lives
      // until the next word in this thread that has to be copied.
      cursor_ = after;
      return copy.c_str();
    }
    cut_ = end;
    saved_ = *end;
    *end = '\0';
    cursor_ = after;
    return begin;
  }

 private:
  void restore() {
    if (cut_ != nullptr) *cut_ = saved_;
    cut_ = nullptr;
  }

  char*& cursor_;
  // Null means that no cut is pending.
  char* cut_ = nullptr;
  char saved_ = '\0';
};

// Cheap to call for every card: the list's address and count serve as the key, and the table is
// left alone while both match. The starting count of -1 makes the first call build it.
void build_letters() {
  const int count = gSimulator->deviceCount();
  const DeviceDescriptor* const* list = gSimulator->deviceList();
  if (gLetters.builtFrom == list && gLetters.builtCount == count) return;
  gLetters.builtFrom = list;
  gLetters.builtCount = count;
  // The chain arrays need no clearing, as a chainCount of 0 keeps old entries from being read.
  for (LetterEntry& e : gLetters.entries) {
    e.first = -1;
    e.minTerminals = 0;
    e.maxTerminals = 0;
    e.chainCount = 0;
  }
  for (int i = 0; i < count; ++i) {
    const DeviceDescriptor* d = list[i];
    // Skipped slots still count, so the stored numbers are positions in the device list and can be
    // used directly as device types.
    if (!d) continue;
    const int c = std::tolower(static_cast<unsigned char>(d->cardLetter));
    if (c < 'a' || c > 'z') continue;
    LetterEntry& e = gLetters.entries[c - 'a'];
    // With 4 terminals of which 1 is optional, this gives 3 mandatory and 4 in all.
    const short mandatory = static_cast<short>(d->terminalCount - DEVoptionalTerminals(*d));
    const short all = static_cast<short>(d->terminalCount);
    // The first type in list order becomes the letter's own type, which a card without a model
    // uses. Later types go to the chain and can only widen the range: 3 to 4 followed by 4 to 5
    // gives 3 to 5.
    if (e.first < 0) {
      e.first = i;
      e.minTerminals = mandatory;
      e.maxTerminals = all;
      continue;
    }
    if (mandatory < e.minTerminals) e.minTerminals = mandatory;
    if (all > e.maxTerminals) e.maxTerminals = all;
    e.chain[e.chainCount++] = i;
  }
}

// The initialisers go by position and must follow the field order of CircuitNode. One record
// serves all cards and circuits, so nothing may be stored in it for a single device.
CircuitNode gInvalidNode{"InvalidNode", NODE_VOLTAGE, -1, 0, 0, 0, nullptr, nullptr, 0, 0};

// The value record INPparseValue fills, one per thread.
struct SharedValue {
  ParamValue value;
  // Both lists are filled in step, and the value points into the one its type asks for.
  std::vector<int32_t> ints;
  std::vector<double> reals;
};
thread_local SharedValue tValue;

// Walks the prefix, so a text that is shorter stops at its own zero byte, which differs from the
// prefix character. An empty prefix matches every text.
bool starts_with_nocase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// The loop ends at the end of the shorter text; the last comparison then tells "ab" from "abc".
bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

int tree_insert_node(EngineCircuit* circuit, char** name, SymbolTable* table, CircuitNode** node) {
  return INPinsertNode(circuit, name, table, node);
}
int tree_insert_uid(char** name, SymbolTable* table) { return INPinsertUid(name, table); }
// Passes false as the last argument, where the card readers in this code pass true.
double tree_number(const char** cursor, int* error) { return INPparseNumber(cursor, error, false); }

const TreeInputHooks kTreeHooks{tree_insert_node, tree_insert_uid, tree_number};

// Adds a message to the card, with the error flag when is_error.
void note(DeckLine* card, const char* text, bool is_error) {
  // A null text means the message itself could not be made; an error must still mark the card.
  if (!text) {
    if (is_error) card->flags |= DECK_ERROR;
    return;
  }
  // When the message cannot be added, the flag is set by hand so that the error is not lost with
  // its text.
  if (!deck_add_message(card, text, is_error) && is_error) card->flags |= DECK_ERROR;
}

// Adds an owned message (freed here).
void note_owned(DeckLine* card, char* text, bool is_error) {
  note(card, text, is_error);
  checked_free(text);
}

void note_code(DeckLine* card, int code, bool is_error) { note_owned(card, INPerrorText(code), is_error); }

bool empty_text(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// Sets an instance parameter from a number read off the card.
int set_number(EngineCircuit* circuit, InstanceRecord* instance, int id, double number) {
  // Both number fields are filled, so the same call serves integer and real parameters.
  ParamValue v;
  v.rValue = number;
  v.iValue = real_to_int32(number);
  return gSimulator->setInstanceParam(circuit, instance, id, &v, nullptr);
}

}  // namespace

// A letter that no device type uses still gets an entry, with first at -1, so callers must test
// for both null and a negative first. The entry lives in the shared table and changes in place on
// a rebuild.
const LetterEntry* INPbuildLetterTable(char letter) {
  build_letters();
  const int c = fold_letter(static_cast<unsigned char>(letter));
  if (c < 'a' || c > 'z') return nullptr;
  return &gLetters.entries[c - 'a'];
}

CircuitNode* INPinvalidNode() { return &gInvalidNode; }

const TreeInputHooks* INPtreeHooks() { return &kTreeHooks; }

// The first matching row wins, and rows without a keyword are passed over.
const ParameterDescriptor* INPfindParam(const ParameterDescriptor* table, int count, const char* keyword,
                                        bool ignoreCase) {
  if (!table || !keyword) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (!table[i].keyword) continue;
    if (ignoreCase ? equal_nocase(table[i].keyword, keyword) : std::strcmp(table[i].keyword, keyword) == 0)
      return &table[i];
  }
  return nullptr;
}

ParamValue* INPparseValue(EngineCircuit* circuit, const char** cursor, int type, SymbolTable* table) {
  SharedValue& s = tValue;
  // Clears what an earlier call left, so fields that the type does not fill hold their defaults.
  s.value = ParamValue{};
  ParamValue& v = s.value;
  switch (type & PARAM_VALUE_MASK) {
    // A flag is set by its keyword alone, so nothing is read and the cursor stays where it is.
    case PARAM_FLAG: v.iValue = 1; return &v;
    case PARAM_INTEGER:
    case PARAM_REAL: {
      int error = 0;
      const double number = INPparseNumber(cursor, &error, true);
      if (error) return nullptr;
      v.rValue = number;
      v.iValue = real_to_int32(number);
      return &v;
    }
    case PARAM_NODE: {
      char* token = nullptr;
      if (INPnextToken(cursor, &token, true) != 0) return nullptr;
      if (token[0] == '\0') {  // nothing left to read: no value, and no node named ""
        checked_free(token);
        return nullptr;
      }
      CircuitNode* node = nullptr;
      const int code = INPinsertNode(circuit, &token, table, &node);
      // ERR_EXISTS counts as success: a node that several cards name is entered once and found
      // again afterwards.
      if (code != 0 && code != ERR_EXISTS) return nullptr;
      v.nValue = node;
      return &v;
    }
    case PARAM_TEXT:
    case PARAM_INSTANCE: {
      char* token = nullptr;
      if (INPnextToken(cursor, &token, true) != 0) return nullptr;
      if (token[0] == '\0') {
        checked_free(token);
        return nullptr;
      }
      // The table may put its own stored text in place of the token. After success the token
      // belongs to the table and must not be freed here; after a failure it is still ours.
      const int code = INPinsertUid(&token, table);
      if (code != 0 && code != ERR_EXISTS) {
        checked_free(token);
        return nullptr;
      }
      v.sValue = token;
      return &v;
    }
    case PARAM_EXPRESSION: {
      ParseTree* tree = nullptr;
      // On success the tree passes to the receiver, which must free it if the engine refuses the
      // value.
      if (TREEbuild(cursor, &tree, circuit, table, &kTreeHooks) != 0 || !tree) return nullptr;
      v.tValue = tree;
      return &v;
    }
    case PARAM_INT_LIST:
    case PARAM_REAL_LIST: {
      s.ints.clear();
      s.reals.clear();
      // Reads numbers until one fails, so a list without numbers is a value with count 0 and not a
      // failure.
      for (;;) {
        int error = 0;
        const double number = INPparseNumber(cursor, &error, true);
        if (error) break;
        s.reals.push_back(number);
        s.ints.push_back(real_to_int32(number));
      }
      // The pointers are taken only after the loop, because push_back may move the storage while
      // the lists grow.
      v.v.count = static_cast<int32_t>(s.reals.size());
      if ((type & PARAM_VALUE_MASK) == PARAM_INT_LIST) v.v.iVec = s.ints.data();
      else v.v.rVec = s.reals.data();
      return &v;
    }
    default: return nullptr;
  }
}

char* INPparseInstanceParams(const char** cursor, EngineCircuit* circuit, int deviceIndex, InstanceRecord* instance,
                             double* unlabeled, bool* found, SymbolTable* table) {
  *found = false;
  if (*cursor != nullptr && **cursor == '\0') return nullptr;  // most cards end with their value: nothing to read
  int error = 0;
  // The number is tried on a copy of the cursor. If the text starts with a keyword instead, the
  // cursor still stands on that keyword.
  const char* p = *cursor;
  const double number = INPparseNumber(&p, &error, true);
  if (!error) {
    *unlabeled = number;
    *found = true;
    *cursor = p;
  }
  const DeviceDescriptor* d = gSimulator->deviceList()[deviceIndex];
  while (!empty_text(*cursor)) {
    // Remembered so that an empty token that did not move the cursor ends the loop instead of
    // repeating for ever.
    const char* before = *cursor;
    char* token = nullptr;
    if (INPnextToken(cursor, &token, true) != 0) return INPerrorText(ERR_NO_MEMORY);
    if (token[0] == '\0') {
      checked_free(token);
      if (*cursor == before) break;
      continue;
    }
    // The comparison is exact, which is why INPparseDeviceCard puts the rest of the card in lower
    // case before calling this.
    const ParameterDescriptor* row = INPfindParam(d->instanceParams, d->instanceParamCount, token, false);
    if (!row) {
      char* m = INPformat("Unknown parameter \"%s\" \n", token);
      checked_free(token);
      return m;
    }
    checked_free(token);
    // The result is the thread's shared record, so it has to be handed on before the next value is
    // read.
    ParamValue* value = INPparseValue(circuit, cursor, row->type & PARAM_VALUE_MASK, table);
    // The first bad keyword or value ends the reading; parameters set before it stay set.
    if (!value) return INPerrorText(ERR_BAD_VALUE);
    const int code = gSimulator->setInstanceParam(circuit, instance, row->id, value, nullptr);
    if (code != 0) {
      // A refused expression has no receiver, so its tree is freed here.
      if ((row->type & PARAM_BASE_MASK) == PARAM_EXPRESSION) TREEfree(value->tValue);
      return INPerrorText(code);
    }
  }
  return nullptr;
}

// Until the instance exists, a problem ends the card, though names and nodes entered so far stay
// in the table. Once it exists, problems are noted and the remaining steps still run.
void INPparseDeviceCard(EngineCircuit* circuit, SymbolTable* table, DeckLine* card, CircuitNode* ground) {
  const char letter = static_cast<char>(fold_letter(static_cast<unsigned char>(card->text[0])));
  const LetterEntry* entry = INPbuildLetterTable(letter);
  if (!entry || entry->first < 0) {
    note(card, " unknown device type - error \n", true);
    return;
  }
  // Provisional: a model on the card may name another type of the same letter, and then both type
  // and d are replaced.
  int type = entry->first;
  const DeviceDescriptor* const* list = gSimulator->deviceList();
  const DeviceDescriptor* d = list[type];

  // The card's words are cut in place and the names entered from the card
  // itself, so a word costs neither an allocation nor a copy.
  char* p = card->text;
  CardWords words(p);
  const char* word = words.next();
  const char* name = nullptr;
  if (word == nullptr) return note_code(card, ERR_NO_MEMORY, true);
  // The name now points to the table's stored text, so it outlasts the cut that the next word
  // undoes.
  int code = INPenterUid(word, table, &name);
  if (code != 0 && code != ERR_EXISTS) return note_code(card, code, true);

  // Terminals.
  const int n = d->terminalCount < kMaxTerminals ? d->terminalCount : kMaxTerminals;
  const int optional = DEVoptionalTerminals(*d);
  CircuitNode* nodes[kMaxTerminals] = {};
  ParsedModel* model = nullptr;
  // Ends as the number of nodes read. Slots from there up to n are filled after the loop, with
  // ground for the letter q and with the shared invalid node for other letters.
  int given = 0;
  for (; given < n; ++given) {
    word = words.next();
    if (word == nullptr) return note_code(card, ERR_NO_MEMORY, true);
    if (word[0] == '\0') return note(card, "Too few nodes specified for device", true);
    // Only words in optional positions are tried as model names. With 4 terminals and 1 optional,
    // "q1 c b e mod" has three nodes, then "mod" is found as a model and given stays 3. In "q1 c b
    // e s mod", "s" is no model and becomes the fourth node. A name that is both model and node
    // counts as the model here.
    if (optional > 0 && given >= n - optional) {
      if (ParsedModel* m = INPfindModel(word)) {
        model = m;
        break;
      }
    }
    const char* stored = nullptr;
    code = INPenterNode(circuit, word, table, &nodes[given], &stored);
    if (code != 0 && code != ERR_EXISTS) return note_code(card, code, true);
  }
  for (int i = given; i < n; ++i) nodes[i] = letter == 'q' ? ground : &gInvalidNode;

  // Controlling device names.
  std::vector<const char*> controls;
  // Controlling names are read only for types without optional terminals.
  if (optional == 0) {
    for (int i = 0; i < d->controlCount; ++i) {
      char* token = nullptr;
      // Reads from p itself, which the word cutter shares, so a later words.next() goes on after
      // these names. Any pending cut lies before p or on the final zero and does not disturb this.
      if (INPnextToken(&p, &token, true) != 0) return note_code(card, ERR_NO_MEMORY, true);
      if (token[0] == '\0') {
        checked_free(token);
        return note(card, "Too few device names specified for device", true);
      }
      code = INPinsertUid(&token, table);
      if (code != 0 && code != ERR_EXISTS) {
        checked_free(token);
        return note_code(card, code, true);
      }
      // The text belongs to the table now, so it can wait here until the instance exists.
      controls.push_back(token);
    }
  }

  // Model or bare value.
  bool haveUnlabeled = false;
  double unlabeled = 0.0;
  const ParameterDescriptor* keyword = nullptr;
  bool keywordHasValue = false;
  ParamValue keywordValue;
  // Types with neither flag skip this step; a number on their card is picked up later as the
  // leading number of the keyword part.
  if (d->flags & (DEV_MODEL_REQUIRED | DEV_VALUE_OR_MODEL)) {
    // Stays empty when the model was already found among the terminals, so the messages below have
    // a text to print.
    const char* token = "";
    if (!model) {
      token = words.next();
      if (token == nullptr) return note_code(card, ERR_NO_MEMORY, true);
      if (token[0] == '\0') return note(card, "Value or Model required", true);
      // The model name is tried before the number, so a word that names a model is not read as a
      // value.
      model = INPfindModel(token);
    }
    if (model) {
      // May set the model back to null, which is the case tested below; the card then goes on with
      // the default model.
      char* message = INPcreateModel(circuit, &model, table);
      if (message) {
        // The card takes over the new message in place of any it had.
        checked_free(card->message);
        card->message = message;
        card->flags |= DECK_ERROR;
        return;
      }
      if (!model) {
        // A model card whose type word was not known: its card says so.
        note_owned(card, INPformat(" unable to find definition of model %s - default assumed \n", token),
                   false);
      }
    } else if (d->flags & DEV_VALUE_OR_MODEL) {
      // Here the word is no model name, as "1k" in "r1 1 2 1k". The number is kept aside because
      // there is no instance yet to set it on.
      int error = 0;
      const char* q = token;
      const double number = INPparseNumber(&q, &error, true);
      if (!error) {
        haveUnlabeled = true;
        unlabeled = number;
      } else if ((keyword = INPfindParam(d->instanceParams, d->instanceParamCount, token, true))) {
        const char* cursor = p;
        if (ParamValue* v = INPparseValue(circuit, &cursor, keyword->type & PARAM_VALUE_MASK, table)) {
          keywordHasValue = true;
          // Copied out of the shared record, because the value is set only after the instance has
          // been made.
          keywordValue = *v;
        }
        // Moves the card's cursor past the value, so the keyword part does not read it again.
        p = const_cast<char*>(cursor);
      } else {
        note_owned(card, INPformat(" unable to find definition of model %s - default assumed \n", token),
                   false);
      }
    } else {
      note_owned(card, INPformat(" unable to find definition of model %s - default assumed \n", token),
                 false);
    }
  }

  InstanceRecord* instance = nullptr;
  if (model) {
    // The model decides the type, but its letter must match the card's: an "m" card that names a
    // model of a "q" type is refused.
    type = model->model->deviceIndex;
    if (std::tolower(static_cast<unsigned char>(list[type]->cardLetter)) != letter)
      return note(card, "incorrect model type", true);
    d = list[type];
    code = gSimulator->newInstance(circuit, model->model, &instance, name);
    if (code != 0) return note_code(card, code, true);
  } else {
    // Devices without a model share one default model per letter and table. It is made for the
    // first such card, with the letter itself as its name, and found again by later ones.
    ModelRecord* fallback = INPdefaultModel(table, letter);
    if (!fallback) {
      char* uid = INPformat("%c", letter);
      if (!uid) return note_code(card, ERR_NO_MEMORY, true);
      code = INPinsertUid(&uid, table);
      if (code != 0 && code != ERR_EXISTS) {
        checked_free(uid);
        return note_code(card, code, true);
      }
      code = gSimulator->newModel(circuit, type, &fallback, uid);
      if (code != 0 && code != ERR_EXISTS) return note_code(card, code, true);
      INPsetDefaultModel(table, letter, fallback);
    }
    code = gSimulator->newInstance(circuit, fallback, &instance, name);
    if (code != 0) return note_code(card, code, true);
    // A bare value is read only when no model was found, so it is set only on this path.
    if (haveUnlabeled) {
      if (d->unlabeledParam) {
        code = set_number(circuit, instance, *d->unlabeledParam, unlabeled);
        if (code != 0) note_code(card, code, false);
      } else {
        note(card, "Error: no unlabeled parameter permitted on this device\n", true);
      }
    }
    if (keyword) {
      if (!keywordHasValue) {
        // A keyword without a readable value is a warning: the device keeps its default for that
        // parameter.
        note_code(card, ERR_BAD_VALUE, false);
      } else {
        code = gSimulator->setInstanceParam(circuit, instance, keyword->id, &keywordValue, nullptr);
        if (code != 0) {
          // A value the device refuses is an error, as it is among the keyword parameters.
          if ((keyword->type & PARAM_BASE_MASK) == PARAM_EXPRESSION) TREEfree(keywordValue.tValue);
          note_code(card, code, true);
        }
      }
    }
  }

  // Terminals and controlling names.
  for (int i = 0; i < n; ++i) {
    // The engine counts terminals from 1, so slot 0 is bound as terminal 1.
    code = gSimulator->bindTerminal(circuit, instance, i + 1, nodes[i]);
    if (code != 0) note_code(card, code, true);
  }
  // A model may have replaced d by a type with fewer controls; the second test keeps the index
  // inside that type's list.
  for (std::size_t i = 0; i < controls.size() && static_cast<int>(i) < d->controlCount; ++i) {
    ParamValue v;
    v.sValue = controls[i];
    code = gSimulator->setInstanceParam(circuit, instance, d->controlParams[i], &v, nullptr);
    if (code != 0) note_code(card, code, true);
  }

  // Keyword parameters.
  for (char* q = p; *q; ++q) *q = static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
  // The loop above changed the card's own text, from p to its end, for the exact keyword lookup.
  // The name, nodes and model were read before and keep their case.
  const char* cursor = p;
  double leading = 0.0;
  bool leadingFound = false;
  char* message = INPparseInstanceParams(&cursor, circuit, type, instance, &leading, &leadingFound, table);
  if (message) note_owned(card, message, true);
  if (!leadingFound) return;
  // On "r1 1 2 1k 2k" the value 1k is already set and 2k comes back as a second number; the first
  // one stays.
  if (haveUnlabeled) return note(card, "Error: Only one unlabeled parameter permitted\n", true);
  if (!d->unlabeledParam) return note(card, "Error: no unlabeled parameter permitted on this device\n", true);
  // Reached by cards that give a number after the model, or whose type reads no value above.
  code = set_number(circuit, instance, *d->unlabeledParam, leading);
  if (code != 0) note_code(card, code, false);
}

void INPdevicePass(EngineCircuit* circuit, DeckLine* cards, SymbolTable* table, AnalysisTask* task) {
  (void)task;
  build_letters();
  // Runs before any node name is entered, so the ground names are known when the first card is
  // read.
  INPreadGroundNames(table);
  CircuitNode* ground = nullptr;
  // A copy is made because the call below takes the name by address.
  char* groundName = INPcopyName(string_pref("GndName1") ? string_pref("GndName1") : "0");
  int code = groundName ? INPmakeGroundNode(circuit, &groundName, table, &ground) : ERR_NO_MEMORY;
  // A failure here does not stop the pass. It is reported on the first card, and ground may still
  // be null for the cards that follow.
  if (code != 0 && code != ERR_EXISTS) {
    checked_free(groundName);
    if (cards) note(cards, "Error: Can't insert internal ground node in symbol table!\n", true);
  }

  const char* invoke = string_pref("ModelInvoke");
  // An empty text would match every control card as a prefix and silence all the messages below.
  if (!invoke || !*invoke) invoke = ".model";
  const char* lineCom = string_pref("LineCom");
  if (!lineCom) lineCom = "";
  for (DeckLine* card = cards; card; card = card->next) {
    const char* text = card->text ? card->text : "";
    const unsigned char c = static_cast<unsigned char>(text[0]);
    // In some locales isalpha accepts bytes above 127; the second test keeps device letters to
    // ASCII.
    if (std::isalpha(c) && c < 0x80) {
      INPparseDeviceCard(circuit, table, card, ground);
      continue;
    }
    if (c == '.') {
      if (starts_with_nocase(text, ".end")) break;
      // Model cards are passed over without a message; device cards fetch their models by name
      // through INPfindModel.
      if (starts_with_nocase(text, invoke)) continue;
      if (starts_with_nocase(text, ".param")) std::printf("Local parameters are not allowed: %s\n", text);
      else std::printf("unimplemented control card: %s\n", text);
      continue;
    }
    // Empty lines and lines that start with a comment character pass silently; others get a
    // warning.
    if (c != '\0' && !std::strchr(lineCom, c)) note(card, " unknown device or command.\n", false);
  }
}
