// Whole analysis files: the head (analysis_head.h), the graph records and
// the kind's data (written and read by the window through callbacks), then,
// in a disk file, the saved-results block of the last run.
//
//   WriteAnalysisFile  writes the file beside its final name and renames it
//                      into place, so a failed save never leaves half a file
//   ReadAnalysisFile   reads everything into the caller's temporaries; on
//                      any failure nothing the caller keeps has changed
//   WriteAnalysisBody / ReadAnalysisBody
//                      the same body in memory, without results (a window's
//                      duplicate keeps its own analysis id)
#pragma once

#include <functional>
#include <string>

#include "analysis/file/analysis_head.h"
#include "platform/yaaf/stream.h"

struct DataPlot;

struct AnalysisFileParts {
  // Writes the graph count and records (null: the count 0).
  std::function<void(yaaf::XGStream&)> writeGraphs;
  // Writes the kind's data (null: none).
  std::function<void(yaaf::XGStream&)> writeKindData;
  // Reads the graph count and records, then the kind's data, into the
  // caller's temporaries; throws yaaf::XGStreamError on damage. Null: a
  // graph count of 0 is expected and no kind data.
  std::function<void(yaaf::XGStream&)> readGraphsAndKindData;
};

enum class AnalysisFileStatus {
  kOk,
  kResultsIncomplete,  // memory ran out while reading results: a partial family ("Insufficient memory ...")
  kCannotOpen,         // the file cannot be opened or written ("Unable to open file")
  kDamaged,            // short, hostile, another kind or unreadable results ("Could not read file")
};

// Writes the file. error gets a text for a person on failure.
[[nodiscard]] AnalysisFileStatus WriteAnalysisFile(const std::string& path, const AnalysisFileHead& head,
                                                   const AnalysisFileParts& parts, DataPlot* results,
                                                   std::string& error);

// Reads the file into head (which must hold the window's kind; it changes
// only on success) and *results (the family read, or null when the file
// holds none; the caller owns it).
[[nodiscard]] AnalysisFileStatus ReadAnalysisFile(const std::string& path, AnalysisFileHead& head,
                                                  const AnalysisFileParts& parts, DataPlot** results,
                                                  std::string& error);

// The body without results, in memory.
[[nodiscard]] std::string WriteAnalysisBody(const AnalysisFileHead& head, const AnalysisFileParts& parts);
// Reads a body made by WriteAnalysisBody; head keeps its analysis id.
[[nodiscard]] AnalysisFileStatus ReadAnalysisBody(const std::string& body, AnalysisFileHead& head,
                                                  const AnalysisFileParts& parts, std::string& error);
