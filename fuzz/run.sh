#!/bin/sh
# Runs each libFuzzer target of a fuzz build (cmake --workflow --preset fuzz)
# for SECONDS seconds under ASan and UBSan. The corpora grow in
# BUILD_DIR/fuzz/runs and carry over to the next run; a finding stops the run
# with a non-zero status and leaves its input there as crash-*, leak-*,
# oom-* or timeout-*.
#
#     fuzz/run.sh [SECONDS [BUILD_DIR]]      defaults: 60, build/fuzz
set -eu
seconds=${1:-60}
build=${2:-build/fuzz}
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/fuzz
runs=$bin/runs
mkdir -p "$runs/library-corpus" "$runs/png-corpus" "$runs/animation-corpus" "$runs/options-corpus"

common="-max_total_time=$seconds -timeout=20 -rss_limit_mb=2048 -print_final_stats=1"
# Decoding a PNG within the target's 1M-pixel limit needs a few megabytes; a
# single allocation of hundreds is a finding.

echo "== library fuzz target, ${seconds}s"
"$bin/mervalo_library_seeds" "$runs/library-seeds"
# shellcheck disable=SC2086
"$bin/mervalo_library_fuzzer" $common -max_len=4096 -artifact_prefix="$runs/library-" \
    "$runs/library-corpus" "$runs/library-seeds"

echo "== PNG reader fuzz target, ${seconds}s"
"$bin/mervalo_png_seeds" "$runs/png-seeds"
# shellcheck disable=SC2086
"$bin/mervalo_png_fuzzer" $common -malloc_limit_mb=256 -dict="$here/png.dict" -artifact_prefix="$runs/png-" \
    "$runs/png-corpus" "$runs/png-seeds"

echo "== animation reader fuzz target, ${seconds}s"
"$bin/mervalo_animation_seeds" "$runs/animation-seeds"
# shellcheck disable=SC2086
"$bin/mervalo_animation_fuzzer" $common -malloc_limit_mb=256 -dict="$here/animation.dict" \
    -artifact_prefix="$runs/animation-" "$runs/animation-corpus" "$runs/animation-seeds"

echo "== command line fuzz target, ${seconds}s"
"$bin/mervalo_options_seeds" "$runs/options-seeds"
# shellcheck disable=SC2086
"$bin/mervalo_options_fuzzer" $common -max_len=1024 -dict="$here/options.dict" -artifact_prefix="$runs/options-" \
    "$runs/options-corpus" "$runs/options-seeds"
