// WordList: doubly linked lists of owned words.
#include "frontend/wordlist.h"

#include <cstring>

#include "frontend/strings.h"
#include "kernel/memory.h"

namespace {

// Takes over word even on failure: it is freed when no node can be made, so a caller must not
// touch it after a null result.
WordList* new_node(char* word) {
  auto* node = static_cast<WordList*>(checked_alloc(sizeof(WordList)));
  if (!node) {
    checked_free(word);
    return nullptr;
  }
  node->word = word;
  return node;
}

WordList* last_node(WordList* node) {
  while (node && node->next_node) node = node->next_node;
  return node;
}

}  // namespace

int words_count(const WordList* list) {
  int count = 0;
  for (; list; list = list->next_node) count++;
  return count;
}

WordList* words_from_line(const char* text) {
  WordList* first = nullptr;
  WordList* last = nullptr;
  const char* cursor = text;
  // A failed node ends the loop with the words gathered so far; new_node has already freed the
  // word in hand.
  while (char* word = next_word(&cursor)) {
    WordList* node = new_node(word);
    if (!node) break;
    if (last) {
      last->next_node = node;
      node->previous_node = last;
    } else {
      first = node;
    }
    last = node;
  }
  return first;
}

// The result is the new node, not the head, so a loop can hand it back as any and spare last_node
// the walk, as words_copy does.
WordList* words_add_copy(WordList* any, const char* text) {
  char* word = nullptr;
  if (text) {
    word = copy_string(text);
    if (!word) return nullptr;
  }
  WordList* node = new_node(word);
  if (!node) return nullptr;
  WordList* last = last_node(any);
  if (last) {
    last->next_node = node;
    node->previous_node = last;
  }
  return node;
}

WordList* words_add(WordList* first, char* word) {
  WordList* node = new_node(word);
  // The list comes back unchanged here, and the word is gone.
  if (!node) return first;
  WordList* last = last_node(first);
  if (!last) return node;
  last->next_node = node;
  node->previous_node = last;
  return first;
}

// When node was the first of its list, the returned node is the new head and the caller must keep
// it.
WordList* words_insert(WordList* node, char* word) {
  WordList* fresh = new_node(word);
  if (!fresh || !node) return fresh;
  fresh->previous_node = node->previous_node;
  fresh->next_node = node;
  if (node->previous_node) node->previous_node->next_node = fresh;
  node->previous_node = fresh;
  return fresh;
}

WordList* words_unlink(WordList* node, WordList** first) {
  if (!node) return nullptr;
  WordList* next = node->next_node;
  if (node->previous_node) node->previous_node->next_node = next;
  if (next) next->previous_node = node->previous_node;
  // Only a caller whose head pointer named this node needs it moved; first may be null when no
  // head is kept.
  if (first && *first == node) *first = next;
  node->next_node = nullptr;
  node->previous_node = nullptr;
  return next;
}

WordList* words_delete(WordList* node, WordList** first) {
  if (!node) return nullptr;
  // Unlinking reads the node's links, so it has to come before the frees.
  WordList* next = words_unlink(node, first);
  checked_free(node->word);
  checked_free(node);
  return next;
}

void words_free(WordList* any) {
  if (!any) return;
  while (any->previous_node) any = any->previous_node;
  while (any) {
    WordList* next = any->next_node;
    checked_free(any->word);
    checked_free(any);
    any = next;
  }
}

// A copy cut short by a failed allocation is returned as a shorter list, not as null.
WordList* words_copy(const WordList* list) {
  WordList* first = nullptr;
  WordList* last = nullptr;
  for (; list; list = list->next_node) {
    WordList* node = words_add_copy(last, list->word);
    if (!node) break;
    if (!first) first = node;
    last = node;
  }
  return first;
}

WordList* words_join(WordList* a, WordList* b) {
  if (!a) return b;
  if (!b) return a;
  // b must be the head of a separate list: its previous_node is overwritten, and joining a list to
  // itself would close a ring.
  WordList* last = last_node(a);
  last->next_node = b;
  b->previous_node = last;
  return a;
}

char* words_to_string(const WordList* list) {
  size_t length = 0;
  // Each word counts one extra for its blank: "ab" and "c" give 3 + 2, and the allocation adds one
  // for the terminator. A null word adds no characters but keeps its blank.
  for (const WordList* n = list; n; n = n->next_node) length += (n->word ? std::strlen(n->word) : 0) + 1;
  auto* text = static_cast<char*>(checked_alloc(length + 1));
  if (!text) return nullptr;
  char* out = text;
  for (const WordList* n = list; n; n = n->next_node) {
    if (n != list) *out++ = ' ';
    if (n->word) {
      size_t k = std::strlen(n->word);
      std::memcpy(out, n->word, k);
      out += k;
    }
  }
  *out = '\0';
  return text;
}

WordList* words_find(WordList* list, const char* text) {
  if (!text) return nullptr;
  for (; list; list = list->next_node) {
    if (list->word && std::strcmp(list->word, text) == 0) return list;
  }
  return nullptr;
}
