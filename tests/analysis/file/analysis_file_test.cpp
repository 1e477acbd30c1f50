// Analysis file head and sub-records: exact bytes, version gates, tagged
// items, and damaged or hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "analysis/file/analysis_head.h"
#include "analysis/file/file_items.h"
#include "analysis/file/subrecords.h"
#include "platform/yaaf/errors.h"

namespace {

// Builds expected bytes by hand, independently of the stream writer.
struct Bytes {
  // Every method appends to this and returns the object, so a chain reads in file order. Bytes(e)
  // copies what is built so far, which lets one prefix serve several expectations.
  std::string b;
  // Keeps only the low eight bits of v, which is why be32 can pass v >> 24 unmasked.
  Bytes& u8(unsigned v) { b.push_back(static_cast<char>(v)); return *this; }
  Bytes& be16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
  // Negative numbers go in as their two's complement word, so a count of -1 is written
  // be32(0xFFFFFFFF).
  Bytes& be32(uint32_t v) { return u8(v >> 24).u8((v >> 16) & 0xFF).u8((v >> 8) & 0xFF).u8(v & 0xFF); }
  // Takes exactly four characters and no terminator; t must have at least that many.
  Bytes& tag(const char* t) { b.append(t, 4); return *this; }
  Bytes& raw(const std::string& s) { b += s; return *this; }
  // length byte, characters, a zero pad when the length is even
  Bytes& pstr(const std::string& s) {
    // The length has one byte, so s may have at most 255 characters. "abcd" gives 04 61 62 63 64
    // 00, and the empty string, whose length is even, gives 00 00.
    u8(static_cast<unsigned>(s.size())).raw(s);
    if (s.size() % 2 == 0) u8(0);
    return *this;
  }
  Bytes& real(double d) {
    // Copies the bit pattern instead of converting the number, then writes the high word first:
    // 1.5 becomes 3F F8 and six zero bytes.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return be32(static_cast<uint32_t>(bits >> 32)).be32(static_cast<uint32_t>(bits));
  }
  Bytes& boolean(bool v) { return be16(v ? 0xFFFF : 0); }
};

// Turns bytes into spaced hex pairs so that a failed comparison prints readable text. The loop
// variable is unsigned because a byte of 0x80 or more in a signed char would give a negative index
// into the digits.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
    out += ' ';
  }
  return out;
}

// Runs the record's own Write on an empty stream, so the result starts at the record's name and
// holds nothing else.
template <typename T>
std::string Written(const T& record) {
  yaaf::XGMemoryStream s;
  record.Write(s);
  return s.GetData();
}

// A head with every field away from its default.
AnalysisFileHead FullHead() {
  AnalysisFileHead h;
  h.fKind = kFileKindTransient;
  h.fDevInfo = {"Resistor", "r1", "resistance", "r*", 3, true, false, true, true};
  h.fSaveNodes.fAvailableSel = "n1";
  h.fSaveNodes.fNodeKind = kNodeKindInternal;
  h.fSaveNodes.fUseFileSave = false;
  h.fSaveNodes.fNames = {"out", "in", "v1#branch"};
  h.fSaveDevParams.fDevice = "q1";
  h.fSaveDevParams.fSaveAllCurrents = false;
  h.fSaveDevParams.fEntries = {"@q1[ic]"};
  h.fSaveWords = {"all"};
  h.fViewParams.fLevel = 2;
  // The empty second entry has to survive the round trip: a selection list keeps empty strings,
  // while the word list reader drops empty words.
  h.fViewParams.fSelected = std::vector<std::string>{"v(out)", ""};
  h.fViewParams.fRect = {10, 20, 310, 420};
  h.fViewParams.fFamilyIndex = 4;
  h.fViewParams.fExpression = "v(out)*2";
  h.fRunOpts.fValid = true;
  h.fRunOpts.fPreset = kRunOptsCustom;
  h.fRunOpts.fTemperature = 300.15;
  h.fRunOpts.fReltol = 1e-4;
  h.fRunOpts.fMethod = 2;
  // Bits 2 and 4. Bit 5 must stay clear here, because it is not stored and the head read back
  // would then differ from this one.
  h.fRunOpts.fOptionBits = 0x14;
  h.fNodeSetIC.fList.entries = {{"out", 2.5, 0}, {"v1#branch", -1e-3, 1}};
  h.fNodeSetIC.fUseFileConditions = false;
  h.fSweepParams.fValues = std::string(2000, 'x');  // kept to 1023
  // Cut in advance to the kept length; with all 2000 characters the head read back could not equal
  // this one.
  h.fSweepParams.fValues.resize(1023);
  h.fSweepParams.fSweepType = kSweepDecade;
  h.fStatistics = "Iterations 12\n";
  h.fCircuitText = "rc.cir";
  h.fDateText = "Mon Dec 14";
  h.fTempText = "27";
  h.fExtraLines = ".param k=2\n.temp 50\n";
  h.fProjectFile = "/home/u/proj.sch";
  h.fProjectId1 = 11;
  h.fProjectId2 = -12;
  h.fRunDate = {1, 2, 3, 14, 11, 126, 1, 347, 0};
  h.fAnalysisId = 0x12345678;
  return h;
}

}  // namespace

TEST(AnalysisFileItems, ExactBytesOfTaggedItems) {
  struct Case {
    const char* what;
    std::string written;
    std::string expected;
  };
  // Gives each case a new stream, so its bytes start at offset 0 and owe nothing to the case
  // before.
  auto write = [](auto fn) {
    yaaf::XGMemoryStream s;
    fn(s);
    return s.GetData();
  };
  // Things to keep apart here: a missing selection list has count -1, not 0; words have a 16-bit
  // length and no pad, whereas list strings have a length byte and a pad; an empty edit text is a
  // false flag with an empty string, but a filled one is a true flag, a 32-bit length and the bare
  // characters.
  const Case cases[] = {
      {"string of 4 takes 6 bytes", write([](auto& s) { WriteFileString(s, "abcd"); }), Bytes().pstr("abcd").b},
      {"string of 5 takes 6 bytes", write([](auto& s) { WriteFileString(s, "abcde"); }),
       Bytes().u8(5).raw("abcde").b},
      {"string cut at 255", write([](auto& s) { WriteFileString(s, std::string(300, 'q')); }),
       Bytes().u8(255).raw(std::string(255, 'q')).b},
      {"no selection list", write([](auto& s) { WriteStringList(s, std::nullopt); }),
       Bytes().tag("Slst").be32(0xFFFFFFFF).b},
      {"selection list", write([](auto& s) { WriteStringList(s, std::vector<std::string>{"ab", "c"}); }),
       Bytes().tag("Slst").be32(2).pstr("ab").pstr("c").b},
      {"word list", write([](auto& s) { WriteWordList(s, {"out", "q"}); }),
       Bytes().tag("Wlst").be32(2).be16(3).raw("out").be16(1).raw("q").b},
      {"static text", write([](auto& s) { WriteStaticText(s, "27"); }), Bytes().tag("Stxt").pstr("27").b},
      {"empty edit text", write([](auto& s) { WriteEditText(s, ""); }),
       Bytes().tag("Etxt").boolean(false).pstr("").b},
      {"edit text", write([](auto& s) { WriteEditText(s, ".op\n"); }),
       Bytes().tag("Etxt").boolean(true).be32(4).raw(".op\n").b},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(c.written), Hex(c.expected)) << c.what;
}

TEST(AnalysisFileItems, ReadersSkipEmptyWordsAndRefuseOtherTags) {
  // The count of 3 includes the zero-length word, so the reader must step over it to reach "c".
  // "old" must vanish because reading replaces the list and does not add to it.
  yaaf::XGMemoryStream s(Bytes().tag("Wlst").be32(3).be16(2).raw("ab").be16(0).be16(1).raw("c").b);
  std::vector<std::string> words{"old"};
  EXPECT_TRUE(ReadWordList(s, words));
  EXPECT_EQ(words, (std::vector<std::string>{"ab", "c"}));

  // Another tag: the tag is consumed, the field is kept, the next item follows.
  yaaf::XGMemoryStream t(Bytes().tag("Xtxt").tag("Stxt").pstr("hi").b);
  std::string text = "kept";
  EXPECT_FALSE(ReadStaticText(t, text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(ReadStaticText(t, text));
  EXPECT_EQ(text, "hi");
}

TEST(AnalysisFileSubRecords, RunOptsExactBytes) {
  RunOpts r;
  r.fValid = true;
  r.fPreset = kRunOptsModerate;
  r.fTemperature = 300.15;
  r.fNominalTemperature = 273.15;
  r.fMaxOrder = 2;
  r.fMethod = 1;
  r.fReserved = 77;
  r.fItl1 = 100;
  r.fItl2 = 50;
  r.fItl4 = 10;
  r.fSrcSteps = 10;
  r.fGminSteps = 50;
  r.fAbstol = 1e-12;
  r.fReltol = 1e-3;
  r.fTrtol = 7;
  r.fOptionBits = 0x3F;  // bit 5 is not stored

  Bytes e;
  // The preset is a 16-bit number, 4 for kRunOptsModerate, while the integers after the two
  // temperatures take 32 bits each.
  e.pstr("RunOpts").be32(1).boolean(true).be16(4).real(300.15).real(273.15);
  // Order: maximum order, method, reserved word, a field this test leaves at 0, the three
  // iteration limits, source steps, gmin steps. The reserved 77 must be written as it stands.
  for (uint32_t v : {2u, 1u, 77u, 0u, 100u, 50u, 10u, 10u, 50u}) e.be32(v);
  // Fourteen reals, of which the test sets three: fAbstol is the second, fReltol the fifth and
  // fTrtol the tenth. A field added or moved in Write shifts these places.
  for (double v : {0.0, 1e-12, 0.0, 0.0, 1e-3, 0.0, 0.0, 0.0, 0.0, 7.0, 0.0, 0.0, 0.0, 0.0}) e.real(v);
  // One two-byte flag for each of bits 0 to 4; the sixth bit set in 0x3F gets none.
  for (int i = 0; i < 5; ++i) e.boolean(true);
  EXPECT_EQ(Hex(Written(r)), Hex(e.b));
  // Name, version, valid flag, preset, two temperatures, nine integers, fourteen reals and five
  // flags: 190 bytes.
  EXPECT_EQ(Written(r).size(), 8u + 4 + 2 + 2 + 16 + 36 + 112 + 10);

  yaaf::XGMemoryStream s(e.b);
  RunOpts back;
  back.Read(s);
  // 0x3F without bit 5 is 0x1F, the most a reader can get back from five flags.
  r.fOptionBits = 0x1F;
  EXPECT_EQ(back, r);
}

TEST(AnalysisFileSubRecords, NodeSetICListBytes) {
  NodeSetIC empty;
  Bytes e;
  e.pstr("NodeSetIC").be32(1).pstr("").pstr("").be32(0).be32(0).boolean(false).boolean(false).boolean(true);
  // extra count 16, no entries, block size 0, no block
  EXPECT_EQ(Hex(Written(empty)), Hex(Bytes(e).be16(16).be16(0).be32(0).b));

  NodeSetIC one;
  one.fList.entries = {{"n1", 1.5, 1}};
  // 1.5 = 0x3FF8000000000000, stored little-endian, then the flag
  // little-endian, then four spare zero bytes.
  Bytes block;
  // The strings are given explicit lengths because a plain literal would end at its first zero
  // byte. The block is little-endian although the fields around it are big-endian.
  block.u8(2).raw("n1").raw(std::string("\0\0\0\0\0\0\xF8\x3F", 8)).raw(std::string("\x01\0\0\0", 4)).raw(
      std::string(4, '\0'));
  // The block size counts the length byte, name, value, flag and spare bytes: 1 + 2 + 8 + 4 + 4 =
  // 19.
  EXPECT_EQ(Hex(Written(one)), Hex(Bytes(e).be16(16).be16(1).be32(19).raw(block.b).b));

  yaaf::XGMemoryStream s(Written(one));
  NodeSetIC back;
  back.Read(s);
  // Stops the test here if the list has another size, since the next lines index entry 0.
  ASSERT_EQ(back.fList.entries.size(), 1u);
  EXPECT_EQ(back.fList.entries[0].name, "n1");
  EXPECT_EQ(back.fList.entries[0].value, 1.5);
  EXPECT_EQ(back.fList.entries[0].isIC, 1);
}

TEST(AnalysisFileSubRecords, OtherNameOrNoVersionLeavesRecord) {
  // A record stored under another name: only the name is consumed and the
  // next record is read from the following bytes.
  SaveNodes next;
  next.fNames = {"a"};
  // No version follows "Other". A reader that took one anyway would eat four bytes of the
  // SaveNodes record, and the comparison with next would fail.
  yaaf::XGMemoryStream s(Bytes().pstr("Other").b + Written(next));
  DevInfo info;
  info.fMatch = "mine";
  info.Read(s);
  EXPECT_EQ(info.fMatch, "mine");
  SaveNodes got;
  got.Read(s);
  EXPECT_EQ(got, next);

  // Version 0: name and version consumed, record kept.
  yaaf::XGMemoryStream z(Bytes().pstr("SweepParams").be32(0).b);
  SweepParams sweep;
  sweep.fStart = "9";
  sweep.Read(z);
  EXPECT_EQ(sweep.fStart, "9");
  // Reaching the end shows that the version word was consumed along with the name.
  EXPECT_EQ(z.GetPos(), z.GetLength());
}

TEST(AnalysisFileSubRecords, ViewParamsOlderVersionsReadTheirFields) {
  ViewParams v;
  // This and the expression are absent from a version 1 record. They start with values of their
  // own so that a field left alone can be told from one reset to its default.
  v.fFamilyIndex = 3;
  v.fExpression = "keep";
  Bytes b;
  b.pstr("ViewParams").be32(1).be32(5).boolean(true).pstr("a").pstr("b").tag("Slst").be32(0xFFFFFFFF);
  b.be16(1).be16(2).be16(3).be16(4);
  yaaf::XGMemoryStream s(b.b);
  v.Read(s);
  EXPECT_EQ(v.fLevel, 5);
  EXPECT_TRUE(v.fSortBySubckt);
  EXPECT_FALSE(v.fSelected.has_value());
  EXPECT_EQ(v.fRect, (FileRect{1, 2, 3, 4}));
  EXPECT_EQ(v.fFamilyIndex, 3);
  EXPECT_EQ(v.fExpression, "keep");
  EXPECT_EQ(s.GetPos(), s.GetLength());
}

TEST(AnalysisFileSubRecords, ReadersKeepFieldSizes) {
  SweepParams p;
  p.fTarget = std::string(255, 't');
  p.fStepLine = std::string(1600, 's');
  p.fStart = std::string(40, '1');
  SweepParams back;
  // Write cuts to the kept sizes; a longer stored item is cut on reading too.
  yaaf::XGMemoryStream s(Written(p));
  back.Read(s);
  EXPECT_EQ(back.fTarget.size(), 254u);
  EXPECT_EQ(back.fStepLine.size(), 1535u);
  EXPECT_EQ(back.fStart.size(), 31u);

  Bytes b;
  // 255 is the longest string a length byte allows. The reader must take all 255 characters from
  // the stream and only then drop the last one; otherwise the fields after it would be read from
  // the wrong place, which the position check at the end would show.
  b.pstr("DevInfo").be32(1).pstr("").pstr(std::string(255, 'd')).pstr("").pstr("").be32(0);
  for (int i = 0; i < 4; ++i) b.boolean(false);
  yaaf::XGMemoryStream d(b.b);
  DevInfo info;
  info.Read(d);
  EXPECT_EQ(info.fDevice.size(), 254u);
  EXPECT_EQ(d.GetPos(), d.GetLength());
}

TEST(AnalysisFileHead, GoldenBytesOfANewWindowsHead) {
  AnalysisFileHead h;
  h.fKind = kFileKindOP;
  h.fAnalysisId = 5;
  Bytes e;
  e.tag("SPa6").be32(7);
  e.pstr("DevInfo").be32(1).pstr("").pstr("").pstr("").pstr("").be32(0);
  for (int i = 0; i < 4; ++i) e.boolean(false);
  e.pstr("SaveNodes").be32(1).pstr("").pstr("").be32(0).be32(0).boolean(false).boolean(false).boolean(true);
  e.tag("Wlst").be32(0);
  e.pstr("SaveDevParams").be32(1).pstr("").pstr("").pstr("").pstr("").be32(0);
  e.boolean(false).boolean(false).boolean(true).boolean(true).tag("Wlst").be32(0);
  // The save words have a name but no version number: the word list follows the name directly,
  // unlike in the records around it.
  e.pstr("itsSaveOptions").tag("Wlst").be32(0);
  e.pstr("ViewParams").be32(3).be32(0).boolean(false).pstr("").pstr("").tag("Slst").be32(0xFFFFFFFF);
  e.be16(0).be16(0).be16(0).be16(0).be32(0).be32(0).be32(0).be32(0);
  const std::string written = [&] {
    yaaf::XGMemoryStream s;
    WriteAnalysisHead(s, h);
    return s.GetData();
  }();
  ASSERT_GE(written.size(), e.b.size());
  // The head is compared from both ends: this part runs from the kind into the view parameters,
  // and the tail below starts at the statistics.
  EXPECT_EQ(Hex(written.substr(0, e.b.size())), Hex(e.b));

  // The tail: statistics, three empty fields, no extra lines, no project
  // file, ids, run date, the analysis id and "no printer set up".
  Bytes tail;
  tail.be32(0).tag("Stxt").pstr("").tag("Stxt").pstr("").tag("Stxt").pstr("").tag("Etxt").boolean(false).pstr("");
  // The zero length of the project file text, then the two project ids.
  tail.be32(0).be32(0).be32(0);
  for (int i = 0; i < 9; ++i) tail.be32(0);
  tail.be32(5).be32(0x80040000);
  // Needed before the subtraction below: with fewer bytes than the tail the unsigned difference
  // would wrap, and substr would throw instead of giving a clear failure.
  ASSERT_GE(written.size(), tail.b.size());
  EXPECT_EQ(Hex(written.substr(written.size() - tail.b.size())), Hex(tail.b));
}

TEST(AnalysisFileHead, RoundTripKeepsEveryField) {
  AnalysisFileHead h = FullHead();
  yaaf::XGMemoryStream s;
  WriteAnalysisHead(s, h);
  // Stands for what follows a head in a file. Reading it back as the graph count shows that the
  // head reader stopped at exactly the right byte.
  s.WriteInt32(0);  // graph count
  s.SetPos(0);
  AnalysisFileHead back;
  // The kind must be set before reading, because a file of another kind is refused.
  back.fKind = kFileKindTransient;
  EXPECT_EQ(ReadAnalysisHead(s, back), 7);
  EXPECT_EQ(back, h);
  EXPECT_EQ(ReadGraphCount(s), 0);

  // A duplicate keeps its own analysis id.
  s.SetPos(0);
  AnalysisFileHead dup;
  dup.fKind = kFileKindTransient;
  dup.fAnalysisId = 99;
  // Only the id is held back: the stored 0x12345678 does not replace 99, while the run date still
  // comes from the file.
  ReadAnalysisHead(s, dup, AnalysisIdSource::kKeepOwn);
  EXPECT_EQ(dup.fAnalysisId, 99);
  EXPECT_EQ(dup.fRunDate, h.fRunDate);
}

namespace {

// A file of the given version written field by field as that version did.
std::string OldFile(int32_t version, const AnalysisFileHead& h) {
  yaaf::XGMemoryStream s;
  s.WriteFourCC(h.fKind);
  // Version 0 has no version word at all; the DevInfo record follows the kind tag at once.
  if (version > 0) s.WriteInt32(version);
  // The sub-records are written by their present Write and carry their present versions, so what
  // varies between these files is only which parts the head contains.
  h.fDevInfo.Write(s);
  h.fSaveNodes.Write(s);
  h.fSaveDevParams.Write(s);
  WriteFileString(s, "itsSaveOptions");
  WriteWordList(s, h.fSaveWords);
  h.fViewParams.Write(s);
  h.fRunOpts.Write(s);
  // The node conditions arrived with version 4 but stand before the sweep parameters of version 2,
  // so file order is not the order of the versions.
  if (version > 3) h.fNodeSetIC.Write(s);
  if (version > 1) h.fSweepParams.Write(s);
  s.WriteBlob(h.fStatistics);
  WriteStaticText(s, h.fCircuitText);
  WriteStaticText(s, h.fDateText);
  WriteStaticText(s, h.fTempText);
  WriteEditText(s, h.fExtraLines);
  if (version > 2) s.WriteCountedText(h.fProjectFile);
  if (version > 4) s.WriteInt32(h.fProjectId1);
  if (version > 5) s.WriteInt32(h.fProjectId2);
  // The run date and analysis id are not written for any of these versions, so this word follows
  // the last field the version has.
  s.WriteInt32(2);  // graph count, no printer settings in these files
  return s.GetData();
}

}  // namespace

TEST(AnalysisFileHead, OlderVersionsReadWithTheirGates) {
  const AnalysisFileHead stored = FullHead();
  for (int32_t version : {0, 1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(version);
    AnalysisFileHead h;
    h.fKind = kFileKindTransient;
    // These values differ from the stored ones, so the checks below can tell a field the version
    // lacks, which must stay, from one that was read. For version 3, for example, the project file
    // comes from the file but the single node condition "own" remains.
    h.fAnalysisId = 42;
    h.fProjectId1 = 7;
    h.fProjectId2 = 8;
    h.fNodeSetIC.fList.entries = {{"own", 1, 0}};
    h.fSweepParams.fStop = "own";
    h.fProjectFile = "own";
    yaaf::XGMemoryStream s(OldFile(version, stored));
    EXPECT_EQ(ReadAnalysisHead(s, h), version);
    EXPECT_EQ(h.fRunOpts, stored.fRunOpts);
    EXPECT_EQ(h.fViewParams, stored.fViewParams);
    EXPECT_EQ(h.fExtraLines, stored.fExtraLines);
    EXPECT_EQ(h.fSweepParams.fStop, version > 1 ? stored.fSweepParams.fStop : "own");
    EXPECT_EQ(h.fProjectFile, version > 2 ? stored.fProjectFile : "own");
    EXPECT_EQ(h.fNodeSetIC.fList.entries.size(), version > 3 ? 2u : 1u);
    EXPECT_EQ(h.fProjectId1, version > 4 ? stored.fProjectId1 : 7);
    EXPECT_EQ(h.fProjectId2, version > 5 ? stored.fProjectId2 : 8);
    EXPECT_EQ(h.fAnalysisId, 42);
    EXPECT_EQ(h.fRunDate, RunDate{});
    EXPECT_EQ(s.ReadInt32(), 2) << "the reader moved back over a word that is no printer marker";
  }
}

TEST(AnalysisFileHead, PrinterSettingsWithBlocksAreSkipped) {
  AnalysisFileHead h = FullHead();
  yaaf::XGMemoryStream s;
  WriteAnalysisHead(s, h);
  std::string bytes = s.GetData();
  // Drops the closing "no printer set up" word so that a marker with data can take its place.
  bytes.resize(bytes.size() - 4);
  // After the marker come two blocks, each a 32-bit length and that many bytes without a pad, and
  // then a graph count of 1. Reading that 1 below proves that both blocks were skipped whole.
  bytes += Bytes().be32(0x80020000).be32(3).raw("dev").be32(2).raw("nm").be32(1).b;
  yaaf::XGMemoryStream in(bytes);
  AnalysisFileHead back;
  back.fKind = h.fKind;
  ReadAnalysisHead(in, back);
  EXPECT_EQ(in.ReadInt32(), 1);
}

TEST(AnalysisFileHead, DamagedFilesThrowAndChangeNothing) {
  AnalysisFileHead full = FullHead();
  yaaf::XGMemoryStream s;
  WriteAnalysisHead(s, full);
  const std::string bytes = s.GetData();

  AnalysisFileHead before;
  before.fKind = kFileKindTransient;
  before.fStatistics = "untouched";
  // Every cut before the printer marker is a short file; a file cut right
  // before it has no printer settings and is whole.
  for (std::size_t n = 0; n + 4 < bytes.size(); ++n) {
    // A new copy for each cut, so a change made by one failed read cannot hide in the next.
    AnalysisFileHead h = before;
    yaaf::XGMemoryStream in(bytes.substr(0, n));
    EXPECT_THROW(ReadAnalysisHead(in, h), yaaf::XGStreamError) << "cut at " << n;
    // A failed read must leave the whole head as it was, even when the cut comes near the end and
    // most fields have already been parsed. The assertion ends the loop at the first difference
    // instead of repeating it for each later cut.
    ASSERT_EQ(h, before) << "cut at " << n;
  }
  AnalysisFileHead h = before;
  yaaf::XGMemoryStream whole(bytes.substr(0, bytes.size() - 4));
  EXPECT_NO_THROW(ReadAnalysisHead(whole, h));

  // Another kind.
  AnalysisFileHead ac;
  ac.fKind = kFileKindAC;
  yaaf::XGMemoryStream other(bytes);
  EXPECT_THROW(ReadAnalysisHead(other, ac), yaaf::XGStreamError);
}

TEST(AnalysisFileHead, HostileCountsAndSizesThrowBeforeAllocating) {
  using Reader = std::function<void(yaaf::XGStream&)>;
  // The wrappers give readers with different targets one signature and discard the results, as
  // only the exception matters here.
  const Reader words = [](yaaf::XGStream& s) { std::vector<std::string> w; ReadWordList(s, w); };
  const Reader list = [](yaaf::XGStream& s) { std::optional<std::vector<std::string>> l; ReadStringList(s, l); };
  const Reader edit = [](yaaf::XGStream& s) { std::string t; ReadEditText(s, t); };
  const Reader graphs = [](yaaf::XGStream& s) { (void)ReadGraphCount(s); };
  const struct {
    const char* what;
    Reader read;
    std::string bytes;
  } cases[] = {
      {"word list count", words, Bytes().tag("Wlst").be32(0x7FFFFFFF).be16(1).raw("a").b},
      {"negative word length", words, Bytes().tag("Wlst").be32(1).be16(0xFFFF).b},
      {"string list count", list, Bytes().tag("Slst").be32(0x40000000).b},
      {"negative string list count", list, Bytes().tag("Slst").be32(0xFFFFFFFE).b},
      {"edit text blob", edit, Bytes().tag("Etxt").boolean(true).be32(0x7FFFFFF0).raw("xy").b},
      {"graph count", graphs, Bytes().be32(1000).b},
      {"negative graph count", graphs, Bytes().be32(0xFFFFFFFF).b},
  };
  for (const auto& c : cases) {
    yaaf::XGMemoryStream s(c.bytes);
    // The exception type matters: a reader that trusted the count and failed in the allocation
    // would throw a standard library exception, and the check would fail.
    EXPECT_THROW(c.read(s), yaaf::XGStreamError) << c.what;
  }

  // A node condition list whose block is larger than the list allows.
  Bytes n;
  n.pstr("NodeSetIC").be32(1).pstr("").pstr("").be32(0).be32(0).boolean(false).boolean(false).boolean(true);
  // One entry is announced with a block of 0x40000 (262144) bytes, but only one byte follows.
  n.be16(16).be16(1).be32(0x40000).u8(1);
  yaaf::XGMemoryStream ns(n.b);
  NodeSetIC rec;
  rec.fNodeSel = "kept";
  EXPECT_THROW(rec.Read(ns), yaaf::XGStreamError);
  // The stored selection is empty and comes before the bad block size, so "kept" shows that fields
  // already parsed do not reach the record when a later one fails.
  EXPECT_EQ(rec.fNodeSel, "kept");
}

TEST(AnalysisFileHead, KindCodesMapToWindowCommands) {
  // Unknown codes give 0, and case counts: "SPaa" has a command but "SPAA" has none.
  const std::pair<const char*, int32_t> table[] = {{"SPa1", 704}, {"SPa2", 703}, {"SPa4", 705}, {"SPa5", 702},
                                                   {"SPa6", 701}, {"SPa7", 707}, {"SPa8", 706}, {"SPa9", 708},
                                                   {"SPaa", 9},   {"SPa3", 0},   {"SPAA", 0}};
  for (auto [code, command] : table) {
    const std::string b = Bytes().tag(code).b;
    uint32_t word = 0;
    // Packs the first character into the top byte, so "SPa1" becomes 0x53506131. The cast keeps a
    // character of 0x80 or more from being sign-extended over the bytes already packed.
    for (char c : b) word = (word << 8) | static_cast<unsigned char>(c);
    EXPECT_EQ(AnalysisKindFromTag(word), command) << code;
  }
}
