#!/usr/bin/env bash
# Builds the fuzz build (clang++-14, NUX_FUZZ) in build-fuzz and runs the
# fuzz targets.
#
#   tests/fuzz/run.sh smoke
#       CI's run: each target from its seeds and the regression inputs,
#       fixed seed, bounded runs, a time cap; any finding fails.
#   tests/fuzz/run.sh long MINUTES CORPUS [JOBS]
#       Both targets at once for MINUTES on JOBS workers (default: every
#       core), growing CORPUS/<target> (a directory outside the tree),
#       findings in CORPUS/findings/<target>; the corpus is merged at the
#       end and each target's executions, coverage and findings printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"
fuzz="$build/tests/fuzz"
regressions="$root/tests/fuzz/regressions"
targets=(compiler reader)

usage() {
  sed -n '4,12p' "$0" >&2
  exit 2
}

build_fuzzers() {
  CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DNUX_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # The whole tree, so that it stays warning-free under clang too.
  cmake --build "$build" -j "${BUILD_JOBS:-6}"
}

# The options every run shares; a dictionary for the compiler.
common_options() {
  local target=$1
  echo -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  [ "$target" = compiler ] && echo "-dict=$fuzz/compiler.dict"
  return 0
}

# The seeds and the regression inputs, where a target has any.
inputs() {
  echo "$fuzz/$1-seeds"
  [ -d "$regressions/$1" ] && echo "$regressions/$1"
  return 0
}

smoke() {
  # Runs and time cap of each target: a few minutes in all.
  declare -A runs=([compiler]=20000 [reader]=100000)
  declare -A cap=([compiler]=150 [reader]=45)
  local passed=0 failed=0
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # The targets' private directories: the fuzzer may end a process
  # without its exit handlers.
  export TMPDIR="$work"
  for target in "${targets[@]}"; do
    mkdir -p "$work/$target" "$work/findings/$target"
    echo "fuzz smoke: $target, at most ${runs[$target]} runs or ${cap[$target]} s"
    if ! "$fuzz/fuzz_$target" $(common_options "$target") -seed=1 -runs="${runs[$target]}" \
        -max_total_time="${cap[$target]}" -artifact_prefix="$work/findings/$target/" \
        "$work/$target" $(inputs "$target") >"$work/$target.log" 2>&1; then
      tail -n 60 "$work/$target.log"
      cp -r "$work/findings/$target" "$build/findings-$target" 2>/dev/null || true
      echo "fuzz smoke: $target FAILED (findings kept in $build/findings-$target)"
      failed=$((failed + 1))
      continue
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$target.log" || true
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
      "$work/$target.log"
    echo "fuzz smoke: $target passed"
    passed=$((passed + 1))
  done
  echo "fuzz: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

long() {
  local minutes=$1 corpus=$2 jobs=${3:-$(nproc)}
  case "$corpus" in /*) ;; *) corpus="$PWD/$corpus" ;; esac
  case "$corpus/" in "$root"/*)
    echo "the corpus must lie outside the tree" >&2
    exit 2
    ;;
  esac
  # The reader is small: a quarter of the workers, at least one.
  local reader_jobs=$((jobs / 4 > 0 ? jobs / 4 : 1))
  local compiler_jobs=$((jobs - reader_jobs > 0 ? jobs - reader_jobs : 1))
  declare -A workers=([compiler]=$compiler_jobs [reader]=$reader_jobs)
  local pids=()
  # The targets' private directories, removed at the end: the fuzzer may
  # end a process without its exit handlers.
  rm -rf "$corpus/tmp"
  mkdir -p "$corpus/tmp"
  export TMPDIR="$corpus/tmp"
  for target in "${targets[@]}"; do
    mkdir -p "$corpus/$target" "$corpus/findings/$target"
    echo "fuzz long run: $target on ${workers[$target]} workers for $minutes min"
    (cd "$corpus" && "$fuzz/fuzz_$target" $(common_options "$target") \
      -fork="${workers[$target]}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
      -max_total_time=$((minutes * 60)) -artifact_prefix="$corpus/findings/$target/" \
      "$corpus/$target" $(inputs "$target") \
      >"$corpus/$target.log" 2>&1) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  for target in "${targets[@]}"; do
    echo "== $target"
    # The last statistics line of fork mode: executions, coverage, corpus.
    # Its exec/s is the last job's, one worker's: the whole run's rate is
    # the executions over the time.
    grep -E '^#[0-9]+: cov:' "$corpus/$target.log" | tail -n 1 |
      awk '{ print; for (i = 1; i < NF; ++i) if ($i == "time:") t = $(i + 1) + 0
             if (t > 0) printf "executions per second, all workers: %.0f\n", substr($1, 2) / t }'
    rm -rf "$corpus/$target.merged"
    mkdir "$corpus/$target.merged"
    "$fuzz/fuzz_$target" -merge=1 -timeout=10 -rss_limit_mb=2048 \
      "$corpus/$target.merged" "$corpus/$target" >"$corpus/$target.merge.log" 2>&1
    grep -E 'MERGE-OUTER: [0-9]+ new files' "$corpus/$target.merge.log" || true
    rm -rf "$corpus/$target"
    mv "$corpus/$target.merged" "$corpus/$target"
    echo "corpus after merge: $(find "$corpus/$target" -type f | wc -l) inputs"
    local found
    found=$(find "$corpus/findings/$target" -type f | wc -l)
    echo "findings: $found"
    find "$corpus/findings/$target" -type f | sed 's/^/  /'
  done
  rm -rf "$corpus/tmp"
}

# In braces, read whole before it runs: an edit of this file during a long
# run does not reach the running script.
{
  [ $# -ge 1 ] || usage
  mode=$1
  shift
  case "$mode" in
    smoke)
      build_fuzzers
      smoke
      ;;
    long)
      [ $# -ge 2 ] || usage
      build_fuzzers
      long "$@"
      ;;
    *) usage ;;
  esac
  exit
}
