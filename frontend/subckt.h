// Subcircuits and parameters: flattening a deck before the engine circuit is
// built. ".param" cards become constants of the constant plot, subcircuit
// definitions are collected and taken out of the deck, and every instance
// card is replaced by a copy of its definition's body whose names carry the
// instance's suffix, recursively, with the instance's parameters evaluated
// and expression fields ("{2*gain}", "'2*gain'") replaced by their values.
//
//   .subckt amp in out params: gain=2      x1 a b amp params: gain=5
//   r1 in mid {gain*1k}                -> r1_1 a mid_1 5.000000000e+03
//   .ends
//
// Keywords come from the netlist-syntax preferences: SubDef, SubEnd,
// SubInvoke, SubParam, ModelInvoke, SubDelim, ExpDelim, GndName1..4.
//
// A parameter given on an instance card matches only the default of
// exactly that name. A top-level instance whose tree would expand to more
// elements than memory holds is refused before anything is copied.
//
// Problems become messages on their cards (error flag 0x400); a refused
// instance card is turned into a comment ("*" as its first character).
#pragma once

#include <string>
#include <vector>

struct DeckLine;
struct ParseNode;
struct WordList;

// Greatest number of formal nodes (and of instance arguments) plus one.
inline constexpr int kMaxSubcktArguments = 512;

// One subcircuit definition, visible while the level that collected it is
// being expanded.
struct SubcktDefinition {
  std::string card_text;                 // the definition card's text
  std::string name;                      // second token of the definition card
  bool nested = false;                   // the body holds definitions of its own
  bool has_instances = false;            // the body holds instance cards at its own level
  DeckLine* body = nullptr;              // owned, detached from the deck
  std::vector<std::string> local_models; // model names at the body's own level
  ParseNode* defaults = nullptr;         // owned parameter expressions, each named
  SubcktDefinition* next = nullptr;      // next visible definition
  SubcktDefinition* parent = nullptr;    // definition being expanded when this was entered
  std::vector<std::string> formals;      // formal node names (at most 511)
};

// Model names visible at the top level while expanding.
using ModelNameList = std::vector<std::string>;

// Flattens the cards after the title (null for an empty deck): collects the
// ".param" cards and definitions of this level, expands every instance and
// frees what this level defined. Returns the new first card.
[[nodiscard]] DeckLine* expand_subcircuits(DeckLine* cards, SubcktDefinition* visible, SubcktDefinition* parent,
                                           ModelNameList& top_models, const WordList* globals);

// How the cards of one instance's body are renamed as they are copied in:
// the definition, the instance's whole suffix (its own, then its parents'),
// its actual nodes (already the parent's final names) and the enclosing
// instance's renaming (null at the top level). Each card is renamed once,
// so expansion costs what it produces, however deep the nesting.
struct SubcktRenaming {
  const SubcktDefinition* definition = nullptr;
  std::string suffix;
  std::vector<std::string> actuals;
  const SubcktRenaming* parent = nullptr;

  // A body node's final name: ground, "$g_" and ".global" names
  // themselves, a formal its actual, any other node suffixed.
  [[nodiscard]] std::string node(const std::string& name, const WordList* globals,
                                 const std::string& delimiter) const;
  // True when the model name is local to this definition or an enclosing
  // one; `renamed` then holds it with that level's whole suffix.
  [[nodiscard]] bool local_model(const std::string& name, const std::string& delimiter, std::string& renamed) const;
};

// Renames one card of a body: device and model names, nodes, local model
// names used on device cards, and names inside "v(...)" and "i(...)" of
// behavioural sources; then substitutes its expression fields.
void translate_card(DeckLine* card, const SubcktRenaming& renaming, const ModelNameList& top_models,
                    const WordList* globals);

// The name a body node maps to: ground, "$g_" and ".global" names themselves,
// a formal its actual; false when the node is local (to be suffixed).
[[nodiscard]] bool map_formal_node(const SubcktDefinition* definition, const std::string& name,
                                   const std::vector<std::string>& actuals, const WordList* globals,
                                   std::string& mapped);

// How many tokens after the device name of a card of this letter are nodes
// (controlling device names included). `rest` is the card after its name.
[[nodiscard]] int count_device_nodes(char letter, const char* rest, const ModelNameList& top_models,
                                     const std::vector<std::string>& local_models);

// Evaluates the assignments of a ".param" card and defines them as constants,
// one after the other (a later one may use an earlier one). Problems are
// returned as a message text (empty when none).
std::string apply_param_line(const char* text);

// The expressions of a parameter text, each named by the name before its "=":
// expression delimiters and commas read as blanks. Null for none.
[[nodiscard]] ParseNode* parse_parameter_text(const char* text);

// Replaces each expression field of the card with its value ("%.9e " for a
// number, the text of a text constant).
void substitute_parameter_expressions(DeckLine* card);
// The same with the expression delimiters (the ExpDelim preference) given, for
// a caller that reads the preference once for many cards.
void substitute_parameter_expressions(DeckLine* card, const std::string& delimiters);

// Appends word and a blank; or word, SubDelim, suffix and a blank.
void append_text(std::string& buffer, const std::string& word);
void append_suffixed_word(std::string& buffer, const std::string& word, const std::string& suffix);
