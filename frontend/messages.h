// Front-end message lines: errors and warnings of the parser, evaluator and
// functions go to the error stream, clamping warnings and listings to the
// output stream. Every front-end file prints through these two routines so
// the message log (and the tests) see one place to capture.
#pragma once

#include <string>

// printf-style line on the error stream ("Error: ...", "Syntax error: ...").
void fe_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style line on the output stream ("Warning: Index, ...", notes).
void fe_output(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While a sink is set (on the calling thread), fe_error appends its lines to
// the sink instead of the error stream; a graph collects its plot messages
// this way. Null ends the capture. Returns the previous sink.
std::string* fe_capture_errors(std::string* sink);
