#!/bin/sh
# The installed decoders, as another project sees them. Installs the build
# with cmake --install --prefix into a scratch folder (the build itself is
# configured for another prefix) and moves the tree elsewhere; then checks
# the layout, that the installed program finds the window plugin and the
# SVG renderer in it, that the archive needs no C++ runtime, and builds and runs C
# programs against the moved tree with the build's own C compiler (the
# path and memory entry points of each decoder): one per decoder group
# linked with its libraries only, one declaring ibitmap itself, one through
# pkg-config, one through the CMake package. In a cross build the programs run through the
# emulator.
#
#   check_install.sh BUILD SOURCE [--cc CC] [--pkg-config PKG_CONFIG] [--nm NM]
#                    [--cmake CMAKE] [--toolchain FILE] [--emulator COMMAND...]
set -eu

fail() {
  echo "install test: $*" >&2
  exit 1
}

[ $# -ge 2 ] || fail "usage: check_install.sh BUILD SOURCE [options]"
build_dir=$(cd "$1" && pwd) || fail "no build at $1"
source_dir=$(cd "$2" && pwd) || fail "no source tree at $2"
shift 2
cc=cc pkg_config=pkg-config nm=nm cmake=cmake toolchain=""
while [ $# -gt 0 ]; do
  case $1 in
    --cc) cc=$2; shift 2 ;;
    --pkg-config) pkg_config=$2; shift 2 ;;
    --nm) nm=$2; shift 2 ;;
    --cmake) cmake=$2; shift 2 ;;
    --toolchain) toolchain=$2; shift 2 ;;
    --emulator) shift; break ;; # the rest is the emulator's command
    *) fail "unknown option $1" ;;
  esac
done
# "$@" is now the emulator command, or nothing.

cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}

# In the build tree rather than the shared temporary folder: the installed
# program refuses helpers reached through a folder that others can write.
scratch=$(mktemp -d "$build_dir/install-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
staged=$scratch/staged
prefix=$scratch/moved
[ "$(cache_value CMAKE_INSTALL_PREFIX)" != "$staged" ] || fail "the build is configured for the scratch prefix"
"$cmake" --install "$build_dir" --prefix "$staged" >/dev/null
mv "$staged" "$prefix"

libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
for file in bin/bookinfo bin/togray include/graydecoders.h include/ibitmap.h "$libdir/libgraydecoders.a" \
            "$libdir/pkgconfig/graydecoders.pc" "$libdir/cmake/graydecoders/graydecodersConfig.cmake" \
            "$libdir/cmake/graydecoders/graydecodersConfigVersion.cmake"; do
  [ -e "$prefix/$file" ] || fail "missing after install: $file"
done
if grep -rl -e "$staged" -e "$build_dir" "$prefix/$libdir/pkgconfig" "$prefix/$libdir/cmake" >&2; then
  fail "these files name the folder installed into or the build folder: the install cannot move"
fi

# The window plugin, when the build has one: installed beside the library,
# and the installed program loads that copy, not the build tree's.
if [ -e "$build_dir/$libdir/inkview/inkview_window.so" ]; then
  plugin="$prefix/$libdir/inkview/inkview_window.so"
  [ -e "$plugin" ] || fail "missing after install: $libdir/inkview/inkview_window.so"
  : >"$scratch/no-events"
  LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/loader" INKVIEW_WINDOW=1 SDL_VIDEODRIVER=dummy \
    INKVIEW_EVENTS="$scratch/no-events" INKVIEW_CONFIG="$scratch/no-config" \
    "$prefix/bin/bookinfo" "$source_dir/samples/sample.epub" >/dev/null
  cat "$scratch"/loader.* | grep -q "file=$plugin " || fail "the installed bookinfo did not load $plugin"
fi

# The SVG renderer: installed beside the library, and the installed program
# starts that copy, not the build tree's, for a book with an SVG cover. The
# installed copy is put behind a script that leaves a mark and runs it.
# A cross build's renderer runs only where the kernel hands its programs
# to the emulator (binfmt_misc); called with no document it exits with 1.
renderer="$prefix/$libdir/inkview/inkview-svg-render"
[ -x "$renderer" ] || fail "missing after install: $libdir/inkview/inkview-svg-render"
renderer_status=0
"$renderer" 1 1 </dev/null >/dev/null 2>&1 || renderer_status=$?
[ $renderer_status -eq 1 ] || [ $# -gt 0 ] || fail "the installed renderer does not run (status $renderer_status)"
if [ $renderer_status -eq 1 ]; then
  mv "$renderer" "$renderer.installed"
  printf '#!/bin/sh\n: >"%s"\nexec "%s" "$@"\n' "$scratch/renderer-started" "$renderer.installed" >"$renderer"
  chmod +x "$renderer"
  python3 - "$scratch/svg-cover.epub" <<'EOF'
import sys, zipfile
opf = """<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">svg-cover</dc:identifier>
<dc:title>An SVG cover</dc:title><dc:language>en</dc:language></metadata>
<manifest><item id="art" href="cover.svg" media-type="image/svg+xml" properties="cover-image"/></manifest>
<spine/></package>"""
container = """<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>"""
svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 200"><rect width="50" height="200"/></svg>'
with zipfile.ZipFile(sys.argv[1], "w") as book:
    book.writestr("mimetype", "application/epub+zip", zipfile.ZIP_STORED)
    book.writestr("META-INF/container.xml", container, zipfile.ZIP_DEFLATED)
    book.writestr("OEBPS/content.opf", opf, zipfile.ZIP_DEFLATED)
    book.writestr("OEBPS/cover.svg", svg, zipfile.ZIP_DEFLATED)
EOF
  INKVIEW_CONFIG="$scratch/no-config" "$@" "$prefix/bin/bookinfo" \
    "$scratch/svg-cover.epub" >/dev/null 2>"$scratch/svg-errors" ||
    fail "the installed bookinfo failed on a book with an SVG cover: $(cat "$scratch/svg-errors")"
  [ -e "$scratch/renderer-started" ] || fail "the installed bookinfo did not start $renderer"
  [ ! -s "$scratch/svg-errors" ] || fail "the installed bookinfo said: $(cat "$scratch/svg-errors")"
fi

# The archive's undefined symbols that none of its members defines: C++
# names (std::, operator new), the exception personality and unwinder, the
# C++ ABI's helpers (but for __cxa_atexit and __cxa_finalize, which the C
# library has). One member may call another's C++ functions.
"$nm" --defined-only "$prefix/$libdir/libgraydecoders.a" | awk 'NF == 3 {print $3}' | sort -u >"$scratch/defined"
"$nm" -u "$prefix/$libdir/libgraydecoders.a" | awk 'NF >= 2 {print $NF}' | sort -u >"$scratch/undefined"
runtime=$(comm -23 "$scratch/undefined" "$scratch/defined" |
  grep -E '^(_Z|__gxx_personality|_Unwind_|__cxa_)' | grep -vxE '__cxa_(atexit|finalize)' || true)
[ -z "$runtime" ] || fail "libgraydecoders.a needs the C++ runtime:" "$runtime"

flags="-std=c11 -Wall -Wextra -Wpedantic -Werror"
work=$scratch/work
mkdir "$work"
program=$source_dir/tests/install/use_decoders.c

# Each group with its own libraries only; the C library comes by itself.
# shellcheck disable=SC2086
"$cc" $flags -DWITH_BMP=0 -DWITH_TIFF=0 -I"$prefix/include" -o "$work/gif_only" "$program" \
  -L"$prefix/$libdir" -lgraydecoders -lm
# shellcheck disable=SC2086
"$cc" $flags -DWITH_GIF=0 -I"$prefix/include" -o "$work/bmp_tiff_only" "$program" \
  -L"$prefix/$libdir" -lgraydecoders -ltiff
# shellcheck disable=SC2086
"$cc" $flags -DOWN_IBITMAP -I"$prefix/include" -o "$work/own_ibitmap" "$program" \
  -L"$prefix/$libdir" -lgraydecoders -ltiff -lm
"$@" "$work/gif_only" "$work" || fail "the GIF-only program failed"
"$@" "$work/own_ibitmap" "$work" || fail "the program with its own ibitmap declaration failed"
"$@" "$work/bmp_tiff_only" "$work" || fail "the BMP and TIFF program failed"

# pkg-config, from the moved tree's .pc file.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
includedir=$("$pkg_config" --variable=includedir graydecoders)
[ "$(cd "$includedir" && pwd -P)" = "$(cd "$prefix/include" && pwd -P)" ] ||
  fail "pkg-config names $includedir, not the moved tree"
# shellcheck disable=SC2086,SC2046
"$cc" $flags -o "$work/with_pkg_config" "$program" $("$pkg_config" --cflags --libs graydecoders)
"$@" "$work/with_pkg_config" "$work" || fail "the program built with pkg-config failed"

# The CMake package, from a C-only project.
consumer=$source_dir/tests/install/consumer
if [ -n "$toolchain" ]; then
  compiler=-DCMAKE_TOOLCHAIN_FILE="$toolchain"
else
  compiler=-DCMAKE_C_COMPILER="$cc"
fi
"$cmake" -S "$consumer" -B "$work/consumer" "$compiler" \
  -DCMAKE_PREFIX_PATH="$prefix" -DUSE_DECODERS_SOURCE="$program" >/dev/null
"$cmake" --build "$work/consumer" >/dev/null
linker=$(awk '{print $1; exit}' "$work/consumer/CMakeFiles/use_decoders.dir/link.txt")
consumer_cc=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$work"/consumer/CMakeFiles/*/CMakeCCompiler.cmake)
[ "$linker" = "$consumer_cc" ] || fail "the CMake package has the program linked by $linker, not by $consumer_cc"
"$@" "$work/consumer/use_decoders" "$work" || fail "the program built with the CMake package failed"

echo "install test: layout, the library's plugin and SVG renderer, no C++ runtime, C programs by hand, with pkg-config and with the CMake package: ok"
