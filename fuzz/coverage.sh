#!/bin/sh
# Line coverage of the sources each fuzz target reaches with its corpus: builds
# the replay programs with clang's source coverage (preset fuzz-coverage),
# replays the corpora and seeds that fuzz/run.sh left in FUZZ_BUILD_DIR, and
# prints llvm-cov's summary of the library's sources (and the tool's, for the
# tool's targets).
#
#     fuzz/coverage.sh [FUZZ_BUILD_DIR]      default: build/fuzz
set -eu
runs=$(cd "${1:-build/fuzz}/fuzz/runs" && pwd)
cd "$(dirname "$0")/.."
cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage
bin=build/fuzz-coverage/fuzz
profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT

# report TARGET SOURCE_DIR...: replays the target's corpus and seeds.
report() {
    target=$1
    shift
    LLVM_PROFILE_FILE="$profiles/$target.profraw" "$bin/mervalo_${target}_fuzzer_replay" \
        "$runs/$target-corpus" "$runs/$target-seeds"
    llvm-profdata-14 merge -sparse -o "$profiles/$target.profdata" "$profiles/$target.profraw"
    echo "== $target fuzz target: coverage of $*"
    llvm-cov-14 report "$bin/mervalo_${target}_fuzzer_replay" -instr-profile="$profiles/$target.profdata" "$@" |
        sed -n "1p;/^TOTAL/p"
}
report library src
report png "$(find tools -name png_io.cpp)"
report animation tools/pipeline/animation.cpp tools/pipeline/apng_io.cpp tools/pipeline/gif_io.cpp \
    tools/pipeline/webp_io.cpp
report options tools
