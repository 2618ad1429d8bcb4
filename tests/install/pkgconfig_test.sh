#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that each installed
# library is found through its pkg-config file: the flags point into that
# prefix, and a program that includes the library's header builds and links
# with nothing but those flags.
#   pkgconfig_test.sh <build-dir> <libdir> <c++ compiler> [compiler flags...]
set -euo pipefail
build=$1 libdir=$2 cxx=$3
shift 3
cxxflags=("$@")
command -v pkg-config >/dev/null || { echo "pkg-config not found: skipped"; exit 77; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/headend-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log"; exit 1; }
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig

failed=0
check() {
  local module=$1 header=$2 library=$3 flags version
  if ! flags=$(pkg-config --cflags --libs "$module"); then
    echo "FAIL $module: no pkg-config file"; failed=1; return
  fi
  version=$(pkg-config --modversion "$module")
  [ "$version" = 0.1 ] || { echo "FAIL $module: version '$version'"; failed=1; }
  # pkg-config leaves ${pcfiledir}/.. in the paths; compare real paths.
  local word want_inc=0 want_lib=0
  for word in $flags; do
    case $word in
      -I*) [ "$(realpath -m "${word#-I}")" = "$(realpath "$prefix/include")" ] && want_inc=1 ;;
      -L*) [ "$(realpath -m "${word#-L}")" = "$(realpath "$prefix/$libdir")" ] && want_lib=1 ;;
    esac
  done
  [ $want_inc = 1 ] && [ $want_lib = 1 ] || { echo "FAIL $module: flags outside the prefix: $flags"; failed=1; }
  [[ " $flags " == *" -l$library "* ]] || { echo "FAIL $module: no -l$library in: $flags"; failed=1; }

  printf '#include <%s>\nint main() { return 0; }\n' "$header" >"$prefix/use_$library.cpp"
  # shellcheck disable=SC2086
  if ! "$cxx" -std=c++17 "${cxxflags[@]}" "$prefix/use_$library.cpp" -o "$prefix/use_$library" -Wl,--no-as-needed $flags \
      2>"$prefix/use_$library.log"; then
    echo "FAIL $module: a program using <$header> does not build:"; cat "$prefix/use_$library.log"; failed=1; return
  fi
  readelf -d "$prefix/use_$library" | grep -q "NEEDED.*lib$library\.so\.0" ||
    { echo "FAIL $module: the program does not load lib$library.so.0"; failed=1; }
  echo "ok   $module: $flags"
}

check libtralun libtralun/tralun.h tralun
check libzeltimezone zeltimezone/zeltimezone.h zeltimezone
check libvtxpage vtxpage/teletext_page.h vtxpage
check libpinbank pinbank/pinbank.h pinbank
exit $failed
