// A stand-in for the program's front end, for the test benches and the
// benchmarks that build circuits from engine records directly: unique names
// and node bindings from the name store it is, engine messages kept as the
// front end would print them and a clock that stays at 0; on request,
// output plots whose points are counted and dropped and runs that are never
// stopped (without them the analyses refuse to run). It is the installed
// front end for its lifetime and puts back the front end it found (and the
// stand-in before it) at its end. A bench may fill the other slots of
// `table` with its own routines; they find it through current().
#pragma once

#include <string>
#include <vector>

#include "kernel/frontend_iface.h"
#include "tests/kit/engine_message.h"
#include "tests/kit/name_store.h"

namespace kit {

class StandIn : public NameStore {
 public:
  StandIn() : savedFrontEnd_(gFrontEnd), previous_(current()) {
    table.newUid = [](EngineCircuit*, const char** result, const char* prefix, const char* name, int kind,
                      CircuitNode** node) { return current()->newUid(result, prefix, name, kind, node); };
    table.print_engine_message = [](int kind, const char* format, const char* const* names) {
      current()->messages.push_back(composeEngineMessage(kind, format, names));
      return 0;
    };
    table.elapsed_seconds = [] { return 0.0; };
    gFrontEnd = &table;
    current() = this;
  }
  ~StandIn() {
    gFrontEnd = savedFrontEnd_;
    current() = previous_;
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // Output plots whose points are counted and dropped; runs never stopped.
  void countPlots() {
    table.output_begin_plot = [](EngineCircuit*, AnalysisJob*, const char*, const char*, int, int,
                                 const char* const*, int, DataPlot** plot) {
      static int dummy = 0;
      *plot = reinterpret_cast<DataPlot*>(&dummy);
      return 0;
    };
    table.output_add_point = [](DataPlot*, const ParamValue*, const ParamValue*) {
      ++current()->points;
      return 0;
    };
    table.output_end_plot = [](DataPlot*) { return 0; };
    table.output_set_attributes = [](DataPlot*, const char*, int, const ParamValue*) { return 0; };
    table.stop_test = [](AnalysisJob*) { return 0; };
  }

  // The stand-in installed last and still alive.
  static StandIn*& current() {
    static StandIn* installed = nullptr;
    return installed;
  }

  FrontEndInterface table{};
  // Engine messages as the front end prints them ("Warning: ...").
  std::vector<std::string> messages;
  // Output points written since countPlots().
  long points = 0;

 private:
  FrontEndInterface* savedFrontEnd_ = nullptr;
  StandIn* previous_ = nullptr;
};

}  // namespace kit
