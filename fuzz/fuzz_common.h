// Shared set-up of the reader fuzz targets: the simulator is started once,
// and the messages the readers print go to /dev/null so a long run does not
// spend its time writing to the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ohmrix_fuzz {

// Starts the simulator and silences standard output and standard error
// (libFuzzer keeps its own copy of standard error for its reports).
void start();

// The input as an open read-only stream over a private copy of its bytes
// (the caller closes it); null when the stream cannot be made.
std::FILE* open_bytes(const uint8_t* data, std::size_t size, std::string& keep);

// Frees every plot except the constant plot.
void clear_plots();

}  // namespace ohmrix_fuzz
