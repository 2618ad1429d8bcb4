#!/usr/bin/env bash
# The suite on the board's architecture: cross-builds the tree for armel
# (32-bit ARM, ARMv5T) under the sanitizers and runs every test through
# qemu-arm as an ARM926.
#   cmake/armel-test.sh          (make test-armel)
#   JOBS=<n>                     build and test parallelism (default: every core)
#   HEADEND_ARMEL_SANITIZE=OFF   build without the sanitizers
#
# It installs the cross compiler and qemu, makes a sysroot of the board's
# libraries under build/armel/sysroot from Debian's armel packages (each
# unpacked, not installed: armel packages installed beside the host's clash
# on version skew), builds GoogleTest into it with the tree's flags, and
# enables qemu-arm in binfmt_misc so that the ARM programs that tests start
# run too. Where binfmt_misc cannot be had, those tests are skipped, by name,
# and said so; all the others run.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
JOBS=${JOBS:-$(nproc)}
SANITIZE=${HEADEND_ARMEL_SANITIZE:-ON}
out=$top/build/armel
sysroot=$out/sysroot
triplet=arm-linux-gnueabi
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
say() { echo "test-armel: $*"; }

# The board's -dev libraries; their runtime dependencies are added below.
DEV_PACKAGES=(libsqlite3-dev zlib1g-dev libzvbi-dev libdvbpsi-dev)
# What the cross compiler brings itself (C and C++ runtime, kernel headers).
FROM_TOOLCHAIN=" libc6 libc6-dev libc-dev libgcc-s1 libstdc++6 gcc-12-base linux-libc-dev libcrypt1 libcrypt-dev libnsl-dev rpcsvc-proto libtirpc-dev "

# --- host tools --------------------------------------------------------------
host_packages=(g++-arm-linux-gnueabi qemu-user-static binfmt-support googletest cmake ninja-build pkg-config)
missing=()
for p in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! dpkg --print-foreign-architectures | grep -qx armel; then
  say "adding the armel architecture to apt (packages are only downloaded)"
  $SUDO dpkg --add-architecture armel
  $SUDO apt-get update -qq
fi
apt-cache show libsqlite3-0:armel >/dev/null 2>&1 || $SUDO apt-get update -qq

# --- sysroot -----------------------------------------------------------------
# The package set: the -dev packages and what they depend on, first
# alternatives, less what the toolchain brings.
# (One apt-cache call per level of the tree: each call reads the whole cache.)
resolve() {
  local -A seen=()
  local level=("$@") next d
  while [ ${#level[@]} -gt 0 ]; do
    for d in "${level[@]}"; do seen[$d]=1; done
    next=()
    while read -r d; do
      [[ $FROM_TOOLCHAIN == *" ${d%:armel} "* ]] || [ -n "${seen[$d]:-}" ] || [[ " ${next[*]} " == *" $d "* ]] ||
        next+=("$d")
    done < <(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks \
               --no-replaces --no-enhances "${level[@]}" 2>/dev/null |
             awk '/^ *\|?(Pre)?Depends: [^<]/ && !alt { print $2 } { alt = ($1 ~ /^\|/) }')
    level=("${next[@]}")
  done
  printf '%s\n' "${!seen[@]}" | sort
}

# The sysroot's record: each package with its version, GoogleTest's version
# and the flags.
record() {
  apt-cache policy "$@" | awk '/^[^ ]/ { name = $1 } /Candidate:/ { print name $2 }'
  echo "googletest=$(dpkg-query -W -f='${Version}' googletest)"
  echo "cross=$(dpkg-query -W -f='${Version}' g++-arm-linux-gnueabi)"
  echo "flags=-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"
}
start=$SECONDS
# The packages of the sysroot at hand, at today's versions, tell whether it
# is up to date; the tree of dependencies is only walked to make a new one.
mapfile -t packages < <(sed -n 's/^\([^=]*:armel\):.*/\1/p' "$sysroot/.stamp" 2>/dev/null)
stamp=""
[ ${#packages[@]} -gt 0 ] && stamp=$(record "${packages[@]}")
if [ -z "$stamp" ] || [ "$(cat "$sysroot/.stamp")" != "$stamp" ]; then
  mapfile -t packages < <(resolve "${DEV_PACKAGES[@]/%/:armel}")
  stamp=$(record "${packages[@]}")
  say "making the sysroot: ${packages[*]}"
  rm -rf "$sysroot" "$out/debs" "$out/googletest"
  mkdir -p "$sysroot" "$out/debs"
  (cd "$out/debs" && apt-get download -qq -o APT::Sandbox::User=root "${packages[@]}")
  for deb in "$out"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
  # Absolute links (libz.so -> /lib/...) point into the sysroot.
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    [[ $target == /* ]] && ln -sfn "$sysroot$target" "$link"
  done < <(find "$sysroot" -type l -print0)
  # The loader and the C and C++ runtime of the cross compiler, where the
  # board has them, so that qemu finds everything under one prefix.
  mkdir -p "$sysroot/lib"
  cp -rsn /usr/$triplet/lib/. "$sysroot/lib/"

  # GoogleTest from its sources, with the flags of the tree (its port layer
  # wraps stat and carries struct stat and time_t).
  say "building GoogleTest for armel"
  HEADEND_ARMEL_SYSROOT=$sysroot cmake -G Ninja -S /usr/src/googletest -B "$out/googletest" \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-armel.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64" >"$out/googletest.log"
  cmake --build "$out/googletest" -j "$JOBS" >>"$out/googletest.log"
  DESTDIR=$sysroot cmake --install "$out/googletest" >>"$out/googletest.log"
  echo "$stamp" >"$sysroot/.stamp"
  say "sysroot and GoogleTest: $((SECONDS - start)) s"
else
  say "sysroot up to date"
fi

# --- binfmt_misc -----------------------------------------------------------------
# Tests start the ARM programs they test (the daemon, the simulated rack):
# the kernel hands them to qemu through binfmt_misc.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e $binfmt/register ]; then
  $SUDO mount -t binfmt_misc binfmt_misc $binfmt 2>/dev/null || true
fi
if [ -e $binfmt/register ] && ! grep -qx enabled $binfmt/qemu-arm 2>/dev/null; then
  $SUDO update-binfmts --enable qemu-arm 2>/dev/null ||
    { $SUDO update-binfmts --import qemu-arm 2>/dev/null && $SUDO update-binfmts --enable qemu-arm 2>/dev/null; } ||
    { [ -e $binfmt/qemu-arm ] || $SUDO sh -c "cat /usr/lib/binfmt.d/qemu-arm.conf > $binfmt/register"; } 2>/dev/null || true
fi
probe=$out/binfmt-probe
printf 'int main(void) { return 42; }\n' | $triplet-gcc -x c -static -o "$probe" -
set +e; "$probe" 2>/dev/null; probe_status=$?; set -e
if [ $probe_status = 42 ]; then
  binfmt_ok=1
  say "qemu-arm enabled in binfmt_misc: ARM programs started by tests run"
else
  binfmt_ok=0
fi

# --- build and run -----------------------------------------------------------------
build=$out/test; [ "$SANITIZE" = ON ] || build=$out/plain
export HEADEND_ARMEL_SYSROOT=$sysroot
# Line tables only (-g1), as in the host's sanitizer build: the reports
# still name function, file and line.
# Ninja, as the host builds; a build folder made earlier by another
# generator keeps its own.
generator=(); [ -e "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake "${generator[@]}" -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-armel.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DHEADEND_SANITIZE="$SANITIZE" -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
start=$SECONDS
cmake --build "$build" -j "$JOBS"
say "build: $((SECONDS - start)) s"

# What the test processes hand to the ARM programs they start. The
# sanitizer's options, its small quarantine among them, come with the
# emulator (cmake/toolchain-armel.cmake), which sets them for every test it
# starts; the same options are exported here for the tests that are scripts
# and start the ARM programs themselves (the install checks), where the
# leak check, which qemu cannot run, would otherwise fail every program.
export QEMU_CPU=arm926 QEMU_LD_PREFIX=$sysroot
ASAN_OPTIONS=$(sed -n 's/^ *ASAN_OPTIONS=\([^ ]*\)$/\1/p' "$top/cmake/toolchain-armel.cmake")
[ -n "$ASAN_OPTIONS" ] || { echo "test-armel: no ASAN_OPTIONS line in cmake/toolchain-armel.cmake" >&2; exit 1; }
export ASAN_OPTIONS
# The fault loops' whole products run on the host only (ctest -L faultloop-full).
exclude=(-LE faultloop-full)
if [ $binfmt_ok = 0 ]; then
  # The tests that start an ARM program: the programs' own tests (label
  # program, less the install check, which only builds) and the simulated
  # rack's program (its cases in the rack's test executable, left out by
  # GoogleTest's filter).
  mapfile -t skipped < <(ctest --test-dir "$build" -N -L program | sed -n 's/^ *Test *#[0-9]*: //p' | grep -v '^install_')
  if [ ${#skipped[@]} -gt 0 ]; then
    regex=$(printf '^%s$|' "${skipped[@]//./\\.}")
    exclude+=(-E "${regex%|}")
  fi
  export GTEST_FILTER='-SimRackProgram.*'
  echo "test-armel: ****************************************************************"
  echo "test-armel: binfmt_misc cannot be had on this machine (no mount or no qemu-arm"
  echo "test-armel: entry): these tests start ARM programs and are SKIPPED:"
  printf 'test-armel:   %s\n' "${skipped[@]}" 'SimRackProgram.* (in rack_test)'
  echo "test-armel: ****************************************************************"
fi
guard=()
setpriv --bounding-set -sys_time,-sys_boot true 2>/dev/null && guard=(setpriv --bounding-set -sys_time,-sys_boot)
start=$SECONDS
status=0
"${guard[@]}" ctest --output-on-failure -j "$JOBS" --test-dir "$build" "${exclude[@]}" || status=$?
say "tests under qemu-arm (arm926): $((SECONDS - start)) s"
exit $status
