#!/usr/bin/env bash
# Starts korstudio the way the README does (scripts/run.sh, on a virtual X server) with a
# stereo WAV; the program marks a range, saves a picture of its main frame and quits.
# The picture lands in <build>/artifacts/korstudio_stereo_range.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KOR_BUILD_DIR:-build}
mkdir -p "$build/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav="$work/stereo.wav"
python3 - "$wav" <<'PY'
import math, struct, sys
rate, n = 44100, 44100 * 3
frames = bytearray()
for i in range(n):
    left = int(12000 * math.sin(2 * math.pi * 220 * i / rate) * (1 - i / n))
    right = int(8000 * math.sin(2 * math.pi * 330 * i / rate))
    frames += struct.pack('<hh', left, right)
head = b'RIFF' + struct.pack('<I', 36 + len(frames)) + b'WAVEfmt ' + \
    struct.pack('<IHHIIHH', 16, 1, 2, rate, rate * 4, 4, 16) + b'data' + struct.pack('<I', len(frames))
open(sys.argv[1], 'wb').write(head + frames)
PY
out="$(cd "$build" && pwd)/artifacts/korstudio_stereo_range.png"
rm -f "$out"
export KORAVANT_CONFIG_DIR="$work/config" KORAVANT_DATA_DIR="$work/data"
export KORAVANT_SCREENSHOT="$out" KORAVANT_SCREENSHOT_RANGE="33075,99225"
mkdir -p "$KORAVANT_CONFIG_DIR"
# No display: run.sh takes the virtual X server.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KOR_BUILD_DIR="$build" timeout 120 bash scripts/run.sh "$wav"
if [ ! -s "$out" ]; then
  echo "screenshot: no picture was written" >&2
  exit 1
fi
echo "screenshot: $out"
