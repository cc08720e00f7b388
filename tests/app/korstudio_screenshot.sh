#!/usr/bin/env bash
# Starts korstudio under a virtual X server with a stereo WAV on its command line and keeps
# the picture of its main frame as a run artifact: <build>/artifacts/korstudio_main_frame.png.
# Usage: korstudio_screenshot.sh [build folder]   (default: $KOR_BUILD_DIR or build)
set -euo pipefail
build=${1:-${KOR_BUILD_DIR:-build}}
exe="$build/app/korstudio"
[ -x "$exe" ] || { echo "screenshot: $exe is not built" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run is missing (package xvfb)" >&2; exit 1; }
command -v sox >/dev/null || { echo "screenshot: sox is missing (package sox)" >&2; exit 1; }
artifacts="$build/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two seconds of a stereo tone, 16-bit 44.1 kHz.
sox -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 2 sine 440 sine 660
shot="$artifacts/korstudio_main_frame.png"
rm -f "$shot"
# A fresh configuration, so the run neither reads nor changes the user's settings.
export KORAVANT_CONFIG_DIR="$work/config" KORAVANT_DATA_DIR="$work/data" KORAVANT_SCREENSHOT="$shot" KORAVANT_SCREENSHOT_RANGE="22050,66150"
unset QT_QPA_PLATFORM
timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$exe" "$work/stereo.wav"
if [ ! -s "$shot" ]; then
  echo "screenshot: korstudio wrote no picture" >&2
  exit 1
fi
echo "screenshot: $shot"
