#!/usr/bin/env bash
# Builds korstudio and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
build=${KOR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
if [ ! -x "$build/app/korstudio" ]; then
  echo "korstudio is not built yet: the application frame has not landed. The engine libraries and tests are built." >&2
  exit 0
fi
exec "$build/app/korstudio" "$@"
