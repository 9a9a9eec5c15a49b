#!/bin/sh
# Creates the wine prefix before any test runs under wine. Wine processes that
# start together on a prefix that does not exist yet race to create it, and
# some of them fail or hang; once it exists they run side by side.
# Usage: wine_prefix.sh WINE64
set -eu
wine64=$1
# No .NET or browser engine: the tests need neither, and wineboot would try to
# install them.
WINEDLLOVERRIDES="mscoree,mshtml=" "$wine64" wineboot --init
wineserver_program=$(dirname "$wine64")/wineserver
[ -x "$wineserver_program" ] || wineserver_program=wineserver
"$wineserver_program" --wait
