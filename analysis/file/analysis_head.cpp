// The head of an analysis file, with its version gates.
#include "analysis/file/analysis_head.h"

#include "analysis/file/file_items.h"
#include "platform/yaaf/errors.h"

// Maps kind codes to command numbers and moves the file head to and from a stream. The writer puts
// out the newest layout without version gates, while the reader uses the version word to skip
// items that older files lack. Items carry no offsets, so both sides must keep exactly the same
// order. The reader fills a copy and assigns it at the end, which keeps the caller's head
// unchanged when a read throws. It stops at the graph count, ready for ReadGraphCount.
int32_t AnalysisKindFromTag(uint32_t code) {
  switch (code) {
    case kFileKindAC: return 704;
    case kFileKindDC: return 703;
    case kFileKindNoise: return 705;
    case kFileKindTransient: return 702;
    case kFileKindOP: return 701;
    case kFileKindPZ: return 707;
    case kFileKindSens: return 706;
    case kFileKindTF: return 708;
    case kFileKindImported: return 9;
    default: return 0;
  }
}

void WriteAnalysisHead(yaaf::XGStream& s, const AnalysisFileHead& h) {
  s.WriteFourCC(h.fKind);
  s.WriteInt32(kAnalysisFileVersion);
  h.fDevInfo.Write(s);
  h.fSaveNodes.Write(s);
  h.fSaveDevParams.Write(s);
  WriteFileString(s, "itsSaveOptions");
  WriteWordList(s, h.fSaveWords);
  h.fViewParams.Write(s);
  h.fRunOpts.Write(s);
  h.fNodeSetIC.Write(s);
  h.fSweepParams.Write(s);
  s.WriteBlob(h.fStatistics);
  WriteStaticText(s, h.fCircuitText);
  WriteStaticText(s, h.fDateText);
  WriteStaticText(s, h.fTempText);
  WriteEditText(s, h.fExtraLines);
  // The limit equals the 511 the reader passes to ReadCountedText, so what is written can be read
  // back whole.
  s.WriteCountedText(std::string_view(h.fProjectFile).substr(0, 511));
  s.WriteInt32(h.fProjectId1);
  s.WriteInt32(h.fProjectId2);
  const RunDate& d = h.fRunDate;
  // The order of the nine fields is the file format; the pointer list in ReadAnalysisHead must
  // match it.
  for (int32_t v : {d.sec, d.min, d.hour, d.mday, d.mon, d.year, d.wday, d.yday, d.isdst}) s.WriteInt32(v);
  s.WriteInt32(h.fAnalysisId);
  s.WriteUInt32(kPrinterNone);
}

namespace {

void ReadPrinterSettings(yaaf::XGStream& s) {
  // Remembered so that a word which is no marker can be given back to the stream.
  int64_t start = s.GetPos();
  // A file that ends right after the analysis id has no printer settings.
  if (StreamBytesLeft(s) == 0) return;
  uint32_t marker = s.ReadUInt32();
  // Accepts only multiples of 0x10000 within the range: 0x80010000 is a marker, while a graph
  // count such as 3 is not and is left for ReadGraphCount.
  bool known = marker >= 0x80000000u && marker <= kPrinterNone && (marker & 0xFFFFu) == 0;
  if (!known) {
    s.SetPos(start);
    return;
  }
  if (marker == kPrinterWithBlocks) {
    (void)s.ReadBlob();  // the printer's set-up blocks: no use on this platform
    (void)s.ReadBlob();
  }
}

}  // namespace


int32_t ReadAnalysisHead(yaaf::XGStream& s, AnalysisFileHead& head, AnalysisIdSource idSource) {
  AnalysisFileHead h = head;
  int64_t start = s.GetPos();
  uint32_t kind = s.ReadFourCC();
  if (kind != h.fKind) {
    throw yaaf::XGStreamError("Internal check failed: fileType == type (TAnalysis): the file holds kind '" +
                              yaaf::FourCCText(kind) + "', the window is '" + yaaf::FourCCText(h.fKind) + "'");
  }
  int32_t version = s.ReadInt32();
  // A word of 7 is a version, while 0x10001 or a negative value is not. In that case the stream
  // goes back to the start and passes the kind code again, so that DevInfo reads those four bytes.
  if (version > 0x10000 || version < 0) {
    // The oldest files have no version word: these four bytes began the
    // first sub-record.
    s.SetPos(start);
    (void)s.ReadFourCC();
    version = 0;
  }
  h.fDevInfo.Read(s);
  h.fSaveNodes.Read(s);
  h.fSaveDevParams.Read(s);
  (void)s.ReadPString();  // "itsSaveOptions"
  ReadWordList(s, h.fSaveWords);
  h.fViewParams.Read(s);
  h.fRunOpts.Read(s);
  // Each gate names the last version without the item. A version 3 file has SweepParams and the
  // project file but neither NodeSetIC nor project ids, and those keep the values copied from
  // head.
  if (version > 3) h.fNodeSetIC.Read(s);
  if (version > 1) h.fSweepParams.Read(s);
  h.fStatistics = s.ReadBlob();
  ReadStaticText(s, h.fCircuitText);
  ReadStaticText(s, h.fDateText);
  ReadStaticText(s, h.fTempText);
  ReadEditText(s, h.fExtraLines);
  if (version > 2) h.fProjectFile = s.ReadCountedText(511);
  if (version > 4) h.fProjectId1 = s.ReadInt32();
  if (version > 5) h.fProjectId2 = s.ReadInt32();
  if (version > 6) {
    RunDate& d = h.fRunDate;
    for (int32_t* v : {&d.sec, &d.min, &d.hour, &d.mday, &d.mon, &d.year, &d.wday, &d.yday, &d.isdst}) {
      *v = s.ReadInt32();
    }
    // The id is consumed even when the caller keeps its own, as the printer settings follow
    // directly behind it.
    int32_t id = s.ReadInt32();
    if (idSource == AnalysisIdSource::kFromFile) h.fAnalysisId = id;
  }
  ReadPrinterSettings(s);
  head = std::move(h);
  return version;
}

int32_t ReadGraphCount(yaaf::XGStream& s, int64_t minGraphBytes) {
  int32_t count = s.ReadInt32();
  // With 36 bytes left and the default of 4 bytes per graph, a count of 9 passes and 10 throws.
  RequireCountFits(s, count, minGraphBytes, "the graph records");
  return count;
}
