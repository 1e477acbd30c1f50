// Whole analysis files.
#include "analysis/file/analysis_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/saved_results.h"
#include "frontend/vectors.h"
#include "frontend/plots.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/file_stream.h"
#include "platform/yaaf/files.h"

namespace {

// Assembles an analysis file as a body (head, graph records, kind data) followed by an optional
// results block, and takes it apart in the same order. The memory and disk writers share one body
// routine. Both readers work on a copy of the head and hand it over only once the rest has been
// read. The body is a stream that reports damage by throwing, which the status-returning functions
// turn into a code and a text. Results go through stdio instead, starting exactly where the body
// ends.
void WriteBodyTo(yaaf::XGStream& s, const AnalysisFileHead& head, const AnalysisFileParts& parts) {
  WriteAnalysisHead(s, head);
  if (parts.writeGraphs) {
    parts.writeGraphs(s);
  } else {
    // ReadRestOfBody expects a graph count even when there are no graphs, so the zero has to be
    // written. Kind data has no such placeholder.
    s.WriteInt32(0);
  }
  if (parts.writeKindData) parts.writeKindData(s);
}

void ReadRestOfBody(yaaf::XGStream& s, const AnalysisFileParts& parts) {
  // The callback takes over at the graph count and reads it itself, so the count must not be
  // consumed here first.
  if (parts.readGraphsAndKindData) {
    parts.readGraphsAndKindData(s);
    return;
  }
  // Without a callback nothing could step over graph records, so a count other than 0 is treated
  // as damage.
  if (ReadGraphCount(s) != 0) throw yaaf::XGStreamError("Graph records with no reader");
}

}  // namespace

// Stream errors pass through to the caller; WriteAnalysisFile catches them, and a direct caller
// has to do the same.
std::string WriteAnalysisBody(const AnalysisFileHead& head, const AnalysisFileParts& parts) {
  yaaf::XGMemoryStream s;
  WriteBodyTo(s, head, parts);
  return s.TakeData();
}

AnalysisFileStatus ReadAnalysisBody(const std::string& body, AnalysisFileHead& head, const AnalysisFileParts& parts,
                                    std::string& error) {
  yaaf::XGMemoryStream s(body);
  // Starting from the caller's head supplies the kind to check against and the analysis id that
  // kKeepOwn preserves.
  AnalysisFileHead h = head;
  try {
    (void)ReadAnalysisHead(s, h, AnalysisIdSource::kKeepOwn);
    ReadRestOfBody(s, parts);
  } catch (const yaaf::XGStreamError& e) {
    error = e.what();
    return AnalysisFileStatus::kDamaged;
  }
  // Reached only after the head and everything behind it were read, so a failure in the graphs
  // also leaves the caller's head alone.
  head = std::move(h);
  return AnalysisFileStatus::kOk;
}

AnalysisFileStatus WriteAnalysisFile(const std::string& path, const AnalysisFileHead& head,
                                     const AnalysisFileParts& parts, DataPlot* results, std::string& error) {
  std::string body;
  try {
    // The whole body is built in memory before any file is opened, so an error here leaves nothing
    // on disk to clean up.
    body = WriteAnalysisBody(head, parts);
  } catch (const yaaf::XGStreamError& e) {
    error = e.what();
    return AnalysisFileStatus::kDamaged;
  }
  // Written beside the file, then renamed over it: the old file stays whole
  // until the new one is complete.
  const std::string temp = path + ".saving";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = std::string("Unable to open file ") + path + ": " + std::strerror(errno);
    return AnalysisFileStatus::kCannotOpen;
  }
  // The flush brings out write errors still held in the stdio buffer while f is still ours to
  // close and the temporary can be removed.
  if (std::fwrite(body.data(), 1, body.size(), f) != body.size() || std::fflush(f) != 0) {
    error = std::string("Could not write ") + path + ": " + std::strerror(errno);
    std::fclose(f);
    std::remove(temp.c_str());
    return AnalysisFileStatus::kCannotOpen;
  }
  // save_results closes the file, also when there are no results.
  if (save_results(f, results) != 0) {
    error = std::string("Could not write the results to ") + path;
    std::remove(temp.c_str());
    return AnalysisFileStatus::kCannotOpen;
  }
  // The temporary differs from the target only by its suffix, so both lie in the same directory
  // and the rename replaces the old file in one step.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::string("Unable to open file ") + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return AnalysisFileStatus::kCannotOpen;
  }
  return AnalysisFileStatus::kOk;
}

AnalysisFileStatus ReadAnalysisFile(const std::string& path, AnalysisFileHead& head, const AnalysisFileParts& parts,
                                    DataPlot** results, std::string& error) {
  *results = nullptr;
  AnalysisFileHead h = head;
  // Both values are needed after the block below ends, when the file is opened a second time for
  // the results.
  int64_t bodyEnd = 0;
  int64_t length = 0;
  {
    yaaf::XGFile file{yaaf::XGFileSpecifier(path)};
    if (int err = file.Open(false); err != 0) {
      error = std::string("Unable to open file ") + path + ": " + yaaf::SystemErrorText(err);
      return AnalysisFileStatus::kCannotOpen;
    }
    try {
      (void)ReadAnalysisHead(file, h, AnalysisIdSource::kFromFile);
      ReadRestOfBody(file, parts);
    } catch (const yaaf::XGStreamError& e) {
      error = e.what();
      return AnalysisFileStatus::kDamaged;
    }
    // The stream now stands just behind the body, which is where a results block would begin.
    bodyEnd = file.GetPos();
    length = file.GetLength();
  }
  DataPlot* family = nullptr;
  // With a body of 2000 bytes, a length of 2000 means no results and family stays null; a length
  // of 5000 means results start at offset 2000.
  if (bodyEnd < length) {
    std::FILE* f = yaaf::OpenRegularFile(path);
    if (!f || std::fseek(f, static_cast<long>(bodyEnd), SEEK_SET) != 0) {
      if (f) std::fclose(f);
      error = std::string("Unable to open file ") + path;
      return AnalysisFileStatus::kCannotOpen;
    }
    family = load_results(f);  // closes the file
    if (!family) {
      error = "The saved results cannot be read";
      return AnalysisFileStatus::kDamaged;
    }
  }
  head = std::move(h);
  *results = family;
  // One flagged member marks the whole family as partial. Head and results have already been
  // handed over by then, so on kResultsIncomplete the caller owns the family just as on kOk.
  for (DataPlot* p = family; p; p = p->next_member) {
    if (p->plot_flags & PF_INCOMPLETE) return AnalysisFileStatus::kResultsIncomplete;
  }
  return AnalysisFileStatus::kOk;
}
