// Whole analysis files: body, graphs and kind data through the window's
// callbacks, the saved results of the last run, damaged files and saves
// that fail part way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/file/analysis_file.h"
#include "frontend/plots.h"
#include "frontend/vectors.h"
#include "platform/yaaf/errors.h"
#include "tests/frontend/fe_fixture.h"

namespace {

// Reads in binary so the bytes compare exactly. A file that can't be opened gives an empty string,
// not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are written out before the caller's next read.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test its own folder, a filled head and matching write and read callbacks. The read
// callback stores what it finds in fGraphs, fGraphId and fStep, so a test can tell that the data
// passed through it.
class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/ohmrix-spi-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fDir = pattern;
    fPath = fDir + "/Bias.SPI";
    fHead.fKind = kFileKindTransient;
    fHead.fAnalysisId = 31;
    fHead.fCircuitText = "rc.cir";
    fHead.fRunOpts.fReltol = 1e-3;
    // One graph record of 8 bytes and a kind datum, as a window writes them.
    fParts.writeGraphs = [](yaaf::XGStream& s) {
      s.WriteInt32(1);
      s.WriteInt32(0x47524146);
      s.WriteInt32(77);
    };
    fParts.writeKindData = [](yaaf::XGStream& s) { s.WriteDouble(1e-6); };
    // Must take values in the order the two writers put them: the count, two integers per graph,
    // then the double. It captures this, so copies of fParts also store into this fixture.
    fParts.readGraphsAndKindData = [this](yaaf::XGStream& s) {
      // The 8 is the record size, two 4-byte integers, and has to change along with the loop
      // below.
      fGraphs = ReadGraphCount(s, 8);
      for (int32_t i = 0; i < fGraphs; ++i) {
        (void)s.ReadInt32();
        fGraphId = s.ReadInt32();
      }
      fStep = s.ReadDouble();
    };
  }
  void TearDown() override {
    // Both possible files go first, since rmdir removes only an empty folder.
    std::remove(fPath.c_str());
    std::remove((fPath + ".saving").c_str());
    rmdir(fDir.c_str());
  }

  std::string fDir, fPath;
  AnalysisFileHead fHead;
  AnalysisFileParts fParts;
  // Starts at -1, a value the writers never produce, so 1 and 77 can only come from a read.
  int32_t fGraphs = -1, fGraphId = -1;
  double fStep = 0;
};

}  // namespace

TEST_F(WholeFileTest, SavedAndReopenedWithItsResults) {
  DataPlot* plot = plot_create("tran");
  DataVector* time = fe_test::add_real(plot, "time", {0, 1e-6, 2e-6});
  plot->plot_scale = time;
  fe_test::add_real(plot, "out", {0, 0.632, 0.865});
  std::string error;
  ASSERT_EQ(WriteAnalysisFile(fPath, fHead, fParts, plot, error), AnalysisFileStatus::kOk) << error;
  // Destroyed before the read, so the samples checked below must come from the file.
  plot_destroy(plot);
  EXPECT_NE(access((fPath + ".saving").c_str(), F_OK), 0);

  AnalysisFileHead back;
  back.fKind = kFileKindTransient;
  DataPlot* results = nullptr;
  ASSERT_EQ(ReadAnalysisFile(fPath, back, fParts, &results, error), AnalysisFileStatus::kOk) << error;
  EXPECT_EQ(back, fHead);
  EXPECT_EQ(fGraphs, 1);
  EXPECT_EQ(fGraphId, 77);
  EXPECT_EQ(fStep, 1e-6);
  ASSERT_NE(results, nullptr);
  const DataVector* out = nullptr;
  for (DataVector* v = results->vectors; v; v = v->next_vector) {
    if (std::string(v->vector_name) == "out") out = v;
  }
  ASSERT_NE(out, nullptr);
  // Stops the test here if samples are lost, as the next line reads index 2.
  ASSERT_EQ(out->sample_count, 3);
  EXPECT_EQ(vec_real(out, 2), 0.865);
  plot_destroy(results);

  // Without results the file ends after the kind data and reads back whole.
  ASSERT_EQ(WriteAnalysisFile(fPath, fHead, fParts, nullptr, error), AnalysisFileStatus::kOk);
  // The pointer still holds the plot destroyed above, so the null check below proves that the read
  // resets it.
  ASSERT_EQ(ReadAnalysisFile(fPath, back, fParts, &results, error), AnalysisFileStatus::kOk) << error;
  EXPECT_EQ(results, nullptr);
}

TEST_F(WholeFileTest, DamagedFilesChangeNothing) {
  std::string error;
  ASSERT_EQ(WriteAnalysisFile(fPath, fHead, fParts, nullptr, error), AnalysisFileStatus::kOk);
  // Saved without results, so the file ends in the 8-byte double; cutting 3 bytes leaves 5 of
  // them.
  const std::string good = ReadAll(fPath);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in the head", good.substr(0, 100)},
      {"cut in the kind data", good.substr(0, good.size() - 3)},
      {"results that are not a results block", good + "garbage\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    WriteAll(fPath, c.bytes);
    AnalysisFileHead h;
    h.fKind = kFileKindTransient;
    // A marker that is in no saved file: if it survives, the failed read left the caller's head
    // alone.
    h.fStatistics = "mine";
    DataPlot* results = nullptr;
    EXPECT_EQ(ReadAnalysisFile(fPath, h, fParts, &results, error), AnalysisFileStatus::kDamaged) << c.what;
    EXPECT_EQ(h.fStatistics, "mine") << c.what;
    EXPECT_EQ(results, nullptr) << c.what;
  }
  // Another kind.
  WriteAll(fPath, good);
  AnalysisFileHead ac;
  ac.fKind = kFileKindAC;
  DataPlot* results = nullptr;
  EXPECT_EQ(ReadAnalysisFile(fPath, ac, fParts, &results, error), AnalysisFileStatus::kDamaged);
  EXPECT_EQ(ReadAnalysisFile(fDir + "/missing.spi", ac, fParts, &results, error), AnalysisFileStatus::kCannotOpen);
}

TEST_F(WholeFileTest, AFailedSaveLeavesTheOldFile) {
  std::string error;
  ASSERT_EQ(WriteAnalysisFile(fPath, fHead, fParts, nullptr, error), AnalysisFileStatus::kOk);
  const std::string before = ReadAll(fPath);
  // A copy, so fParts still works for the last save in this test.
  AnalysisFileParts failing = fParts;
  // Throws at the kind data; the exception has to come back as a status instead of escaping.
  failing.writeKindData = [](yaaf::XGStream&) { throw yaaf::XGStreamError("no room"); };
  AnalysisFileHead changed = fHead;
  // Makes the new head differ, so a file replaced by mistake would show up in the byte comparison.
  changed.fStatistics = "new";
  EXPECT_EQ(WriteAnalysisFile(fPath, changed, failing, nullptr, error), AnalysisFileStatus::kDamaged);
  EXPECT_EQ(ReadAll(fPath), before);
  EXPECT_EQ(WriteAnalysisFile(fDir + "/no/such/folder.spi", fHead, fParts, nullptr, error),
            AnalysisFileStatus::kCannotOpen);
}

TEST_F(WholeFileTest, DuplicateBodyKeepsItsOwnId) {
  const std::string body = WriteAnalysisBody(fHead, fParts);
  AnalysisFileHead dup;
  dup.fKind = kFileKindTransient;
  // Differs from the 31 in fHead, so an id taken from the body would be noticed.
  dup.fAnalysisId = 999;
  std::string error;
  ASSERT_EQ(ReadAnalysisBody(body, dup, fParts, error), AnalysisFileStatus::kOk) << error;
  EXPECT_EQ(dup.fAnalysisId, 999);
  EXPECT_EQ(dup.fCircuitText, "rc.cir");
  EXPECT_EQ(fGraphId, 77);
  // Starts equal to dup, so the comparison after the failed read covers the head as a whole.
  AnalysisFileHead cut = dup;
  EXPECT_EQ(ReadAnalysisBody(body.substr(0, body.size() / 2), cut, fParts, error), AnalysisFileStatus::kDamaged);
  EXPECT_EQ(cut, dup);
}
