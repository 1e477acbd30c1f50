// File form of the analysis sub-records.
#include "analysis/file/subrecords.h"

#include <cstring>

#include "analysis/file/file_items.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/string_list.h"

// Stores and restores the sub-records held in an analysis head. Each Write puts a name and version
// in front and then the fields in a fixed order; the matching Read must take them in that same
// order, since fields carry no tags of their own. Read returns early when the record head yields
// 0. Otherwise it fills a local record and assigns it last, so a stream error midway leaves the
// object as it was. Text limits are applied on writing and repeated on reading.
void DevInfo::Write(yaaf::XGStream& s) const {
  WriteSubRecordHead(s, kName, kVersion);
  WriteFileString(s, fDeviceType);
  // One character less than the other strings, matching the limit of 254 in Read.
  WriteFileString(s, fDevice.substr(0, 254));
  WriteFileString(s, fParam);
  WriteFileString(s, fMatch);
  s.WriteInt32(fLevel);
  s.WriteBool(fSortBySubckt);
  s.WriteBool(fVerbose);
  s.WriteBool(fModelParams);
  s.WriteBool(fUseMatch);
}

void DevInfo::Read(yaaf::XGStream& s) {
  if (ReadSubRecordHead(s, kName) == 0) return;
  // Starts from defaults, which is enough because every field is then read; no field here depends
  // on the version.
  DevInfo r;
  r.fDeviceType = s.ReadPString(255);
  r.fDevice = s.ReadPString(254);
  r.fParam = s.ReadPString(255);
  r.fMatch = s.ReadPString(255);
  r.fLevel = s.ReadInt32();
  r.fSortBySubckt = s.ReadBool();
  r.fVerbose = s.ReadBool();
  r.fModelParams = s.ReadBool();
  r.fUseMatch = s.ReadBool();
  *this = std::move(r);
}

void SaveNodes::Write(yaaf::XGStream& s) const {
  WriteSubRecordHead(s, kName, kVersion);
  WriteFileString(s, fAvailableSel);
  WriteFileString(s, fSaveSel);
  s.WriteInt32(fLevel);
  s.WriteInt32(fNodeKind);
  s.WriteBool(fSortBySubckt);
  s.WriteBool(fUnused);
  s.WriteBool(fUseFileSave);
  // The word list has its own tag and count, so it can follow the fixed fields without a length in
  // this record.
  WriteWordList(s, fNames);
}

void SaveNodes::Read(yaaf::XGStream& s) {
  if (ReadSubRecordHead(s, kName) == 0) return;
  SaveNodes r;
  r.fAvailableSel = s.ReadPString(255);
  r.fSaveSel = s.ReadPString(255);
  r.fLevel = s.ReadInt32();
  r.fNodeKind = s.ReadInt32();
  r.fSortBySubckt = s.ReadBool();
  r.fUnused = s.ReadBool();
  r.fUseFileSave = s.ReadBool();
  // ReadWordList drops empty names, so fNames may come back shorter than the list that was stored.
  ReadWordList(s, r.fNames);
  *this = std::move(r);
}

void SaveDevParams::Write(yaaf::XGStream& s) const {
  WriteSubRecordHead(s, kName, kVersion);
  WriteFileString(s, fDeviceType);
  WriteFileString(s, fDevice.substr(0, 254));
  WriteFileString(s, fParam);
  WriteFileString(s, fSaveSel);
  s.WriteInt32(fLevel);
  s.WriteBool(fSortBySubckt);
  s.WriteBool(fVerbose);
  s.WriteBool(fUseFileSave);
  s.WriteBool(fSaveAllCurrents);
  WriteWordList(s, fEntries);
}

// Follows the field order of SaveDevParams::Write; the four flags have no markers, so swapping two
// of them would exchange their meanings without any error.
void SaveDevParams::Read(yaaf::XGStream& s) {
  if (ReadSubRecordHead(s, kName) == 0) return;
  SaveDevParams r;
  r.fDeviceType = s.ReadPString(255);
  r.fDevice = s.ReadPString(254);
  r.fParam = s.ReadPString(255);
  r.fSaveSel = s.ReadPString(255);
  r.fLevel = s.ReadInt32();
  r.fSortBySubckt = s.ReadBool();
  r.fVerbose = s.ReadBool();
  r.fUseFileSave = s.ReadBool();
  r.fSaveAllCurrents = s.ReadBool();
  ReadWordList(s, r.fEntries);
  *this = std::move(r);
}

void ViewParams::Write(yaaf::XGStream& s) const {
  WriteSubRecordHead(s, kName, kVersion);
  s.WriteInt32(fLevel);
  s.WriteBool(fSortBySubckt);
  WriteFileString(s, fSourceSel1);
  WriteFileString(s, fSourceSel2);
  // Keeps "no selection list" apart from an empty one, as the count -1 against 0.
  WriteStringList(s, fSelected);
  s.WriteInt16(fRect.top);
  s.WriteInt16(fRect.left);
  s.WriteInt16(fRect.bottom);
  s.WriteInt16(fRect.right);
  s.WriteInt32(fReserved1);
  s.WriteInt32(fReserved2);
  s.WriteInt32(fFamilyIndex);
  // Written as a blob, so the expression is not cut at 255 characters as the source selections
  // are.
  s.WriteBlob(fExpression);
}

void ViewParams::Read(yaaf::XGStream& s) {
  int32_t version = ReadSubRecordHead(s, kName);
  if (version == 0) return;
  // Copied from the current object rather than from defaults, because older record versions lack
  // some fields and those should keep their present values.
  ViewParams r = *this;
  r.fLevel = s.ReadInt32();
  r.fSortBySubckt = s.ReadBool();
  r.fSourceSel1 = s.ReadPString(255);
  r.fSourceSel2 = s.ReadPString(255);
  ReadStringList(s, r.fSelected);
  r.fRect.top = s.ReadInt16();
  r.fRect.left = s.ReadInt16();
  r.fRect.bottom = s.ReadInt16();
  r.fRect.right = s.ReadInt16();
  // A version 1 record ends after the rectangle. Version 2 adds these three numbers and version 3
  // the expression, so reading a version 2 record leaves fExpression as it was.
  if (version >= 2) {
    r.fReserved1 = s.ReadInt32();
    r.fReserved2 = s.ReadInt32();
    r.fFamilyIndex = s.ReadInt32();
  }
  if (version >= 3) r.fExpression = s.ReadBlob();
  *this = std::move(r);
}

void RunOpts::Write(yaaf::XGStream& s) const {
  WriteSubRecordHead(s, kName, kVersion);
  s.WriteBool(fValid);
  s.WriteInt16(fPreset);
  s.WriteDouble(fTemperature);
  s.WriteDouble(fNominalTemperature);
  // The nine integers and fourteen doubles are stored without tags. A change to either list has to
  // be made at the same place in Read, or all later values shift.
  for (int32_t v : {fMaxOrder, fMethod, fReserved, fBypass, fItl1, fItl2, fItl4, fSrcSteps, fGminSteps}) {
    s.WriteInt32(v);
  }
  for (double v : {fMinBreak, fAbstol, fPivtol, fPivrel, fReltol, fChgtol, fVntol, fGmin, fMinStep, fTrtol, fDefl,
                   fDefw, fDefad, fDefas}) {
    s.WriteDouble(v);
  }
  // Stores the five low bits as separate bools, lowest first: fOptionBits 20 (binary 10100) goes
  // out as false, false, true, false, true. Higher bits are not stored.
  for (int bit = 0; bit < 5; ++bit) s.WriteBool((fOptionBits >> bit) & 1);
}

void RunOpts::Read(yaaf::XGStream& s) {
  if (ReadSubRecordHead(s, kName) == 0) return;
  RunOpts r;
  r.fValid = s.ReadBool();
  r.fPreset = s.ReadInt16();
  r.fTemperature = s.ReadDouble();
  r.fNominalTemperature = s.ReadDouble();
  for (int32_t* v : {&r.fMaxOrder, &r.fMethod, &r.fReserved, &r.fBypass, &r.fItl1, &r.fItl2, &r.fItl4, &r.fSrcSteps,
                     &r.fGminSteps}) {
    *v = s.ReadInt32();
  }
  for (double* v : {&r.fMinBreak, &r.fAbstol, &r.fPivtol, &r.fPivrel, &r.fReltol, &r.fChgtol, &r.fVntol, &r.fGmin,
                    &r.fMinStep, &r.fTrtol, &r.fDefl, &r.fDefw, &r.fDefad, &r.fDefas}) {
    *v = s.ReadDouble();
  }
  // Cleared first because the loop only sets bits. The sequence false, false, true, false, true
  // sets bits 2 and 4, giving 4 + 16 = 20 again.
  r.fOptionBits = 0;
  for (int bit = 0; bit < 5; ++bit) {
    if (s.ReadBool()) r.fOptionBits = static_cast<uint8_t>(r.fOptionBits | (1u << bit));
  }
  *this = r;
}

namespace {

// The 16 extra bytes of a stored node condition: the value as a
// little-endian double, the flag as a little-endian 32-bit word, then 4
// spare bytes.
void PackConditionExtra(const NodeSetICItem& item, unsigned char out[NodeSetIC::kEntryExtraBytes]) {
  // Zeroes the spare bytes as well; the caller reuses one buffer for all entries, and without this
  // the spare bytes of the first would hold whatever was on the stack.
  std::memset(out, 0, NodeSetIC::kEntryExtraBytes);
  uint64_t bits;
  std::memcpy(&bits, &item.value, sizeof bits);
  // Shifting fixes the byte order whatever the host uses, unlike the big-endian numbers elsewhere
  // in the file. The value 1.0 has the bits 0x3FF0000000000000, so out[6] is 0xF0, out[7] is 0x3F
  // and the other six are 0.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
  uint32_t flag = static_cast<uint32_t>(item.isIC);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<unsigned char>(flag >> (8 * i));
}

// The inverse of PackConditionExtra. It reads in[0] to in[11] without a length of its own, so the
// caller must make sure that at least 12 bytes are there.
void UnpackConditionExtra(const unsigned char* in, NodeSetICItem& item) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(in[i]) << (8 * i);
  // Copying the bits through memcpy restores the exact double, without rounding and without
  // breaking the aliasing rules.
  std::memcpy(&item.value, &bits, sizeof bits);
  uint32_t flag = 0;
  for (int i = 0; i < 4; ++i) flag |= static_cast<uint32_t>(in[8 + i]) << (8 * i);
  item.isIC = static_cast<int32_t>(flag);
}

}  // namespace

void NodeSetIC::Write(yaaf::XGStream& s) const {
  WriteSubRecordHead(s, kName, kVersion);
  WriteFileString(s, fNodeSel);
  WriteFileString(s, fSetSel);
  s.WriteInt32(fLevel);
  s.WriteInt32(fNodeKind);
  s.WriteBool(fSortBySubckt);
  s.WriteBool(fUnused);
  s.WriteBool(fUseFileConditions);
  // The list carries a fixed number of extra bytes beside each name, which is how value and flag
  // travel with their node.
  yaaf::XGStringList list(kEntryExtraBytes);
  unsigned char extra[kEntryExtraBytes];
  for (const NodeSetICItem& item : fList.entries) {
    PackConditionExtra(item, extra);
    list.Append(std::string_view(item.name).substr(0, 255), extra);
  }
  // The record head and the fields above are already in the stream if this throws, so the output
  // as a whole has to be discarded.
  list.Write(s);  // throws, writing nothing, when the block would pass 0x3FFFF bytes
}

void NodeSetIC::Read(yaaf::XGStream& s) {
  if (ReadSubRecordHead(s, kName) == 0) return;
  NodeSetIC r;
  r.fNodeSel = s.ReadPString(255);
  r.fSetSel = s.ReadPString(255);
  r.fLevel = s.ReadInt32();
  r.fNodeKind = s.ReadInt32();
  r.fSortBySubckt = s.ReadBool();
  r.fUnused = s.ReadBool();
  r.fUseFileConditions = s.ReadBool();
  yaaf::XGStringList list;
  list.Read(s);
  // The 8 bytes of the value and the 4 of the flag make 12; the spare bytes are not required. An
  // empty list passes whatever size it states, since nothing will be unpacked.
  if (list.Count() > 0 && list.GetExtraBytes() < 12) {
    throw yaaf::XGStreamError("Node condition entries without their value and flag");
  }
  for (std::size_t i = 0; i < list.Count(); ++i) {
    NodeSetICItem item;
    item.name = list.Get(i);
    // Relies on the size check above the loop, which holds for all entries because the size
    // belongs to the list.
    UnpackConditionExtra(static_cast<const unsigned char*>(list.GetExtra(i)), item);
    r.fList.entries.push_back(std::move(item));
  }
  *this = std::move(r);
}

// Conditions are compared in order, so the same entries in another sequence count as different.
// The defaulted comparison of AnalysisFileHead uses this operator too.
bool NodeSetIC::operator==(const NodeSetIC& o) const {
  // Comparing the sizes here keeps the index into the other list in range in the loop below.
  if (fNodeSel != o.fNodeSel || fSetSel != o.fSetSel || fLevel != o.fLevel || fNodeKind != o.fNodeKind ||
      fSortBySubckt != o.fSortBySubckt || fUnused != o.fUnused || fUseFileConditions != o.fUseFileConditions ||
      fList.entries.size() != o.fList.entries.size()) {
    return false;
  }
  for (std::size_t i = 0; i < fList.entries.size(); ++i) {
    const NodeSetICItem& a = fList.entries[i];
    const NodeSetICItem& b = o.fList.entries[i];
    // Values are compared as doubles: 0.0 equals -0.0, and a NaN makes a record unequal even to
    // itself.
    if (a.name != b.name || a.value != b.value || a.isIC != b.isIC) return false;
  }
  return true;
}

void SweepParams::Write(yaaf::XGStream& s) const {
  WriteSubRecordHead(s, kName, kVersion);
  WriteFileString(s, fTargetType);
  WriteFileString(s, fTarget.substr(0, 254));
  WriteFileString(s, fParam);
  // These two may exceed 255 characters, so they go out as counted texts; the cuts at 1023 and
  // 1535 equal the limits used in Read.
  s.WriteCountedText(std::string_view(fValues).substr(0, 1023));
  s.WriteCountedText(std::string_view(fStepLine).substr(0, 1535));
  // Start, stop and step are kept as text, so they come back as stored, up to 31 characters, with
  // no number conversion.
  WriteFileString(s, fStart.substr(0, 31));
  WriteFileString(s, fStop.substr(0, 31));
  WriteFileString(s, fStep.substr(0, 31));
  s.WriteInt32(fSweepType);
  s.WriteInt32(fLevel);
  s.WriteBool(fSortBySubckt);
  s.WriteBool(fModelParams);
}

// Called only for head versions above 1; in older files the caller's sweep settings stay as they
// are.
void SweepParams::Read(yaaf::XGStream& s) {
  if (ReadSubRecordHead(s, kName) == 0) return;
  SweepParams r;
  r.fTargetType = s.ReadPString(255);
  r.fTarget = s.ReadPString(254);
  r.fParam = s.ReadPString(255);
  r.fValues = s.ReadCountedText(1023);
  r.fStepLine = s.ReadCountedText(1535);
  r.fStart = s.ReadPString(31);
  r.fStop = s.ReadPString(31);
  r.fStep = s.ReadPString(31);
  r.fSweepType = s.ReadInt32();
  r.fLevel = s.ReadInt32();
  r.fSortBySubckt = s.ReadBool();
  r.fModelParams = s.ReadBool();
  *this = std::move(r);
}
