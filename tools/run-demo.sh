#!/usr/bin/env bash
# Starts the demo game: the program and its game folder are put together under the build folder
# (the game folder is the program's own folder), then the program runs in a window. Without a
# display it runs for a few seconds on a virtual one and leaves a screenshot.
#
#   tools/run-demo.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: run-demo.sh BUILD_DIR}"
root="$(cd "$(dirname "$0")/.." && pwd)"
game="$build/demo"
# The saves of earlier runs stay: the demo goes on from its save point.
saves="$build/demo-saves"
rm -rf "$saves"
if [ -d "$game/save" ]; then mv "$game/save" "$saves"; fi
rm -rf "$game"
mkdir -p "$game"
if [ -d "$saves" ]; then mv "$saves" "$game/save"; fi
cp -r "$root/games/demo/." "$game/"
python3 "$root/tools/make_demo_images.py" "$game"
python3 "$root/tools/make_demo_sounds.py" "$game"
# The day scene's small looping movie; without ffmpeg the demo shows none.
if command -v ffmpeg >/dev/null 2>&1; then
  bash "$root/tools/make_demo_movie.sh" "$game/demo_movie.ogv" || echo "ffmpeg could not make the demo movie; the demo shows none."
fi
cp "$build/shell/quorvel" "$game/quorvel"
# The full-window video's decoder module, loaded from the program's folder when a video opens.
cp "$build/shell/libquorvelvideo.so" "$game/libquorvelvideo.so"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$game/quorvel"
fi

seconds="${DEMO_SECONDS:-6}"
shot="$build/demo-screenshot.png"
frames="$(mktemp -d)"
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the demo under xvfb-run for ${seconds} s."
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" xvfb-run -a -s "-screen 0 1024x768x24 -wr -fbdir $frames" bash -c '
  "$1" & program=$!
  sleep "$2"
  python3 "$3" "$4/Xvfb_screen0" "$5"
  kill -TERM "$program" 2>/dev/null || true
  wait "$program" || true
' run-demo "$game/quorvel" "$seconds" "$root/tools/xwd_to_png.py" "$frames" "$shot"
rm -rf "$frames"
echo "Screenshot of the demo: $shot"
