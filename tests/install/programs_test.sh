#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and starts every installed
# program from there with --help, with no library path set: each must find
# the system's libraries from its own place in the tree (a run path relative
# to the program), whatever the prefix. The main daemon's help must succeed.
#   programs_test.sh <build-dir>
set -euo pipefail
build=$1

prefix=$(mktemp -d "${TMPDIR:-/tmp}/headend-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; exit 1; }

failed=0 started=0
for program in "$prefix"/bin/*; do
  [ -x "$program" ] || continue
  name=${program##*/}
  status=0
  env -u LD_LIBRARY_PATH timeout 60 "$program" --help </dev/null >"$prefix/$name.out" 2>&1 || status=$?
  if [ "$status" = 127 ] || grep -q "error while loading shared libraries" "$prefix/$name.out"; then
    echo "FAIL $name does not start from $prefix:"; cat "$prefix/$name.out"; failed=1; continue
  fi
  if [ "$name" = tralun ] && [ "$status" != 0 ]; then
    echo "FAIL tralun --help exited with $status:"; cat "$prefix/$name.out"; failed=1; continue
  fi
  started=$((started + 1))
  echo "ok   $name starts (--help exit status $status)"
done
[ "$started" -gt 0 ] || [ "$failed" = 1 ] || { echo "FAIL no program installed in $prefix/bin"; failed=1; }
[ -x "$prefix/bin/tralun" ] || { echo "FAIL tralun is not installed in $prefix/bin"; failed=1; }
exit $failed
