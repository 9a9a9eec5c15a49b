#!/bin/sh
# The built plug-in exports exactly its four functions and needs nothing at
# run time but the C library.
set -eu
lib=$1
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
expected="mervalo_name mervalo_render mervalo_size mervalo_supported "
if [ "$exports" != "$expected" ]; then
    echo "dynamic exports: $exports"
    echo "expected:        $expected"
    exit 1
fi
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case "$needed" in
    "libc.so.6 " | "") ;;
    *) echo "needed libraries: $needed (expected only libc.so.6)"; exit 1 ;;
esac
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ -n "$soname" ] || { echo "no soname"; exit 1; }
echo "exports: $exports; needs: $needed; soname: $soname"
