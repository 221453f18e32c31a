#!/usr/bin/env bash
# The Linux package as a host's developer meets it.
#   linux_package.sh install          <build dir> <prefix>
#       installs the build into <prefix> (emptied first) and checks that it
#       holds exactly the package's files, the libraries' versioned names and
#       the run paths that let each file find the others
#   linux_package.sh find-package     <prefix> <work dir>
#   linux_package.sh pkg-config       <prefix> <work dir>
#   linux_package.sh add-subdirectory <work dir>
#       builds the host of consumer/ against the installed package (with
#       find_package, or with the flags pkg-config gives) or against the
#       source tree (add_subdirectory), and runs it
#   linux_package.sh examples         <prefix> <work dir> [<mcs> <mono>]
#       builds and runs the installed examples in <work dir> with the host
#       guide's commands, and the installed .NET binding with the
#       project's session test under Mono (when mcs and mono are given)
# From the environment: TORVA_SOURCE_DIR, TORVA_VERSION, TORVA_CMAKE,
# TORVA_GENERATOR, TORVA_MAKE_PROGRAM, TORVA_C_COMPILER, and the build's
# TORVA_C_FLAGS and TORVA_EXE_LINKER_FLAGS (a sanitizer's runtime must be in
# the host as well as in the libraries).
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

consumer=$TORVA_SOURCE_DIR/tests/package/consumer
cmake=$TORVA_CMAKE

expected_files() {
  local version=$TORVA_VERSION major=${TORVA_VERSION%%.*}
  cat <<LIST
bin/torva-host
include/torva/connector.h
include/torva/queue_abi.h
include/winsim/control.h
include/winsim/windows.h
lib/cmake/torvaConnector/torvaConnectorConfig.cmake
lib/cmake/torvaConnector/torvaConnectorConfigVersion.cmake
lib/cmake/torvaConnector/torvaConnectorTargets.cmake
lib/libTorvaKeyHook.so
lib/libtorvaConnector.so
lib/libtorvaConnector.so.$major
lib/libtorvaConnector.so.$version
lib/libwinsim.so
lib/libwinsim.so.$major
lib/libwinsim.so.$version
lib/pkgconfig/torvaConnector.pc
lib/pkgconfig/winsim.pc
share/doc/torvaConnector/LICENSE
share/doc/torvaConnector/bindings/dotnet/TorvaConnector.cs
share/doc/torvaConnector/examples/simulated_host.c
share/doc/torvaConnector/examples/simulated_host.py
share/doc/torvaConnector/examples/windows_host.c
share/doc/torvaConnector/host-guide.md
LIST
}

dynamic_entry() {  # <file> <entry>: the value of one dynamic-section entry
  readelf -d "$1" | sed -n "s/.*($2)[^[]*\[\(.*\)\]$/\1/p"
}

check_install() {
  local build=$1 prefix=$2
  rm -rf "$prefix"
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null
  # The per-configuration part of the CMake package is named after the build type.
  local actual
  actual=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' |
    grep -v '^lib/cmake/torvaConnector/torvaConnectorTargets-[a-z]*\.cmake$' | LC_ALL=C sort)
  [ "$actual" = "$(expected_files | LC_ALL=C sort)" ] ||
    fail "installed files differ:"$'\n'"$(diff <(expected_files | LC_ALL=C sort) <(echo "$actual") || true)"
  [ -n "$(cd "$prefix" && ls lib/cmake/torvaConnector/torvaConnectorTargets-*.cmake 2>/dev/null)" ] ||
    fail "the CMake package has no per-configuration targets file"

  local major=${TORVA_VERSION%%.*}
  for library in torvaConnector winsim; do
    [ "$(dynamic_entry "$prefix/lib/lib$library.so.$TORVA_VERSION" SONAME)" = "lib$library.so.$major" ] ||
      fail "lib$library.so has no SONAME lib$library.so.$major"
  done
  [ "$(dynamic_entry "$prefix/lib/libtorvaConnector.so.$TORVA_VERSION" RUNPATH)" = '$ORIGIN' ] ||
    fail "the connector does not find winsim beside itself"
  [ "$(dynamic_entry "$prefix/lib/libTorvaKeyHook.so" RUNPATH)" = '$ORIGIN' ] ||
    fail "the hook library does not find winsim beside itself"
  [ "$(dynamic_entry "$prefix/bin/torva-host" RUNPATH)" = '$ORIGIN/../lib' ] ||
    fail "torva-host does not find winsim in lib/"
  echo "installed as expected into $prefix"
}

fresh_directory() {
  rm -rf "$1"
  mkdir -p "$1"
}

configure_and_build() {  # <work dir> <cmake options...>
  local work=$1
  shift
  "$cmake" -S "$consumer" -B "$work" -G "$TORVA_GENERATOR" -DCMAKE_MAKE_PROGRAM="$TORVA_MAKE_PROGRAM" \
    -DCMAKE_C_COMPILER="$TORVA_C_COMPILER" -DCMAKE_C_FLAGS="$TORVA_C_FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$TORVA_EXE_LINKER_FLAGS" "$@" >"$work.configure.log" 2>&1 ||
    fail "configure failed:"$'\n'"$(cat "$work.configure.log")"
  "$cmake" --build "$work" --target package_host -j 2 >"$work.build.log" 2>&1 ||
    fail "build failed:"$'\n'"$(cat "$work.build.log")"
}

case $1 in
  install)
    check_install "$2" "$3"
    ;;
  find-package)
    prefix=$2 work=$3
    fresh_directory "$work"
    configure_and_build "$work" -DTORVA_CONSUMER_USES=package -DCMAKE_PREFIX_PATH="$prefix" \
      -DTORVA_EXPECTED_VERSION="$TORVA_VERSION"
    "$work/package_host"
    ;;
  pkg-config)
    prefix=$2 work=$3
    fresh_directory "$work"
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
    [ "$(pkg-config --modversion torvaConnector)" = "$TORVA_VERSION" ] || fail "pkg-config reports another version"
    # shellcheck disable=SC2046,SC2086
    "$TORVA_C_COMPILER" $TORVA_C_FLAGS -Wall -Werror -o "$work/package_host" "$consumer/package_host.c" \
      $(pkg-config --cflags --libs torvaConnector) $TORVA_EXE_LINKER_FLAGS -Wl,-rpath,"$prefix/lib"
    "$work/package_host"
    ;;
  examples)
    prefix=$2 work=$3 mcs=${4:-} mono=${5:-}
    fresh_directory "$work"
    examples=$prefix/share/doc/torvaConnector/examples
    connector=$prefix/lib/libtorvaConnector.so
    cd "$work"
    # shellcheck disable=SC2046,SC2086
    "$TORVA_C_COMPILER" $TORVA_C_FLAGS -std=c11 "$examples/simulated_host.c" \
      $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs winsim) $TORVA_EXE_LINKER_FLAGS \
      -Wl,-rpath,"$prefix/lib" -lpthread -ldl -o simulated_host || fail "the installed simulated_host.c does not build"
    ./simulated_host "$connector" || fail "the installed simulated_host.c failed"
    if [[ $TORVA_C_FLAGS != *-fsanitize* ]]; then
      python3 "$examples/simulated_host.py" "$connector" || fail "the installed simulated_host.py failed"
    fi
    if [ -n "$mcs" ]; then
      "$mcs" -nologo -out:"$work/lane_host.exe" "$TORVA_SOURCE_DIR/tests/dotnet/ConnectorSessionTest.cs" \
        "$prefix/share/doc/torvaConnector/bindings/dotnet/TorvaConnector.cs" || fail "the installed binding does not build"
      LD_LIBRARY_PATH=$prefix/lib "$mono" "$work/lane_host.exe" || fail "the installed binding failed"
    fi
    ;;
  add-subdirectory)
    # Kept between runs: a second run builds only what changed.
    work=$2
    mkdir -p "$work"
    configure_and_build "$work" -DTORVA_CONSUMER_USES=source -DTORVA_SOURCE_DIR="$TORVA_SOURCE_DIR"
    "$work/package_host"
    ;;
  *)
    fail "unknown step $1"
    ;;
esac
