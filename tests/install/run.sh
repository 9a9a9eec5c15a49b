#!/bin/sh
# Installs the build tree into a fresh prefix, checks what lies there, and
# builds the minimal example against it twice: as a CMake package and with
# pkg-config. Both builds must print what the build tree's example prints.
#
#     run.sh BUILD_DIR SOURCE_DIR C_COMPILER WORK_DIR EXPECTED_OUTPUT_PROGRAM [TOOL]
# TOOL names the tool's file when the build has one ("" otherwise).
set -eu
build=$1 source=$2 cc=$3 work=$4 reference=$5 tool=${6:-}

fail() { echo "install test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"

for header in mervalo.h mervalo.hpp; do [ -f "$prefix/include/$header" ] || fail "no include/$header"; done
library=$(find "$prefix" -name 'libmervalo.so.*.*.*' -type f)
[ -n "$library" ] || fail "no versioned libmervalo.so.X.Y.Z"
libdir=$(dirname "$library")
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
case "$soname" in libmervalo.so.[0-9]*) ;; *) fail "soname is '$soname'";; esac
[ -L "$libdir/$soname" ] || fail "no $soname link"
[ -L "$libdir/libmervalo.so" ] || fail "no libmervalo.so development link"
[ -f "$libdir/cmake/mervalo/mervalo-config.cmake" ] || fail "no CMake package"
[ -f "$libdir/pkgconfig/mervalo.pc" ] || fail "no mervalo.pc"
if [ -n "$tool" ]; then
    [ -x "$prefix/bin/$tool" ] || fail "no bin/$tool"
    # The installed tool finds the installed plug-in by itself.
    "$prefix/bin/$tool" list > "$work/tool.log" 2>&1 || fail "bin/$tool list failed: $(cat "$work/tool.log")"
fi

"$reference" HQ3x > "$work/expected.txt"

# 1. find_package(mervalo)
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" -DMERVALO_EXAMPLE="$source/examples/minimal.c" > "$work/consumer.log"
cmake --build "$work/consumer" >> "$work/consumer.log"
"$work/consumer/mervalo_minimal" HQ3x > "$work/package.txt"
cmp -s "$work/expected.txt" "$work/package.txt" || fail "the CMake package build prints something else"

# 2. pkg-config, after moving the prefix: the .pc file finds it from where it lies.
mv "$prefix" "$work/moved"
pc_dir=$(dirname "$(find "$work/moved" -name mervalo.pc)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs mervalo)
moved_libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir mervalo)
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "$source/examples/minimal.c" $flags \
    -Wl,-rpath,"$moved_libdir" -o "$work/minimal_pkg_config"
"$work/minimal_pkg_config" HQ3x > "$work/pkg_config.txt"
cmp -s "$work/expected.txt" "$work/pkg_config.txt" || fail "the pkg-config build prints something else"
echo "install test: ok ($soname, $(wc -l < "$work/expected.txt") lines from each build)"
