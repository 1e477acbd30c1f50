// What the benchmark programs share: the process's processor time, memory
// and page faults, a scratch netlist's path, and the engine's printed lines
// kept out of the report.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace bench {

// Processor time of the process: the machines running these are shared, so
// wall time says more about the neighbours than about the code.
inline double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The process's resident size now, in bytes (0 where /proc is missing).
inline double resident_bytes() {
  long pages = 0;
  long resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0.0;
  const bool read = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
  std::fclose(f);
  return read ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) : 0.0;
}

// The process's peak resident size since it started or since the last
// reset_peak_resident, in bytes (0 where the system does not tell it).
inline double peak_resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return static_cast<double>(kb) * 1024.0;
}

// Makes the present resident size the peak (Linux 4.0 on); false where the
// system does not allow it.
inline bool reset_peak_resident() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool written = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && written;
}

// Minor page faults of the process so far (the first touch of each fresh
// page, or huge page).
inline long minor_faults() {
  rusage usage{};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

// A netlist file of this process in the temporary folder: <stem>-<pid>.cir.
inline std::string scratch_netlist(const char* stem) {
  return (std::filesystem::temp_directory_path() / (std::string(stem) + "-" + std::to_string(::getpid()) + ".cir"))
      .string();
}

// While it lives, standard output (and, when asked, standard error) goes to
// /dev/null; both are flushed and put back when it ends.
class MutedOutput {
 public:
  explicit MutedOutput(bool errorsToo = false) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull < 0) return;
    savedOut_ = ::dup(1);
    ::dup2(devNull, 1);
    if (errorsToo) {
      savedErr_ = ::dup(2);
      ::dup2(devNull, 2);
    }
    ::close(devNull);
  }
  ~MutedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedOut_ >= 0) {
      ::dup2(savedOut_, 1);
      ::close(savedOut_);
    }
    if (savedErr_ >= 0) {
      ::dup2(savedErr_, 2);
      ::close(savedErr_);
    }
  }
  MutedOutput(const MutedOutput&) = delete;
  MutedOutput& operator=(const MutedOutput&) = delete;

 private:
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace bench
