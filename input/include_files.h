// Finding and opening the files named by ".include", ".lib" and
// piecewise-linear source cards, and the list of files open for reading that
// refuses a file included from inside itself.
//
// Search order for a name (first folder where the file opens wins):
//   1. the circuit editor document's folder (see set_circuit_file_provider);
//   2. the folder of the analysis document being parsed;
//   3. each library search path of the preferences (FileAlias0, 1, ...) that exists;
//   4. the program's own folder.
// Names are converted first: "\" becomes "/", and Mac-style colon paths
// (":" between folders, "::" for the parent folder) become "/" paths.
// A file that is found is compared by identity (device and inode) with every
// file open now, so a cycle through another spelling, a link or another case
// is refused as nested.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/yaaf/files.h"

// Result of open_include_file.
enum : int {
  INCLUDE_OPENED = 0,
  INCLUDE_NOT_FOUND = 1,    // in no search folder
  INCLUDE_NESTED = 2,       // the file is being read already
  INCLUDE_TOO_DEEP = 3,     // kMaxIncludeDepth files are open inside each other
  INCLUDE_OPEN_FAILED = 4,  // found, but not a readable regular file
};

// Deepest nesting of included files (the editor's own file not counted).
inline constexpr int kMaxIncludeDepth = 64;

// Opens the file named on a card (as written there) with the C runtime mode.
// Returns the stream, entered in the open lists, or null with `result` saying why.
[[nodiscard]] std::FILE* open_include_file(const char* name, const char* mode, int& result);

// Removes the stream from the open lists (when present) and closes it.
void close_include_file(std::FILE* stream);

// Closes every open stream, last first, empties the lists and clears the
// analysis document file. Callers run it after every netlist read.
void close_all_include_files();

// Number of streams in the open lists (the editor's own file included).
[[nodiscard]] int open_include_file_count();

// The name converted to a "/" path (colon paths and "\" separators mapped;
// a drive letter such as "c:" is dropped, leaving a path from the root).
[[nodiscard]] std::string convert_include_name(const char* name);

// The circuit editor document's file, or null when no circuit editor is open.
// The application shell installs its provider; none installed means no editor.
using CircuitFileProvider = const yaaf::XGFileSpecifier* (*)();
void set_circuit_file_provider(CircuitFileProvider provider);

// The file of the analysis window whose own circuit is being read; set by that
// window before the read, cleared by close_all_include_files. Null clears it.
void set_analysis_document_file(const yaaf::XGFileSpecifier* file);
[[nodiscard]] const yaaf::XGFileSpecifier* analysis_document_file();

// The library search paths in list order (the preference keys FileAlias%i).
[[nodiscard]] std::vector<std::string> library_search_paths();
