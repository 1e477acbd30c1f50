// Flat, hierarchical and bias-solution writers of a loaded circuit.
#include "input/writers.h"

#include "input/deck.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"

namespace {

// Flushes and reports whether the stream took everything written so far.
int finish(std::FILE* stream, bool ok) {
  if (std::fflush(stream) != 0) ok = false;
  if (std::ferror(stream)) ok = false;
  return ok ? 0 : kWriteFailed;
}

}  // namespace

int write_flat_netlist(std::FILE* stream, const LoadedCircuit* circuit) {
  if (!stream || !circuit || !circuit->expanded_deck) return 0;
  bool ok = true;
  for (const DeckLine* card = circuit->expanded_deck; card && ok; card = card->next) {
    int count = 0;
    for (const char* p = card->text ? card->text : ""; *p && ok; ++p) {
      if (count >= kFlatLineWidth && (*p == ' ' || *p == '\t')) {
        // The blank starts the continuation line, after its "+".
        ok = std::fputs("\r\n+", stream) >= 0;
        count = 0;
      }
      ok = ok && std::fputc(static_cast<unsigned char>(*p), stream) != EOF;
      ++count;
    }
    ok = ok && std::fputs("\r\n", stream) >= 0;
    ok = ok && std::fflush(stream) == 0;
  }
  return finish(stream, ok);
}

int write_hierarchical_netlist(std::FILE* stream, const LoadedCircuit* circuit) {
  if (!stream || !circuit || !circuit->sorted_deck) return 0;
  bool ok = true;
  for (const DeckLine* card = circuit->sorted_deck; card && ok; card = card->next)
    ok = std::fprintf(stream, "%s%s", card->text ? card->text : "", "\r\n") >= 0;
  return finish(stream, ok);
}

int write_bias_solution(std::FILE* stream, const LoadedCircuit* circuit) {
  if (!stream || !circuit || !circuit->engine_circuit) return 0;
  const EngineCircuit* e = circuit->engine_circuit;
  if (!e->firstNode) return 0;
  bool ok = std::fprintf(stream, ".nodeset %s", "\r\n") >= 0;
  for (const CircuitNode* n = e->firstNode->next; n && ok; n = n->next) {
    // Before any solution exists (or past its end) the value is 0.
    double value = 0.0;
    if (e->solution && n->number > 0 && n->number < e->nextEquation) value = e->solution[n->number];
    ok = std::fprintf(stream, "+ V(%s)\t%0.14g%s", n->name ? n->name : "", value, "\r\n") >= 0;
  }
  return finish(stream, ok);
}
