// The link's graph requests: Sketchon+ adds expressions to graphs ('AGph'
// add, 'RGph' replace) and device quantities ('AGpc' add, 'RGpc' replace).
//
//   1. The current target is probed with 'AGph' and no text: a dialog that
//      takes expressions answers (anything but -1) and gets every string,
//      the first with the message's add/replace flag, the rest added.
//   2. Else, with no dialog up, on the analysis of words 4 and 3: a graph
//      whose id is word 5 gets the strings (first with the flag, the rest
//      added), or is shown when there are none; without such a graph, a new
//      graph is made from the first string and the rest are added to it.
// Names are lower-cased unless the CaseSensitive preference is set. A
// device quantity is "<device>#branch" for the terminal "#branch" or "i",
// else "@<device>[<terminal>]" (the terminal always lower-cased); 'AGpc'
// and 'RGpc' need exactly two strings. The expressions are handed to the
// graphs as data for the expression language, nothing more.
#pragma once

#include <cstdint>
#include <string>

#include "app/link/tcp_message.h"

// What the graph requests need of the program's windows.
class LinkGraphHost {
 public:
  virtual ~LinkGraphHost() = default;
  // Offers an expression to the current target ('AGph'; append: add, else
  // replace); a null expression is the probe. -1 when not handled.
  virtual int32_t OfferExpression(const char* expression, bool append) = 0;
  virtual bool IsDialogUp() = 0;
  // Chooses the analysis of words 4 and 3 for the calls below; false when
  // there is none.
  virtual bool ChooseAnalysis(int32_t analysisId, int32_t projectId1) = 0;
  virtual bool HasGraph(int32_t graphId) = 0;
  virtual void ModifyGraph(int32_t graphId, const std::string& expression, bool append) = 0;
  virtual void ShowGraph(int32_t graphId) = 0;
  // A new graph of the analysis plotting the expression: its id, or 0 when
  // none was made (the plot failed).
  virtual int32_t NewGraph(const std::string& expression) = 0;
};

// Carries out one 'AGph', 'RGph', 'AGpc' or 'RGpc' message.
void HandleGraphRequest(const TCPMessage& message, LinkGraphHost& host);

// The expression of a device quantity, with the case rules above.
[[nodiscard]] std::string DeviceTraceExpression(const std::string& device, const std::string& terminal,
                                                bool caseSensitive);
