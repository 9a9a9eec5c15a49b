#!/bin/sh
# The built Windows plug-in exports exactly its four functions under their
# plain names and imports only the system's DLLs (no compiler runtime DLL).
# Usage: check_dll.sh OBJDUMP mervalo.dll
set -eu
objdump=$1 dll=$2
exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
          sed -n 's/^[[:space:]]*\[ *[0-9]*\] *\([A-Za-z_][A-Za-z0-9_@]*\)$/\1/p' | sort | tr '\n' ' ')
expected="mervalo_name mervalo_render mervalo_size mervalo_supported "
if [ "$exports" != "$expected" ]; then
    echo "exports: $exports"
    echo "expected: $expected"
    exit 1
fi
imports=$("$objdump" -p "$dll" | sed -n 's/^.*DLL Name: *//p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
for name in $imports; do
    case "$name" in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*) ;;
        *) echo "imports $name, not a system DLL (all: $imports)"; exit 1 ;;
    esac
done
echo "exports: $exports; imports: $imports"
