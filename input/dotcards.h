// Analysis and option cards: each analysis card (".op", ".ac", ".dc",
// ".tran", ".noise", ".pz", ".tf", ".sens", ".disto") becomes one job of the
// task through gSimulator, its fields set by keyword; ".options" cards set
// the values of the task's "options" job. The analysis windows hand their
// own control lines (".tran <step> <stop>") to the same parser.
//
// Analysis-card messages are added to the card and never carry the error
// flag (they print as warnings); option-card messages are printed on the
// output stream.
#pragma once

struct DeckLine;
struct EngineCircuit;
struct SymbolTable;
struct NodeEntry;
struct AnalysisJob;
struct AnalysisTask;
struct ParamValue;

// One analysis card: 0, or 1 for an ".end" card. `ground` names the ground
// node (the default reference of output nodes); null reads as "0".
int INP2dot(EngineCircuit* circuit, SymbolTable* table, DeckLine* card, AnalysisTask* task, NodeEntry* ground);

// Sets the parameter of that keyword (exact comparison) of the job of
// analysis `analysisIndex`: 0, 7 when the analysis has no such parameter or
// the keyword is null, otherwise the code of the analysis's set routine.
[[nodiscard]] int INPsetAnalysisParam(EngineCircuit* circuit, int analysisIndex, AnalysisJob* job,
                                      const char* keyword, ParamValue* value);

// Applies one ".options" card to the "options" job (the task itself),
// printing its warnings on the output stream.
void parse_option_card(EngineCircuit* circuit, AnalysisJob* options, const char* text);
