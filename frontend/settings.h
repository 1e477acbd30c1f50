// The preference values the front end reads, in one place: the netlist-syntax
// separators, the display precision and the angle unit. Each call reads the
// preference's current value; the front end never writes them.
#pragma once

// AnalSep: between a plot name, "all", "@N" or a sweep value and a vector name.
[[nodiscard]] const char* fe_analysis_separator();

// SubDelim: between a name and an instance suffix in expanded subcircuits.
[[nodiscard]] const char* fe_subcircuit_delimiter();

// DsplyPrec: significant digits of printed values (default 4).
[[nodiscard]] int fe_display_precision();

// Degrees: true when phases are given and taken in degrees.
[[nodiscard]] bool fe_degrees();
