// Opening the settings store on files of many distinct keys: 10,000 to
// 160,000 keys of the form "Key<n>=<value>" (the largest file about 4 MB,
// under the reader's 16 MB cap). The time per key stays flat when reading
// is linear in the file's size; the complexity fit reports the exponent.
//
// Counters: keys, file_MB, items_per_second (keys read per second).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/yaaf/preferences.h"

namespace {

namespace fs = std::filesystem;

// A settings file of `keys` distinct keys in a fresh folder; its path.
std::string WriteSettingsFile(const fs::path& folder, int64_t keys) {
  const fs::path path = folder / "3.1.5.ini";
  std::ofstream out(path, std::ios::binary);
  out << "[3.1.5]\n";
  for (int64_t k = 0; k < keys; ++k) out << "Key" << k << "=value of key " << k << "\n";
  return path.string();
}

void BM_OpenSettings(benchmark::State& state) {
  const int64_t keys = state.range(0);
  std::string tmpl = (fs::temp_directory_path() / "ohmrix-bench-prefs-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = WriteSettingsFile(tmpl, keys);
  ::setenv(yaaf::XGPreferences::kFileVariable, path.c_str(), 1);
  for (auto _ : state) {
    yaaf::XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
    std::string value;
    benchmark::DoNotOptimize(prefs.ReadString("Key0", value));
  }
  ::unsetenv(yaaf::XGPreferences::kFileVariable);
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  state.SetItemsProcessed(keys * static_cast<int64_t>(state.iterations()));
  state.SetComplexityN(keys);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

BENCHMARK(BM_OpenSettings)->RangeMultiplier(2)->Range(10000, 160000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
