#!/usr/bin/env bash
# Runs the readers' fuzz targets of a fuzz build for a while each.
#   fuzz/run.sh BUILD_DIR SECONDS [READER...]   (readers: netlist expression saved_results import)
# New inputs go to BUILD_DIR/fuzz-corpus/<reader> (kept between runs; the seed
# inputs of fuzz/corpus/<reader> are read alongside); an input that crashes,
# leaks or hangs is written to BUILD_DIR/fuzz-artifacts/ and the script fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:?usage: fuzz/run.sh BUILD_DIR SECONDS [READER...]}
seconds=${2:?usage: fuzz/run.sh BUILD_DIR SECONDS [READER...]}
shift 2
readers=("$@")
[ ${#readers[@]} -gt 0 ] || readers=(netlist expression saved_results import)
mkdir -p "$build/fuzz-artifacts"
status=0
for r in "${readers[@]}"; do
  mkdir -p "$build/fuzz-corpus/$r"
  echo "fuzz_$r: ${seconds}s"
  if ! "$build/fuzz/fuzz_$r" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=8192 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$r-" \
       "$build/fuzz-corpus/$r" "$here/corpus/$r" 2>"$build/fuzz-artifacts/$r.log"; then
    echo "fuzz_$r found a fault: see $build/fuzz-artifacts/$r.log" >&2
    tail -40 "$build/fuzz-artifacts/$r.log" >&2
    status=1
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-artifacts/$r.log" || true
done
exit $status
