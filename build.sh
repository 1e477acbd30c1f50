#!/usr/bin/env bash
# Ohmrix build driver.
#   ./build.sh run    install what is missing, build, and run an example circuit in the desktop program to its graph
#   ./build.sh bench  install what is missing, build in Release, and run the benchmarks
#   ./build.sh test   install what is missing, build with sanitizers and run the whole test suite, then
#                     build in Release and run it again, then the fuzz targets a few seconds each
#                     (the window tests run offscreen and again on Xvfb with the xcb platform)
#   ./build.sh tsan   install what is missing, build the threaded tests (engine, analysis windows, link)
#                     with ThreadSanitizer in build/tsan and run them
#   ./build.sh deps   only install what is missing
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake ninja-build ccache pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
          qt6-base-dev qt6-svg-dev fonts-dejavu-core xvfb xauth liblapacke-dev poppler-utils lld)

install_deps() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

jobs=$(nproc 2>/dev/null || echo 2)

# ccache hits across checkouts in other folders (CI clones afresh each run).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

# Linking the test programs of a sanitized build with GNU ld takes as long as
# compiling many of their sources; LLVM's linker (package lld) does it in a
# fraction of the time, with either compiler.
link_flags=()
if command -v ld.lld >/dev/null 2>&1; then
  link_flags=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
# The sanitizers' reports need file and line numbers, not variables: the
# line tables alone (-g1) cost far less to compile and link than full debug
# information. A build for the debugger is configured by hand with -g.
sanitized_debug=(-DCMAKE_CXX_FLAGS_DEBUG=-g1)

configure_and_build() {  # dir, extra cmake flags...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${link_flags[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The CPU time (user + system) of the finished commands this script ran,
# in seconds: on a loaded machine it changes far less than the elapsed time.
child_cpu() {
  local stat
  read -r -a stat < "/proc/$$/stat" 2>/dev/null || { echo 0; return; }
  echo $(( (stat[15] + stat[16]) / $(getconf CLK_TCK) ))
}
phase_start=$SECONDS
phase_cpu=$(child_cpu)
phase_done() {  # what was done; prints its time, for CI's log
  local cpu
  cpu=$(child_cpu)
  echo "== $1: $((SECONDS - phase_start)) s (CPU $((cpu - phase_cpu)) s)"
  phase_start=$SECONDS
  phase_cpu=$cpu
}

case "${1:-}" in
  deps)
    install_deps
    ;;
  run)
    install_deps
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DOHMRIX_TESTS=OFF
    circuit=${2:-examples/rc_lowpass.cir}
    if [ -x build/release/app/shell/ohmrix ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
      # The desktop program: the circuit opens in the circuit editor, and
      # --run loads it with "Create Analyses" and runs its analyses, so the
      # graphs of its .plot cards come up.
      exec ./build/release/app/shell/ohmrix --run "$circuit"
    fi
    # No display (or no Qt): the command-line runner reads the netlist, runs its
    # analyses and writes every result plot as a data table.
    echo "No display to open the desktop program on; running the circuit with ohmrix-batch."
    out=build/example-out
    rm -rf "$out"
    ./build/release/tools/ohmrix-batch -o "$out" "$circuit"
    echo "Result tables written to $out:"
    ls -l "$out"
    ;;
  bench)
    # KLU (SuiteSparse) is the sparse benchmarks' yardstick.
    packages+=(libsuitesparse-dev)
    install_deps
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DOHMRIX_TESTS=OFF
    for b in build/release/bench/bench_*; do "$b" --benchmark_min_time=0.05; done
    ;;
  test)
    install_deps
    # No benchmarks here: nothing runs them under the sanitizers, and the
    # Release build below compiles them.
    configure_and_build build/test -DCMAKE_BUILD_TYPE=Debug -DOHMRIX_SANITIZE=ON "${sanitized_debug[@]}" \
      -DOHMRIX_BENCH=OFF
    phase_done "sanitized build"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 600
    phase_done "sanitized tests"
    # The same suite built as a packager builds it: optimised, no sanitizers.
    # Faults that only show with another allocator or optimiser show here, and
    # a warning in the project's own code fails the build.
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DOHMRIX_TESTS=ON -DOHMRIX_WERROR=ON
    phase_done "release build"
    ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 600
    phase_done "release tests"
    # The readers' fuzz targets, a few seconds each, where clang has libFuzzer;
    # optimised and with line tables only, as fuzzing builds usually are.
    if command -v clang++ >/dev/null 2>&1 &&
       CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja "${link_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" -DOHMRIX_FUZZ=ON \
         -DOHMRIX_TESTS=OFF -DOHMRIX_BENCH=OFF >/dev/null 2>&1; then
      # Only the targets: the libraries they read with, not the rest of the tree.
      cmake --build build/fuzz -j "$jobs" --target fuzz_netlist fuzz_expression fuzz_saved_results fuzz_import
      phase_done "fuzz build"
      fuzz/run.sh build/fuzz 5
      phase_done "fuzz run"
    else
      echo "Fuzz targets not built: no clang with libFuzzer"
    fi
    ;;
  tsan)
    # The programs whose tests start the analysis thread or the link's
    # threads, under the race detector; tests/tsan.supp lists what is Qt's.
    install_deps
    tsan_tests=(test_kernel_report test_kernel test_yaaf_core test_frontend test_link test_analysis_windows
                test_graph_link test_link_shell test_app_commands)
    cmake -S . -B build/tsan -G Ninja "${link_flags[@]}" -DCMAKE_BUILD_TYPE=Debug "${sanitized_debug[@]}" \
      -DOHMRIX_TSAN=ON -DOHMRIX_BENCH=OFF >/dev/null
    cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
    phase_done "tsan build"
    export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp second_deadlock_stack=1 halt_on_error=0 exitcode=66"
    export QT_QPA_PLATFORM=offscreen
    failed=()
    for t in "${tsan_tests[@]}"; do
      echo "== $t"
      build/tsan/tests/$t || failed+=("$t")
    done
    phase_done "tsan tests"
    if [ ${#failed[@]} -gt 0 ]; then
      echo "Failed or raced under ThreadSanitizer: ${failed[*]}" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 run [NETLIST]|test|tsan|bench|deps" >&2
    exit 2
    ;;
esac
