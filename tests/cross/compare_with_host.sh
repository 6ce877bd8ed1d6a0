#!/bin/sh
# shellcheck disable=SC2086 # $runner is unquoted on purpose: the emulator's command, or nothing
# A cross build's programs, run through its emulator, against the same
# programs of a build for this machine: the outputs must be the same bytes.
#
#   compare_with_host.sh page HOST_BUILD CROSS_BUILD SOURCE [EMULATOR...]
#     bookinfo on the sample book: the page's PNG snapshot and call trace in
#     English, then in French after a drag and a tap (both snapshots).
#   compare_with_host.sh pictures HOST_BUILD CROSS_BUILD CORPUS [EMULATOR...]
#     togray on a few corpus pictures of each format, good and bad: the PGM
#     written, the exit status and the messages.
#
# Exits 77 (skipped) when the corpus is absent, saying so.
set -eu

fail() {
  echo "compare: $*" >&2
  exit 1
}

[ $# -ge 4 ] || fail "usage: compare_with_host.sh page|pictures HOST_BUILD CROSS_BUILD SOURCE|CORPUS [EMULATOR...]"
what=$1
host=$(cd "$2" && pwd) || fail "no build at $2"
cross=$(cd "$3" && pwd) || fail "no build at $3"
data=$4
case $data in /*) ;; *) data=$(pwd)/$data ;; esac
shift 4
# "$@" is the emulator command, or nothing.

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/host" "$scratch/cross"

for program in bookinfo/bookinfo tools/togray; do
  [ -x "$host/$program" ] || fail "$host/$program is missing: build the host build first"
  [ -x "$cross/$program" ] || fail "$cross/$program is missing"
done

emulator="$*"

# side SIDE: goes into the side's folder and sets build and runner, the
# emulator for the cross side.
side() {
  cd "$scratch/$1"
  if [ "$1" = host ]; then build=$host runner=""; else build=$cross runner=$emulator; fi
}

compared=0
same() {
  cmp "$scratch/host/$1" "$scratch/cross/$1" || fail "$1 differs"
  compared=$((compared + 1))
}

case $what in
  page)
    book=$data/samples/sample.epub
    printf 'drag 300 700 300 500\nsnapshot scrolled.png\ntap 300 400\nsnapshot menu.png\n' > "$scratch/events"
    for name in host cross; do
      side $name
      : > en.conf
      printf 'language = fr\n' > fr.conf
      status=0
      env INKVIEW_CONFIG=en.conf INKVIEW_SNAPSHOT=en.png INKVIEW_TRACE=en.trace \
        $runner "$build/bookinfo/bookinfo" "$book" || status=$?
      echo "English: status $status" >> status
      status=0
      env INKVIEW_CONFIG=fr.conf INKVIEW_EVENTS="$scratch/events" INKVIEW_SNAPSHOT=fr.png INKVIEW_TRACE=fr.trace \
        $runner "$build/bookinfo/bookinfo" "$book" || status=$?
      echo "French: status $status" >> status
    done
    for file in en.png en.trace fr.png fr.trace scrolled.png menu.png status; do same $file; done
    ;;
  pictures)
    if [ ! -d "$data" ]; then
      echo "compare: SKIPPED: the shared corpus is not at $data"
      exit 77
    fi
    pictures="
      gif/wuffs/harvesters.gif gif/wuffs/hippopotamus.interlaced.gif
      gif/wuffs/hippopotamus.interlaced.truncated.gif gif/gdk-pixbuf-misc/aero.gif
      bmp/wuffs/harvesters.bmp bmp/pillow/hopper_rle8.bmp bmp/bmpsuite-2.8/g/pal4rle.bmp
      bmp/bmpsuite-2.8/g/rgb16-565.bmp bmp/bmpsuite-2.8/g/rgb32bf.bmp bmp/bmpsuite-2.8/b/badrle.bmp
      tiff/wuffs/harvesters.tiff tiff/pillow/tiff_strip_ycbcr_jpeg_2x2_sampling.tif
      tiff/pillow/g4-fillorder-test.tif
    "
    for picture in $pictures; do
      [ -f "$data/$picture" ] || fail "$data/$picture is missing from the corpus"
      name=$(echo "$picture" | tr / _)
      for side_name in host cross; do
        side $side_name
        status=0
        $runner "$build/tools/togray" "$data/$picture" "$name.pgm" 2>> messages || status=$?
        echo "$picture: status $status" >> status
      done
      if [ -e "$scratch/host/$name.pgm" ] || [ -e "$scratch/cross/$name.pgm" ]; then same "$name.pgm"; fi
    done
    same messages
    same status
    ;;
  *) fail "unknown comparison $what" ;;
esac

echo "compare: $what: $compared outputs of the cross build are the same bytes as the host build's"
