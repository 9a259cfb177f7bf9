#!/usr/bin/env bash
# Runs one libFuzzer target for QUILLON_FUZZ_SECONDS seconds (default 4),
# starting from its seed corpus. What it learns stays in <work>/corpus for the
# next run; a crash is written to <work>/crashes/ and fails the test (keep it
# as a seed in tests/fuzz/corpus/<name>/ once fixed).
# Usage: run_fuzzer.sh <target> <seed folder> <work folder>
set -euo pipefail
target=$1 seeds=$2 work=$3
seconds=${QUILLON_FUZZ_SECONDS:-4}
mkdir -p "$work/corpus" "$work/crashes"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds"
