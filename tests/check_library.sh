#!/bin/sh
# The built plug-in exports exactly its four functions, needs nothing at run
# time but the C library, and runs nothing of its own when it is loaded: its
# one start-up entry is the toolchain's frame_dummy, and no function is
# resolved at load time (ifunc).
# Usage: check_library.sh LIBRARY [NM READELF], the tools of the library's
# own platform (the host's by default).
set -eu
lib=$1
nm=${2:-nm}
readelf=${3:-readelf}
exports=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
expected="mervalo_name mervalo_render mervalo_size mervalo_supported "
if [ "$exports" != "$expected" ]; then
    echo "dynamic exports: $exports"
    echo "expected:        $expected"
    exit 1
fi
needed=$("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case "$needed" in
    "libc.so.6 " | "") ;;
    *) echo "needed libraries: $needed (expected only libc.so.6)"; exit 1 ;;
esac
init_entries=$("$nm" "$lib" | awk '$3 ~ /_init_array_entry$/ {print $3}' | tr '\n' ' ')
init_size=$("$readelf" -SW "$lib" | sed -n 's/.*\.init_array *INIT_ARRAY *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\).*/\1/p')
init_bytes=$((0x${init_size:-0}))
if [ "$init_entries" != "__frame_dummy_init_array_entry " ] || [ "$init_bytes" -gt 8 ]; then
    echo "load-time code: .init_array of $init_bytes bytes, entries: $init_entries"
    exit 1
fi
if "$readelf" -rW "$lib" | grep -q IRELATIVE || "$nm" "$lib" | grep -q ' i '; then
    echo "a function is resolved at load time (ifunc)"
    exit 1
fi
soname=$("$readelf" -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] || { echo "no soname"; exit 1; }
echo "exports: $exports; needs: $needed; soname: $soname"
