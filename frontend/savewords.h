// Save words: the arguments of ".save" and ".probe" cards rewritten into the
// output names the output interface saves (node names, "<source>#branch",
// device parameters @device[parameter], keywords such as "all").
#pragma once

#include "frontend/wordlist.h"

// The save words of the argument text, as a list built with next_node links
// only. v(out), vm(out) and vdb(out) give out; v(a,b) gives a and b; i(vin)
// gives vin#branch; a word without "(" passes unchanged and a word beginning
// with "(" is dropped. A word whose parentheses do not enclose a name ("a)b(c",
// "v(out") is dropped with "Error: bad save word: %s\n" on the error stream.
[[nodiscard]] WordList* parse_save_args(const char* text);
