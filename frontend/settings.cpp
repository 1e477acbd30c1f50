// The preference values the front end reads. String preferences are copied
// into a buffer of the calling thread, so a change made on the GUI thread
// never tears a value the analysis thread is reading.
#include "frontend/settings.h"

#include "prefs/preferences.h"

namespace {

const char* string_value(const char* key, char (&buffer)[kStringPrefValueMax + 1]) {
  if (!copy_string_pref(key, buffer, sizeof buffer)) buffer[0] = '\0';
  return buffer;
}

}  // namespace

const char* fe_analysis_separator() {
  thread_local char buffer[kStringPrefValueMax + 1];
  return string_value("AnalSep", buffer);
}

const char* fe_subcircuit_delimiter() {
  thread_local char buffer[kStringPrefValueMax + 1];
  return string_value("SubDelim", buffer);
}

int fe_display_precision() { return gDisplayPrecision.load(); }

bool fe_degrees() { return gDegrees.load() != 0; }
