// TEditCktDoc: the circuit editor's document. The text is held with every
// line end as one LF; the file's own line-end style (CR, CR LF or LF) is
// remembered when the file is read and used again when it is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/yaaf/gui/document.h"
#include "platform/yaaf/handle.h"

// Line-end styles of a circuit file.
enum : uint8_t { kLineEndsCR = 0, kLineEndsCRLF = 1, kLineEndsLF = 2 };

// File bytes to text with LF line ends. A CR or LF followed by a different
// byte decides the style: the other of the two makes a pair (CR LF or LF CR,
// one line end, style CR LF); anything else makes a lone end (style CR or
// LF). A line end followed by the same byte, or at the very end, leaves
// `style` as it was; the last deciding line end wins.
std::string ReadLineEnds(std::string_view bytes, uint8_t& style);
// Text to file bytes: every CR or LF becomes the style's line end.
std::string WriteLineEnds(std::string_view text, uint8_t style);

class TEditCktDoc : public yaaf::XGDocument {
 public:
  TEditCktDoc() = default;

  const yaaf::XGDispatchTable* GetDispatchTable() const override;

  // The file's name, or "untitled".
  std::string GetName() const;
  yaaf::XGHandle& Text() { return fText; }
  const yaaf::XGHandle& Text() const { return fText; }
  uint8_t LineEnds() const { return fLineEnds; }

  // Save (Save As first without a file), Save As (the circuit chooser),
  // Revert (read the file again). False on cancel or failure, which alerts
  // "Unable to open file".
  bool Save();
  bool SaveAs();
  bool Revert();

  // True when the file's last-write time differs from the one recorded
  // when it was last read or written.
  bool FileChangedOnDisk() const;

  bool WriteTo(const std::string& path) override;
  bool ReadFrom(const std::string& path) override;
  std::string SaveFilters() const override { return "Circuit File|*.CIR|Text File|*.TXT|"; }
  std::string DefaultExtension() const override { return "CIR"; }

 private:
  int32_t DoMenu(yaaf::XGMessage& msg);
  void RecordStamp(const std::string& path);

  yaaf::XGHandle fText;
  uint8_t fLineEnds = kLineEndsCRLF;
  std::filesystem::file_time_type fStamp{};
};

// The save chooser "Save Circuit File"; on OK the chosen file is created
// and becomes the document's file. False on cancel or when it can't be made.
bool ChooseCircuitFile(TEditCktDoc* doc);
