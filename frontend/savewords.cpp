// Save words of ".save" and ".probe" cards.
#include "frontend/savewords.h"

#include <cstring>
#include <string>

#include "frontend/messages.h"
#include "frontend/strings.h"
#include "kernel/memory.h"

namespace {

// Appends a copy of the text to the list through next_node links only.
void append_word(WordList** first, WordList** last, const std::string& text) {
  auto* node = static_cast<WordList*>(checked_alloc(sizeof(WordList)));
  if (!node) return;
  node->word = copy_string(text.c_str());
  if (!node->word) {
    checked_free(node);
    return;
  }
  if (*last) (*last)->next_node = node;
  else *first = node;
  *last = node;
}

}  // namespace

WordList* parse_save_args(const char* text) {
  WordList* first = nullptr;
  WordList* last = nullptr;
  const char* cursor = text;
  while (char* word = next_word(&cursor)) {
    std::string w(word);
    checked_free(word);
    if (w[0] == '(') continue;
    std::size_t open = w.rfind('(');
    if (open == std::string::npos) {
      append_word(&first, &last, w);
      continue;
    }
    // The name runs from the last "(" to the first "," or ")" after it; a
    // ")" that only comes before it, or none at all, leaves no name.
    std::size_t comma = w.find(',', open + 1);
    std::size_t close = w.find(')', open + 1);
    std::size_t end = comma != std::string::npos ? comma : close;
    if (end == std::string::npos) {
      fe_error("Error: bad save word: %s\n", w.c_str());
      continue;
    }
    std::string inner = w.substr(open + 1, end - open - 1);
    bool branch = open > 0 && (w[open - 1] == 'i' || w[open - 1] == 'I');
    if (branch) {
      append_word(&first, &last, inner + "#branch");
      continue;
    }
    append_word(&first, &last, inner);
    if (comma != std::string::npos) {
      std::size_t second_end = w.find(')', comma + 1);
      append_word(&first, &last, w.substr(comma + 1, second_end == std::string::npos ? std::string::npos : second_end - comma - 1));
    }
  }
  return first;
}
