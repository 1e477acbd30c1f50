// Opening files that cannot be read: a folder, a FIFO, a path under a file, a
// file gone since it was chosen, a regular file whose reads fail, an empty
// file (and, when the tests do not run as root, a file without read
// permission), named as a circuit, as an analysis file and without an
// extension. Each is reported and the next file still opens; none ends the
// program.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "program_fixture.h"
#include "analysis/windows/analysis.h"
#include "editor/circuit_editor.h"
#include "platform/yaaf/gui/test_driver.h"

namespace {

using namespace yaaf;
namespace fs = std::filesystem;

class OpenFiles : public ProgramTest {
 protected:
  // The file's name as the alerts show it.
  static std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }
  // Alerts logged since `from` whose text names the file.
  static int AlertsNaming(size_t from, const std::string& name) {
    int n = 0;
    const auto& log = XGTestDriver::AlertLog();
    for (size_t i = from; i < log.size(); ++i)
      if ((log[i].message + " " + log[i].explanation).find(name) != std::string::npos) ++n;
    return n;
  }
  // The unreadable things, each under the given extension.
  struct Bad {
    std::string what, path;
    const char* message;  // the alert's first line
  };
  std::vector<Bad> MakeBad(const std::string& ext) {
    const std::string d = fConfigDir + "/bad" + ext;
    fs::create_directories(d);
    std::vector<Bad> bad;
    fs::create_directories(d + "/adir" + ext);
    bad.push_back({"folder", d + "/adir" + ext, "Unable to open file"});
    EXPECT_EQ(::mkfifo((d + "/pipe" + ext).c_str(), 0600), 0);
    bad.push_back({"FIFO", d + "/pipe" + ext, "Unable to open file"});
    std::ofstream(d + "/plain.txt") << "x\n";
    bad.push_back({"path under a file", d + "/plain.txt/x" + ext, "Unable to open file"});
    bad.push_back({"gone since chosen", d + "/gone" + ext, "Unable to open file"});
    std::error_code ec;
    fs::create_symlink("/proc/self/mem", d + "/mem" + ext, ec);
    EXPECT_FALSE(ec);
    bad.push_back({"reads fail", d + "/mem" + ext, "Unable to open file"});
    if (::geteuid() != 0) {
      std::ofstream(d + "/locked" + ext) << "x\n";
      fs::permissions(d + "/locked" + ext, fs::perms::none);
      bad.push_back({"no read permission", d + "/locked" + ext, "Unable to open file"});
    }
    return bad;
  }
};

// Each unreadable file, chosen together with a good circuit: one alert
// naming it, and the circuit still opens.
TEST_F(OpenFiles, AFileThatCannotBeReadIsReportedAndTheNextOneOpens) {
  const std::string good = WriteCircuit("good.cir", "good\nr1 1 0 1k\n.end\n");
  for (const std::string ext : {".cir", ".spi", ""}) {
    for (const Bad& b : MakeBad(ext)) {
      SCOPED_TRACE(b.what + " as \"" + ext + "\"");
      CloseWindowsUnasked();
      const size_t before = XGTestDriver::AlertLog().size();
      XGTestDriver::QueueChooserPaths({b.path, good});
      ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdOpen), 0);
      const std::string name = BaseName(b.path);
      ASSERT_EQ(AlertsNaming(before, name), 1) << name;
      EXPECT_EQ(XGTestDriver::AlertLog()[before].message, b.message);
      ASSERT_NE(gCircuitEditor, nullptr);
      EXPECT_EQ(gCircuitEditor->GetTitle(), "good.cir");
      EXPECT_TRUE(gAnalyses.empty());
    }
  }
}

// An empty circuit file opens as an empty text; an empty analysis file is
// reported as unreadable.
TEST_F(OpenFiles, EmptyFiles) {
  const std::string cir = WriteCircuit("empty.cir", "");
  const std::string spi = WriteCircuit("empty.spi", "");
  const size_t before = XGTestDriver::AlertLog().size();
  XGTestDriver::QueueChooserPaths({spi, cir});
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdOpen), 0);
  ASSERT_EQ(XGTestDriver::AlertLog().size(), before + 1);
  EXPECT_EQ(XGTestDriver::AlertLog()[before].message, "Could not read file");
  ASSERT_NE(gCircuitEditor, nullptr);
  EXPECT_EQ(gCircuitEditor->GetTitle(), "empty.cir");
  EXPECT_EQ(gCircuitEditor->GetCircuitText()->View(), "");
  EXPECT_TRUE(gAnalyses.empty());
}

// As `ohmrix --run garbage.cir adir.cir garbage.spi` opens its files, one
// 'odoc' each: the folder is reported, the circuit stays open, and the bad
// analysis file is reported too.
TEST_F(OpenFiles, CommandLineFilesAroundAFolderAllOpen) {
  const std::string garbage = WriteCircuit("garbage.cir", "garbage\nthis is no netlist\n");
  const std::string folder = fConfigDir + "/adir.cir";
  fs::create_directories(folder);
  const std::string spi = WriteCircuit("garbage.spi", "not an analysis file at all\n");
  const size_t before = XGTestDriver::AlertLog().size();
  fApp->fRunOnOpen = true;
  for (std::string path : {garbage, folder, spi}) ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &path), 0);
  Pump([] { return false; }, 300);  // the posted load-and-run of the circuit
  ASSERT_NE(gCircuitEditor, nullptr);
  EXPECT_EQ(gCircuitEditor->GetTitle(), "garbage.cir");
  EXPECT_EQ(AlertsNaming(before, "adir.cir"), 1);
  bool spiReported = false;
  for (size_t i = before; i < XGTestDriver::AlertLog().size(); ++i)
    spiReported = spiReported || XGTestDriver::AlertLog()[i].message == "Could not read file";
  EXPECT_TRUE(spiReported);
}

// The open circuit's file turns into something that cannot be read: Revert
// reports it and keeps the text.
TEST_F(OpenFiles, RevertOfAFileThatBecameUnreadableKeepsTheText) {
  const std::string path = WriteCircuit("r.cir", "r\nr1 1 0 1k\n.end\n");
  std::string file = path;
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  enum Change { kRemoved, kFolder, kFifo };
  for (Change change : {kRemoved, kFolder, kFifo}) {
    SCOPED_TRACE(change);
    fs::remove_all(path);
    if (change == kFolder) fs::create_directories(path);
    if (change == kFifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    const size_t before = XGTestDriver::AlertLog().size();
    gCircuitEditor->Doc()->SetDirty(true);
    EXPECT_FALSE(gCircuitEditor->Doc()->Revert());
    EXPECT_EQ(AlertsNaming(before, "r.cir"), 1);
    EXPECT_EQ(gCircuitEditor->GetCircuitText()->View(), "r\nr1 1 0 1k\n.end\n");
  }
  fs::remove_all(path);
}

}  // namespace
