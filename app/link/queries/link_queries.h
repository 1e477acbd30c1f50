// Link requests answered from settings and an analysis's own records, with
// no windows: 'Pref', 'Gnic'/'Gnst', 'Snst', 'Ggmt', and the checks of
// 'Open'. The application finds the analysis (by words 4 and 3) and passes
// its records in; a null record means "no analysis found". Every reply is a
// new message the caller queues.
//
// Common reply head ('Gnic', 'Gnst'): the request's id and sequence number,
// words 3 to 5 zero; once the analysis is found word 3 is its first project
// id and word 4 its analysis id. Word 5 is the status: 0 success, 1 error
// with the error text as the one string.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/file/analysis_head.h"
#include "app/link/tcp_message.h"
#include "kernel/report/nodeset_ic.h"

inline constexpr const char* kNoMatchingAnalysis = "No Matching Analysis found";

// The identity of the analysis a request names.
struct LinkAnalysisIds {
  int32_t projectId1 = 0;
  int32_t analysisId = 0;
};

// ---------------------------------------------------------------------------
// 'Pref': the netlist-syntax settings and three numbers Sketchon+ reads and
// sets by four-character key (word 4); key 0 lists them all.
//
//   strings: Lcmt LineCom, Icmt InLinCom, ScSp SubDelim, ScIn SubInvoke,
//            ScDf SubDef, ScEn SubEnd, ScPm SubParam, ExDl ExpDelim,
//            Gnd1-Gnd4 GndName1-GndName4 (values cut to 15 characters)
//   numbers: Case the live CaseSensitive, SNum the live StictNum, Qpos a
//            number of the link's own (initially 1)
//
// A set (word 5 not 0) changes the running program only: the values the
// settings had before the link changed them are what the program saves.
[[nodiscard]] TCPMessage* HandlePrefMessage(const TCPMessage& request);
// Puts back, in the preference tables, the values the link's sets replaced
// (called when the link stops, before the settings are saved); a value
// changed since by other means stays.
void RestoreLinkSessionPrefs();
// Forgets those values (the preferences dialog applied its own).
void ForgetLinkSessionPrefs();
// The link's own Qpos number.
int32_t GetLinkQpos();

// ---------------------------------------------------------------------------
// 'Gnic' (initial conditions) and 'Gnst' (node sets): the entries of the
// analysis's condition list of that kind, optionally only those named in the
// request (names lower-cased unless CaseSensitive is set; the reply shows
// the name as requested), each as name and value (format_number with
// DsplyPrec digits; volts, or amperes for "#branch" names).
[[nodiscard]] TCPMessage* GetNodeConditions(const TCPMessage& request, const NodeSetICList* list,
                                            const LinkAnalysisIds& ids);

// 'Snst': strings node name and value text; word 5 = 2 for an initial
// condition, otherwise a node set. Sets the entry of that name (lower-cased
// unless CaseSensitive) or appends one. False, changing nothing, with fewer
// than two strings, no list, or a value text that is not a number.
bool SetNodeCondition(const TCPMessage& request, NodeSetICList* list);

// 'Ggmt': words 2, 3 and 4 of the request. With a run date (year not 0):
// word 5 = 0 and the nine numbers as decimal texts. Otherwise word 5 = the
// request's and one string, "Analysis not run yet" (found) or "Analysis not
// found" (date null).
[[nodiscard]] TCPMessage* MakeRunDateReply(const TCPMessage& request, const RunDate* date);

// ---------------------------------------------------------------------------
// 'Open': the request must hold exactly one string, naming (relative to the
// current folder) an existing regular file with the extension ".cir" or
// ".spi" (any case) of at most kLinkOpenMaxBytes, outside /proc, /sys and
// /dev. True with the file's path; false with the reason, which the
// caller logs.
inline constexpr int64_t kLinkOpenMaxBytes = int64_t{512} << 20;
[[nodiscard]] bool CheckLinkOpenRequest(const TCPMessage& request, std::string& path, std::string& why);
