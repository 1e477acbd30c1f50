// Saved results: the result block read back from an analysis file.
#include <cstddef>
#include <cstdint>

#include "frontend/plots.h"
#include "frontend/saved_results.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ohmrix_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string keep;
  std::FILE* f = ohmrix_fuzz::open_bytes(data, size, keep);
  if (!f) return 0;
  (void)load_results(f);  // closes the file; a family read is left in the plot list
  ohmrix_fuzz::clear_plots();
  return 0;
}
