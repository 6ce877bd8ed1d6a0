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
echo "install layout and pkg-config build: ok"
