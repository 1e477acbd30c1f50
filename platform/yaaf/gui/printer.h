// yaaf::XGPrinter: printing over Qt print support. Without a printer (or
// when an output file is named) the job goes to a PDF file.
//
// Protocol: PrintDialog (page range), SetPrintScale (drawing units per
// inch, e.g. 72 for points), StartDoc, then per page StartPage, an XGDraw on
// Device(), EndPage; finally EndDoc. Results are 0 for success; StartDoc and
// StartPage answer non-zero when the job could not start (nothing to print).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/yaaf/gui/draw.h"

namespace yaaf {

class XGPrinter {
 public:
  XGPrinter();
  ~XGPrinter();
  XGPrinter(const XGPrinter&) = delete;
  XGPrinter& operator=(const XGPrinter&) = delete;

  // Writes every job to this PDF file unless the print dialog names another
  // (empty: the system printer when there is one, else a PDF file asked for
  // at each print).
  void SetOutputFile(const std::string& path);
  const std::string& GetOutputFile() const { return fOutput; }
  // The file the current (or last) job writes to; empty for a printer.
  const std::string& GetJobFile() const { return fJobFile; }

  // Page set-up dialog. True when accepted.
  bool PrintSetup();
  // Print dialog over a page range; fromPage/toPage are preset and receive
  // the chosen range. A file named in the dialog becomes the job's output;
  // when it exists already the user is asked whether to replace it. False
  // when cancelled (replacing refused included).
  bool PrintDialog(int32_t& fromPage, int32_t& toPage);

  void SetPrintScale(int32_t unitsPerInch) { fUnitsPerInch = unitsPerInch > 0 ? unitsPerInch : 72; }
  int32_t GetPrintScale() const { return fUnitsPerInch; }
  // The printable area in drawing units, origin at its top left.
  XGRect GetPageRect() const;

  [[nodiscard]] int32_t StartDoc(const std::string& title);
  [[nodiscard]] int32_t StartPage();
  XGDrawDevice& Device();  // valid between StartPage and EndPage
  int32_t EndPage();
  int32_t EndDoc();
  int32_t PagesPrinted() const { return fPages; }

  // Settings kept with a document: paper, orientation and margins as text.
  std::string SaveSettings() const;
  [[nodiscard]] bool LoadSettings(const std::string& text);

  struct Impl;

 private:
  std::unique_ptr<Impl> fImpl;
  std::string fOutput;
  std::string fJobFile;
  std::string fLastChosen;  // proposed by the next print dialog
  int32_t fUnitsPerInch = 72;
  int32_t fPages = 0;
};

}  // namespace yaaf
