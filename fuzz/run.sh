#!/bin/sh
# Runs each libFuzzer target of a fuzz build (cmake --workflow --preset fuzz)
# for SECONDS seconds under ASan and UBSan. The corpora grow in
# BUILD_DIR/fuzz/runs and carry over to the next run; a finding stops its
# target, fails the run and leaves its input there as NAME-crash-*, -leak-*,
# -oom-* or -timeout-*. The targets run side by side, as many at once as there
# are cores, each with its output in runs/NAME.log, shown when it ends.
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

# Each target's own flags beyond the common ones. Decoding an image within the
# readers' 1M-pixel limit needs a few megabytes; a single allocation of
# hundreds is a finding.
targets="library png animation options"
flags_library="-max_len=4096"
flags_png="-malloc_limit_mb=256 -dict=$here/png.dict"
flags_animation="-malloc_limit_mb=256 -dict=$here/animation.dict"
flags_options="-max_len=1024 -dict=$here/options.dict"

# Runs one target from fresh seeds and its corpus; its status is its fuzzer's.
run_target() {
    name=$1
    eval "flags=\$flags_$name"
    "$bin/mervalo_${name}_seeds" "$runs/$name-seeds"
    # shellcheck disable=SC2086
    "$bin/mervalo_${name}_fuzzer" $common $flags -artifact_prefix="$runs/$name-" \
        "$runs/$name-corpus" "$runs/$name-seeds"
}

at_once=$(nproc 2>/dev/null || echo 1)
failed=""
set -- $targets
while [ $# -gt 0 ]; do
    batch=""
    while [ $# -gt 0 ] && [ "$(echo $batch | wc -w)" -lt "$at_once" ]; do
        echo "== $1 fuzz target, ${seconds}s"
        run_target "$1" > "$runs/$1.log" 2>&1 &
        batch="$batch $1:$!"
        shift
    done
    for entry in $batch; do
        name=${entry%%:*}
        if ! wait "${entry#*:}"; then failed="$failed $name"; fi
        echo "== $name fuzz target's output"
        cat "$runs/$name.log"
    done
done
if [ -n "$failed" ]; then
    echo "fuzz targets with a finding:$failed (inputs in $runs)" >&2
    exit 1
fi
