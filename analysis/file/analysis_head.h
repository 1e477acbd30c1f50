// The head of an analysis file: everything before the graph records, with
// the file's version gates. An analysis window keeps one AnalysisFileHead
// (its sub-records and common fields); its body writer writes the head,
// then the graph count and records, the kind data and, in a disk file, the
// saved-results block.
//
// Layout (big-endian; items of file_items.h and subrecords.h):
//    1 four-character kind code ('SPa1' ... 'SPaa')
//    2 int32 version (7; version 0 files have no version word)
//    3 DevInfo  4 SaveNodes  5 SaveDevParams
//    6 string "itsSaveOptions" (read and ignored)
//    7 'Wlst' extra save keywords
//    8 ViewParams  9 RunOpts
//   10 NodeSetIC ............................ version > 3
//   11 SweepParams .......................... version > 1
//   12 blob: statistics text
//   13 'Stxt' x3: Circuit, Date and Temp texts
//   14 'Etxt': extra netlist lines
//   15 counted text: project file (511 kept) . version > 2
//   16 int32 first project id ............... version > 4
//   17 int32 second project id .............. version > 5
//   18 nine int32 run date .................. version > 6
//   19 int32 analysis id .................... version > 6
//   20 printer settings: int32 0x80040000 (none set up); a reader also
//      knows 0x80000000 .. 0x80040000 in steps of 0x10000, skips the two
//      blobs after 0x80020000, and moves back over any other word.
//
// Version history: 0 no version word; 2 added SweepParams; 3 the project
// file; 4 NodeSetIC; 5 the first project id; 6 the second; 7 the run date
// and the analysis id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/file/subrecords.h"
#include "platform/yaaf/fourcc.h"
#include "platform/yaaf/stream.h"

inline constexpr int32_t kAnalysisFileVersion = 7;

// File kinds (the first int32 of an analysis file).
inline constexpr uint32_t kFileKindAC = yaaf::FourCC("SPa1");
inline constexpr uint32_t kFileKindDC = yaaf::FourCC("SPa2");
inline constexpr uint32_t kFileKindNoise = yaaf::FourCC("SPa4");
inline constexpr uint32_t kFileKindTransient = yaaf::FourCC("SPa5");
inline constexpr uint32_t kFileKindOP = yaaf::FourCC("SPa6");
inline constexpr uint32_t kFileKindPZ = yaaf::FourCC("SPa7");
inline constexpr uint32_t kFileKindSens = yaaf::FourCC("SPa8");
inline constexpr uint32_t kFileKindTF = yaaf::FourCC("SPa9");
inline constexpr uint32_t kFileKindImported = yaaf::FourCC("SPaa");

// The new-analysis command of a file kind: 704 AC, 703 DC, 705 noise, 702
// transient, 701 operating point, 707 pole-zero, 706 sensitivity, 708
// transfer function, 9 imported data; 0 for any other code.
[[nodiscard]] int32_t AnalysisKindFromTag(uint32_t code);

// The printer-settings markers.
inline constexpr uint32_t kPrinterNone = 0x80040000u;
inline constexpr uint32_t kPrinterWithBlocks = 0x80020000u;

// Date of the last run, as the C library's broken-down time.
struct RunDate {
  int32_t sec = 0, min = 0, hour = 0;
  int32_t mday = 0;
  int32_t mon = 0;   // 0-11
  int32_t year = 0;  // years since 1900; 0 = never run
  int32_t wday = 0, yday = 0;
  int32_t isdst = 0;
  bool operator==(const RunDate&) const = default;
};

struct AnalysisFileHead {
  uint32_t fKind = 0;
  DevInfo fDevInfo;
  SaveNodes fSaveNodes;
  SaveDevParams fSaveDevParams;
  std::vector<std::string> fSaveWords;  // extra save keywords
  ViewParams fViewParams;
  RunOpts fRunOpts;
  NodeSetIC fNodeSetIC;
  SweepParams fSweepParams;
  std::string fStatistics;  // statistics text
  std::string fCircuitText;  // field 905
  std::string fDateText;     // field 910
  std::string fTempText;     // field 915
  std::string fExtraLines;   // field 920: extra netlist lines
  std::string fProjectFile;  // at most 511 characters
  int32_t fProjectId1 = 0;
  int32_t fProjectId2 = 0;
  RunDate fRunDate;
  int32_t fAnalysisId = 0;

  bool operator==(const AnalysisFileHead&) const = default;
};

// Writes items 1-20 (version 7, printer marker "none set up").
void WriteAnalysisHead(yaaf::XGStream& stream, const AnalysisFileHead& head);

// How ReadAnalysisHead takes the analysis id: only a file's id is taken
// over; a duplicate made through a memory stream keeps its own.
enum class AnalysisIdSource { kFromFile, kKeepOwn };

// Reads items 1-20 into head, which must hold the window's kind. Fields
// older versions lack keep their values. The stream ends up after the
// printer settings (at the graph count). On a kind other than head.fKind,
// a short stream or a hostile size, throws yaaf::XGStreamError and leaves
// head unchanged. Returns the file's version (0 for the oldest form).
int32_t ReadAnalysisHead(yaaf::XGStream& stream, AnalysisFileHead& head,
                         AnalysisIdSource idSource = AnalysisIdSource::kFromFile);

// The graph count item (21): a count that cannot fit in the bytes left
// (each graph takes at least minGraphBytes) throws yaaf::XGStreamError.
[[nodiscard]] int32_t ReadGraphCount(yaaf::XGStream& stream, int64_t minGraphBytes = 4);
