// The sub-records every analysis window owns, one of each, with their file
// form. Each is written as a sub-record head (its name as a string, an int32
// version) followed by the fields of that version; see file_items.h.
//
//   record         version  edited by
//   DevInfo        1        device information dialog
//   SaveNodes      1        saved nodes dialog
//   SaveDevParams  1        saved device parameters dialog
//   ViewParams     3        data viewer (versions 1 to 3 are read)
//   RunOpts        1        run options dialog
//   NodeSetIC      1        node set and initial conditions dialog
//   SweepParams    1        parameter sweep dialog
//
// Read() consumes the head. When the name is another record's, or the
// version is 0 or negative, the record is left as it was; otherwise the
// fields are read. A short or hostile stream throws yaaf::XGStreamError; the
// record is then left as it was too (fields are read into a copy first).
// Strings keep at most the characters their dialog fields hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/report/nodeset_ic.h"
#include "platform/yaaf/stream.h"

// Hierarchy level choices of the dialogs' pop-ups: 0 "All", 1 "Top Level",
// 2 "1 Level" ... 9 "8 Level".
// Node kinds shown by the node dialogs.
enum NodeKindShown : int32_t {
  kNodeKindNotSet = 0,  // shown as nodes
  kNodeKindCurrents = 10,
  kNodeKindInternal = 11,
  kNodeKindNodes = 12,
};

struct DevInfo {
  static constexpr const char* kName = "DevInfo";
  static constexpr int32_t kVersion = 1;

  std::string fDeviceType;  // device type choice text (255 kept)
  std::string fDevice;      // selected device name (254)
  std::string fParam;       // selected parameter name (255)
  std::string fMatch;       // match text (255)
  int32_t fLevel = 0;       // hierarchy level choice
  bool fSortBySubckt = false;
  bool fVerbose = false;
  bool fModelParams = false;  // false: device parameters
  bool fUseMatch = false;

  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  bool operator==(const DevInfo&) const = default;
};

struct SaveNodes {
  static constexpr const char* kName = "SaveNodes";
  static constexpr int32_t kVersion = 1;

  std::string fAvailableSel;  // selected entry of the available list (255)
  std::string fSaveSel;       // selected entry of the save list (255)
  int32_t fLevel = 0;
  int32_t fNodeKind = kNodeKindNotSet;
  bool fSortBySubckt = false;
  bool fUnused = false;         // kept in the file, not used by the program
  bool fUseFileSave = true;     // use the circuit file's ".SAVE"
  std::vector<std::string> fNames;  // names to save

  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  bool operator==(const SaveNodes&) const = default;
};

struct SaveDevParams {
  static constexpr const char* kName = "SaveDevParams";
  static constexpr int32_t kVersion = 1;

  std::string fDeviceType;  // device type choice text (255)
  std::string fDevice;      // selected device (254)
  std::string fParam;       // selected parameter (255)
  std::string fSaveSel;     // selected entry of the parameters-to-save list (255)
  int32_t fLevel = 0;
  bool fSortBySubckt = false;
  bool fVerbose = false;
  bool fUseFileSave = true;     // use the file's ".SAVE": no device parameters are saved
  bool fSaveAllCurrents = true;  // adds "devicecurrents"
  std::vector<std::string> fEntries;  // "@device[param]" entries to save

  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  bool operator==(const SaveDevParams&) const = default;
};

// A window rectangle as the file holds it (pixels, y downward).
struct FileRect {
  int16_t top = 0, left = 0, bottom = 0, right = 0;
  bool IsEmpty() const { return bottom <= top || right <= left; }
  bool operator==(const FileRect&) const = default;
};

struct ViewParams {
  static constexpr const char* kName = "ViewParams";
  static constexpr int32_t kVersion = 3;

  // version >= 1
  int32_t fLevel = 0;
  bool fSortBySubckt = false;
  std::string fSourceSel1;  // last selection of the first source list (255)
  std::string fSourceSel2;  // last selection of the second source list (255)
  std::optional<std::vector<std::string>> fSelected;  // selected data names; none: count -1
  FileRect fRect;           // the analysis window's content rectangle at save time
  // version >= 2
  int32_t fReserved1 = 0;
  int32_t fReserved2 = 0;
  int32_t fFamilyIndex = 0;  // sweep-family member shown by the data view
  // version >= 3
  std::string fExpression;  // the data view's expression text

  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  bool operator==(const ViewParams&) const = default;
};

// Run option presets.
enum RunOptsPreset : int16_t {
  kRunOptsCircuit = 0,   // Use Circuit's Options
  kRunOptsDefault = 1,
  kRunOptsCustom = 2,
  kRunOptsLiberal = 3,
  kRunOptsModerate = 4,
  kRunOptsConservative = 5,
};

struct RunOpts {
  static constexpr const char* kName = "RunOpts";
  static constexpr int32_t kVersion = 1;
  // Task flag bits kept in the file (bits 0-4; bit 5, single precision, is not).
  static constexpr uint8_t kStoredOptionBits = 0x1F;

  bool fValid = false;
  int16_t fPreset = kRunOptsCircuit;
  double fTemperature = 0;         // TEMP, kelvin
  double fNominalTemperature = 0;  // TNOM, kelvin
  int32_t fMaxOrder = 0;
  int32_t fMethod = 0;  // 1 trapezoidal, 2 Gear
  int32_t fReserved = 0;  // carried along, not used
  int32_t fBypass = 0;
  int32_t fItl1 = 0, fItl2 = 0, fItl4 = 0;
  int32_t fSrcSteps = 0, fGminSteps = 0;
  double fMinBreak = 0;
  double fAbstol = 0, fPivtol = 0, fPivrel = 0, fReltol = 0, fChgtol = 0, fVntol = 0, fGmin = 0;
  double fMinStep = 0;
  double fTrtol = 0;
  double fDefl = 0, fDefw = 0, fDefad = 0, fDefas = 0;
  // Task flag bits: 0x1 old limiting, 0x2 no operating-point iteration,
  // 0x4 compact lossy lines, 0x8 the MOS3 variant, 0x10 keep operating point.
  uint8_t fOptionBits = 0;

  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  bool operator==(const RunOpts&) const = default;
};

struct NodeSetIC {
  static constexpr const char* kName = "NodeSetIC";
  static constexpr int32_t kVersion = 1;
  // Extra bytes per entry of the stored list: the value as a little-endian
  // double, the flag as a little-endian 32-bit word, 4 spare bytes.
  static constexpr int kEntryExtraBytes = 16;

  std::string fNodeSel;    // selected entry of the node list (255)
  std::string fSetSel;     // selected entry of the list of nodes to set (255)
  int32_t fLevel = 0;
  int32_t fNodeKind = kNodeKindNotSet;
  bool fSortBySubckt = false;
  bool fUnused = false;
  bool fUseFileConditions = true;  // use the circuit file's conditions
  bool fDefaultIC = false;         // flag of new entries (not in the file)
  NodeSetICList fList;             // entries; names of at most 255 characters

  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  bool operator==(const NodeSetIC& other) const;
};

enum SweepType : int32_t {
  kSweepLinear = 0,
  kSweepOctave = 1,
  kSweepDecade = 2,
  kSweepList = 3,
  kSweepBisection = 4,
};

struct SweepParams {
  static constexpr const char* kName = "SweepParams";
  static constexpr int32_t kVersion = 1;

  std::string fTargetType;   // target type choice text (255)
  std::string fTarget;       // selected device or global parameter (254)
  std::string fParam;        // selected parameter (255)
  std::string fValues;       // list of values or test expression (1023 kept)
  std::string fStepLine;     // the ".STEP" line (1535 kept)
  std::string fStart = "3";  // 31 characters each
  std::string fStop = "5";
  std::string fStep = "1";
  int32_t fSweepType = kSweepLinear;
  int32_t fLevel = 0;
  bool fSortBySubckt = false;
  bool fModelParams = false;

  void Write(yaaf::XGStream& stream) const;
  void Read(yaaf::XGStream& stream);
  bool operator==(const SweepParams&) const = default;
};
