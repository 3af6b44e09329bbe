#!/bin/sh
# Installs the build tree into a fresh prefix as a user would, then runs the
# installed tavrick on the installed sample and converts its output with the
# installed brenlow.
#   install_test.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tavrick bin/brenlow share/tavrick/Tavrick.ini share/tavrick/IntroToTavrick.txt \
         share/tavrick/README.md; do
    [ -f "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
run="$prefix/run"
mkdir "$run"
# A small problem in the sample's own format: its comment lines, orders 2 and 4.
sed -e 's/^1 4$/1 2/' -e 's/^2 2,4,6,8$/2 2,4/' "$prefix/share/tavrick/Tavrick.ini" >"$run/Tavrick.ini"
(cd "$run" && "$prefix/bin/tavrick" </dev/null >/dev/null)
[ -f "$run/PCoesE224.bin" ] || { echo "the installed tavrick wrote no PCoesE224.bin"; exit 1; }
"$prefix/bin/brenlow" --check "$run/PCoesE224.bin" >/dev/null
echo "installed programs and files work"
