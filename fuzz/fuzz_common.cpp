/*
 * Gives the fuzz targets one simulator set-up per process, a stream over each input, and a way to
 * cut the plot list back to constantPlot between inputs.
 */
#include "fuzz/fuzz_common.h"

#include <fcntl.h>
#include <unistd.h>

#include "prefs/preferences.h"
#include "frontend/plots.h"
#include "frontend/startup.h"

namespace ohmrix_fuzz {

void start() {
  static bool started = false;
  if (started) return;
  started = true;
  reset_preferences_to_defaults();
  start_simulator();
  std::fflush(stdout);
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    ::dup2(devNull, 1);
    ::close(devNull);
  }
}

// The stream reads keep's own storage, so keep must stay alive and unchanged until the stream is
// closed.
std::FILE* open_bytes(const uint8_t* data, std::size_t size, std::string& keep) {
  keep.assign(reinterpret_cast<const char*>(data), size);
  if (keep.empty()) keep.push_back('\n');  // fmemopen refuses an empty buffer
  return fmemopen(keep.data(), keep.size(), "r");
}

void clear_plots() {
  while (plotList && plotList != constantPlot) plot_destroy(plotList);
  currentPlot = constantPlot;
}

}  // namespace ohmrix_fuzz
