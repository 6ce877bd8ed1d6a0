#!/bin/sh
# inkview.h and graydecoders.h each declare the device's bitmap record under
# one include guard, so that a program may include both; whichever comes
# first is the one compiled, and a copy that drifted would go unnoticed.
# Fails unless the two guarded blocks are the same text.
#
#   same_ibitmap.sh HEADER HEADER
set -eu
block() {
    sed -n '/^#ifndef INK_IBITMAP_DEFINED$/,/^#endif$/p' "$1"
}
first=$(block "$1")
second=$(block "$2")
if [ -z "$first" ] || [ -z "$second" ]; then
    echo "no INK_IBITMAP_DEFINED block in $1 or $2" >&2
    exit 1
fi
if [ "$first" != "$second" ]; then
    echo "the ibitmap declarations of $1 and $2 differ" >&2
    exit 1
fi
