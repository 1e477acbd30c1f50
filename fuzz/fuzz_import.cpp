// Delimited text import. The first 80 bytes (when there are that many) are
// the settings record, so the layout is searched along with the text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frontend/import.h"
#include "frontend/plots.h"
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ohmrix_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ImportSettings settings = kHP4155ImportSettings;
  if (size >= sizeof settings) {
    std::memcpy(&settings, data, sizeof settings);
    data += sizeof settings;
    size -= sizeof settings;
    // The record's texts end within it, as a preset row's do.
    settings.delimiters[sizeof settings.delimiters - 1] = '\0';
    settings.preset_name[sizeof settings.preset_name - 1] = '\0';
  }
  std::string keep;
  std::FILE* f = ohmrix_fuzz::open_bytes(data, size, keep);
  if (!f) return 0;
  (void)import_delimited_text(f, settings);
  std::fclose(f);
  ohmrix_fuzz::clear_plots();
  return 0;
}
