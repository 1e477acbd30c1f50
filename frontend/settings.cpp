// The preference values the front end reads.
#include "frontend/settings.h"

const char* fe_analysis_separator() { return ":"; }
const char* fe_subcircuit_delimiter() { return "_"; }
int fe_display_precision() { return 4; }
bool fe_degrees() { return true; }
