#!/usr/bin/env bash
# Makes the demo's small looping movie: two seconds of ffmpeg's test pattern at 160 x 120, Theora.
# Needs the ffmpeg program.
#
#   tools/make_demo_movie.sh OUTPUT_FILE
set -euo pipefail
exec ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i testsrc=size=160x120:rate=15:duration=2 \
  -c:v libtheora -q:v 6 "${1:?usage: make_demo_movie.sh OUTPUT_FILE}"
