// Analysis files through the window's document: Save As names the window
// after the file, Open rebuilds a window of the file's kind with its fields
// and results, and a damaged file opens nothing and changes nothing.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "analysis_fixture.h"

namespace awtest {
namespace {

using namespace yaaf;

constexpr const char* kRC = "v1 in 0 pulse(0 1 0 1n 1n 1 2)\nr1 in out 1k\nc1 out 0 1n\n";

class Documents : public Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    dir = std::filesystem::temp_directory_path() / ("ohmrix_doc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    Windows::TearDown();
    std::filesystem::remove_all(dir);
  }
  // Runs a transient of the RC network to 5u and saves it as name.
  TTranAnalysis* SavedRun(const std::string& name) {
    TTranAnalysis* w = NewTran();
    if (!w) return nullptr;
    SetText(w, kItemNetlist, kRC);
    SetText(w, TTranAnalysis::kStopField, "5u");
    SetText(w, TTranAnalysis::kMaxStepField, "20n");
    w->FindView(TTranAnalysis::kUicBox)->SetValue(1);
    if (!RunToEnd(w) || w->GetState() != kStateCompleted) return nullptr;
    XGTestDriver::QueueChooserPaths({(dir / name).string()});
    if (!w->Doc()->SaveAs()) return nullptr;
    return w;
  }
  std::vector<double> Samples(TAnalysis* w, const std::string& vec) {
    std::vector<double> out;
    for (int i = 0;; ++i) {
      const double v = Sample(w, vec, i);
      if (std::isnan(v)) return out;
      out.push_back(v);
    }
  }
  std::filesystem::path dir;
};

TEST_F(Documents, UnsavedWindowProposesItsTitleAndSaveAsRenamesIt) {
  TTranAnalysis* w = NewTran();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Doc()->GetName(), w->GetTitle() + ".spi");
  // A cancelled choice saves nothing.
  XGTestDriver::QueueChooserPaths({});
  EXPECT_FALSE(w->Doc()->Save());
  EXPECT_FALSE(w->Doc()->HasFile());
  XGTestDriver::QueueChooserPaths({(dir / "Bias.SPI").string()});
  ASSERT_TRUE(w->Doc()->Save());
  EXPECT_EQ(w->GetTitle(), "Bias");
  EXPECT_FALSE(w->IsModified());
  // The file starts with the transient kind code and version 7.
  std::ifstream in(dir / "Bias.SPI", std::ios::binary);
  char head[8] = {};
  ASSERT_TRUE(in.read(head, 8));
  EXPECT_EQ(std::string(head, 8), std::string("SPa5\0\0\0\7", 8));
}

TEST_F(Documents, SavedTransientReopensWithItsFieldsAndResults) {
  TTranAnalysis* w = SavedRun("rc.spi");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetTitle(), "rc");
  const std::vector<double> time = Samples(w, "time"), out = Samples(w, "out");
  ASSERT_GT(time.size(), 10u);
  const int32_t id = w->GetAnalysisId();
  const std::string date = w->GetDateText();
  w->Close();
  ASSERT_TRUE(gAnalyses.empty());

  TAnalysisDoc* doc = OpenAnalysisFile((dir / "rc.spi").string());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(gAnalyses.size(), 1u);
  auto* r = dynamic_cast<TTranAnalysis*>(gAnalyses[0]);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Doc(), doc);
  EXPECT_EQ(r->GetTitle(), "rc");
  EXPECT_FALSE(r->IsModified());
  EXPECT_EQ(r->GetAnalysisId(), id);
  EXPECT_EQ(r->GetDateText(), date);
  EXPECT_EQ(r->FindView(kItemNetlist)->GetText(), kRC);
  EXPECT_EQ(r->FindView(TTranAnalysis::kStopField)->GetText(), "5u");
  EXPECT_EQ(r->FindView(TTranAnalysis::kMaxStepField)->GetText(), "20n");
  EXPECT_EQ(r->FindView(TTranAnalysis::kUicBox)->GetValue(), 1);
  // The results come back sample for sample (a run's results are kept in
  // single precision in the file).
  const std::vector<double> time2 = Samples(r, "time"), out2 = Samples(r, "out");
  ASSERT_EQ(time2.size(), time.size());
  ASSERT_EQ(out2.size(), out.size());
  for (size_t i = 0; i < time.size(); ++i) {
    EXPECT_EQ(time2[i], static_cast<double>(static_cast<float>(time[i]))) << i;
    EXPECT_EQ(out2[i], static_cast<double>(static_cast<float>(out[i]))) << i;
  }
  // and still follow the RC charge: 1 - exp(-(t - 0.5 ns)/RC) at the end.
  EXPECT_NEAR(out.back(), 1.0 - std::exp(-(5e-6 - 0.5e-9) / 1e-6), 2e-3);

  // Opening the same file again only brings its window to front.
  EXPECT_TRUE(FindOpenDocument((dir / "rc.spi").string()));
  EXPECT_FALSE(FindOpenDocument((dir / "other.spi").string()));
}

TEST_F(Documents, DamagedFileOpensNothingAndRevertChangesNothing) {
  TTranAnalysis* w = SavedRun("rc.spi");
  ASSERT_NE(w, nullptr);
  // Cut inside the body: in the kind word, the head and the kind data.
  for (uintmax_t keep : {uintmax_t{6}, uintmax_t{200}, uintmax_t{400}}) {
    SCOPED_TRACE(keep);
    std::filesystem::copy_file(dir / "rc.spi", dir / "cut.spi", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(dir / "cut.spi", keep);
    XGTestDriver::Reset();
    EXPECT_EQ(OpenAnalysisFile((dir / "cut.spi").string()), nullptr);
    EXPECT_EQ(gAnalyses.size(), 1u);
    const auto& log = XGTestDriver::AlertLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, "Could not read file");
    EXPECT_EQ(log[0].explanation, "It is either corrupt or a newer version");
  }

  // Revert from a file damaged under the window keeps the window as it is.
  const std::vector<double> out = Samples(w, "out");
  SetText(w, TTranAnalysis::kStopField, "7u");
  std::filesystem::resize_file(dir / "rc.spi", 200);
  XGTestDriver::Reset();
  EXPECT_FALSE(w->Doc()->Revert());
  ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
  EXPECT_EQ(w->FindView(TTranAnalysis::kStopField)->GetText(), "7u");
  EXPECT_EQ(w->FindView(kItemNetlist)->GetText(), kRC);
  EXPECT_EQ(Samples(w, "out"), out);

  // A file of no analysis kind opens nothing either.
  std::ofstream(dir / "junk.spi") << "not an analysis file";
  XGTestDriver::Reset();
  EXPECT_EQ(OpenAnalysisFile((dir / "junk.spi").string()), nullptr);
  EXPECT_EQ(gAnalyses.size(), 1u);
}

TEST_F(Documents, DuplicateCopiesTheFieldsIntoANewUnsavedWindow) {
  TTranAnalysis* w = SavedRun("rc.spi");
  ASSERT_NE(w, nullptr);
  w->fRunOpts.fReltol = 2.5e-4;
  XGMessage dup{kMsgMenu, kCmdDuplicateAnalysis};
  ASSERT_EQ(w->Dispatch(dup), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  auto* copy = dynamic_cast<TTranAnalysis*>(gAnalyses[1]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTitle(), "rc 1");
  EXPECT_NE(copy->GetAnalysisId(), w->GetAnalysisId());
  EXPECT_EQ(copy->FindView(kItemNetlist)->GetText(), kRC);
  EXPECT_EQ(copy->FindView(TTranAnalysis::kMaxStepField)->GetText(), "20n");
  EXPECT_EQ(copy->FindView(TTranAnalysis::kUicBox)->GetValue(), 1);
  EXPECT_EQ(copy->fRunOpts.fReltol, 2.5e-4);
  EXPECT_EQ(copy->GetResults(), nullptr);
  // It has no file: Save asks for a name.
  EXPECT_FALSE(copy->Doc()->HasFile());
  XGTestDriver::QueueChooserPaths({(dir / "copy.spi").string()});
  ASSERT_TRUE(copy->Doc()->Save());
  EXPECT_EQ(copy->GetTitle(), "copy");
}

}  // namespace
}  // namespace awtest
