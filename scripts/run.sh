#!/usr/bin/env bash
# Builds korstudio and starts it; without a display, under a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
source scripts/ccache-env.sh
build=${KOR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target korstudio
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found (DISPLAY and WAYLAND_DISPLAY are not set); starting korstudio under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a "$build/app/korstudio" "$@"
fi
exec "$build/app/korstudio" "$@"
