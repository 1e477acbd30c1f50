// WordList: the doubly linked list of owned words in which save lists, output
// cards and card arguments travel. A list is named by its first node; the
// empty list is null. Lists built with next_node links only behave as lists
// that start at the node handed over: every backward walk stops at a node
// whose previous_node is null. Every word handed to these routines is owned
// by the list afterwards and freed with its node.
#pragma once

struct WordList {
  char* word = nullptr;
  WordList* next_node = nullptr;
  WordList* previous_node = nullptr;
};

// Number of nodes from the given one on.
[[nodiscard]] int words_count(const WordList* list);

// The words of the text as next_word splits them (blank- or comma-separated,
// a comma inside parentheses staying in its word); null for no words.
[[nodiscard]] WordList* words_from_line(const char* text);

// Appends a node holding a copy of the text (no word when the text is null)
// after the last node of the list that holds `any`; returns the new node.
WordList* words_add_copy(WordList* any, const char* text);

// Appends the word (taken over) and returns the first node of the list.
WordList* words_add(WordList* first, char* word);

// Inserts a node with the word before `node` (null: a list of one) and returns it.
WordList* words_insert(WordList* node, char* word);

// Unlinks `node` (moving *first when it was first) and frees it with its word.
// Returns the node that followed it.
WordList* words_delete(WordList* node, WordList** first);

// Unlinks `node` without freeing it, clears its links; returns its follower.
WordList* words_unlink(WordList* node, WordList** first);

// Goes back to the first node and frees every node with its word.
void words_free(WordList* any);

// A deep copy of the list from the given node on.
[[nodiscard]] WordList* words_copy(const WordList* list);

// a with b appended (b when a is null, a when b is null).
WordList* words_join(WordList* a, WordList* b);

// A new text of the words joined by single blanks ("" for an empty list).
[[nodiscard]] char* words_to_string(const WordList* list);

// First node whose word equals the text exactly, or null.
[[nodiscard]] WordList* words_find(WordList* list, const char* text);
