#!/bin/sh
# Installs the build into a scratch prefix, checks the installed layout,
# then builds and runs a C program against the decoders through pkg-config.
set -eu
build_dir=$1
source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

libdir=lib
[ -d "$prefix/lib" ] || libdir=$(cd "$prefix" && ls -d lib* | head -n 1)
for file in bin/bookinfo bin/togray "$libdir/libgraydecoders.a" include/graydecoders.h \
            "$libdir/pkgconfig/graydecoders.pc"; do
  if [ ! -e "$prefix/$file" ]; then
    echo "missing after install: $file" >&2
    exit 1
  fi
done

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$prefix/use_decoders" \
  "$source_dir/tests/install/use_decoders.c" $(pkg-config --define-variable=prefix="$prefix" --cflags --libs graydecoders)
"$prefix/use_decoders" "$prefix/no-such-file.gif"

# The window plugin, when the build has one: installed beside the library,
# and the installed program loads that copy, not the build tree's.
if [ -e "$build_dir/inkview/inkview_window.so" ]; then
  plugin="$prefix/$libdir/inkview/inkview_window.so"
  if [ ! -e "$plugin" ]; then
    echo "missing after install: $libdir/inkview/inkview_window.so" >&2
    exit 1
  fi
  : >"$prefix/no-events"
  LD_DEBUG=files LD_DEBUG_OUTPUT="$prefix/loader" INKVIEW_WINDOW=1 SDL_VIDEODRIVER=dummy \
    INKVIEW_EVENTS="$prefix/no-events" INKVIEW_CONFIG="$prefix/no-config" \
    "$prefix/bin/bookinfo" "$source_dir/samples/sample.epub" >/dev/null
  if ! cat "$prefix"/loader.* | grep -q "file=$plugin "; then
    echo "the installed bookinfo did not load $plugin" >&2
    exit 1
  fi
fi
echo "install layout and pkg-config build: ok"
